// The answers are read with the connection's own statement calls, so the statement log and
// the hooks see them as before; they are kept per (schema, name) folded as SQLite folds names,
// and all dropped when the connection's schema generation moves on.
#include "Vmx.SQLite3.SchemaFacts.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Columns.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.SQLiteParser.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vmx {

namespace {

enum class TKind { None, Table, View };

// Finalizes a statement however the reading ends.
struct TStatement
{
    TSQLite3Driver &Driver;
    sqlite3_stmt *Handle;
    ~TStatement() { Driver.sqlite3_finalize(Handle); }
};

QString ColumnText16(TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    const void *p = d.sqlite3_column_text16(stmt, column);
    return p ? QString::fromUtf16(static_cast<const char16_t *>(p)) : QString();
}

// The full-text modules keep each row under its rowid, and insert, update and delete rows by it.
bool fullTextTable(const QString &ddl)
{
    if (GetMainSQLCommand(ddl) != scCreateVirtualTable)
        return false;
    const auto *stmt = dynamic_cast<const TCreateVirtualTableStmt *>(TSQLiteParser::GetParser(ddl)->GetMainStmt());
    if (!stmt)
        return false;
    const QString module = UnquoteIdentifier(stmt->ModuleName);
    return SameTextAscii(module, QLatin1String("fts3")) || SameTextAscii(module, QLatin1String("fts4"))
           || SameTextAscii(module, QLatin1String("fts5"));
}

} // namespace

struct TSQLiteSchemaFacts::TEntry
{
    QString Schema; // as the caller spelled it; empty when none
    QString Name;
    std::optional<std::vector<TColumn>> TableColumns;
    std::optional<QStringList> Columns;
    std::optional<QStringList> ResultColumns;
    std::optional<QStringList> KeyColumns;
    std::optional<QString> RowIDAlias;
    std::optional<bool> WithoutRowID;
    std::optional<QStringList> RowIDNames;
    std::optional<std::vector<TIndex>> Indexes;
    // (column, collation) of the primary key's own index, in key order.
    std::optional<std::vector<std::pair<QString, QString>>> KeyIndexCollations;
};

// An object's row of its schema table: the schema defaulted to main, as the schema tables are
// read for any name.
struct TSQLiteSchemaFacts::TObject
{
    TKind Kind = TKind::None;
    QString DDL;
};

struct TSQLiteSchemaFacts::TData
{
    int Generation = -1;
    std::unordered_map<QString, TEntry> Entries;
    std::unordered_map<QString, TObject> Objects;
};

namespace {

// The length first, so that no pair of names runs into another.
QString FoldedKey(const QString &Schema, const QString &Name)
{
    const QString folded = LowerCaseAscii(Schema);
    return QString::number(folded.size()) + u':' + folded + LowerCaseAscii(Name);
}

} // namespace

TSQLiteSchemaFacts::TSQLiteSchemaFacts(TDLSQLiteDatabase &Database) : FDatabase(Database), F(std::make_unique<TData>())
{
}

TSQLiteSchemaFacts::~TSQLiteSchemaFacts() = default;

void TSQLiteSchemaFacts::Clear()
{
    F->Entries.clear();
    F->Objects.clear();
}

void TSQLiteSchemaFacts::CheckGeneration() const
{
    if (F->Generation != FDatabase.SchemaGeneration()) {
        F->Entries.clear();
        F->Objects.clear();
        F->Generation = FDatabase.SchemaGeneration();
    }
}

int TSQLiteSchemaFacts::EntryCount() const
{
    return F->Generation == FDatabase.SchemaGeneration() ? int(F->Entries.size()) : 0;
}

int TSQLiteSchemaFacts::ObjectCount() const
{
    return F->Generation == FDatabase.SchemaGeneration() ? int(F->Objects.size()) : 0;
}

