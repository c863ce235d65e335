/*
 * Presents one table as a dataset: it writes the SELECT from the table's fields, order, master
 * values, filter and row window, and writes the script that makes the table from its definitions.
 * Prepare gathers the key and the link fields, then has the statement text and its bound values
 * built together; the values are kept in the order of the statement's marks, so text and list must
 * always be renewed as a pair. A setter that changes the order or the row window drops the
 * prepared statement and refreshes an open dataset, and a change of the master does the same. On
 * opening, the table's rowid is worked into the field definitions and fields, hidden unless it is
 * asked for. Creating and dropping the table need a closed dataset, while emptying it closes and
 * reopens an open one.
 */
#include "Vmx.SQLite3.Table.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Value.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.CreateTableStmt.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SchemaFacts.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.Tokenizer.h"

#include <algorithm>
#include <exception>

namespace vmx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QStringList ListItems(const QString &text)
{
    QStringList items;
    SplitIdentifierList(text, items, u';');
    return items;
}

// Names are compared with ASCII letters folded, as SQLite compares them, so a list may spell a
// field in another case than the table does.
bool ContainsName(const QStringList &list, const QString &name)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &item) { return SameTextAscii(item, name); });
}

QString QuotedList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QuoteName(name);
    return quoted.join(QStringLiteral(", "));
}

// The first source that is set decides: field names, then an index name, then the primary key if
// DefaultIndex is on; otherwise the result is empty and no ORDER BY is written. IndexFieldNames
// "a;b" with DescFields "B" gives a, b DESC, both names quoted. DescFields counts only for an
// order by field names.
QString OrderList(const TTableSelectSource &source)
{
    if (!source.IndexFieldNames.isEmpty()) {
        const QStringList desc = ListItems(source.DescFields);
        QStringList terms;
        for (const QString &field : ListItems(source.IndexFieldNames))
            terms << QuoteName(field) + (ContainsName(desc, field) ? QStringLiteral(" DESC") : QString());
        return terms.join(QStringLiteral(", "));
    }
    if (!source.IndexName.isEmpty()) {
        const TIndexDef *def = nullptr;
        if (source.IndexDefs)
            for (int i = 0; i < source.IndexDefs->Count() && !def; ++i)
                if (source.IndexDefs->Items(i)->Name == source.IndexName)
                    def = source.IndexDefs->Items(i);
        // An unknown index name raises instead of silently giving the rows in no order.
        if (!def)
            throw EDatabaseError(QStringLiteral("Index '%1' not found").arg(source.IndexName));
        return QuotedList(ListItems(def->Fields));
    }
    if (source.DefaultIndex)
        return QuotedList(ListItems(source.PrimaryIndexFields));
    return QString();
}

} // namespace

// Appends to Bound one unnamed value for each "?" it writes, in the order of the marks. Bound is
// not cleared here, so the caller has to hand over an empty list for the places to match.
QString WriteTableSelectSQL(TDLSQLiteDatabase &Database, const TTableSelectSource &Source, TParams &Bound)
{
    QStringList rowidNames;
    Database.GetRowIDFields(Source.TableName, rowidNames);
    QStringList fields;
    // The rowid names are taken out first, so that the comparison with the result columns below
    // sees the table's own columns alone.
    for (const QString &name : Source.FieldNames)
        if (!ContainsName(rowidNames, name))
            fields << name;
    // The lists must agree in names, order and spelling. A dataset with a column missing or moved
    // keeps its written-out list.
    if (Source.StarForAllColumns && fields == Database.SchemaFacts().ResultColumns(Source.TableName))
        fields.clear();
    QString sql = Database.GetSelectSQL(Source.TableName, &fields);

    bool where = false;
    if (Source.MasterValues) {
        // Master values and detail fields are paired by place. A master value without a detail
        // field raises; surplus detail fields are left out of the condition.
        for (int i = 0; i < Source.MasterValues->Count(); ++i) {
            if (i >= Source.DetailFields.size())
                throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(i));
            sql += where ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ");
            where = true;
            const TParam *value = Source.MasterValues->Items(i);
            const QString detail = QuoteName(Source.DetailFields.at(i));
            // In SQL "= NULL" is true for no row, so a null master value is written as IS NULL and
            // binds nothing. Master values 5 and NULL over the details a and b give WHERE (a = ?)
            // AND (b IS NULL ) with a single bound value.
            if (value->IsNull()) {
                sql += QStringLiteral("(") + detail + QStringLiteral(" IS NULL ") + QStringLiteral(")");
            } else {
                sql += QStringLiteral("(") + detail + QStringLiteral(" = ?)");
                TParam *bound = Bound.CreateParam(value->DataType, QString());
                bound->SetValue(value->GetValue());
            }
        }
    }
    if (!Source.FilterCondition.isEmpty()) {
        // The filter needs its parentheses after the master condition: AND binds tighter than OR,
        // so a filter "x = 1 OR x = 2" without them would let in rows of other masters. Standing
        // alone it needs none.
        if (where)
            sql += kCrLf + QStringLiteral(" AND (") + Source.FilterCondition + QStringLiteral(")");
        else
            sql += kCrLf + QStringLiteral(" WHERE ") + Source.FilterCondition;
    }
    const QString order = OrderList(Source);
    if (!order.isEmpty())
        sql += kCrLf + QStringLiteral(" ORDER BY ") + order;
    // In SQLite's comma form the offset comes first, and a negative limit means no limit. An
    // offset of 10 with a limit of -1 gives LIMIT 10, -1: all rows after the first ten.
    if (Source.Limit >= 0 || Source.Offset > 0)
        sql += kCrLf + QStringLiteral(" LIMIT %1, %2 ").arg(Source.Offset).arg(Source.Limit);
    return sql;
}

