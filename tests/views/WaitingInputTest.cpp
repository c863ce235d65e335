// What the user does while work goes on, through the roads the user takes: a click on the menu
// bar, keys typed elsewhere, the window manager's close, the SQL menu's Close SQL Tab. The SQL
// tab's statements run apart and do not make the window wait: a click or a key during them is
// done at once. Where the window does wait (a close that needs a run over, a command waiting for
// a run, a sort of the grid's rows), it says so at once with a Stop; a click or a key given then
// is refused visibly and never comes later, when what it was aimed at may have changed; a close
// is not lost. How soon the window answers is judged by the processor time of the window's own
// thread, which a busy machine does not stretch.
#include "BenchSQLite.h"
#include "InterruptWatchdog.h"
#include "PingingUser.h"
#include "ProgramWindowFixture.h"
#include "SQLiteRows.h"
#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.MainView.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLViewModel.h"
#include "Vmx.Actions.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.PageControl.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "WindowThreadTime.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

using namespace taviro;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The benchmarks' table t of this many rows: sorted by a column without an index, its first row
// comes after seconds of the window thread's own time; dropped, SQLite takes seconds in a step.
constexpr qint64 kRows = 2'000'000;

const char *const kEndlessCount = "with recursive c(n) as (select 1 union all select n+1 from c) select count(*) from c";
const QString kWaitCaption = QStringLiteral("Waiting for the statement to end\u2026");

// The bar of a wait on show over the window: its caption, its Stop (null without one) and what
// it says of input refused (empty: nothing).
struct TShownBar
{
    bool shown = false;
    QString caption;
    QPushButton *stop = nullptr;
    QString refused;
};

TShownBar shownBar()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == s("BusyBar") && w->isVisible()) {
            auto *label = w->findChild<QLabel *>(s("BusyCaption"));
            auto *note = w->findChild<QLabel *>(s("BusyRefused"));
            return {true, label ? label->text() : QString(), w->findChild<QPushButton *>(s("BusyStop")),
                    note && note->isVisible() ? note->text() : QString()};
        }
    return {};
}

// The rows of Query, read from File on a handle of the test's own.
QStringList rowsOnDisk(const QString &file, const QString &query)
{
    vmx::TSQLite3Driver &driver = *vmx::SQLite3Driver();
    sqlite3 *handle = nullptr;
    QStringList rows{s("cannot open the file")};
    if (driver.sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        rows = testsupport::SQLiteRows(driver, handle, query);
    driver.sqlite3_close(handle);
    return rows;
}

// Events of the window's thread processed for a while after the work, where input kept for
// later would arrive.
void settle()
{
    processPendingEvents();
    QTest::qWait(300);
    processPendingEvents();
}

// A left click at a point of a widget, posted: it comes through the event loop as the user's
// does, also to a loop served from inside a statement.
void postClickAt(QWidget *widget, QPoint at)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(widget, new QMouseEvent(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                             : Qt::NoButton,
                                                            Qt::NoModifier));
}

// Every bar of a wait made visible while it lives, told apart by the widget: a bar that goes
// and comes back is two.
class TBarCounter : public QObject
{
public:
    TBarCounter() { qApp->installEventFilter(this); }
    ~TBarCounter() override { qApp->removeEventFilter(this); }
    std::vector<QPointer<QWidget>> seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == s("BusyBar")
            && std::none_of(seen.begin(), seen.end(), [&](const QPointer<QWidget> &b) { return b == watched; }))
            seen.emplace_back(static_cast<QWidget *>(watched));
        return false;
    }
};

// Posts the key presses of lower-case letters to a widget, as typed.
void postLetters(QWidget *to, const QString &letters)
{
    for (const QChar key : letters)
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(to, new QKeyEvent(t, Qt::Key_A + (key.unicode() - u'a'), Qt::NoModifier, key));
}

// What the user saw after acting while the statement ran.
struct TSeen
{
    bool acted = false;
    TShownBar bar;
    // Processor time of the window's thread from the act to the bar.
    double barAfterMs = -1;
    double actedAtMs = 0;
    // What the bar said last of input refused.
    QString refused;
};

