// The integrity check through the program's window: the Database tab of the main window over a
// file of 5,000,000 rows (about 800 MB), its Check button clicked as a user clicks it, until the
// check's result shows. Beside it, the sqlite3 shell's `pragma integrity_check` of the same file
// in the same run, the file read from the page cache by both (it is read through once first, and
// the two sides take turns):
// - check_5m_window: processor seconds of the whole process (the window hands the check's step
//   to another thread and serves its events meanwhile) against the shell's;
// - check_5m_window_wait: the seconds the user waits against the shell's;
// - check_5m_window_ping: the longest a call posted to the window every 5 ms waited to be
//   served, in the window thread's own time.
// The full run then checks a file of 20,000,000 rows (3.3 GB) the same way, its pages put out
// of the system's cache before each side's check, so that both read it from the disk
// (check_20m_cold_window and its _wait and _ping).
// The run fails when the result shown is not the shell's (ok or the faults it lists), when the
// check offered no Stop while it ran, or when a figure misses its goal. A damaged copy of a
// small file of the same rows is checked as well, in the quick run too: the window must list
// the faults SQLite's own check lists through the same library (as many as the shell's, whose
// words may be another version's).
#include "BenchSQLite.h"
#include "BenchWindowRun.h"
#include "DamagedFile.h"
#include "SQLiteRows.h"

#include "Taviro.DbPropertiesView.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MemoMessage.h"
#include "Taviro.MetadataList.h"
#include "Vmx.Button.h"
#include "Vmx.MessageDlg.h"
#include "Vmx.Memo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

using namespace vmx;

