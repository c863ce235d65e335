// The log tab while the open database runs 100,000 statements: the log's rows, their batched
// display and the grid painting what it shows, with the event loop turning as the program's
// would, beside the same statements run with no log listening. Qt paints the log's grid partly
// on pooled threads, so both sides count the whole process's processor time (every thread's,
// idle helpers included).
#include "BenchGrid.h"
#include "BenchWindow.h"
#include "BenchSQLite.h"

#include "Taviro.DBGrid.h"
#include "Taviro.LogView.h"
#include "Taviro.LogViewModel.h"
#include "Taviro.MetadataList.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ViewModels.h"

#include <QApplication>

#include <algorithm>

using namespace vmx;

namespace {

// Runs the statements on the file, the event loop turning every hundred of them; with a log
// tab when logged. Answers the processor seconds of the whole process, the last screen painted
// included.
double runStatements(TSQLite3Driver &driver, const QString &file, int statements, bool logged, int &rowsLogged)
{
    taviro::TMetadataList list;
    list.OpenDatabase(file, QStringLiteral("rows"), false, QByteArray());
    TDLSQLiteDatabaseExt *db = list.CurrentMetadata()->Database();
    taviro::TTaviroLogViewModel log;
    QWidget sheet;
    sheet.resize(bench::GridWidth, bench::GridHeight);
    if (logged) {
        log.SetMetadataList(&list);
        TViewFactory::InitializeView(&log, &sheet);
        sheet.show();
    }
    QApplication::processEvents();
    bench::ProcessCpuTimer timer;
    for (int i = 1; i <= statements; ++i) {
        db->Execute(QStringLiteral("select name from t where id = ") + QString::number(i % 1000 + 1));
        if (i % 100 == 0)
            QApplication::processEvents();
    }
    if (auto *view = sheet.findChild<taviro::TTaviroLogView *>())
        bench::paint(*view->Grid());
    const double seconds = timer.seconds();
    rowsLogged = log.DataSet()->Active() ? log.DataSet()->RecordCount() : 0;
    log.SetMetadataList(nullptr);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    bench::ScratchHome home;
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        bench::WindowLibraries libraries;
        // The open-database list opens its connections on the process's library.
        if (!SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(DefaultSQLiteLibrary)))
            return 1;
        const QString file = bench::rowsFixture(driver, 100000);
        const int statements = quick ? 2000 : 100000;
        int rows = 0, none = 0;
        // The best of three, the first warming the library and the file.
        double logged = runStatements(driver, file, statements, true, rows);
        double bare = runStatements(driver, file, statements, false, none);
        for (int i = 0; i < 2; ++i) {
            logged = std::min(logged, runStatements(driver, file, statements, true, rows));
            bare = std::min(bare, runStatements(driver, file, statements, false, none));
        }
        if (rows == 0)
            std::fprintf(stderr, "the log holds no rows\n");
        bench::report("log_tab_100k", logged * 1000, "cpu_ms", bare * 1000, "<=3.0");
        return 0;
    });
}