namespace {

bool IsRowIDName(const QString &name)
{
    return SameTextAscii(name, QLatin1String("rowid")) || SameTextAscii(name, QLatin1String("_rowid_"))
           || SameTextAscii(name, QLatin1String("oid"));
}

void AddIndexColumns(TIndexColumnList &columns, const TIndexDef &def)
{
    const QStringList caseIns = ListItems(def.CaseInsFields);
    const QStringList desc = ListItems(def.DescFields);
    for (const QString &field : ListItems(def.Fields))
        columns.Add(std::make_unique<TIndexColumn>(nullptr, field,
                                                   ContainsName(caseIns, field) ? QStringLiteral("NOCASE") : QString(),
                                                   ContainsName(desc, field) ? QStringLiteral("DESC") : QString()));
}

} // namespace

// The script holds the CREATE TABLE first and then a CREATE INDEX for each index that the table
// statement cannot express, as the indexes need the table to exist. The table and its indexes get
// the same schema, main when the name has none.
QString WriteCreateTableScript(TDLSQLiteDatabase &Database, const QString &TableName, const TFieldDefs &FieldDefs,
                               const TFields &Fields, const TIndexDefs &IndexDefs, const QString &RowIDName,
                               bool WithoutRowID, bool Strict)
{
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    if (schema.isEmpty())
        schema = QStringLiteral("main");

    TCreateTableStmt table;
    table.DatabaseName = schema;
    table.TableName = name;
    for (const auto &def : FieldDefs) {
        // The rowid a dataset reads first is no column of the table: written as one, it
        // would become a column of that name and move the rowid to another.
        if (!RowIDName.isEmpty() && SameTextAscii(def->Name, RowIDName))
            continue;
        // A rowid name without a field of that name in the dataset is left out as well; where such
        // a field exists, the definition is written as an ordinary column.
        if (IsRowIDName(def->Name) && !Fields.FindField(def->Name))
            continue;
        auto column = std::make_unique<TColumnDef>();
        column->ColumnName = def->Name;
        QString typeName, size, scale;
        // Only the type name is used from the mapped text, split into its words; a size or scale
        // found there is dropped in favour of the definition's own.
        TDLTypeMappings::SplitDeclaredType(Database.DataTypeToSQLStr(def->DataType), typeName, size, scale);
        column->TypeName().Names = typeName.split(u' ', Qt::SkipEmptyParts);
        // A scale below 0 means none; written, it would make the declared type unreadable.
        const int length = def->Size != 0 ? def->Size : def->Precision;
        if (length > 0) {
            column->TypeName().Size = QString::number(length);
            if (def->Scale > 0)
                column->TypeName().Scale = QString::number(def->Scale);
        }
        column->NotNull = def->Required();
        table.ColumnDefs.Add(std::move(column));
    }
    const TIndexDef *primary = nullptr;
    for (int i = 0; i < IndexDefs.Count() && !primary; ++i)
        if (IndexDefs.Items(i)->Options & ixPrimary)
            primary = IndexDefs.Items(i);
    if (primary) {
        table.PrimaryKeyConstraintName = primary->Name;
        AddIndexColumns(table.PrimaryKeyColumns, *primary);
    }
    // SQLite reserves the names of the indexes it makes for UNIQUE constraints: such a
    // definition comes back as the constraint itself.
    for (int i = 0; i < IndexDefs.Count(); ++i) {
        const TIndexDef *def = IndexDefs.Items(i);
        // This test and the one in the loop further down must stay opposites: together they write
        // each index other than the primary one exactly once, either as a UNIQUE constraint or as
        // a CREATE INDEX.
        if (def == primary || !def->Name.startsWith(QLatin1String("sqlite_autoindex_"), Qt::CaseInsensitive))
            continue;
        auto unique = std::make_unique<TUniqueTableConstraint>();
        AddIndexColumns(unique->Columns, *def);
        table.UniqueConstraints.Add(std::move(unique));
    }
    table.WithoutRowid = WithoutRowID;
    table.Strict = Strict;

    QString script = table.Text() + u';';
    for (int i = 0; i < IndexDefs.Count(); ++i) {
        const TIndexDef *def = IndexDefs.Items(i);
        if (def == primary || def->Name.startsWith(QLatin1String("sqlite_autoindex_"), Qt::CaseInsensitive))
            continue;
        TCreateIndexStmt index;
        index.DatabaseName = schema;
        index.TableName = name;
        index.IndexName = def->Name;
        index.Unique = def->Options & ixUnique;
        AddIndexColumns(index.Columns, *def);
        script += kCrLf + index.Text() + u';';
    }
    return script;
}

