// Schema questions of the connection, answered from the schema tables and pragmas. Names are
// compared exactly (ASCII case folded), never through LIKE, whose _ and % would match other
// objects.
#include "Vmx.SQLite3.Database.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.Internal.h"
#include "Vmx.SQLite3.SchemaFacts.h"
#include "Vmx.SQLite3.Parser.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.SQLite3.WriteAccess.h"
#include "Vmx.SQLiteParser.h"

#include <QCollator>

#include <algorithm>
#include <cstring>

namespace vmx {

namespace {

const QString kMain = QStringLiteral("main");
const QString kTemp = QStringLiteral("temp");

// A text literal for SQL, with inner quotes doubled: it's becomes 'it''s'.
QString SQLString(const QString &Text)
{
    QString quoted = Text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Exact name match as SQLite compares names: ASCII letters folded, nothing else.
QString NameEquals(const QString &Column, const QString &Name)
{
    // Both values go in through one arg call, which replaces in a single pass, so a name that
    // itself contains %1 or %2 is left as it is. Column is inserted unquoted and must be a fixed
    // column name.
    return QStringLiteral("%1 = %2 collate nocase").arg(Column, SQLString(Name));
}

// An object's schema and name; the owner's schema (a trigger's table's), when given, counts.
void SplitOwnedObjectName(const QString &OwnerName, const QString &ObjectName, QString &Schema, QString &Name)
{
    // With owner aux.orders and object trg the result is schema aux, name trg: a trigger's own
    // name seldom carries the schema, and the owner's replaces whatever was read from it.
    SplitObjectName(ObjectName, Schema, Name);
    if (!OwnerName.isEmpty()) {
        QString ownerName;
        SplitObjectName(OwnerName, Schema, ownerName);
    }
}

// The order of the name lists. Names that differ in case alone compare equal, and std::sort does
// not keep such names in their first order.
int LocaleCompareNoCase(const QString &a, const QString &b)
{
    return QString::localeAwareCompare(a.toLower(), b.toLower());
}

} // namespace

// The table that lists a schema's objects. Temporary objects are in a table with a name of its
// own; without a schema the plain name is used, which SQLite takes as the one of main.
QString TDLSQLiteDatabase::SchemaTable(const QString &Schema) const
{
    if (SameIdentifier(Schema, kTemp))
        return QStringLiteral("sqlite_temp_master");
    if (Schema.isEmpty())
        return QuoteIdentifier(QStringLiteral("sqlite_master"));
    return QuoteNames(Schema, QStringLiteral("sqlite_master"));
}

QString TDLSQLiteDatabase::QuotedPragmaTarget(const QString &TableName, const char *pragma) const
{
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    return QStringLiteral("%1.%2(%3)").arg(QuoteName(DefaultSchemaName(schema)), QLatin1String(pragma), QuoteName(name));
}

void TDLSQLiteDatabase::SelectNames(const QString &SQL, QStringList &Names)
{
    GetValues(SQL, Names);
}

// Rebuilds both lists of attached databases from the library. The turn is held until the statement
// is finalized, so that no other thread works on the handle between two steps.
void TDLSQLiteDatabase::RefreshDatabaseList()
{
    const THandleTurn turn(*this);
    FCookiesHeld = false;
    FDatabases.clear();
    FSchemas.clear();
    // The lists are already empty here, so a closed connection is left with no schemas instead of
    // those of its last session.
    if (!Connected())
        return;
    sqlite3_stmt *stmt = PrepareChecked(QStringLiteral("pragma database_list"));
    TSQLite3Driver &d = *FSQLite3Driver;
    while (d.sqlite3_step(stmt) == SQLITE_ROW) {
        // The pointer SQLite returns is good only until the next step or finalize, so the text is
        // copied into a QString at once. A null, as for a database without a file, becomes an
        // empty string.
        const auto text = [&](int c) {
            const void *p = d.sqlite3_column_text16(stmt, c);
            return p ? QString::fromUtf16(static_cast<const char16_t *>(p)) : QString();
        };
        // The columns of database_list are seq, name and file, hence 1 and 2; the number in column
        // 0 is not kept.
        TSchemaEntry schema{text(1), text(2), {}};
        schema.LibraryName = schema.Name.toUtf8();
        // Must be built before the entry is moved into FSchemas on the next line, which leaves its
        // strings unspecified.
        FDatabases.append(schema.Name + u'=' + schema.File);
        FSchemas.push_back(std::move(schema));
    }
    d.sqlite3_finalize(stmt);
}

// Answers from the list RefreshDatabaseList filled, without a query, so an attached schema shows
// up here only after that has run.
void TDLSQLiteDatabase::GetDatabaseNames(QStringList &List) const
{
    List.clear();
    if (!Connected())
        return;
    for (const TSchemaEntry &schema : FSchemas)
        List.append(schema.Name);
}

// An empty schema counts as known, because an unqualified name is completed later by
// DefaultSchemaName. The methods that ask this first can answer "nothing there" for a schema that
// is not attached, where a query on it would fail with an SQL error.
bool TDLSQLiteDatabase::IsKnownSchema(const QString &Schema) const
{
    if (Schema.isEmpty())
        return true;
    return std::any_of(FSchemas.begin(), FSchemas.end(),
                       [&](const TSchemaEntry &entry) { return SameIdentifier(entry.Name, Schema); });
}

// Adds one schema's tables to TableNames, which is not cleared: plain tables first, then virtual
// and shadow tables, each group sorted by name.
void TDLSQLiteDatabase::GetTableNames(const QString &DatabaseName, QStringList &TableNames, bool SystemTables,
                                      bool ShadowTables, bool QualifyTableNames)
{
    const QString schema = DefaultSchemaName(DatabaseName);
    QString sql = QStringLiteral("select name from %1 where [type] like 'table' ").arg(SchemaTable(schema));
    // The bar escapes the underscore, which LIKE would otherwise match with any character:
    // sqlite_sequence is dropped while a user's sqliteX stays. The schema tables do not list
    // themselves, so with SystemTables they are added by hand, ahead of the sorted names and
    // without a schema prefix.
    if (!SystemTables)
        sql += QStringLiteral(" and not (substr(lower(name),1,7) like 'sqlite|_%' escape '|')");
    else if (!SameIdentifier(schema, kTemp))
        TableNames << QStringLiteral("sqlite_master") << QStringLiteral("sqlite_temp_master");
    QStringList names;
    SelectNames(sql, names);
    struct Entry
    {
        QString name;
        bool marked;
    };
    std::vector<Entry> entries;
    for (const QString &name : names) {
        // The shadow tests need the schema in the name, since they look for the owning virtual
        // table in that same schema.
        const QString full = QuoteNames(schema, name);
        const bool shadow = IsFtsShadowTable(full) || IsRtreeShadowTable(full);
        if (shadow && !ShadowTables)
            continue;
        // A marked entry is sorted behind the unmarked ones. A shadow table can get here only when
        // the caller asked for shadow tables.
        entries.push_back({name, IsVirtualTable(full) || shadow});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // With plain tables b and c and a virtual table a, the order is b, c, a.
        if (a.marked != b.marked)
            return !a.marked;
        return LocaleCompareNoCase(a.name, b.name) < 0;
    });
    // Names in main are left unqualified even on request, so that the common case reads short; a
    // table t of an attached aux is listed as aux.t.
    const bool qualify = QualifyTableNames && !SameIdentifier(schema, kMain);
    for (const Entry &e : entries)
        TableNames.append(qualify ? QuoteNamesIfNeeded(schema, e.name) : QuoteNameIfNeeded(e.name));
}

// Covers all attached schemas in the order they are listed, sorting within each one. The names are
// qualified, since two schemas may hold tables of the same name, and shadow tables are left out.
void TDLSQLiteDatabase::GetTableNames(QStringList &List, bool SystemTables)
{
    QStringList schemas;
    GetDatabaseNames(schemas);
    for (const QString &schema : schemas)
        GetTableNames(schema, List, SystemTables, false, true);
}

namespace {
// Takes the names by value because it sorts them; the caller's list stays as it was. What out
// already holds is kept, and main is left unqualified as in GetTableNames.
void AppendSorted(QStringList names, const QString &schema, bool qualify, QStringList &out)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return LocaleCompareNoCase(a, b) < 0; });
    qualify = qualify && !SameIdentifier(schema, kMain);
    for (const QString &name : names)
        out.append(qualify ? QuoteNamesIfNeeded(schema, name) : QuoteNameIfNeeded(name));
}
} // namespace

