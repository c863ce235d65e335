// The Data tab over the shared 10,000,000-row file: from the tab's view model being given the
// table, as a click in the schema tree gives it, to the first screen painted in the data view,
// beside the bare grid opening a query of the same table and painting its first screen.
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

double dataTabFirstPaint(TSQLite3Driver &driver, const QString &file, int &rows)
{
    return bench::dataTabFirstPaint(driver, file, QStringLiteral("t"), rows, [](const auto &work) {
        bench::CpuTimer timer;
        work();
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
        double tab = dataTabFirstPaint(driver, file, tabRows), grid = bench::gridFirstPaint(driver, file, rows);
        for (int i = 0; i < 5; ++i) {
            tab = std::min(tab, dataTabFirstPaint(driver, file, tabRows));
            grid = std::min(grid, bench::gridFirstPaint(driver, file, rows));
        }
        bench::report("datatab_open_10m", tab * 1000, "cpu_ms", grid * 1000, "<=1.5");
        return 0;
    });
}
