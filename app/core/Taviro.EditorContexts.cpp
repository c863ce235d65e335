/*
 * Fills the pick lists of the designers' dialogs from the database metadata and checks a designed
 * table's columns. CreateViewModel chooses a description by class, and describe ties its rows to
 * supplier methods by name. A supplier starts at the edited item, goes to its direct owner or
 * climbs further with FindOwner to reach the table or database, and fills Items. The table context
 * holds one piece of state, the current database, which must be set before the items of a table
 * without an owner can reach any database.
 */
#include "Taviro.EditorContexts.h"

#include "Taviro.SchemaItemViewModels.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Assert.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QHash>

#include <algorithm>

using namespace vmx;

namespace taviro {

namespace {

// Hooks the rows named in Suppliers to methods of the context by name.
template <class Description>
std::unique_ptr<TObjectViewModel> describe(QObject *context,
                                           std::initializer_list<std::pair<const char *, const char *>> suppliers)
{
    auto description = std::make_unique<Description>();
    for (const auto &[row, method] : suppliers) {
        // Row and method names are plain strings that the compiler cannot check. Renaming a row
        // without changing it here stops at the assertion below, and the suppliers must stay
        // Q_INVOKABLE to be reachable by name.
        TProperty *property = description->GetPropertyByName(QLatin1String(row));
        Assert(property != nullptr, QStringLiteral("Row not found: ") + QLatin1String(row));
        property->SetOnGetItems(TGetItemsEvent(context, method));
    }
    return description;
}

QStringList columnNames(const QObject *owner)
{
    QStringList names;
    // A null owner, or one that is neither table nor view, fails both casts and gives an empty
    // list, so callers pass lookup results on unchecked.
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(owner))
        table->GetFieldNames(names);
    else if (const auto *view = qobject_cast<const TBaseViewInfo *>(owner))
        view->GetFieldNames(names);
    return names;
}

QObject *directOwner(const QObject *item)
{
    // Goes up a single step; an item of any other class has no known owner and gives null.
    const auto *cloneable = qobject_cast<const TCloneableItem *>(item);
    return cloneable ? cloneable->Owner() : nullptr;
}

QString schemaOf(const QString &objectName)
{
    QString schema, name;
    SplitObjectName(objectName, schema, name);
    return schema;
}

void sortIgnoringCase(QStringList &list)
{
    std::sort(list.begin(), list.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

// The connection of a database that is open, or nothing.
TDLSQLiteDatabaseExt *openConnection(TDLSQLiteMetadata *database)
{
    TDLSQLiteDatabaseExt *connection = database ? database->Database() : nullptr;
    return connection && connection->Connected() ? connection : nullptr;
}

} // namespace

QStringList ValidateTableColumns(const TSQLiteTableInfo &table)
{
    QStringList messages;
    const TVmxObjectList<TBaseFieldInfo> &fields = table.Fields();
    if (fields.Count() == 0) {
        messages << QStringLiteral("No declared columns.");
        return messages;
    }
    // Counting the names instead of comparing every pair: a wide table is checked at every
    // keystroke. A repeated name is reported at its first column, which is where the pairs
    // would find it first.
    QHash<QString, int> counts;
    for (int i = 0; i < fields.Count(); ++i)
        ++counts[UpperCaseAscii(fields.Items(i)->FieldName())];
    // With the columns Id, name and ID, the counts are 2 for ID and 1 for NAME. The pass reports
    // "Id" at the first column and sets that count to 0, so the third column adds no second
    // message.
    for (int i = 0; i < fields.Count(); ++i) {
        const QString name = fields.Items(i)->FieldName();
        int &count = counts[UpperCaseAscii(name)];
        if (count > 1)
            messages << QStringLiteral("Duplicate column names: ") + name;
        count = 0;
    }
    return messages;
}

// ---- table designer ------------------------------------------------------------------------------

TSQLiteTableEditorContext::TSQLiteTableEditorContext(QObject *parent) : QObject(parent) {}

TSQLiteTableEditorContext::~TSQLiteTableEditorContext() = default;

TDLSQLiteMetadata *TSQLiteTableEditorContext::CurrentMetadata() const
{
    return m_currentMetadata.data();
}

void TSQLiteTableEditorContext::SetCurrentMetadata(TDLSQLiteMetadata *value)
{
    m_currentMetadata = value;
}

std::unique_ptr<TObjectViewModel> TSQLiteTableEditorContext::CreateViewModel(const QMetaObject *sourceClass)
{
    // Classes are compared by the address of their meta-object, so a subclass does not match and
    // needs its own branch. A row with a fixed set of suppliers is tied to this context, which
    // must outlive the description that calls it.
    if (sourceClass == &TSQLiteForeignKeyInfo::staticMetaObject)
        return describe<TSQLiteForeignKeyInfoViewModel>(this, {{"ParentTableName", "GetParentTableNames"},
                                                               {"ParentKey", "GetParentKeyNames"},
                                                               {"ChildKey", "GetChildKeyNames"}});
    if (sourceClass == &TSQLiteColumnForeignKeyInfo::staticMetaObject)
        return describe<TSQLiteColumnForeignKeyInfoViewModel>(
            this, {{"ParentTableName", "GetParentTableNames"}, {"ParentColumn", "GetParentColumnNames"}});
    if (sourceClass == &TSQLiteTriggerInfo::staticMetaObject)
        return describe<TSQLiteTriggerInfoViewModel>(this, {{"Columns", "GetTriggerColumnNames"}});
    if (sourceClass == &TSQLiteFieldInfo::staticMetaObject)
        return describe<TSQLiteFieldInfoViewModel>(this, {{"SQLType", "GetSQLTypes"}, {"CollateValue", "GetCollations"}});
    if (sourceClass == &TSQLiteIndexFieldInfo::staticMetaObject)
        return describe<TSQLiteIndexFieldInfoViewModel>(
            this, {{"FieldName", "GetTableColumnNames"}, {"Collate", "GetCollations"}});
    if (sourceClass == &TSQLitePrimaryKeyFieldInfo::staticMetaObject)
        return describe<TSQLitePrimaryKeyFieldInfoViewModel>(
            this, {{"FieldName", "GetTableColumnNames"}, {"Collate", "GetCollations"}});
    return nullptr;
}

void TSQLiteTableEditorContext::Validate(QObject *source, QStringList &errors)
{
    // The list is assigned, not appended to, so messages from the previous check disappear once
    // the table is corrected.
    const auto *table = qobject_cast<const TSQLiteTableInfo *>(source);
    errors = table ? ValidateTableColumns(*table) : QStringList();
}

QObject *TSQLiteTableEditorContext::FindOwner(QObject *item, const QMetaObject *wanted) const
{
    // Searching for the database from an item of a new table climbs to the table, finds no owner
    // there and jumps to the current metadata, which matches and ends the loop. If no current
    // metadata is set, the item becomes null and so does the result.
    while (item && !item->metaObject()->inherits(wanted)) {
        auto *table = qobject_cast<TSQLiteTableInfo *>(item);
        if (table && !table->Owner())
            item = m_currentMetadata.data();
        else if (qobject_cast<TCloneableItem *>(item))
            item = directOwner(item);
        else
            item = nullptr;
    }
    return item;
}

TSQLiteTableInfo *TSQLiteTableEditorContext::ownerTable(QObject *item) const
{
    // The static_cast holds because FindOwner returns either null or an object that inherits the
    // wanted class.
    return static_cast<TSQLiteTableInfo *>(FindOwner(item, &TSQLiteTableInfo::staticMetaObject));
}

TDLSQLiteMetadata *TSQLiteTableEditorContext::ownerDatabase(QObject *item) const
{
    return static_cast<TDLSQLiteMetadata *>(FindOwner(item, &TDLSQLiteMetadata::staticMetaObject));
}

void TSQLiteTableEditorContext::GetParentTableNames(QObject *, QObject *Source, QStringList &Items)
{
    // Clearing first means that an early return leaves an empty list, not the names of an earlier
    // call.
    Items.clear();
    const TSQLiteTableInfo *table = ownerTable(Source);
    const TDLSQLiteMetadata *database = ownerDatabase(Source);
    if (!table || !database)
        return;
    // A foreign key names its parent without a schema: it can only be a table of its own.
    const QString schema = schemaOf(table->TableName());
    // Schemas are compared but only the bare name is offered: for a table aux.child, aux.parent
    // appears as "parent" and main.other is left out.
    const TVmxObjectList<TBaseTableInfo> &tables = database->Tables();
    for (int i = 0; i < tables.Count(); ++i) {
        QString tableSchema, name;
        SplitObjectName(tables.Items(i)->TableName(), tableSchema, name);
        if (SameIdentifier(tableSchema, schema))
            Items << name;
    }
}

QStringList TSQLiteTableEditorContext::parentColumns(QObject *item, const QString &parentTableName) const
{
    const TDLSQLiteMetadata *database = ownerDatabase(item);
    if (!database || parentTableName.isEmpty())
        return {};
    // The lookup reads a bare name as one of "main"; SQLite reads it in the child's schema.
    QString lookup = parentTableName;
    // For a child temp.child and a parent given as "parent", the lookup becomes temp.parent. A
    // parent name that carries its own schema, or a child without one, leaves the lookup as it
    // was.
    if (const TSQLiteTableInfo *table = ownerTable(item)) {
        const QString schema = schemaOf(table->TableName());
        if (!schema.isEmpty() && schemaOf(parentTableName).isEmpty())
            lookup = QuoteObjectNameIfNeeded(schema, parentTableName);
    }
    return columnNames(database->FindTable(lookup));
}

void TSQLiteTableEditorContext::GetParentKeyNames(QObject *, QObject *Source, QStringList &Items)
{
    const auto *key = qobject_cast<const TSQLiteForeignKeyInfo *>(Source);
    Items = key ? parentColumns(Source, key->ParentTableName()) : QStringList();
}

void TSQLiteTableEditorContext::GetParentColumnNames(QObject *, QObject *Source, QStringList &Items)
{
    const auto *key = qobject_cast<const TSQLiteColumnForeignKeyInfo *>(Source);
    Items = key ? parentColumns(Source, key->ParentTableName()) : QStringList();
    // An unknown parent, or one without columns, leaves a single blank entry here, while
    // GetParentKeyNames leaves its list empty.
    if (Items.isEmpty())
        Items << QString();
}

void TSQLiteTableEditorContext::GetChildKeyNames(QObject *, QObject *Source, QStringList &Items)
{
    // Only the direct owner counts, so a key whose owner is not a table gets an empty list.
    Items = columnNames(qobject_cast<TSQLiteTableInfo *>(directOwner(Source)));
}

void TSQLiteTableEditorContext::GetTriggerColumnNames(QObject *, QObject *Source, QStringList &Items)
{
    Items.clear();
    // SQLite accepts a column list only after UPDATE OF, so any other event leaves the list empty.
    const auto *trigger = qobject_cast<const TSQLiteTriggerInfo *>(Source);
    if (trigger && SameTextAscii(trigger->DatabaseEvent(), QLatin1String("UPDATE OF")))
        Items = columnNames(directOwner(Source));
}

void TSQLiteTableEditorContext::GetSQLTypes(QObject *, QObject *Source, QStringList &Items)
{
    Items.clear();
    TDLSQLiteMetadata *database = ownerDatabase(Source);
    // The connection object is enough here, open or not, because only its type mappings are read;
    // GetCollations, in contrast, needs an open connection.
    if (const TDLSQLiteDatabaseExt *connection = database ? database->Database() : nullptr) {
        connection->TypeMappings().GetDeclaredTypes(Items);
    } else {
        TDLTypeMappings mappings;
        // Without a stored setting, the mappings stay as they were constructed.
        if (const TDLTypeMappingsExt *setting = GetSettings().GetTypeMappings())
            setting->AssignTo(mappings);
        mappings.GetDeclaredTypes(Items);
    }
    sortIgnoringCase(Items);
}

void TSQLiteTableEditorContext::GetCollations(QObject *, QObject *Source, QStringList &Items)
{
    // Without an open connection the list is a blank entry, BINARY and NOCASE, which are
    // collations built into SQLite.
    Items = QStringList{QString()};
    if (TDLSQLiteDatabaseExt *connection = openConnection(ownerDatabase(Source)))
        connection->GetCollationNames(Items);
    else
        Items << QStringLiteral("BINARY") << QStringLiteral("NOCASE");
}

void TSQLiteTableEditorContext::GetTableColumnNames(QObject *, QObject *Source, QStringList &Items)
{
    // Climbing through the owners, not just taking the direct one, also serves items nested deeper
    // than the table's own lists.
    Items = columnNames(ownerTable(Source));
}

// ---- view and virtual-table designers ------------------------------------------------------------

std::unique_ptr<TObjectViewModel> TSQLiteViewEditorContext::CreateViewModel(const QMetaObject *sourceClass)
{
    // Triggers are the one class hooked here; for any other class the null result means this
    // context has no description to offer.
    if (sourceClass == &TSQLiteTriggerInfo::staticMetaObject)
        return describe<TSQLiteTriggerInfoViewModel>(this, {{"Columns", "GetTriggerColumnNames"}});
    return nullptr;
}

void TSQLiteViewEditorContext::GetTriggerColumnNames(QObject *, QObject *Source, QStringList &Items)
{
    Items = columnNames(directOwner(Source));
}

std::unique_ptr<TObjectViewModel> TSQLiteVirtualTableEditorContext::CreateViewModel(const QMetaObject *sourceClass)
{
    // The description is built without describe, so this context attaches no suppliers to the
    // trigger's rows.
    if (sourceClass == &TSQLiteTriggerInfo::staticMetaObject)
        return std::make_unique<TSQLiteTriggerInfoViewModel>();
    return nullptr;
}

} // namespace taviro
