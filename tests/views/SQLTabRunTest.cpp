// The SQL tab's run in the program's window, driven as a user drives it: while the tab's
// statements run on their worker, and while the result's first rows are read, the window takes
// input as at any other time (a menu opens, another tab comes to the front), the commands that
// would run the tab again are unavailable, and Stop ends the run without starting another.
// How soon the window answers is judged by the window thread's own time, which a busy machine
// does not stretch.
#include "BenchSQLite.h"
#include "InterruptWatchdog.h"
#include "PostedClick.h"
#include "ProgramWindowFixture.h"
#include "SQLiteRows.h"
#include "Taviro.DBGrid.h"
#include "Taviro.MainView.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLView.h"
#include "Taviro.SQLViewModel.h"
#include "Vmx.Actions.h"
#include "Vmx.Button.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.PageControl.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SynMemo.h"
#include "WindowThreadTime.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <chrono>

using namespace taviro;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A file of the benchmarks' table t(id, n, name, note, data): sorted by note, which has no
// index, its first row comes after seconds of sorting.
constexpr qint64 kRows = 2'000'000;

// Notes the window thread's own time at which a widget is first shown.
class TShownAt : public QObject
{
public:
    TShownAt(QWidget *widget, const testsupport::TWindowThreadTime &time) : time(time) { widget->installEventFilter(this); }
    double atMs = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show && atMs < 0)
            atMs = time.OwnMs();
        return false;
    }

private:
    const testsupport::TWindowThreadTime &time;
};

class SQLTabRun : public ProgramWindowFixture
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
        sql = FindTab<TTaviroSQLViewModel>(*vm);
        ASSERT_NE(sql, nullptr);
        // The SQL tab brought to the front as the user does, with a click on its tab.
        QTabWidget *pages = form->findChild<TTaviroMainViewPanel *>()->PageControl();
        QTabBar *tabs = pages->tabBar();
        for (int i = 0; i < pages->count(); ++i)
            if (pages->tabText(i).remove(u'&') == s("SQL"))
                QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(i).center());
        processPendingEvents();
        ASSERT_EQ(vm->SelectedViewModel(), sql.data());
        view = form->findChild<TTaviroSQLView *>();
        ASSERT_NE(view, nullptr);
        sql->BeforeStatementStep = [this] { stepping = true; };
    }

    QStringList onDisk(const QString &query)
    {
        vmx::TSQLite3Driver &driver = *vmx::SQLite3Driver();
        sqlite3 *handle = nullptr;
        QStringList rows{s("cannot open the file")};
        if (driver.sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            rows = testsupport::SQLiteRows(driver, handle, query);
        driver.sqlite3_close(handle);
        return rows;
    }

    QAction *menuTitle(const char *title) const
    {
        for (QAction *entry : form->menuBar()->actions())
            if (entry->menu() && entry->text().remove(u'&') == s(title))
                return entry;
        return nullptr;
    }

    // The text typed into the tab's editor, and F5 pressed there.
    void typeAndRun(const QString &text)
    {
        view->SynMemo()->setFocus();
        view->SynMemo()->setPlainText(text);
        processPendingEvents();
        QTest::keyClick(view->SynMemo(), Qt::Key_F5);
    }

    bool enabled(const char *name) { return vm->Actions()->GetItemByName(QLatin1String(name))->Enabled(); }

    // What the result grid shows in the named column of its first row.
    QString shownCell(const QString &column) const
    {
        QAbstractItemModel *model = view->Grid()->View()->model();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == column)
                return model->data(view->Grid()->IndexOfDataRow(0, c)).toString();
        return s("no column ") + column;
    }

    QString file;
    QPointer<vmx::TDLSQLiteDatabase> db;
    QPointer<TTaviroSQLViewModel> sql;
    QPointer<TTaviroSQLView> view;
    std::atomic<bool> stepping{false};
};

} // namespace

