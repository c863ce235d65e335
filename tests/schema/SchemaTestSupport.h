#pragma once
// Fixtures of the schema model tests: a database file opened through the loaded SQLite
// library, and a table model filled from a CREATE TABLE text the way the schema reader does.
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"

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

} // namespace schematest