void TDLSQLiteDatabase::GetViewNames(const QString &DatabaseName, QStringList &ViewNames, bool QualifyViewNames)
{
    const QString schema = DefaultSchemaName(DatabaseName);
    QStringList names;
    SelectNames(QStringLiteral("select name from %1 where [type] like 'view' ").arg(SchemaTable(schema)), names);
    AppendSorted(names, schema, QualifyViewNames, ViewNames);
}

void TDLSQLiteDatabase::GetTriggerNames(const QString &DatabaseName, QStringList &Names, bool QualifyTriggerNames)
{
    const QString schema = DefaultSchemaName(DatabaseName);
    QStringList names;
    SelectNames(QStringLiteral("select name from %1 where [type] like 'trigger'").arg(SchemaTable(schema)), names);
    AppendSorted(names, schema, QualifyTriggerNames, Names);
}

void TDLSQLiteDatabase::GetIndexNames(const QString &DatabaseName, QStringList &IndexNames, bool SystemIndexes,
                                      bool QualifyIndexNames)
{
    const QString schema = DefaultSchemaName(DatabaseName);
    QString sql = QStringLiteral("select name from %1 where [type] like 'index' ").arg(SchemaTable(schema));
    // Indexes that SQLite makes for unique and primary key constraints are named like
    // sqlite_autoindex_t_1, so this filter leaves them out.
    if (!SystemIndexes)
        sql += QStringLiteral(" and not (substr(lower(name),1,7) like 'sqlite|_%' escape '|')");
    QStringList names;
    SelectNames(sql, names);
    AppendSorted(names, schema, QualifyIndexNames, IndexNames);
}

