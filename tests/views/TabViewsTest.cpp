// The DDL, schema, database and design tabs on real files, built by their factories into a tab
// sheet and bound to a real main view model: what they show, that their text cannot be typed
// into, the "Format SQL" switch surviving a restart through the settings file, the database
// tab's buttons following its commands, pragma edits by Enter, the remembered box height, and
// the designers' remembered page, constraint-name switch and apply events.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "LockingShell.h"
#include "PingingUser.h"
#include "Taviro.Backup.h"
#include "Taviro.Repair.h"
#include "ScopedService.h"
#include "MainViewModelTestSupport.h"
#include "Taviro.ActionEnabling.h"
#include "Taviro.DDLView.h"
#include "Taviro.DDLViewModel.h"
#include "Taviro.DbPropertiesView.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.DesignView.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SchemaItemViewModels.h"
#include "Taviro.SchemaReport.h"
#include "Taviro.SchemaView.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SchemaViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "TabSheet.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.DataSet.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.ObjectDataSet.h"
#include "Vmx.ObjectEditor.Helper.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.Splitter.h"
#include "Vmx.SynMemo.h"
#include "Vmx.UI.Tools.h"
#include "Vmx.BusyGate.h"

#include <QHeaderView>
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QPushButton>
#include <QScopeGuard>
#include <QFile>
#include <QLabel>
#include <QEventLoop>
#include <QTimer>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

using namespace taviro;
using testing_support::processPendingEvents;

namespace {

// The editor shows line breaks as line feeds, whatever the text had.
QString shown(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

class FakeMessages : public vmx::IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, vmx::TMsgDlgType, vmx::TMsgDlgButtons, int, int, int,
                          const QString &) override
    {
        messages << msg;
        return vmx::mrOk;
    }
    QStringList messages;
};

struct TabViews : testing::Test
{
    void SetUp() override
    {
        LoadProcessLibrary();
        file = dir.file(QStringLiteral("shop.db"));
        MakeDatabase(file, {QStringLiteral("create table orders(id integer primary key,item text not null)"),
                            QStringLiteral("create view cheap as select item from orders")});
        vm.MetadataList()->OpenDatabase(file, QStringLiteral("shop"), false, QByteArray());
        meta = vm.MetadataList()->CurrentMetadata();
        ASSERT_NE(meta, nullptr);
        meta->FindObject(QStringLiteral("orders"), orders);
        ASSERT_NE(orders, nullptr);
    }

    // Makes a tab's view by its registered factory, as the main window does, bound to this
    // main view model (the window itself is not built).
    void bindTab(vmx::TViewModel &tab, TabSheet &sheet)
    {
        const vmx::TViewFactory *factory = vmx::TViewFactory::GetViewFactoryClass(tab.metaObject());
        ASSERT_NE(factory, nullptr);
        tab.SetViewContainer(&sheet);
        factory->BindViewModelToView(&tab, &vm, &sheet);
    }

    template <class View>
    View *viewIn(TabSheet &sheet)
    {
        auto *view = sheet.findChild<View *>();
        EXPECT_NE(view, nullptr);
        return view;
    }

    testing_support::TempDir dir;
    QString file;
    TTaviroMainViewModel vm;
    vmx::TDLSQLiteMetadata *meta = nullptr;
    QObject *orders = nullptr;
};

TEST_F(TabViews, DDLShowsTheCurrentObjectReadOnlyAndKeepsFormatSQLAcrossARestart)
{
    TTaviroSettings &settings = GetSettings();
    settings.SetValues(QLatin1String(FormatSQLKey), QString());
    const QString stored = shown(qobject_cast<vmx::TMetadataBaseItem *>(orders)->DDL());
    const QString formatted = shown(vmx::FormatSQLText(qobject_cast<vmx::TMetadataBaseItem *>(orders)->DDL()));

    {
        TTaviroDDLViewModel ddl;
        TabSheet sheet;
        bindTab(ddl, sheet);
        sheet.show();
        auto *view = viewIn<TTaviroDDLView>(sheet);
        EXPECT_EQ(sheet.caption, QStringLiteral("DDL"));
        EXPECT_EQ(sheet.tag, 1) << "the tab stays selectable while a query runs";
        // First start: nothing stored, nothing formatted.
        EXPECT_FALSE(view->ShowFormatted());
        EXPECT_FALSE(ddl.ShowFormatted());

        vm.MetadataList()->SetCurrentObject(orders);
        EXPECT_EQ(view->Text(), stored);
        QTest::keyClicks(view->SynMemo(), QStringLiteral("drop "));
        EXPECT_EQ(view->Text(), stored) << "the DDL cannot be typed into";

        view->FFormatSQL->click();
        EXPECT_EQ(settings.GetValues(QLatin1String(FormatSQLKey)), QStringLiteral("-1"));
        EXPECT_TRUE(ddl.ShowFormatted());
        EXPECT_EQ(view->Text(), formatted);
        EXPECT_NE(view->Text(), stored);

        // A tab not on screen makes its text when it is shown again.
        QObject *cheap = nullptr;
        meta->FindObject(QStringLiteral("cheap"), cheap);
        ASSERT_NE(cheap, nullptr);
        sheet.hide();
        vm.MetadataList()->SetCurrentObject(cheap);
        EXPECT_EQ(view->Text(), formatted) << "made while nobody looks";
        sheet.show();
        EXPECT_EQ(view->Text(), shown(vmx::FormatSQLText(qobject_cast<vmx::TMetadataBaseItem *>(cheap)->DDL())));
        vm.MetadataList()->SetCurrentObject(orders);
    }

    // A restart: the settings go through their file and a new tab is made.
    const QString settingsFile = dir.file(QStringLiteral("Settings.json"));
    WriteSettingsFile(settings, settingsFile);
    settings.SetValues(QLatin1String(FormatSQLKey), QString());
    ASSERT_TRUE(ReadSettingsFile(settings, settingsFile));
    {
        TTaviroDDLViewModel ddl;
        TabSheet sheet;
        bindTab(ddl, sheet);
        sheet.show();
        auto *view = viewIn<TTaviroDDLView>(sheet);
        EXPECT_TRUE(view->ShowFormatted());
        EXPECT_TRUE(ddl.ShowFormatted()) << "the tab starts formatted as the user left it";
        EXPECT_EQ(view->Text(), formatted);

        view->FFormatSQL->click();
        EXPECT_EQ(settings.GetValues(QLatin1String(FormatSQLKey)), QStringLiteral("0"));
        EXPECT_FALSE(ddl.ShowFormatted());
        EXPECT_EQ(view->Text(), stored);
    }
}