class WaitingInput : public ProgramWindowFixture
{
protected:
    void SetUp() override
    {
        ProgramWindowFixture::SetUp();
        const QString fixture = bench::rowsFixture(*vmx::SQLite3Driver(), kRows);
        ASSERT_FALSE(fixture.isEmpty());
        file = dataDir.file(s("big.db"));
        ASSERT_TRUE(QFile::copy(fixture, file));
        vm->MetadataList()->OpenDatabase(file, s("big"), false, QByteArray());
        form->resize(1000, 700);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        processPendingEvents();
        db = vm->MetadataList()->CurrentMetadata()->Database();
        useTab(FindTab<TTaviroSQLViewModel>(*vm));
    }

    void useTab(TTaviroSQLViewModel *tab)
    {
        sql = tab;
        vm->SetSelectedViewModel(tab);
        processPendingEvents();
        // The tab's own Stop is offered far later: the bar is what tells the user.
        tab->SetStopDelayMs(60000);
        tab->BeforeStatementStep = [this] { stepping = true; };
    }

    // Runs the statement with Execute SQL (F5); while it runs the user acts once it is well
    // under way (read on the window's thread, or stepped by the worker), looks at the window
    // (AtBar) once the bar is there, and answers the bar as Press says. Returns once the
    // statement is over, or cut short after Limit.
    TSeen runAndAct(const QString &statement, bool readHere, const std::function<void()> &act, bool press,
                    std::chrono::milliseconds limit = std::chrono::seconds(20), const std::function<void()> &atBar = {})
    {
        TSeen seen;
        stepping = false;
        sql->SetSQL(statement);
        sql->SetSaved(true);
        using Clock = std::chrono::steady_clock;
        std::optional<Clock::time_point> workingSince;
        const QPointer<TTaviroSQLViewModel> tab(sql);
        const testsupport::TWindowThreadTime windowTime;
        testsupport::TPingingUser user([&]() -> QWidget * {
            if (!seen.acted) {
                const bool working = readHere ? db && bool(db->OnProgress) : stepping.load();
                if (!working)
                    return nullptr;
                if (!workingSince)
                    workingSince = Clock::now();
                if (Clock::now() - *workingSince < std::chrono::milliseconds(300))
                    return nullptr;
                seen.acted = true;
                seen.actedAtMs = windowTime.OwnMs();
                act();
                return nullptr;
            }
            const TShownBar bar = shownBar();
            if (!bar.refused.isEmpty())
                seen.refused = bar.refused;
            if (seen.barAfterMs < 0) {
                if (!bar.shown)
                    return nullptr;
                seen.bar = bar;
                seen.barAfterMs = windowTime.OwnMs() - seen.actedAtMs;
                if (atBar)
                    atBar();
            }
            // The bar's Stop while it is there: a bar gone with its wait takes no click.
            return shownBar().stop;
        });
        user.pressStop = press;
        user.duringCutShort(*db->SQLite3Driver(), db->Handle(), [&] {
            vm->Actions()->GetItemByName(s("acExecuteSQL"))->Execute();
            EXPECT_TRUE(tab && tab->Executing());
            EXPECT_TRUE(waitUntil([&] { return !tab || !tab->Executing(); }, std::chrono::seconds(60)));
        }, limit);
        return seen;
    }

    QStringList onDisk(const QString &query) { return rowsOnDisk(file, query); }

    QAction *menuTitle(const char *title) const
    {
        for (QAction *entry : form->menuBar()->actions())
            if (entry->menu() && entry->text().remove(u'&') == s(title))
                return entry;
        return nullptr;
    }

    // Clicks a menu's title on the menu bar.
    void clickTitle(QAction *title)
    {
        QMenuBar *bar = form->menuBar();
        postClickAt(bar, bar->actionGeometry(title).center());
    }

    QString file;
    QPointer<vmx::TDLSQLiteDatabase> db;
    QPointer<TTaviroSQLViewModel> sql;
    std::atomic<bool> stepping{false};
};

} // namespace