// Reads tbl_name, the table an index or trigger belongs to, rather than its own name. Condition
// goes into the SQL as it stands, so it must be fixed text and never a user's input. For an
// unknown schema Names is left unchanged.
void TDLSQLiteDatabase::SelectNamesOfTable(const QString &TableName, const QString &Condition, QStringList &Names)
{
    CheckConnected();
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    if (!IsKnownSchema(schema))
        return;
    SelectNames(QStringLiteral("select name from %1 where %2 and %3")
                    .arg(SchemaTable(DefaultSchemaName(schema)), NameEquals(QStringLiteral("tbl_name"), name), Condition),
                Names);
}

void TDLSQLiteDatabase::GetIndexNamesOfTable(const QString &TableName, QStringList &IndexNames)
{
    SelectNamesOfTable(TableName, QStringLiteral("[type] = 'index'"), IndexNames);
}

void TDLSQLiteDatabase::GetTriggerNamesOfTable(const QString &TableName, QStringList &TriggerNames)
{
    CheckConnected();
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    // Triggers on a temporary table are temporary themselves and are listed by
    // GetTemporaryTriggerNames.
    if (SameIdentifier(schema, kTemp))
        return;
    SelectNamesOfTable(TableName, QStringLiteral("[type] = 'trigger'"), TriggerNames);
}

// The owner lends nothing but its schema to the lookup; the text itself comes from the schema
// facts under the full, quoted name.
QString TDLSQLiteDatabase::GetObjectDDL(const QString &OwnerName, const QString &ObjectName)
{
    QString schema, name;
    SplitOwnedObjectName(OwnerName, ObjectName, schema, name);
    return FSchemaFacts->ObjectDDL(QuoteNames(DefaultSchemaName(schema), name));
}

int TDLSQLiteDatabase::DDLCacheCount() const
{
    return FSchemaFacts->ObjectCount();
}

bool TDLSQLiteDatabase::ObjectExists(const QString &ObjectName)
{
    CheckConnected();
    QString schema, name;
    SplitObjectName(ObjectName, schema, name);
    // Asked before the query, which would fail on a schema that is not attached.
    if (!IsKnownSchema(schema))
        return false;
    const QString found = GetStringValue(QStringLiteral("select name from %1 where %2")
                                             .arg(SchemaTable(DefaultSchemaName(schema)),
                                                  NameEquals(QStringLiteral("name"), name)));
    return found == name;
}

bool TDLSQLiteDatabase::TableExists(const QString &TableName)
{
    return FSchemaFacts->IsTable(TableName);
}

bool TDLSQLiteDatabase::ViewExists(const QString &ViewName)
{
    return FSchemaFacts->IsView(ViewName);
}

// Goes by the schema written in the name; the database is not asked.
bool TDLSQLiteDatabase::IsTemporaryTable(const QString &TableName) const
{
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    return SameIdentifier(schema, kTemp);
}

// The schema in the given name is ignored, because temporary triggers are looked up in one place.
// A missing row is told by a null string, not by an empty one.
bool TDLSQLiteDatabase::IsTempTrigger(const QString &TriggerName)
{
    QString schema, name;
    SplitObjectName(TriggerName, schema, name);
    return !GetStringValue(QStringLiteral("select name from sqlite_temp_master where [type] = 'trigger' and %1")
                               .arg(NameEquals(QStringLiteral("name"), name)))
                .isNull();
}

bool TDLSQLiteDatabase::IsSystemTable(const QString &TableName)
{
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    // SQLite reserves the prefix sqlite_ for its own objects, so the name is enough and no query
    // is needed. The schema does not matter: main.sqlite_sequence is a system table too.
    return LowerCaseAscii(name).startsWith(QLatin1String("sqlite_"));
}

bool TDLSQLiteDatabase::IsVirtualTable(const QString &TableName)
{
    QString module;
    return IsVirtualTable(TableName, module);
}