TEST_F(TabViews, SchemaTabShowsTheReportOfTheCurrentDatabaseReadOnly)
{
    TTaviroSchemaViewModel schema;
    TabSheet sheet;
    bindTab(schema, sheet);
    auto *view = viewIn<TTaviroSchemaView>(sheet);
    EXPECT_EQ(sheet.caption, QStringLiteral("Schema"));
    EXPECT_EQ(sheet.tag, 1);
    processPendingEvents();
    const QString report = BuildSchemaReport(meta);
    ASSERT_TRUE(report.contains(QStringLiteral("orders")));
    EXPECT_EQ(view->Text(), report);
    QTest::keyClicks(view->FSynMemo, QStringLiteral("x"));
    EXPECT_EQ(view->Text(), report);

    // A schema change shows once the schema has been read again.
    meta->Database()->Execute(QStringLiteral("create table customers(name text)"));
    meta->Refresh();
    processPendingEvents();
    EXPECT_TRUE(view->Text().contains(QStringLiteral("customers")));
}

struct DbPropertiesTab : TabViews
{
    void SetUp() override
    {
        TabViews::SetUp();
        bindTab(model, sheet);
        view = viewIn<TTaviroDbPropertiesView>(sheet);
        processPendingEvents();
    }
    vmx::TVmxAction *action(const char *name) { return vm.Actions()->GetItemByName(QLatin1String(name)); }
    // Moves the pragma grid's cursor onto the row of that name.
    void focusPragma(const char *name)
    {
        vmx::TDataSet &ds = *model.DbPropertiesDataSet();
        for (ds.First(); !ds.Eof(); ds.Next())
            if (ds.FieldByName(QStringLiteral("Name"))->AsString() == QLatin1String(name))
                return;
        FAIL() << "no pragma " << name;
    }
    void pressEnterInPragmaGrid()
    {
        auto *table = view->FDbPropertiesGrid->findChild<QTableView *>();
        ASSERT_NE(table, nullptr);
        QTest::keyClick(table, Qt::Key_Return);
    }
    QString userVersion() { return meta->Database()->GetStringValue(QStringLiteral("pragma user_version")); }
    // The user waits, the window's own loop turning, until the command's end shows: a message
    // beyond the Before there were, and no bar offering Stop. Fails with what was shown when
    // that takes longer than Limit.
    testing::AssertionResult answered(qsizetype before, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        if (testing_support::waitUntil(
                [&] { return messages->messages.size() > before && !testsupport::TPingingUser::servedWorkStop(); }, limit))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "no end shown within " << limit.count() << " ms; messages: \""
               << messages->messages.join(u'|').toStdString() << "\""
               << (testsupport::TPingingUser::servedWorkStop() ? ", a bar still offers Stop" : "");
    }

    std::shared_ptr<ScriptedTextInput> input = std::make_shared<ScriptedTextInput>();
    std::shared_ptr<FakeMessages> messages = std::make_shared<FakeMessages>();
    ScopedService<vmx::IInputDialogs> inputService{input};
    ScopedService<vmx::IMessageDialog> messageService{messages};
    TTaviroDbPropertiesViewModel model;
    TabSheet sheet;
    TTaviroDbPropertiesView *view = nullptr;
};

TEST_F(DbPropertiesTab, ApplyAndCancelAreEnabledOnlyWhileAPragmaIsEdited)
{
    EXPECT_EQ(sheet.caption, model.Title());
    EXPECT_EQ(view->FDbGrid->DataSource()->DataSet(), model.DbDataSet());
    EXPECT_GE(model.DbDataSet()->RecordCount(), 1);
    for (vmx::TVmxButton *button : {view->FApplyButton, view->FCancelButton})
        EXPECT_FALSE(button->isEnabled()) << button->Caption().toStdString();
    EXPECT_FALSE(action("acApplyDbProperties")->Enabled());
    EXPECT_FALSE(action("acCancelDbProperties")->Enabled());

    // Enter edits the row under the cursor and stays on it.
    focusPragma("user_version");
    const int row = model.DbPropertiesDataSet()->RecNo();
    input->answers = {QStringLiteral("7"), QStringLiteral("7")};
    pressEnterInPragmaGrid();
    EXPECT_EQ(input->asked.size(), 1u);
    EXPECT_EQ(model.DbPropertiesDataSet()->RecNo(), row);
    EXPECT_TRUE(model.Modified());
    EXPECT_TRUE(view->FApplyButton->isEnabled());
    EXPECT_TRUE(view->FCancelButton->isEnabled());
    EXPECT_TRUE(action("acApplyDbProperties")->Enabled());

    view->FCancelButton->click();
    EXPECT_FALSE(view->FApplyButton->isEnabled());
    EXPECT_FALSE(view->FCancelButton->isEnabled());
    EXPECT_EQ(userVersion(), QStringLiteral("0"));

    focusPragma("user_version");
    pressEnterInPragmaGrid();
    ASSERT_TRUE(view->FApplyButton->isEnabled());
    view->FApplyButton->click();
    EXPECT_EQ(userVersion(), QStringLiteral("7"));
    EXPECT_FALSE(view->FApplyButton->isEnabled());
    EXPECT_FALSE(view->FCancelButton->isEnabled());
}