// ---- The table dataset ------------------------------------------------------------------------

TDLTable::TDLTable(QObject *owner) : TDLSQLDataSet(owner), FMasterLink(std::make_unique<TMasterDataLink>(this))
{
    // Both callbacks hold this object by its bare pointer, so the link must not outlive it.
    FMasterLink->OnMasterChange = [this] { MasterChanged(); };
    FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
}

TDLTable::~TDLTable()
{
    // An exception that left the destructor would end the program, so a failing Close is handled
    // here. The link is released only after Close, and while this object is still whole, because
    // its callbacks call into it.
    try {
        Close();
    } catch (...) {
        HandleCurrentException();
    }
    FMasterLink.reset();
}

// Everything that names columns of the old table goes with it: the order, the descending fields
// and the remembered rowid name. The row window is left as it is.
void TDLTable::SetTableName(const QString &value)
{
    CheckInactive();
    FTableName = value;
    Unprepare();
    SetSQLStr(QString());
    FIndexText.clear();
    FIndexIsFields = false;
    FDescFields.clear();
    FRowIDDefName.clear();
}

// One text serves both as index name and as field list, with FIndexIsFields telling which, so
// setting either replaces the other. The browse check comes before any change: if it raises, the
// old order stays in force.
void TDLTable::SetIndex(const QString &text, bool isFields)
{
    if (Active())
        CheckBrowseMode();
    if (text == FIndexText && isFields == FIndexIsFields)
        return;
    FIndexText = text;
    FIndexIsFields = isFields;
    Unprepare();
    if (Active()) {
        Refresh();
        First();
    }
}

void TDLTable::SetIndexName(const QString &value)
{
    SetIndex(value, false);
}

void TDLTable::SetIndexFieldNames(const QString &value)
{
    // An empty list is stored as an empty index name, so that "no order" has one form only and
    // setting it twice is seen as no change.
    SetIndex(value, !value.isEmpty());
}

void TDLTable::SetDescFields(const QString &value)
{
    if (Active())
        CheckBrowseMode();
    if (value == FDescFields)
        return;
    FDescFields = value;
    Unprepare();
    if (Active()) {
        Refresh();
        First();
    }
}

TDataSource *TDLTable::MasterSource() const
{
    return FMasterLink->DataSource();
}

void TDLTable::SetMasterSource(TDataSource *source)
{
    CheckMasterSource(source);
    FMasterLink->SetDataSource(source);
}