// Reads the module from the object's DDL. ModuleName is empty whenever the answer is false, and an
// object that is not found has an empty DDL and so gives false.
bool TDLSQLiteDatabase::IsVirtualTable(const QString &TableName, QString &ModuleName)
{
    ModuleName.clear();
    const QString ddl = GetObjectDDL(QString(), TableName);
    const QString upper = UpperCaseAscii(ddl);
    // Two text searches spare most objects the parser. They cannot decide alone: a plain table may
    // have both words in a column name or a comment, and then the type of the parsed statement
    // settles it.
    if (!upper.contains(QLatin1String("USING")) || !upper.contains(QLatin1String("VIRTUAL")))
        return false;
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(ddl);
    // The statement belongs to the parser, so the parser reference has to live as long as stmt is
    // used.
    const auto *stmt = dynamic_cast<const TCreateVirtualTableStmt *>(parser->GetMainStmt());
    if (!stmt)
        return false;
    // The module may be written in quotes; callers compare the bare name, such as fts5.
    ModuleName = UnquoteIdentifier(stmt->ModuleName);
    return true;
}

bool TDLSQLiteDatabase::IsFtsVirtualTable(const QString &TableName)
{
    QString module;
    if (!IsVirtualTable(TableName, module))
        return false;
    return SameTextAscii(module, QLatin1String("fts3")) || SameTextAscii(module, QLatin1String("fts4"))
           || SameTextAscii(module, QLatin1String("fts5"));
}

namespace {
// The name without Suffix when it ends with it (ASCII case folded), else empty.
bool StripSuffix(const QString &Name, const char *Suffix, QString &Base)
{
    const QLatin1String suffix(Suffix);
    // The name must be longer than the suffix: docs_content gives docs, while a table called just
    // _content has no base and does not match. Base is written only on a match.
    if (Name.size() <= suffix.size() || !SameTextAscii(QStringView(Name).right(suffix.size()), suffix))
        return false;
    Base = Name.left(Name.size() - suffix.size());
    return true;
}
} // namespace

// A suffix alone proves nothing, as my_data may be a user's table. It counts as a shadow table
// only if my is a virtual table in the same schema and its module is one that makes a table with
// that suffix.
bool TDLSQLiteDatabase::IsFtsShadowTable(const QString &TableName)
{
    struct Shadow
    {
        const char *suffix;
        const char *modules; // space-separated
    };
    // Pairs each suffix with the modules that create it: docs_segdir belongs to an fts4 table docs
    // but not to an fts5 one, docs_idx the other way round.
    static const Shadow shadows[] = {
        {"_content", "fts3 fts4 fts5"}, {"_segdir", "fts3 fts4"}, {"_segments", "fts3 fts4"},
        {"_stat", "fts4"}, {"_docsize", "fts4 fts5"}, {"_config", "fts5"}, {"_data", "fts5"}, {"_idx", "fts5"},
    };
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    for (const Shadow &s : shadows) {
        QString base;
        if (!StripSuffix(name, s.suffix, base))
            continue;
        QString module;
        if (!IsVirtualTable(QuoteNames(DefaultSchemaName(schema), base), module))
            continue;
        const QStringList modules = QString::fromLatin1(s.modules).split(u' ');
        if (std::any_of(modules.begin(), modules.end(), [&](const QString &m) { return SameTextAscii(m, module); }))
            return true;
    }
    return false;
}

// The same test as for full-text tables, with one module for all three suffixes: boxes_node is a
// shadow table if boxes is a virtual table using rtree.
bool TDLSQLiteDatabase::IsRtreeShadowTable(const QString &TableName)
{
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    for (const char *suffix : {"_node", "_rowid", "_parent"}) {
        QString base, module;
        if (StripSuffix(name, suffix, base)
            && IsVirtualTable(QuoteNames(DefaultSchemaName(schema), base), module)
            && SameTextAscii(module, QLatin1String("rtree")))
            return true;
    }
    return false;
}

bool TDLSQLiteDatabase::CanModifyTable(const QString &TableName)
{
    // Shadow tables hold the inner state of a virtual table; an edit made past the module would
    // put them out of step with one another.
    if (IsSystemTable(TableName) || IsFtsShadowTable(TableName) || IsRtreeShadowTable(TableName))
        return false;
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    // A file SQLite will not write (read-only, or a journal it cannot make) takes no edit that
    // would fail only when posted.
    if (!WhyReadOnly(*this, DefaultSchemaName(schema)).isEmpty())
        return false;
    // From here on the answer for anything that is not a view is yes, since the tables that must
    // not be edited were turned away above.
    if (!ViewExists(TableName))
        return true;
    // A view takes writes only through its triggers, and every trigger SQLite allows on a view
    // is an INSTEAD OF trigger: without one, each edit would fail only when posted.
    return !GetStringValue(QStringLiteral("select name from %1 where [type] = 'trigger' and %2")
                               .arg(SchemaTable(DefaultSchemaName(schema)), NameEquals(QStringLiteral("tbl_name"), name)))
                .isNull();
}

bool TDLSQLiteDatabase::IsWithoutRowID(const QString &TableName)
{
    return FSchemaFacts->IsWithoutRowID(TableName);
}

