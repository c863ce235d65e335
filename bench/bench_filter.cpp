// Client-side filtering: a five-term filter over the records of a memory dataset, beside the
// same condition evaluated by SQLite over the same rows. Then the filter of the SQL tab's
// result over the shared ten-million-row table, as the grid's filter row sets it, until the
// number of rows that pass is known, beside the sqlite3 shell counting the same WHERE.
#include "BenchHome.h"
#include "BenchSQLite.h"

#include "Taviro.Core.h"
#include "Taviro.SQLViewModel.h"
#include "Vmx.Exchange.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.Schema.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.UiModel.h"

#include <QGuiApplication>

#include <algorithm>
#include <vector>

namespace {

const char *const kFilter =
    "qty >= 10 AND price < 400.5 AND name LIKE '%7%' AND id <> 12345 OR code = 'k3'";

struct Row
{
    qint64 id;
    QString name;
    double price;
    qint64 qty;
    QString code;
};

std::vector<Row> makeRows(int count)
{
    std::vector<Row> rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        rows.push_back({i, QStringLiteral("item %1").arg(i), (i % 1000) * 0.5, i % 50,
                        QStringLiteral("k%1").arg(i % 97)});
    return rows;
}

// Loads the rows into a memory dataset.
void fillDataSet(vmx::TDLMemDataSet &ds, const std::vector<Row> &rows)
{
    ds.FieldDefs().Add(QStringLiteral("id"), vmx::ftLargeint);
    ds.FieldDefs().Add(QStringLiteral("name"), vmx::ftWideString, 40);
    ds.FieldDefs().Add(QStringLiteral("price"), vmx::ftFloat);
    ds.FieldDefs().Add(QStringLiteral("qty"), vmx::ftLargeint);
    ds.FieldDefs().Add(QStringLiteral("code"), vmx::ftWideString, 10);
    ds.Open();
    vmx::TField *fields[5];
    for (int i = 0; i < 5; ++i)
        fields[i] = ds.Fields()[i];
    for (const Row &row : rows) {
        ds.Append();
        fields[0]->SetAsLargeInt(row.id);
        fields[1]->SetAsString(row.name);
        fields[2]->SetAsFloat(row.price);
        fields[3]->SetAsLargeInt(row.qty);
        fields[4]->SetAsString(row.code);
        ds.Post();
    }
}

// Filters every record of the dataset; answers how many pass.
int filterDataSet(vmx::TDLMemDataSet &ds)
{
    ds.SetFiltered(false);
    ds.SetFilterText(QString::fromLatin1(kFilter));
    ds.SetFiltered(true);
    return ds.RecordCount();
}

bool exec(vmx::TSQLite3Driver &d, sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (d.sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        d.sqlite3_free(error);
        return false;
    }
    return true;
}

// The reference: the same rows in an in-memory SQLite table, counted by the same condition.
bool sqliteCount(vmx::TSQLite3Driver &d, const std::vector<Row> &rows, int rounds, int &count,
                 double &seconds)
{
    sqlite3 *db = nullptr;
    if (d.sqlite3_open(":memory:", &db) != SQLITE_OK)
        return false;
    bool ok = exec(d, db, "CREATE TABLE t (id INTEGER, name TEXT, price REAL, qty INTEGER, code TEXT)")
              && exec(d, db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    ok = ok && d.sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK;
    for (const Row &row : rows) {
        if (!ok)
            break;
        d.sqlite3_bind_int64(insert, 1, row.id);
        d.sqlite3_bind_text16(insert, 2, row.name.utf16(), int(row.name.size() * 2), SQLITE_TRANSIENT);
        d.sqlite3_bind_double(insert, 3, row.price);
        d.sqlite3_bind_int64(insert, 4, row.qty);
        d.sqlite3_bind_text16(insert, 5, row.code.utf16(), int(row.code.size() * 2), SQLITE_TRANSIENT);
        ok = d.sqlite3_step(insert) == SQLITE_DONE && d.sqlite3_reset(insert) == SQLITE_OK;
    }
    d.sqlite3_finalize(insert);
    ok = ok && exec(d, db, "COMMIT");
    const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + kFilter;
    sqlite3_stmt *select = nullptr;
    ok = ok && d.sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) == SQLITE_OK;
    bench::Timer timer;
    for (int r = 0; ok && r < rounds; ++r) {
        ok = d.sqlite3_step(select) == SQLITE_ROW;
        count = d.sqlite3_column_int(select, 0);
        d.sqlite3_reset(select);
    }
    seconds = timer.seconds();
    d.sqlite3_finalize(select);
    d.sqlite3_close(db);
    return ok;
}

// The filter the grid's filter row writes for "name 77" typed over the name column.
const char *const kRowFilter = "name like 'name 77%'";

// The shell's count of the rows the WHERE passes, and the seconds it took; -1 on failure.
int shellCount(const QString &file, double &seconds)
{
    const QString shell = bench::sqliteShell();
    if (shell.isEmpty())
        return -1;
    QProcess process;
    bench::Timer timer;
    process.start(shell, {file, QStringLiteral("select count(*) from t where ") + QString::fromLatin1(kRowFilter)});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    seconds = timer.seconds();
    bool ok = false;
    const int count = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? count : -1;
}

// The SQL tab's result of every row of the table in key order, filtered as the grid filters it
// and counted as the tab counts its rows; the seconds from the filter to the count. -1 on failure.
int tabCount(vmx::TSQLite3Driver &driver, const QString &file, double &seconds)
{
    vmx::TDLSQLiteDatabaseExt database(&driver);
    database.SetFileName(file);
    database.Open();
    vmx::TDLSQLiteMetadata metadata;
    metadata.SetDatabase(&database);
    taviro::TTaviroSQLViewModel tab;
    tab.SetMetadata(&metadata);
    tab.SetShowRecordCount(true);
    // Ordered, as a result in the SQL tab often is: its filter cannot join it as its WHERE.
    tab.RunScript(QStringLiteral("select * from t order by id;"));
    tab.WaitForRun();
    vmx::TDLQuery *query = tab.DataSet();
    if (!query->Active()) {
        std::fprintf(stderr, "the result is not open\n");
        return -1;
    }
    bench::Timer timer;
    query->SetFilterText(QString::fromLatin1(kRowFilter));
    query->SetFiltered(true);
    const int count = query->RecordCount();
    seconds = timer.seconds();
    if (!query->ValidRecordCount()) {
        std::fprintf(stderr, "the filtered rows were not counted\n");
        return -1;
    }
    if (!query->ServerFilter()) {
        std::fprintf(stderr, "the filter ran on the client: %s\n", qPrintable(query->SQLStr()));
        return -1;
    }
    return count;
}

int runSQLTabFilter(vmx::TSQLite3Driver &driver, bool quick)
{
    const qint64 rows = quick ? 20000 : 10000000;
    const QString file = bench::rowsFixture(driver, rows);
    double shell = 1e9, tab = 1e9;
    int shellRows = -1, tabRows = -1;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        double s = 0, t = 0;
        shellRows = shellCount(file, s);
        tabRows = tabCount(driver, file, t);
        if (shellRows < 0 || tabRows < 0)
            return 1;
        shell = std::min(shell, s);
        tab = std::min(tab, t);
    }
    if (shellRows != tabRows) {
        std::fprintf(stderr, "the tab's filter passed %d rows, the shell %d\n", tabRows, shellRows);
        return 1;
    }
    bench::report(quick ? "sqltab_filter_20k" : "sqltab_filter_10m", tab * 1000, "ms", shell * 1000, "<=1.5");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The program filters in a GUI application with its libraries started: both filters are
    // timed there. The SQL tab's runs in a process of its own, so that the memory it takes does
    // not weigh on the memory dataset's filter.
    const std::string which = bench::argumentAfter(argc, argv, "--case");
    bench::ScratchHome home;
    return bench::runWithSQLite<QGuiApplication>(argc, argv, [&which](vmx::TSQLite3Driver &driver, bool quick) {
        bench::Libraries libraries{{vmx::uimodel::initialize, vmx::uimodel::finalize},
                                   {vmx::schema::initialize, vmx::schema::finalize},
                                   {vmx::exchange::initialize, vmx::exchange::finalize},
                                   {taviro::core::initialize, taviro::core::finalize}};
        if (which == "sqltab_filter")
            return runSQLTabFilter(driver, quick);
        const int count = quick ? 5000 : 100000;
        const int rounds = quick ? 1 : 5;
        const std::vector<Row> rows = makeRows(count);
        vmx::TDLMemDataSet ds;
        fillDataSet(ds, rows);
        int passed = 0;
        bench::Timer timer;
        for (int r = 0; r < rounds; ++r)
            passed = filterDataSet(ds);
        const double ours = timer.seconds();
        int reference = 0;
        double sqliteSeconds = 0;
        if (!sqliteCount(driver, rows, rounds, reference, sqliteSeconds))
            return 1;
        if (passed != reference) {
            std::fprintf(stderr, "filter passed %d records, SQLite %d\n", passed, reference);
            return 1;
        }
        bench::report(quick ? "filter_5k" : "filter_100k", count * rounds / ours, "records/s",
                      count * rounds / sqliteSeconds, ">=0.5");
        // "--case memory" times the memory dataset's filter alone, as a profile wants it.
        if (which == "memory")
            return 0;
        std::vector<std::string> child{"--case", "sqltab_filter"};
        if (quick)
            child.push_back("--quick");
        bool ok = false;
        std::fputs(bench::runSelf(child, &ok).c_str(), stdout);
        return ok ? 0 : 1;
    });
}