// A pragma's value is asked for in a dialog with an event loop of its own, where work queued
// before it runs: the rows read again there (the list of databases moved, as a click in it or
// its refresh does) are other objects than the row the edit began on. The value lands on the
// same pragma read afresh and is written by Apply; the row it began on is never read again.
TEST_F(DbPropertiesTab, AValueAskedForWhileTheRowsAreReadAgainLandsOnThePragmaReadAfresh)
{
    // Answers as the dialog would, once its loop has run what was waiting.
    struct LoopingInput : ScriptedTextInput
    {
        bool GenericTextInput(const QString &caption, const QString &prompt, const QStringList *values,
                              QString &value) override
        {
            processPendingEvents();
            return ScriptedTextInput::GenericTextInput(caption, prompt, values, value);
        }
    };
    const auto looping = std::make_shared<LoopingInput>();
    ScopedService<vmx::IInputDialogs> loopingService{looping};
    for (const char *pragma : {"user_version", "application_id"}) {
        SCOPED_TRACE(pragma);
        focusPragma(pragma);
        const QPointer<QObject> edited =
            dynamic_cast<vmx::TBaseObjectDataSet &>(*model.DbPropertiesDataSet()).Current();
        ASSERT_NE(edited, nullptr);
        model.DbDataSet()->First();
        looping->answers = {QStringLiteral("42")};
        pressEnterInPragmaGrid();
        ASSERT_EQ(looping->asked.size(), 1u);
        looping->asked.clear();
        EXPECT_TRUE(edited.isNull()) << "the rows were not read again while the dialog was open";
        vmx::TDataSet &ds = *model.DbPropertiesDataSet();
        EXPECT_EQ(ds.FieldByName(QStringLiteral("Name"))->AsString(), QLatin1String(pragma));
        EXPECT_EQ(ds.FieldByName(QStringLiteral("Value"))->AsString(), QStringLiteral("42"));
        EXPECT_TRUE(model.Modified());
        view->FApplyButton->click();
        EXPECT_EQ(meta->Database()->GetStringValue(QStringLiteral("pragma ") + QLatin1String(pragma)),
                  QStringLiteral("42"));
        EXPECT_FALSE(model.Modified());
    }
}

TEST_F(DbPropertiesTab, TheDatabaseCommandsRunTheTabsMethodsFromButtonsAndMenus)
{
    const std::pair<vmx::TVmxButton *, const char *> captions[] = {
        {view->FRefreshButton, "Refresh"}, {view->FIntegrityCheckButton, "Check"},
        {view->FVacuumButton, "Vacuum"},   {view->FReindexButton, "Reindex All Tables"},
        {view->FApplyButton, "Apply"},     {view->FCancelButton, "Cancel"},
    };
    for (const auto &[button, caption] : captions)
        EXPECT_EQ(button->Caption(), QLatin1String(caption));

    view->FIntegrityCheckButton->click();
    ASSERT_TRUE(answered(0));
    EXPECT_EQ(messages->messages, QStringList{"Integrity check result: ok"});
    // The Database menu's item runs the same command.
    action("acVacuum")->Execute();
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(messages->messages.back(), QStringLiteral("Vacuum completed OK"));

    // A disabled command's button does nothing: no answer comes, where an enabled one's comes
    // within milliseconds on this small file.
    action("acReindexAllTables")->SetEnabled(false);
    EXPECT_FALSE(view->FReindexButton->isEnabled());
    view->FReindexButton->click();
    EXPECT_FALSE(answered(2, std::chrono::milliseconds(500)));
    EXPECT_EQ(messages->messages.size(), 2);
}

// The properties are read again after Vacuum and Refresh; the row the user stood on stays
// current and on screen, though the rows above it take the height their text needs only once
// they are shown (the compile options fill many lines).
TEST_F(DbPropertiesTab, TheCurrentPropertyStaysOnScreenWhenThePropertiesAreReadAgain)
{
    sheet.resize(1200, 700);
    sheet.show();
    processPendingEvents();
    vmx::TVmxDBGridDX *grid = view->FLibPropertiesGrid;
    QTableView *table = grid->View();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(table, Qt::Key_Up);
    processPendingEvents();
    vmx::TDataSet &ds = *model.LibPropertiesDataSet();
    const QString name = ds.FieldByName(QStringLiteral("Name"))->AsString();
    const int compileOptions = [&] {
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 0).data().toString() == u"compile_options")
                return row;
        return -1;
    }();
    ASSERT_GE(compileOptions, 0);
    ASSERT_GT(ds.RecNo() - 1, compileOptions) << "the test stands below the tall row";
    const auto onScreen = [&] {
        const QRect cell = table->visualRect(table->currentIndex());
        return table->currentIndex().row() == ds.RecNo() - 1 && cell.top() >= 0
               && cell.bottom() <= table->viewport()->height();
    };
    ASSERT_TRUE(onScreen());
    const std::pair<const char *, QWidget *> roads[] = {{"Vacuum", view->FVacuumButton},
                                                        {"Refresh", view->FRefreshButton}};
    for (const auto &[road, button] : roads) {
        SCOPED_TRACE(road);
        const qsizetype before = messages->messages.size();
        QTest::mouseClick(button, Qt::LeftButton);
        if (button == view->FVacuumButton)
            ASSERT_TRUE(answered(before));
        for (int i = 0; i < 5; ++i) {
            processPendingEvents();
            QTest::qWait(20);
        }
        EXPECT_EQ(ds.FieldByName(QStringLiteral("Name"))->AsString(), name);
        EXPECT_TRUE(onScreen()) << "row " << table->currentIndex().row() << " at "
                                << table->visualRect(table->currentIndex()).top() << " of "
                                << table->viewport()->height();
    }
}

// The compile options' row grows to many lines; its name is drawn level with the first of
// them, where it shows while the row's top is in view, not in the row's middle.
TEST_F(DbPropertiesTab, ANameBesideManyLinesShowsAtTheTopOfItsRow)
{
    sheet.resize(1200, 700);
    sheet.show();
    processPendingEvents();
    QTableView *table = view->FLibPropertiesGrid->View();
    int tall = -1;
    for (int row = 0; row < table->model()->rowCount() && tall < 0; ++row)
        if (table->model()->index(row, 0).data().toString() == u"compile_options")
            tall = row;
    ASSERT_GE(tall, 0);
    table->scrollTo(table->model()->index(tall, 0), QAbstractItemView::PositionAtTop);
    processPendingEvents();
    const QRect cell = table->visualRect(table->model()->index(tall, 0));
    const int line = table->verticalHeader()->defaultSectionSize();
    ASSERT_GT(cell.height(), 3 * line) << "the row did not grow to its text";
    const QImage shot = table->viewport()->grab().toImage();
    const auto inkIn = [&](int top, int bottom) {
        int ink = 0;
        for (int y = std::max(0, top); y < std::min(bottom, shot.height()); ++y)
            for (int x = cell.left() + 2; x < cell.right() - 2; ++x)
                ink += QColor(shot.pixel(x, y)).lightness() < 128;
        return ink;
    };
    EXPECT_GT(inkIn(cell.top() + 1, cell.top() + line - 1), 20) << "no name in the row's first line";
    EXPECT_EQ(inkIn(cell.top() + line, cell.bottom() - 1), 0) << "the name is drawn lower in the row";
}

