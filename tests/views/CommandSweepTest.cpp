// Every command a user reaches in the main window, run on a file with a big table, an index and
// a view over it, while a user keeps poking the window: the commands of the action table (the
// menus, the bars and the popups of the grid and the tree all run them) with the focus on the
// table's grid, the view's grid, an SQL result's grid and the tree, and the grid's own gestures
// (a header click, Ctrl+End, Select All and Copy, the filter row). Each is measured by the
// longest wait of a call posted to the window's thread, and by whether a Stop was offered when
// it lasted longer than a second. Dialogs a command opens are cancelled, save dialogs are
// answered with a file in the test's folder.
#include "MainViewModelTestSupport.h"
#include "FakeDialogs.h"
#include "GridClick.h"
#include "InterruptWatchdog.h"
#include "ScopedService.h"
#include "SQLiteRows.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaTree.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.Button.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SynMemo.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Dialogs.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.UI.MapFields.Intf.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ViewModels.h"
#include "WindowThreadTime.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

using namespace taviro;
using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A Stop offered now over the window: a busy bar's, or the SQL tab's.
QWidget *offeredStop()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (auto *stop : window->findChildren<QPushButton *>(s("BusyStop")))
            if (stop->isVisible() && stop->isEnabled())
                return stop;
        for (auto *view : window->findChildren<TTaviroSQLView *>())
            if (view->StopButton()->isVisible() && view->StopButton()->isEnabled())
                return view->StopButton();
    }
    return nullptr;
}

// Work of the window still going on: a busy bar shown, or an SQL tab running.
bool windowBusy()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (auto *bar : window->findChildren<QWidget *>(s("BusyBar")))
            if (bar->isVisible())
                return true;
        for (auto *view : window->findChildren<TTaviroSQLView *>())
            if (view->StopButton()->isVisible() && view->StopButton()->isEnabled())
                return true;
    }
    return false;
}

// The user: posts a call to the window's thread every 5 ms from a thread of its own and notes
// the longest wait of one in the window thread's own time (see TWindowThreadTime), answers the
// dialogs a command shows (Cancel), and presses Stop once one is offered, as a user who waited a
// second would.
class TSweepUser : public QObject
{
public:
    TSweepUser()
    {
        worker = std::thread([this] {
            std::unique_lock lock(mutex);
            while (!changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return done; }))
                windowTime.Post(this, [this](double waitedMs) { served(waitedMs); });
        });
    }
    ~TSweepUser() override
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        worker.join();
    }

    // The user presses an offered Stop once the work has lasted this long.
    double pressStopAfterMs = 1000;

    struct TResult
    {
        double worstMs = 0, ranMs = 0;
        bool stopOffered = false, stopPressed = false, unfinished = false;
        QStringList dialogs;
    };

    // Runs Action and waits until the window is idle again (no busy bar, no running SQL tab,
    // for a while), noting what the window did meanwhile. Work that nobody can stop is cut
    // short by interrupting the connection after Limit.
    TResult run(vmx::TDLSQLiteDatabase &db, const std::function<void()> &action,
                std::chrono::milliseconds limit = std::chrono::seconds(40))
    {
        result = {};
        started = Clock::now();
        measuring = true;
        {
            testsupport::InterruptWatchdog watchdog(*db.SQLite3Driver(), db.Handle(), limit);
            action();
            Clock::time_point quietSince = Clock::now();
            while (msSince(quietSince) < 400 && msSince(started) < limit.count() + 5000.0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QTest::qSleep(5);
                if (windowBusy() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
                    quietSince = Clock::now();
            }
            result.unfinished = watchdog.fired() || windowBusy();
        }
        measuring = false;
        result.ranMs = msSince(started);
        closeDialogs();
        processPendingEvents();
        return result;
    }

private:
    void served(double waitedMs)
    {
        if (!measuring)
            return;
        result.worstMs = std::max(result.worstMs, waitedMs);
        closeDialogs();
        if (QWidget *stop = offeredStop()) {
            result.stopOffered = true;
            // Once: the rows read again after a stopped command offer a Stop of their own,
            // which this user leaves alone.
            if (msSince(started) > pressStopAfterMs && !result.stopPressed) {
                result.stopPressed = true;
                QTest::mouseClick(stop, Qt::LeftButton);
            }
        }
    }
    void closeDialogs()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (!result.dialogs.contains(modal->windowTitle()))
                result.dialogs << modal->windowTitle();
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    testsupport::TWindowThreadTime windowTime;
    TResult result;
    Clock::time_point started;
    bool measuring = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread worker;
};

