// The grid's paste of comma-separated rows into an empty table, over the generated table of eight
// columns written as CSV by the program's own writer, put on the clipboard as another program's
// text:
// - paste_csv_1m: the grid's own paste, from reading the clipboard (detection, reading every
//   row) through the field-mapping dialog, answered with OK, to the released savepoint,
//   beside the sqlite3 shell's ".import --csv" of the same file into the same empty table;
// - paste_memory_1m: the peak memory the paste adds, beside the size of the CSV text.
// A paste that leaves any other number of rows in the table, or rows that differ from the
// shell's, fails the run.
#include "BenchPaste.h"

#include "Vmx.Button.h"
#include "Vmx.ClipData.h"
#include "Vmx.ClipTools.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Exchange.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.Schema.h"
#include "Vmx.UI.MapFields.h"
#include "Vmx.UI.MapFields.Intf.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTimer>

using namespace vmx;

namespace {

struct PasteFigures
{
    double seconds = 0;
    qint64 addedKb = 0;
    qint64 rows = 0;
};

PasteFigures paste(TSQLite3Driver &driver, const QString &database, const QByteArray &csv)
{
    PasteFigures figures;
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(database);
    db.Open();
    TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(QStringLiteral("select * from t"));
    TDataSource source;
    source.SetDataSet(&ds);
    TVmxDBGridDX grid;
    grid.SetDataSource(&source);
    ds.Open();
    grid.show();
    QApplication::processEvents();
    // The grid's paste asks for the pairing as the program's grid command does; the dialog is
    // answered with OK as soon as it shows.
    grid.SetOnMapFields([](TDataSet &from, TDataSet &to, QStringList &sourceFields, QStringList &destFields,
                           const QString &prompt, TPasteOptions &options) {
        GetMapFields()->DataMapFields(&from, &to, prompt, destFields, sourceFields, &options);
    });
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        if (auto *form = qobject_cast<TfrmFieldMapping *>(QApplication::activeModalWidget()); form && form->isVisible()) {
            answer.stop();
            form->FOKButton->click();
        }
    });
    answer.start(1);
    {
        auto *mime = new QMimeData;
        mime->setData(TextClipboardFormat, csv);
        QApplication::clipboard()->setMimeData(mime);
    }
    // The peak from here on, not since the process started.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const qint64 before = bench::statusKb("VmRSS");
    bench::Timer timer;
    grid.PasteData(QString(), true);
    figures.seconds = timer.seconds();
    figures.addedKb = bench::statusKb("VmHWM") - before;
    QApplication::clipboard()->clear();
    figures.rows = db.GetStringValue(QStringLiteral("select count(*) from t")).toLongLong();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        bench::ExchangeLibraries libraries;
        bench::Libraries ui{{vmx::ui::initialize, vmx::ui::finalize}};
        const qint64 total = quick ? 2000 : 1000000;
        const QString fixture = bench::rows8Fixture(driver, total);
        bench::PasteFiles files;
        bench::makePasteFiles(driver, fixture, QStringLiteral("paste"), files);
        if (!files.Made)
            return 1;
        const QString &shellDb = files.ShellDb, &oursDb = files.OursDb, &csvFile = files.CsvFile;
        const QByteArray &csv = files.Csv;
        const double shellSeconds = bench::shellImport(shellDb, csvFile);
        const PasteFigures ours = paste(driver, oursDb, csv);
        bench::report("paste_csv_1m", ours.seconds, "s", shellSeconds, "<=2");
        bench::report("paste_memory_1m", double(ours.addedKb) / 1024, "MB",
                      double(csv.size()) / 1048576, "<=3");
        int failed = 0;
        if (ours.rows != total) {
            std::fprintf(stderr, "paste: %lld rows in the table, not %lld\n", qlonglong(ours.rows), qlonglong(total));
            failed = 1;
        }
        // Every value the text carries arrives as it was in the table copied.
        const QString expected = bench::pastedTableDigest(driver, fixture);
        const QString pasted = bench::pastedTableDigest(driver, oursDb);
        if (pasted != expected) {
            std::fprintf(stderr, "paste: the values differ from the table copied: %s against %s\n", qPrintable(pasted),
                         qPrintable(expected));
            failed = 1;
        }
        return failed;
    });
}