const QString &TDLTable::MasterFields() const
{
    return FMasterLink->FieldNames();
}

void TDLTable::SetMasterFields(const QString &value)
{
    FMasterLink->SetFieldNames(value);
}

// Limit and offset share this one; target is the field itself, changed in place. Both numbers are
// part of the statement's text, not bound values, so the statement has to be written anew. Unlike
// a change of order, this does not go to the first row itself.
void TDLTable::SetRowWindow(int &target, int value)
{
    if (value == target)
        return;
    target = value;
    Unprepare();
    if (Active())
        Refresh();
}

void TDLTable::SetLimit(int value)
{
    SetRowWindow(FLimit, value);
}

void TDLTable::SetOffset(int value)
{
    SetRowWindow(FOffset, value);
}

void TDLTable::SetShowRowID(bool value)
{
    if (value == FShowRowID)
        return;
    FShowRowID = value;
    // The rowid's visibility is settled while the definitions and fields are set up, so an open
    // dataset has to go through a whole close and open.
    if (Active()) {
        Close();
        Open();
    }
}

bool TDLTable::Exists()
{
    return Active() || (Database() && Database()->TableExists(FTableName));
}

// ---- Order fields and index definitions

QStringList TDLTable::OrderFieldNames()
{
    // Works from the index definitions at hand without reading the file. An index name that is not
    // among them gives an empty list here, whereas writing the ORDER BY for it raises.
    if (FIndexIsFields)
        return ListItems(FIndexText);
    if (!FIndexText.isEmpty())
        for (int i = 0; i < IndexDefs().Count(); ++i)
            if (IndexDefs().Items(i)->Name == FIndexText)
                return ListItems(IndexDefs().Items(i)->Fields);
    return QStringList();
}

int TDLTable::IndexFieldCount()
{
    return int(OrderFieldNames().size());
}

TField *TDLTable::GetIndexField(int index)
{
    const QStringList names = OrderFieldNames();
    // With no order set the list of names is empty, so every index raises.
    if (index < 0 || index >= names.size())
        throw EDatabaseError(QStringLiteral("Index field missing"));
    return FieldByName(names.at(index));
}

void TDLTable::SetIndexField(int index, const Value &value)
{
    GetIndexField(index)->SetAsVariant(value);
}

void TDLTable::UpdateIndexDefs()
{
    if (!Database())
        throw EDatabaseError(QStringLiteral("Database not assigned."));
    Database()->UpdateIndexDefs(FTableName, IndexDefs());
    // Database, table and schema generation together say what the definitions were read from;
    // Prepare compares all three to tell whether they still hold.
    FIndexDefsDatabase = Database();
    FIndexDefsTable = FTableName;
    FIndexDefsGeneration = Database()->SchemaGeneration();
    FPrimaryIndexFields.clear();
    for (int i = 0; i < IndexDefs().Count(); ++i)
        if (IndexDefs().Items(i)->Options & ixPrimary)
            FPrimaryIndexFields = IndexDefs().Items(i)->Fields;
}

void TDLTable::GetIndexNames(QStringList &list)
{
    UpdateIndexDefs();
    list.clear();
    for (int i = 0; i < IndexDefs().Count(); ++i)
        list << IndexDefs().Items(i)->Name;
}

// The detail side follows the index chosen by name, else one that suits the order fields, else the
// primary key. Index fields the dataset has no field for are skipped, so the two lists may differ
// in length and a caller must not assume that they pair up.
void TDLTable::GetDetailLinkFields(std::vector<TField *> &masterFields, std::vector<TField *> &detailFields)
{
    masterFields.clear();
    detailFields.clear();
    if (MasterSource() && MasterSource()->DataSet() && !MasterFields().isEmpty())
        MasterSource()->DataSet()->GetFieldList(masterFields, MasterFields());
    UpdateIndexDefs();
    const TIndexDef *def = nullptr;
    if (!IndexName().isEmpty()) {
        for (int i = 0; i < IndexDefs().Count() && !def; ++i)
            if (IndexDefs().Items(i)->Name == IndexName())
                def = IndexDefs().Items(i);
    } else if (!IndexFieldNames().isEmpty()) {
        def = IndexDefs().FindIndexForFields(IndexFieldNames());
    } else {
        def = IndexDefs().GetPrimaryIndex();
    }
    if (def)
        for (const QString &name : ListItems(def->Fields))
            if (TField *field = FindField(name))
                detailFields.push_back(field);
}

