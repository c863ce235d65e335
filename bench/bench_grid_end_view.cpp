// Ctrl+End in the Data tab over the shared tables of 5,000,000 and 20,000,000 rows: from the key
// press to the last rows painted with the cursor on the last, beside the sqlite3 shell's
// `select * from t order by rowid desc limit 50` of the same file (what a user of the shell runs
// to see the last rows: the process, the file opened, the rows printed); and the longest a call
// posted to the window every 5 ms waited meanwhile, in the window thread's own time, beside the
// same while idle. The count that numbers the rows follows apart from the window and is not
// part of the figure, but the run fails when it does not come, or when its Stop is not offered
// or does not end it. The last rows are read on a thread of their own, so the processor time is
// the whole process's (every thread's), and the time the user waits is printed beside it.
#include "BenchDataTab.h"
#include "BenchGrid.h"
#include "BenchSQLite.h"
#include "BenchWindowRun.h"

#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Table.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

using namespace vmx;

namespace {

constexpr int LastRows = 50;

// The shell's read of the last rows: processor seconds of its process and the wall time of the
// run; none when it does not print the last LastRows rows, the last first.
bench::WindowFigures shellLastRows(const QString &file, qint64 rows)
{
    bench::WindowFigures figures;
    const QString shell = bench::referenceShell();
    if (shell.isEmpty())
        return figures;
    QProcess p;
    bench::ProcessCpuTimer processor;
    p.start(shell, {QStringLiteral("-readonly"), file, QStringLiteral("select * from t order by rowid desc limit %1").arg(LastRows)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "shell: %s\n", p.readAllStandardError().constData());
        return figures;
    }
    const double wall = processor.wallSeconds();
    // The blobs are printed as their bytes, line breaks among them: each row is found by its
    // name and note.
    const QByteArray printed = p.readAllStandardOutput();
    bool all = printed.startsWith(QByteArray::number(rows) + '|');
    for (qint64 id = rows; all && id > rows - LastRows; --id)
        all = printed.contains("|name " + QByteArray::number(id) + "|note ");
    if (!all || printed.contains("|name " + QByteArray::number(rows - LastRows) + "|note ")) {
        std::fprintf(stderr, "the shell printed other rows than the last %d\n", LastRows);
        return figures;
    }
    figures.cpu = processor.childSeconds();
    figures.wall = wall;
    return figures;
}

// Sends a key to the grid's rows as the keyboard does.
void pressKey(QWidget *rows, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(rows, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(rows, &release);
}

// Whether the grid's current row is on the screen and it and the LastRows rows above it show
// the ids Rows, Rows - 1, ... in the id column.
bool lastRowsShown(QTableView &view, int idColumn, qint64 rows)
{
    const QModelIndex current = view.currentIndex();
    if (!current.isValid() || !view.viewport()->rect().intersects(view.visualRect(current)) || current.row() + 1 < LastRows)
        return false;
    for (int i = 0; i < LastRows; ++i)
        if (view.model()->index(current.row() - i, idColumn).data().toString() != QString::number(rows - i))
            return false;
    return true;
}

// Notes whether the rows were painted once they showed the last rows.
class ShownPaint : public QObject
{
public:
    explicit ShownPaint(std::function<bool()> shown) : m_shown(std::move(shown)) {}
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted)
            painted = m_shown();
        return false;
    }

private:
    std::function<bool()> m_shown;
};

bool waitFor(const std::function<bool()> &done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        testsupport::waitForEvents(10);
    }
    return true;
}