TSQLiteSchemaFacts::TEntry &TSQLiteSchemaFacts::Entry(const QString &TableName)
{
    CheckGeneration();
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    // A name without its schema stays apart from the same name in main: SQLite looks it up in
    // temp first.
    QString key = FoldedKey(schema, name);
    auto found = F->Entries.find(key);
    if (found == F->Entries.end()) {
        TEntry entry;
        entry.Schema = std::move(schema);
        entry.Name = std::move(name);
        found = F->Entries.emplace(std::move(key), std::move(entry)).first;
    }
    return found->second;
}

const TSQLiteSchemaFacts::TObject &TSQLiteSchemaFacts::Object(const QString &ObjectName)
{
    const TDLSQLiteDatabase::THandleTurn turn(FDatabase);
    CheckGeneration();
    QString schema, name;
    SplitObjectName(ObjectName, schema, name);
    schema = DefaultSchemaName(schema);
    QString key = FoldedKey(schema, name);
    auto found = F->Objects.find(key);
    if (found != F->Objects.end())
        return found->second;
    TObject object;
    if (!name.isEmpty() && FDatabase.IsKnownSchema(schema)) {
        // Tables, indexes, views and triggers share one name space per schema: at most one row.
        TSQLite3Driver &d = *FDatabase.SQLite3Driver();
        const QString sql =
            QStringLiteral("select type, sql from %1 where name = ? collate nocase").arg(FDatabase.SchemaTable(schema));
        TStatement stmt{d, FDatabase.PrepareChecked(sql)};
        d.sqlite3_bind_text16(stmt.Handle, 1, name.utf16(), int(name.size() * 2), SQLITE_TRANSIENT);
        const int rc = d.sqlite3_step(stmt.Handle);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            FDatabase.CheckResult(rc, sql);
        if (rc == SQLITE_ROW) {
            const QString type = ColumnText16(d, stmt.Handle, 0);
            object.Kind = type == u"table" ? TKind::Table : type == u"view" ? TKind::View : TKind::None;
            object.DDL = ColumnText16(d, stmt.Handle, 1);
        }
    }
    return F->Objects.emplace(std::move(key), std::move(object)).first->second;
}

bool TSQLiteSchemaFacts::IsTable(const QString &TableName)
{
    if (!FDatabase.Connected())
        return false;
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    // The schema tables are tables, though no schema table lists them.
    if ((schema.isEmpty() || SameIdentifier(schema, QStringLiteral("main")))
        && (SameIdentifier(name, QStringLiteral("sqlite_master")) || SameIdentifier(name, QStringLiteral("sqlite_temp_master"))))
        return true;
    return Object(TableName).Kind == TKind::Table;
}

bool TSQLiteSchemaFacts::IsView(const QString &ViewName)
{
    if (!FDatabase.Connected())
        return false;
    return Object(ViewName).Kind == TKind::View;
}

const QString &TSQLiteSchemaFacts::ObjectDDL(const QString &ObjectName)
{
    FDatabase.CheckConnected();
    return Object(ObjectName).DDL;
}

QString TSQLiteSchemaFacts::PragmaOn(const char *Pragma, const TEntry &Entry) const
{
    // Without a schema the pragma looks the name up as a statement would (temp first).
    return Entry.Schema.isEmpty()
               ? QStringLiteral("pragma %1(%2)").arg(QLatin1String(Pragma), QuoteName(Entry.Name))
               : QStringLiteral("pragma %1.%2(%3)").arg(QuoteName(Entry.Schema), QLatin1String(Pragma), QuoteName(Entry.Name));
}