// A sorted read of a large table: while the worker sorts, a click on File opens the menu within
// 100 ms of the window thread's own time and another tab comes to the front; the result then
// shows SQLite's first rows of that order.
TEST_F(SQLTabRun, TheWindowTakesInputWhileTheTabSortsItsResult)
{
    QAction *fileTitle = menuTitle("File");
    ASSERT_NE(fileTitle, nullptr);
    QMenu *fileMenu = fileTitle->menu();
    const testsupport::TWindowThreadTime windowTime;
    TShownAt menuShown(fileMenu, windowTime);
    sql->SetStopDelayMs(60000);
    typeAndRun(s("select id, note from t order by note desc"));
    ASSERT_TRUE(sql->Executing());
    ASSERT_TRUE(waitUntil([&] { return stepping.load(); }, std::chrono::seconds(20)));
    QTest::qWait(300);
    ASSERT_TRUE(sql->Executing()) << "the sort was over before the test could act";

    QMenuBar *bar = form->menuBar();
    const double clickedAt = windowTime.OwnMs();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(fileTitle).center());
    ASSERT_TRUE(waitUntil([&] { return fileMenu->isVisible(); }, std::chrono::seconds(10)));
    EXPECT_GE(menuShown.atMs, 0.0);
    EXPECT_LT(menuShown.atMs - clickedAt, 100.0) << "of the window thread's own time";
    EXPECT_TRUE(sql->Executing()) << "the menu opened only after the run";
    fileMenu->hide();
    processPendingEvents();

    // Another tab, clicked, comes to the front while the tab runs.
    QTabWidget *pages = form->findChild<TTaviroMainViewPanel *>()->PageControl();
    const int before = pages->currentIndex();
    const int other = before == 0 ? 1 : 0;
    QTabBar *tabs = pages->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(other).center());
    EXPECT_EQ(pages->currentIndex(), other);
    EXPECT_TRUE(sql->Executing());

    // The sort ends on its own; the result holds SQLite's rows of that order, its first one too.
    {
        testsupport::InterruptWatchdog watchdog(*db->SQLite3Driver(), db->Handle(), std::chrono::seconds(120));
        ASSERT_TRUE(waitUntil([&] { return !sql->Executing(); }, std::chrono::seconds(120)));
        EXPECT_FALSE(watchdog.fired());
    }
    EXPECT_EQ(sql->LastError(), QString());
    vmx::TDataSet *result = sql->DataSet();
    ASSERT_TRUE(result->Active());
    QStringList shown;
    result->First();
    for (int i = 0; i < 5 && !result->Eof(); ++i, result->Next())
        shown << result->FieldByName(s("id"))->AsString() + u'|' + result->FieldByName(s("note"))->AsString();
    EXPECT_EQ(shown, onDisk(s("select id || '|' || note from t order by note desc limit 5")));
}