// Vacuum, Integrity Check and Reindex on a file big enough to take seconds: the window answers
// a user's calls meanwhile, and Stop, offered after its delay, ends the command, which says it
// was stopped; a stopped VACUUM leaves the file's bytes as they were. A Reindex stopped inside
// a transaction the user began leaves that transaction open, with the user's change in it.
TEST_F(DbPropertiesTab, LongMaintenanceKeepsTheWindowAnsweringAndEndsOnStop)
{
    vmx::TDLSQLiteDatabaseExt &db = *meta->Database();
    db.Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c limit 600000) "
                              "insert into orders(item) select hex(randomblob(24)) from c"));
    db.Execute(QStringLiteral("create index orders_item on orders(item)"));
    const QString rows = db.GetStringValue(QStringLiteral("select count(*) from orders"));
    const auto fileMd5 = [&] {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
    };
    sheet.show();
    vmx::SetServedWorkStopDelay(300);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    const struct
    {
        const char *name;
        QWidget *button;
        bool stop;
        const char *message;
        bool usersTransaction = false;
    } cases[] = {
        {"a stopped Vacuum", view->FVacuumButton, true, "Vacuum was stopped; the database is as it was."},
        {"a stopped Integrity Check", view->FIntegrityCheckButton, true, "Integrity check was stopped."},
        {"a stopped Reindex in the user's transaction", view->FReindexButton, true,
         "Reindex was stopped; the indexes are as they were.", true},
        {"a whole Vacuum", view->FVacuumButton, false, "Vacuum completed OK"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = fileMd5();
        if (c.usersTransaction) {
            db.BeginTransaction();
            db.Execute(QStringLiteral("delete from orders where rowid = (select min(rowid) from orders)"));
        }
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.pressStop = c.stop;
        messages->messages.clear();
        const bool cutShort = user.duringCutShort(*db.SQLite3Driver(), db.Handle(),
                                                  [&] {
                                                      QTest::mouseClick(c.button, Qt::LeftButton);
                                                      EXPECT_TRUE(answered(0, std::chrono::seconds(90)));
                                                  },
                                                  // A statement stopped in the user's transaction runs to its end.
                                                  std::chrono::seconds(c.stop && !c.usersTransaction ? 8 : 60));
        ASSERT_FALSE(cutShort) << "the command went on until the watchdog cut it short";
        EXPECT_EQ(user.stopPressed, c.stop);
        EXPECT_GE(user.servedDuring, 10) << user.actionMs << " ms";
        EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
        ASSERT_EQ(messages->messages.size(), 1);
        EXPECT_EQ(messages->messages.back(), QLatin1String(c.message));
        processPendingEvents();
        // The user's transaction goes on with its change, for the user to end.
        EXPECT_EQ(db.SQLite3Driver()->sqlite3_get_autocommit(db.Handle()) == 0, c.usersTransaction);
        if (c.usersTransaction) {
            EXPECT_EQ(db.GetStringValue(QStringLiteral("select count(*) from orders")),
                      QString::number(rows.toLongLong() - 1));
            db.Rollback();
        }
        // SQLite judges the file: every row still there and sound.
        EXPECT_EQ(db.GetStringValue(QStringLiteral("select count(*) from orders")), rows);
        if (c.stop) {
            EXPECT_EQ(fileMd5(), before);
        } else {
            EXPECT_EQ(db.GetStringValue(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        }
    }
}

// A vacuum writes the rebuilt file back without asking SQLite's progress question once: on a
// file of some hundred megabytes that takes seconds, and the window still answers meanwhile. A
// Stop pressed then cannot end the statement: the vacuum completes, and the message says so.
TEST_F(DbPropertiesTab, AVacuumWritingTheFileBackKeepsTheWindowAnsweringAndTellsWhatAStopDid)
{
    vmx::TDLSQLiteDatabaseExt &db = *meta->Database();
    ASSERT_EQ(db.GetStringValue(QStringLiteral("pragma journal_mode")), QStringLiteral("delete"));
    db.Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c limit 120000) "
                              "insert into orders(item) select hex(randomblob(500)) from c"));
    const QString rows = db.GetStringValue(QStringLiteral("select count(*) from orders"));
    const QString sum = db.GetStringValue(QStringLiteral("select sum(length(item)) from orders"));
    const QString journal = file + QStringLiteral("-journal");
    sheet.show();
    vmx::SetServedWorkStopDelay(300);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });

    // The user presses Stop once the file is being written back: its journal is there then.
    testsupport::TPingingUser user([&]() -> QWidget * {
        return QFile::exists(journal) ? testsupport::TPingingUser::servedWorkStop() : nullptr;
    });
    const bool cutShort = user.duringCutShort(*db.SQLite3Driver(), db.Handle(),
                                              [&] {
                                                  QTest::mouseClick(view->FVacuumButton, Qt::LeftButton);
                                                  EXPECT_TRUE(answered(0, std::chrono::seconds(90)));
                                              },
                                              std::chrono::seconds(60));
    ASSERT_FALSE(cutShort);
    EXPECT_TRUE(user.stopPressed) << "no call was served while the file was written back";
    EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
    ASSERT_EQ(messages->messages.size(), 1);
    EXPECT_EQ(messages->messages.back(), QStringLiteral("Vacuum completed OK"));
    processPendingEvents();
    // SQLite judges: every row is there and sound.
    EXPECT_EQ(db.GetStringValue(QStringLiteral("select count(*) from orders")), rows);
    EXPECT_EQ(db.GetStringValue(QStringLiteral("select sum(length(item)) from orders")), sum);
    EXPECT_EQ(db.GetStringValue(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
}

// An integrity check walks every page of every tree in one step that never asks SQLite's
// progress question; read from the disk, that takes seconds on a file of some tens of
// megabytes (half a minute on one of gigabytes). The window answers all through, whole or
// stopped, and Stop, offered from the check's start, ends it at once, the walk included: it
// takes a small part of the whole check's time to end after Stop.
TEST_F(DbPropertiesTab, ACheckOfAFileReadFromTheDiskKeepsTheWindowAnsweringAndEndsOnStopAtOnce)
{
    vmx::TDLSQLiteDatabaseExt &db = *meta->Database();
    db.Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c limit 600000) "
                              "insert into orders(item) select hex(randomblob(24)) from c"));
    db.Execute(QStringLiteral("create index orders_item on orders(item)"));
    // Out of the system's cache, as a large file the user opens is: the walk reads the disk.
    const auto dropFromCache = [&] {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    };
    sheet.show();
    vmx::SetServedWorkStopDelay(100);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    double wholeMs = 0;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        dropFromCache();
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.pressStop = stop;
        messages->messages.clear();
        const bool cutShort = user.duringCutShort(*db.SQLite3Driver(), db.Handle(),
                                                  [&] {
                                                      QTest::mouseClick(view->FIntegrityCheckButton, Qt::LeftButton);
                                                      EXPECT_TRUE(answered(0, std::chrono::seconds(150)));
                                                  },
                                                  std::chrono::seconds(120));
        ASSERT_FALSE(cutShort) << "the check went on until the watchdog cut it short";
        EXPECT_LT(user.worstMs, 500.0) << user.actionMs << " ms";
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
        ASSERT_EQ(messages->messages.size(), 1);
        if (!stop) {
            wholeMs = user.actionMs;
            EXPECT_EQ(messages->messages.back(), QStringLiteral("Integrity check result: ok"));
        } else {
            EXPECT_TRUE(user.stopPressed);
            EXPECT_EQ(messages->messages.back(), QStringLiteral("Integrity check was stopped."));
            EXPECT_LT(user.actionMs - user.stopPressedMs, wholeMs / 4)
                << "stopped " << user.stopPressedMs << " ms in, of the whole check's " << wholeMs << " ms";
        }
        std::cout << (stop ? "stopped" : "whole") << " check: " << user.actionMs << " ms, longest wait "
                  << user.worstMs << " ms of the window thread's own time, ending at " << user.worstAtMs << " ms" << std::endl;
        processPendingEvents();
    }
    EXPECT_EQ(db.GetStringValue(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
}

// Another program holds the file in an exclusive transaction for longer than a wait for a lock
// lasts, while the user runs a command of the tab, or only looks on after that program's own
// commit changed the file. A command fails with SQLite's "database is locked", told once in the
// error box, which the user reads for a while (its own event loop running meanwhile, as a modal
// box's does); the window answers all through, and nothing the failure leaves behind (the tab's
// refresh, the check of the changed file) tells it again. Once the other program has let go,
// the same command works, and the tab shows what that program made.
TEST_F(DbPropertiesTab, ACommandMeetingAnotherProgramsLockIsReportedOnceAndWorksAfterwards)
{
    vmx::TDLSQLiteDatabaseExt &db = *meta->Database();
    // An index for Reindex to rebuild: without one it has nothing to lock.
    db.Execute(QStringLiteral("create index orders_item on orders(item)"));
    sheet.show();
    processPendingEvents();
    QStringList boxes;
    const vmx::ExceptionHandler previous = vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) {
        boxes << report.message;
        QEventLoop reading;
        QTimer::singleShot(300, &reading, &QEventLoop::quit);
        reading.exec();
    });
    const auto restore = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
    const auto tablesShown = [&] {
        vmx::TDataSet &items = *model.DbDataSet();
        return items.Active() ? items.FieldByName(QStringLiteral("Tables"))->AsString() : QString();
    };
    const QString exclusive = QStringLiteral("begin exclusive"), reading = QStringLiteral("begin");
    const struct
    {
        const char *name;
        QWidget *button;
        const char *done;
        // How the other program holds the file: writing, or reading (which keeps out a writer only).
        QString begin;
        bool fails;
    } cases[] = {
        {"Vacuum", view->FVacuumButton, "Vacuum completed OK", exclusive, true},
        {"Reindex", view->FReindexButton, "Reindex completed OK", exclusive, true},
        {"Integrity check", view->FIntegrityCheckButton, "Integrity check result: ok", exclusive, true},
        {"Refresh", view->FRefreshButton, nullptr, exclusive, true},
        {"a change of the file, no command", nullptr, nullptr, exclusive, false},
        {"Vacuum beside a reader", view->FVacuumButton, "Vacuum completed OK", reading, true},
    };
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        messages->messages.clear();
        const QString table = QStringLiteral("outside_%1").arg(++made);
        {
            // Its own commit first: the change the window hears of, while the lock is held.
            testsupport::TLockingShell other(file, 4.5,
                                             c.begin == exclusive ? QStringLiteral("insert into orders(item) values('held')")
                                                                  : QStringLiteral("select count(*) from orders"),
                                             QStringLiteral("create table %1(x); insert into orders(item) values('outside')")
                                                 .arg(table),
                                             c.begin);
            ASSERT_TRUE(other.locked()) << other.output.constData();
            testsupport::TPingingUser user(nullptr);
            user.pressStop = false;
            user.during([&] {
                if (c.button)
                    QTest::mouseClick(c.button, Qt::LeftButton);
                // The user waits until the other program has let go, and a while after it.
                EXPECT_TRUE(testing_support::waitUntil([&] { return other.finished(); }, std::chrono::seconds(15)));
                QTest::qWait(1000);
            });
            EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
            EXPECT_TRUE(user.answeredThroughout(1000)) << user.servedDuring << " answers in " << user.actionMs << " ms";
        }
        if (c.fails) {
            ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
            EXPECT_TRUE(boxes[0].contains(QStringLiteral("database is locked"))) << boxes[0].toStdString();
        } else {
            EXPECT_EQ(boxes, QStringList());
        }
        EXPECT_EQ(messages->messages, QStringList());

        // The lock is gone: the command works, and says so.
        boxes.clear();
        if (c.button)
            QTest::mouseClick(c.button, Qt::LeftButton);
        if (c.done)
            EXPECT_TRUE(answered(messages->messages.size()));
        processPendingEvents();
        EXPECT_EQ(boxes, QStringList());
        if (c.done) {
            EXPECT_EQ(messages->messages, QStringList{QLatin1String(c.done)});
        }
        EXPECT_TRUE(testing_support::waitUntil([&] { return tablesShown() == QString::number(1 + made); }))
            << tablesShown().toStdString();
        EXPECT_EQ(db.GetStringValue(QStringLiteral("select count(*) from orders where item = 'outside'")),
                  QString::number(made));
    }
    EXPECT_EQ(db.GetStringValue(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
}

// The dialogs as the user drives them: a file name typed, then Start.
class TypedBackup : public IBackupDialog
{
public:
    void Execute(TBackupDatabase &backup) override
    {
        backup.Show();
        backup.SetFileName(fileName);
        backup.Start();
        // The dialog's own loop, while the copy runs apart.
        testing_support::waitUntil([&] { return !backup.Running(); });
    }
    QString fileName;
};

class TypedRepair : public IRepairDialog
{
public:
    void Execute(TRepairDatabase &repair) override
    {
        repair.Show();
        repair.SetFileName(fileName);
        repair.Start();
        testing_support::waitUntil([&] { return !repair.Processing(); });
    }
    QString fileName;
};

TEST_F(DbPropertiesTab, BackupAndRepairAreReachedFromTheirButtonsBesideVacuum)
{
    auto backup = std::make_shared<TypedBackup>();
    auto repair = std::make_shared<TypedRepair>();
    ScopedService<IBackupDialog> backupService{backup};
    ScopedService<IRepairDialog> repairService{repair};
    backup->fileName = dir.file(QStringLiteral("copy.db3"));
    repair->fileName = dir.file(QStringLiteral("repaired.db"));
    meta->Database()->Execute(QStringLiteral("insert into orders(item) values ('tea')"));
    EXPECT_EQ(view->FBackupButton->Caption(), QStringLiteral("Backup..."));
    EXPECT_EQ(view->FRepairButton->Caption(), QStringLiteral("Repair..."));
    EXPECT_EQ(view->FBackupButton->parentWidget(), view->FVacuumButton->parentWidget());

    view->FBackupButton->click();
    view->FRepairButton->click();
    for (const QString &made : {backup->fileName, repair->fileName}) {
        ASSERT_TRUE(QFile::exists(made)) << made.toStdString();
        vmx::TDLSQLiteDatabase copy;
        copy.SetFileName(made);
        copy.Open();
        EXPECT_EQ(copy.GetStringValue(QStringLiteral("select group_concat(item) from orders")), QStringLiteral("tea"));
    }

    // Without a database there is nothing to copy or mend: the buttons follow Vacuum.
    action("acVacuum")->SetEnabled(false);
    EXPECT_FALSE(view->FBackupButton->isEnabled());
    EXPECT_FALSE(view->FRepairButton->isEnabled());
}

TEST_F(DbPropertiesTab, TheDatabasesBoxKeepsTheHeightTheUserDraggedItTo)
{
    sheet.resize(900, 600);
    sheet.show();
    processPendingEvents();
    const int before = view->FDbGroupBox->height();
    ASSERT_GT(before, 0);
    view->FHorzSplitter->MoveBy(40);
    processPendingEvents();
    EXPECT_EQ(view->FDbGroupBox->height(), before + 40);
    EXPECT_TRUE(vmx::PropertyBinding()->PersistedProperties().contains(
        QStringLiteral("DbPropertiesGridHeight=%1").arg(before + 40)));

    TTaviroDbPropertiesViewModel again;
    TabSheet sheet2;
    bindTab(again, sheet2);
    EXPECT_EQ(viewIn<TTaviroDbPropertiesView>(sheet2)->FDbGroupBox->height(), before + 40);
}

// A designer panel over the table class with a context that adds nothing, as the table
// designer's factory builds it.
struct TableDesigner
{
    TableDesigner()
    {
        panel.SetSourceClass(&vmx::TSQLiteTableInfo::staticMetaObject);
        panel.SetContext(std::make_shared<vmx::TObjectEditorContext>());
    }
    // Whether some row of the editor is labelled so.
    bool hasLabel(const QString &text) const
    {
        const QList<QLabel *> labels = panel.findChildren<QLabel *>();
        return std::any_of(labels.cbegin(), labels.cend(),
                           [&text](const QLabel *label) { return label->text().startsWith(text); });
    }
    QWidget container;
    TTaviroObjectDesignView panel{&container};
};

TEST_F(TabViews, ADesignerOpensOnThePageItWasLeftOnAcrossARestart)
{
    TTaviroSettings &settings = GetSettings();
    const QString key = QStringLiteral("TableDesign_TabIndex");
    settings.SetValues(key, QString());
    {
        TableDesigner first;
        first.panel.SetIdentifier(QStringLiteral("TableDesign"));
        EXPECT_EQ(first.panel.TabIndex(), 0) << "first use opens the first page";
        first.panel.EditorHelper()->setProperty("TabIndex", 2);
        EXPECT_EQ(first.panel.TabIndex(), 2);
    }
    EXPECT_EQ(settings.GetValues(key), QStringLiteral("2"));

    const QString settingsFile = dir.file(QStringLiteral("Settings.json"));
    WriteSettingsFile(settings, settingsFile);
    settings.SetValues(key, QString());
    ASSERT_TRUE(ReadSettingsFile(settings, settingsFile));
    {
        TableDesigner again;
        again.panel.SetIdentifier(QStringLiteral("TableDesign"));
        EXPECT_EQ(again.panel.TabIndex(), 2);
        again.panel.ResetTab();
        EXPECT_EQ(again.panel.TabIndex(), 0);
    }

    settings.SetValues(key, QStringLiteral("third"));
    TableDesigner garbled;
    garbled.panel.SetIdentifier(QStringLiteral("TableDesign"));
    EXPECT_EQ(garbled.panel.TabIndex(), 0) << "a stored value that is no number shows the first page";
}

TEST_F(TabViews, PendingEditsSurviveAConstraintNameToggleAndTheRowsComeWithTheNextObject)
{
    SetShowConstraintNames(false);
    TableDesigner d;
    QObject *customers = nullptr;
    meta->Database()->Execute(QStringLiteral("create table customers(name text)"));
    meta->Refresh();
    meta->FindObject(QStringLiteral("orders"), orders);
    meta->FindObject(QStringLiteral("customers"), customers);
    ASSERT_NE(customers, nullptr);

    d.panel.SetSource(orders);
    QObject *target = d.panel.Target();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target, orders);
    target->setProperty("TableName", QStringLiteral("orders_2"));
    vmx::TObjectEditorHelper *helper = d.panel.EditorHelper();
    EXPECT_FALSE(d.hasLabel(QStringLiteral("Constraint Name")));

    d.panel.SetShowConstraintNames(true);
    EXPECT_TRUE(ShowConstraintNames());
    EXPECT_EQ(d.panel.EditorHelper(), helper) << "a pending edit keeps its editor";
    EXPECT_EQ(d.panel.Target(), target);
    EXPECT_EQ(target->property("TableName").toString(), QStringLiteral("orders_2"));
    EXPECT_FALSE(d.hasLabel(QStringLiteral("Constraint Name")));

    d.panel.SetSource(customers);
    EXPECT_NE(d.panel.EditorHelper(), helper);
    EXPECT_EQ(d.panel.Source(), customers);
    EXPECT_TRUE(d.hasLabel(QStringLiteral("Constraint Name")));

    // Nothing pending: the editor is rebuilt at once around the same object.
    helper = d.panel.EditorHelper();
    d.panel.SetShowConstraintNames(false);
    EXPECT_NE(d.panel.EditorHelper(), helper);
    EXPECT_EQ(d.panel.Source(), customers);
    EXPECT_NE(d.panel.Target(), nullptr);
    EXPECT_FALSE(d.hasLabel(QStringLiteral("Constraint Name")));
}