// Says Cancel to every question, and records what it was asked.
class CancellingMessages : public vmx::IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, vmx::TMsgDlgType, vmx::TMsgDlgButtons, int, int, int,
                          const QString &) override
    {
        asked << msg.left(60);
        return answer;
    }
    QStringList asked;
    int answer = vmx::mrCancel;
};

// Confirms the mapping a paste offers while Confirm is set (the columns paired by name).
class ConfirmingMapFields : public vmx::IMapFields
{
public:
    bool DataMapFields(vmx::TDataSet *, vmx::TDataSet *, const QString &, QStringList &destFields,
                       QStringList &sourceFields, vmx::TPasteOptions *) override
    {
        if (!confirm) {
            destFields.clear();
            sourceFields.clear();
        }
        return confirm;
    }
    bool confirm = false;
};

// Cancels every open dialog; a save dialog is answered with a new file in Folder.
class SavingFileDialog : public FakeFileDialog
{
public:
    explicit SavingFileDialog(QString folder) : m_folder(std::move(folder)) {}
    bool Execute() override
    {
        chosen = saveDialog ? QStringLiteral("%1/saved-%2.out").arg(m_folder).arg(++m_saved) : QString();
        return FakeFileDialog::Execute();
    }

private:
    QString m_folder;
    int m_saved = 0;
};

