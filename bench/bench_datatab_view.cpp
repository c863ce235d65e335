// The Data tab over the shared 10,000,000-row file: from the tab's view model being given the
// table, as a click in the schema tree gives it, to the first screen painted in the data view,
// beside the bare grid opening a query of the same table and painting its first screen.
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
    TDLSQLiteDatabaseExt database(&driver);
    database.SetFileName(file);
    database.Open();
    taviro::TMetadataList list;
    double schema = 0;
    TDLSQLiteMetadata *metadata = bench::loadSchema<bench::CpuTimer>(list, database, schema);
    QObject *table = metadata->FindTable(QStringLiteral("t"));
    double seconds = -1;
    {
        taviro::TTaviroDataViewModel vm;
        QWidget sheet;
        sheet.resize(bench::GridWidth, bench::GridHeight);
        TViewFactory::InitializeView(&vm, &sheet);
        auto *view = sheet.findChild<taviro::TTaviroDataView *>();
        sheet.show();
        QApplication::processEvents();
        bench::CpuTimer timer;
        vm.SetCurrentObject(table);
        while (vm.RefreshPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        bench::paint(*view->Grid());
        seconds = timer.seconds();
        rows = bench::rowsShown(*view->Grid());
        if (!vm.DataSet().Active() || view->Grid()->View()->model()->rowCount() == 0)
            std::fprintf(stderr, "the data tab shows no rows\n");
        vm.SetCurrentObject(nullptr);
    }
    metadata->SetDatabase(nullptr);
    return seconds;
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
