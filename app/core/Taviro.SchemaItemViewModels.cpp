/*
 * Describes, as named rows, the editors for tables, views, virtual tables and the parts they are
 * made of, such as columns, indexes, triggers and constraints. Each constructor sets a title and
 * some button switches, then adds its rows through TDescriber, which packs page, group, label,
 * column title and switches into one comma text for the view model's Add. Each SourceClassType
 * override pairs a view model with its metadata class. The flag for constraint names is read while
 * a view model is built, so it has to be set before that. At start-up, initialize registers the
 * classes and turns the flag off.
 */
#include "Taviro.SchemaItemViewModels.h"

#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.Metadata.h"

using namespace vmx;

namespace taviro {

namespace {

// Read only while a view model is being built: the rows it governs are added or left out then, and
// a later change does not touch view models that already exist.
bool g_showConstraintNames = false;

// The leading empty choice lets the user leave the clause out. The list is built on the first call
// and lives until the program ends, so the returned reference stays valid.
const QStringList &conflictClauses()
{
    static const QStringList items{QString(), QStringLiteral("ROLLBACK"), QStringLiteral("ABORT"), QStringLiteral("FAIL"),
                                   QStringLiteral("IGNORE"), QStringLiteral("REPLACE")};
    return items;
}

// Serves both the delete and the update action of a foreign key; the empty first entry means that
// no action is named.
const QStringList &referentialActions()
{
    static const QStringList items{QString(), QStringLiteral("SET NULL"), QStringLiteral("SET DEFAULT"),
                                   QStringLiteral("CASCADE"), QStringLiteral("RESTRICT"), QStringLiteral("NO ACTION")};
    return items;
}

// Switches for a page filled by one list. Callers append a comma and further switches, so the text
// must not end with a comma itself.
const char *const kListPage = "ColumnVisible=False,AlignToClient=True,AllowCopyPaste=True";
// Shared by the table and the view editor, so that both name a trigger the same way.
const char *const kTriggerItems = "ItemCaption=trigger,ItemName=TriggerName";
// ReadOnly=True keeps the script a display: the user can read it in the editor but not change it
// there.
const char *const kChangeScript = "ColumnVisible=False,MultiLine=True,Syntax=SQL,ReadOnly=True,AlignToClient=True";

// Adds rows whose descriptors are composed of the localised page, group, label and column
// title followed by the row's switches.
class TDescriber
{
public:
    // Keeps only a reference, so a describer must not outlive its view model; the constructors
    // below use it as a local or a temporary.
    explicit TDescriber(TObjectViewModel &viewModel) : m_viewModel(viewModel) {}

    // The rows added next go on that page (and into that group).
    void Place(const char *page, const char *group = nullptr)
    {
        // Leaving the group out clears it, so a group does not carry over to the next page. Only
        // the pointers are kept: the texts must live until the last row placed there has been
        // added, as string literals and the static tables do.
        m_page = page;
        m_group = group;
    }

    // Builds the descriptor as a list of key=text items followed by the switches. For "TableName"
    // with the label "Table Name" and no Place call before it, the items are Page and Label, with
    // General and Table Name as their texts before localising; Group and ColumnTitle are absent
    // because their pointers are null. The row is returned so that the caller can set more on it,
    // as Choices does.
    template <class T = TProperty>
    T *Row(const char *name, const char *label, const char *columnTitle = nullptr, const char *switches = nullptr)
    {
        QStringList parts;
        // A null text leaves the key out altogether, while an empty string would still write the
        // key with nothing after it. Only the text is localised; the key must stay as it is.
        const auto add = [&parts](const char *key, const char *text) {
            if (text)
                parts << QLatin1String(key) + u'=' + Localize(QLatin1String(text));
        };
        add("Page", m_page);
        add("Group", m_group);
        add("Label", label);
        add("ColumnTitle", columnTitle);
        // Split first, so that each switch becomes an item of its own; added whole, the text would
        // be joined as one item with commas inside. Switches are not localised here.
        if (switches)
            parts << SplitCommaText(QLatin1String(switches));
        return m_viewModel.Add<T>(QLatin1String(name), JoinCommaText(parts));
    }

