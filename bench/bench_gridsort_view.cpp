// A click on a column's header in the Data tab over the shared 5,000,000-row file, from the
// click to the first screen of the sorted rows painted, beside a raw sqlite3 loop reading the
// first page of the same order (ORDER BY ... LIMIT <page>) from the same file: over every row,
// and over the 4,000,000 rows a filter typed in the grid's filter row keeps, of a table with a
// rowid and of the same rows in a table without one; and over every row of a view of the
// table, which has no key to break the ties of the sort. The sort runs on a
// worker while the window is served, so the processor time is the whole process's (every
// thread's), and the time the user waits is printed beside it; and how long a call posted to
// the window every 5 ms waited to be served while it sorted, in the window thread's own time
// (a busy machine stretches every wall-clock wait alike). A screen that does not show SQLite's
// first rows of the order is no figure: the benchmark fails.
#include "BenchDataTab.h"
#include "BenchGrid.h"
#include "BenchSQLite.h"
#include "BenchWindowRun.h"

#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.SQLite3.Driver.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include <algorithm>

using namespace vmx;

namespace {

void clickHeader(QHeaderView &header, int section)
{
    QWidget *viewport = header.viewport();
    const QPointF at(header.sectionViewportPosition(section) + header.sectionSize(section) / 2, header.height() / 4);
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

// The sort a header click starts is read apart from the window: the user waits for the grid's
// busy sign to go, the window's loop turning meanwhile. False when it had not gone in two minutes.
bool waitForRows(const taviro::TSQLiteDBGrid &grid)
{
    for (bench::Timer waited; grid.Busy(); ) {
        if (waited.seconds() > 120)
            return false;
        testsupport::waitForEvents(20);
    }
    return true;
}

// What is sorted: the table t of File (or Object, a view of it), by the "name" column's header,
// filtered by the text typed in the filter row's cell of column "n" (none when empty), the same
// condition as SQL.
struct Case
{
    std::string name;
    QString file;
    QString typedFilter;
    QByteArray where;
    QByteArray object = "t";
};

// The rows of the shared five-column file (bench::rowsFixture) in the table t that Create makes,
// with the statements of After run once they are in. Cached like the others, under Name.
QString rowsFile(TSQLite3Driver &driver, const std::string &name, qint64 rows, const std::string &create,
                 const std::string &after = std::string())
{
    const std::string script
        = create + "; begin; with recursive c(x) as (select 1 union all select x + 1 from c where x < " + std::to_string(rows)
          + ") insert into t select x, x * 7 % 1000, 'name ' || x, printf('note %08d', x), randomblob(16) from c; " + after
          + "commit;";
    return QString::fromStdString(bench::cachedDatabase(driver, name + "_" + std::to_string(rows) + ".db", script));
}

// Its primary key the id.
QString withoutRowidFixture(TSQLite3Driver &driver, qint64 rows)
{
    return rowsFile(driver, "rows5_without_rowid_v1", rows,
                    "create table t(id integer not null primary key, n integer, name text, note text, data blob) without rowid");
}

// With a view v of every column of t, which has no key.
QString viewFixture(TSQLite3Driver &driver, qint64 rows)
{
    return rowsFile(driver, "rows5_view_v1", rows, "create table t(id integer primary key, n integer, name text, note text, data blob)",
                    "create view v as select id, n, name, note, data from t; ");
}

// The first page of the order read by a raw loop: prepare, step the page's rows, reading each
// column as text, finalize. Processor time, or with wall set the time it took.
double rawFirstPage(TSQLite3Driver &d, const QString &file, const QByteArray &sql, int page, bool wall = false)
{
    return bench::rawStatement(d, file, sql.constData(), wall, [&](sqlite3_stmt *stmt) {
        int rows = 0;
        while (rows < page && d.sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < d.sqlite3_column_count(stmt); ++c)
                d.sqlite3_column_text(stmt, c);
            ++rows;
        }
        return rows == page;
    });
}

// The ids of SQLite's first Rows rows of the order, ties broken by the key as the grid breaks
// them.
QStringList sqliteFirstIds(TSQLite3Driver &d, const Case &c, int rows)
{
    QStringList ids;
    sqlite3 *db = nullptr;
    if (d.sqlite3_open_v2(c.file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return ids;
    const QByteArray sql = "select id from " + c.object + " " + c.where + " order by name, id limit " + QByteArray::number(rows);
    sqlite3_stmt *stmt = nullptr;
    d.sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    while (stmt && d.sqlite3_step(stmt) == SQLITE_ROW)
        ids << QString::fromUtf8(reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, 0)));
    d.sqlite3_finalize(stmt);
    d.sqlite3_close(db);
    return ids;
}

// The Data tab's grid, filtered as the case says, sorted by a click on the "name" column's
// header; no figure unless its screen shows SQLite's first rows of that order.
bench::WindowFigures dataTabSort(TSQLite3Driver &driver, const Case &c)
{
    bench::WindowFigures figures;
    bench::withDataTab(driver, c.file, QString::fromLatin1(c.object), [&](const auto &open, auto &vm, taviro::TTaviroDataView &view) {
        open();
        taviro::TSQLiteDBGrid &grid = *view.Grid();
        const int name = grid.ColumnOfField(vm.DataSet().FindField(QStringLiteral("name")));
        const int id = grid.ColumnOfField(vm.DataSet().FindField(QStringLiteral("id")));
        const int n = grid.ColumnOfField(vm.DataSet().FindField(QStringLiteral("n")));
        if (name < 0 || id < 0 || n < 0)
            return -1.0;
        if (!c.typedFilter.isEmpty()) {
            grid.SetShowFilter(true);
            grid.SetFilterText(n, c.typedFilter);
            bench::paint(grid);
        }
        testsupport::TPingingUser user(nullptr);
        const double idleMs = bench::idlePingMs(user);
        bool ended = true;
        figures = bench::pokedWhile(user, [&](const auto &) {
            clickHeader(*grid.View()->horizontalHeader(), name);
            ended = waitForRows(grid);
            bench::paint(grid);
        });
        if (!ended) {
            std::fprintf(stderr, "%s: the sort did not end\n", c.name.c_str());
            figures.cpu = -1;
            return figures.cpu;
        }
        figures.idlePingMs = idleMs;
        // The screen shows SQLite's first rows of the order, from the first on, or the figure is
        // none.
        QTableView &table = *grid.View();
        const int shown = bench::rowsShown(grid);
        QStringList painted;
        for (int row = 0; row < shown && row < table.model()->rowCount(); ++row)
            painted << table.model()->index(row, id).data().toString();
        const QStringList expected = sqliteFirstIds(driver, c, shown);
        if (table.rowAt(0) != 0 || painted != expected || expected.size() != shown) {
            std::fprintf(stderr, "%s: the screen shows ids %s, SQLite's first rows are %s\n", c.name.c_str(),
                         qPrintable(painted.mid(0, 5).join(u',')), qPrintable(expected.mid(0, 5).join(u',')));
            figures.cpu = -1;
        }
        return figures.cpu;
    });
    return figures;
}

constexpr double SortEndedBeforeStop = -2.0;

// The same click, and Stop pressed as soon as the grid offers it: how long the sort went on
// after the press, in ms of the wall clock; -1 when the sort did not end, or when the grid did
// not keep the rows and the order it had before the click; SortEndedBeforeStop when the sort was
// over before the user's press came through (on a machine busy with other work a short sort may
// end between two of the user's looks at the window).
double stoppedSort(TSQLite3Driver &driver, const Case &c)
{
    double afterStopMs = -1;
    bench::withDataTab(driver, c.file, QString::fromLatin1(c.object), [&](const auto &open, auto &vm, taviro::TTaviroDataView &view) {
        open();
        taviro::TSQLiteDBGrid &grid = *view.Grid();
        grid.StopDelayMs = 0;
        const int name = grid.ColumnOfField(vm.DataSet().FindField(QStringLiteral("name")));
        const int id = grid.ColumnOfField(vm.DataSet().FindField(QStringLiteral("id")));
        if (name < 0 || id < 0)
            return -1.0;
        QTableView &table = *grid.View();
        const auto firstIds = [&] {
            QStringList ids;
            for (int row = 0; row < 5 && row < table.model()->rowCount(); ++row)
                ids << table.model()->index(row, id).data().toString();
            return ids;
        };
        const QStringList before = firstIds();
        testsupport::TPingingUser user(grid);
        bool ended = true;
        user.during([&] {
            clickHeader(*table.horizontalHeader(), name);
            ended = waitForRows(grid);
        });
        if (!ended) {
            std::fprintf(stderr, "%s: the sort did not end\n", c.name.c_str());
            return -1.0;
        }
        if (!user.stopPressed) {
            afterStopMs = SortEndedBeforeStop;
            return afterStopMs;
        }
        if (firstIds() != before || table.horizontalHeader()->sortIndicatorSection() == name) {
            std::fprintf(stderr, "%s: a stopped sort left the grid in another order\n", c.name.c_str());
            return -1.0;
        }
        afterStopMs = user.actionMs - user.stopPressedMs;
        return afterStopMs;
    });
    return afterStopMs;
}

// The best of a few turns of the case beside the best of SQLite's own, the first warming the
// library and the file; then the worst of a few stopped sorts beside 100 ms, the most a user
// waits for Stop to take. False when a turn gave no figure, or a figure missed its goal where
// goals are judged.
bool runCase(TSQLite3Driver &driver, const Case &c, int turns, bool judged)
{
    const QByteArray reference
        = "select * from " + c.object + " " + c.where + " order by name limit " + QByteArray::number(BufferedDataPageSize);
    bench::WindowRun run(c.name, bench::WindowRun::Scale::Milliseconds, bench::WindowRun::PingGoal::BesideIdle);
    for (int turn = 0; turn < turns; ++turn) {
        const bench::WindowFigures ours = dataTabSort(driver, c);
        if (!run.add(ours, {rawFirstPage(driver, c.file, reference, BufferedDataPageSize),
                            rawFirstPage(driver, c.file, reference, BufferedDataPageSize, true)}))
            return false;
    }
    const bool met = run.report();
    double worstStopMs = 0;
    for (int turn = 0; turn < turns; ++turn) {
        // A sort that ended before Stop came through is sorted again, a few times: a grid that
        // never offers Stop fails each time.
        double ms = SortEndedBeforeStop;
        for (int attempt = 0; attempt < 3 && ms == SortEndedBeforeStop; ++attempt)
            ms = stoppedSort(driver, c);
        if (ms == SortEndedBeforeStop)
            std::fprintf(stderr, "%s: no Stop was offered during three sorts\n", c.name.c_str());
        if (ms < 0)
            return false;
        worstStopMs = std::max(worstStopMs, ms);
    }
    bench::report(c.name + "_stop", worstStopMs, "ms", 100, "<=1");
    return (met && worstStopMs <= 100) || !judged;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBench(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        const qint64 rows = quick ? 100000 : 5000000;
        const QString file = bench::rowsFixture(driver, rows);
        const QString withoutRowid = withoutRowidFixture(driver, rows);
        const QString view = viewFixture(driver, rows);
        if (withoutRowid.isEmpty() || view.isEmpty())
            return 1;
        // n is id * 7 % 1000, every value alike often: n >= 200 keeps four rows in five.
        const std::string size = quick ? "100k" : "5m";
        const std::string kept = quick ? "80k" : "4m";
        const Case cases[] = {{"grid_sort_" + size, file, QString(), QByteArray()},
                              {"grid_sort_filtered_" + kept, file, QStringLiteral(">= 200"), "where n >= 200"},
                              {"grid_sort_filtered_" + kept + "_without_rowid", withoutRowid, QStringLiteral(">= 200"),
                               "where n >= 200"},
                              {"grid_sort_view_" + size, view, QString(), QByteArray(), "v"}};
        const int turns = quick ? 3 : 4;
        bool ok = true;
        for (const Case &c : cases)
            ok = runCase(driver, c, turns, !quick) && ok;
        return ok ? 0 : 1;
    });
}