bool TDLSQLiteDatabase::IsStrict(const QString &TableName)
{
    const QString ddl = GetObjectDDL(QString(), TableName);
    // The empty check comes first so that an object that does not exist gives false without
    // parsing an empty text.
    return !ddl.isEmpty() && TSQLiteParser::GetParser(ddl)->IsStrict();
}

bool TDLSQLiteDatabase::IsCreateTableDDL(const QString &ObjectName)
{
    return GetMainSQLCommand(GetObjectDDL(QString(), ObjectName)) == scCreateTable;
}

void TDLSQLiteDatabase::GetRowIDFields(const QString &TableName, QStringList &List)
{
    List.append(FSchemaFacts->RowIDNames(TableName));
}

QString TDLSQLiteDatabase::GetRowIDFieldName(const QString &TableName)
{
    // The first name the rowid answers to; value(0) gives an empty string when the list is empty,
    // as for a table without rowid.
    return FSchemaFacts->RowIDNames(TableName).value(0);
}

bool TDLSQLiteDatabase::IsRowIDField(const QString &TableName, const QString &FieldName)
{
    // A table without rowid has no rowid names.
    const QStringList &list = FSchemaFacts->RowIDNames(TableName);
    return std::any_of(list.begin(), list.end(), [&](const QString &n) { return SameTextAscii(n, FieldName); });
}

QString TDLSQLiteDatabase::PragmaOnObject(const char *Pragma, const QString &ObjectName) const
{
    QString schema, name;
    SplitObjectName(ObjectName, schema, name);
    return QStringLiteral("pragma %1.%2(%3)")
        .arg(QuoteName(DefaultSchemaName(schema)), QLatin1String(Pragma), QuoteName(name));
}

// The declared column that stands for the rowid, where GetRowIDFieldName gives a name of the rowid
// itself. GetIndexes and UpdateIndexDefs take a non-empty answer to mean that the primary key has
// no index of its own.
QString TDLSQLiteDatabase::GetRowIDAliasName(const QString &TableName)
{
    return FSchemaFacts->RowIDAlias(TableName);
}

void TDLSQLiteDatabase::GetPrimaryKeyColumns(const QString &TableName, QStringList &Columns)
{
    Columns.append(FSchemaFacts->KeyColumns(TableName));
}

// The fields that identify a row, separated by semicolons. A rowid is preferred, as it is a single
// value; a table without rowid and with primary key (a, b) gives a;b.
QString TDLSQLiteDatabase::GetKeyFieldNames(const QString &TableName)
{
    const QString rowid = GetRowIDFieldName(TableName);
    if (!rowid.isEmpty())
        return rowid;
    // A view also has no rowid, but it has no primary key either, so it gets an empty answer here.
    if (GetMainSQLCommand(GetObjectDDL(QString(), TableName)) != scCreateTable)
        return QString();
    QStringList columns;
    GetPrimaryKeyColumns(TableName, columns);
    return columns.join(u';');
}

void TDLSQLiteDatabase::GetFields(const QString &TableName, std::vector<TFieldRecord> &FieldRecs)
{
    ReadFieldRecords(TableName, false, FieldRecs);
}

// Unlike GetFields this includes generated columns, which a table has in its schema but which take
// no value in an insert.
void TDLSQLiteDatabase::GetSchemaFields(const QString &TableName, std::vector<TFieldRecord> &FieldRecs)
{
    ReadFieldRecords(TableName, true, FieldRecs);
}

void TDLSQLiteDatabase::ReadFieldRecords(const QString &TableName, bool schemaColumns,
                                         std::vector<TFieldRecord> &FieldRecs)
{
    FieldRecs.clear();
    // Hidden 1 marks a hidden column of a virtual table, 2 and 3 a generated column (virtual,
    // stored); the plain columns leave out both, the schema's columns only the first. The
    // records are made anew each time: the type mappings may have changed since.
    for (const TSQLiteSchemaFacts::TColumn &column : FSchemaFacts->TableColumns(TableName)) {
        if (column.Hidden == 1 || (!schemaColumns && column.Hidden != 0))
            continue;
        TFieldRecord r;
        r.Generated = column.Hidden >= 2;
        r.FieldName = column.Name;
        r.FullSQLType = column.DeclaredType;
        // Only the bare type name is wanted from the split: these two texts are dropped, and the
        // numbers for Size and Scale come from the mappings.
        QString size, scale;
        TDLTypeMappings::SplitDeclaredType(r.FullSQLType, r.SQLType, size, scale);
        FTypeMappings.SQLStrToDataType(r.FullSQLType, r.DataType, r.Size, r.Scale);
        r.Required = column.NotNull;
        r.DefaultValue = column.Default;
        FieldRecs.push_back(std::move(r));
    }
}

