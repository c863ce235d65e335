// The driver process: the program's own start-up, its main window on the display, and the steps
// of a list replayed on it as a user gives them (keys, clicks, the window's own commands, typed
// text), every modal dialog answered, every step logged before it runs. It judges what it can
// see itself: an internal error handed to the program's error display (which then shows it as
// it would), a window that stops answering a ping, another process let to write a file that the
// program holds a write transaction on, a stretch of steps that only read but changed a file's
// bytes, a database file that is no longer sound, a Stop pressed during a step's work that did
// not end it or left the grid other than it was.
#include "RandomUse.h"

#include "LockJudge.h"
#include "WindowSystem.h"

#include "Taviro.Application.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.DesignView.h"
#include "Taviro.MainActions.h"
#include "Taviro.MainMenus.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaTree.h"
#include "Taviro.TerminationSignals.h"
#include "Taviro.Views.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.MetadataList.h"
#include "Vmx.BarManager.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Data.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Actions.h"
#include "Vmx.Exceptions.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.MessageDlg.h"
#include "Vmx.PageControl.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.Sql.h"
#include "Vmx.SynMemo.h"
#include "Vmx.System.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.UserErrors.h"
#include "Vmx.ViewModels.h"
#include "WindowThreadTime.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QMessageBox>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace randomuse {

namespace {

using namespace std::chrono_literals;

void say(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// ---- The files the run opened as databases
//
// SQLite's own open of a database file (the main file of a connection or of an attached
// database), whatever the road (the tree, File > New, an attach, a backup's or a repair's copy),
// is noted in a list beside the run's files that every driver of the run adds to. Only those
// files are judged at the run's end: another file may begin with SQLite's header and be no
// database at all (a database loaded into the text editor as text and saved under another name).

// The loaded library's default file system with its open noting the name; the library's own
// default is called for everything.
struct TNotingVfs
{
    sqlite3_vfs vfs;
    sqlite3_vfs *original;
};

struct TOpenedDatabases
{
    std::mutex mutex;
    QString listFile;
    QSet<QString> noted;
    // Libraries whose default file system notes the opens, one each.
    std::map<void *, std::unique_ptr<TNotingVfs>> followed;
};

TOpenedDatabases &openedDatabases()
{
    static TOpenedDatabases opened;
    return opened;
}

int noteOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    if (name && (flags & SQLITE_OPEN_MAIN_DB)) {
        TOpenedDatabases &opened = openedDatabases();
        const QString path = QFileInfo(QString::fromUtf8(name)).absoluteFilePath();
        std::lock_guard lock(opened.mutex);
        if (!opened.noted.contains(path)) {
            opened.noted.insert(path);
            QFile list(opened.listFile);
            if (list.open(QIODevice::Append))
                list.write(path.toUtf8() + '\n');
        }
    }
    sqlite3_vfs *original = reinterpret_cast<TNotingVfs *>(vfs)->original;
    return original->xOpen(original, name, file, flags, outFlags);
}

// Notes the opens of the library loaded now, from here on; call again whenever the program may
// have loaded another. The list exists from the first call on: without it every file is judged.
void followDatabaseOpens(const QString &listFile = QString())
{
    TOpenedDatabases &opened = openedDatabases();
    if (!listFile.isEmpty()) {
        opened.listFile = listFile;
        QFile list(listFile);
        if (list.open(QIODevice::Append))
            list.close();
    }
    vmx::TSQLite3Driver *driver = vmx::SQLite3Driver();
    void *library = driver->DriverLoaded() ? driver->DLLHandle() : nullptr;
    if (!library || opened.listFile.isEmpty() || opened.followed.count(library))
        return;
    using TFind = sqlite3_vfs *(*)(const char *);
    using TRegister = int (*)(sqlite3_vfs *, int);
    const auto find = reinterpret_cast<TFind>(::dlsym(library, "sqlite3_vfs_find"));
    const auto add = reinterpret_cast<TRegister>(::dlsym(library, "sqlite3_vfs_register"));
    sqlite3_vfs *original = find ? find(nullptr) : nullptr;
    if (!original || !add) {
        // Nothing can tell the databases apart: all are judged, as a file of SQLite's.
        QFile::remove(opened.listFile);
        say(QStringLiteral("the opens of database files cannot be followed: every file is judged"));
        return;
    }
    auto noting = std::make_unique<TNotingVfs>();
    noting->vfs = *original;
    noting->vfs.zName = "random-use-noting";
    noting->vfs.xOpen = &noteOpen;
    noting->vfs.pNext = nullptr;
    noting->original = original;
    if (add(&noting->vfs, 1) == SQLITE_OK)
        opened.followed.emplace(library, std::move(noting));
}

// The files the run opened as databases, by absolute name; nothing when they are not known.
std::optional<QSet<QString>> databasesOpened()
{
    TOpenedDatabases &opened = openedDatabases();
    QFile list(opened.listFile);
    if (opened.listFile.isEmpty() || !list.open(QIODevice::ReadOnly))
        return std::nullopt;
    QSet<QString> names;
    for (const QByteArray &line : list.readAll().split('\n'))
        if (!line.isEmpty())
            names.insert(QString::fromUtf8(line));
    return names;
}

// Keeps the program from starting a browser or a mail program.
class TUrlSink : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &url) { say(QStringLiteral("  url not opened: ") + url.toString()); }
};

// The other program on the same files: this binary again, one statement per process. Its
// output; TookWriteLock when it held the file's write lock at some point.
QString runOutside(const QString &program, const QString &file, const QString &sql, bool &tookWriteLock)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {QStringLiteral("--outside"), file, sql});
    // The window keeps answering while the other program works.
    FinishServed(process, 20000);
    const QString output = QString::fromUtf8(process.readAll()).trimmed();
    tookWriteLock = output.contains(QLatin1String("write lock taken"));
    say(QStringLiteral("  outside: ") + output);
    return output;
}

// What SQLite itself says of a connection of the program, asked without waiting for it: a
// worker may be inside a step on it that does not return.
class TTransactionProbe
{
public:
    enum TState { tsUnknown, tsNone, tsWrite };

    // Whether the connection's main database is inside a write transaction; Library is the
    // handle of the library the connection was opened through.
    TState State(void *library, sqlite3 *db)
    {
        if (library && library != m_library) {
            m_library = library;
            m_txnState = reinterpret_cast<decltype(m_txnState)>(::dlsym(library, "sqlite3_txn_state"));
            m_dbMutex = reinterpret_cast<decltype(m_dbMutex)>(::dlsym(library, "sqlite3_db_mutex"));
            m_mutexTry = reinterpret_cast<decltype(m_mutexTry)>(::dlsym(library, "sqlite3_mutex_try"));
            m_mutexLeave = reinterpret_cast<decltype(m_mutexLeave)>(::dlsym(library, "sqlite3_mutex_leave"));
        }
        if (!db || !m_txnState || !m_dbMutex || !m_mutexTry || !m_mutexLeave)
            return tsUnknown;
        sqlite3_mutex *mutex = m_dbMutex(db);
        if (mutex && m_mutexTry(mutex) != SQLITE_OK)
            return tsUnknown;
        const int state = m_txnState(db, "main");
        if (mutex)
            m_mutexLeave(mutex);
        return state == SQLITE_TXN_WRITE ? tsWrite : tsNone;
    }

private:
    void *m_library = nullptr;
    decltype(&::sqlite3_txn_state) m_txnState = nullptr;
    decltype(&::sqlite3_db_mutex) m_dbMutex = nullptr;
    decltype(&::sqlite3_mutex_try) m_mutexTry = nullptr;
    decltype(&::sqlite3_mutex_leave) m_mutexLeave = nullptr;
};

// The bytes of every database file of the folder and of its journal or write-ahead log (not
// SQLite's shared-memory index, which readers write), as digests by name; the files of Skip
// left out. A script is no database: the program saves an edited one by itself now and then.
// Read by a process of its own (RunFingerprints): a file closed by any thread of the window's
// process ends every lock SQLite's connections of that process hold on it, and another process
// may then write under a transaction the program believes it still guards.
QMap<QString, QByteArray> fingerprints(const QString &folder, const QStringList &skip)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        if (name.endsWith(QLatin1String("-shm")) || skip.contains(name))
            continue;
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (!name.endsWith(QLatin1String("-journal")) && !name.endsWith(QLatin1String("-wal"))
            && file.peek(16) != QByteArray("SQLite format 3", 16))
            continue;
        QCryptographicHash hash(QCryptographicHash::Md5);
        hash.addData(&file);
        out.insert(name, hash.result());
    }
    return out;
}

// Holds the thread it is sent to where it stands, for good: the stacks taken then show where
// it was when the run was judged, not where it went while gdb started.
void holdThread(int)
{
    for (;;)
        ::pause();
}

