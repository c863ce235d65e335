// Ctrl+End in the Data tab over the shared 5,000,000-row file: from the key press to the last
// row current and painted, beside SQLite's own `select count(*)` of the same table on the same
// file (what a user who asks for the end waits for at least); and the longest a call posted to
// the window every 5 ms waited while it jumped, in the window thread's own time, beside the same
// while idle. The count may run on a worker while the window is served, so the processor time
// is the whole process's (every thread's), and the time the user waits is printed beside it.
#include "BenchDataTab.h"
#include "BenchGrid.h"
#include "BenchSQLite.h"
#include "BenchWindow.h"
#include "WindowThreadTime.h"

#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.SQLite3.Driver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vmx;

namespace {

using Clock = std::chrono::steady_clock;

// Posts a call to the window's thread every 5 ms and keeps the longest wait for one to be
// served while measuring, in the window thread's own time.
class Pinger : public QObject
{
public:
    Pinger()
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_done; }))
                m_windowTime.Post(this, [this](double waitedMs) {
                    if (measuring) {
                        worstMs = std::max(worstMs, waitedMs);
                        lastServedMs = m_windowTime.OwnMs();
                    }
                });
        });
    }
    ~Pinger() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void start()
    {
        worstMs = 0;
        lastServedMs = m_windowTime.OwnMs();
        measuring = true;
    }
    // A call posted just after the last one served still waited when measuring ended.
    void stop()
    {
        measuring = false;
        worstMs = std::max(worstMs, m_windowTime.OwnMs() - lastServedMs);
    }
    double worstMs = 0;

private:
    testsupport::TWindowThreadTime m_windowTime;
    bool measuring = false;
    double lastServedMs = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

// SQLite's own count of the table: open, prepare, one step, finalize. Processor time, or with
// wall set the time it took; -1 when it does not count Rows.
double rawCount(TSQLite3Driver &d, const QString &file, qint64 rows, bool wall = false)
{
    sqlite3 *db = nullptr;
    if (d.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    bench::CpuTimer timer;
    bench::Timer clock;
    sqlite3_stmt *stmt = nullptr;
    d.sqlite3_prepare_v2(db, "select count(*) from t", -1, &stmt, nullptr);
    const qint64 counted = d.sqlite3_step(stmt) == SQLITE_ROW ? d.sqlite3_column_int64(stmt, 0) : -1;
    d.sqlite3_finalize(stmt);
    const double seconds = wall ? clock.seconds() : timer.seconds();
    d.sqlite3_close(db);
    return counted == rows ? seconds : -1;
}

struct Figures
{
    double jumpSeconds = -1;
    double waitSeconds = -1;
    double pingMs = -1;
    double idlePingMs = -1;
};

// Ctrl+End pressed in the Data tab's grid over table t; the jump counts only when the cursor
// ends on the table's last row (id = Rows) and the grid shows it.
Figures dataTabEnd(TSQLite3Driver &driver, const QString &file, qint64 rows)
{
    Figures figures;
    bench::withDataTab(driver, file, QStringLiteral("t"), [&](const auto &open, auto &vm, taviro::TTaviroDataView &view) {
        open();
        taviro::TSQLiteDBGrid &grid = *view.Grid();
        QTableView *rowsView = grid.View();
        rowsView->setFocus();
        TField *id = vm.DataSet().FindField(QStringLiteral("id"));
        if (!id)
            return -1.0;
        Pinger pinger;
        // Idle: the window waits for events.
        pinger.start();
        const Clock::time_point idleEnd = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < idleEnd)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        pinger.stop();
        figures.idlePingMs = pinger.worstMs;
        pinger.start();
        bench::ProcessCpuTimer timer;
        bench::Timer wall;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(rowsView, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(rowsView, &release);
        bench::paint(grid);
        figures.jumpSeconds = timer.seconds();
        figures.waitSeconds = wall.seconds();
        pinger.stop();
        figures.pingMs = pinger.worstMs;
        // The cursor on the last row, the grid's current row showing it, or the figure is none.
        const QModelIndex current = rowsView->currentIndex();
        const bool shown = current.isValid() && current.row() == rowsView->model()->rowCount() - 1
                           && rowsView->viewport()->rect().intersects(rowsView->visualRect(current));
        if (id->AsLargeInt() != rows || vm.DataSet().RecNo() != rows || !shown) {
            std::fprintf(stderr, "Ctrl+End left the cursor on id %lld, row %d (shown: %d)\n", id->AsLargeInt(),
                         vm.DataSet().RecNo(), int(shown));
            figures.jumpSeconds = -1;
        }
        return figures.jumpSeconds;
    });
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    bench::ScratchHome home;
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        bench::WindowLibraries libraries;
        const qint64 rows = quick ? 100000 : 5000000;
        const QString file = bench::rowsFixture(driver, rows);
        // The best of a few runs, the first warming the library and the file.
        Figures ours = dataTabEnd(driver, file, rows);
        double raw = rawCount(driver, file, rows);
        double rawWall = rawCount(driver, file, rows, true);
        for (int i = 0; i < (quick ? 1 : 3); ++i) {
            const Figures again = dataTabEnd(driver, file, rows);
            if (again.jumpSeconds < 0) {
                ours.jumpSeconds = -1;
                break;
            }
            ours.jumpSeconds = std::min(ours.jumpSeconds, again.jumpSeconds);
            ours.waitSeconds = std::min(ours.waitSeconds, again.waitSeconds);
            // The worst answer is the one that counts.
            ours.pingMs = std::max(ours.pingMs, again.pingMs);
            ours.idlePingMs = std::max(ours.idlePingMs, again.idlePingMs);
            raw = std::min(raw, rawCount(driver, file, rows));
            rawWall = std::min(rawWall, rawCount(driver, file, rows, true));
        }
        if (ours.jumpSeconds < 0 || raw < 0 || rawWall < 0)
            return 1;
        const std::string size = quick ? "100k" : "5m";
        bench::report("grid_ctrl_end_" + size, ours.jumpSeconds * 1000, "cpu_ms", raw * 1000, "<=1.5");
        bench::report("grid_ctrl_end_" + size + "_wait", ours.waitSeconds * 1000, "ms", rawWall * 1000, "<=1.5");
        bench::report("grid_ctrl_end_" + size + "_ping", ours.pingMs, "ms", ours.idlePingMs, "value<100");
        return 0;
    });
}