void TDLSQLiteDatabase::GetDataFieldNamesFromTable(const QString &TableName, QStringList &List)
{
    List.append(FSchemaFacts->Columns(TableName));
}

void TDLSQLiteDatabase::GetFieldNamesFromTable(const QString &TableName, QStringList &List)
{
    // Replaces the caller's list, whereas GetDataFieldNamesFromTable appends to it.
    List = FSchemaFacts->ResultColumns(TableName);
}

void TDLSQLiteDatabase::GetIndexes(const QString &TableName, std::vector<TIndexRecord> &IndexRecs)
{
    IndexRecs.clear();
    const QStringList &keyColumns = FSchemaFacts->KeyColumns(TableName);
    const bool rowidKey = !FSchemaFacts->RowIDAlias(TableName).isEmpty();
    const bool hasKey = !keyColumns.isEmpty();
    // The primary key gets its record first, still without a name. For an integer key that stands
    // for the rowid it stays unnamed, because there is no index to name.
    if (hasKey)
        IndexRecs.push_back({QString(), true, true});
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    const QString autoIndex = QStringLiteral("sqlite_autoindex_%1_1").arg(name);
    for (const TSQLiteSchemaFacts::TIndex &index : FSchemaFacts->Indexes(TableName)) {
        // For table t the name looked for is sqlite_autoindex_t_1. It is given to the key's
        // record, which is still at the front because sorting comes later, and the index gets no
        // second record.
        if (hasKey && !rowidKey && SameTextAscii(index.Name, autoIndex)) {
            if (IndexRecs.front().IndexName.isEmpty())
                IndexRecs.front().IndexName = index.Name;
            continue;
        }
        IndexRecs.push_back({index.Name, false, index.Unique});
    }
    std::sort(IndexRecs.begin(), IndexRecs.end(), [](const TIndexRecord &a, const TIndexRecord &b) {
        // Puts the key's record ahead of the others whatever its name, so the front of a list with
        // a key is always the key.
        if (a.Primary != b.Primary)
            return a.Primary;
        return LocaleCompareNoCase(a.IndexName, b.IndexName) < 0;
    });
}

void TDLSQLiteDatabase::GetIndexes(const QString &TableName, QStringList &Indexes)
{
    // Indexes made by SQLite for a constraint have a null sql column, so this lists those from
    // create index alone, while GetIndexNamesOfTable lists both kinds.
    SelectNamesOfTable(TableName, QStringLiteral("type = 'index' and sql is not null"), Indexes);
}

void TDLSQLiteDatabase::GetIndexFields(const QString &TableName, const QString &IndexName, QStringList &Fields)
{
    CheckConnected();
    // An empty name asks for the primary key, matching the unnamed record GetIndexes gives for a
    // key without an index. The test on the columns makes sure the table is known to the facts.
    if (IndexName.isEmpty() && !FSchemaFacts->Columns(TableName).isEmpty()) {
        Fields.append(FSchemaFacts->KeyColumns(TableName));
        return;
    }
    QString schema, table;
    SplitObjectName(TableName, schema, table);
    IRecordSetPtr rows = GetRecordSet(QStringLiteral("pragma %1.index_info(%2)")
                                          .arg(QuoteName(DefaultSchemaName(schema)), QuoteName(IndexName)));
    for (int i = 0; i < rows->GetRecordCount(); ++i)
        Fields.append(rows->GetValueByName(i, QStringLiteral("name")));
}

// Looks at the records up to and including Last: with five records and Last 2 it checks 0, 1 and
// 2. With Last -1 nothing is checked and the result is -1.
int TDLSQLiteDatabase::IndexOfFieldRecord(const QString &Name, const std::vector<TFieldRecord> &FieldRecs, int Last)
{
    const int count = std::min(int(FieldRecs.size()), Last + 1);
    for (int i = 0; i < count; ++i)
        if (SameTextAscii(FieldRecs[size_t(i)].FieldName, Name))
            return i;
    return -1;
}