// ---- The SELECT

void TDLTable::Prepare()
{
    // The steps build on each other: the connection must be open to notice schema changes, these
    // must be noticed before generations are compared, and the key must be known before the link
    // fields and the SQL are made.
    if (!Database())
        throw EDatabaseError(QStringLiteral("Database not assigned."));
    if (!Database()->Connected())
        Database()->Open();
    // The table may have been made anew by another connection since its facts were read.
    Database()->NoteSchemaCookies();
    // The order of DefaultIndex and the detail fields of a master link fall back on the
    // primary key: it is taken here, so that both hold from the first open on. The index
    // definitions, one read of the file per index, are read only for an order by index name.
    if (Database()->TableExists(FTableName)) {
        if (!IndexName().isEmpty()
            && (FIndexDefsDatabase != Database() || FIndexDefsTable != FTableName
                || FIndexDefsGeneration != Database()->SchemaGeneration()))
            UpdateIndexDefs();
        FPrimaryIndexFields = Database()->SchemaFacts().KeyColumns(FTableName).join(u';');
    } else {
        // When the database finds no such table, the key can only come from index definitions
        // already held; without a primary one among them it is empty.
        FPrimaryIndexFields.clear();
        for (int i = 0; i < IndexDefs().Count(); ++i)
            if (IndexDefs().Items(i)->Options & ixPrimary)
                FPrimaryIndexFields = IndexDefs().Items(i)->Fields;
    }
    FMasterFieldList = ListItems(MasterFields());
    // Detail fields are the order fields when the order was given as a field list, otherwise the
    // primary key, also under an index name. MasterFields "id" with IndexFieldNames "order_id"
    // shows the rows whose order_id equals the master's id.
    FDetailFieldList = ListItems(FIndexIsFields ? FIndexText : FPrimaryIndexFields);
    BuildTableSQL();
    TDLSQLDataSet::Prepare();
}

void TDLTable::BuildTableSQL()
{
    // TableSQL only appends, so values left from an earlier build would shift every mark's value.
    FBound.Clear();
    SetSQLStr(TableSQL(Filtered() ? Filter() : QString(), FBound, FClientFilter));
}

// Serves the dataset's own SELECT and, through FilteredSQL, one with another filter: only the
// text, the values and the flag given by the caller tell the two apart. The master condition,
// order and row window apply to both.
QString TDLTable::TableSQL(const QString &FilterText, TParams &Bound, bool &ClientFilter)
{
    TTableSelectSource source;
    source.TableName = FTableName;
    for (const auto &field : Fields())
        if (field->FieldKind() == fkData)
            source.FieldNames << field->FieldName();
    // Fields made for every column write the text the field definitions were read from before
    // the fields existed: the statement compiled for those definitions serves the open.
    source.StarForAllColumns = true;
    TParams masterValues;
    TDataSet *master = MasterSource() ? MasterSource()->DataSet() : nullptr;
    // Without an open master or without master fields no condition is written, and the table shows
    // its rows regardless of any master.
    if (master && master->Active() && !FMasterFieldList.isEmpty()) {
        for (const QString &name : FMasterFieldList)
            TSQLiteWriteBack::AssignParamFromField(master->FieldByName(name),
                                                    masterValues.CreateParam(ftUnknown, QString()));
        // The source only points at the local list, which therefore has to live until the SQL is
        // written.
        source.MasterValues = &masterValues;
        source.DetailFields = FDetailFieldList;
    }
    ClientFilter = false;
    TParams filterValues;
    if (!FilterText.isEmpty()) {
        // A plain text: the column types are all it is asked for, and only before the first open.
        source.FilterCondition = Loader().FixFilterExpression(
            FilterText, this, filterValues, QStringLiteral("select * from ") + QuoteQualifiedName(FTableName));
        // A filter that yields no SQL condition is left out of the statement, and the flag tells
        // the caller that the rows still have to be filtered.
        ClientFilter = source.FilterCondition.isEmpty();
    }
    source.IndexFieldNames = IndexFieldNames();
    source.DescFields = FDescFields;
    source.IndexName = IndexName();
    source.IndexDefs = &IndexDefs();
    source.PrimaryIndexFields = FPrimaryIndexFields;
    source.DefaultIndex = DefaultIndex;
    source.Limit = FLimit;
    source.Offset = FOffset;
    const QString sql = WriteTableSelectSQL(*Database(), source, Bound);
    // Whatever its parts hold, the statement is one: a second one after it would run as well.
    if (!IsOneStatement(sql))
        throw EDatabaseError(QStringLiteral("Not a single statement: ") + sql);
    // After the master's values, which the statement's unnamed marks take by their place.
    for (const auto &value : filterValues)
        Bound.CreateParam(value->DataType, value->Name)->SetValue(value->GetValue());
    return sql;
}