// Ctrl+End pressed in the Data tab's grid over table t: timed until the last rows are painted,
// the cursor on the last. With Stop, the user then stops the count once it is offered, and the
// turn counts when the count ended at once and left the rows shown unnumbered; without, when
// the count came and numbered them.
bench::WindowFigures dataTabEnd(TSQLite3Driver &driver, const QString &file, qint64 rows, bool stop)
{
    bench::WindowFigures figures;
    bench::withDataTab(driver, file, QStringLiteral("t"), [&](const auto &open, auto &vm, taviro::TTaviroDataView &view) {
        open();
        taviro::TSQLiteDBGrid &grid = *view.Grid();
        grid.StopDelayMs = stop ? 0 : 1000;
        QTableView *rowsView = grid.View();
        rowsView->setFocus();
        TDLTable &ds = vm.DataSet();
        TField *id = ds.FindField(QStringLiteral("id"));
        if (!id || ds.ValidRecordCount())
            return -1.0;
        const int idColumn = grid.ColumnOfField(id);
        testsupport::TPingingUser user(nullptr);
        const double idleMs = bench::idlePingMs(user);
        bool shown = false;
        ShownPaint painted([&] { return lastRowsShown(*rowsView, idColumn, rows); });
        rowsView->viewport()->installEventFilter(&painted);
        figures = bench::pokedWhile(user, [&](const auto &done) {
            pressKey(rowsView, Qt::Key_End, Qt::ControlModifier);
            shown = waitFor([&] { return lastRowsShown(*rowsView, idColumn, rows); });
            // Painted by the grid itself once they showed, or else here, as the screen would.
            if (!painted.painted)
                bench::paint(grid);
            done();
        });
        rowsView->viewport()->removeEventFilter(&painted);
        figures.idlePingMs = idleMs;
        if (!shown || id->AsLargeInt() != rows) {
            std::fprintf(stderr, "Ctrl+End left the cursor on id %lld\n", id->AsLargeInt());
            figures.cpu = -1;
            return figures.cpu;
        }
        if (stop) {
            // The count's Stop, pressed as soon as it is offered.
            auto *button = grid.findChild<QPushButton *>(QStringLiteral("BusyStop"));
            auto *caption = grid.findChild<QLabel *>(QStringLiteral("BusyCaption"));
            const bool offered = grid.Busy() && button && caption && caption->text() == QStringLiteral("Counting rows\u2026");
            bench::Timer stopped;
            if (offered)
                button->click();
            const bool ended = offered && waitFor([&] { return !grid.Busy(); });
            figures.stopOffered = offered;
            if (!ended || ds.RowsNumbered() || !lastRowsShown(*rowsView, idColumn, rows)) {
                std::fprintf(stderr, "Stop of the count: offered %d, ended %d, rows numbered %d\n", int(offered), int(ended),
                             int(ds.RowsNumbered()));
                figures.cpu = -1;
            } else {
                std::fprintf(stderr, "the count stopped %.1f ms after Stop\n", stopped.seconds() * 1000);
            }
            return figures.cpu;
        }
        if (!waitFor([&] { return !grid.Busy(); }) || !ds.RowsNumbered() || ds.RecNo() != rows || ds.RecordCount() != rows) {
            std::fprintf(stderr, "the count did not number the rows: row %d of %d\n", ds.RecNo(), ds.RecordCount());
            figures.cpu = -1;
        }
        return figures.cpu;
    });
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBench(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        const std::vector<std::pair<qint64, const char *>> sizes
            = quick ? std::vector<std::pair<qint64, const char *>>{{100000, "100k"}}
                    : std::vector<std::pair<qint64, const char *>>{{5000000, "5m"}, {20000000, "20m"}};
        bool met = true;
        for (const auto &[rows, label] : sizes) {
            const QString file = bench::rowsFixture(driver, rows);
            bench::WindowRun run(std::string("grid_ctrl_end_") + label, bench::WindowRun::Scale::Milliseconds,
                                 bench::WindowRun::PingGoal::BesideIdle);
            // The best of a few turns, the first warming the library and the file.
            for (int turn = 0; turn < (quick ? 2 : 4); ++turn) {
                const bench::WindowFigures ours = dataTabEnd(driver, file, rows, false);
                if (!run.add(ours, shellLastRows(file, rows)))
                    return 1;
            }
            // A count of the quick form's rows ends before a user could stop it.
            if (!quick) {
                const bench::WindowFigures stopped = dataTabEnd(driver, file, rows, true);
                if (stopped.cpu < 0 || !stopped.stopOffered)
                    return 1;
            }
            met = run.report() && met;
        }
        // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
        return met || quick ? 0 : 1;
    });
}
