// The driver process: the program's own start-up, its main window on the display, and the steps
// of a list replayed on it as a user gives them (keys, clicks, the window's own commands, typed
// text), every modal dialog answered, every step logged before it runs. It judges what it can
// see itself: an internal error handed to the program's error display, a window that stops
// answering, a database file that is no longer sound.
#include "RandomUse.h"

#include "Taviro.Application.h"
#include "Taviro.MainActions.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaTree.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.MetadataList.h"
#include "Vmx.BarManager.h"
#include "Vmx.Data.h"
#include "Vmx.Exceptions.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.PageControl.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.Sql.h"
#include "Vmx.SynMemo.h"
#include "Vmx.System.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.ViewModels.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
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

// Errors a user may cause and read (a statement that fails, a file that cannot be opened, a
// value that does not convert); the others say that the program's own state went wrong.
bool isUserError(const vmx::ExceptionReport &report)
{
    static const QStringList userClasses{
        QStringLiteral("vmx::ESQLiteException"), QStringLiteral("vmx::EDatabaseError"),
        QStringLiteral("vmx::ECustomException"), QStringLiteral("vmx::EFileError"),
        QStringLiteral("vmx::EAbort"),           QStringLiteral("vmx::EDLExprError"),
        QStringLiteral("vmx::EDLExprConvertError"), QStringLiteral("vmx::EVariantTypeCast"),
        QStringLiteral("vmx::ESQLWriterError"),  QStringLiteral("vmx::Exception"),
    };
    for (const QString &name : userClasses)
        if (report.className == name || report.className == name.mid(5))
            return true;
    return false;
}

// Keeps the program from starting a browser or a mail program.
class TUrlSink : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &url) { say(QStringLiteral("  url not opened: ") + url.toString()); }
};

// The other program on the same files: this binary again, one statement per process.
void runOutside(const QString &program, const QString &file, const QString &sql)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {QStringLiteral("--outside"), file, sql});
    QElapsedTimer clock;
    clock.start();
    // The window keeps answering while the other program works.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    say(QStringLiteral("  outside: ") + QString::fromUtf8(process.readAll()).trimmed());
}

class TDriver : public QObject
{
public:
    TDriver(QList<TStep> steps, QString workDir, QString program)
        : m_steps(std::move(steps)), m_workDir(std::move(workDir)), m_program(std::move(program))
    {
    }