void TDLSQLiteDatabase::UpdateIndexDefs(const QString &TableName, TIndexDefs &IndexDefs)
{
    IndexDefs.Clear();
    const QStringList &keyColumns = FSchemaFacts->KeyColumns(TableName);
    const bool integerKey = !FSchemaFacts->RowIDAlias(TableName).isEmpty();
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    // Read where the facts read the index list: an unqualified name as a statement finds it.
    const QString pragmaPrefix = schema.isEmpty() ? QStringLiteral("pragma ") : QStringLiteral("pragma %1.").arg(QuoteName(schema));
    // The rowid has no index of its own, so its key is listed here.
    if (integerKey)
        IndexDefs.Add(QString(), keyColumns.first(), ixPrimary | ixUnique);
    for (const TSQLiteSchemaFacts::TIndex &index : FSchemaFacts->Indexes(TableName)) {
        const QString &indexName = index.Name;
        // A primary key index is normally reported as unique too, so it carries both flags, like
        // the entry added for the rowid.
        unsigned options = index.Unique ? unsigned(ixUnique) : 0u;
        if (index.Primary)
            options |= ixPrimary;
        // index_xinfo: seqno, cid, name, desc, coll, key (0 for the columns SQLite adds)
        IRecordSetPtr columns = GetRecordSet(
            pragmaPrefix + QStringLiteral("index_xinfo(%1)").arg(QuoteName(indexName)));
        // For an index on (a desc, b collate nocase) these end as a, b for the fields, a for desc
        // and b for caseIns. The last two are subsets of the first.
        QStringList fields, desc, caseIns;
        bool expression = false;
        for (int c = 0; c < columns->GetRecordCount(); ++c) {
            // index_xinfo also lists columns SQLite stores to find the row, such as the rowid;
            // they are not part of the declared index.
            if (columns->GetValueByName(c, QStringLiteral("key")) != u"1")
                continue;
            const QString column = columns->GetValueByName(c, QStringLiteral("name"));
            // SQLite reports cid -2 for an expression; -1 would be the rowid. One expression rules
            // out the whole index after the loop.
            expression = expression || columns->GetValueByName(c, QStringLiteral("cid")) == u"-2";
            fields << column;
            if (columns->GetValueByName(c, QStringLiteral("desc")) == u"1")
                desc << column;
            if (SameTextAscii(columns->GetValueByName(c, QStringLiteral("coll")), QLatin1String("NOCASE")))
                caseIns << column;
        }
        // An index on an expression has no field list to order a dataset by.
        if (expression || fields.isEmpty())
            continue;
        TIndexDef *def = IndexDefs.Add(indexName, fields.join(u';'), options);
        def->DescFields = desc.join(u';');
        def->CaseInsFields = caseIns.join(u';');
    }
}

// Counts up from 1 until a name is free: with Table1 and Table2 taken, prefix Table gives Table3.
// The name comes back without its schema and is not reserved, so the caller has to create the
// table before asking again.
QString TDLSQLiteDatabase::GetUniqueTableName(const QString &DatabaseName, const QString &Prefix)
{
    for (int i = 1;; ++i) {
        const QString name = QStringLiteral("%1%2").arg(Prefix).arg(i);
        if (!TableExists(QuoteObjectName(DatabaseName, name)))
            return name;
    }
}

void TDLSQLiteDatabase::DropTable(const QString &TableName)
{
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    // The schema is used as written, not completed by DefaultSchemaName, so SQLite resolves an
    // unqualified name by its own search order.
    Execute(QStringLiteral("drop table %1").arg(QuoteNames(schema, name)));
}

void TDLSQLiteDatabase::DropView(const QString &ViewName)
{
    QString schema, name;
    SplitObjectName(ViewName, schema, name);
    Execute(QStringLiteral("drop view %1").arg(QuoteNames(schema, name)));
}

void TDLSQLiteDatabase::GetCollationNames(const QString &DatabaseName, QStringList &Collations)
{
    CheckConnected();
    QStringList names;
    // Collations belong to the connection, not to one schema.
    Q_UNUSED(DatabaseName);
    GetValues(QStringLiteral("select name from pragma_collation_list"), names);
    names.sort();
    Collations.append(names);
}

void TDLSQLiteDatabase::GetViewNames(QStringList &List)
{
    QStringList schemas;
    GetDatabaseNames(schemas);
    for (const QString &schema : schemas)
        GetViewNames(schema, List, true);
}

void TDLSQLiteDatabase::GetTriggerNames(QStringList &List)
{
    QStringList schemas;
    GetDatabaseNames(schemas);
    for (const QString &schema : schemas)
        GetTriggerNames(schema, List, true);
}

void TDLSQLiteDatabase::GetIndexNames(QStringList &List, bool SystemIndexes)
{
    QStringList schemas;
    GetDatabaseNames(schemas);
    for (const QString &schema : schemas)
        GetIndexNames(schema, List, SystemIndexes, true);
}