// The program's main window over a file of one big table (Rows rows: an integer key, a text
// with an index, a number), a view over it, and an SQL tab.
class BigFileWindow : public ::testing::Test
{
protected:
    void openBigFile(int rows)
    {
        TTaviroSettings &settings = GetSettings();
        settings.SetValues(s("SelectedNode"), QString());
        settings.SetValues(s("SelectedTab"), QString());
        settings.SetExpandedNodes({});
        file = dataDir.file(s("big.db"));
        MakeDatabase(file, {s("create table big(id integer, v text, n integer)"),
                            QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c limit %1) "
                                           "insert into big(id, v, n) select x, hex(randomblob(8)), x %% 997 from c")
                                .arg(rows)
                                .replace(s("%%"), s("%")),
                            s("create index big_v on big(v)"),
                            s("create view bigv as select id, v, n * 2 as n2 from big where n <> 5")});
        openWindow();
    }
    // The window made anew over the file, as a new run of the program finds it.
    void openWindow()
    {
        delete vm.data();
        form.reset();
        vm = new TTaviroMainViewModel;
        vm->SetCommandLine({});
        vm->StartSilentUpdateCheck = [] {};
        form.reset(qobject_cast<TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
        panel = form->findChild<TTaviroMainViewPanel *>();
        ASSERT_NE(panel, nullptr);
        vm->MetadataList()->OpenDatabase(file, s("big"), false, QByteArray());
        form->resize(1000, 700);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        processPendingEvents();
        db = vm->MetadataList()->CurrentMetadata()->Database();
    }
    void TearDown() override
    {
        delete vm.data();
        form.reset();
    }

    vmx::TDLSQLiteMetadata *metadata() const { return vm->MetadataList()->CurrentMetadata(); }

    // The table or view chosen in the tree, its data tab shown, and its grid focused.
    TSQLiteDBGrid *showObject(const char *name, bool view)
    {
        QObject *item = view ? static_cast<QObject *>(metadata()->FindView(s(name)))
                             : static_cast<QObject *>(metadata()->FindTable(s(name)));
        panel->SetCurrentItem(item);
        processPendingEvents();
        vm->Actions()->GetItemByName(s("acViewDataTab"))->Execute();
        auto *data = FindTab<TTaviroDataViewModel>(*vm);
        testing_support::waitUntil([&] { return data && !data->RefreshPending(); });
        processPendingEvents();
        TSQLiteDBGrid *grid = form->findChild<TTaviroDataView *>()->Grid();
        grid->View()->setFocus();
        processPendingEvents();
        return grid;
    }
    // The SQL tab run on Text, its result's grid focused.
    TSQLiteDBGrid *showResult(const QString &text)
    {
        vm->Actions()->GetItemByName(s("acViewSQLTab"))->Execute();
        processPendingEvents();
        auto *sql = FindTab<TTaviroSQLViewModel>(*vm);
        auto *view = form->findChild<TTaviroSQLView *>();
        if (!sql || !view)
            return nullptr;
        if (sql->DataSet() == nullptr || !sql->DataSet()->Active() || view->SynMemo()->toPlainText() != text) {
            view->SynMemo()->setPlainText(text);
            sql->RunScript(text);
            testing_support::waitUntil([&] { return !sql->Executing(); }, std::chrono::seconds(60));
            processPendingEvents();
        }
        view->Grid()->View()->setFocus();
        processPendingEvents();
        return view->Grid();
    }
    void focusTree(const char *table)
    {
        panel->SetCurrentItem(metadata()->FindTable(s(table)));
        panel->TreeView()->setFocus();
        processPendingEvents();
    }

    QStringList onDisk(const QString &sql) const
    {
        vmx::TSQLite3Driver &driver = *vmx::SQLite3Driver();
        sqlite3 *handle = nullptr;
        driver.sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
        const QStringList rows = testsupport::SQLiteRows(driver, handle, sql);
        driver.sqlite3_close(handle);
        return rows;
    }

    testing_support::TempDir programDir;
    testing_support::TempDir dataDir;
    ProgramSetup program{programDir.path()};
    QPointer<TTaviroMainViewModel> vm;
    std::unique_ptr<TTaviroMainForm> form;
    TTaviroMainViewPanel *panel = nullptr;
    vmx::TDLSQLiteDatabaseExt *db = nullptr;
    QString file;
    std::shared_ptr<CancellingMessages> messages = std::make_shared<CancellingMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    std::shared_ptr<SavingFileDialog> files = std::make_shared<SavingFileDialog>(dataDir.path());
    ScopedService<vmx::IOpenDialog> fileService{files};
    std::shared_ptr<ScriptedOptions> options = std::make_shared<ScriptedOptions>();
    ScopedService<vmx::IOptionDialog> optionService{options};
    std::shared_ptr<ScriptedTextInput> inputs = std::make_shared<ScriptedTextInput>();
    ScopedService<vmx::IInputDialogs> inputService{inputs};
    std::shared_ptr<ConfirmingMapFields> mapping = std::make_shared<ConfirmingMapFields>();
    ScopedService<vmx::IMapFields> mappingService{mapping};
};

// Commands the sweep leaves out: they end the run, leave the file, reach the network or another
// program, or only move the window's furniture.
bool leftOut(const QString &name)
{
    static const QStringList names{
        s("acFileExit"),        s("acFileClose"),        s("acFileCloseAll"),     s("acHelpContents"),
        s("acTaviroHomepage"),  s("acSQLiteOnlineHelp"), s("acSQLiteHomepage"),   s("acSendFeedback"),
        s("acCheckForNewVersion"), s("acFileNew"),       s("acFileNewMemory"),    s("acFileOpenDemo"),
        s("acViewTreePanel"),   s("acCloseSQLTab"),      s("acCloseSQLTabFromTab"), s("acCloseOtherSQLTabsFromTab"),
        s("acStopQuery"),       s("acIncreaseFontSize"), s("acDecreaseFontSize"), s("acFileDetach"),
    };
    return names.contains(name);
}

// A user's step: what it does to the grid (none for the tree), and the answer to its questions.
struct TStep
{
    QString name;
    std::function<void(TSQLiteDBGrid *)> act;
    int answer = vmx::mrCancel;
    // Done first, unmeasured.
    std::function<void(TSQLiteDBGrid *)> prepare = nullptr;
};