    // A row labelled in the item's dialog and titled alike as a grid column.
    template <class T = TProperty>
    T *Item(const char *name, const char *text, const char *switches = nullptr)
    {
        return Row<T>(name, text, text, switches);
    }

    // Works on a row that has already been added, so a row made by Row without a column title can
    // get a pick list too, as the primary key's conflict clause does.
    static void Choices(TPickListProperty *row, const QStringList &items, TPickListEditorType editorType = plDropDownList)
    {
        row->SetItems(items);
        row->EditorType = editorType;
    }

    // Takes no switches: a pick row that needs some has to be made with Row or Item and then given
    // to Choices.
    void Pick(const char *name, const char *text, const QStringList &items, TPickListEditorType editorType = plDropDownList)
    {
        Choices(Item<TPickListProperty>(name, text), items, editorType);
    }

    void RecNo() { Item("RecNo", "RecNo", "ReadOnly=True"); }

    // Rows that edit constraint names exist only while the switch is on.
    void ConstraintName(const char *name, const char *text)
    {
        // With the switch off the row is not hidden but never added. The row is a TStringProperty
        // with the same text as label and column title; constructors that need another row type or
        // no column title test the switch themselves.
        if (g_showConstraintNames)
            Item<TStringProperty>(name, text);
    }

private:
    TObjectViewModel &m_viewModel;
    // Rows added before the first Place call land on this page.
    const char *m_page = "General";
    const char *m_group = nullptr;
};

// The text is localised once, when the view model is built. A derived constructor may call this
// again to replace the title its base has set.
void setTitle(TObjectViewModel &viewModel, const char *title)
{
    viewModel.Title = Localize(QLatin1String(title));
}

// The rows a column's foreign key and a table's foreign key share.
void describeForeignKeyActions(TDescriber &d)
{
    // The rows go on whatever page and group the caller placed last, after the rows it has already
    // added.
    d.Pick("OnDeleteAction", "On Delete", referentialActions());
    d.Pick("OnUpdateAction", "On Update", referentialActions());
    d.Item<TStringProperty>("MatchIdentifier", "Match");
    d.Pick("Deferrable", "Deferrable", {QString(), QStringLiteral("DEFERRABLE"), QStringLiteral("NOT DEFERRABLE")});
    d.Pick("Initially", "Initially", {QString(), QStringLiteral("DEFERRED"), QStringLiteral("IMMEDIATE")});
}

} // namespace

bool ShowConstraintNames()
{
    return g_showConstraintNames;
}

// Call this before building the view models it should affect.
void SetShowConstraintNames(bool value)
{
    g_showConstraintNames = value;
}

TSQLiteTableInfoViewModel::TSQLiteTableInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Table Editor");
    ShowOkButton = false;
    ShowList = false;
    TDescriber d(*this);
    d.Row<TStringProperty>("TableName", "Table Name");
    d.Row("IsTemporary", "Temporary");
    d.Row("Strict", "Strict");
    d.Row("WithoutRowID", "Without RowID");
    d.Place("Columns");
    d.Row("Fields", nullptr, nullptr, "Sortable=True,AlignToClient=True,AllowCopyPaste=True,ItemCaption=column,ItemName=FieldName");
    // The page and its first group happen to share a name; the second Place call below stays on
    // the same page and only changes the group.
    d.Place("Primary Key", "Primary Key");
    // Tested here instead of through ConstraintName, which would also give the row a column title.
    if (g_showConstraintNames)
        d.Row<TStringProperty>("PrimaryKeyConstraintName", "Constraint Name");
    d.Choices(d.Row<TPickListProperty>("PrimaryKeyConflictClause", "On Conflict"), conflictClauses());
    d.Place("Primary Key", "Primary Key Columns");
    d.Row("PrimaryKeyColumns", nullptr, nullptr, "ColumnVisible=False,Sortable=True,AlignToClient=True,AllowCopyPaste=True");
    // The delete question names the item: its kind, and the property that holds its name.
    struct TListPage
    {
        const char *name;
        const char *page;
        const char *items;
    };
    // Each entry gives the row's name, the page it fills and the switches that name its items.
    // Only the index entry spells out a plural.
    const TListPage lists[] = {
        {"Indexes", "Indexes", "ItemCaption=index,ItemCaptions=indexes,ItemName=IndexName"},
        {"Triggers", "Triggers", kTriggerItems},
        {"ForeignKeys", "Foreign Keys", "ItemCaption=foreign key,ItemName=ConstraintName"},
        {"UniqueConstraints", "Unique Constraints", "ItemCaption=unique constraint,ItemName=ConstraintName"},
        {"CheckConstraints", "Check Constraints", "ItemCaption=check constraint,ItemName=ConstraintName"}};
    for (const TListPage &list : lists) {
        d.Place(list.page);
        // The joined text needs a local of its own, because Row takes a bare pointer that must
        // stay valid during the call. For Triggers it becomes
        // "ColumnVisible=False,AlignToClient=True,AllowCopyPaste=True,ItemCaption=trigger,ItemName=TriggerName".
        const QByteArray switches = QByteArray(kListPage) + ',' + list.items;
        d.Row(list.name, nullptr, nullptr, switches.constData());
    }
    d.Place("Change Script");
    d.Row<TStringProperty>("ChangeScript", nullptr, nullptr, kChangeScript);
}

