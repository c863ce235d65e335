#pragma once
// The copy benchmarks' source: the shared five-column rows in a table with two indexes and a
// trigger, the objects a transfer carries besides the rows.
#include "BenchSQLite.h"

namespace bench {

// The CREATE statements of the table, its indexes and its trigger, each ended by ";", with
// Schema ("dst.", or empty) before every created name.
inline QString transferSchemaScript(const QString &schema)
{
    const char *const createTable = "create table %1t(id integer primary key, n integer, name text, note text, data blob)";
    const char *const createIndexes = "create index %1t_n on t(n); create index %1t_name on t(name)";
    const char *const createTrigger =
        "create trigger %1t_touch after update of n on t begin update t set note = 'changed' where id = new.id; end";
    return QString::fromLatin1(createTable).arg(schema) + QStringLiteral("; ")
           + QString::fromLatin1(createIndexes).arg(schema) + QStringLiteral("; ")
           + QString::fromLatin1(createTrigger).arg(schema) + QStringLiteral(";");
}

// The table t of Rows rows, cached like the other fixtures.
inline QString transferFixture(vmx::TSQLite3Driver &driver, qint64 rows)
{
    const QString plain = rowsFixture(driver, rows);
    const QString script = QStringLiteral("attach '%1' as r; ").arg(plain) + transferSchemaScript(QString())
                           + QStringLiteral(" insert into t select * from r.t;");
    return QString::fromStdString(cachedDatabase(driver, "transfer_src_v1_" + std::to_string(rows) + ".db", script.toStdString()));
}

// A new empty database file of that name, an old one replaced.
inline QString emptyDatabase(vmx::TSQLite3Driver &driver, const QString &file)
{
    QFile::remove(file);
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    return file;
}

} // namespace bench