// The column of the number: n, or the view's n2.
int numberColumn(TSQLiteDBGrid *grid)
{
    vmx::TDataSet *ds = grid->GridDataSet();
    vmx::TField *field = ds->FindField(s("n"));
    return grid->ColumnOfField(field ? field : ds->FieldByName(s("n2")));
}

// The grid's own gestures, none of which writes.
QList<TStep> gridGestures()
{
    return {
        {s("header click"), [](TSQLiteDBGrid *grid) { clickGridHeader(*grid, 1); }},
        {s("Ctrl+End"), [](TSQLiteDBGrid *grid) { QTest::keyClick(grid->View(), Qt::Key_End, Qt::ControlModifier); }},
        {s("Select All + Copy"),
         [](TSQLiteDBGrid *grid) {
             QTest::keyClick(grid->View(), Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(grid->View(), Qt::Key_C, Qt::ControlModifier);
         }},
        {s("filter row"),
         [](TSQLiteDBGrid *grid) {
             grid->SetShowFilter(true);
             grid->SetFilterText(numberColumn(grid), s("<100"));
         }},
        {s("filter cleared"), [](TSQLiteDBGrid *grid) { grid->ClearFilter(); }},
    };
}

// The rows of the filter row's text on the column v, all selected: what the writing steps act on.
void selectFiltered(TSQLiteDBGrid *grid, const QString &text)
{
    grid->StopDelayMs = 600000;
    grid->SetShowFilter(true);
    grid->SetFilterText(numberColumn(grid), text);
    processPendingEvents();
    grid->View()->setFocus();
    QTest::keyClick(grid->View(), Qt::Key_A, Qt::ControlModifier);
    processPendingEvents();
    grid->StopDelayMs = 1000;
}

// The command of that name, as the menu runs it.
void runAction(TTaviroMainViewModel &vm, const char *name)
{
    vm.UpdateActions();
    vmx::TVmxAction *action = vm.Actions()->GetItemByName(s(name));
    if (action->Enabled())
        action->Execute();
    else
        std::printf("  (%s is disabled)\n", name);
}

// Steps on the table's grid that write, each answered Yes: the rows of a filter deleted, the
// rows of the filter Pasted copied and pasted, the whole table's rows deleted.
QList<TStep> writingGridSteps(TTaviroMainViewModel &vm, const QString &pasted = s("<100"))
{
    return {
        {s("Delete of filtered rows"), [&vm](TSQLiteDBGrid *) { runAction(vm, "acDeleteSelectedRows"); },
         vmx::mrYes, [](TSQLiteDBGrid *grid) { selectFiltered(grid, s("<100")); }},
        {s("Paste of copied rows"), [&vm](TSQLiteDBGrid *) { runAction(vm, "acPasteRecords"); }, vmx::mrYes,
         [&vm, pasted](TSQLiteDBGrid *grid) {
             selectFiltered(grid, pasted);
             grid->StopDelayMs = 600000;
             runAction(vm, "acCopyRecords");
             processPendingEvents();
             grid->StopDelayMs = 1000;
             grid->ClearFilter();
             processPendingEvents();
         }},
        {s("Delete of every row"), [&vm](TSQLiteDBGrid *) { runAction(vm, "acDeleteSelectedRows"); }, vmx::mrYes,
         [](TSQLiteDBGrid *grid) {
             grid->ClearFilter();
             processPendingEvents();
             grid->View()->setFocus();
             QTest::keyClick(grid->View(), Qt::Key_A, Qt::ControlModifier);
             processPendingEvents();
         }},
    };
}

} // namespace