const QMetaObject *TSQLiteTableInfoViewModel::SourceClassType() const
{
    return &TSQLiteTableInfo::staticMetaObject;
}

TSQLiteViewInfoViewModel::TSQLiteViewInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "View Editor");
    ShowOkButton = false;
    ShowList = false;
    TDescriber d(*this);
    d.Row<TStringProperty>("ViewName", "View Name");
    d.Row("IsTemporary", "Temporary");
    d.Item<TFieldListProperty>("Columns", "Columns", "ColumnVisible=False");
    d.Row<TStringProperty>("AsClause", "View Body", nullptr, "ColumnVisible=False,MultiLine=True,Syntax=SQL,AlignToClient=True");
    d.Place("Triggers");
    // Joined as for the lists of the table editor, and held in a local for the same reason.
    const QByteArray triggers = QByteArray(kListPage) + ',' + kTriggerItems;
    d.Row("Triggers", nullptr, nullptr, triggers.constData());
    d.Place("Change Script");
    d.Row<TStringProperty>("ChangeScript", nullptr, nullptr, kChangeScript);
}

const QMetaObject *TSQLiteViewInfoViewModel::SourceClassType() const
{
    return &TSQLiteViewInfo::staticMetaObject;
}

TSQLiteVirtualTableInfoViewModel::TSQLiteVirtualTableInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Virtual Table Editor");
    ShowOkButton = false;
    ShowList = false;
    TDescriber d(*this);
    d.Row<TStringProperty>("TableName", "Virtual Table Name");
    // Passes plDropDown in place of the default plDropDownList that the other fixed lists use.
    d.Pick("ModuleName", "Module Name",
           {QString(), QStringLiteral("FTS3"), QStringLiteral("FTS4"), QStringLiteral("FTS5"), QStringLiteral("RTREE")},
           plDropDown);
    d.Row<TStringProperty>("ModuleArguments", "Module Arguments", nullptr,
                           "ColumnVisible=False,MultiLine=True,Syntax=SQL,AlignToClient=True,AllowCopyPaste=True");
    d.Place("Change Script");
    d.Row<TStringProperty>("ChangeScript", nullptr, nullptr, kChangeScript);
}