// Execute SQL and Execute current statement are unavailable while the tab runs, visibly: F5,
// Ctrl+F5 and a click on the Execute button do nothing then, and none of them runs the script
// once the run is over. The Stop of the run ends it and starts nothing. The insert before the
// long count is made once.
TEST_F(SQLTabRun, ExecuteDuringARunIsUnavailableAndStopStartsNothing)
{
    messages->answers = {vmx::mrYes};
    sql->SetStopDelayMs(50);
    int runs = 0;
    const auto counted = [&] {
        ++runs;
    };
    QObject counter;
    QObject::connect(view->ExecuteButton(), &QAbstractButton::clicked, &counter, counted);
    typeAndRun(s("insert into t(id, note) values (-99, 'x');\n"
                 "with recursive c(n) as (select 1 union all select n + 1 from c limit 300000000) "
                 "select count(*) from c;"));
    ASSERT_TRUE(sql->Executing());
    testsupport::InterruptWatchdog watchdog(*db->SQLite3Driver(), db->Handle(), std::chrono::seconds(60));
    ASSERT_TRUE(waitUntil([&] { return stepping.load() && view->StopButton()->isEnabled(); }, std::chrono::seconds(20)));
    processPendingEvents();

    EXPECT_FALSE(view->ExecuteButton()->isEnabled()) << "Execute looks available during the run";
    EXPECT_FALSE(enabled("acExecuteSQL"));
    EXPECT_FALSE(enabled("acExecuteCurrentSQLStatement"));
    EXPECT_FALSE(enabled("acExecuteCurrentSQLLine"));
    QTest::mouseClick(view->ExecuteButton(), Qt::LeftButton);
    QTest::keyClick(view->SynMemo(), Qt::Key_F5);
    QTest::keyClick(view->SynMemo(), Qt::Key_F5, Qt::ControlModifier);
    processPendingEvents();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(sql->Executing());

    // The editor takes what is typed meanwhile, at once.
    view->SynMemo()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view->SynMemo(), s(" -- typed"));
    EXPECT_TRUE(view->SynMemo()->toPlainText().endsWith(s(" -- typed")));

    QTest::mouseClick(view->StopButton(), Qt::LeftButton);
    EXPECT_EQ(messages->last(), s("Stop query execution?"));
    ASSERT_TRUE(waitUntil([&] { return !sql->Executing(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(watchdog.fired());
    // Nothing starts afterwards.
    QTest::qWait(500);
    EXPECT_FALSE(sql->Executing());
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(sql->QueryStatus().startsWith(s("Query aborted after "))) << sql->QueryStatus().toStdString();
    EXPECT_EQ(onDisk(s("select count(*), group_concat(quote(note)), group_concat(typeof(id)) from t where id = -99")),
              QStringList{s("1|'x'|integer")});
    // Once the run is over, Execute is there again.
    ASSERT_TRUE(waitUntil([&] { return enabled("acExecuteSQL") && view->ExecuteButton()->isEnabled(); }))
        << "SQL " << vm->SelectedSQL().size() << " status " << sql->QueryStatus().toStdString();
}

// Another program commits to the file (a write-ahead log) every 300 ms, before, during and after
// the statement that F5 runs: the statement runs once. Its result stays what that run read, says
// that the file has changed since, and the window's thread reads nothing again meanwhile.
TEST_F(SQLTabRun, AnotherProgramsCommitsNeverRunTheStatementAgain)
{
    db->Execute(s("PRAGMA journal_mode = wal"));
    db->Execute(s("CREATE TABLE log(n)"));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(s("sqlite3"), {file});
    QByteArray script(".timeout 5000\n");
    constexpr int kCommits = 20;
    for (int i = 1; i <= kCommits; ++i)
        script += "insert into log values (" + QByteArray::number(i) + ");\n.shell sleep 0.3\n";
    writer.write(script + ".quit\n");
    writer.closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] { return onDisk(s("select count(*) > 1 from log")) == QStringList{s("1")}; },
                          std::chrono::seconds(10)));

    typeAndRun(s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 2000000)\n"
                 "select count(*) as n, (select count(*) from log) as logged from c;"));
    {
        testsupport::InterruptWatchdog watchdog(*db->SQLite3Driver(), db->Handle(), std::chrono::seconds(60));
        ASSERT_TRUE(waitUntil([&] { return !sql->Executing(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(watchdog.fired());
    }
    processPendingEvents();
    EXPECT_EQ(sql->LastError(), QString());
    EXPECT_EQ(shownCell(s("n")), s("2000000"));
    const QString logged = shownCell(s("logged"));
    ASSERT_GT(logged.toInt(), 0) << logged.toStdString();

    // The commits go on; the window turns its loop meanwhile, as the user's clicks elsewhere do.
    bool executedAgain = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            executedAgain = executedAgain || sql->Executing();
            return writer.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAll().toStdString();
    QTest::qWait(400); // the tab looks at the file's version every 100 ms
    EXPECT_EQ(onDisk(s("select count(*) from log")), QStringList{QString::number(kCommits)});
    EXPECT_LT(logged.toInt(), kCommits) << "the run read the table after the last commit: nothing to judge";

    EXPECT_FALSE(executedAgain);
    EXPECT_EQ(shownCell(s("logged")), logged) << "the statement ran again";
    EXPECT_TRUE(sql->QueryStatus().startsWith(s("Query executed in "))) << sql->QueryStatus().toStdString();
    EXPECT_TRUE(sql->ResultOutOfDate());
    EXPECT_TRUE(view->ResultOutOfDate());
    EXPECT_TRUE(enabled("acExecuteSQL")) << "Execute reads it again";
}