// The stacks of every thread of this process, as gdb reads them from outside, written to the
// output before a hang or a Stop that did not end the work ends the run: what the window's
// thread was doing is the first thing to know of it, and a kill leaves nothing to attach to.
// Window is that thread, held first when it is another one than the caller.
void sayStacks(pthread_t window)
{
    if (!::pthread_equal(window, ::pthread_self())) {
        struct sigaction hold = {};
        hold.sa_handler = holdThread;
        ::sigaction(SIGUSR2, &hold, nullptr);
        ::pthread_kill(window, SIGUSR2);
    }
    const std::string pid = std::to_string(::getpid());
    const char *args[] = {"gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "thread apply all bt 60", nullptr};
    // Where only a process's ancestors may trace it, this one lets its child in.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    pid_t child = 0;
    if (::posix_spawnp(&child, "gdb", nullptr, nullptr, const_cast<char *const *>(args), environ) != 0) {
        say(QStringLiteral("  no stacks: gdb does not start"));
        return;
    }
    for (int waited = 0; waited < 900; ++waited) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return;
        std::this_thread::sleep_for(100ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// The steady clock in ms, as the watchers of the window compare it.
qint64 now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The Data tab of the database's table t, as the user shows it: the table chosen, then the
// tab; false when the table or the tab is not there.
bool showTableRows(taviro::TTaviroMainViewModel &main, vmx::TDLSQLiteMetadata &metadata, QWidget *window)
{
    vmx::TBaseTableInfo *table = metadata.FindTable(QStringLiteral("t"));
    if (!table)
        return false;
    // The database first: choosing it makes it the current item, which the tree follows on the
    // next turns of the loop, and the table then; the commands follow the table.
    QElapsedTimer clock;
    clock.start();
    main.MetadataList()->SetCurrentMetadata(&metadata);
    while (clock.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    main.MetadataList()->SetCurrentObject(table);
    QAction *data = vmx::GetActionList(window)->Find(QStringLiteral("acViewDataTab"));
    clock.start();
    while (data && !data->isEnabled() && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!data || !data->isEnabled())
        return false;
    data->trigger();
    return true;
}

class TDriver : public QObject
{
public:
    TDriver(QList<TStep> steps, QString workDir, QString program, int first)
        : m_steps(std::move(steps)), m_workDir(std::move(workDir)), m_program(std::move(program)), m_index(first)
    {
    }

    // Before the window first shows: what its showing does (the databases it opens again, a
    // question it asks) is watched as the steps are. A dialog shown then has nobody to answer
    // it: the run ends at once with the stacks instead of waiting for its limit.
    void WatchBeforeStart()
    {
        m_windowThread = ::pthread_self();
        m_windowTime = std::make_unique<testsupport::TWindowThreadTime>(QFileInfo(m_workDir).absolutePath()
                                                                        + QStringLiteral("/disk-reference"));
        m_watchdog = std::thread([this] { watch(); });
        auto *early = new QTimer(this);
        connect(early, &QTimer::timeout, this, [this, early] {
            if (m_started) {
                early->deleteLater();
                return;
            }
            if (QWidget *modal = QApplication::activeModalWidget()) {
                say(QStringLiteral("EARLY DIALOG: \"%1\" %2 shown before the first step").arg(modal->windowTitle(), dialogText(modal)));
                sayStacks(::pthread_self());
                ::_exit(deEarlyDialog);
            }
        });
        early->start(100);
    }

    void Start(taviro::TTaviroMainViewModel *viewModel, QWidget *window)
    {
        m_started = true;
        m_viewModel = viewModel;
        m_window = window;
        window->installEventFilter(this);
        CloseMessagesDelivered();
        WatchInputArrivals([this](bool button) { inputArrived(button); });
        auto *answerer = new QTimer(this);
        connect(answerer, &QTimer::timeout, this, [this] { queueAnswer(); });
        answerer->start(40);
        vmx::TVmxMenu menus;
        taviro::InitMainMenu(menus);
        for (int i = 0; i < menus.Count(); ++i)
            if (const vmx::TVmxMenuItem *item = menus.Items(i);
                !item->ActionName().isEmpty() && !m_menuItemOf.contains(item->ActionName().toLower()))
                m_menuItemOf.insert(item->ActionName().toLower(), item->Name());
        QTimer::singleShot(200, this, [this] { next(); });
    }

    ~TDriver() override
    {
        m_stop = true;
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    int StepNumber() const { return m_index; }
    // Whether the step numbered StepNumber() had begun (and not ended) when the loop returned.
    bool InsideStep() const { return m_stepStartedMs != 0; }

protected:
    // Close requests that reach the main window from the window system (its manager's close,
    // the toolkit's quit), told when one was dropped.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close && event->spontaneous())
            ++m_closeEvents;
        // A dialog answered before and shown again (the same box, or one made anew).
        if (event->type() == QEvent::Show && watched != m_window && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isModal())
            judgeComingBack(static_cast<QWidget *>(watched), m_lastModal);
        return false;
    }

public:
    // The window is gone: what the process does after it is not judged by the ping.
    void StopWatching()
    {
        m_stop = true;
        if (m_watchdog.joinable())
            m_watchdog.join();
    }
    // The step the next driver begins with after the window closed as asked; -1 when it did not.
    int RestartAt() const { return m_restartAt; }
    int Fault() const { return m_fault; }

private:
    // The window's thread is pinged from here. While a ping is unanswered, what counts is that
    // thread's own time (see TWindowThreadTime): the processor time it spends, and the time it
    // waits for something else while this process and the disk answer promptly. Two seconds of
    // it are a hang, said at once; the process ends, as only a kill would end a hung program.
    void watch()
    {
        constexpr double hangMs = 2000;
        double sentCpu = 0, sentBlocked = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(50ms);
            const qint64 t = now();
            if (m_windowAnswered >= m_windowSent) {
                sentCpu = m_windowTime->CpuMs();
                sentBlocked = m_windowTime->BlockedMs();
                m_windowSent = t;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_windowAnswered = now();
                        if (!m_started)
                            return;
                        userTurn();
                        // Work that serves the window from inside a statement holds its timers
                        // back, the answerer's too, while a question asked there (Stop's own)
                        // waits for the user; the ping is served there.
                        queueAnswer();
                    },
                    Qt::QueuedConnection);
                continue;
            }
            const double working = m_windowTime->CpuMs() - sentCpu, waiting = m_windowTime->BlockedMs() - sentBlocked;
            if (working + waiting > hangMs) {
                const QByteArray text = "HANG: the window did not answer a ping for " + QByteArray::number(t - m_windowSent)
                                        + " ms: " + QByteArray::number(qint64(working)) + " ms of work on its thread, "
                                        + QByteArray::number(qint64(waiting))
                                        + " ms waiting while an idle event loop of the process (and the disk, for a wait on it) answered at once; during step "
                                        + QByteArray::number(m_index.load()) + "\n";
                (void)!::write(1, text.constData(), size_t(text.size()));
                sayStacks(m_windowThread);
                ::_exit(deHang);
            }
        }
    }

    // The dialogs on show are answered from a queued call, not from the caller's own slot: Qt
    // never fires a timer again while its slot runs, and a button that opens a further dialog
    // spins the loop in which that dialog must be answered.
    void queueAnswer()
    {
        if (std::exchange(m_answerQueued, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_answerQueued = false;
                answerDialogs();
            },
            Qt::QueuedConnection);
    }

    static void tally(const QString &kind, const char *outcome)
    {
        say(QStringLiteral("TALLY %1 %2").arg(kind, QLatin1String(outcome)));
    }

    void next()
    {
        if (m_fault != deOk || m_index >= m_steps.size()) {
            finish();
            return;
        }
        // Read through at(): the list is shared with the caller's, and a write access would copy
        // every step on the window's thread, which the ping counts as the window's own work.
        const TStep step = m_steps.at(m_index);
        // As a user's click on it would: the window has the keyboard again after a dialog or
        // another program had it.
        if (m_window && !QApplication::activeWindow() && !QApplication::activeModalWidget()) {
            m_window->activateWindow();
            QTest::qWaitForWindowActive(m_window, 2000);
        }
        QWidget *focus = QApplication::focusWidget();
        say(QStringLiteral("STEP %1: %2   [focus: %3]")
                .arg(m_index)
                .arg(step.ToLine(), focus ? QLatin1String(focus->metaObject()->className()) : QLatin1String("none")));
        m_answer = step.answer;
        m_dialogsThisStep = 0;
        m_dialogsShownThisStep.clear();
        m_skipped = m_disabled = false;
        m_stopDuringMs = step.stopDuringMs;
        m_inputDuringMs = step.inputDuringMs;
        m_inputGivenThisStep = false;
        m_stopPressedMs = 0;
        m_ownStopPressed = false;
        m_meansToStop = false;
        m_patientPresses = 0;
        m_stoppedGrids.clear();
        m_gridsBefore = gridStates();
        m_stepStartedMs = now();
        if (m_watching && !readOnly(step)) {
            say(QStringLiteral("  the read-only stretch ends here: this step may write"));
            m_watching = false;
        }
        try {
            if (!m_watching && noDatabaseOpen())
                reopen();
            perform(step);
        } catch (...) {
            vmx::HandleCurrentException();
        }
        // How the step went, said as soon as it returns: a driver that a judge ends, or that
        // hangs and is killed, has said it for every step before.
        tally(step.verb, m_disabled ? "disabled" : m_skipped ? "nothing" : "ran");
        if (m_restartAt >= 0)
            return;
        settle();
        endInputDuringWork();
        m_stepStartedMs = 0;
        if (step.stopDuringMs >= 0)
            tally(QStringLiteral("stop-during"), m_ownStopPressed ? "ran" : "nothing");
        if (step.inputDuringMs >= 0)
            tally(QStringLiteral("input-during"), m_inputGivenThisStep ? "ran" : "nothing");
        if (m_patientPresses > 0)
            tally(QStringLiteral("stop-patient"), "ran");
        judgeStop(step);
        judgeLocks();
        followDatabaseOpens();
        if (m_cellsAsked > 0)
            tally(QStringLiteral("accessible-cells"), "ran");
        m_cellsAsked = 0;
        if (!executing())
            m_writerStarted = false;
        ++m_index;
        QTimer::singleShot(0, this, [this] { next(); });
    }

    // After every step: no journal or log of a database is open in the program without
    // SQLite's lock on its database file (a descriptor of the file closed anywhere in the
    // process ends them all). Counted as armed when one was open to be judged.
    void judgeLocks()
    {
        int journals = 0;
        const QStringList unguarded = testsupport::UnguardedJournals(&journals);
        tally(QStringLiteral("lock-judge"), journals > 0 ? "ran" : "nothing");
        if (unguarded.isEmpty())
            return;
        say(QStringLiteral("LOCK: after step %1: %2").arg(m_index.load()).arg(unguarded.join(QStringLiteral("; "))));
        m_fault = deLock;
    }

    bool anyGridBusy() const
    {
        const QList<vmx::TVmxDBGridDX *> grids = m_window ? m_window->findChildren<vmx::TVmxDBGridDX *>() : QList<vmx::TVmxDBGridDX *>();
        return std::any_of(grids.cbegin(), grids.cend(), [](vmx::TVmxDBGridDX *grid) { return grid->Busy(); });
    }

    // What a screen reader asks of the grids on show, as the toolkit's accessibility bridge
    // answers its calls: each table's size, and the texts of its first cells and of the cell
    // with the cursor. Asked wherever the window's events are served, inside long work too: a
    // grid must answer from what it holds, never wait for a connection.
    void askCells()
    {
        if (std::exchange(m_askingCells, true))
            return;
        const auto done = qScopeGuard([this] { m_askingCells = false; });
        for (QTableView *view : visible<QTableView>(target())) {
            QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
            QAccessibleTableInterface *cells = table ? table->tableInterface() : nullptr;
            if (!cells)
                continue;
            const int rows = std::min(cells->rowCount(), 3), columns = std::min(cells->columnCount(), 3);
            QList<std::pair<int, int>> asked;
            for (int row = 0; row < rows; ++row)
                for (int column = 0; column < columns; ++column)
                    asked << std::pair{row, column};
            if (const QModelIndex current = view->currentIndex(); current.isValid())
                asked << std::pair{current.row(), current.column()};
            for (const auto &[row, column] : asked)
                if (QAccessibleInterface *cell = cells->cellAt(row, column)) {
                    (void)cell->text(QAccessible::Name);
                    ++m_cellsAsked;
                }
        }
    }

    bool executing() const
    {
        if (m_viewModel)
            for (int i = 0; i < m_viewModel->ViewModels()->Count(); ++i)
                if (auto *sql = qobject_cast<taviro::TTaviroSQLViewModel *>(m_viewModel->ViewModels()->Items(i)))
                    if (sql->Executing())
                        return true;
        return false;
    }

    // Waits, the window served meanwhile, until no statement runs or Ms have passed.
    void waitIdle(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (clock.elapsed() < ms && (clock.elapsed() < 30 || executing()));
        if (executing())
            say(QStringLiteral("  a statement still runs"));
    }

    QWidget *focused() const
    {
        if (QWidget *focus = QApplication::focusWidget())
            return focus;
        if (QWidget *active = QApplication::activeWindow())
            return active;
        return m_window;
    }

    // The window a step acts in: a window of the program that is on top, else the main one.
    QWidget *target() const
    {
        QWidget *active = QApplication::activeWindow();
        return active ? active : m_window.data();
    }

    template <class T>
    QList<T *> visible(QWidget *root) const
    {
        QList<T *> out;
        if (!root)
            return out;
        for (T *w : root->findChildren<T *>())
            if (w->isVisible() && w->isEnabled() && !w->visibleRegion().isEmpty())
                out << w;
        return out;
    }

    // The items from the menu given down to the item of that name: the submenus' own items,
    // then the item itself; empty when the menu does not hold it.
    static QList<QAction *> menuPath(QWidget *menu, const QString &itemName)
    {
        for (QAction *action : menu->actions()) {
            if (action->objectName().endsWith(u'_' + itemName, Qt::CaseInsensitive))
                return {action};
            if (QMenu *sub = action->menu()) {
                QList<QAction *> rest = menuPath(sub, itemName);
                if (!rest.isEmpty()) {
                    rest.prepend(action);
                    return rest;
                }
            }
        }
        return {};
    }

    // Waits, the window served, until the menu shows; false after a while.
    static bool waitShown(QMenu *menu)
    {
        QElapsedTimer clock;
        clock.start();
        while (menu && !menu->isVisible() && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return menu && menu->isVisible();
    }

    // The command chosen as a user chooses it: its menu in the menu bar clicked with the mouse
    // through the X server, its submenus opened, its item clicked. A command the menu bar does
    // not hold (or does not show) is given as its shortcut or button would give it.
    void chooseInMenuBar(const QString &name)
    {
        QAction *action = m_window ? vmx::GetActionList(m_window)->Find(name) : nullptr;
        auto *main = qobject_cast<QMainWindow *>(m_window.data());
        auto *bar = main ? qobject_cast<QMenuBar *>(main->menuWidget()) : nullptr;
        const QString itemName = m_menuItemOf.value(name.toLower());
        QList<QAction *> path = bar && bar->isVisible() && !itemName.isEmpty() ? menuPath(bar, itemName) : QList<QAction *>();
        const bool shown = std::all_of(path.cbegin(), path.cend(), [](QAction *item) { return item->isVisible(); });
        if (path.isEmpty() || !shown || !action || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
            tally(QStringLiteral("menu-mouse"), "nothing");
            trigger(name);
            return;
        }
        if (!action->isEnabled() || !action->isVisible()) {
            say(QStringLiteral("  %1 is not enabled").arg(name));
            m_disabled = true;
            return;
        }
        m_menuWalk = true;
        const auto done = qScopeGuard([this] { m_menuWalk = false; });
        QStringList captions;
        for (QAction *item : path)
            captions << item->text().remove(u'&');
        say(QStringLiteral("  menu: ") + captions.join(QStringLiteral(" > ")));
        bool opened = ClickOnScreen(bar->mapToGlobal(bar->actionGeometry(path[0]).center())) && waitShown(path[0]->menu());
        for (int level = 1; opened && level < path.size(); ++level) {
            QMenu *menu = path[level - 1]->menu();
            const QRect place = menu->actionGeometry(path[level]);
            if (place.isEmpty()) {
                opened = false;
                break;
            }
            const QPoint at = menu->mapToGlobal(place.center());
            if (level + 1 < path.size()) {
                opened = ClickOnScreen(at) && waitShown(path[level]->menu());
                continue;
            }
            opened = ClickOnScreen(at);
        }
        if (!opened) {
            say(QStringLiteral("  the menu did not open under the mouse: the command given as its shortcut would"));
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            tally(QStringLiteral("menu-mouse"), "nothing");
            trigger(name);
            return;
        }
        tally(QStringLiteral("menu-mouse"), "ran");
    }

    bool trigger(const QString &name)
    {
        QAction *action = m_window ? vmx::GetActionList(m_window)->Find(name) : nullptr;
        if (!action || !action->isEnabled() || !action->isVisible()) {
            say(QStringLiteral("  %1 is not enabled").arg(name));
            m_disabled = true;
            return false;
        }
        action->trigger();
        return true;
    }

    void click(QWidget *target, QPoint at, const QString &how)
    {
        if (how == u"double") {
            QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        } else if (how == u"right") {
            const int popups = m_popupsSeen;
            QTest::mouseClick(target, Qt::RightButton, {}, at);
            QCoreApplication::processEvents();
            // Where the press itself opened no popup, the request for one follows as the window
            // system sends it; the answerer chooses in what opens.
            if (popups == m_popupsSeen && target) {
                QContextMenuEvent menu(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
                QCoreApplication::sendEvent(target, &menu);
            }
        } else {
            QTest::mouseClick(target, Qt::LeftButton, {}, at);
        }
    }

    bool noDatabaseOpen() const
    {
        return m_viewModel && m_viewModel->MetadataList() && m_viewModel->MetadataList()->Count() == 0
               && !QApplication::activeModalWidget() && !QApplication::activePopupWidget();
    }

    // A user who finds no database open (every one closed, or none remembered at a restart)
    // opens one before going on, as the step draws it: a file of the recent list under File,
    // else File > Open and a database file of the folder; its questions answered to open.
    // Otherwise the commands that need a database would stay disabled for the rest of a run.
    void reopen()
    {
        const bool wereDisabled = m_disabled;
        m_reopening = true;
        const auto done = qScopeGuard([&] {
            m_reopening = false;
            m_disabled = wereDisabled;
        });
        QList<QAction *> recent = recentDatabases();
        if (!recent.isEmpty() && m_answer % 2 == 0) {
            QAction *entry = recent[int(m_answer / 2 % quint32(recent.size()))];
            say(QStringLiteral("  no database open: File > Open Recent Database > ") + entry->text());
            entry->trigger();
        } else {
            say(QStringLiteral("  no database open: File > Open Database"));
            trigger(QStringLiteral("acFileOpen"));
        }
        settle();
        const bool opened = m_viewModel && m_viewModel->MetadataList() && m_viewModel->MetadataList()->Count() > 0;
        say(QStringLiteral("  %1").arg(opened ? QStringLiteral("a database is open") : QStringLiteral("still none open")));
        tally(QStringLiteral("reopen"), opened ? "ran" : "nothing");
    }

    // The entries of File > Open Recent Database, as the menu bar shows them.
    QList<QAction *> recentDatabases() const
    {
        QMenuBar *bar = m_window ? m_window->findChild<QMenuBar *>() : nullptr;
        QList<QAction *> entries;
        if (!bar)
            return entries;
        const std::function<void(QWidget *)> walk = [&](QWidget *menu) {
            for (QAction *action : menu->actions()) {
                QMenu *sub = action->menu();
                if (!sub)
                    continue;
                if (action->objectName().endsWith(QLatin1String("_miFileReopen"), Qt::CaseInsensitive)) {
                    for (QAction *entry : sub->actions())
                        if (entry->isVisible() && entry->isEnabled() && !entry->menu() && !entry->isSeparator()
                            && !entry->text().isEmpty())
                            entries << entry;
                    return;
                }
                walk(sub);
            }
        };
        walk(bar);
        return entries;
    }

    // The steps a stretch that must leave the files as they were is made of.
    static bool readOnly(const TStep &step)
    {
        const QString &v = step.verb;
        const QString first = step.args.value(0);
        if (v == u"menu")
            return ReadOnlyActions().contains(first);
        if (v == u"key")
            return ReadOnlyKeyPool().contains(first);
        if (v == u"sql")
            return IsReadOnlyStatement(StatementPool().value(first.toInt()));
        if (v == u"tree")
            return step.args.value(1) != u"right";
        if (v == u"grid")
            return step.args.value(2) == u"click";
        return v == u"header" || v == u"tab" || v == u"stop" || v == u"wheel" || v == u"resize" || v == u"unchanged"
               || v == u"long";
    }

    void perform(const TStep &step)
    {
        const QString &v = step.verb;
        if (!m_window || !m_viewModel)
            return;
        if (v == u"menu") {
            chooseInMenuBar(step.args.value(0));
        } else if (v == u"key") {
            pressKey(step.args.value(0));
        } else if (v == u"type") {
            typeText(TypingPool().value(step.args.value(0).toInt()));
        } else if (v == u"tree") {
            QTreeView *view = m_window->findChild<taviro::TTaviroSchemaTree *>();
            if (!view || !view->isVisible()) {
                m_skipped = true;
                return;
            }
            QList<QModelIndex> rows;
            for (QModelIndex index = view->model()->index(0, 0); index.isValid(); index = view->indexBelow(index))
                rows << index;
            if (rows.isEmpty()) {
                m_skipped = true;
                return;
            }
            const QModelIndex row = rows[step.args.value(0).toInt() % rows.size()];
            view->scrollTo(row);
            say(QStringLiteral("  tree row: ") + row.data().toString());
            click(view->viewport(), view->visualRect(row).center(), step.args.value(1));
        } else if (v == u"grid") {
            QTableView *grid = pickGrid(step);
            if (!grid)
                return;
            QAbstractItemModel *model = grid->model();
            if (!model || model->rowCount() == 0 || model->columnCount() == 0) {
                click(grid->viewport(), QPoint(10, 10), step.args.value(2));
                return;
            }
            const QModelIndex cell = model->index(step.args.value(0).toInt() % model->rowCount(),
                                                  step.args.value(1).toInt() % model->columnCount());
            grid->scrollTo(cell);
            click(grid->viewport(), grid->visualRect(cell).center(), step.args.value(2));
        } else if (v == u"header") {
            clickHeader(step);
        } else if (v == u"tab") {
            const QList<QTabBar *> bars = visible<QTabBar>(m_window);
            QTabBar *bar = bars.isEmpty() ? nullptr : bars[step.args.value(0).toInt() % bars.size()];
            if (!bar || bar->count() == 0) {
                m_skipped = true;
                return;
            }
            const int index = step.args.value(1).toInt() % bar->count();
            say(QStringLiteral("  tab: ") + bar->tabText(index));
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        } else if (v == u"sql") {
            runStatement(step);
        } else if (v == u"refuse") {
            typeRefusedValue();
        } else if (v == u"twice") {
            executeTwice();
        } else if (v == u"long") {
            longWork(step);
        } else if (v == u"outside") {
            outside(step);
        } else if (v == u"toolbar") {
            QList<QToolButton *> buttons;
            for (QToolBar *bar : visible<QToolBar>(m_window))
                buttons += visible<QToolButton>(bar);
            if (buttons.isEmpty()) {
                m_skipped = true;
                return;
            }
            QToolButton *button = buttons[step.args.value(0).toInt() % buttons.size()];
            QAction *action = button->defaultAction();
            // The button shows the caption of its command as its tip.
            const QString text = action ? action->toolTip() : button->toolTip();
            if (excluded(action, text)) {
                m_skipped = true;
                return;
            }
            say(QStringLiteral("  toolbar: ") + text);
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (v == u"editor") {
            if (vmx::TVmxSynMemo *editor = currentEditor())
                QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
            else
                m_skipped = true;
        } else if (v == u"stop") {
            stop();
        } else if (v == u"button") {
            pressButton(step);
        } else if (v == u"close") {
            closeSomething();
        } else if (v == u"wheel") {
            wheel(step);
        } else if (v == u"drag") {
            drag(step);
        } else if (v == u"resize") {
            m_window->resize(step.args.value(0).toInt(), step.args.value(1).toInt());
        } else if (v == u"restart") {
            restart(step.args.value(0));
        } else if (v == u"second") {
            startSecond(step);
        } else if (v == u"accessible") {
            // A screen reader is on from here: it asks the grids for their cells whenever the
            // window's events are served.
            m_accessible = true;
            QAccessible::setActive(true);
            askCells();
        } else if (v == u"watch") {
            beginWatch();
        } else if (v == u"unchanged") {
            endWatch();
        }
    }

    // A grid of the window on top; in the main window with none on show, the user first goes
    // to the tab with rows (the Data tab, else the SQL tab's result).
    // A step on column captions counts only a grid that shows them (a statement that returned
    // no rows leaves none; some lists of the tabs have no captions).
    QTableView *pickGrid(const TStep &step, bool captions = false)
    {
        const auto onShow = [&] {
            QList<QTableView *> grids = visible<QTableView>(target());
            if (captions)
                grids.removeIf([](QTableView *grid) {
                    return !grid->horizontalHeader()->isVisible() || grid->horizontalHeader()->count() == 0;
                });
            return grids;
        };
        QList<QTableView *> grids = onShow();
        for (const char *tab : {"acViewDataTab", "acViewSQLTab"}) {
            if (!grids.isEmpty() || target() != m_window)
                break;
            QAction *action = vmx::GetActionList(m_window)->Find(QLatin1String(tab));
            if (!action || !action->isEnabled())
                continue;
            say(QStringLiteral("  no grid on show: ") + action->text().remove(u'&'));
            action->trigger();
            settle();
            grids = onShow();
        }
        if (grids.isEmpty()) {
            m_skipped = true;
            return nullptr;
        }
        return grids[int(step.answer % quint32(grids.size()))];
    }

    // A click on a column's caption: the grid sorts by it (a second click the other way).
    void clickHeader(const TStep &step)
    {
        QTableView *grid = pickGrid(step, true);
        QHeaderView *header = grid ? grid->horizontalHeader() : nullptr;
        if (!header || !header->isVisible() || header->count() == 0) {
            m_skipped = true;
            return;
        }
        if (!clickCaption(grid, header->logicalIndex(step.args.value(0).toInt() % header->count())))
            m_skipped = true;
    }

    // The caption of the grid's column clicked, brought into view first; false when it cannot be.
    bool clickCaption(QTableView *grid, int column)
    {
        QHeaderView *header = grid->horizontalHeader();
        if (header->isSectionHidden(column) || header->sectionSize(column) < 4) {
            say(QStringLiteral("  header: column %1 is hidden").arg(column));
            return false;
        }
        if (grid->model() && grid->model()->rowCount() > 0)
            grid->scrollTo(grid->model()->index(std::max(grid->rowAt(0), 0), column));
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        if (x < 0 || x >= header->viewport()->width()) {
            say(QStringLiteral("  header: column %1 is out of view").arg(column));
            return false;
        }
        say(QStringLiteral("  header: ") + grid->model()->headerData(column, Qt::Horizontal).toString());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->viewport()->height() / 2));
        return true;
    }

    // The statement typed over the editor's text and run; the step waits for it as long as it
    // says, and the steps after it meet the run where it is.
    // The SQL tab on show with Sql as its whole text, its commands following it; false (the
    // step skipped) when no SQL tab can be shown.
    bool typeStatement(const QString &sql)
    {
        dropDesignChanges();
        if (!currentEditor())
            trigger(QStringLiteral("acViewSQLTab"));
        // Every SQL tab closed: a new one.
        if (!currentEditor())
            trigger(QStringLiteral("acNewSQLTab"));
        m_disabled = false;
        vmx::TVmxSynMemo *editor = currentEditor();
        if (!editor) {
            m_skipped = true;
            return false;
        }
        editor->setFocus(Qt::MouseFocusReason);
        editor->selectAll();
        editor->insertPlainText(sql);
        // The commands follow the text on the next turns of the loop, as they would before
        // a user's click on Execute.
        settle();
        return true;
    }

    // Every command waits while a designer holds changes, as the status bar says: the user
    // goes there and drops them first.
    void dropDesignChanges()
    {
        if (!m_viewModel->DesignModified())
            return;
        say(QStringLiteral("  the designer's changes dropped first"));
        showTabOf<taviro::TTaviroDesignView>();
        pressWayOut();
        settle();
    }

    void runStatement(const TStep &step)
    {
        const QString sql = StatementPool().value(step.args.value(0).toInt());
        if (!typeStatement(sql) || !trigger(QStringLiteral("acExecuteSQL")))
            return;
        if (!IsReadOnlyStatement(sql))
            m_writerStarted = true;
        // A list written before the steps said how long to wait waited for the end.
        waitIdle(step.args.size() > 1 ? step.args.value(1).toInt() : 30000);
    }

    // The rows an Execute twice marks, in the files whose t it can write, read by a connection
    // of the driver's own: only what is committed shows.
    qint64 rowsMarkedTwice() const
    {
        qint64 rows = 0;
        for (const char *name : {"a.db", "b.db"}) {
            vmx::TDLSQLiteDatabase db;
            db.SetFileName(m_workDir + u'/' + QLatin1String(name));
            try {
                db.Open();
                db.GetStringValue(QStringLiteral("pragma busy_timeout = 5000"));
                rows += db.GetStringValue(QStringLiteral("select count(*) from t where a = 'twice'")).toLongLong();
            } catch (...) {
                say(QStringLiteral("  not counted in %1: %2")
                        .arg(QLatin1String(name), vmx::DescribeCurrentException().message));
            }
        }
        return rows;
    }

    // The user presses Execute, then F5 through the X server while the script runs: an insert,
    // then a long count. The script runs once: its row is there once at most (none when a
    // transaction of the user's holds it, or the table does not take it).
    void executeTwice()
    {
        static const QString script = QStringLiteral(
            "insert into t(a, n, g) values ('twice', 1, 2);\n"
            "with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000000) select count(*) from c;");
        const qint64 before = rowsMarkedTwice();
        if (!typeStatement(script) || !trigger(QStringLiteral("acExecuteSQL")))
            return;
        waitIdle(300);
        const bool running = executing();
        if (!PressKeys({QStringLiteral("F5")}))
            say(QStringLiteral("  F5 not given: the other client failed"));
        waitIdle(60000);
        settle();
        const qint64 after = rowsMarkedTwice();
        say(QStringLiteral("  Execute, then F5 %1: %2 rows marked before, %3 after")
                .arg(running ? QStringLiteral("during the run") : QStringLiteral("after the run"))
                .arg(before)
                .arg(after));
        tally(QStringLiteral("twice-during-run"), running ? "ran" : "nothing");
        if (running && after - before > 1) {
            say(QStringLiteral("TWICE: during step %1, F5 pressed while the script ran ran it again: %2 rows inserted")
                    .arg(m_index.load())
                    .arg(after - before));
            m_fault = deRanTwice;
        }
    }

    // The rows of File's t whose id is Id, read by a connection of the driver's own; -1 when
    // they could not be counted.
    qint64 rowsWithId(const QString &file, const QString &id) const
    {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        try {
            db.Open();
            db.GetStringValue(QStringLiteral("pragma busy_timeout = 5000"));
            return db.GetStringValue(QStringLiteral("select count(*) from t where id = %1").arg(id.toLongLong())).toLongLong();
        } catch (...) {
            say(QStringLiteral("  not counted: ") + vmx::DescribeCurrentException().message);
            return -1;
        }
    }

    // The user types the first row's id into the second row's id of a grid of table t and
    // moves down: SQLite refuses the value. Told once, the row stays in edit, and both rows are
    // in the file as they were; then Escape takes the edit back.
    void typeRefusedValue()
    {
        vmx::TVmxDBGridDX *grid = nullptr;
        vmx::TDLTable *table = nullptr;
        for (vmx::TVmxDBGridDX *candidate : visible<vmx::TVmxDBGridDX>(m_window)) {
            auto *dataSet = candidate->DataSource() ? dynamic_cast<vmx::TDLTable *>(candidate->DataSource()->DataSet())
                                                    : nullptr;
            // The name as the program quotes it, with its schema.
            const QString name = dataSet ? QString(dataSet->TableName()).remove(u'"').remove(u'[').remove(u']') : QString();
            if (dataSet && dataSet->Active() && dataSet->State() == vmx::dsBrowse && !candidate->Busy()
                && name.section(u'.', -1).compare(QLatin1String("t"), Qt::CaseInsensitive) == 0 && dataSet->Database()) {
                grid = candidate;
                table = dataSet;
            }
        }
        QTableView *view = grid ? grid->View() : nullptr;
        QAbstractItemModel *model = view ? view->model() : nullptr;
        int idColumn = -1;
        for (int column = 0; model && column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == u"id")
                idColumn = column;
        if (idColumn < 0 || model->rowCount() < 2) {
            m_skipped = true;
            return;
        }
        const QString firstId = model->index(0, idColumn).data().toString();
        const QString secondId = model->index(1, idColumn).data().toString();
        bool numbers = false;
        firstId.toLongLong(&numbers);
        if (!numbers || firstId == secondId) {
            m_skipped = true;
            return;
        }
        const QString file = table->Database()->FileName();
        say(QStringLiteral("  id %1 typed into the row of id %2 of t in %3").arg(firstId, secondId, QFileInfo(file).fileName()));
        view->setFocus(Qt::MouseFocusReason);
        view->setCurrentIndex(model->index(1, idColumn));
        settle();
        const int boxesBefore = m_dialogsThisStep;
        for (const QChar c : firstId)
            QTest::keyClick(focused(), c.toLatin1());
        QTest::keyClick(focused(), Qt::Key_Down);
        settle();
        const int boxes = m_dialogsThisStep - boxesBefore;
        const bool inEdit = table && table->State() == vmx::dsEdit;
        tally(QStringLiteral("refused-value"), boxes > 0 ? "ran" : "nothing");
        QStringList wrong;
        if (boxes > 1)
            wrong << QStringLiteral("%1 boxes for one refusal").arg(boxes);
        if (boxes == 1 && !inEdit)
            wrong << QStringLiteral("the refused row is no longer in edit: the typed value is gone unseen");
        const qint64 first = rowsWithId(file, firstId), second = rowsWithId(file, secondId);
        if ((first >= 0 && first != 1) || (second >= 0 && second != 1))
            wrong << QStringLiteral("the file holds %1 rows of id %2 and %3 of id %4").arg(first).arg(firstId).arg(second).arg(secondId);
        if (!wrong.isEmpty()) {
            say(QStringLiteral("REFUSED: during step %1, %2").arg(m_index.load()).arg(wrong.join(QStringLiteral("; "))));
            m_fault = deRefusedValue;
        }
        // The box took the window's activation; the window system gives it back.
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window, 2000))
            say(QStringLiteral("  the window was not active again"));
        settle();
        for (int i = 0; i < 2 && table && table->State() != vmx::dsBrowse; ++i) {
            QTest::keyClick(focused(), Qt::Key_Escape);
            settle();
        }
        if (table && table->State() != vmx::dsBrowse) {
            say(QStringLiteral("REFUSED: during step %1, Escape did not drop the edit SQLite refused (the keys went to %2)")
                    .arg(m_index.load())
                    .arg(QLatin1String(focused()->metaObject()->className())));
            m_fault = deRefusedValue;
        }
    }

    // Another process writes one of the files. While a connection of the program holds a write
    // transaction on it, SQLite's locks must refuse that process the write lock.
    void outside(const TStep &step)
    {
        const QString file = m_workDir + u'/' + step.args.value(0);
        if (step.args.value(1) == u"writer") {
            // Another program that commits a row a second to the file (in write-ahead-log mode
            // when it can switch the file to it) while the next steps go on.
            if (!QFile::exists(file)) {
                m_skipped = true;
                return;
            }
            endWriter();
            m_writer = std::make_unique<QProcess>();
            m_writer->setProcessChannelMode(QProcess::MergedChannels);
            m_writer->start(m_program, {QStringLiteral("--writer"), file, step.args.value(2)});
            return;
        }
        if (step.args.value(2) == u"hold") {
            // The other process keeps its transaction while the next steps go on, as long as
            // SQLite's busy timeout: a statement of the window's thread waits that long for it,
            // the window served meanwhile.
            endHolder();
            m_holder = std::make_unique<QProcess>();
            m_holder->setProcessChannelMode(QProcess::MergedChannels);
            m_holder->start(m_program, {QStringLiteral("--outside"), file,
                                        OutsideStatementPool().value(step.args.value(1).toInt()), QStringLiteral("3000")});
            return;
        }
        const TTransactionProbe::TState before = writeState(file);
        if (before == TTransactionProbe::tsWrite)
            say(QStringLiteral("  the program holds a write transaction on ") + step.args.value(0));
        bool tookWriteLock = false;
        runOutside(m_program, file, OutsideStatementPool().value(step.args.value(1).toInt()), tookWriteLock);
        const TTransactionProbe::TState after = writeState(file);
        if (before == TTransactionProbe::tsWrite && after == TTransactionProbe::tsWrite && tookWriteLock) {
            say(QStringLiteral("LOCK: another process took the write lock of %1 while the program held a write "
                               "transaction on it")
                    .arg(step.args.value(0)));
            m_fault = deLock;
        }
    }

    // A second instance of the program on the same settings and files; the steps go on beside it.
    void startSecond(const TStep &step)
    {
        endSecond();
        m_second = std::make_unique<QProcess>();
        m_second->setProcessChannelMode(QProcess::MergedChannels);
        m_second->start(m_program, {QStringLiteral("--second"), m_workDir, QString::number(1000 + step.answer % 4000)});
    }

    // The second instance, waited for (the window served meanwhile): it must end by itself,
    // sound, within its own limit.
    void endSecond()
    {
        if (!m_second)
            return;
        const bool ended = FinishServed(*m_second, 60000);
        const QString output = QString::fromUtf8(m_second->readAll()).trimmed();
        for (const QString &line : output.split(u'\n'))
            say(QStringLiteral("  second: ") + line);
        if (!ended || m_second->exitStatus() != QProcess::NormalExit || m_second->exitCode() != 0) {
            say(QStringLiteral("SECOND: the second instance of the program on the same files %1")
                    .arg(!ended ? QStringLiteral("did not end in 60 s")
                                : QStringLiteral("ended with %1 %2")
                                      .arg(m_second->exitStatus() == QProcess::CrashExit ? QStringLiteral("a crash")
                                                                                         : QStringLiteral("code"))
                                      .arg(m_second->exitCode())));
            m_fault = deSecondInstance;
        }
        m_second.reset();
    }

    // The other process that holds a transaction, waited for (the window served meanwhile).
    void endHolder()
    {
        if (!m_holder)
            return;
        FinishServed(*m_holder, 30000);
        say(QStringLiteral("  outside, held: ") + QString::fromUtf8(m_holder->readAll()).trimmed());
        m_holder.reset();
    }

    // The other program that commits now and then, waited for as the holder is.
    void endWriter()
    {
        if (!m_writer)
            return;
        FinishServed(*m_writer, 60000);
        say(QStringLiteral("  outside, writing: ") + QString::fromUtf8(m_writer->readAll()).trimmed().replace(u'\n', u' '));
        m_writer.reset();
    }

    // The state of the program's connection to File (its main database).
    TTransactionProbe::TState writeState(const QString &file)
    {
        const QString wanted = QFileInfo(file).canonicalFilePath();
        taviro::TMetadataList *list = m_viewModel ? m_viewModel->MetadataList() : nullptr;
        if (!list || wanted.isEmpty())
            return TTransactionProbe::tsNone;
        for (int i = 0; i < list->Count(); ++i) {
            vmx::TDLSQLiteDatabaseExt *db = list->Database(list->Items(i));
            if (db && db->Handle() && QFileInfo(db->FileName()).canonicalFilePath() == wanted)
                return m_probe.State(db->SQLite3Driver() ? db->SQLite3Driver()->DLLHandle() : nullptr, db->Handle());
        }
        return TTransactionProbe::tsNone;
    }

    // What a user who means to stop a run does: waits, while a statement runs, until Stop is
    // offered, and presses it.
    void stop()
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (QPushButton *button = offeredStop()) {
                m_meansToStop = true;
                say(QStringLiteral("  stop: ") + button->text().remove(u'&'));
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
            if (!executing() || clock.elapsed() > 5000)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        (executing() ? m_disabled : m_skipped) = true;
    }

    // The Stop the window offers now, where a click reaches it: the bar of a grid over work it
    // does, the SQL tab's button while its statement runs.
    // While a statement of the SQL tab runs, its own Stop comes first: a bar left on show by other
    // work is not the one the user means.
    QPushButton *offeredStop() const
    {
        QWidget *modal = QApplication::activeModalWidget();
        QPushButton *offered = nullptr;
        for (QPushButton *button : visible<QPushButton>(m_window)) {
            const QString name = button->objectName();
            if ((name == u"BusyStop" || name == u"StopButton" || button->text().remove(u'&') == u"Stop")
                && (!modal || modal->isAncestorOf(button)) && (!offered || (name == u"StopButton" && executing())))
                offered = button;
        }
        return offered;
    }

    // The user while a step runs, served with every ping wherever the window's events are
    // processed (inside a grid's or a statement's work too, which lets only its Stop through):
    // presses the Stop offered once the step has lasted as long as it says, or, whatever it
    // says, after a patient while. A Stop still offered long after it was pressed did not
    // end the work: the run ends there, as it would for a hang.
    void userTurn()
    {
        if (m_accessible && m_window && !m_pressing)
            askCells();
        if (m_pressing || m_stepStartedMs == 0 || !m_window)
            return;
        giveInputDuringWork();
        giveLongInput();
        noteLongInput();
        constexpr qint64 patienceMs = 45000, stopEndsMs = 15000;
        const qint64 t = now();
        // A step whose Stop the patient user pressed has waited longer than any wait of the
        // driver's own: it is still inside the program's work.
        const bool offered = m_stoppedButton && m_stoppedButton->isVisible() && m_stoppedButton->isEnabled();
        if (m_stopPressedMs > 0 && t - m_stopPressedMs > stopEndsMs && (offered || m_patientPresses > 0)) {
            say(QStringLiteral("STOP: Stop was pressed %1 ms ago and %2: the work did not end; during step %3")
                    .arg(t - m_stopPressedMs)
                    .arg(offered ? QStringLiteral("is still offered") : QStringLiteral("the step has not returned"))
                    .arg(m_index.load()));
            // The ping goes unanswered while gdb reads the stacks: no hang is said of that.
            StopWatching();
            sayStacks(::pthread_self());
            ::_exit(deStopped);
        }
        const qint64 lasted = t - m_stepStartedMs;
        const bool own = m_stopDuringMs >= 0 && !m_ownStopPressed && lasted >= m_stopDuringMs;
        const bool patient = lasted >= patienceMs * (m_patientPresses + 1);
        if (!own && !patient)
            return;
        QPushButton *button = offeredStop();
        if (!button)
            return;
        m_pressing = true;
        const auto done = qScopeGuard([this] { m_pressing = false; });
        if (own)
            m_ownStopPressed = true;
        else
            ++m_patientPresses;
        m_stopPressedMs = t;
        m_stoppedButton = button;
        vmx::TVmxDBGridDX *grid = nullptr;
        for (QObject *o = button; o && !grid; o = o->parent())
            grid = qobject_cast<vmx::TVmxDBGridDX *>(o);
        if (grid && !m_stoppedGrids.contains(grid))
            m_stoppedGrids << grid;
        m_meansToStop = true;
        say(QStringLiteral("  stop pressed during the step after %1 ms%2: %3")
                .arg(lasted)
                .arg(own ? QString() : QStringLiteral(" (the user's patience)"))
                .arg(grid ? QStringLiteral("the bar of a grid") : button->text().remove(u'&')));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // What a user sees of a grid: its first rows, the row of its cursor, its order, whether
    // the keys go to it.
    struct TGridState
    {
        QStringList rows;
        int cursor = -1;
        bool focused = false;
        int sortSection = -1;
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
        QString order;
        bool editing = false;
        // Where the dataset's cursor stands (0 when it stands on no row), beside the view's
        // current row: told when the cursor is found moved, to show which of the two moved.
        int recNo = 0;
        // The dataset row (0-based) the view's current row shows, -1 for none: the view's rows
        // are a window of the dataset's, which may be placed anew while the cursor stays.
        int cursorRow = -1;

        // The cursor as it stood before work that Stop ended: on the same record, the view
        // marking the same row of the dataset. A view that marked none (a result nobody moved
        // in yet) may mark the cursor's record after, as it does after the same work left to
        // finish.
        bool cursorAsBefore(const TGridState &before) const
        {
            if (recNo != before.recNo)
                return false;
            return cursorRow == before.cursorRow || (before.cursor < 0 && cursorRow == recNo - 1);
        }

        bool operator==(const TGridState &) const = default;
    };

    // The cells of a row as the grid shows them; "(none)" for no row.
    static QString rowText(vmx::TVmxDBGridDX *grid, int row)
    {
        QTableView *view = grid ? grid->View() : nullptr;
        if (!view || !view->model() || row < 0 || row >= view->model()->rowCount())
            return QStringLiteral("(none)");
        QStringList cells;
        for (int column = 0; column < view->model()->columnCount(); ++column)
            cells << view->model()->index(row, column).data().toString();
        return cells.join(u'|');
    }
    static QString currentRowText(vmx::TVmxDBGridDX *grid)
    {
        return rowText(grid, grid && grid->View() ? grid->View()->currentIndex().row() : -1);
    }

    // The user, while a grid's work runs, clicks its third row, presses Delete and types,
    // through the X server; the input comes as it comes, during the work or after it.
    void giveInputDuringWork()
    {
        if (m_inputDuringMs < 0 || m_inputProcess || now() - m_stepStartedMs < m_inputDuringMs)
            return;
        vmx::TVmxDBGridDX *target = nullptr;
        for (vmx::TVmxDBGridDX *grid : visible<vmx::TVmxDBGridDX>(m_window))
            if (grid->Busy())
                target = grid;
        if (target && startRowInput(target))
            say(QStringLiteral("  input during the work after %1 ms: a click on the third row of a grid at work, Delete, typing")
                    .arg(now() - m_stepStartedMs));
    }

    // A click on the third row of the grid, Delete and typing, given through the X server; false
    // when the grid shows no third row.
    bool startRowInput(vmx::TVmxDBGridDX *grid)
    {
        QTableView *view = grid->View();
        if (!view || !view->model() || view->model()->rowCount() < 3)
            return false;
        const QRect rect = view->visualRect(view->model()->index(2, 0));
        if (!view->viewport()->rect().contains(rect.center()))
            return false;
        // The keys go to the grid, as after the user's earlier click in it: the Delete is
        // meant for its rows.
        view->setFocus(Qt::MouseFocusReason);
        m_inputGrid = grid;
        m_clickArrived = false;
        m_rowUnderClick.clear();
        m_rowAtClick.clear();
        m_keyArrived = m_keyAfterWork = false;
        m_rowAtKey.clear();
        m_inputGivenThisStep = true;
        m_rowAtGiving = currentRowText(grid);
        m_inputPoint = view->viewport()->mapToGlobal(rect.center());
        m_inputProcess = StartRowInput(m_inputPoint, QStringLiteral("EDITED"));
        return true;
    }

    // What the user saw as the click came from the display, before the toolkit or the
    // program took it: the row under the pointer, and the row of the cursor.
    void inputArrived(bool button)
    {
        if (!button) {
            // The first key after the click (the Delete) came once the work was over: the rows
            // it acts on were those on screen then, in their new order.
            if (m_inputProcess && m_clickArrived && !m_keyArrived && m_inputGrid) {
                m_keyArrived = true;
                m_keyAfterWork = !workRunning();
                m_rowAtKey = currentRowText(m_inputGrid);
            }
            m_lastKeyArrivedMs = now();
        }
        if (button && m_long.given && !m_long.arrivedMs) {
            m_long.arrivedMs = now();
            m_long.met = workRunning();
        }
        if (!m_inputProcess || !button || m_clickArrived || !m_inputGrid)
            return;
        m_clickArrived = true;
        QTableView *view = m_inputGrid->View();
        m_rowUnderClick = rowText(m_inputGrid, view->indexAt(view->viewport()->mapFromGlobal(m_inputPoint)).row());
        m_rowAtClick = currentRowText(m_inputGrid);
    }

    // A Delete given during the work asks about the row the user clicked or the row the cursor
    // was on, as the click arrived: never about a row that the work, or a click held and given
    // later, put there. Every question the input brings is answered No, so that the files stay
    // as the read-only steps that carry it leave them.
    bool judgeDeleteAsked(QWidget *modal)
    {
        auto *box = qobject_cast<vmx::TMessageForm *>(modal);
        if (!m_inputProcess || !box)
            return false;
        const QString text = box->MessageText;
        const bool rowDelete = text == QLatin1String("Delete record?") || text.startsWith(QLatin1String("Delete the "));
        const QString asked = currentRowText(m_inputGrid);
        if (rowDelete)
            tally(QStringLiteral("input-during-delete"), "asked");
        // The click taken puts the cursor on the row the user clicked; refused, the cursor
        // stays on its row. Any other row was not the user's when the input was given.
        // The cursor's row may read blank as the click arrives, while the work places the view's
        // rows anew: the row it was on when the input was given was on screen too.
        const bool onScreenAtKey = m_keyAfterWork && asked == m_rowAtKey;
        if (rowDelete && m_clickArrived && asked != m_rowUnderClick && asked != m_rowAtClick && asked != m_rowAtGiving
            && !onScreenAtKey) {
            say(QStringLiteral("INPUT: during step %1, Delete asks \"%2\" about the row [%3]; when the click arrived it was "
                               "on [%4] and the cursor on [%5]")
                    .arg(m_index.load())
                    .arg(text, asked, m_rowUnderClick, m_rowAtClick)
                    .append(QStringLiteral(" (when the input was given, on [%1])").arg(m_rowAtGiving)));
            m_fault = deInputMoved;
        }
        QAbstractButton *no = box->findChild<QAbstractButton *>(QStringLiteral("No"));
        if (!no)
            no = box->findChild<QAbstractButton *>(QStringLiteral("Cancel"));
        if (no)
            QTest::mouseClick(no, Qt::LeftButton);
        else
            box->reject();
        return true;
    }

    // The other client has given all its input, the work it met has ended, and what the input
    // brings (a question) has been answered.
    void endInputDuringWork()
    {
        if (!m_inputProcess)
            return;
        FinishServed(*m_inputProcess, 10000);
        QElapsedTimer clock;
        clock.start();
        // The last keys come from the display a while after the other client is done.
        while (((m_inputGrid && m_inputGrid->Busy()) || now() - m_lastKeyArrivedMs < 300) && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        settle();
        settle();
        // Typing that came after the work opened an editor on the row the user saw: taken
        // back, as the read-only steps that carry the input must leave the files as they were.
        // A cell's editor open on the grid holds typing its dataset has not been told of yet.
        const auto editing = [this] {
            QWidget *focus = QApplication::focusWidget();
            return editPending()
                   || (focus && m_inputGrid && m_inputGrid->isAncestorOf(focus) && focus != m_inputGrid->View());
        };
        for (int i = 0; i < 2 && editing(); ++i)
            if (QWidget *focus = QApplication::focusWidget()) {
                say(QStringLiteral("  the typing left a row in edit: Escape"));
                QTest::keyClick(focus, Qt::Key_Escape);
                settle();
            }
        m_inputProcess.reset();
        m_inputGrid.clear();
    }

    // ---- input timed into long work ---------------------------------------------------------
    //
    // Work long by construction, begun as a user begins it (a sort of the large table by a
    // caption's click, Ctrl+End on a result that never ends, a count of 30,000,000 rows or one
    // that never ends in the SQL tab); once the window shows it busy (a wait's bar, a Stop),
    // input through the X server: a click on the Stop, a click on a row with Delete and typing,
    // or a click on another tab of the window and one back. It met the work when its first press
    // came from the display while the work still ran.

    struct TLongInput
    {
        // "stop", "row" or "tab".
        QString input;
        // Waiting for the window to show the work busy, to give the input then.
        bool armed = false;
        bool given = false;
        qint64 arrivedMs = 0;
        bool met = false;
        std::unique_ptr<QProcess> click;
        // The notes of refused input on show as the click was given, and when a new one showed.
        QStringList notesAtGiving;
        qint64 refusedMs = 0;
        // The tab clicked on the window's page control, and the pages it showed since, by time.
        QPointer<QTabWidget> pages;
        int tab = -1;
        QList<std::pair<int, qint64>> shown;
        // Holds the connections of the step.
        std::unique_ptr<QObject> context;
    };

    // Whether work of the window runs: a statement of an SQL tab, a grid's work.
    bool workRunning() const { return executing() || anyGridBusy(); }

    // The Stop of the work that runs: the SQL tab's while its statement runs, else the bar's of
    // a grid at work; none while neither is offered (a bar left on show by work that ended is
    // not the one).
    QPushButton *workStop() const
    {
        QPushButton *stop = offeredStop();
        if (!stop || !stop->isEnabled())
            return nullptr;
        if (executing())
            return stop->objectName() == u"StopButton" ? stop : nullptr;
        for (QObject *o = stop; o; o = o->parent())
            if (auto *grid = qobject_cast<vmx::TVmxDBGridDX *>(o))
                return grid->Busy() ? stop : nullptr;
        return stop;
    }

    // Whether the window shows work busy: a wait's bar, or the Stop of a statement that runs.
    bool busyShown() const
    {
        return !visibleNamed<QWidget>("BusyBar").isEmpty() || (executing() && offeredStop());
    }

    // The widgets of that name on show, in every window of the program.
    template <class T>
    static QList<T *> visibleNamed(const char *name)
    {
        QList<T *> out;
        for (QWidget *top : QApplication::topLevelWidgets())
            for (T *w : top->findChildren<T *>(QLatin1String(name)))
                if (w->isVisible() && !out.contains(w))
                    out << w;
        return out;
    }

    // What the notes of refused input on show say, each told apart by its label.
    static QStringList refusalNotes()
    {
        QStringList notes;
        for (QLabel *note : visibleNamed<QLabel>("BusyRefused"))
            notes << QString::number(quintptr(note)) + u' ' + note->text();
        return notes;
    }

    // The page control of the main window.
    QTabWidget *mainPages() const { return m_window ? m_window->findChild<QTabWidget *>(QStringLiteral("PageControl")) : nullptr; }

    // Where a click on the tab lands, on the screen; none when the tab is not in sight.
    static std::optional<QPoint> tabPoint(QTabWidget *pages, int index)
    {
        QTabBar *bar = pages->tabBar();
        const QRect rect = bar->tabRect(index);
        if (!bar->isVisible() || rect.isEmpty() || !bar->rect().contains(rect.center()))
            return std::nullopt;
        return bar->mapToGlobal(rect.center());
    }

    // A click on Tab of the main window's page control, through the X server.
    void clickTab(QTabWidget *pages, int tab, QPoint at)
    {
        m_long.pages = pages;
        m_long.tab = tab;
        m_long.arrivedMs = 0;
        m_long.refusedMs = 0;
        m_long.notesAtGiving = refusalNotes();
        m_long.click = StartClick(at);
        say(QStringLiteral("  click on the tab \"%1\" (the window shows \"%2\")").arg(pages->tabText(tab), pages->tabText(pages->currentIndex())));
    }

    // The input, given once the window shows the work busy; called wherever the window's events
    // are served (inside the work too).
    void giveLongInput()
    {
        if (!m_long.armed || m_long.given || QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return;
        const qint64 since = now() - m_stepStartedMs;
        if (m_long.input == u"stop") {
            QPushButton *stop = workStop();
            if (!stop)
                return;
            // Taken, it is judged as the user's own Stop: the work ends, the grid is as before.
            connect(stop, &QAbstractButton::clicked, m_long.context.get(), [this, stop] {
                if (m_stopPressedMs != 0)
                    return;
                m_stopPressedMs = now();
                m_stoppedButton = stop;
                for (QObject *o = stop; o; o = o->parent())
                    if (auto *grid = qobject_cast<vmx::TVmxDBGridDX *>(o)) {
                        m_stoppedGrids << grid;
                        break;
                    }
            });
            m_long.notesAtGiving = refusalNotes();
            m_meansToStop = true;
            m_long.click = StartClick(stop->mapToGlobal(stop->rect().center()));
            say(QStringLiteral("  click on Stop after %1 ms of the step").arg(since));
        } else if (!busyShown()) {
            return;
        } else if (m_long.input == u"row") {
            // The grid at work, else the grid on show beside the work.
            vmx::TVmxDBGridDX *target = nullptr;
            for (vmx::TVmxDBGridDX *grid : visible<vmx::TVmxDBGridDX>(m_window))
                if (!target || (grid->Busy() && !target->Busy()))
                    target = grid;
            if (!target || !startRowInput(target))
                return;
            say(QStringLiteral("  click on the third row of a grid%1 after %2 ms of the step, Delete, typing")
                    .arg(target->Busy() ? QStringLiteral(" at work") : QString())
                    .arg(since));
        } else {
            QTabWidget *pages = mainPages();
            QList<int> others;
            for (int i = 0; pages && i < pages->count(); ++i)
                if (i != pages->currentIndex() && tabPoint(pages, i))
                    others << i;
            if (others.isEmpty())
                return;
            const int tab = others[int(m_answer % quint32(others.size()))];
            connect(pages, &QTabWidget::currentChanged, m_long.context.get(),
                    [this](int index) { m_long.shown << std::pair{index, now()}; });
            m_long.shown << std::pair{pages->currentIndex(), now()};
            clickTab(pages, tab, *tabPoint(pages, tab));
        }
        m_long.given = true;
    }

    // A note of refused input shown since the click was given.
    void noteLongInput()
    {
        if (!m_long.given || m_long.refusedMs != 0 || m_long.arrivedMs == 0)
            return;
        const QStringList notes = refusalNotes();
        if (std::any_of(notes.cbegin(), notes.cend(), [this](const QString &note) { return !m_long.notesAtGiving.contains(note); }))
            m_long.refusedMs = now();
    }

    // Waits, the window served, until Done or Ms have passed; true when Done.
    bool waitFor(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() >= ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            giveLongInput();
            noteLongInput();
        }
        return true;
    }

    // The large table's rows on show, in its Data tab; its grid, or none when it is not open.
    vmx::TVmxDBGridDX *showBigRows()
    {
        const QString file = m_workDir + QStringLiteral("/big.db");
        vmx::TDLSQLiteMetadata *metadata = m_viewModel->MetadataList()->GetMetadata(file);
        if (!metadata) {
            say(QStringLiteral("  the large table is not open"));
            return nullptr;
        }
        if (!showTableRows(*m_viewModel, *metadata, m_window)) {
            say(QStringLiteral("  the large table's rows are not shown: its Data tab is not offered"));
            return nullptr;
        }
        vmx::TVmxDBGridDX *shown = nullptr;
        waitFor([&] {
            for (vmx::TVmxDBGridDX *grid : visible<vmx::TVmxDBGridDX>(m_window)) {
                auto *table = grid->DataSource() ? dynamic_cast<vmx::TDLTable *>(grid->DataSource()->DataSet()) : nullptr;
                if (table && table->Active() && table->Database() && grid->View()->model()->rowCount() > 0
                    && QFileInfo(table->Database()->FileName()).canonicalFilePath() == QFileInfo(file).canonicalFilePath())
                    shown = grid;
            }
            return shown != nullptr;
        }, 5000);
        if (!shown)
            say(QStringLiteral("  the large table's rows are not on show"));
        return shown;
    }

    // The work of Kind begun; false when it could not be.
    bool beginLongWork(const QString &kind)
    {
        dropDesignChanges();
        waitIdle(3000);
        if (kind == u"sort") {
            vmx::TVmxDBGridDX *grid = showBigRows();
            QTableView *view = grid ? grid->View() : nullptr;
            int column = -1;
            for (int i = 0; view && i < view->model()->columnCount(); ++i)
                if (view->model()->headerData(i, Qt::Horizontal).toString() == u"name")
                    column = i;
            if (column < 0) {
                say(QStringLiteral("  no column \"name\" on show"));
                return false;
            }
            m_gridsBefore = gridStates();
            m_long.armed = true;
            return clickCaption(view, column);
        }
        static const QString endless = QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) ");
        const QString sql = kind == u"end"     ? endless + QStringLiteral("select x from c")
                            : kind == u"count" ? QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 "
                                                                "from c where x < 30000000) select count(*) from c")
                                               : endless + QStringLiteral("select count(*) from c");
        if (!typeStatement(sql))
            return false;
        if (kind != u"end") {
            m_long.armed = true;
            return trigger(QStringLiteral("acExecuteSQL"));
        }
        if (!trigger(QStringLiteral("acExecuteSQL")))
            return false;
        // Its first rows shown, the user goes to its end, which never comes.
        QTableView *view = nullptr;
        waitFor([&] {
            for (taviro::TTaviroSQLView *sqlView : visible<taviro::TTaviroSQLView>(m_window))
                for (QTableView *grid : visible<QTableView>(sqlView))
                    if (grid->model() && grid->model()->rowCount() >= 3)
                        view = grid;
            return view && !executing();
        }, 5000);
        if (!view || executing())
            return false;
        view->setFocus(Qt::MouseFocusReason);
        view->setCurrentIndex(view->model()->index(0, 0));
        settle();
        m_gridsBefore = gridStates();
        m_long.armed = true;
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        return true;
    }

    // The tab clicked during the work took effect (its page shown after the click came) or was
    // refused where the user looks (a note of refused input); one refused is not done later.
    void judgeTabClick(const QString &when)
    {
        if (m_long.arrivedMs == 0) {
            say(QStringLiteral("  the click did not come from the display"));
            return;
        }
        // 3 s of the window thread's own time, not of the wall clock: a machine busy with other
        // processes stretches the wait without the window doing anything less.
        const double ownFrom = m_windowTime ? m_windowTime->OwnMs() : 0;
        QElapsedTimer wall;
        wall.start();
        waitFor([&] {
            if (m_long.refusedMs != 0 || shownSince(m_long.tab, m_long.arrivedMs) != 0)
                return true;
            const double own = m_windowTime ? m_windowTime->OwnMs() - ownFrom : double(wall.elapsed());
            return own >= 3000 || wall.elapsed() >= 60000;
        }, 60000);
        const qint64 shownMs = shownSince(m_long.tab, m_long.arrivedMs);
        say(QStringLiteral("  the tab %1").arg(shownMs != 0 ? QStringLiteral("shows") : m_long.refusedMs != 0 ? QStringLiteral("was refused") : QStringLiteral("neither shows nor was refused")));
        tally(QStringLiteral("long-tab-refused"), m_long.refusedMs != 0 && shownMs == 0 ? "ran" : "nothing");
        if (shownMs == 0 && m_long.refusedMs == 0 && !QApplication::activeModalWidget()) {
            say(QStringLiteral("LOST: during step %1, a click on the tab \"%2\" %3 neither showed it nor was refused visibly in 3 s of the window thread's own time (the window shows \"%4\")")
                    .arg(m_index.load())
                    .arg(m_long.pages->tabText(m_long.tab), when, m_long.pages->tabText(m_long.pages->currentIndex())));
            m_fault = deInputLost;
        }
    }

    // When the page control showed the page Index at or after Ms; 0 when it did not.
    qint64 shownSince(int index, qint64 ms) const
    {
        for (const auto &[page, at] : m_long.shown)
            if (page == index && at >= ms)
                return at;
        return 0;
    }

    // A refused click on a tab that the window did later all the same.
    void judgeTabReplayed()
    {
        if (m_long.refusedMs == 0 || !m_long.pages || m_fault != deOk)
            return;
        if (const qint64 at = shownSince(m_long.tab, m_long.refusedMs)) {
            say(QStringLiteral("LOST: during step %1, a click on the tab \"%2\" was refused while work ran, and the tab was shown "
                               "%3 ms later all the same")
                    .arg(m_index.load())
                    .arg(m_long.pages->tabText(m_long.tab))
                    .arg(at - m_long.refusedMs));
            m_fault = deInputLost;
        }
    }

    void longWork(const TStep &step)
    {
        const QString kind = step.args.value(0);
        m_long = TLongInput();
        m_long.input = step.args.value(1);
        m_long.context = std::make_unique<QObject>();
        // What the step gave is judged by its end: presses that come later are no part of it.
        const auto done = qScopeGuard([this] { m_long = TLongInput(); });
        // The user goes back to the database they worked in: the statements of the next steps
        // are meant for the small databases' tables.
        QPointer<vmx::TDLSQLiteMetadata> workedIn = m_viewModel->MetadataList()->CurrentMetadata();
        const auto goBack = qScopeGuard([this, workedIn] {
            if (workedIn && m_viewModel && workedIn != m_viewModel->MetadataList()->CurrentMetadata())
                m_viewModel->MetadataList()->SetCurrentMetadata(workedIn);
        });
        const bool begun = beginLongWork(kind);
        // Work that ends before the window shows it busy gets no input.
        QElapsedTimer clock;
        clock.start();
        waitFor([&] { return m_long.given || !m_long.armed || (clock.elapsed() > 1000 && !workRunning()); }, 10000);
        m_long.armed = false;
        tally(QStringLiteral("long-") + kind, m_long.given ? "ran" : "nothing");
        if (!begun) {
            say(QStringLiteral("  the work was not begun"));
            m_skipped = true;
        }
        if (m_long.given) {
            QProcess *client = m_long.input == u"row" ? m_inputProcess.get() : m_long.click.get();
            waitFor([&] { return m_long.arrivedMs != 0 && client->state() == QProcess::NotRunning; }, 10000);
            say(QStringLiteral("  the input came %1").arg(m_long.arrivedMs == 0 ? QStringLiteral("never") : m_long.met ? QStringLiteral("during the work") : QStringLiteral("after the work")));
            tally(QStringLiteral("long-") + m_long.input, m_long.met ? "ran" : "nothing");
        }
        if (m_long.given && m_long.input == u"tab") {
            const int from = m_long.shown.value(0).first;
            judgeTabClick(QStringLiteral("given during the work"));
            // And back, where it went.
            if (m_fault == deOk && m_long.pages && m_long.pages->currentIndex() == m_long.tab) {
                if (const std::optional<QPoint> at = tabPoint(m_long.pages, from)) {
                    clickTab(m_long.pages, from, *at);
                    waitFor([this] { return m_long.arrivedMs != 0 && m_long.click->state() == QProcess::NotRunning; }, 10000);
                    judgeTabClick(workRunning() ? QStringLiteral("back, given during the work") : QStringLiteral("back"));
                }
            }
        }
        if (m_long.input == u"stop") {
            // Taken, the Stop ends the work (the patient user's judge says it when not).
            waitFor([this] { return !workRunning(); }, m_stopPressedMs != 0 ? 20000 : 0);
        }
        endLongWork();
        judgeTabReplayed();
        endInputDuringWork();
    }

    // The user ends what still runs by its Stop, on the page where it runs.
    void endLongWork()
    {
        if (!workRunning())
            return;
        if (!workStop() && m_long.pages && m_long.shown.value(0).first != m_long.pages->currentIndex()) {
            // Not a click of the judged ones: those end here.
            const int back = m_long.shown.value(0).first;
            m_long.context.reset();
            say(QStringLiteral("  back to the tab \"%1\" to stop the work").arg(m_long.pages->tabText(back)));
            QTest::mouseClick(m_long.pages->tabBar(), Qt::LeftButton, {}, m_long.pages->tabBar()->tabRect(back).center());
        }
        QPushButton *stop = nullptr;
        // The SQL tab offers its Stop once its statement has run a while.
        waitFor([&] { return (stop = workStop()) || !workRunning(); }, 5000);
        if (!workRunning())
            return;
        if (!stop) {
            say(QStringLiteral("  no Stop offered for the work that runs (a statement runs: %1, a grid works: %2, a bar shows: %3)")
                    .arg(executing())
                    .arg(anyGridBusy())
                    .arg(!visibleNamed<QWidget>("BusyBar").isEmpty()));
            return;
        }
        say(QStringLiteral("  stop: the work ends"));
        if (m_stopPressedMs == 0) {
            m_stopPressedMs = now();
            m_stoppedButton = stop;
        }
        m_meansToStop = true;
        QTest::mouseClick(stop, Qt::LeftButton);
        if (!waitFor([this] { return !workRunning(); }, 10000))
            say(QStringLiteral("  the work still runs 10 s after its Stop (a statement runs: %1, a grid works: %2)")
                    .arg(executing())
                    .arg(anyGridBusy()));
    }

    static TGridState gridState(vmx::TVmxDBGridDX *grid)
    {
        TGridState state;
        QTableView *view = grid->View();
        QAbstractItemModel *model = view ? view->model() : nullptr;
        if (!model)
            return state;
        for (int row = 0; row < std::min(model->rowCount(), 8); ++row) {
            QStringList cells;
            for (int column = 0; column < std::min(model->columnCount(), 6); ++column)
                cells << model->index(row, column).data().toString();
            state.rows << cells.join(u'|');
        }
        state.cursor = view->currentIndex().row();
        state.cursorRow = grid->DataRow(view->currentIndex());
        state.focused = QApplication::focusWidget() == view;
        state.sortSection = view->horizontalHeader()->sortIndicatorSection();
        state.sortOrder = view->horizontalHeader()->sortIndicatorOrder();
        state.order = grid->OrderClause();
        vmx::TDataSet *dataSet = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        state.editing = dataSet && (dataSet->State() == vmx::dsEdit || dataSet->State() == vmx::dsInsert);
        state.recNo = dataSet && dataSet->Active() && dataSet->State() == vmx::dsBrowse ? dataSet->RecNo() : 0;
        return state;
    }

    QList<std::pair<QPointer<vmx::TVmxDBGridDX>, TGridState>> gridStates() const
    {
        QList<std::pair<QPointer<vmx::TVmxDBGridDX>, TGridState>> states;
        for (vmx::TVmxDBGridDX *grid : visible<vmx::TVmxDBGridDX>(m_window))
            if (!grid->Busy())
                states << std::pair{QPointer<vmx::TVmxDBGridDX>(grid), gridState(grid)};
        return states;
    }

    // After a step whose work a user stopped: the work has ended, and a grid whose work it
    // was is as it was before the step (its rows, their order, its cursor), where the step
    // only read and nothing else changed the rows meanwhile.
    void judgeStop(const TStep &step)
    {
        if (m_stopPressedMs == 0)
            return;
        const QString &v = step.verb;
        const QString key = v == u"key" ? step.args.value(0) : QString();
        static const QStringList moves{QStringLiteral("Down"), QStringLiteral("Up"), QStringLiteral("Right"),
                                       QStringLiteral("PgDown"), QStringLiteral("End")};
        const bool rowsKept = readOnly(step) && !m_holder && !m_writer && v != u"sql";
        const bool cursorKept = rowsKept && v != u"grid" && !moves.contains(key);
        for (const QPointer<vmx::TVmxDBGridDX> &grid : std::as_const(m_stoppedGrids)) {
            if (!grid)
                continue;
            QStringList wrong;
            // The bar goes with the cover over the rows, which some work removes at its end.
            const QWidget *bar = grid->findChild<QWidget *>(QStringLiteral("BusyBar"));
            if (grid->Busy() || (bar && bar->isVisible()))
                wrong << QStringLiteral("its work still runs");
            for (const auto &[before, state] : std::as_const(m_gridsBefore)) {
                if (before != grid || state.editing || !rowsKept)
                    continue;
                const TGridState after = gridState(grid);
                if (after.rows != state.rows)
                    wrong << QStringLiteral("its rows were [%1], are [%2]")
                                 .arg(state.rows.join(QStringLiteral("; ")), after.rows.join(QStringLiteral("; ")));
                if (after.sortSection != state.sortSection || after.sortOrder != state.sortOrder || after.order != state.order)
                    wrong << QStringLiteral("its order was \"%1\" (column %2), is \"%3\" (column %4)")
                                 .arg(state.order)
                                 .arg(state.sortSection)
                                 .arg(after.order)
                                 .arg(after.sortSection);
                if (cursorKept && !after.cursorAsBefore(state))
                    wrong << QStringLiteral("its cursor was on row %1 (record %2, dataset row %3), is on row %4 (record %5, "
                                            "dataset row %6)")
                                 .arg(state.cursor)
                                 .arg(state.recNo)
                                 .arg(state.cursorRow)
                                 .arg(after.cursor)
                                 .arg(after.recNo)
                                 .arg(after.cursorRow);
                if (cursorKept && state.focused && !after.focused) {
                    QWidget *focus = QApplication::focusWidget();
                    wrong << QStringLiteral("the keys went to it, go to %1")
                                 .arg(focus ? QLatin1String(focus->metaObject()->className()) : QLatin1String("nothing"));
                }
            }
            if (!wrong.isEmpty()) {
                // Which grid: the classes and names of its widget and the widgets it sits in.
                QStringList place;
                for (QObject *o = grid; o && o != m_window; o = o->parent())
                    if (!o->objectName().isEmpty() || o == grid)
                        place << QLatin1String(o->metaObject()->className()) + u'#' + o->objectName();
                say(QStringLiteral("STOP: after Stop during step %1, a grid is not as it was: %2 (the grid: %3)")
                        .arg(m_index.load())
                        .arg(wrong.join(QStringLiteral("; ")), place.join(QStringLiteral(" in "))));
                m_fault = deStopped;
            }
        }
    }

    template <class T>
    static bool holds(QWidget *page)
    {
        return page && (qobject_cast<T *>(page) || page->findChild<T *>());
    }

    // A button of the window on top that is not a toolbar's: Apply, Cancel, OK of a designer
    // or a properties tab, Stop, Execute, the buttons of a window beside the main one.
    void pressButton(const TStep &step)
    {
        QList<QPushButton *> buttons = visible<QPushButton>(target());
        if (buttons.isEmpty()) {
            m_skipped = true;
            return;
        }
        QPushButton *button = buttons[step.args.value(0).toInt() % buttons.size()];
        say(QStringLiteral("  button: ") + button->text());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The way out of what is open: a window beside the main one by its Close or Cancel button
    // (else as its title bar's close does), else the SQL tab on show, a tab's own Cancel or
    // Close, an SQL tab behind another one.
    void closeSomething()
    {
        QWidget *active = QApplication::activeWindow();
        if (active && active != m_window) {
            for (QPushButton *button : visible<QPushButton>(active)) {
                const QString text = button->text().remove(u'&');
                if (text == u"Close" || text == u"Cancel") {
                    say(QStringLiteral("  button: ") + text);
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
            say(QStringLiteral("  closed: ") + active->windowTitle());
            active->close();
            return;
        }
        QAction *closeTab = vmx::GetActionList(m_window)->Find(QStringLiteral("acCloseSQLTab"));
        if (closeTab && closeTab->isEnabled()) {
            closeTab->trigger();
            return;
        }
        if (pressWayOut())
            return;
        // The tab behind another one that holds what is open: a designer's changes (every
        // command waits for them), else an SQL tab; its tab clicked, then left.
        const bool designing = m_viewModel->DesignModified();
        if (!(designing ? showTabOf<taviro::TTaviroDesignView>() : showTabOf<taviro::TTaviroSQLView>())) {
            m_skipped = true;
            return;
        }
        if (designing)
            pressWayOut();
        else
            trigger(QStringLiteral("acCloseSQLTab"));
    }

    // A tab's own way out (a designer's Cancel or Close), pressed.
    bool pressWayOut()
    {
        for (QPushButton *button : visible<QPushButton>(m_window)) {
            const QString text = button->text().remove(u'&');
            if (text == u"Cancel" || text == u"Close") {
                say(QStringLiteral("  button: ") + text);
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }

    // The tab that holds a View of kind T, clicked when another one is on show.
    template <class T>
    bool showTabOf()
    {
        for (QTabWidget *tabs : visible<QTabWidget>(m_window))
            for (int i = 0; i < tabs->count(); ++i) {
                if (!holds<T>(tabs->widget(i)) || i == tabs->currentIndex())
                    continue;
                say(QStringLiteral("  tab: ") + tabs->tabText(i));
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
                settle();
                return true;
            }
        return false;
    }

    // The wheel over a scrolled view (a grid, the tree, an editor, the log), with Ctrl now and
    // then.
    void wheel(const TStep &step)
    {
        const QList<QAbstractScrollArea *> areas = visible<QAbstractScrollArea>(target());
        if (areas.isEmpty()) {
            m_skipped = true;
            return;
        }
        QAbstractScrollArea *area = areas[step.args.value(0).toInt() % areas.size()];
        QWidget *viewport = area->viewport();
        const QPointF at = QPointF(viewport->rect().center());
        const int notches = step.args.value(1).toInt() == 0 ? -1 : step.args.value(1).toInt();
        const Qt::KeyboardModifiers modifiers = step.args.value(2) == u"1" ? Qt::ControlModifier : Qt::NoModifier;
        say(QStringLiteral("  wheel: %1 %2").arg(QLatin1String(area->metaObject()->className())).arg(notches));
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    }

    // A press, a move and a release: across a grid's cells (a selection), a column caption's
    // edge (its width) or middle (its place), a splitter's handle. Never from the tree, whose
    // drag would wait for the real pointer of the display.
    void drag(const TStep &step)
    {
        QList<std::pair<QWidget *, QPoint>> starts;
        for (QTableView *grid : visible<QTableView>(target())) {
            if (grid->dragEnabled())
                continue;
            starts << std::pair{grid->viewport(), QPoint(20, 12)};
            QHeaderView *header = grid->horizontalHeader();
            if (header->isVisible() && header->count() > 0) {
                const int column = header->logicalIndexAt(0);
                const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
                starts << std::pair{header->viewport(), QPoint(edge, header->height() / 2)};
                starts << std::pair{header->viewport(), QPoint(header->sectionSize(column) / 2, header->height() / 2)};
            }
        }
        for (QSplitterHandle *handle : visible<QSplitterHandle>(target()))
            starts << std::pair{static_cast<QWidget *>(handle), handle->rect().center()};
        if (starts.isEmpty()) {
            m_skipped = true;
            return;
        }
        const auto [widget, from] = starts[step.args.value(0).toInt() % starts.size()];
        const QPoint by(step.args.value(1).toInt(), step.args.value(2).toInt());
        say(QStringLiteral("  drag: %1 by %2,%3").arg(QLatin1String(widget->metaObject()->className())).arg(by.x()).arg(by.y()));
        QPointer<QWidget> guard = widget;
        QTest::mousePress(widget, Qt::LeftButton, {}, from);
        for (int part = 1; part <= 4 && guard; ++part)
            QTest::mouseMove(widget, from + by * part / 4);
        if (guard)
            QTest::mouseRelease(widget, Qt::LeftButton, {}, from + by);
    }

    // The program asked to end in the middle of the steps: File > Exit, the window manager's
    // close, or a termination signal (as a session's end sends it) that the program's own
    // handler turns into a close; its questions answered as the step draws them. Once the
    // window is gone, the program starts again on the same settings and files. A window that
    // stays must have asked, or still be working: a request silently dropped is a fault.
    void restart(const QString &how)
    {
        // Counted before the request: File > Exit asks its questions (pending changes, the
        // errors of their Apply) inside the trigger itself, before it returns.
        const int modalsBefore = m_modalsSeen, closesBefore = m_closeEvents, messagesBefore = CloseMessagesDelivered();
        if (how == u"window" || how == u"TERM" || how == u"INT") {
            // A window under a question of its own ignores the close, as the toolkit does for a
            // window that a modal one blocks: that is not the road.
            if (QApplication::activeModalWidget() || QApplication::activePopupWidget() || !m_window) {
                m_skipped = true;
                return;
            }
            if (how == u"window") {
                say(QStringLiteral("  the window manager's close"));
                if (!AskToClose(m_window->winId())) {
                    say(QStringLiteral("  the display refused the close message"));
                    m_skipped = true;
                    return;
                }
            } else {
                say(QStringLiteral("  SIG") + how);
                ::kill(::getpid(), how == u"TERM" ? SIGTERM : SIGINT);
            }
        } else if (!trigger(QStringLiteral("acFileExit"))) {
            return;
        }
        QElapsedTimer clock;
        clock.start();
        // A run being stopped or a question being answered keeps the window for a while; a
        // Cancel keeps it for good. A window that asked nothing is given longer: it may close
        // once work of its own has ended.
        while (m_viewModel && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (clock.elapsed() > (m_modalsSeen == modalsBefore ? 5000 : 1000) && !QApplication::activeModalWidget()
                && !executing() && !anyGridBusy() && m_window && m_window->isVisible())
                break;
        }
        if (m_viewModel) {
            say(QStringLiteral("  the window stayed"));
            // The window manager's close is judged once the toolkit has read it from the display.
            const bool delivered = how != u"window" || CloseMessagesDelivered() > messagesBefore;
            if (!delivered) {
                say(QStringLiteral("  the close message has not reached the process"));
                m_skipped = true;
            } else if (m_modalsSeen == modalsBefore && !executing() && !anyGridBusy() && m_window && m_window->isVisible()) {
                QWidget *active = QApplication::activeWindow();
                say(QStringLiteral("CLOSE: during step %1 the window was asked to close (%2) and neither closed nor "
                                   "asked anything in %3 ms, with no work running (the active window: %4; close "
                                   "messages the display handed the process: %6, close events that reached the "
                                   "window: %5)")
                        .arg(m_index.load())
                        .arg(how.isEmpty() ? QStringLiteral("File > Exit") : how)
                        .arg(clock.elapsed())
                        .arg(active ? QLatin1String(active->metaObject()->className()) + u' ' + active->windowTitle()
                                    : QStringLiteral("none"))
                        .arg(m_closeEvents - closesBefore)
                        .arg(CloseMessagesDelivered() - messagesBefore));
                m_fault = deClosed;
            }
            return;
        }
        // The second instance ends by itself before the first starts again.
        endSecond();
        say(QStringLiteral("RESTART AT %1").arg(m_index + 1));
        m_restartAt = m_index + 1;
        m_stop = true;
        QCoreApplication::exit(0);
    }

    // A stretch of steps that only read begins: no statement that writes runs, no edit is open,
    // and the bytes of every file are taken down, but those of a file a connection of the
    // program is writing.
    void beginWatch()
    {
        m_watching = false;
        endHolder();
        endWriter();
        endSecond();
        waitIdle(10000);
        if (executing() && m_writerStarted) {
            say(QStringLiteral("  not begun: a statement that writes still runs"));
            m_skipped = true;
            return;
        }
        QTest::keyClick(focused(), Qt::Key_Escape);
        settle();
        if (editPending()) {
            say(QStringLiteral("  not begun: a row is being edited"));
            m_skipped = true;
            return;
        }
        m_watchSkip.clear();
        for (const QString &name : QDir(m_workDir).entryList(QDir::Files))
            if (writeState(m_workDir + u'/' + name) != TTransactionProbe::tsNone)
                m_watchSkip << name << name + QStringLiteral("-journal") << name + QStringLiteral("-wal");
        const std::optional<QMap<QString, QByteArray>> digests = fingerprintsServed();
        if (!digests) {
            m_skipped = true;
            return;
        }
        m_watched = *digests;
        m_watching = true;
        m_watchFrom = m_index;
        say(QStringLiteral("  watching %1 files, not %2").arg(m_watched.size()).arg(m_watchSkip.join(u' ')));
    }

    void endWatch()
    {
        if (!m_watching) {
            m_skipped = true;
            return;
        }
        m_watching = false;
        const std::optional<QMap<QString, QByteArray>> digests = fingerprintsServed();
        if (!digests) {
            m_skipped = true;
            return;
        }
        const QMap<QString, QByteArray> &after = *digests;
        QStringList changed;
        for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it)
            if (after.value(it.key()) != it.value())
                changed << it.key();
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!m_watched.contains(it.key()))
                changed << it.key() + QStringLiteral(" (new)");
        if (!changed.isEmpty()) {
            say(QStringLiteral("CHANGED: steps %1 to %2 only read, and changed %3")
                    .arg(m_watchFrom)
                    .arg(m_index)
                    .arg(changed.join(QStringLiteral(", "))));
            m_fault = deChanged;
        }
    }

    // A row of a grid in edit or insert: the next move posts it.
    bool editPending() const
    {
        if (!m_viewModel)
            return false;
        for (int i = 0; i < m_viewModel->ViewModels()->Count(); ++i) {
            QObject *item = m_viewModel->ViewModels()->Items(i);
            vmx::TDataSet *dataSet = nullptr;
            if (auto *sql = qobject_cast<taviro::TTaviroSQLViewModel *>(item))
                dataSet = qobject_cast<vmx::TDataSet *>(sql->DataSetObject());
            else if (auto *data = qobject_cast<taviro::TTaviroDataViewModel *>(item))
                dataSet = data->DataSetObject();
            if (dataSet && (dataSet->State() == vmx::dsEdit || dataSet->State() == vmx::dsInsert))
                return true;
        }
        return false;
    }

    // The digests, made by another process while the window keeps answering; none when that
    // process failed.
    std::optional<QMap<QString, QByteArray>> fingerprintsServed()
    {
        QProcess process;
        process.start(m_program, QStringList{QStringLiteral("--fingerprints"), m_workDir} + m_watchSkip);
        FinishServed(process, -1);
        QMap<QString, QByteArray> out;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                out.insert(QString::fromUtf8(line.mid(space + 1)), QByteArray::fromHex(line.left(space)));
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            say(QStringLiteral("  the digests were not made: ") + QString::fromUtf8(process.readAllStandardError()));
            return std::nullopt;
        }
        return out;
    }

    static void settle()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // The editor of the SQL tab on show.
    vmx::TVmxSynMemo *currentEditor() const
    {
        for (taviro::TTaviroSQLView *view : visible<taviro::TTaviroSQLView>(m_window))
            return view->SynMemo();
        return nullptr;
    }

    // Each character as a key press carrying its text, as a keyboard layout sends it; letters
    // the test's own key table does not know (beyond ASCII) included.
    void typeText(const QString &text)
    {
        for (const QChar c : text) {
            const Qt::Key key = c.unicode() < 0x80 && c.isLetterOrNumber() ? Qt::Key(c.toUpper().unicode())
                                : c == u' '                              ? Qt::Key_Space
                                                                         : Qt::Key_unknown;
            QWidget *target = focused();
            QTest::sendKeyEvent(QTest::Press, target, key, QString(c), Qt::NoModifier);
            if ((target = focused()))
                QTest::sendKeyEvent(QTest::Release, target, key, QString(c), Qt::NoModifier);
        }
    }

    void pressKey(const QString &name)
    {
        const QKeySequence sequence(name);
        if (sequence.isEmpty())
            return;
        const QKeyCombination combination = sequence[0];
        QTest::keyClick(focused(), combination.key(), combination.keyboardModifiers());
    }

    static bool excluded(const QAction *action, const QString &text)
    {
        if (action && IsExcludedAction(action->objectName()))
            return true;
        for (const taviro::TMainActionInfo &info : taviro::MainActionTable())
            if (IsExcludedAction(QLatin1String(info.Name)) && text == QLatin1String(info.Caption))
                return true;
        return false;
    }

    // ---- dialogs ------------------------------------------------------------------------------

    quint32 choice()
    {
        // The same step answers its dialogs the same way wherever it stands.
        quint32 x = m_answer + 0x9E3779B9u * quint32(++m_dialogsThisStep);
        x ^= x >> 16;
        x *= 0x7feb352dU;
        x ^= x >> 15;
        return x;
    }

    void answerDialogs()
    {
        // A menu being walked with the mouse, or a file dialog being typed in, is the user's;
        // what the command chosen opens is answered.
        if ((m_menuWalk || m_fileDialog) && QApplication::activePopupWidget())
            return;
        if (m_fileDialog && QApplication::activeModalWidget() == m_fileDialog)
            return;
        try {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                if (popup != m_lastPopup) {
                    m_lastPopup = popup;
                    m_popupTurns = 0;
                    ++m_popupsSeen;
                    choose(popup);
                } else if (++m_popupTurns > 10) {
                    // A choice that left its menu open.
                    popup->close();
                }
                return;
            }
            m_lastPopup = nullptr;
            if (QWidget *modal = QApplication::activeModalWidget())
                answer(modal);
        } catch (...) {
            vmx::HandleCurrentException();
        }
    }

    // An item of a context menu, as a click on it chooses it; a submenu opened by the keyboard
    // for the next turn to choose in; now and then the menu closed without a choice.
    void choose(QWidget *popup)
    {
        auto *menu = qobject_cast<QMenu *>(popup);
        const quint32 pick = choice();
        QList<QAction *> items;
        if (menu && !m_watching && !m_finishing)
            for (QAction *action : menu->actions())
                if (action->isVisible() && action->isEnabled() && !action->isSeparator() && !action->text().isEmpty()
                    && !excluded(action, action->text().remove(u'&')))
                    items << action;
        if (items.isEmpty() || pick % 5 == 0) {
            say(QStringLiteral("  popup closed: ") + QLatin1String(popup->metaObject()->className()));
            popup->close();
            return;
        }
        QAction *item = items[int(pick / 5 % quint32(items.size()))];
        say(QStringLiteral("  menu item: ") + item->text().remove(u'&'));
        if (item->menu()) {
            menu->setActiveAction(item);
            QTest::keyClick(menu, Qt::Key_Right);
            return;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    QStringList poolFiles(const QStringList &patterns) const
    {
        QStringList files;
        for (const QString &name : QDir(m_workDir).entryList(QDir::Files, QDir::Name))
            if (!name.endsWith(QLatin1String(".txt")) && QDir::match(patterns.isEmpty() ? QStringList{QStringLiteral("*")} : patterns, name))
                files << m_workDir + u'/' + name;
        return files;
    }

    // The file given as a user gives it: its folder put in the dialog's name box and
    // entered, the folder's listing waited for (the dialog reads every file it lists, its type
    // and icon included, while the program holds some of them open), then the file's name typed
    // and entered. A question the dialog then asks (a file to replace) is answered as any other.
    void typeInFileDialog(QFileDialog *files, const QString &path)
    {
        const QFileInfo info(path);
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name || !name->isVisible()) {
            files->setDirectory(info.absolutePath());
            files->selectFile(path);
            say(QStringLiteral("  file: ") + files->selectedFiles().value(0));
            QMetaObject::invokeMethod(files, "accept");
            return;
        }
        m_fileDialog = files;
        const auto done = qScopeGuard([this] { m_fileDialog = nullptr; });
        QPointer<QLineEdit> box = name;
        // Pasted or typed: a path pasted whole opens no completion list of the folders on the way,
        // whose items the pointer left over it may choose.
        const auto typeAndEnter = [&](const QString &text, bool pasted) {
            box->setFocus(Qt::MouseFocusReason);
            box->selectAll();
            if (pasted)
                box->setText(text);
            else
                QTest::keyClicks(box, text);
            // The completion list under the box goes as a click elsewhere sends it.
            if (QWidget *popup = QApplication::activePopupWidget(); popup && popup != files)
                popup->hide();
            if (!box)
                return;
            // The dialog's Open or Save button, where it shows one; else the Enter key.
            auto *buttons = files->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QPushButton *accept = buttons ? buttons->button(files->acceptMode() == QFileDialog::AcceptSave
                                                                ? QDialogButtonBox::Save
                                                                : QDialogButtonBox::Open)
                                          : nullptr;
            if (accept && accept->isVisible() && accept->isEnabled())
                QTest::mouseClick(accept, Qt::LeftButton);
            else
                QTest::keyClick(box, Qt::Key_Return);
        };
        const QString folder = info.absolutePath();
        auto *model = files->findChild<QFileSystemModel *>();
        // The dialog may have listed the folder already, when it opened on it.
        const bool openedThere = files->directory().absolutePath() == folder;
        bool loaded = false;
        QObject context;
        if (model)
            connect(model, &QFileSystemModel::directoryLoaded, &context, [&](const QString &path) {
                if (QDir(path).absolutePath() == folder)
                    loaded = true;
            });
        // A user who sees the folder listed already types no folder.
        if (openedThere) {
            say(QStringLiteral("  folder on show: ") + folder);
        } else {
            say(QStringLiteral("  folder pasted: ") + folder);
            typeAndEnter(folder + u'/', true);
        }
        QElapsedTimer clock;
        clock.start();
        qint64 listedAt = -1;
        while (files && files->isVisible() && box && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (listedAt < 0 && model && files->directory().absolutePath() == folder
                && (loaded || model->rowCount(model->index(folder)) > 0 || (openedThere && clock.elapsed() > 300)))
                listedAt = clock.elapsed();
            // The listing shown a while: its rows painted, their types and icons read.
            if (listedAt >= 0 && clock.elapsed() - listedAt > 500)
                break;
        }
        if (!files || !files->isVisible() || !box)
            return;
        say(QStringLiteral("  folder listed: %1 (%2 ms)")
                .arg(listedAt >= 0 ? QString::number(model->rowCount(model->index(folder))) + QStringLiteral(" rows shown")
                                   : QStringLiteral("not at all, the dialog shows ") + files->directory().absolutePath()
                                         + QStringLiteral(" and its name box holds ") + box->text())
                .arg(clock.elapsed()));
        tally(QStringLiteral("file-listing"), listedAt >= 0 ? "ran" : "nothing");
        say(QStringLiteral("  file: ") + info.fileName());
        typeAndEnter(info.fileName(), false);
    }

    // The text a dialog shows the user, where it is a message box.
    static QString dialogText(const QWidget *modal)
    {
        if (auto *box = qobject_cast<const QMessageBox *>(modal))
            return QStringLiteral("\"%1\"").arg(box->text().left(200));
        if (auto *box = qobject_cast<const vmx::TMessageForm *>(modal))
            return QStringLiteral("\"%1\"").arg(box->MessageText.left(200));
        return QLatin1String(modal->metaObject()->className());
    }
    // What makes two showings the same dialog.
    static QString dialogKey(const QWidget *modal) { return modal->windowTitle() + u'\n' + dialogText(modal); }

    // A dialog whose answer brings the same dialog back (shown again, or made anew), again and
    // again within one step, is a loop the user cannot leave: the fourth showing ends the run
    // with the stacks, where answering on would run until the run's limit with no cause named.
    // Opener: the dialog answered before it. One that is still open beneath it and is another
    // dialog opened it by the answer's own button (a browse button's file dialog): the user
    // asked for it each time, and leaves by answering the opener.
    void judgeComingBack(QWidget *modal, const QWidget *opener)
    {
        const QString key = dialogKey(modal);
        if (opener && opener->isVisible() && dialogKey(opener) != key)
            return;
        const int shown = ++m_dialogsShownThisStep[key];
        if (shown <= 3)
            return;
        say(QStringLiteral("DIALOG LOOP: \"%1\" %2 came back %3 times after its answers during step %4")
                .arg(modal->windowTitle(), dialogText(modal))
                .arg(shown - 1)
                .arg(m_index.load()));
        sayStacks(::pthread_self());
        ::_exit(deDialogLoop);
    }

    void answer(QWidget *modal)
    {
        if (modal != m_lastModal) {
            const QPointer<QWidget> opener = std::exchange(m_lastModal, modal);
            m_triesOnModal = 0;
            ++m_modalsSeen;
            if (!m_dialogsWatched.contains(modal)) {
                m_dialogsWatched.insert(modal);
                connect(modal, &QObject::destroyed, this, [this, modal] { m_dialogsWatched.remove(modal); });
                modal->installEventFilter(this);
                judgeComingBack(modal, opener);
            }
        }
        ++m_triesOnModal;
        const quint32 pick = m_finishing ? 0 : choice();
        say(QStringLiteral("  dialog: %1 \"%2\"").arg(QLatin1String(modal->metaObject()->className()), modal->windowTitle()));
        if (judgeDeleteAsked(modal))
            return;
        // A user who pressed Stop to end the work says so when asked.
        if (m_meansToStop && dialogText(modal) == u"\"Stop query execution?\"") {
            if (auto *yes = modal->findChild<QAbstractButton *>(QStringLiteral("Yes"))) {
                say(QStringLiteral("  button: ") + yes->text());
                QTest::mouseClick(yes, Qt::LeftButton);
                return;
            }
        }
        // A dialog that refused every answer (a file dialog whose choice it does not take
        // among them) is closed as its window's close button closes it.
        if (m_triesOnModal > 6) {
            // Closed as its close button closes it, five times over, and still in front: no
            // answer of the user's ends it.
            if (m_triesOnModal > 11) {
                say(QStringLiteral("DIALOG LOOP: \"%1\" %2 stays in front after every answer and %3 closes during step %4")
                        .arg(modal->windowTitle(), dialogText(modal))
                        .arg(m_triesOnModal - 7)
                        .arg(m_index.load()));
                sayStacks(::pthread_self());
                ::_exit(deDialogLoop);
            }
            say(QStringLiteral("  dialog rejected"));
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            if (!m_reopening && (m_finishing || m_watching || pick % 5 == 0)) {
                files->reject();
                return;
            }
            if (files->acceptMode() == QFileDialog::AcceptSave) {
                const QString name = m_workDir + QStringLiteral("/saved%1").arg(pick % 3);
                const QString suffix = files->defaultSuffix().isEmpty() ? QStringLiteral("sql") : files->defaultSuffix();
                typeInFileDialog(files, name + u'.' + suffix);
            } else {
                // Only the files the dialog's own filter offers: choosing "All files" to open a
                // database file as a script is a fault of its own, met by its own test.
                QStringList patterns;
                const QString filter = files->selectedNameFilter();
                const qsizetype open = filter.indexOf(u'('), close = filter.lastIndexOf(u')');
                if (open >= 0 && close > open)
                    patterns = filter.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
                patterns.removeAll(QStringLiteral("*"));
                const QStringList pool = poolFiles(patterns);
                if (pool.isEmpty()) {
                    files->reject();
                    return;
                }
                typeInFileDialog(files, pool[int(pick / 5 % quint32(pool.size()))]);
            }
            return;
        }
        if (m_triesOnModal > 3 || m_watching) {
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        // A text box to fill first (a name, a value), then one of the buttons.
        const QList<QLineEdit *> edits = visible<QLineEdit>(modal);
        if (!edits.isEmpty() && pick % 3 != 0 && !m_finishing && !m_reopening) {
            QLineEdit *edit = edits[int(pick / 3 % quint32(edits.size()))];
            edit->setText(QStringLiteral("n%1").arg(pick % 7));
        }
        QList<QAbstractButton *> buttons;
        for (QPushButton *button : visible<QPushButton>(modal))
            buttons << button;
        if (buttons.isEmpty()) {
            QTest::keyClick(modal, pick % 2 ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        QAbstractButton *button = buttons[int(pick / 7 % quint32(buttons.size()))];
        if (m_finishing || m_reopening) {
            // The end of the run keeps what the user did: save, commit, apply; a user who
            // means to open a database says yes to it. A question that comes back after that
            // answer (a row SQLite refuses cannot be applied) is answered the other way, as the
            // user would: what cannot be kept is dropped.
            const auto keeps = [](const QString &text) {
                return text == u"Save" || text == u"Commit" || text == u"Apply" || text == u"Yes" || text == u"OK";
            };
            const bool keptBefore = m_keptAtFinish.contains(modal->windowTitle());
            for (QAbstractButton *candidate : buttons) {
                const QString text = candidate->text().remove(u'&');
                if (keptBefore ? !keeps(text) && text != u"Cancel" : keeps(text)) {
                    button = candidate;
                    break;
                }
            }
            if (keeps(button->text().remove(u'&')))
                m_keptAtFinish.insert(modal->windowTitle());
        }
        say(QStringLiteral("  button: ") + button->text());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // ---- the end ------------------------------------------------------------------------------

    void finish()
    {
        endHolder();
        endWriter();
        endSecond();
        say(QStringLiteral("EXIT"));
        m_finishing = true;
        m_watching = false;
        for (int attempt = 0; attempt < 3 && m_viewModel; ++attempt) {
            trigger(QStringLiteral("acFileExit"));
            QElapsedTimer clock;
            clock.start();
            while (m_viewModel && clock.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (m_viewModel)
            say(QStringLiteral("  the window did not close: closed without asking"));
        m_stop = true;
        QCoreApplication::exit(0);
    }

    QList<TStep> m_steps;
    QString m_workDir;
    QString m_program;
    QPointer<taviro::TTaviroMainViewModel> m_viewModel;
    QPointer<QWidget> m_window;
    std::atomic<int> m_index = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_watchdog;
    std::unique_ptr<testsupport::TWindowThreadTime> m_windowTime;
    pthread_t m_windowThread = {};
    std::atomic<qint64> m_windowSent = 0, m_windowAnswered = 0;
    TTransactionProbe m_probe;
    quint32 m_answer = 0;
    int m_dialogsThisStep = 0;
    // The questions answered at the end of the run by keeping what the user did.
    QSet<QString> m_keptAtFinish;
    // How often each dialog (its title and text) was shown during the step.
    QHash<QString, int> m_dialogsShownThisStep;
    // The dialogs whose showings are counted (watched from the first answer on).
    QSet<QObject *> m_dialogsWatched;
    // The first step was begun (the window shown and its databases open).
    bool m_started = false;
    bool m_finishing = false;
    bool m_reopening = false;
    QPointer<QWidget> m_lastModal;
    QPointer<QWidget> m_lastPopup;
    int m_triesOnModal = 0;
    int m_popupsSeen = 0;
    int m_popupTurns = 0;
    bool m_answerQueued = false;
    bool m_menuWalk = false;
    QPointer<QFileDialog> m_fileDialog;
    // The menu bar's item of each command, by the command's name in lower case.
    QMap<QString, QString> m_menuItemOf;
    // Cells a screen reader asked for during the step.
    int m_cellsAsked = 0;
    bool m_accessible = false;
    bool m_askingCells = false;
    // Questions shown since the start of the run.
    int m_modalsSeen = 0;
    int m_closeEvents = 0;
    bool m_skipped = false;
    bool m_disabled = false;
    int m_restartAt = -1;
    int m_fault = deOk;
    bool m_writerStarted = false;
    bool m_watching = false;
    int m_watchFrom = 0;
    QStringList m_watchSkip;
    QMap<QString, QByteArray> m_watched;
    std::unique_ptr<QProcess> m_holder;
    std::unique_ptr<QProcess> m_writer;
    std::unique_ptr<QProcess> m_second;
    // The user's Stop during the step that runs.
    qint64 m_stepStartedMs = 0;
    int m_stopDuringMs = -1;
    // The input given during a step's work (see giveInputDuringWork).
    int m_inputDuringMs = -1;
    bool m_inputGivenThisStep = false;
    std::unique_ptr<QProcess> m_inputProcess;
    QPointer<vmx::TVmxDBGridDX> m_inputGrid;
    QPoint m_inputPoint;
    bool m_clickArrived = false;
    // Whether the first key after the click came once the work was over, and the cursor's row
    // then.
    bool m_keyArrived = false, m_keyAfterWork = false;
    QString m_rowAtKey;
    qint64 m_lastKeyArrivedMs = 0;
    QString m_rowUnderClick;
    QString m_rowAtClick;
    QString m_rowAtGiving;
    bool m_ownStopPressed = false;
    int m_patientPresses = 0;
    bool m_pressing = false;
    qint64 m_stopPressedMs = 0;
    QPointer<QPushButton> m_stoppedButton;
    QList<QPointer<vmx::TVmxDBGridDX>> m_stoppedGrids;
    QList<std::pair<QPointer<vmx::TVmxDBGridDX>, TGridState>> m_gridsBefore;
    TLongInput m_long;
    // The user pressed Stop during the step meaning to end the work: a question whether to is
    // answered yes, also in a stretch that only reads.
    bool m_meansToStop = false;
};

void loadLibrary()
{
    vmx::TSQLite3Driver *driver = vmx::SQLite3Driver();
    if (!driver->DriverLoaded())
        driver->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0"));
}

void makeDatabase(const QString &fileName, const QStringList &statements)
{
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(fileName);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    for (const QString &sql : statements)
        db.Execute(sql);
}

void makeFiles(const QString &workDir)
{
    QStringList a{QStringLiteral("create table t(id integer primary key, a text, n integer, g integer)"),
                  QStringLiteral("create table u(id integer primary key, t_id integer references t(id) on delete cascade, w text)"),
                  QStringLiteral("create view v as select t.id, t.a, count(u.id) as c from t left join u on u.t_id = t.id group by t.id"),
                  QStringLiteral("create index t_a on t(a)"),
                  QStringLiteral("create trigger t_touch after update on t begin insert into u(t_id, w) values (new.id, 'touched'); end")};
    for (int i = 1; i <= 30; ++i)
        a << QStringLiteral("insert into t(a, n, g) values ('row %1', %1, %2)").arg(i).arg(i % 4);
    a << QStringLiteral("insert into u(t_id, w) select id, 'w' || id from t where id % 5 = 0");
    makeDatabase(workDir + QStringLiteral("/a.db"), a);
    // In write-ahead-log mode from the start: its connection holds its locks for as long as it
    // is open, which the lock judge then sees after every step.
    makeDatabase(workDir + QStringLiteral("/b.db"),
                 {QStringLiteral("pragma journal_mode = wal"),
                  QStringLiteral("create table t(id integer primary key, a text, n integer, g integer)"),
                  QStringLiteral("insert into t(a, n, g) values ('b', 1, 1), (x'ff00', 2.5, null)")});
    QFile script(workDir + QStringLiteral("/script.sql"));
    if (script.open(QIODevice::WriteOnly))
        script.write("select * from t;\nupdate t set n = 0 where id = 1;\n");
}

// PRAGMA integrity_check of every database file the run left, through a connection of its own.
bool checkFiles(const QString &workDir)
{
    bool sound = true;
    const std::optional<QSet<QString>> opened = databasesOpened();
    // Every database file, whatever its name: the run creates and saves some of its own.
    for (const QString &name : QDir(workDir).entryList(QDir::Files, QDir::Name)) {
        const QString file = workDir + u'/' + name;
        QFile header(file);
        if (!header.open(QIODevice::ReadOnly) || header.read(16) != QByteArray("SQLite format 3", 16))
            continue;
        if (opened && !opened->contains(QFileInfo(file).absoluteFilePath())) {
            say(QStringLiteral("not judged for integrity: %1, never opened as a database").arg(name));
            continue;
        }
        QString verdict;
        try {
            vmx::TDLSQLiteDatabase db;
            db.SetFileName(file);
            db.Open();
            // The large table's full check would take most of a short run.
            verdict = db.GetStringValue(QFileInfo(file).size() > 50'000'000 ? QStringLiteral("pragma quick_check")
                                                                             : QStringLiteral("pragma integrity_check"));
        } catch (...) {
            verdict = vmx::DescribeCurrentException().message;
        }
        say(QStringLiteral("INTEGRITY %1: %2").arg(name, verdict));
        if (verdict != u"ok")
            sound = false;
    }
    return sound;
}

} // namespace

int RunFingerprints(const QString &folder, const QStringList &skip)
{
    const QMap<QString, QByteArray> digests = fingerprints(folder, skip);
    for (auto it = digests.cbegin(); it != digests.cend(); ++it)
        say(QString::fromLatin1(it.value().toHex()) + u' ' + it.key());
    return 0;
}

namespace {

// Another program's one connection to the file: Body runs on it between the start-up and the
// shut-down of the libraries; what fails is said, and makes the exit code 1.
int withConnection(const QString &fileName, int busyMs, const std::function<void(vmx::TDLSQLiteDatabase &)> &body)
{
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    int result = 0;
    try {
        loadLibrary();
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(fileName);
        db.Open();
        db.GetStringValue(QStringLiteral("pragma busy_timeout = %1").arg(busyMs));
        body(db);
    } catch (...) {
        say(vmx::DescribeCurrentException().message);
        result = 1;
    }
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return result;
}

} // namespace

int RunOutside(const QString &fileName, const QString &sql, int holdMs)
{
    return withConnection(fileName, 300, [&](vmx::TDLSQLiteDatabase &db) {
        const bool inTransaction = !sql.startsWith(QLatin1String("pragma")) && sql != u"vacuum";
        if (inTransaction) {
            // Held for a while, the lock keeps readers out too, as another program's long
            // transaction does.
            db.Execute(holdMs > 0 ? QStringLiteral("begin exclusive") : QStringLiteral("begin immediate"));
            say(QStringLiteral("write lock taken"));
        }
        db.Execute(sql);
        if (holdMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        if (inTransaction)
            db.Execute(QStringLiteral("commit"));
        say(QStringLiteral("done"));
    });
}

int RunWriter(const QString &fileName, int commits)
{
    return withConnection(fileName, 500, [&](vmx::TDLSQLiteDatabase &db) {
        // The mode the writing program keeps; the program's own connection may refuse the
        // switch while it reads.
        try {
            say(QStringLiteral("journal ") + db.GetStringValue(QStringLiteral("pragma journal_mode = wal")));
        } catch (...) {
            say(QStringLiteral("journal mode kept: ") + vmx::DescribeCurrentException().message);
        }
        int written = 0;
        for (int i = 0; i < commits; ++i) {
            try {
                db.Execute(QStringLiteral("insert into t(n, name, note) values (%1, 'outside', 'outside')").arg(i));
                ++written;
            } catch (...) {
                say(vmx::DescribeCurrentException().message);
            }
            std::this_thread::sleep_for(1s);
        }
        say(QStringLiteral("%1 of %2 commits").arg(written).arg(commits));
    });
}

// The warnings that tell of a fault whatever the build: a turn of the window's loop inside a
// step that holds the connection, and an object used from a thread it does not belong to.
bool faultWarning(const QString &message)
{
    static const char *const faults[] = {
        "taken inside a step of this thread",
        "Cannot create children for a parent that is in a different thread",
        "Timers cannot be stopped from another thread",
        "Timers cannot be started from another thread",
        "Timers can only be used with threads started with QThread",
        "Socket notifiers cannot be enabled or disabled from another thread",
        "Cannot send events to objects owned by a different thread",
    };
    for (const char *fault : faults)
        if (message.contains(QLatin1String(fault)))
            return true;
    return false;
}

QtMessageHandler g_previousMessageHandler = nullptr;

// Reads the program's warnings: each said in the log with the step it came in, and one of a
// fault ends the run with the stacks, in a release build too, where it would only be printed.
void readWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        say(QStringLiteral("  warning: ") + message.left(300));
        if (faultWarning(message)) {
            say(QStringLiteral("WARNING: ") + message.section(u'\n', 0, 0));
            say(message);
            sayStacks(::pthread_self());
            ::_exit(deWarning);
        }
    }
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
}

// What the program's main sets up around its window, as the driver's process and a second
// instance of the program both need it: its application object, its error handler (the program
// shows every error in its box; an error that says the program's state went wrong is counted),
// the signals that ask the window to close, links kept from the desktop, and the subsystems.
// Warnings are read first: one of a fault ends the process with the stacks.
class TProgramProcess
{
public:
    TProgramProcess(int &argc, char **argv)
        : m_reader((g_previousMessageHandler = qInstallMessageHandler(readWarning), true)),
          m_app(argc, argv)
    {
        // A turn inside a step is judged here as a warning of a fault, with the step it came
        // in, rather than by the abort of a test build alone.
        vmx::SetServedTurnHandler([](const QString &message) { qWarning("%s", qPrintable(message)); });
        QApplication::setApplicationName(QStringLiteral("Taviro"));
        QApplication::setApplicationVersion(QStringLiteral("random-use"));
        vmx::SetExceptionHandler([this](const vmx::ExceptionReport &report) {
            const bool user = vmx::IsUserError(report);
            say(QStringLiteral("  %1: %2: %3").arg(user ? QStringLiteral("error") : QStringLiteral("INTERNAL ERROR"),
                                                   report.className, report.message));
            if (!user) {
                m_internalError = true;
                if (!report.stackText.isEmpty())
                    say(report.stackText);
            }
            taviro::views::ShowException(report);
        });
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_urls, "open");
        taviro::InitializeSubsystems();
        vmx::SetUseNativeFileDialogs(false);
    }
    ~TProgramProcess()
    {
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        taviro::FinalizeSubsystems();
    }
    bool InternalError() const { return m_internalError; }
    bool QuitRequested() const { return m_termination.QuitRequested(); }

private:
    bool m_reader;
    taviro::TTaviroApplication m_app;
    bool m_internalError = false;
    // The program's own handling of SIGTERM and SIGINT, as its main installs it: a signal asks
    // the window to close.
    taviro::TTerminationSignals m_termination;
    TUrlSink m_urls;
};

// The program's window over the model its settings make, as main() makes it.
std::pair<QPointer<taviro::TTaviroMainViewModel>, std::unique_ptr<QWidget>> createProgramWindow()
{
    vmx::TViewModel *created = nullptr;
    QObject *view = nullptr;
    vmx::CreateServiceClasses(&taviro::TTaviroMainViewModel::staticMetaObject, created, view);
    return {qobject_cast<taviro::TTaviroMainViewModel *>(created), std::unique_ptr<QWidget>(qobject_cast<QWidget *>(view))};
}

// The run's databases opened in the window, the small one last, which leaves it current; a file
// open already is only made current.
void openRunDatabases(taviro::TTaviroMainViewModel &main, const QString &workDir)
{
    taviro::TMetadataList &list = *main.MetadataList();
    // The large table, when the runner put it there.
    if (QFile::exists(workDir + QStringLiteral("/big.db")))
        list.OpenDatabase(workDir + QStringLiteral("/big.db"), QStringLiteral("big"), false, QByteArray());
    list.OpenDatabase(workDir + QStringLiteral("/b.db"), QStringLiteral("b"), false, QByteArray());
    list.OpenDatabase(workDir + QStringLiteral("/a.db"), QStringLiteral("a"), false, QByteArray());
}

int RunDriver(int argc, char **argv, const QString &stepsFile, const QString &workDir, int first)
{
    TProgramProcess process(argc, argv);
    QList<TStep> steps;
    if (!ReadSteps(stepsFile, steps)) {
        say(QStringLiteral("cannot read ") + stepsFile);
        return deUsage;
    }

    int result = deOk;
    int restartAt = -1;
    std::unique_ptr<QWidget> window;
    {
        TDriver driver(steps, workDir, QCoreApplication::applicationFilePath(), first);
        try {
            loadLibrary();
            followDatabaseOpens(QFileInfo(stepsFile).absolutePath() + QStringLiteral("/databases-opened.txt"));
            if (first == 0) {
                makeFiles(workDir);
                // The exit then remembers the open databases, which runs statements of its own,
                // and a restart opens them again.
                taviro::GetSettings().SetRememberOpenDatabases(true);
            }
            auto [main, created] = createProgramWindow();
            // The window's model loads the library the settings name.
            followDatabaseOpens();
            QPointer<taviro::TTaviroMainViewModel> viewModel = main;
            window = std::move(created);
            window->resize(1200, 760);
            driver.WatchBeforeStart();
            window->show();
            if (first == 0)
                openRunDatabases(*main, workDir);
            driver.Start(main, window.get());
            if (!process.QuitRequested())
                QApplication::exec();
            driver.StopWatching();
            restartAt = driver.RestartAt();
            // A close the window put off while work ran (a signal, the window manager's close)
            // is honoured later, between steps or inside one: the program starts again on what
            // it remembered, and the steps not run yet still run.
            if (restartAt < 0 && driver.Fault() == deOk && driver.StepNumber() < steps.size()) {
                restartAt = driver.StepNumber() + (driver.InsideStep() ? 1 : 0);
                say(QStringLiteral("the window closed at step %1").arg(driver.StepNumber()));
                say(QStringLiteral("RESTART AT %1").arg(restartAt));
            }
            delete viewModel.data();
            window.reset();
        } catch (...) {
            vmx::HandleCurrentException();
        }
        window.reset();
        result = driver.Fault();
    }
    if (process.InternalError())
        result = deInternalError;
    if (!checkFiles(workDir) && result == deOk)
        result = deIntegrity;
    if (result == deOk && restartAt >= 0 && restartAt < steps.size())
        result = deRestart;
    say(QStringLiteral("VERDICT %1").arg(result));
    return result;
}

int RunSecondInstance(int argc, char **argv, const QString &workDir, int liveMs)
{
    TProgramProcess process(argc, argv);
    int result = deOk;
    QPointer<taviro::TTaviroMainViewModel> main;
    std::unique_ptr<QWidget> window;
    // Every box it shows is answered as a user who wants nothing of it answers: Escape.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            QString text;
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                text = box->text();
            say(QStringLiteral("  box: %1 %2").arg(modal->windowTitle(), text.left(200)));
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        }
    });
    answer.start(100);
    try {
        loadLibrary();
        std::tie(main, window) = createProgramWindow();
        // Shown beside the first window without taking its focus or its place on top: the
        // input the first one is given through the display stays its own.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->resize(700, 500);
        window->show();
        window->lower();
        openRunDatabases(*main, workDir);
        // The Data tab of a table the first window writes to: its rows read beside it.
        vmx::TDLSQLiteMetadata *metadata = main->MetadataList()->CurrentMetadata();
        const bool shown = metadata && showTableRows(*main, *metadata, window.get());
        say(QStringLiteral("  %1 databases open; the rows of t %2").arg(main->MetadataList()->Count()).arg(
            shown ? QStringLiteral("shown") : QStringLiteral("not shown")));
        QTimer::singleShot(liveMs, [&] {
            if (QAction *exit = vmx::GetActionList(window.get())->Find(QStringLiteral("acFileExit")))
                exit->trigger();
        });
        // A window that neither closed nor was closed long after its exit was asked for.
        QTimer::singleShot(liveMs + 30000, [&] {
            say(QStringLiteral("SECOND: the window did not close 30 s after File > Exit"));
            result = deHang;
            QCoreApplication::exit(0);
        });
        QObject::connect(main.data(), &QObject::destroyed, [] { QCoreApplication::exit(0); });
        if (!process.QuitRequested())
            QApplication::exec();
        delete main.data();
        window.reset();
    } catch (...) {
        say(QStringLiteral("  ") + vmx::DescribeCurrentException().message);
        result = deInternalError;
    }
    window.reset();
    if (process.InternalError())
        result = deInternalError;
    say(QStringLiteral("SECOND VERDICT %1").arg(result));
    return result;
}

} // namespace randomuse

#include "WindowDriver.moc"