// The sweep itself: long (a table of two million rows), so run by hand, with
// TAVIRO_SWEEP_ROWS to choose another size and TAVIRO_SWEEP_ONLY to run the steps whose names
// hold that text. Prints a line per step and fails for each one that kept the window waiting
// longer than TAVIRO_SWEEP_LIMIT_MS (300 by default) or ran over a second and a half without
// a Stop. The steps that write come last, on the table.
TEST_F(BigFileWindow, DISABLED_SweepOfEveryCommand)
{
    const int rows = qEnvironmentVariableIsSet("TAVIRO_SWEEP_ROWS") ? qEnvironmentVariableIntValue("TAVIRO_SWEEP_ROWS")
                                                                    : 2000000;
    const double limitMs = qEnvironmentVariableIsSet("TAVIRO_SWEEP_LIMIT_MS")
                               ? qEnvironmentVariableIntValue("TAVIRO_SWEEP_LIMIT_MS")
                               : 300.0;
    const QString only = qEnvironmentVariable("TAVIRO_SWEEP_ONLY");
    openBigFile(rows);
    ASSERT_NE(db, nullptr);
    RecordedErrors errors;
    const QString counts = s("select count(*), sum(n), (select count(*) from big indexed by big_v) from big");
    const QStringList before = onDisk(counts);

    struct TContext
    {
        const char *kind;
        std::function<TSQLiteDBGrid *()> enter;
        bool writes = false;
    };
    const QString resultText = s("select * from big");
    const TContext contexts[] = {
        {"table", [&] { return showObject("big", false); }},
        {"view", [&] { return showObject("bigv", true); }},
        {"result", [&] { return showResult(resultText); }},
        {"tree", [&]() -> TSQLiteDBGrid * {
             focusTree("big");
             return nullptr;
         }},
        {"table", [&] { return showObject("big", false); }, true},
    };
    std::printf("%-28s %-7s %9s %6s %9s  %s\n", "command", "kind", "worst ms", "stop", "ran ms", "notes");
    QStringList faults;
    for (const TContext &context : contexts) {
        // What the commands before left (a transaction, the cell selection, tabs) stays out of
        // the steps that write.
        if (context.writes)
            openWindow();
        context.enter();
        vm->UpdateActions();
        processPendingEvents();
        QList<TStep> steps;
        if (context.writes) {
            steps = writingGridSteps(*vm);
        } else {
            if (qstrcmp(context.kind, "tree") != 0)
                steps = gridGestures();
            vmx::TVmxActionList *actions = vm->Actions();
            for (int i = 0; i < actions->Count(); ++i) {
                const QString name = actions->Items(i)->Name();
                if (!actions->Items(i)->Enabled() || leftOut(name))
                    continue;
                steps.append({name, [&, name](TSQLiteDBGrid *) {
                                  vm->UpdateActions();
                                  vmx::TVmxAction *action = vm->Actions()->GetItemByName(name);
                                  if (action->Enabled())
                                      action->Execute();
                              }});
            }
        }
        for (const TStep &step : steps) {
            if (!only.isEmpty() && !step.name.contains(only))
                continue;
            TSQLiteDBGrid *grid = context.enter();
            if (qstrcmp(context.kind, "tree") != 0 && !grid) {
                std::printf("%-28s %-7s no grid\n", step.name.toUtf8().constData(), context.kind);
                continue;
            }
            if (grid)
                grid->StopDelayMs = 1000;
            if (step.prepare) {
                try {
                    step.prepare(grid);
                } catch (const std::exception &e) {
                    std::printf("%-28s %-7s not prepared: %s\n", step.name.toUtf8().constData(), context.kind, e.what());
                    continue;
                }
                std::printf("  (prepared: %d rows shown, all selected %d, clipboard %lld bytes)\n",
                            grid ? int(grid->GridDataSet()->RecordCount()) : -1, grid && grid->AllSelected(),
                            qlonglong(QApplication::clipboard()->text().size()));
                std::fflush(stdout);
            }
            messages->answer = step.answer;
            mapping->confirm = step.answer == vmx::mrYes;
            messages->asked.clear();
            errors.messages.clear();
            TSweepUser user;
            const TSweepUser::TResult r = user.run(*db, [&] { step.act(grid); });
            messages->answer = vmx::mrCancel;
            mapping->confirm = false;
            QStringList notes = r.dialogs + messages->asked + errors.messages;
            if (r.unfinished)
                notes.prepend(s("UNFINISHED"));
            std::printf("%-28s %-7s %9.0f %6s %9.0f  %s\n", step.name.toUtf8().constData(), context.kind, r.worstMs,
                        r.stopOffered ? "yes" : "no", r.ranMs, notes.join(s("; ")).left(120).toUtf8().constData());
            std::fflush(stdout);
            const bool slow = r.worstMs > limitMs;
            const bool noStop = r.ranMs > 1500 && !r.stopOffered;
            if (slow || noStop)
                faults << QStringLiteral("%1 on the %2: %3 ms%4")
                              .arg(step.name, s(context.kind))
                              .arg(r.worstMs)
                              .arg(noStop ? s(", no Stop") : QString());
        }
    }
    std::printf("rows, sum and indexed rows before: %s, after: %s\n", before.join(u' ').toUtf8().constData(),
                onDisk(counts).join(u' ').toUtf8().constData());
    EXPECT_EQ(onDisk(s("pragma integrity_check")), QStringList{s("ok")});
    EXPECT_EQ(faults, QStringList());
}