// A click on File in the menu bar while the SQL tab's statement runs on its worker (a sorted
// read, an endless count, a drop of the large table, which no stop cuts short): the window does
// not wait for the statement, so the menu opens within 100 ms of the window thread's own time,
// with no bar, while the statement goes on; the tab's Stop then ends it, or it ends by itself.
TEST_F(WaitingInput, AClickOnTheMenuBarDuringARunOpensTheMenuAtOnce)
{
    const struct
    {
        const char *what;
        const char *statement;
        // Stopped by the tab's Stop, or left to end by itself.
        bool stop;
        // Objects and rows of t once all is over.
        const char *left;
    } cases[] = {
        {"a sorted read", "select * from t order by note desc", true, "1|2000000"},
        {"an endless count", kEndlessCount, true, "1|2000000"},
        {"a drop of the table", "drop table t", false, "0|0"},
    };
    QAction *file = menuTitle("File");
    ASSERT_NE(file, nullptr);
    QMenu *fileMenu = file->menu();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stepping = false;
        sql->SetSQL(s(c.statement));
        sql->SetSaved(true);
        vm->Actions()->GetItemByName(s("acExecuteSQL"))->Execute();
        ASSERT_TRUE(waitUntil([&] { return stepping.load(); }, std::chrono::seconds(20)));
        QTest::qWait(300);
        ASSERT_TRUE(sql->Executing()) << "the statement was over before the click";

        const testsupport::TWindowThreadTime windowTime;
        double shownAfterMs = -1;
        bool barShown = false;
        clickTitle(file);
        ASSERT_TRUE(waitUntil(
            [&] {
                barShown = barShown || shownBar().shown;
                if (fileMenu->isVisible() && shownAfterMs < 0)
                    shownAfterMs = windowTime.OwnMs();
                return shownAfterMs >= 0;
            },
            std::chrono::seconds(10)));
        EXPECT_LT(shownAfterMs, 100.0) << "of the window thread's own time";
        EXPECT_TRUE(sql->Executing()) << "the menu opened only after the statement";
        EXPECT_FALSE(barShown) << "the window said it waits";
        fileMenu->hide();
        processPendingEvents();

        if (c.stop)
            sql->StopQuery();
        {
            testsupport::InterruptWatchdog watchdog(*db->SQLite3Driver(), db->Handle(), std::chrono::seconds(60));
            EXPECT_TRUE(waitUntil([&] { return !sql->Executing(); }, std::chrono::seconds(60)));
            EXPECT_FALSE(watchdog.fired());
        }
        processPendingEvents();
        const QString objects = onDisk(s("select count(*) from sqlite_master where tbl_name = 't'")).value(0);
        const QString left = objects + u'|' + (objects == s("0") ? s("0") : onDisk(s("select count(*) from t")).value(0));
        EXPECT_EQ(left, s(c.left));
        EXPECT_EQ(onDisk(s("pragma integrity_check")), QStringList{s("ok")});
    }
    EXPECT_EQ(errors.messages, QStringList());
}

// The window manager's close while a statement runs on the worker: a drop of the large table,
// which the close waits for, and an endless count, which the bar's Stop ends. The close is not lost: the bar tells at once that the window waits, with Stop, and
// the window closes once the statement is over, the drop done as SQLite did it.
struct TCloseCase
{
    const char *what;
    const char *statement;
    bool readHere;
    bool pressStop;
    // Objects of table t left once the statement is over.
    const char *tablesLeft;
};

class WindowManagerClose : public WaitingInput, public ::testing::WithParamInterface<TCloseCase>
{
};