namespace {

// A side's times, and the result as it showed it: "ok", or the faults listed one to a line.
struct Check
{
    bench::WindowFigures figures;
    QString result;
};

// The file's pages put out of the system's cache, as those of a file larger than the cache
// are when its check comes to them: each side's check reads them from the disk. False when the
// file cannot be opened.
bool dropFromCache(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return true;
}

// Every byte of the file read once, so that neither side pays for the disk.
bool readThrough(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (f.read(chunk.data(), chunk.size()) > 0) {
    }
    return true;
}

// The shell's check of the file: its result's lines, and its processor and wall seconds.
Check shellCheck(const QString &file)
{
    Check check;
    const QString shell = bench::referenceShell();
    if (shell.isEmpty())
        return check;
    QProcess p;
    bench::ProcessCpuTimer processor;
    bench::Timer wall;
    p.start(shell, {QStringLiteral("-readonly"), file, QStringLiteral("pragma integrity_check")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "shell check: %s\n", p.readAllStandardError().constData());
        return check;
    }
    check.figures.wall = wall.seconds();
    check.figures.cpu = processor.childSeconds();
    check.result = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return check;
}

// Notes the moment the check's answer shows (OnShown is called then), and what it says, and
// closes it as the user would once it is read: the message box for "ok", the list of faults
// otherwise.
class ResultReader : public QObject
{
public:
    ResultReader(std::function<void()> onShown, QString &result) : m_onShown(std::move(onShown)), m_result(result)
    {
        QApplication::instance()->installEventFilter(this);
    }
    ~ResultReader() override { QApplication::instance()->removeEventFilter(this); }
    bool shown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || shown)
            return false;
        QString text;
        if (auto *box = qobject_cast<TMessageForm *>(watched)) {
            text = box->MessageText;
            const QString title = QStringLiteral("Integrity check result: ");
            if (text.startsWith(title))
                text = text.mid(title.size());
        } else if (auto *list = qobject_cast<taviro::TfrmMemoMessage *>(watched)) {
            text = list->mmoMessage->toPlainText();
        } else {
            return false;
        }
        m_onShown();
        m_result = text.trimmed();
        shown = true;
        QPointer<QDialog> dialog = static_cast<QDialog *>(watched);
        QMetaObject::invokeMethod(
            this,
            [dialog] {
                if (dialog)
                    dialog->reject();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void()> m_onShown;
    QString &m_result;
};

// The Stop on offer, as the user sees it: looked for among all the window's widgets at most every
// 50 ms, and once found kept while it shows. The user pokes the window every 5 ms, and a search
// of every widget at each poke would be the benchmark's cost, counted as the program's.
class StopLook
{
public:
    QWidget *operator()()
    {
        if (m_found && m_found->isVisible() && m_found->isEnabled())
            return m_found;
        if (m_looked.isValid() && m_looked.elapsed() < 50)
            return nullptr;
        m_looked.start();
        m_found = testsupport::TPingingUser::servedWorkStop();
        return m_found;
    }

private:
    QPointer<QWidget> m_found;
    QElapsedTimer m_looked;
};

// The program's main window over the file, its Database tab shown; Check clicked.
Check checkInWindow(const QString &database, const QString &alias = QStringLiteral("check"))
{
    Check check;
    bench::MainWindow window(database, alias);
    taviro::TTaviroMainViewModel *vm = window.vm;
    taviro::TTaviroMainForm *form = window.form.get();
    // The window opens the files of its last session too: the one checked is the one opened.
    if (QObject *opened = vm->MetadataList()->GetMetadata(database))
        vm->MetadataList()->SetCurrentObject(opened);
    vm->acViewDatabaseTabExecute(nullptr);
    auto *view = form->findChild<taviro::TTaviroDbPropertiesView *>();
    bench::Timer opening;
    while ((!view || !view->FIntegrityCheckButton->isVisible() || !view->FIntegrityCheckButton->isEnabled())
           && opening.seconds() < 60) {
        testsupport::waitForEvents(20);
        view = form->findChild<taviro::TTaviroDbPropertiesView *>();
    }
    if (!view || !view->FIntegrityCheckButton->isVisible()) {
        std::fprintf(stderr, "the Database tab shows no Check button\n");
        return check;
    }
    // The tab's own reads of the file's properties are over before the click.
    for (bench::Timer settling; settling.seconds() < 0.3;)
        testsupport::waitForEvents(20);
    QWidget *button = view->FIntegrityCheckButton;
    testsupport::TPingingUser user(StopLook{});
    user.pressStop = false;
    bool shown = false;
    check.figures = bench::pokedWhile(user, [&](const auto &done) {
        // The check runs apart: the window's own loop waits for events until its answer shows.
        // A loop of processEvents calls would spin instead (they wait for nothing), and its
        // processor time would be counted as the window's.
        QEventLoop waiting;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &waiting, &QEventLoop::quit);
        limit.start(3600 * 1000);
        ResultReader reader(
            [&] {
                done();
                waiting.quit();
            },
            check.result);
        QTest::mouseClick(button, Qt::LeftButton);
        if (!reader.shown)
            waiting.exec();
        shown = reader.shown;
    });
    if (!shown) {
        std::fprintf(stderr, "the check showed no result\n");
        check.figures.cpu = check.figures.wall = -1;
    }
    return check;
}

// A copy of File with two pages of its rows written over by others, as a disk's misdirected
// writes leave them. Empty when it cannot be made.
QString damagedCopy(const QString &file, const QTemporaryDir &dir)
{
    const QString copy = dir.filePath(QStringLiteral("damaged.db"));
    QFile::remove(copy);
    if (!dir.isValid() || !QFile::copy(file, copy) || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner))
        return QString();
    // The page size as the file's header gives it (bytes 16 and 17, big-endian; 1 is 65536).
    QFile header(copy);
    if (!header.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = header.read(18);
    if (head.size() < 18)
        return QString();
    const int stored = (quint8(head[16]) << 8) | quint8(head[17]);
    const int pageSize = stored == 1 ? 65536 : stored;
    const int pages = pageSize > 0 ? int(QFileInfo(copy).size() / pageSize) : 0;
    if (pages < 10)
        return QString();
    try {
        testing_support::CopyPage(copy, pages / 3, 2 * pages / 3);
        testing_support::CopyPage(copy, pages / 4, 3 * pages / 4);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "damaging the copy: %s\n", e.what());
        return QString();
    }
    return copy;
}

