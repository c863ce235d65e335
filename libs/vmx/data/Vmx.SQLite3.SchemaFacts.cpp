// The answers are read with the connection's own statement calls, so the statement log and
// the hooks see them as before; they are kept per (schema, name) folded as SQLite folds names,
// and all dropped when the connection's schema generation moves on.
#include "Vmx.SQLite3.SchemaFacts.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Columns.h"
#include "Vmx.SQLite3.Database.h"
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

} // namespace

struct TSQLiteSchemaFacts::TEntry
{
    QString Schema; // as the caller spelled it; empty when none
    QString Name;
    std::optional<TKind> Kind;
    std::optional<QStringList> Columns;
    std::optional<QStringList> ResultColumns;
    bool KeyRead = false;
    QStringList KeyColumns;
    QString RowIDAlias;
    std::optional<bool> WithoutRowID;
    std::optional<QStringList> RowIDNames;
};

struct TSQLiteSchemaFacts::TData
{
    int Generation = -1;
    std::unordered_map<QString, TEntry> Entries;
};

TSQLiteSchemaFacts::TSQLiteSchemaFacts(TDLSQLiteDatabase &Database) : FDatabase(Database), F(std::make_unique<TData>())
{
}

TSQLiteSchemaFacts::~TSQLiteSchemaFacts() = default;

void TSQLiteSchemaFacts::Clear()
{
    F->Entries.clear();
}

int TSQLiteSchemaFacts::EntryCount() const
{
    return int(F->Entries.size());
}

TSQLiteSchemaFacts::TEntry &TSQLiteSchemaFacts::Entry(const QString &TableName)
{
    if (F->Generation != FDatabase.SchemaGeneration()) {
        F->Entries.clear();
        F->Generation = FDatabase.SchemaGeneration();
    }
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    // A name without its schema stays apart from the same name in main: SQLite looks it up in
    // temp first. The length first, so that no pair of names runs into another.
    const QString folded = LowerCaseAscii(schema);
    QString key = QString::number(folded.size()) + u':' + folded + LowerCaseAscii(name);
    auto found = F->Entries.find(key);
    if (found == F->Entries.end()) {
        TEntry entry;
        entry.Schema = std::move(schema);
        entry.Name = std::move(name);
        found = F->Entries.emplace(std::move(key), std::move(entry)).first;
    }
    return found->second;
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
    if (name.isEmpty() || !FDatabase.IsKnownSchema(schema))
        return false;
    TEntry &entry = Entry(TableName);
    if (!entry.Kind) {
        TSQLite3Driver &d = *FDatabase.SQLite3Driver();
        const QString sql = QStringLiteral("select type from %1 where type in ('table', 'view') and name = ? collate nocase")
                                .arg(FDatabase.SchemaTable(DefaultSchemaName(entry.Schema)));
        TStatement stmt{d, FDatabase.PrepareChecked(sql)};
        d.sqlite3_bind_text16(stmt.Handle, 1, entry.Name.utf16(), int(entry.Name.size() * 2), SQLITE_TRANSIENT);
        const int rc = d.sqlite3_step(stmt.Handle);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            FDatabase.CheckResult(rc, sql);
        const QString type = rc == SQLITE_ROW ? ColumnText16(d, stmt.Handle, 0) : QString();
        entry.Kind = type == u"table" ? TKind::Table : type == u"view" ? TKind::View : TKind::None;
    }
    return *entry.Kind == TKind::Table;
}

bool TSQLiteSchemaFacts::IsView(const QString &ViewName)
{
    if (!FDatabase.Connected())
        return false;
    QString schema, name;
    SplitObjectName(ViewName, schema, name);
    if (!FDatabase.IsKnownSchema(schema))
        return false;
    IsTable(ViewName);
    const TEntry &entry = Entry(ViewName);
    return entry.Kind && *entry.Kind == TKind::View;
}

const QStringList &TSQLiteSchemaFacts::Columns(const QString &TableName)
{
    FDatabase.CheckConnected();
    TEntry &entry = Entry(TableName);
    if (!entry.Columns) {
        TSQLite3Driver &d = *FDatabase.SQLite3Driver();
        TStatement stmt{d, FDatabase.PrepareChecked(QStringLiteral("pragma ") + FDatabase.QuotedPragmaTarget(TableName))};
        QStringList columns;
        while (d.sqlite3_step(stmt.Handle) == SQLITE_ROW)
            columns.append(ColumnText16(d, stmt.Handle, 1));
        entry.Columns = std::move(columns);
    }
    return *entry.Columns;
}