TEST_F(TabViews, AHiddenDesignersCommandsAreDisabledWhenItIsGivenAnObject)
{
    TableDesigner d;
    d.panel.SetSource(orders);
    const QList<QAction *> commands = d.panel.findChildren<QAction *>();
    ASSERT_FALSE(commands.isEmpty());
    for (QAction *command : commands)
        EXPECT_FALSE(command->isEnabled()) << command->objectName().toStdString();
    d.panel.setVisible(true);
    d.panel.SetSource(nullptr);
    for (QAction *command : d.panel.findChildren<QAction *>())
        EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
}

// Records the designer's apply events in order; the apply itself fails when told to.
class ApplyRecorder : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Before(QObject *, QObject *, QObject *Target)
    {
        events << QStringLiteral("before");
        targets << Target;
    }
    Q_INVOKABLE void Apply(QObject *, QObject *, QObject *)
    {
        events << QStringLiteral("apply");
        if (fail)
            throw vmx::Exception(QStringLiteral("table orders_2 already exists"));
    }
    Q_INVOKABLE void After(QObject *, QObject *, QObject *) { events << QStringLiteral("after"); }
    Q_INVOKABLE void Cancel(QObject *) { events << QStringLiteral("cancel"); }
    QStringList events;
    QList<QObject *> targets;
    bool fail = false;
};