// An empty result means that the filter cannot be put into SQL; the caller must not run it as a
// statement.
QString TDLTable::FilteredSQL(const QString &FilterText, TParams &Values)
{
    bool clientFilter = false;
    const QString sql = TableSQL(FilterText, Values, clientFilter);
    return clientFilter ? QString() : sql;
}

// The values must come from the same call that wrote the statement's text, as the unnamed ones are
// matched by place alone.
void TDLTable::BindFiltered(TSQLiteSQLHandle *handle, const TParams &Values)
{
    TDLSQLDataSet::BindStatement(handle);
    if (Values.Count() > 0)
        Database()->BindParams(handle, Values);
}

bool TDLTable::GetServerFilter()
{
    // A filter that names a field SQLite cannot compare as the dataset shows it (dates,
    // Booleans held as words) is not written as SQL; the dataset applies it to its rows itself.
    return !FClientFilter;
}

void TDLTable::BindStatement(TSQLiteSQLHandle *handle)
{
    BindFiltered(handle, FBound);
}

// ---- Open, close, definitions and fields

void TDLTable::InternalOpen()
{
    // Both flags are read at each open and stay after closing, which lets CreateTable, run on a
    // closed dataset, write the table in the same form.
    TDLSQLDataSet::InternalOpen();
    FIsWithoutRowID = Database()->IsWithoutRowID(FTableName);
    FIsStrict = Database()->IsStrict(FTableName);
}

void TDLTable::InternalClose()
{
    TDLSQLDataSet::InternalClose();
    Unprepare();
    // A later open may be on another connection, or on one made anew where this one was.
    FIndexDefsDatabase = nullptr;
}

// A position test on purpose: the rowid counts only as the first definition, and an empty
// definition list or a missing database answers false.
bool TDLTable::FirstDefIsRowID()
{
    return FieldDefs().Count() > 0 && Database() && Database()->IsRowIDField(FTableName, FieldDefs()[0]->Name);
}

void TDLTable::InternalInitFieldDefs()
{
    TDLSQLDataSet::InternalInitFieldDefs();
    if (!FirstDefIsRowID())
        return;
    TFieldDef *def = FieldDefs()[0];
    // Remembered so that CreateTable can leave this definition out of the new table's columns.
    FRowIDDefName = def->Name;
    def->Attributes |= faRequired;
    if (!RowIDShown())
        def->Attributes |= faHiddenCol;
}

bool TDLTable::RowIDShown()
{
    // A table whose INTEGER PRIMARY KEY is the rowid shows that column already: a second
    // column of the same values would only be in the way.
    return FShowRowID && Database() && Database()->GetRowIDAliasName(FTableName).isEmpty();
}

void TDLTable::InitializeFields()
{
    TDLSQLDataSet::InitializeFields();
    // Runs after the base class has set up the fields; a dataset left without any gets no lone
    // rowid field either.
    if (FieldCount() == 0 || !FirstDefIsRowID())
        return;
    const QString name = FieldDefs()[0]->Name;
    TField *field = FindField(name);
    // Fields set up beforehand may lack the rowid. It is then added as a 64-bit, read-only field,
    // with the qualified table and column name as its origin, and is present even where it is not
    // shown.
    if (!field) {
        auto created = std::make_unique<TLargeintField>();
        created->SetFieldName(name);
        created->SetReadOnly(true);
        created->SetOrigin(QuoteQualifiedName(FTableName) + u'.' + QuoteName(name));
        field = Fields().Add(std::move(created));
    }
    field->SetVisible(RowIDShown());
}