const std::vector<TSQLiteSchemaFacts::TColumn> &TSQLiteSchemaFacts::TableColumns(const QString &TableName)
{
    const TDLSQLiteDatabase::THandleTurn turn(FDatabase);
    FDatabase.CheckConnected();
    TEntry &entry = Entry(TableName);
    if (!entry.TableColumns && !FDatabase.IsKnownSchema(entry.Schema))
        entry.TableColumns.emplace();
    if (!entry.TableColumns) {
        TSQLite3Driver &d = *FDatabase.SQLite3Driver();
        TStatement stmt{d, FDatabase.PrepareChecked(PragmaOn("table_xinfo", entry))};
        // table_xinfo: cid, name, type, notnull, dflt_value, pk, hidden
        std::vector<TColumn> columns;
        while (d.sqlite3_step(stmt.Handle) == SQLITE_ROW) {
            TColumn column;
            column.Name = ColumnText16(d, stmt.Handle, 1);
            column.DeclaredType = ColumnText16(d, stmt.Handle, 2);
            column.NotNull = d.sqlite3_column_int(stmt.Handle, 3) != 0;
            column.Default = ColumnText16(d, stmt.Handle, 4);
            column.KeyPosition = d.sqlite3_column_int(stmt.Handle, 5);
            column.Hidden = d.sqlite3_column_int(stmt.Handle, 6);
            columns.push_back(std::move(column));
        }
        entry.TableColumns = std::move(columns);
    }
    return *entry.TableColumns;
}

const QStringList &TSQLiteSchemaFacts::Columns(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.Columns) {
        QStringList columns;
        for (const TColumn &column : TableColumns(TableName))
            if (column.Hidden == 0)
                columns.append(column.Name);
        entry.Columns = std::move(columns);
    }
    return *entry.Columns;
}

const QStringList &TSQLiteSchemaFacts::ResultColumns(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.ResultColumns) {
        // A hidden column of a virtual table is left out of "select *"; a generated one is read.
        QStringList columns;
        for (const TColumn &column : TableColumns(TableName))
            if (column.Hidden != 1)
                columns.append(column.Name);
        entry.ResultColumns = std::move(columns);
    }
    return *entry.ResultColumns;
}

const std::vector<TSQLiteSchemaFacts::TIndex> &TSQLiteSchemaFacts::Indexes(const QString &TableName)
{
    const TDLSQLiteDatabase::THandleTurn turn(FDatabase);
    FDatabase.CheckConnected();
    TEntry &entry = Entry(TableName);
    if (!entry.Indexes && !FDatabase.IsKnownSchema(entry.Schema))
        entry.Indexes.emplace();
    if (!entry.Indexes) {
        TSQLite3Driver &d = *FDatabase.SQLite3Driver();
        TStatement stmt{d, FDatabase.PrepareChecked(PragmaOn("index_list", entry))};
        // index_list: seq, name, unique, origin, partial. The key's own index says so by its
        // origin "pk", whatever number SQLite gave its name.
        std::vector<TIndex> indexes;
        while (d.sqlite3_step(stmt.Handle) == SQLITE_ROW) {
            TIndex index;
            index.Name = ColumnText16(d, stmt.Handle, 1);
            index.Unique = d.sqlite3_column_int(stmt.Handle, 2) == 1;
            const auto *origin = reinterpret_cast<const char *>(d.sqlite3_column_text(stmt.Handle, 3));
            index.Primary = origin && std::strcmp(origin, "pk") == 0;
            indexes.push_back(std::move(index));
        }
        entry.Indexes = std::move(indexes);
    }
    return *entry.Indexes;
}

const QStringList &TSQLiteSchemaFacts::KeyColumns(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.KeyColumns) {
        std::vector<std::pair<int, QString>> keys;
        for (const TColumn &column : TableColumns(TableName))
            if (column.Hidden == 0 && column.KeyPosition != 0)
                keys.emplace_back(column.KeyPosition, column.Name);
        std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList columns;
        for (const auto &k : keys)
            columns.append(k.second);
        entry.KeyColumns = std::move(columns);
    }
    return *entry.KeyColumns;
}