TEST_F(TabViews, TheAfterApplyStepRunsAlsoWhenTheApplyFails)
{
    TableDesigner d;
    ApplyRecorder recorder;
    vmx::TActionBinding *actions = vmx::ActionBinding();
    actions->Add(&d.panel, QStringLiteral("BeforeApplyChanges"), &recorder, QStringLiteral("Before"));
    actions->Add(&d.panel, QStringLiteral("OnApplyChanges"), &recorder, QStringLiteral("Apply"));
    actions->Add(&d.panel, QStringLiteral("AfterApplyChanges"), &recorder, QStringLiteral("After"));
    actions->Add(&d.panel, QStringLiteral("OnCancelChanges"), &recorder, QStringLiteral("Cancel"));
    d.panel.SetSource(orders);
    d.panel.Target()->setProperty("TableName", QStringLiteral("orders_2"));

    recorder.fail = true;
    EXPECT_THROW(d.panel.EditorHelper()->Apply(), vmx::Exception);
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("before"), QStringLiteral("apply"), QStringLiteral("after")}));
    EXPECT_EQ(recorder.targets.value(0), d.panel.Target()) << "the events carry the edited copy";

    recorder.events.clear();
    d.panel.EditorHelper()->Cancel();
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("cancel")}));
    EXPECT_EQ(d.panel.Target()->property("TableName").toString(), QStringLiteral("orders"));
}