namespace {

// Whether a column's DEFAULT is a constant (a number, a text, a blob, NULL, TRUE or FALSE,
// numbers signed or not): its value is the same now as when SQLite would apply it.
bool IsConstantDefault(const QString &Text)
{
    QString rest = Text.trimmed();
    // One sign is taken off before counting tokens, so "-5" passes as the single number 5, while
    // "1 + 2" or a function call has several tokens and is no constant.
    if (rest.startsWith(u'+') || rest.startsWith(u'-'))
        rest = rest.mid(1).trimmed();
    if (rest.isEmpty())
        return false;
    TTokenizer tokens;
    tokens.SetText(rest);
    // The tokenizer splits a blob such as x'00ff' into the letter and the quoted part. The size
    // test makes sure that the first token is the letter alone and not a longer word that begins
    // with x.
    if (tokens.TokenCount() == 2 && (rest.front() == u'x' || rest.front() == u'X'))
        return tokens.GetTokens(1)->FTokenType == TTokenType::ttLiteral && tokens.GetTokens(0)->FSize == 1;
    if (tokens.TokenCount() != 1)
        return false;
    const TToken *token = tokens.GetTokens(0);
    if (token->FTokenType == TTokenType::ttNumber || token->FTokenType == TTokenType::ttLiteral)
        return true;
    // Unquoted only: the same word in identifier quotes could name something and is not taken as a
    // constant.
    return !token->FIsIdent && token->FTokenType == TTokenType::ttUnknown
           && (SameTextAscii(token->FValue, QLatin1String("TRUE")) || SameTextAscii(token->FValue, QLatin1String("FALSE")));
}

// The constant as SQLite reads it, with its storage class; unassigned for NULL or on failure.
Value ConstantValue(TDLSQLiteDatabase &Database, const QString &Text)
{
    TSQLite3Driver &d = *Database.SQLite3Driver();
    const TDLSQLiteDatabase::THandleTurn turn(Database);
    const QString sql = QStringLiteral("SELECT ") + Text;
    sqlite3_stmt *stmt = nullptr;
    Value result;
    // The length is given in bytes, two for each UTF-16 unit. Text has to be a constant, since it
    // is run as it stands in a SELECT without a table.
    if (d.sqlite3_prepare16_v2(Database.Handle(), sql.utf16(), int(sql.size() * 2), &stmt, nullptr) == SQLITE_OK && stmt
        && d.sqlite3_step(stmt) == SQLITE_ROW) {
        switch (d.sqlite3_column_type(stmt, 0)) {
        case SQLITE_INTEGER: result = Value(qint64(d.sqlite3_column_int64(stmt, 0))); break;
        case SQLITE_FLOAT: result = Value(d.sqlite3_column_double(stmt, 0)); break;
        case SQLITE_TEXT:
            // SQLite counts bytes here too, hence the halving. Passing the length keeps a text
            // whole even if it holds a zero character.
            result = Value(QString::fromUtf16(static_cast<const char16_t *>(d.sqlite3_column_text16(stmt, 0)),
                                              d.sqlite3_column_bytes16(stmt, 0) / 2));
            break;
        case SQLITE_BLOB: {
            const void *bytes = d.sqlite3_column_blob(stmt, 0);
            result = Value(QByteArray(static_cast<const char *>(bytes), d.sqlite3_column_bytes(stmt, 0)));
            break;
        }
        default: break;
        }
    }
    // The statement is released whether or not the step gave a row; the result was copied out
    // before, as SQLite's pointers end with it.
    if (stmt)
        d.sqlite3_finalize(stmt);
    return result;
}

} // namespace

