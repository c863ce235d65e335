#pragma once
// Fixtures of the schema model tests: a database file opened through the loaded SQLite
// library, and a table model filled from a CREATE TABLE text the way the schema reader does.
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <memory>

namespace schematest {

inline QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// One database file, opened with Debian's SQLite library loaded at run time.
class Database
{
public:
    explicit Database(const QString &fileName);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs a script; SQLite's message on failure, else empty.
    QString Exec(const QString &sql);
    // Every row, its columns joined by "|"; a failing statement gives one "error: " row.
    QStringList Rows(const QString &sql);
    // What SQLite reports of one table: its columns, indexes with their columns and origin,
    // and foreign keys, independent of the order the constraints were written in.
    QStringList TableFacts(const QString &table);
    // type|name|tbl_name of every object of the main schema, by type and name.
    QStringList MasterRows();

private:
    vmx::TSQLite3Driver &m_driver;
    sqlite3 *m_db = nullptr;
};

// A table model of a CREATE TABLE text, filled inside one update as the schema reader fills
// it: column constraints on the columns, table constraints in their lists, every CHECK in the
// table's list, a REFERENCES clause as a one-column foreign key.
std::unique_ptr<vmx::TSQLiteTableInfo> TableFromDDL(const QString &sql);

// Random DDL from a seed over the objects of a database's main schema: tables (some WITHOUT
// ROWID, names that need quotes), indexes (partial, unique), views, triggers (INSTEAD OF on
// views), renames of tables and columns (some to names of the same length), added columns,
// FTS5 and R-Tree tables, and drops.
class RandomSchema
{
public:
    explicit RandomSchema(quint64 seed) : m_random(seed) {}

    // One DDL statement over the objects of the main schema; the temporary forms with Temporary.
    QString Next(vmx::TDLSQLiteDatabase &db, bool temporary);
    // One to three such statements, each run by db or by other at random. SQLite refuses some
    // (a view over a dropped table stops a rename): the file stays as SQLite left it. Returns
    // the statements applied, each marked with the connection that ran it.
    QStringList Round(vmx::TDLSQLiteDatabase &db, Database &other);

    int pick(int n) { return int(m_random.bounded(n)); }
    QString pick(const QStringList &list) { return list[pick(int(list.size()))]; }

private:
    QRandomGenerator m_random;
    int m_next = 0;
};

} // namespace schematest