TEST_P(WindowManagerClose, IsToldOfWithStopAndDoneOnceTheStatementIsOver)
{
    const TCloseCase &c = GetParam();
    bool visibleAtBar = false;
    const QPointer<QWidget> window = form.get();
    TSeen seen = runAndAct(s(c.statement), c.readHere,
                           [&] { QCoreApplication::postEvent(window->windowHandle(), new QCloseEvent); }, c.pressStop,
                           std::chrono::seconds(30), [&] { visibleAtBar = window && window->isVisible(); });
    ASSERT_TRUE(seen.acted);
    EXPECT_TRUE(seen.bar.shown) << "the close went without a word";
    EXPECT_EQ(seen.bar.caption, kWaitCaption);
    EXPECT_NE(seen.bar.stop, nullptr);
    EXPECT_LT(seen.barAfterMs, 250.0) << "of the window thread's own time";
    EXPECT_TRUE(visibleAtBar) << "the window closed inside the statement";
    EXPECT_TRUE(waitUntil([&] { return !window || !window->isVisible(); }, std::chrono::milliseconds(3000)))
        << "the window stayed open after the statement";
    EXPECT_EQ(messages->shown.size(), 0u);
    EXPECT_EQ(onDisk(s("select count(*) from sqlite_master where tbl_name = 't'")), QStringList{s(c.tablesLeft)});
    EXPECT_EQ(onDisk(s("pragma integrity_check")), QStringList{s("ok")});
}

INSTANTIATE_TEST_SUITE_P(Statements, WindowManagerClose,
                         ::testing::Values(TCloseCase{"DropOnTheWorker", "drop table t", false, false, "0"},
                                           TCloseCase{"EndlessCountOnTheWorker", kEndlessCount, false, true, "1"}),
                         [](const ::testing::TestParamInfo<TCloseCase> &info) { return std::string(info.param.what); });

// SQL > Close SQL Tab while the tab's statement never ends: the entry chosen in the menu (its
// trigger, as a click on it does) and the menu reached through the user's clicks, which opens
// while the statement runs. Either way the close of the tab stops its statement, and the tab
// goes at once.
TEST_F(WaitingInput, CloseSQLTabDuringAnEndlessRunStopsItAndClosesTheTab)
{
    QAction *sqlTitle = menuTitle("SQL");
    ASSERT_NE(sqlTitle, nullptr);
    QMenu *sqlMenu = sqlTitle->menu();
    QAction *closeEntry = nullptr;
    for (QAction *entry : sqlMenu->actions())
        if (entry->objectName().endsWith(s("_miCloseSQLTab")))
            closeEntry = entry;
    ASSERT_NE(closeEntry, nullptr);
    for (const bool throughClicks : {false, true}) {
        SCOPED_TRACE(throughClicks ? "the menu through clicks" : "the entry chosen");
        vm->Actions()->GetItemByName(s("acNewSQLTab"))->Execute();
        processPendingEvents();
        useTab(qobject_cast<TTaviroSQLViewModel *>(vm->SelectedViewModel()));
        ASSERT_TRUE(sql);
        const QPointer<TTaviroSQLViewModel> tab = sql;
        stepping = false;
        sql->SetSQL(s(kEndlessCount));
        sql->SetSaved(true);
        vm->Actions()->GetItemByName(s("acExecuteSQL"))->Execute();
        ASSERT_TRUE(waitUntil([&] { return stepping.load(); }, std::chrono::seconds(20)));
        QTest::qWait(300);
        testsupport::InterruptWatchdog watchdog(*db->SQLite3Driver(), db->Handle(), std::chrono::seconds(30));
        if (throughClicks) {
            clickTitle(sqlTitle);
            ASSERT_TRUE(waitUntil([&] { return sqlMenu->isVisible(); }, std::chrono::milliseconds(3000)));
            EXPECT_TRUE(tab && tab->Executing()) << "the menu opened only after the statement";
            QTest::mouseClick(sqlMenu, Qt::LeftButton, {}, sqlMenu->actionGeometry(closeEntry).center());
        } else {
            closeEntry->trigger();
        }
        EXPECT_TRUE(waitUntil([&] { return tab.isNull(); }, std::chrono::milliseconds(3000)));
        EXPECT_FALSE(watchdog.fired()) << "the close did not stop the statement";
        EXPECT_FALSE(shownBar().shown);
    }
    EXPECT_EQ(errors.messages, QStringList());
    EXPECT_EQ(onDisk(s("select count(*) from t")), QStringList{s("2000000")});
}