void TDLTable::DoOnNewRecord()
{
    // A new detail record belongs to the master's current record: it takes the master
    // values in the fields the SELECT compares them with.
    const std::vector<TField *> &masterFields = FMasterLink->Fields();
    // Master values go in before the defaults, which fill only fields that are still null: a
    // linked field that received a value is not overwritten by its column's default. The loop ends
    // with the shorter of the two lists.
    if (FMasterLink->Active() && !masterFields.empty())
        for (int i = 0; i < int(masterFields.size()) && i < FDetailFieldList.size(); ++i)
            FieldByName(FDetailFieldList.at(i))->SetAsVariant(masterFields[size_t(i)]->AsVariant());
    // A new row shows the constant defaults it will be stored with (the value SQLite would put
    // there, written so); a default computed at the write (a time, an expression) is left to
    // SQLite.
    if (TDLSQLiteDatabase *db = Database(); db && db->Connected()) {
        for (const auto &def : FieldDefs()) {
            const auto *sqliteDef = dynamic_cast<const TSQLiteFieldDef *>(def.get());
            TField *field = sqliteDef && !sqliteDef->DefaultValue.isEmpty() ? FindField(sqliteDef->Name) : nullptr;
            if (!field || field->FieldKind() != fkData || !field->IsNull() || !IsConstantDefault(sqliteDef->DefaultValue))
                continue;
            const Value value = ConstantValue(*db, sqliteDef->DefaultValue);
            // An unassigned result, from a NULL or a text SQLite would not run, leaves the field
            // as it was.
            if (value.type() != Value::Type::Unassigned)
                SetActualValue(field, value);
        }
    }
    // The base class's part comes last and so finds the master values and defaults already in the
    // record.
    TDLSQLDataSet::DoOnNewRecord();
}

void TDLTable::MasterChanged()
{
    // The browse check comes first, before the rows under a record being edited are exchanged.
    CheckBrowseMode();
    // Binding the new values to the old statement would not be enough: when a master value goes
    // from 5 to NULL, the text itself changes from "= ?" to IS NULL.
    Unprepare();
    Refresh();
}

void TDLTable::MasterDisabled()
{
    // With the master gone its condition falls away, so the statement has to be written again here
    // as well.
    Unprepare();
    Refresh();
}

// ---- Table maintenance

void TDLTable::CreateTable()
{
    CheckInactive();
    if (!Database())
        throw EDatabaseError(QStringLiteral("Database not assigned."));
    // Definitions that are already there win; only an empty list is filled from the data fields.
    // Calculated, lookup and other kinds of field are no columns and stay out.
    if (FieldDefs().Count() == 0)
        for (const auto &field : Fields())
            if (field->FieldKind() == fkData)
                FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    Database()->Execute(WriteCreateTableScript(*Database(), FTableName, FieldDefs(), Fields(), IndexDefs(), FRowIDDefName,
                                               FIsWithoutRowID, FIsStrict));
    Unprepare();
    // Marks the definitions as out of date, so that they are not taken for what the new table
    // really holds.
    FieldDefs().Updated = false;
}

void TDLTable::DeleteTable()
{
    CheckInactive();
    if (!Database())
        throw EDatabaseError(QStringLiteral("Database not assigned."));
    Database()->Execute(QStringLiteral("DROP TABLE ") + QuoteQualifiedName(FTableName));
}

// Deletes every row of the table, whatever filter, master link or row window the dataset has,
// since the statement carries no condition. An open dataset is closed first and opened again
// whether the delete succeeds or fails.
void TDLTable::EmptyTable()
{
    if (!Database())
        throw EDatabaseError(QStringLiteral("Database not assigned."));
    const bool wasActive = Active();
    if (wasActive) {
        CheckBrowseMode();
        Close();
    }
    try {
        Database()->Execute(QStringLiteral("DELETE FROM ") + QuoteQualifiedName(FTableName));
    } catch (...) {
        // Nothing was deleted (a trigger or a foreign key refused it): the rows show again.
        const std::exception_ptr failure = std::current_exception();
        // The failure is kept before reopening, so that the caller hears why the delete was
        // refused and not of trouble with the reopening.
        if (wasActive)
            GuardedCall([this] { Open(); });
        std::rethrow_exception(failure);
    }
    if (wasActive) {
        Open();
        DataEvent(deDataSetChange);
    }
}

bool TDLTable::ShowsWholeTable()
{
    TDataSet *master = MasterSource() ? MasterSource()->DataSet() : nullptr;
    const bool detail = master && master->Active() && !ListItems(MasterFields()).isEmpty();
    const bool filtered = Filtered() && (!Filter().isEmpty() || OnFilterRecord);
    // A limit of 0 is a window too, one that shows nothing; only a negative limit counts as none.
    // An OnFilterRecord handler matters only while Filtered is on, and a closed dataset answers
    // false.
    return Active() && !filtered && !detail && FLimit < 0 && FOffset <= 0;
}

} // namespace vmx