QStringList TSQLiteSchemaFacts::KeyCollations(const QString &TableName, const QStringList &Columns)
{
    const TDLSQLiteDatabase::THandleTurn turn(FDatabase);
    FDatabase.CheckConnected();
    TEntry &entry = Entry(TableName);
    if (!entry.KeyIndexCollations) {
        std::vector<std::pair<QString, QString>> collations;
        // A key of its own has an index of its own (origin "pk"); an INTEGER PRIMARY KEY is the
        // rowid and has none.
        const std::vector<TIndex> &indexes = Indexes(TableName);
        const auto key = std::find_if(indexes.begin(), indexes.end(), [](const TIndex &i) { return i.Primary; });
        if (key != indexes.end()) {
            TSQLite3Driver &d = *FDatabase.SQLite3Driver();
            TEntry index;
            index.Schema = entry.Schema;
            index.Name = key->Name;
            TStatement stmt{d, FDatabase.PrepareChecked(PragmaOn("index_xinfo", index))};
            // index_xinfo: seqno, cid, name, desc, coll, key.
            while (d.sqlite3_step(stmt.Handle) == SQLITE_ROW)
                if (d.sqlite3_column_int(stmt.Handle, 5) == 1 && d.sqlite3_column_type(stmt.Handle, 2) != SQLITE_NULL)
                    collations.emplace_back(ColumnText16(d, stmt.Handle, 2), ColumnText16(d, stmt.Handle, 4));
        }
        entry.KeyIndexCollations = std::move(collations);
    }
    QStringList result;
    for (const QString &column : Columns) {
        const auto found = std::find_if(entry.KeyIndexCollations->begin(), entry.KeyIndexCollations->end(),
                                        [&](const auto &c) { return SameTextAscii(c.first, column); });
        result << (found == entry.KeyIndexCollations->end() ? QString() : found->second);
    }
    return result;
}

const QString &TSQLiteSchemaFacts::RowIDAlias(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.RowIDAlias) {
        // Only a single key column declared exactly INTEGER is the rowid itself; a composite
        // key never is. Nor is one written INTEGER PRIMARY KEY DESC, nor the key of a table
        // without rowid: SQLite gives those a key index of their own (origin "pk"), which an
        // alias never has. The list of indexes is read only for a key that may be an alias.
        const QStringList &keys = KeyColumns(TableName);
        const std::vector<TColumn> &columns = TableColumns(TableName);
        const auto key = keys.size() == 1 ? std::find_if(columns.begin(), columns.end(),
                                                         [](const TColumn &c) { return c.Hidden == 0 && c.KeyPosition == 1; })
                                          : columns.end();
        bool alias = key != columns.end() && UpperCaseAscii(key->DeclaredType) == u"INTEGER";
        if (alias) {
            const std::vector<TIndex> &indexes = Indexes(TableName);
            alias = std::none_of(indexes.begin(), indexes.end(), [](const TIndex &i) { return i.Primary; });
        }
        entry.RowIDAlias = alias && !IsWithoutRowID(TableName) ? keys.first() : QString();
    }
    return *entry.RowIDAlias;
}

bool TSQLiteSchemaFacts::IsWithoutRowID(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.WithoutRowID) {
        const QString &ddl = ObjectDDL(TableName);
        entry.WithoutRowID = !ddl.isEmpty() && TSQLiteParser::GetParser(ddl)->IsWithoutRowID();
    }
    return *entry.WithoutRowID;
}

const QStringList &TSQLiteSchemaFacts::RowIDNames(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.RowIDNames) {
        QStringList names;
        const QString &ddl = ObjectDDL(TableName);
        if ((GetMainSQLCommand(ddl) == scCreateTable && !IsWithoutRowID(TableName)) || fullTextTable(ddl)) {
            const QStringList &columns = Columns(TableName);
            for (const char *rowid : {"rowid", "_rowid_", "oid"}) {
                const QLatin1String name(rowid);
                if (std::none_of(columns.begin(), columns.end(), [&](const QString &c) { return SameTextAscii(c, name); }))
                    names.append(QString(name));
            }
        }
        entry.RowIDNames = std::move(names);
    }
    return *entry.RowIDNames;
}

} // namespace vmx