// Deleting the rows a filter shows, deleting every row of the table, and pasting many copied
// rows run as the grid's own work: the window keeps answering, a Stop is offered and pressed,
// and the file is then as it was, byte for byte, with the grid showing its rows again on the
// row it stood on. A paste's reading of the clipboard's rows, before its first insert, is
// served and stopped as its inserts are.
TEST_F(BigFileWindow, WritingGridCommandsOnManyRowsKeepTheWindowAnsweringAndEndOnStop)
{
    openBigFile(300000);
    ASSERT_NE(db, nullptr);
    const auto fileMd5 = [&] {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
    };
    const QString counts = s("select count(*), sum(n), (select count(*) from big indexed by big_v) from big");
    const QStringList before = onDisk(counts);
    ASSERT_EQ(before.value(0).section(u'|', 0, 0), s("300000"));
    RecordedErrors errors;
    // Each step stopped at once; the paste also once it has read part of the clipboard's rows.
    QList<std::pair<TStep, double>> runs;
    for (const TStep &step : writingGridSteps(*vm)) {
        runs.append({step, 0.0});
        if (step.name.startsWith(s("Paste")))
            runs.append({step, 300.0});
    }
    for (const auto &[step, stopAfterMs] : runs) {
        SCOPED_TRACE(step.name.toStdString() + " stopped after " + std::to_string(int(stopAfterMs)) + " ms");
        TSQLiteDBGrid *grid = showObject("big", false);
        step.prepare(grid);
        ASSERT_TRUE(grid->AllSelected());
        const QByteArray md5 = fileMd5();
        vmx::TDataSet *ds = grid->GridDataSet();
        const int recNo = ds->RecNo();
        const QString id = ds->FieldByName(s("id"))->AsString();
        messages->answer = step.answer;
        messages->asked.clear();
        mapping->confirm = true;
        // Stop once the user has waited that long, before the work is through.
        grid->StopDelayMs = 0;
        TSweepUser user;
        user.pressStopAfterMs = stopAfterMs;
        const TSweepUser::TResult r = user.run(*db, [&] { step.act(grid); }, std::chrono::seconds(30));
        messages->answer = vmx::mrCancel;
        mapping->confirm = false;
        EXPECT_FALSE(r.unfinished);
        EXPECT_TRUE(r.stopPressed) << r.ranMs << " ms";
        EXPECT_LT(r.worstMs, 1000.0) << r.ranMs << " ms";
        EXPECT_EQ(errors.messages, QStringList());
        EXPECT_EQ(ds->RecNo(), recNo);
        EXPECT_EQ(ds->FieldByName(s("id"))->AsString(), id);
        // SQLite judges the file: nothing of the stopped work stays.
        EXPECT_EQ(onDisk(counts), before);
        EXPECT_EQ(fileMd5(), md5);
        EXPECT_EQ(onDisk(s("pragma integrity_check")), QStringList{s("ok")});
        // The grid shows the table's rows again.
        grid->ClearFilter();
        processPendingEvents();
        ASSERT_TRUE(grid->GridDataSet()->Active());
        EXPECT_FALSE(grid->GridDataSet()->IsEmpty());
    }
}
