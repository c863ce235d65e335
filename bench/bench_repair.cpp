// The repair of a sound database of many small tables beside SQLite's own rebuild of the same
// file ("vacuum into"), in the same run: on a sound file the repair copies every table and has
// nothing to look for among pages no tree reaches. Each repaired file is read back (its
// integrity check and every table's row), outside the time measured: a run whose copy lost
// anything fails, whatever the repair's last message said.
#include "BenchSQLite.h"

#include "Vmx.SQLiteRepair.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Whether the repaired file is sound and holds every table of the source with its one row, as
// SQLite reads it: the message alone does not show that the copy was made.
bool repairedFileHoldsEveryRow(vmx::TSQLite3Driver &driver, const QString &dest, int tables)
{
    sqlite3 *db = nullptr;
    if (driver.sqlite3_open_v2(dest.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        driver.sqlite3_close(db);
        std::fprintf(stderr, "the repaired file cannot be opened\n");
        return false;
    }
    const auto text = [&](const std::string &sql) {
        sqlite3_stmt *statement = nullptr;
        std::string value = "(failed)";
        if (driver.sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
            && driver.sqlite3_step(statement) == SQLITE_ROW)
            if (const unsigned char *v = driver.sqlite3_column_text(statement, 0))
                value = reinterpret_cast<const char *>(v);
        driver.sqlite3_finalize(statement);
        return value;
    };
    std::string wrong;
    if (const std::string check = text("pragma integrity_check"); check != "ok")
        wrong = "integrity_check: " + check;
    else if (const std::string count = text("select count(*) from sqlite_master where type = 'table'");
             count != std::to_string(tables))
        wrong = "tables: " + count;
    for (int i = 0; wrong.empty() && i < tables; ++i) {
        const std::string n = std::to_string(i);
        const std::string row = text("select count(*) || '|' || max(quote(id) || ',' || quote(a) || ',' || quote(b)) from t" + n
                                     + " indexed by t" + n + "_a");
        if (row != "1|1,'x',2")
            wrong = "table t" + n + ": " + row;
    }
    driver.sqlite3_close(db);
    if (!wrong.empty())
        std::fprintf(stderr, "the repaired file is wrong: %s\n", wrong.c_str());
    return wrong.empty();
}

double repairSeconds(vmx::TSQLite3Driver &driver, const QString &source, const QString &dest, int tables, bool &ok)
{
    vmx::TSQLiteRepair repair;
    QString last;
    repair.Callback = [&](const QString &text, bool &) {
        if (!text.isEmpty())
            last = text;
    };
    bench::Timer timer;
    repair.SQLiteRepair(&driver, source, dest, QByteArray(), false);
    const double seconds = timer.seconds();
    ok = last == QStringLiteral("Repair successful!");
    if (!ok)
        std::fprintf(stderr, "repair ended with: %s\n", qPrintable(last));
    ok = repairedFileHoldsEveryRow(driver, dest, tables) && ok;
    return seconds;
}

double vacuumIntoSeconds(vmx::TSQLite3Driver &driver, const QString &source, const QString &dest)
{
    sqlite3 *db = nullptr;
    if (driver.sqlite3_open(source.toUtf8().constData(), &db) != SQLITE_OK)
        return -1;
    const std::string sql = "vacuum into '" + dest.toStdString() + "'";
    bench::Timer timer;
    const int rc = driver.sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    const double seconds = timer.seconds();
    driver.sqlite3_close(db);
    return rc == SQLITE_OK ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        // 10,000 tables (the scale the house rules name), each with an index and one row.
        const int tables = quick ? 300 : 10000;
        std::string script = "begin;";
        for (int i = 0; i < tables; ++i) {
            const std::string n = std::to_string(i);
            script += "create table t" + n + "(id integer primary key, a text, b integer); create index t" + n
                      + "_a on t" + n + "(a); insert into t" + n + " values(1, 'x', 2);";
        }
        script += "commit;";
        const QString source = QString::fromStdString(
            bench::cachedDatabase(driver, "repair_tables_v1_" + std::to_string(tables) + ".db", script));
        if (source.isEmpty())
            return 1;
        QTemporaryDir dir;
        double ours = 1e300, vacuum = 1e300;
        for (int round = 0; round < (quick ? 1 : 3); ++round) {
            const QString repaired = dir.filePath(QStringLiteral("repaired%1.db").arg(round));
            const QString rebuilt = dir.filePath(QStringLiteral("rebuilt%1.db").arg(round));
            bool ok = false;
            ours = std::min(ours, repairSeconds(driver, source, repaired, tables, ok));
            const double v = vacuumIntoSeconds(driver, source, rebuilt);
            if (!ok || v < 0)
                return 1;
            vacuum = std::min(vacuum, v);
            QFile::remove(repaired);
            QFile::remove(rebuilt);
        }
        bench::report("repair_sound_" + std::to_string(tables) + "_tables_vs_vacuum_into", ours, "s", vacuum, "<=3");
        return 0;
    });
}
