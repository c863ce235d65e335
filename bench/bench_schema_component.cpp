// The schema component on a large schema: reading the whole model, and a refresh after one
// CREATE INDEX, one CREATE TABLE and one DROP TABLE, each beside SQLite preparing one statement
// per table and view of the same file; and the memory the model holds per table beside 20 KB.
// Each side runs on this thread alone and is timed by its processor time, which a busy machine
// does not stretch.
#include "BenchSQLite.h"

#include "Vmx.Schema.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.UiModel.h"

#include <algorithm>
#include <memory>
#include <unistd.h>

using namespace vmx;

namespace {

double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// SQLite reading the same schema: open, then prepare one SELECT per table and view.
double referenceOpen(TSQLite3Driver &driver, const std::string &file, int tables, int views)
{
    bench::CpuTimer timer;
    sqlite3 *db = nullptr;
    if (driver.sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return -1;
    auto prepare = [&](const char *prefix, int n) {
        char sql[64];
        std::snprintf(sql, sizeof sql, "SELECT * FROM %s%05d LIMIT 0", prefix, n);
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        driver.sqlite3_finalize(stmt);
    };
    for (int i = 0; i < tables; ++i)
        prepare("t", i);
    for (int i = 0; i < views; ++i)
        prepare("v", i);
    driver.sqlite3_close(db);
    return timer.seconds();
}

// What a refresh after one change must read at the least, by SQLite alone on a connection that
// already holds the schema: the whole schema table (to see what changed) and the changed table's
// columns, indexes and foreign keys.
double referenceRefresh(TSQLite3Driver &driver, const std::string &file, const std::string &table)
{
    sqlite3 *db = nullptr;
    if (driver.sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return -1;
    auto read = [&](const std::string &sql) {
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        std::size_t bytes = 0;
        while (stmt && driver.sqlite3_step(stmt) == SQLITE_ROW)
            for (int column = 0; column < driver.sqlite3_column_count(stmt); ++column) {
                driver.sqlite3_column_text(stmt, column);
                bytes += std::size_t(driver.sqlite3_column_bytes(stmt, column));
            }
        driver.sqlite3_finalize(stmt);
        return bytes;
    };
    // Loads the schema, as the model's connection has before its refresh.
    read("SELECT 1 FROM sqlite_schema LIMIT 1");
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        bench::CpuTimer timer;
        read("SELECT type, name, tbl_name, sql FROM main.sqlite_schema");
        for (const char *pragma : {"table_xinfo", "index_list", "foreign_key_list"})
            read(std::string("PRAGMA main.") + pragma + "(" + table + ")");
        best = std::min(best, timer.seconds());
    }
    driver.sqlite3_close(db);
    return best;
}

int run(TSQLite3Driver &driver, bool quick)
{
    const int tables = quick ? 300 : 10000;
    const int fkPairs = tables / 10;
    const int views = tables / 20;
    const int fts = 20;
    const std::string file = bench::cachedDatabase(
        driver, "schema_v1_" + std::to_string(tables) + ".db", bench::makeSchemaScript(tables, fkPairs, views, fts));
    if (file.empty())
        return 1;
    // Runs from several build trees share the fixture cache: each writes to a copy of its own.
    const std::string copy = (bench::cacheFolder() / ("schema_v1_" + std::to_string(tables) + "." +
                                                      std::to_string(getpid()) + ".work.db")).string();

    double reference = 1e9;
    for (int round = 0; round < (quick ? 1 : 3); ++round)
        reference = std::min(reference, referenceOpen(driver, file, tables, views));

    double refreshReference = 1e9;
    double open = 1e9;
    double refresh = 1e9;
    double addTable = 1e9;
    double dropTable = 1e9;
    double perTable = 0;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        // The refresh writes to the file: each round starts from a fresh copy.
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        TDLSQLiteDatabaseExt database(&driver);
        database.SetFileName(QString::fromStdString(copy));
        database.Open();
        auto model = std::make_unique<TDLSQLiteMetadata>();
        const double before = residentBytes();
        bench::CpuTimer timer;
        model->SetDatabase(&database);
        model->Refresh();
        open = std::min(open, timer.seconds());
        // Later rounds reuse the memory the first model freed: only the first round tells.
        if (round == 0)
            perTable = (residentBytes() - before) / tables;
        if (model->Tables().Count() < tables || model->Views().Count() != views ||
            model->VirtualTables().Count() != fts) {
            std::fprintf(stderr, "the model holds %d tables, %d views, %d virtual tables\n", int(model->Tables().Count()),
                         int(model->Views().Count()), int(model->VirtualTables().Count()));
            return 1;
        }

        // Several one-index changes a round, each beside SQLite's read taken right after it, so
        // that a busy moment stretches both sides alike.
        for (int change = 0; change < 3; ++change) {
            const QString table = QStringLiteral("t%1").arg(5 + change, 5, 10, QLatin1Char('0'));
            model->BeginUpdate();
            database.Execute(QStringLiteral("CREATE INDEX ix_extra ON %1 (code, note)").arg(table).replace(
                QStringLiteral("ix_extra"), QStringLiteral("ix_extra_") + table));
            bench::CpuTimer refreshTimer;
            model->EndUpdate();
            refresh = std::min(refresh, refreshTimer.seconds());
            refreshReference = std::min(refreshReference, referenceRefresh(driver, copy, table.toStdString()));
            if (model->FindTable(table)->Indexes().Count() != 2) {
                std::fprintf(stderr, "the new index on %s is missing\n", qPrintable(table));
                return 1;
            }
        }

        // A new or dropped table changes the table lists, not only one object.
        model->BeginUpdate();
        database.Execute(QStringLiteral("CREATE TABLE t_added (id INTEGER PRIMARY KEY, name TEXT)"));
        bench::CpuTimer addTimer;
        model->EndUpdate();
        addTable = std::min(addTable, addTimer.seconds());
        // A table no view or foreign key refers to.
        const QString dropped = QStringLiteral("t%1").arg(tables - 1, 5, 10, QLatin1Char('0'));
        model->BeginUpdate();
        database.Execute(QStringLiteral("DROP TABLE ") + dropped);
        bench::CpuTimer dropTimer;
        model->EndUpdate();
        dropTable = std::min(dropTable, dropTimer.seconds());
        if (!model->FindTable(QStringLiteral("t_added")) || model->FindTable(dropped) ||
            model->UserTables().IndexOf(model->FindTable(QStringLiteral("t_added"))) < 0 ||
            model->UserTables().Count() != tables) {
            std::fprintf(stderr, "the table lists missed the new or the dropped table\n");
            return 1;
        }
        model.reset();
        database.Close();
    }
    std::filesystem::remove(copy);
    const std::string size = quick ? "300" : "10k";
    bench::report("schema_open_" + size, open * 1000, "ms", reference * 1000, "<=3.0");
    // A refresh is judged by SQLite's own read of what a refresh must read, not by the model's
    // first read, so that a slower first read cannot make a refresh look cheaper; the bound sits
    // where a refresh that doubles misses.
    bool met = bench::reportJudged("schema_refresh_one", refresh * 1000, "ms", refreshReference * 1000, 2.5);
    met = bench::reportJudged("schema_refresh_add_table", addTable * 1000, "ms", refreshReference * 1000, 4.0) && met;
    met = bench::reportJudged("schema_refresh_drop_table", dropTable * 1000, "ms", refreshReference * 1000, 4.0) && met;
    bench::report("schema_memory_" + size, perTable / 1024, "KB", 20, "<=1.0");
    // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
    return met || quick ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        vmx::uimodel::initialize();
        vmx::schema::initialize();
        const int result = run(driver, quick);
        vmx::schema::finalize();
        vmx::uimodel::finalize();
        return result;
    });
}
