// The Data tab over the shared 10,000,000-row file: from the tab's view model being given the
// table, as a click in the schema tree gives it, to the first screen painted in the data view,
// beside the bare grid opening a query of the same table and painting its first screen.
#include "BenchDataTab.h"
#include "BenchGrid.h"
#include "BenchSQLite.h"
#include "BenchSchemaList.h"

#include "Taviro.Core.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.Views.h"
#include "Taviro.MetadataList.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"
#include "Vmx.ViewModels.h"

#include <QApplication>
#include <QTemporaryDir>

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
    // The settings the tab reads stay out of the user's home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        vmx::uimodel::initialize();
        vmx::schema::initialize();
        vmx::exchange::initialize();
        vmx::ui::initialize();
        taviro::core::initialize();
        taviro::views::initialize();
        const QString file = bench::rowsFixture(driver, quick ? 100000 : 10000000);
        // The best of a few runs, the first warming the library and the file.
        int rows = 0, tabRows = 0;
        double tab = dataTabFirstPaint(driver, file, tabRows), grid = bench::gridFirstPaint(driver, file, rows);
        for (int i = 0; i < 5; ++i) {
            tab = std::min(tab, dataTabFirstPaint(driver, file, tabRows));
            grid = std::min(grid, bench::gridFirstPaint(driver, file, rows));
        }
        bench::report("datatab_open_10m", tab * 1000, "cpu_ms", grid * 1000, "<=1.5");
        taviro::views::finalize();
        taviro::core::finalize();
        vmx::ui::finalize();
        vmx::exchange::finalize();
        vmx::schema::finalize();
        vmx::uimodel::finalize();
        return 0;
    });
}