// A script whose shown result is a sort of the large table and whose next statement runs until
// stopped, both on the worker. Keys typed into another window during the run arrive at once, in
// their order. The window manager's close during the run waits for it: one bar tells of it, and
// its one Stop ends the run whether pressed during the sort or during the next statement; the
// window then closes, and the next statement made nothing.
struct TRunStopCase
{
    const char *what;
    bool stopInSort;
    const char *typed;
};

class OneWaitForARun : public WaitingInput, public ::testing::WithParamInterface<TRunStopCase>
{
};

TEST_P(OneWaitForARun, OneBarAndOneStopForTheRunOfAScript)
{
    const TRunStopCase &c = GetParam();
    {
        // Every bar made visible meanwhile, told apart by the widget.
        const TBarCounter bars;
        QLineEdit typedInto;
        typedInto.show();
        processPendingEvents();

        std::atomic<int> statements{0};
        sql->BeforeStatementStep = [&] { ++statements; };
        sql->SetSQL(s("select * from t order by note desc;\n"
                      "create table counted as ") + s(kEndlessCount) + s(";"));
        sql->SetSaved(true);
        const QPointer<QWidget> window = form.get();
        const QPointer<TTaviroSQLViewModel> tab(sql);
        enum { Sorting, Typed, Closed } phase = Sorting;
        bool sortingLong = false, stopOffered = false, visibleAtStop = false, stopPressedInSort = false;
        QString typedAtStop;
        std::optional<std::chrono::steady_clock::time_point> sortingSince;
        testsupport::TPingingUser user([&]() -> QWidget * {
            const bool inSort = statements.load() == 1;
            switch (phase) {
            case Sorting:
                if (!inSort)
                    return nullptr;
                if (!sortingSince)
                    sortingSince = std::chrono::steady_clock::now();
                if (std::chrono::steady_clock::now() - *sortingSince < std::chrono::milliseconds(300))
                    return nullptr;
                sortingLong = true;
                postLetters(&typedInto, s("ab"));
                phase = Typed;
                return nullptr;
            case Typed:
                if (!c.stopInSort && statements.load() < 2)
                    return nullptr;
                if (!c.stopInSort)
                    postLetters(&typedInto, s("c"));
                QCoreApplication::postEvent(window->windowHandle(), new QCloseEvent);
                phase = Closed;
                return nullptr;
            case Closed:
                if (!shownBar().stop)
                    return nullptr;
                if (!stopOffered) {
                    stopOffered = true;
                    visibleAtStop = window && window->isVisible();
                    stopPressedInSort = inSort;
                    typedAtStop = typedInto.text();
                }
                return shownBar().stop;
            }
            return nullptr;
        });
        const bool cutShort = user.duringCutShort(*db->SQLite3Driver(), db->Handle(), [&] {
            vm->Actions()->GetItemByName(s("acExecuteSQL"))->Execute();
            EXPECT_TRUE(waitUntil([&] { return !tab || !tab->Executing(); }, std::chrono::seconds(90)));
        }, std::chrono::seconds(60));
        EXPECT_FALSE(cutShort) << "the Stop did not end the run";
        ASSERT_TRUE(sortingLong);
        EXPECT_TRUE(user.stopPressed);
        EXPECT_EQ(stopPressedInSort, c.stopInSort);
        EXPECT_TRUE(visibleAtStop) << "the window closed inside the run";
        EXPECT_EQ(typedAtStop, s(c.typed)) << "the keys typed during the run, at once and in their order";
        EXPECT_EQ(bars.seen.size(), 1u) << "one bar for the run";
        EXPECT_TRUE(waitUntil([&] { return !window || !window->isVisible(); }, std::chrono::milliseconds(3000)))
            << "the window stayed open after the run";
        EXPECT_EQ(typedInto.text(), s(c.typed));
        EXPECT_FALSE(shownBar().shown);
        EXPECT_EQ(messages->shown.size(), 0u);
        EXPECT_EQ(onDisk(s("select count(*) from sqlite_master where name = 'counted'")), QStringList{s("0")});
    }
    EXPECT_EQ(errors.messages, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Stops, OneWaitForARun,
                         ::testing::Values(TRunStopCase{"InTheSort", true, "ab"},
                                           TRunStopCase{"InTheWorkersStatement", false, "abc"}),
                         [](const ::testing::TestParamInfo<TRunStopCase> &info) { return std::string(info.param.what); });

// Begin Transaction given while the worker runs a statement waits for the run inside it, with
// the window served: keys typed then are refused, one bar tells of the run and of the command's
// wait for it until the run is over (it does not go with the inner wait and come back), and its
// Stop ends the run, after which the command goes on and the keys never arrive.
TEST_F(WaitingInput, ACommandWaitingForARunIsPartOfItsWaitWithOneBar)
{
    const TBarCounter bars;
    QLineEdit typedInto;
    typedInto.show();
    processPendingEvents();
    sql->SetSQL(s("create table counted as ") + s(kEndlessCount) + s(";"));
    sql->SetSaved(true);
    stepping = false;
    const QPointer<TTaviroSQLViewModel> tab(sql);
    bool typed = false;
    QString refused;
    testsupport::TPingingUser user([&]() -> QWidget * {
        if (!shownBar().stop)
            return nullptr;
        if (!typed) {
            typed = true;
            postLetters(&typedInto, s("ab"));
            return nullptr;
        }
        refused = shownBar().refused;
        // Stop once the refusal was told.
        return refused.isEmpty() ? nullptr : shownBar().stop;
    });
    const bool cutShort = user.duringCutShort(*db->SQLite3Driver(), db->Handle(), [&] {
        vm->Actions()->GetItemByName(s("acExecuteSQL"))->Execute();
        ASSERT_TRUE(waitUntil([&] { return stepping.load(); }));
        vm->Actions()->GetItemByName(s("acBeginTransaction"))->Execute();
        EXPECT_TRUE(waitUntil([&] { return !tab || !tab->Executing(); }, std::chrono::seconds(30)));
    }, std::chrono::seconds(30));
    processPendingEvents();
    EXPECT_FALSE(cutShort) << "the Stop did not end the run";
    EXPECT_TRUE(user.stopPressed);
    EXPECT_EQ(bars.seen.size(), 1u) << "one bar for the run and the command's wait for it";
    EXPECT_TRUE(refused.contains(s("not taken"))) << refused.toStdString();
    settle();
    EXPECT_EQ(typedInto.text(), QString()) << "keys refused during the run came after it";
    EXPECT_TRUE(db->InTransaction()) << "the command went on after the run";
    vm->Actions()->GetItemByName(s("acRollback"))->Execute();
    processPendingEvents();
    EXPECT_EQ(errors.messages, QStringList());
}

namespace {

// The Data tab of a large table, sorted by clicks on the header of a text column that no index
// orders: SQLite sorts for a while, the rows before the sort stay on screen meanwhile, and the
// rows after it are in another order.
class InputDuringASort : public ProgramWindowFixture
{
protected:
    static constexpr int kSortedRows = 600'000;

    void SetUp() override
    {
        ProgramWindowFixture::SetUp();
        file = dataDir.file(s("sorted.db"));
        // Names in another order than the ids: the row third by id is far from third by name.
        MakeDatabase(file, {s("create table t(id integer primary key, name text)"),
                            s("with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
                              "insert into t select x, printf('n%07d', (x * 7919) % %1) from c")
                                .arg(kSortedRows)});
        vm->MetadataList()->OpenDatabase(file, s("sorted"), false, QByteArray());
        form->resize(1000, 700);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        vm->acViewDataTabExecute(nullptr);
        auto *data = FindTab<TTaviroDataViewModel>(*vm);
        ASSERT_NE(data, nullptr);
        vm->MetadataList()->SetCurrentObject(vm->MetadataList()->CurrentMetadata()->FindTable(s("t")));
        ASSERT_TRUE(waitUntil([&] { return data->DataSet().Active() && !data->RefreshPending(); }));
        processPendingEvents();
        dataSet = &data->DataSet();
        grid = form->findChild<TTaviroDataView *>()->Grid();
        view = grid->View();
        pages = form->findChild<TTaviroMainViewPanel *>()->PageControl();
        dataPage = pages->indexOf(qobject_cast<QWidget *>(data->ViewContainer()));
        // The SQL tabs share one page of their own.
        for (int i = 0; i < pages->count(); ++i)
            if (pages->tabText(i).remove(u'&') == s("SQL"))
                sqlPage = i;
        ASSERT_EQ(pages->currentIndex(), dataPage);
        ASSERT_GE(sqlPage, 0);
        nameColumn = grid->ColumnOfField(dataSet->FieldByName(s("name")));
        // The bar shows once input is refused, not before: the sort's own Stop is not pressed.
        grid->StopDelayMs = 60000;
    }

    QPoint cellCenter(int row) const { return view->visualRect(view->model()->index(row, nameColumn)).center(); }
    QString idAt(int row) const
    {
        return view->model()->index(row, grid->ColumnOfField(dataSet->FieldByName(s("id")))).data().toString();
    }

    // What the user met: what the grid's bar said of the input, whether the grid was still at
    // its sort after Act, and the longest the window's thread kept a call of the user waiting,
    // in its own time.
    struct TActed
    {
        QString refused;
        bool duringSort = false;
        double worstMs = 0;
    };
    // Clicks the name column's header; Act is done once, from the window's own loop while
    // SQLite sorts, and the user waits for the rows in their new order.
    TActed sortAndAct(const std::function<void()> &act)
    {
        QHeaderView *header = view->horizontalHeader();
        bool acted = false, busyAfterAct = false;
        QString refused;
        testsupport::TPingingUser user([&]() -> QWidget * {
            if (!grid->Busy())
                return nullptr;
            if (!acted) {
                acted = true;
                act();
                busyAfterAct = grid->Busy();
            }
            for (auto *note : grid->findChildren<QLabel *>(s("BusyRefused")))
                if (note->isVisible())
                    refused = note->text();
            return nullptr;
        });
        user.pressStop = false;
        const bool cutShort = user.duringCutShort(*dataSet->Database()->SQLite3Driver(), dataSet->Database()->Handle(), [&] {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(nameColumn) + header->sectionSize(nameColumn) / 2, 5));
            // The user waits for the rows in their new order.
            testing_support::waitUntil([&] { return !grid->Busy(); }, std::chrono::seconds(30));
        }, std::chrono::seconds(30));
        EXPECT_FALSE(cutShort);
        EXPECT_TRUE(acted) << "the sort ended before the window served the user";
        return {refused, acted && busyAfterAct, user.worstMs};
    }

    QString onDisk(const QString &query) { return rowsOnDisk(file, query).value(0); }

    QString file;
    vmx::TDLTable *dataSet = nullptr;
    vmx::TVmxDBGridDX *grid = nullptr;
    QTableView *view = nullptr;
    QTabWidget *pages = nullptr;
    int dataPage = -1, sqlPage = -1, nameColumn = -1;
};

} // namespace

