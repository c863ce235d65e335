// A click on a column's header in the Data tab over the shared 5,000,000-row file, from the
// click to the first screen of the sorted rows painted, beside a raw sqlite3 loop reading the
// first page of the same order (ORDER BY ... LIMIT <page>) from the same file; and how late the
// window answered a call posted to it every 5 ms while it sorted, beside how late it answers
// when idle. The sort runs on a worker while the window is served, so the processor time is the
// whole process's (every thread's), and the time the user waits is printed beside it.
#include "BenchDataTab.h"
#include "BenchGrid.h"
#include "BenchSQLite.h"
#include "BenchWindow.h"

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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vmx;

namespace {

using Clock = std::chrono::steady_clock;

// Posts a call to the window's thread every 5 ms and keeps the longest wait for one to be
// served while measuring.
class Pinger : public QObject
{
public:
    Pinger()
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_done; })) {
                const Clock::time_point posted = Clock::now();
                QMetaObject::invokeMethod(this, [this, posted] {
                    if (measuring)
                        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
                }, Qt::QueuedConnection);
            }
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
    bool measuring = false;
    double worstMs = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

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

// The first page of the order read by a raw loop: prepare, step the page's rows, reading each
// column as text, finalize. Processor time, or with wall set the time it took.
double rawFirstPage(TSQLite3Driver &d, const QString &file, const char *sql, int page, bool wall = false)
{
    sqlite3 *db = nullptr;
    if (d.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    bench::CpuTimer timer;
    bench::Timer clock;
    sqlite3_stmt *stmt = nullptr;
    d.sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    int rows = 0;
    while (rows < page && d.sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < d.sqlite3_column_count(stmt); ++c)
            d.sqlite3_column_text(stmt, c);
        ++rows;
    }
    d.sqlite3_finalize(stmt);
    const double seconds = wall ? clock.seconds() : timer.seconds();
    d.sqlite3_close(db);
    return rows == page ? seconds : -1;
}

struct Figures
{
    double sortSeconds = -1;
    double waitSeconds = -1;
    double pingMs = -1;
    double idlePingMs = -1;
};

// The Data tab's grid sorted by a click on the "name" column's header.
Figures dataTabSort(TSQLite3Driver &driver, const QString &file)
{
    Figures figures;
    bench::withDataTab(driver, file, QStringLiteral("t"), [&](const auto &open, auto &vm, taviro::TTaviroDataView &view) {
        open();
        taviro::TSQLiteDBGrid &grid = *view.Grid();
        TField *name = vm.DataSet().FindField(QStringLiteral("name"));
        const int column = grid.ColumnOfField(name);
        if (column < 0)
            return -1.0;
        Pinger pinger;
        // Idle: the window waits for events.
        pinger.measuring = true;
        const Clock::time_point idleEnd = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < idleEnd)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        figures.idlePingMs = pinger.worstMs;
        pinger.worstMs = 0;
        bench::ProcessCpuTimer timer;
        bench::Timer wall;
        clickHeader(*grid.View()->horizontalHeader(), column);
        bench::paint(grid);
        figures.sortSeconds = timer.seconds();
        figures.waitSeconds = wall.seconds();
        pinger.measuring = false;
        figures.pingMs = pinger.worstMs;
        // The click sorted the rows, or the figure is none.
        if (vm.DataSet().OrderClause().isEmpty()) {
            std::fprintf(stderr, "the click did not sort the rows\n");
            figures.sortSeconds = -1;
        }
        return figures.sortSeconds;
    });
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    bench::ScratchHome home;
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        bench::WindowLibraries libraries;
        const QString file = bench::rowsFixture(driver, quick ? 100000 : 5000000);
        const QByteArray reference = "select * from t order by name limit " + QByteArray::number(BufferedDataPageSize);
        // The best of a few runs, the first warming the library and the file.
        Figures ours = dataTabSort(driver, file);
        double raw = rawFirstPage(driver, file, reference.constData(), BufferedDataPageSize);
        double rawWall = rawFirstPage(driver, file, reference.constData(), BufferedDataPageSize, true);
        for (int i = 0; i < (quick ? 2 : 3); ++i) {
            const Figures again = dataTabSort(driver, file);
            if (again.sortSeconds >= 0 && (ours.sortSeconds < 0 || again.sortSeconds < ours.sortSeconds))
                ours.sortSeconds = again.sortSeconds;
            if (again.sortSeconds >= 0 && (ours.waitSeconds < 0 || again.waitSeconds < ours.waitSeconds))
                ours.waitSeconds = again.waitSeconds;
            // The worst answer is the one that counts.
            ours.pingMs = std::max(ours.pingMs, again.pingMs);
            ours.idlePingMs = std::max(ours.idlePingMs, again.idlePingMs);
            raw = std::min(raw, rawFirstPage(driver, file, reference.constData(), BufferedDataPageSize));
            rawWall = std::min(rawWall, rawFirstPage(driver, file, reference.constData(), BufferedDataPageSize, true));
        }
        if (ours.sortSeconds < 0 || raw < 0 || rawWall < 0)
            return 1;
        const std::string size = quick ? "100k" : "5m";
        bench::report("grid_sort_" + size, ours.sortSeconds * 1000, "cpu_ms", raw * 1000, "<=1.5");
        bench::report("grid_sort_" + size + "_wait", ours.waitSeconds * 1000, "ms", rawWall * 1000, "<=1.5");
        bench::report("grid_sort_" + size + "_ping", ours.pingMs, "ms", ours.idlePingMs, "value<100");
        return 0;
    });
}