const QMetaObject *TSQLiteVirtualTableInfoViewModel::SourceClassType() const
{
    return &TSQLiteVirtualTableInfo::staticMetaObject;
}

TSQLiteFieldInfoViewModel::TSQLiteFieldInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Column Editor");
    // Editors of columns, constraints, indexes and triggers hide Apply, while those of tables,
    // views and virtual tables hide OK.
    ShowApplyButton = false;
    ShowList = false;
    TDescriber d(*this);
    d.RecNo();
    d.Item<TStringProperty>("FieldName", "Column Name");
    // PKDisplay and FKDisplay are columns of the grid only: ShowInEditor=False keeps them out of
    // the item's dialog.
    d.Item("PKDisplay", "PK", "ShowInEditor=False,ReadOnly=True");
    d.Item("FKDisplay", "FK", "ShowInEditor=False,ReadOnly=True");
    // The braces make a list with one empty choice, not an empty list.
    d.Pick("SQLType", "SQL Type", {QString()}, plDropDown);
    d.Item("Size", "Size");
    d.Item("Scale", "Scale");
    // Each constraint name row stands right before the row of its constraint. These are plain
    // TProperty rows, whereas ConstraintName would add TStringProperty ones, hence the separate
    // tests of the switch.
    if (g_showConstraintNames)
        d.Item("DefaultConstraintName", "Default Constraint Name");
    d.Item("DefaultValue", "Default Value");
    if (g_showConstraintNames)
        d.Item("NotNullConstraintName", "Not Null Constraint Name");
    d.Item("NotNull", "Not Null");
    d.Pick("NotNullConflictClause", "Not Null Conflict Clause", conflictClauses());
    if (g_showConstraintNames)
        d.Item("UniqueConstraintName", "Unique Constraint Name");
    d.Item("Unique", "Unique");
    d.Pick("UniqueConflictClause", "Unique Conflict Clause", conflictClauses());
    if (g_showConstraintNames)
        d.Item("CollateConstraintName", "Collate Constraint Name");
    d.Pick("CollateValue", "Collate", {QString()});
    if (g_showConstraintNames)
        d.Item("GeneratedConstraintName", "Generated Constraint Name");
    d.Item("GeneratedExpr", "Generated Always As");
    d.Pick("GeneratedStorage", "Storage", {QString(), QStringLiteral("STORED"), QStringLiteral("VIRTUAL")});
}

const QMetaObject *TSQLiteFieldInfoViewModel::SourceClassType() const
{
    return &TSQLiteFieldInfo::staticMetaObject;
}

TSQLiteCheckConstraintInfoViewModel::TSQLiteCheckConstraintInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Check Constraint Editor");
    ShowApplyButton = false;
    TDescriber d(*this);
    d.RecNo();
    d.ConstraintName("ConstraintName", "Constraint Name");
    // Without ColumnVisible=False, so the expression is also a column of the grid, though it is
    // edited as multi-line SQL.
    d.Item<TStringProperty>("Expression", "Expression", "MultiLine=True,Syntax=SQL,AlignToClient=True");
}

const QMetaObject *TSQLiteCheckConstraintInfoViewModel::SourceClassType() const
{
    return &TSQLiteCheckConstraintInfo::staticMetaObject;
}

TSQLiteColumnForeignKeyInfoViewModel::TSQLiteColumnForeignKeyInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Column Foreign Key Editor");
    ShowApplyButton = false;
    TDescriber d(*this);
    // No RecNo row comes first here, unlike in the editor of a table's foreign key.
    d.ConstraintName("ConstraintName", "Constraint Name");
    d.Pick("ParentTableName", "Parent Table", {QString()});
    d.Pick("ParentColumn", "Parent Column", {QString()});
    describeForeignKeyActions(d);
}

const QMetaObject *TSQLiteColumnForeignKeyInfoViewModel::SourceClassType() const
{
    return &TSQLiteColumnForeignKeyInfo::staticMetaObject;
}