TEST_F(TabViews, TheDesignTabShowsTheDesignerOfTheObjectAndAFailedApplyStillLetsTheSchemaBeReadAgain)
{
    meta->Database()->Execute(QStringLiteral("insert into orders(item) values ('pen')"));
    TTaviroDesignViewModel design;
    TabSheet sheet;
    bindTab(design, sheet);
    EXPECT_EQ(sheet.caption, design.Title());
    EXPECT_EQ(sheet.tag, 1) << "the tab stays selectable while a design waits";
    const QList<TTaviroObjectDesignView *> designers = sheet.findChildren<TTaviroObjectDesignView *>();
    ASSERT_EQ(designers.size(), 3);
    EXPECT_EQ(designers[0]->Identifier(), QStringLiteral("TableDesign"));
    EXPECT_EQ(designers[1]->Identifier(), QStringLiteral("ViewDesign"));
    EXPECT_EQ(designers[2]->Identifier(), QStringLiteral("VirtualTableDesign"));
    TTaviroObjectDesignView *table = designers[0];

    vm.MetadataList()->SetCurrentObject(orders);
    processPendingEvents();
    EXPECT_FALSE(table->isHidden());
    EXPECT_TRUE(designers[1]->isHidden());
    EXPECT_TRUE(designers[2]->isHidden());
    EXPECT_EQ(table->Source(), orders);

    auto *copy = qobject_cast<vmx::TSQLiteTableInfo *>(table->Target());
    ASSERT_NE(copy, nullptr);
    auto check = std::make_unique<vmx::TSQLiteCheckConstraintInfo>();
    check->SetExpression(QStringLiteral("item <> 'pen'"));
    copy->CheckConstraints().AddCreated(std::move(check));
    processPendingEvents();
    EXPECT_TRUE(design.Modified());
    EXPECT_TRUE(vm.DesignModified());

    // The row breaks the new constraint: the apply fails and the table stays as it was.
    EXPECT_THROW(table->EditorHelper()->Apply(), vmx::Exception);
    EXPECT_EQ(meta->Database()->GetStringValue(QStringLiteral("select count(*) from orders")), QStringLiteral("1"));
    // The schema refreshes the apply held back run again.
    meta->Database()->Execute(QStringLiteral("create table later(a)"));
    processPendingEvents();
    QObject *later = nullptr;
    EXPECT_TRUE(meta->FindObject(QStringLiteral("later"), later));

    // Cancel shows the tree's object again, unedited.
    vm.MetadataList()->SetCurrentObject(orders);
    table->EditorHelper()->Cancel();
    processPendingEvents();
    EXPECT_FALSE(design.Modified());
    EXPECT_FALSE(vm.DesignModified());
}