// Temporary triggers are all kept in one table, whatever schema their target is in, so a match on
// the table name can bring triggers of a namesake elsewhere. For a table outside temp the
// trigger's own text has to decide.
void TDLSQLiteDatabase::GetTemporaryTriggerNames(const QString &TableName, QStringList &TriggerNames)
{
    CheckConnected();
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    const QString query = QStringLiteral("select name, sql from sqlite_temp_master where %1 and [type] = 'trigger'")
                              .arg(NameEquals(QStringLiteral("tbl_name"), name));
    IRecordSetPtr triggers = GetRecordSet(query);
    for (int i = 0; i < triggers->GetRecordCount(); ++i) {
        const QString trigger = triggers->GetValue(i, 0);
        if (SameIdentifier(schema, kTemp)) {
            TriggerNames.append(trigger);
            continue;
        }
        // A temporary trigger may fire on a table of any schema; its ON clause tells which.
        TSQLiteBaseParser parser;
        // A trigger whose text does not parse into exactly one statement cannot be assigned to a
        // schema and is left out.
        if (!parser.ParseSQL(triggers->GetValue(i, 1)) || parser.SQLList().Count() != 1)
            continue;
        const auto *stmt = dynamic_cast<const TCreateTriggerStmt *>(parser.SQLList()[0]);
        // Both sides go through DefaultSchemaName, so a trigger written on t and one written with
        // the default schema in front are treated alike.
        if (stmt && SameIdentifier(DefaultSchemaName(stmt->TableSchemaName()), DefaultSchemaName(schema)))
            TriggerNames.append(trigger);
    }
}

QString TDLSQLiteDatabase::GetTriggerDDL(const QString &OwnerName, const QString &ObjectName, bool IsTemporary)
{
    CheckConnected();
    QString schema, name;
    SplitOwnedObjectName(OwnerName, ObjectName, schema, name);
    schema = DefaultSchemaName(schema);
    // IsTemporary is needed because a temporary trigger may belong to a table in main: the owner's
    // schema then says main, although the trigger's text is kept in the temporary schema table.
    const QString table = IsTemporary || SameIdentifier(schema, kTemp) ? QStringLiteral("sqlite_temp_master")
                                                                        : SchemaTable(schema);
    return GetStringValue(QStringLiteral("select SQL from %1 where %2 and [type] = 'trigger'")
                              .arg(table, NameEquals(QStringLiteral("name"), name)));
}

void TDLSQLiteDatabase::GetDataFieldNamesFromTable(const QString &DatabaseName, const QString &TableName,
                                                   QStringList &List)
{
    CheckConnected();
    const QString pragma = DatabaseName.isEmpty()
                               ? QStringLiteral("pragma table_info(%1)").arg(QuoteIdentifier(TableName))
                               : QStringLiteral("pragma %1.table_info(%2)")
                                     .arg(QuoteIdentifier(DatabaseName), QuoteIdentifier(TableName));
    IRecordSetPtr columns = GetRecordSet(pragma);
    for (int i = 0; i < columns->GetRecordCount(); ++i)
        List.append(columns->GetValueByName(i, QStringLiteral("name")));
}

QString TDLSQLiteDatabase::GetSelectSQL(const QString &TableName, const QStringList *Fields)
{
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    const QString table = QuoteNames(schema, name);
    QString columns;
    // No list and an empty list both mean all columns.
    if (Fields && !Fields->isEmpty()) {
        QStringList quoted;
        for (const QString &field : *Fields)
            quoted << QuoteName(field);
        columns = quoted.join(QStringLiteral(", "));
    } else {
        columns = QStringLiteral("*");
    }
    // The rowid goes in front of the chosen columns, as in select rowid as rowid, a, b from t. The
    // alias fixes the result name: without it SQLite would report an integer primary key column id
    // as id, not rowid.
    if (TableExists(TableName)) {
        const QString rowid = GetRowIDFieldName(TableName);
        if (!rowid.isEmpty())
            columns = QStringLiteral("%1 as %1, ").arg(rowid) + columns;
    }
    const QString sql = QStringLiteral("select ") + columns + QStringLiteral(" from ") + table;
    // A full-text table that cannot be read whole still answers a match on its document ids.
    // Only a virtual table can refuse to be read whole: any other text is compiled once, by
    // the open that runs it.
    if (!IsVirtualTable(TableName) || IsValidSQL(sql))
        return sql;
    // In a full-text table the table's own name is a hidden column that stands for all its
    // columns, so the match is written against it.
    const QString docids = QStringLiteral("select docid from %1 where %2 match '%'").arg(table, QuoteName(name));
    // If this form does not compile either, the plain select is returned, so the caller sees the
    // error of the statement it asked for.
    return IsValidSQL(docids) ? docids : sql;
}

void TDLSQLiteDatabase::GetFunctionNames(const QString &DatabaseName, QStringList &Functions)
{
    CheckConnected();
    const QString pragma = DatabaseName.isEmpty()
                               ? QStringLiteral("pragma function_list")
                               : QStringLiteral("pragma %1.function_list").arg(QuoteIdentifier(DatabaseName));
    IRecordSetPtr rows = GetRecordSet(pragma);
    QStringList names;
    for (int i = 0; i < rows->GetRecordCount(); ++i)
        names.append(rows->GetValueByName(i, QStringLiteral("name")));
    // One row per argument count and text encoding: a name is listed once.
    names.sort();
    names.removeDuplicates();
    // Duplicates are removed among the new names only; what the caller's list already held is
    // neither sorted nor compared.
    Functions.append(names);
}

} // namespace vmx