TSQLiteIndexFieldInfoViewModel::TSQLiteIndexFieldInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Index Column Editor");
    ShowApplyButton = false;
    TDescriber d(*this);
    d.RecNo();
    // SQLite lets an index entry be either a column or an expression, so both rows are offered.
    d.Pick("FieldName", "Column Name", {QString()});
    d.Item("Expression", "Expression");
    d.Pick("Collate", "Collate", {QString()});
    d.Pick("SortOrder", "Sort Order", {QString(), QStringLiteral("ASC"), QStringLiteral("DESC")});
}

const QMetaObject *TSQLiteIndexFieldInfoViewModel::SourceClassType() const
{
    return &TSQLiteIndexFieldInfo::staticMetaObject;
}

TSQLitePrimaryKeyFieldInfoViewModel::TSQLitePrimaryKeyFieldInfoViewModel(QObject *parent)
    : TSQLiteIndexFieldInfoViewModel(parent)
{
    // The base constructor has already run: its title is replaced here, while its rows from RecNo
    // to SortOrder stay and Autoincrement follows them. The new describer starts on the General
    // page, where the base put its rows.
    setTitle(*this, "Primary Key Column Editor");
    TDescriber(*this).Item("Autoincrement", "Autoincrement");
}

// Needed although the base class has an override: without this one, the view model would report
// TSQLiteIndexFieldInfo as its source.
const QMetaObject *TSQLitePrimaryKeyFieldInfoViewModel::SourceClassType() const
{
    return &TSQLitePrimaryKeyFieldInfo::staticMetaObject;
}

TSQLiteIndexInfoViewModel::TSQLiteIndexInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Index Editor");
    ShowApplyButton = false;
    ShowList = false;
    TDescriber d(*this);
    d.RecNo();
    d.Item<TStringProperty>("IndexName", "Index Name");
    // The columns appear twice under one name: this read-only row is for the grid only, and
    // IndexFields below is the row for the dialog, hidden in the grid.
    d.Row("IndexFieldsDisplay", nullptr, "Columns", "Sortable=True,ReadOnly=True,ShowInEditor=False");
    d.Item("Unique", "Unique");
    d.Item<TStringProperty>("Where", "WHERE Clause");
    d.Item("IndexFields", "Columns", "ColumnVisible=False,Sortable=True,AlignToClient=True,AllowCopyPaste=True");
}

const QMetaObject *TSQLiteIndexInfoViewModel::SourceClassType() const
{
    return &TSQLiteIndexInfo::staticMetaObject;
}

TSQLiteTriggerInfoViewModel::TSQLiteTriggerInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Trigger Editor");
    ShowApplyButton = false;
    ShowList = false;
    TDescriber d(*this);
    d.RecNo();
    d.Item<TStringProperty>("TriggerName", "Trigger Name");
    d.Item("IsTemporary", "Temporary");
    d.Pick("WhenClause", "When", {QString(), QStringLiteral("BEFORE"), QStringLiteral("AFTER"), QStringLiteral("INSTEAD OF")});
    // An event is always named: no empty choice.
    d.Pick("DatabaseEvent", "Database Event",
           {QStringLiteral("DELETE"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("UPDATE OF")});
    d.Item<TFieldListProperty>("Columns", "Columns", "ColumnVisible=False");
    d.Item<TFieldListProperty>("ColumnsDisplay", "Columns", "ShowInEditor=False,ReadOnly=True");
    // FOR EACH ROW is the only kind of trigger SQLite has, so the sole alternative is to leave it
    // unsaid.
    d.Pick("TriggerAction", "Trigger Action", {QString(), QStringLiteral("FOR EACH ROW")});
    d.Item<TStringProperty>("WhenExpression", "WHEN Expression", "MultiLine=True,Syntax=SQL,AlignToClient=True");
    d.Place("Trigger Body");
    // Has no label, as it fills a page of its own, but does have a title for its grid column.
    d.Row<TStringProperty>("TriggerBody", nullptr, "Trigger Body", "MultiLine=True,Syntax=SQL,AlignToClient=True");
}

