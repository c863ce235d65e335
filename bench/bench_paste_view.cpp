// A paste of 1,000,000 comma-separated rows through the program's window: the generated table of
// eight columns written as CSV by the program's own writer is put on the clipboard as another
// program's text, Ctrl+V is pressed in the Data tab's grid over an empty table of the same
// columns, the field-mapping dialog is answered with OK as soon as it shows, and the paste ends
// with its count of rows in the status bar. Beside it, the sqlite3 shell's ".import --csv" of the
// same file into the same kind of table, in the same run:
// - paste_csv_1m_window: processor seconds of the whole process (the window hands steps to
//   other threads) against the shell's;
// - paste_csv_1m_window_wait: the seconds the user waits against the shell's;
// - paste_csv_1m_window_ping: the longest a call posted to the window every 5 ms waited to be
//   served, in the window thread's own time.
// The run fails when the table does not hold every row, when the rows differ from the table
// copied or from what the shell stored where the two agree, or when the paste offered no Stop.
#include "BenchPaste.h"
#include "BenchWindowRun.h"

#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Vmx.Button.h"
#include "Vmx.ClipTools.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.UI.MapFields.h"
#include "Vmx.ViewModels.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace vmx;

namespace {

// The program's window over the file, its table t shown in the Data tab; the paste by Ctrl+V in
// the grid, until Status, the status bar's text, says it ended.
bench::WindowFigures pasteInWindow(const QString &database, const QByteArray &csv, QString &status)
{
    bench::WindowFigures figures;
    bench::MainWindow window(database, QStringLiteral("paste"));
    taviro::TTaviroMainViewModel *vm = window.vm;
    taviro::TTaviroMainForm *form = window.form.get();
    vm->acViewDataTabExecute(nullptr);
    vm->MetadataList()->SetCurrentObject(vm->MetadataList()->CurrentMetadata()->FindTable(QStringLiteral("t")));
    QApplication::processEvents();
    auto *data = qobject_cast<taviro::TTaviroDataViewModel *>(vm->FindTabViewModel(&taviro::TTaviroDataViewModel::staticMetaObject));
    auto *view = form->findChild<taviro::TTaviroDataView *>();
    bench::Timer opening;
    while (data && (!data->DataSet().Active() || data->RefreshPending()) && opening.seconds() < 60)
        testsupport::waitForEvents(20);
    if (!data || !view || !data->DataSet().Active()) {
        std::fprintf(stderr, "the Data tab shows no table\n");
        return figures;
    }
    taviro::TSQLiteDBGrid &grid = *view->Grid();
    {
        auto *mime = new QMimeData;
        mime->setData(TextClipboardFormat, csv);
        QApplication::clipboard()->setMimeData(mime);
    }
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        if (auto *mapping = qobject_cast<TfrmFieldMapping *>(QApplication::activeModalWidget());
            mapping && mapping->isVisible()) {
            answer.stop();
            mapping->FOKButton->click();
        }
    });
    answer.start(1);
    grid.View()->setFocus();
    QApplication::processEvents();
    testsupport::TPingingUser user(grid);
    user.pressStop = false;
    figures = bench::pokedWhile(user, [&](const auto &) {
        QTest::keyClick(grid.View(), Qt::Key_V, Qt::ControlModifier);
        for (bench::Timer waited; !vm->RowsAffectedStatus().endsWith(QStringLiteral("pasted")) && waited.seconds() < 600;)
            testsupport::waitForEvents(20);
    });
    status = vm->RowsAffectedStatus();
    QApplication::clipboard()->clear();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBench(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        const qint64 total = quick ? 2000 : 1000000;
        const QString fixture = bench::rows8Fixture(driver, total);
        bench::PasteFiles files;
        bench::makePasteFiles(driver, fixture, QStringLiteral("paste-view"), files);
        if (!files.Made)
            return 1;
        const QString &shellDb = files.ShellDb, &oursDb = files.OursDb, &csvFile = files.CsvFile;
        const QByteArray &csv = files.Csv;
        bench::WindowFigures shell;
        shell.wall = bench::shellImport(shellDb, csvFile, &shell.cpu, bench::referenceShell());
        QString status;
        const bench::WindowFigures ours = pasteInWindow(oursDb, csv, status);
        bench::WindowRun run(quick ? "paste_csv_2k_window" : "paste_csv_1m_window", bench::WindowRun::Scale::Seconds,
                             bench::WindowRun::PingGoal::Under100Ms);
        int failed = run.add(ours, shell) ? 0 : 1;
        // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
        if (!run.report() && !quick)
            failed = 1;
        const QString counted = QStringLiteral("%1 rows pasted").arg(total);
        if (status != counted) {
            std::fprintf(stderr, "paste: the status bar says \"%s\", not \"%s\"\n", qPrintable(status), qPrintable(counted));
            failed = 1;
        }
        if (!quick && !ours.stopOffered) {
            std::fprintf(stderr, "paste: no Stop was offered during it\n");
            failed = 1;
        }
        // Every value the text carries arrives as it was in the table copied, and as the shell
        // stored it where the two agree.
        const QString expected = bench::pastedTableDigest(driver, fixture);
        const QString pasted = bench::pastedTableDigest(driver, oursDb);
        if (pasted != expected || !pasted.startsWith(QString::number(total) + u':')) {
            std::fprintf(stderr, "paste: the values differ from the table copied: %s against %s\n", qPrintable(pasted),
                         qPrintable(expected));
            failed = 1;
        }
        const QString sample = bench::pastedSample(driver, oursDb);
        const QString imported = bench::pastedSample(driver, shellDb);
        if (sample != imported) {
            std::fprintf(stderr, "paste: the rows differ from the shell's import:\n%s\nagainst\n%s\n",
                         qPrintable(sample.left(400)), qPrintable(imported.left(400)));
            failed = 1;
        }
        return failed;
    });
}