    void Start(taviro::TTaviroMainViewModel *viewModel, QWidget *window)
    {
        m_viewModel = viewModel;
        m_window = window;
        auto *answerer = new QTimer(this);
        // Answered from a queued call, not from the timer's own slot: Qt never fires a timer
        // again while its slot runs, and a button that opens a further dialog spins the loop
        // in which that dialog must be answered.
        connect(answerer, &QTimer::timeout, this, [this] {
            if (std::exchange(m_answerQueued, true))
                return;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_answerQueued = false;
                    answerDialogs();
                },
                Qt::QueuedConnection);
        });
        answerer->start(40);
        auto *heartbeat = new QTimer(this);
        connect(heartbeat, &QTimer::timeout, this, [this] { m_beat = now(); });
        heartbeat->start(100);
        m_beat = now();
        m_watchdog = std::thread([this] { watch(); });
        QTimer::singleShot(200, this, [this] { next(); });
    }

    ~TDriver() override
    {
        m_stop = true;
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    int StepNumber() const { return m_index; }

private:
    static qint64 now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // A window that answers no event for 10 s while idle (the step given, the program left to
    // itself) is hung: said, and the process ends. While it takes the step's own input the
    // program may work on this thread for a while (a statement, a large paste) on a loaded
    // machine, so only a minute counts there.
    void watch()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(200ms);
            const qint64 silent = now() - m_beat.load();
            if (silent > (m_inStep ? 60000 : 10000)) {
                const QByteArray text = "HANG: the window did not answer for " + QByteArray::number(silent / 1000)
                                        + " s during step " + QByteArray::number(m_index.load()) + "\n";
                (void)!::write(1, text.constData(), size_t(text.size()));
                ::_exit(deHang);
            }
        }
    }

    void next()
    {
        if (m_index >= m_steps.size()) {
            finish();
            return;
        }
        const TStep step = m_steps[m_index];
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
        m_inStep = true;
        try {
            perform(step);
        } catch (...) {
            vmx::HandleCurrentException();
        }
        m_beat = now();
        m_inStep = false;
        waitIdle();
        ++m_index;
        QTimer::singleShot(0, this, [this] { next(); });
    }

    // The statements of the SQL tabs end (or are bounded) before the next step.
    void waitIdle()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            bool busy = false;
            if (m_viewModel)
                for (int i = 0; i < m_viewModel->ViewModels()->Count(); ++i)
                    if (auto *sql = qobject_cast<taviro::TTaviroSQLViewModel *>(m_viewModel->ViewModels()->Items(i)))
                        busy = busy || sql->Executing();
            if (!busy && clock.elapsed() > 30)
                return;
        }
        say(QStringLiteral("  still running after 30 s"));
    }

    QWidget *focused() const
    {
        if (QWidget *focus = QApplication::focusWidget())
            return focus;
        if (QWidget *active = QApplication::activeWindow())
            return active;
        return m_window;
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

    void trigger(const QString &name)
    {
        QAction *action = m_window ? vmx::GetActionList(m_window)->Find(name) : nullptr;
        if (!action || !action->isEnabled() || !action->isVisible()) {
            say(QStringLiteral("  %1 is not enabled").arg(name));
            return;
        }
        action->trigger();
    }

    void click(QWidget *target, QPoint at, const QString &how)
    {
        if (how == u"double") {
            QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        } else if (how == u"right") {
            const int popups = m_popupsClosed;
            QTest::mouseClick(target, Qt::RightButton, {}, at);
            QCoreApplication::processEvents();
            // Where the press itself opened no popup, the request for one follows as the window
            // system sends it; the answerer closes what opens.
            if (popups == m_popupsClosed && target) {
                QContextMenuEvent menu(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
                QCoreApplication::sendEvent(target, &menu);
            }
        } else {
            QTest::mouseClick(target, Qt::LeftButton, {}, at);
        }
    }

    void perform(const TStep &step)
    {
        const QString &v = step.verb;
        if (!m_window || !m_viewModel)
            return;
        if (v == u"menu") {
            trigger(step.args.value(0));
        } else if (v == u"key") {
            pressKey(step.args.value(0));
        } else if (v == u"type") {
            typeText(TypingPool().value(step.args.value(0).toInt()));
        } else if (v == u"tree") {
            QTreeView *view = m_window->findChild<taviro::TTaviroSchemaTree *>();
            if (!view || !view->isVisible())
                return;
            QList<QModelIndex> rows;
            for (QModelIndex index = view->model()->index(0, 0); index.isValid(); index = view->indexBelow(index))
                rows << index;
            if (rows.isEmpty())
                return;
            const QModelIndex row = rows[step.args.value(0).toInt() % rows.size()];
            view->scrollTo(row);
            say(QStringLiteral("  tree row: ") + row.data().toString());
            click(view->viewport(), view->visualRect(row).center(), step.args.value(1));
        } else if (v == u"grid") {
            const QList<QTableView *> grids = visible<QTableView>(QApplication::activeWindow() ? QApplication::activeWindow() : m_window.data());
            if (grids.isEmpty())
                return;
            QTableView *grid = grids[int(step.answer % quint32(grids.size()))];
            QAbstractItemModel *model = grid->model();
            if (!model || model->rowCount() == 0 || model->columnCount() == 0) {
                click(grid->viewport(), QPoint(10, 10), step.args.value(2));
                return;
            }
            const QModelIndex cell = model->index(step.args.value(0).toInt() % model->rowCount(),
                                                  step.args.value(1).toInt() % model->columnCount());
            grid->scrollTo(cell);
            click(grid->viewport(), grid->visualRect(cell).center(), step.args.value(2));
        } else if (v == u"tab") {
            const QList<QTabBar *> bars = visible<QTabBar>(m_window);
            if (bars.isEmpty())
                return;
            QTabBar *bar = bars[step.args.value(0).toInt() % bars.size()];
            if (bar->count() == 0)
                return;
            const int index = step.args.value(1).toInt() % bar->count();
            say(QStringLiteral("  tab: ") + bar->tabText(index));
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        } else if (v == u"sql") {
            if (!currentEditor())
                trigger(QStringLiteral("acViewSQLTab"));
            vmx::TVmxSynMemo *editor = currentEditor();
            if (!editor)
                return;
            editor->setFocus(Qt::MouseFocusReason);
            editor->selectAll();
            editor->insertPlainText(StatementPool().value(step.args.value(0).toInt()));
            // The commands follow the text on the next turns of the loop, as they would before
            // a user's click on Execute.
            settle();
            trigger(QStringLiteral("acExecuteSQL"));
        } else if (v == u"outside") {
            runOutside(m_program, m_workDir + u'/' + step.args.value(0),
                       OutsideStatementPool().value(step.args.value(1).toInt()));
        } else if (v == u"toolbar") {
            QList<QToolButton *> buttons;
            for (QToolBar *bar : visible<QToolBar>(m_window))
                buttons += visible<QToolButton>(bar);
            if (buttons.isEmpty())
                return;
            QToolButton *button = buttons[step.args.value(0).toInt() % buttons.size()];
            QAction *action = button->defaultAction();
            // The button shows the caption of its command as its tip.
            const QString text = action ? action->toolTip() : button->toolTip();
            for (const taviro::TMainActionInfo &info : taviro::MainActionTable())
                if (IsExcludedAction(QLatin1String(info.Name)) && text == QLatin1String(info.Caption))
                    return;
            say(QStringLiteral("  toolbar: ") + text);
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (v == u"editor") {
            if (vmx::TVmxSynMemo *editor = currentEditor())
                QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        }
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
        try {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                say(QStringLiteral("  popup closed: ") + popup->metaObject()->className());
                ++m_popupsClosed;
                popup->close();
            } else if (QWidget *modal = QApplication::activeModalWidget()) {
                answer(modal);
            }
        } catch (...) {
            vmx::HandleCurrentException();
        }
    }

    QStringList poolFiles(const QStringList &patterns) const
    {
        QStringList files;
        for (const QString &name : QDir(m_workDir).entryList(QDir::Files, QDir::Name))
            if (!name.endsWith(QLatin1String(".txt")) && QDir::match(patterns.isEmpty() ? QStringList{QStringLiteral("*")} : patterns, name))
                files << m_workDir + u'/' + name;
        return files;
    }

    void answer(QWidget *modal)
    {
        if (modal != m_lastModal) {
            m_lastModal = modal;
            m_triesOnModal = 0;
        }
        ++m_triesOnModal;
        const quint32 pick = m_finishing ? 0 : choice();
        say(QStringLiteral("  dialog: %1 \"%2\"").arg(QLatin1String(modal->metaObject()->className()), modal->windowTitle()));
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            if (m_finishing || pick % 5 == 0) {
                files->reject();
                return;
            }
            if (files->acceptMode() == QFileDialog::AcceptSave) {
                const QString name = m_workDir + QStringLiteral("/saved%1").arg(pick % 3);
                const QString suffix = files->defaultSuffix().isEmpty() ? QStringLiteral("sql") : files->defaultSuffix();
                files->selectFile(name + u'.' + suffix);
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
                files->selectFile(pool[int(pick / 5 % quint32(pool.size()))]);
            }
            say(QStringLiteral("  file: ") + files->selectedFiles().value(0));
            // Accepted as its Open or Save button accepts it.
            QMetaObject::invokeMethod(files, "accept");
            return;
        }
        if (m_triesOnModal > 6) {
            say(QStringLiteral("  dialog rejected"));
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        if (m_triesOnModal > 3) {
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        // A text box to fill first (a name, a value), then one of the buttons.
        const QList<QLineEdit *> edits = visible<QLineEdit>(modal);
        if (!edits.isEmpty() && pick % 3 != 0 && !m_finishing) {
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
        if (m_finishing) {
            // The end of the run keeps what the user did: save, commit, apply.
            for (QAbstractButton *candidate : buttons) {
                const QString text = candidate->text().remove(u'&');
                if (text == u"Save" || text == u"Commit" || text == u"Apply" || text == u"Yes" || text == u"OK") {
                    button = candidate;
                    break;
                }
            }
        }
        say(QStringLiteral("  button: ") + button->text());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // ---- the end ------------------------------------------------------------------------------

    void finish()
    {
        say(QStringLiteral("EXIT"));
        m_finishing = true;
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
    std::atomic<qint64> m_beat = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_inStep = false;
    std::thread m_watchdog;
    quint32 m_answer = 0;
    int m_dialogsThisStep = 0;
    bool m_finishing = false;
    QPointer<QWidget> m_lastModal;
    int m_triesOnModal = 0;
    int m_popupsClosed = 0;
    bool m_answerQueued = false;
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
    makeDatabase(workDir + QStringLiteral("/b.db"),
                 {QStringLiteral("create table t(id integer primary key, a text, n integer, g integer)"),
                  QStringLiteral("insert into t(a, n, g) values ('b', 1, 1), (x'ff00', 2.5, null)")});
    QFile script(workDir + QStringLiteral("/script.sql"));
    if (script.open(QIODevice::WriteOnly))
        script.write("select * from t;\nupdate t set n = 0 where id = 1;\n");
}

// PRAGMA integrity_check of every database file the run left, through a connection of its own.
bool checkFiles(const QString &workDir)
{
    bool sound = true;
    // Every database file, whatever its name: the run creates and saves some of its own.
    for (const QString &name : QDir(workDir).entryList(QDir::Files, QDir::Name)) {
        const QString file = workDir + u'/' + name;
        QFile header(file);
        if (!header.open(QIODevice::ReadOnly) || header.read(16) != QByteArray("SQLite format 3", 16))
            continue;
        QString verdict;
        try {
            vmx::TDLSQLiteDatabase db;
            db.SetFileName(file);
            db.Open();
            verdict = db.GetStringValue(QStringLiteral("pragma integrity_check"));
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

int RunOutside(const QString &fileName, const QString &sql)
{
    QCoreApplication *app = QCoreApplication::instance();
    Q_UNUSED(app);
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    int result = 0;
    try {
        loadLibrary();
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(fileName);
        db.Open();
        db.GetStringValue(QStringLiteral("pragma busy_timeout = 300"));
        db.Execute(sql);
        say(QStringLiteral("done"));
    } catch (...) {
        say(vmx::DescribeCurrentException().message);
        result = 1;
    }
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return result;
}

int RunDriver(int argc, char **argv, const QString &stepsFile, const QString &workDir)
{
    QList<TStep> steps;
    if (!ReadSteps(stepsFile, steps)) {
        say(QStringLiteral("cannot read ") + stepsFile);
        return deUsage;
    }
    taviro::TTaviroApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Taviro"));
    QApplication::setApplicationVersion(QStringLiteral("random-use"));
    bool internalError = false;
    vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) {
        const bool user = isUserError(report);
        say(QStringLiteral("  %1: %2: %3").arg(user ? QStringLiteral("error") : QStringLiteral("INTERNAL ERROR"),
                                               report.className, report.message));
        if (!user) {
            internalError = true;
            if (!report.stackText.isEmpty())
                say(report.stackText);
        }
    });
    TUrlSink urls;
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &urls, "open");

    taviro::InitializeSubsystems();
    vmx::SetUseNativeFileDialogs(false);

    int result = deOk;
    std::unique_ptr<QWidget> window;
    {
        TDriver driver(steps, workDir, QCoreApplication::applicationFilePath());
        try {
            loadLibrary();
            makeFiles(workDir);
            // The exit then remembers the open databases, which runs statements of its own.
            taviro::GetSettings().SetRememberOpenDatabases(true);
            vmx::TViewModel *created = nullptr;
            QObject *view = nullptr;
            vmx::CreateServiceClasses(&taviro::TTaviroMainViewModel::staticMetaObject, created, view);
            QPointer<vmx::TViewModel> viewModel = created;
            window.reset(qobject_cast<QWidget *>(view));
            window->resize(1200, 760);
            window->show();
            auto *main = qobject_cast<taviro::TTaviroMainViewModel *>(created);
            main->MetadataList()->OpenDatabase(workDir + QStringLiteral("/a.db"), QStringLiteral("a"), false, QByteArray());
            main->MetadataList()->OpenDatabase(workDir + QStringLiteral("/b.db"), QStringLiteral("b"), false, QByteArray());
            driver.Start(main, window.get());
            QApplication::exec();
            if (driver.StepNumber() < steps.size())
                say(QStringLiteral("the window closed at step %1").arg(driver.StepNumber()));
            delete viewModel.data();
            window.reset();
        } catch (...) {
            vmx::HandleCurrentException();
        }
        window.reset();
    }
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    if (internalError)
        result = deInternalError;
    if (!checkFiles(workDir) && result == deOk)
        result = deIntegrity;
    taviro::FinalizeSubsystems();
    say(QStringLiteral("VERDICT %1").arg(result));
    return result;
}

} // namespace randomuse

#include "WindowDriver.moc"
