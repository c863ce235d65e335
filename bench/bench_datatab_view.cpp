// The Data tab over the shared 10,000,000-row file: from the tab's view model being given the
// table, as a click in the schema tree gives it, to the first screen painted in the data view,
// beside the bare grid opening a query of the same table and painting its first screen. The tab
// reads its rows as served work, whose first step runs on a thread of its own, and Qt paints
// partly on pooled threads: the processor time is the whole process's (every thread's, idle
// helpers included), on both sides, and the time the user waits is printed beside it.
#include "BenchDataTab.h"
#include "BenchGrid.h"
#include "BenchWindow.h"
#include "BenchSQLite.h"
#include "BenchSchemaList.h"

#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.MetadataList.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.ViewModels.h"

#include <QApplication>

#include <algorithm>

using namespace vmx;

namespace {

// Processor seconds; Wall receives the seconds the user waited.
double dataTabFirstPaint(TSQLite3Driver &driver, const QString &file, int &rows, double &wall)
{
    return bench::dataTabFirstPaint(driver, file, QStringLiteral("t"), rows, [&wall](const auto &work) {
        bench::ProcessCpuTimer timer;
        bench::Timer clock;
        work();
        wall = clock.seconds();
        return timer.seconds();
    });
}

} // namespace

int main(int argc, char **argv)
{
    bench::ScratchHome home;
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        bench::WindowLibraries libraries;
        const QString file = bench::rowsFixture(driver, quick ? 100000 : 10000000);
        // The best of a few runs, the first warming the library and the file.
        int rows = 0, tabRows = 0;
        double tabWait = 0, gridWait = 0;
        double tab = dataTabFirstPaint(driver, file, tabRows, tabWait);
        double grid = bench::gridFirstPaint(driver, file, rows, &gridWait);
        for (int i = 0; i < 5; ++i) {
            double wait = 0;
            const double t = dataTabFirstPaint(driver, file, tabRows, wait);
            // A run that showed no rows fails the figure.
            tab = t < 0 || tab < 0 ? -1 : std::min(tab, t);
            tabWait = std::min(tabWait, wait);
            grid = std::min(grid, bench::gridFirstPaint(driver, file, rows, &wait));
            gridWait = std::min(gridWait, wait);
        }
        if (tab < 0)
            return 1;
        bench::report("datatab_open_10m", tab * 1000, "cpu_ms", grid * 1000, "<=1.5");
        bench::report("datatab_open_10m_wait", tabWait * 1000, "ms", gridWait * 1000, "<=1.5");
        return 0;
    });
}