TEST_F(TabViews, ATableChosenAfterAViewWhileTheDesignTabIsNotShownGetsTheTableDesigner)
{
    TTaviroDesignViewModel design;
    TabSheet sheet;
    bindTab(design, sheet);
    const QList<TTaviroObjectDesignView *> designers = sheet.findChildren<TTaviroObjectDesignView *>();
    ASSERT_EQ(designers.size(), 3);
    QObject *cheap = nullptr;
    ASSERT_TRUE(meta->FindObject(QStringLiteral("cheap"), cheap));

    // The user looks at the view on another tab, then chooses the table and opens Design.
    ASSERT_FALSE(sheet.isVisible());
    vm.MetadataList()->SetCurrentObject(cheap);
    processPendingEvents();
    vm.MetadataList()->SetCurrentObject(orders);
    processPendingEvents();
    sheet.show();
    EXPECT_TRUE(designers[0]->isVisible());
    EXPECT_FALSE(designers[1]->isVisible()) << "the view designer shows beside the table's";
    EXPECT_FALSE(designers[2]->isVisible());
    EXPECT_EQ(designers[0]->Source(), orders);
}

TEST_F(TabViews, ExecuteStaysOfferedWhenAnotherDatabasesTableIsChosen)
{
    const QString other = dir.file(QStringLiteral("other.db"));
    MakeDatabase(other, {QStringLiteral("create table customers(id integer primary key, name text not null)")});
    TTaviroDesignViewModel design;
    TabSheet designSheet;
    bindTab(design, designSheet);
    auto *sql = FindTab<TTaviroSQLViewModel>(vm);
    ASSERT_NE(sql, nullptr);
    TabSheet sqlSheet;
    bindTab(*sql, sqlSheet);
    vm.MetadataList()->SetCurrentObject(orders);
    processPendingEvents();
    sql->SetSQL(QStringLiteral("select 1"));
    vm.SetSelectedViewModel(sql);
    vm.MetadataList()->OpenDatabase(other, QStringLiteral("other"), false, QByteArray());
    QObject *customers = nullptr;
    ASSERT_TRUE(vm.MetadataList()->CurrentMetadata()->FindObject(QStringLiteral("customers"), customers));
    vm.MetadataList()->SetCurrentObject(customers);
    processPendingEvents();
    vm.MetadataList()->SetCurrentObject(orders);
    processPendingEvents();
    vm.UpdateActions();
    EXPECT_FALSE(vm.DesignModified());
    const TMainActionStates states = ComputeMainActionStates(MainActionStateOf(vm));
    ASSERT_NE(states.Find(QStringLiteral("acExecuteSQL")), nullptr);
    EXPECT_TRUE(states.Find(QStringLiteral("acExecuteSQL"))->Enabled.value_or(false));
}

TEST_F(TabViews, AnUneditedDesignFollowsAChangedTable)
{
    TTaviroDesignViewModel design;
    TabSheet sheet;
    bindTab(design, sheet);
    TTaviroObjectDesignView *table = sheet.findChildren<TTaviroObjectDesignView *>().value(0);
    ASSERT_NE(table, nullptr);
    vm.MetadataList()->SetCurrentObject(orders);
    processPendingEvents();
    ASSERT_NE(table->Target(), nullptr);

    // Changed from the SQL tab while nothing is pending: the designer shows a fresh copy.
    meta->Database()->Execute(QStringLiteral("alter table orders add column extra"));
    processPendingEvents();
    auto *copy = qobject_cast<vmx::TSQLiteTableInfo *>(table->Target());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->FieldByName(QStringLiteral("extra")), nullptr);
    EXPECT_FALSE(design.Modified());
}

// The read-only SQL texts (the DDL, the schema report, a designer's change script) keep room
// for ten-digit line numbers however short the text, so it does not move sideways when a
// longer one comes in.
TEST_F(TabViews, ReadOnlySQLTextsLeaveRoomForTenDigitLineNumbers)
{
    TTaviroDDLViewModel ddl;
    TabSheet ddlSheet;
    bindTab(ddl, ddlSheet);
    TTaviroSchemaViewModel schema;
    TabSheet schemaSheet;
    bindTab(schema, schemaSheet);
    vm.MetadataList()->SetCurrentObject(orders);
    TableDesigner designer;
    designer.panel.SetSource(orders);
    auto *script = designer.panel.findChild<vmx::TVmxSynMemo *>(QStringLiteral("mmoChangeScript"));
    ASSERT_NE(script, nullptr);

    const std::pair<const char *, vmx::TVmxSynMemo *> editors[] = {
        {"DDL", viewIn<TTaviroDDLView>(ddlSheet)->SynMemo()},
        {"schema", viewIn<TTaviroSchemaView>(schemaSheet)->FSynMemo},
        {"change script", script}};
    for (const auto &[name, editor] : editors) {
        EXPECT_LT(editor->blockCount(), 100) << name;
        EXPECT_GE(editor->GutterWidth(), editor->fontMetrics().horizontalAdvance(QStringLiteral("9999999999")))
            << name;
    }
}

} // namespace

#include "TabViewsTest.moc"