const QMetaObject *TSQLiteTriggerInfoViewModel::SourceClassType() const
{
    return &TSQLiteTriggerInfo::staticMetaObject;
}

TSQLiteForeignKeyInfoViewModel::TSQLiteForeignKeyInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Foreign Key Editor");
    ShowApplyButton = false;
    TDescriber d(*this);
    d.RecNo();
    d.ConstraintName("ConstraintName", "Constraint Name");
    // Child and parent key each come as a pair: a row for the dialog that the grid hides, and a
    // read-only Display row that only the grid shows.
    d.Item<TFieldListProperty>("ChildKey", "Child Key", "ColumnVisible=False,Sortable=True,AllowCopyPaste=True");
    d.Item<TFieldListProperty>("ChildKeyDisplay", "Child Key", "ShowInEditor=False,ReadOnly=True");
    d.Pick("ParentTableName", "Parent Table", {QString()});
    d.Item<TFieldListProperty>("ParentKey", "Parent Key", "ColumnVisible=False,Sortable=True,AllowCopyPaste=True");
    d.Item<TFieldListProperty>("ParentKeyDisplay", "Parent Key", "ShowInEditor=False,ReadOnly=True");
    describeForeignKeyActions(d);
}

const QMetaObject *TSQLiteForeignKeyInfoViewModel::SourceClassType() const
{
    return &TSQLiteForeignKeyInfo::staticMetaObject;
}

TSQLiteUniqueConstraintInfoViewModel::TSQLiteUniqueConstraintInfoViewModel(QObject *parent) : TSQLiteViewModel(parent)
{
    setTitle(*this, "Unique Constraint Editor");
    ShowApplyButton = false;
    TDescriber d(*this);
    d.RecNo();
    d.ConstraintName("ConstraintName", "Constraint Name");
    // The same pairing of an edited row and a Display row as for the keys of a foreign key.
    d.Item("Fields", "Columns", "ColumnVisible=False,Sortable=True,AllowCopyPaste=True");
    d.Item("FieldsDisplay", "Columns", "ShowInEditor=False,ReadOnly=True");
    d.Pick("ConflictClause", "On Conflict", conflictClauses());
}

const QMetaObject *TSQLiteUniqueConstraintInfoViewModel::SourceClassType() const
{
    return &TSQLiteUniqueConstraintInfo::staticMetaObject;
}

namespace schema_item_view_models {

// Registers the classes by their meta-objects, so no view model is built here. A view model class
// added to this code has to be added to the list as well.
void initialize()
{
    for (const QMetaObject *viewModel :
         {&TSQLiteTableInfoViewModel::staticMetaObject, &TSQLiteFieldInfoViewModel::staticMetaObject,
          &TSQLiteCheckConstraintInfoViewModel::staticMetaObject, &TSQLiteColumnForeignKeyInfoViewModel::staticMetaObject,
          &TSQLiteIndexFieldInfoViewModel::staticMetaObject, &TSQLitePrimaryKeyFieldInfoViewModel::staticMetaObject,
          &TSQLiteIndexInfoViewModel::staticMetaObject, &TSQLiteTriggerInfoViewModel::staticMetaObject,
          &TSQLiteForeignKeyInfoViewModel::staticMetaObject, &TSQLiteUniqueConstraintInfoViewModel::staticMetaObject,
          &TSQLiteViewInfoViewModel::staticMetaObject, &TSQLiteVirtualTableInfoViewModel::staticMetaObject})
        RegisterObjectViewModel(viewModel);
    // Overwrites whatever was set before, so a stored choice has to be applied after this call.
    SetShowConstraintNames(false);
}

} // namespace schema_item_view_models

} // namespace taviro