// SQLite's own check of the file, through the library the window loads: the text of its faults
// is that library's (the shell's may be of another version).
QString libraryCheck(TSQLite3Driver &driver, const QString &file)
{
    sqlite3 *db = nullptr;
    QStringList rows{QStringLiteral("cannot open the file")};
    if (driver.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        rows = testsupport::SQLiteRows(driver, db, QStringLiteral("pragma integrity_check"));
    driver.sqlite3_close(db);
    return rows.join(u'\n').trimmed();
}

// The window's check of a damaged file lists the faults SQLite's lists, which the shell's finds too.
bool damagedFileReportedAsBySQLite(TSQLite3Driver &driver)
{
    const QTemporaryDir dir;
    const QString damaged = damagedCopy(bench::rows8Fixture(driver, 20000), dir);
    if (damaged.isEmpty()) {
        std::fprintf(stderr, "check: no damaged copy to check\n");
        return false;
    }
    const QString shell = shellCheck(damaged).result, library = libraryCheck(driver, damaged);
    const Check o = checkInWindow(damaged, QStringLiteral("damaged"));
    if (shell.isEmpty() || shell == QStringLiteral("ok") || library == QStringLiteral("ok")) {
        std::fprintf(stderr, "check: a fault of the damaged copy is not found (the shell: \"%s\", the library: \"%s\")\n",
                     qPrintable(shell), qPrintable(library));
        return false;
    }
    if (o.result != library || shell.count(u'\n') != library.count(u'\n')) {
        std::fprintf(stderr, "check of the damaged copy: the window says \"%s\", SQLite \"%s\", the shell \"%s\"\n",
                     qPrintable(o.result.left(400)), qPrintable(library.left(400)), qPrintable(shell.left(400)));
        return false;
    }
    std::printf("check_damaged: the window lists SQLite's %d lines, as many as the shell's\n", int(library.count(u'\n')) + 1);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBench(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        const qint64 rows = quick ? 20000 : 5000000;
        const QString file = bench::rows8Fixture(driver, rows);
        if (file.isEmpty() || !readThrough(file)) {
            std::fprintf(stderr, "no fixture to check\n");
            return 1;
        }
        // Turns, the shell first: each side's best, the window's worst wait.
        bench::WindowRun run(quick ? "check_20k_window" : "check_5m_window", bench::WindowRun::Scale::Seconds,
                             bench::WindowRun::PingGoal::Under100Ms);
        for (int turn = 0; turn < 2; ++turn) {
            const Check shell = shellCheck(file);
            const Check ours = checkInWindow(file);
            if (!run.add(ours.figures, shell.figures))
                return 1;
            if (ours.result != shell.result) {
                std::fprintf(stderr, "the window's check says \"%s\", the shell's \"%s\"\n", qPrintable(ours.result.left(400)),
                             qPrintable(shell.result.left(400)));
                return 1;
            }
        }
        if (!damagedFileReportedAsBySQLite(driver))
            return 1;
        const bool met = run.report();
        if (quick)
            return 0;
        int failed = 0;
        // A check offers Stop once the bar's delay of a second is over: the 5,000,000 rows may
        // be checked before that on a fast machine, so Stop is judged on the large file below,
        // whose check lasts a minute.
        // The small run's figures are the shell's start-up and the window's fixed costs; the
        // large one's are the goal's.
        if (!met)
            failed = 1;
        // A file of 20,000,000 rows (3.3 GB) read from the disk by each side's check, as one
        // larger than the page cache the machine gives it is: the longer the disk stretches the
        // check, the more often the window serves its events meanwhile.
        const QString large = bench::rows8Fixture(driver, 20000000);
        bench::WindowRun cold("check_20m_cold_window", bench::WindowRun::Scale::Seconds, bench::WindowRun::PingGoal::Under100Ms);
        for (int turn = 0; turn < 2; ++turn) {
            if (large.isEmpty() || !dropFromCache(large)) {
                std::fprintf(stderr, "no large fixture to check\n");
                return 1;
            }
            const Check shell = shellCheck(large);
            dropFromCache(large);
            const Check ours = checkInWindow(large, QStringLiteral("cold"));
            if (!cold.add(ours.figures, shell.figures))
                return 1;
            if (ours.result != shell.result) {
                std::fprintf(stderr, "the window's check of the large file says \"%s\", the shell's \"%s\"\n",
                             qPrintable(ours.result.left(400)), qPrintable(shell.result.left(400)));
                return 1;
            }
        }
        if (!cold.report())
            failed = 1;
        if (!cold.window.stopOffered) {
            std::fprintf(stderr, "check of the large file: no Stop was offered during it\n");
            failed = 1;
        }
        return failed;
    });
}