const QStringList &TSQLiteSchemaFacts::ResultColumns(const QString &TableName)
{
    FDatabase.CheckConnected();
    TEntry &entry = Entry(TableName);
    if (!entry.ResultColumns) {
        TSQLite3Driver &d = *FDatabase.SQLite3Driver();
        // Without a schema the pragma looks the name up as a statement would (temp first).
        const QString pragma = entry.Schema.isEmpty() ? QStringLiteral("pragma table_xinfo(%1)").arg(QuoteName(entry.Name))
                                                      : QStringLiteral("pragma %1.table_xinfo(%2)")
                                                            .arg(QuoteName(entry.Schema), QuoteName(entry.Name));
        TStatement stmt{d, FDatabase.PrepareChecked(pragma)};
        // table_xinfo: cid, name, type, notnull, dflt_value, pk, hidden; hidden is 1 for a
        // hidden column of a virtual table, which "select *" leaves out, 2 and 3 for a
        // generated column, which it reads.
        QStringList columns;
        while (d.sqlite3_step(stmt.Handle) == SQLITE_ROW)
            if (d.sqlite3_column_int(stmt.Handle, 6) != 1)
                columns.append(ColumnText16(d, stmt.Handle, 1));
        entry.ResultColumns = std::move(columns);
    }
    return *entry.ResultColumns;
}

void TSQLiteSchemaFacts::ReadKey(const QString &TableName, TEntry &Entry)
{
    FDatabase.CheckConnected();
    TSQLite3Driver &d = *FDatabase.SQLite3Driver();
    QString keyType;
    std::vector<std::pair<int, QString>> keys;
    {
        TStatement stmt{d, FDatabase.PrepareChecked(QStringLiteral("pragma ") + FDatabase.QuotedPragmaTarget(TableName))};
        // table_info: cid, name, type, notnull, dflt_value, pk; pk numbers the key's columns.
        QStringList columns;
        while (d.sqlite3_step(stmt.Handle) == SQLITE_ROW) {
            columns.append(ColumnText16(d, stmt.Handle, 1));
            const int pk = d.sqlite3_column_int(stmt.Handle, 5);
            if (pk == 0)
                continue;
            keys.emplace_back(pk, columns.last());
            keyType = ColumnText16(d, stmt.Handle, 2);
        }
        if (!Entry.Columns)
            Entry.Columns = std::move(columns);
    }
    std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Entry.KeyColumns.clear();
    for (const auto &k : keys)
        Entry.KeyColumns.append(k.second);
    // Only a single key column declared exactly INTEGER is the rowid itself; a composite key
    // never is. Nor is one written INTEGER PRIMARY KEY DESC, nor the key of a table without
    // rowid: SQLite gives those a key index of their own (origin "pk"), which an alias never has.
    bool integerKey = keys.size() == 1 && UpperCaseAscii(keyType) == u"INTEGER";
    if (integerKey) {
        TStatement stmt{d, FDatabase.PrepareChecked(FDatabase.PragmaOnObject("index_list", TableName))};
        // index_list: seq, name, unique, origin, partial
        while (integerKey && d.sqlite3_step(stmt.Handle) == SQLITE_ROW) {
            const auto *origin = reinterpret_cast<const char *>(d.sqlite3_column_text(stmt.Handle, 3));
            integerKey = !(origin && std::strcmp(origin, "pk") == 0);
        }
    }
    Entry.RowIDAlias = integerKey && !IsWithoutRowID(TableName) ? Entry.KeyColumns.first() : QString();
    Entry.KeyRead = true;
}

const QStringList &TSQLiteSchemaFacts::KeyColumns(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.KeyRead)
        ReadKey(TableName, entry);
    return entry.KeyColumns;
}

const QString &TSQLiteSchemaFacts::RowIDAlias(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.KeyRead)
        ReadKey(TableName, entry);
    return entry.RowIDAlias;
}

bool TSQLiteSchemaFacts::IsWithoutRowID(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.WithoutRowID) {
        const QString ddl = FDatabase.GetObjectDDL(QString(), TableName);
        entry.WithoutRowID = !ddl.isEmpty() && TSQLiteParser::GetParser(ddl)->IsWithoutRowID();
    }
    return *entry.WithoutRowID;
}

const QStringList &TSQLiteSchemaFacts::RowIDNames(const QString &TableName)
{
    TEntry &entry = Entry(TableName);
    if (!entry.RowIDNames) {
        QStringList names;
        const QString ddl = FDatabase.GetObjectDDL(QString(), TableName);
        if (GetMainSQLCommand(ddl) == scCreateTable && !IsWithoutRowID(TableName)) {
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