// What the user aims at the rows on screen while SQLite sorts them by a header click: a click
// on the third row and Delete, or typing into that row. Every one is refused, the grid's bar
// says so, and none comes after the sort, where the third row on screen is another row: no row
// is deleted or written, no cell editor opens. The rest of the window takes its input all the
// while: a click on the SQL tab shows that tab at once, in the window thread's own time, and
// the sort goes on to its end. Once the sort is over, the same click and Delete delete the row
// then on screen.
TEST_F(InputDuringASort, InputAimedAtTheRowsIsRefusedVisiblyAndNothingActsOnARowTheUserDidNotSee)
{
    ASSERT_NE(view->model()->rowCount(), 0);
    const QString sqlBefore = FindTab<TTaviroSQLViewModel>(*vm)->SQL();
    const struct
    {
        const char *what;
        std::function<void()> act;
        // Aimed at the rest of the window, not at the rows: taken at once, the page then shown.
        bool taken = false;
        int page = -1;
    } cases[] = {
        {"a click on the third row and Delete",
         [&] {
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCenter(2));
             QTest::keyClick(view, Qt::Key_Delete);
         }},
        {"typing into the third row",
         [&] {
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCenter(2));
             QTest::keyClicks(view, s("EDITED"));
             QTest::keyClick(view, Qt::Key_Return);
             QTest::keyClick(view, Qt::Key_Down);
         }},
        {"a click on the SQL tab",
         [&] { QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(sqlPage).center()); },
         true, sqlPage},
        // The window's commands on the rows reach them however they are given (the menu, a key
        // of the window with the focus elsewhere).
        {"Delete Selected Rows from the menu", [&] { vm->acDeleteSelectedRowsExecute(nullptr); }},
        {"Set Cells to NULL from the menu", [&] { vm->acSetCellsToNullExecute(nullptr); }},
        {"Clone Record from the menu", [&] { vm->acCloneRecordExecute(nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, nameColumn));
        processPendingEvents();
        // A delete that got through would be answered Yes.
        messages->answers = {vmx::mrYes};
        messages->shown.clear();
        const TActed acted = sortAndAct(c.act);
        EXPECT_TRUE(acted.duringSort) << "the input was not given while SQLite sorted";
        if (c.taken)
            EXPECT_EQ(acted.refused, QString());
        else
            EXPECT_TRUE(acted.refused.contains(s("not taken"))) << "refused without a word: " << acted.refused.toStdString();
        EXPECT_LT(acted.worstMs, 100.0);
        settle();
        EXPECT_TRUE(messages->shown.empty()) << messages->last().toStdString();
        EXPECT_EQ(onDisk(s("select count(*) from t")), QString::number(kSortedRows));
        EXPECT_EQ(onDisk(s("select count(*) from t where name not like 'n%'")), s("0"));
        EXPECT_EQ(dataSet->State(), vmx::dsBrowse);
        EXPECT_EQ(view->indexWidget(view->currentIndex()), nullptr) << "a cell editor opened after the sort";
        EXPECT_EQ(pages->currentIndex(), c.taken ? c.page : dataPage);
        EXPECT_EQ(FindTab<TTaviroSQLViewModel>(*vm)->SQL(), sqlBefore);
        EXPECT_FALSE(grid->Busy());
        // The sort went on to its end: the row on top is SQLite's first in the order shown.
        const bool descending = view->horizontalHeader()->sortIndicatorOrder() == Qt::DescendingOrder;
        EXPECT_EQ(idAt(0), onDisk(s("select id from t order by name %1 limit 1").arg(descending ? s("desc") : QString())));
        if (pages->currentIndex() != dataPage)
            QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(dataPage).center());
        processPendingEvents();
    }

    // Without a wait the same input reaches the rows: the row deleted is the one clicked.
    messages->answers = {vmx::mrYes};
    messages->shown.clear();
    const QString shownThird = idAt(2);
    view->setFocus();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCenter(2));
    QTest::keyClick(view, Qt::Key_Delete);
    processPendingEvents();
    EXPECT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(onDisk(s("select count(*) from t")), QString::number(kSortedRows - 1));
    EXPECT_EQ(onDisk(s("select count(*) from t where id = %1").arg(shownThird)), s("0")) << "id " << shownThird.toStdString();
    EXPECT_EQ(errors.messages, QStringList());
}

// The File menu clicked while SQLite sorts the rows by a header click opens at once, in the
// window thread's own time, and the sort goes on to its end meanwhile.
TEST_F(InputDuringASort, TheFileMenuOpensWhileTheRowsAreSorted)
{
    QMenuBar *bar = form->menuBar();
    QAction *fileTitle = bar->actions().value(0);
    ASSERT_NE(fileTitle, nullptr);
    bool menuShown = false;
    const TActed acted = sortAndAct([&] {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fileTitle).center());
        menuShown = fileTitle->menu() && fileTitle->menu()->isVisible();
    });
    EXPECT_TRUE(acted.duringSort) << "the click was not given while SQLite sorted";
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(acted.refused, QString());
    EXPECT_LT(acted.worstMs, 100.0);
    if (fileTitle->menu())
        fileTitle->menu()->hide();
    settle();
    EXPECT_FALSE(grid->Busy());
    EXPECT_EQ(idAt(0), onDisk(s("select id from t order by name limit 1")));
    EXPECT_EQ(errors.messages, QStringList());
}
