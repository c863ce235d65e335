// The Object commands driven as a user drives them in the main window: clicks on the program's
// schema tree, then the Object menu, the tree's popup or the keys, each checked on the files.
// Every command must act on, name and be enabled for the nodes selected now, never the ones
// selected before the last click.
#include "MainViewModelTestSupport.h"
#include "PingingUser.h"
#include "FakeClipboard.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "SQLiteRows.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SchemaTree.h"
#include "TestSupport.h"

#include "Vmx.BarManager.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Dialogs.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.ViewModels.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace taviro;
using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A shop of three tables and a view over one of them, and an empty second database to paste
// into, open in the program's window.
class ObjectCommandsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TTaviroSettings &settings = GetSettings();
        settings.SetValues(s("SelectedNode"), QString());
        settings.SetExpandedNodes({});
        vm = new TTaviroMainViewModel;
        vm->SetCommandLine({});
        vm->StartSilentUpdateCheck = [] {};
        form.reset(qobject_cast<TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
        panel = form->findChild<TTaviroMainViewPanel *>();
        ASSERT_NE(panel, nullptr);
        openDatabases();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        processPendingEvents();
        tree = panel->TreeView();
        if (focusTreeAtStart)
            tree->setFocus();
        processPendingEvents();
    }
    // Both files made anew and opened; whatever was open is closed first.
    void openDatabases()
    {
        vm->MetadataList()->CloseAllDatabases();
        processPendingEvents();
        shop = dataDir.file(s("shop.db"));
        other = dataDir.file(s("other.db"));
        QFile::remove(shop);
        QFile::remove(other);
        MakeDatabase(shop, {s("create table customers(id integer primary key, name text)"),
                            s("create table orders(id integer primary key, customer integer)"),
                            s("create table items(id integer primary key, what text)"),
                            s("create view customer_names as select name from customers"),
                            s("insert into customers(name) values ('Ada'), ('Brian'), ('Chen')"),
                            s("insert into orders(customer) values (1), (2)"),
                            s("insert into items(what) values ('pen'), ('ink')")});
        MakeDatabase(other, {});
        vm->MetadataList()->OpenDatabase(shop, s("shop"), false, QByteArray());
        vm->MetadataList()->OpenDatabase(other, s("other"), false, QByteArray());
        processPendingEvents();
    }

    void TearDown() override
    {
        delete vm.data();
        form.reset();
    }

    QModelIndex node(const QString &database, const QString &object = QString()) const
    {
        const QAbstractItemModel *model = tree->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex top = model->index(i, 0);
            if (top.data().toString() != database)
                continue;
            if (object.isEmpty())
                return top;
            for (int j = 0; j < model->rowCount(top); ++j)
                if (model->index(j, 0, top).data().toString() == object)
                    return model->index(j, 0, top);
        }
        ADD_FAILURE() << "no node " << database.toStdString() << " " << object.toStdString();
        return QModelIndex();
    }

    // A click on the node's text, as the user clicks, and the events it leads to.
    void click(const QModelIndex &at, Qt::KeyboardModifiers modifiers = {})
    {
        // The database's node opened first, as the user opens it to reach its tables.
        tree->expand(at.parent());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, tree->visualRect(at).center());
        processPendingEvents();
    }
    void click(const char *object) { click(node(s("shop"), s(object))); }

    // The right button on the node: the click selects it, then the popup opens over it.
    QMenu *rightClick(const char *object)
    {
        const QModelIndex index = node(s("shop"), s(object));
        tree->expand(index.parent());
        const QPoint at = tree->visualRect(index).center();
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &menuEvent);
        QMenu *popup = panel->TreePopupMenu();
        EXPECT_TRUE(popup->isVisible());
        return popup;
    }

    QMenu *objectMenu() const
    {
        for (QAction *entry : form->menuBar()->actions())
            if (entry->menu() && entry->text().remove(u'&') == s("Object"))
                return entry->menu();
        ADD_FAILURE() << "no Object menu";
        return nullptr;
    }

    // The menu's entry of that item name (miDeleteItem, ...): the entry the user clicks.
    static QAction *entry(QMenu *menu, const char *item)
    {
        const QString suffix = u'_' + s(item);
        for (QAction *action : menu ? menu->actions() : QList<QAction *>())
            if (action->objectName().endsWith(suffix))
                return action;
        ADD_FAILURE() << item << " is not in the menu";
        return nullptr;
    }
    // As entry, with a stand-in for a missing entry so that the test goes on to its end.
    QAction *menuEntry(QMenu *menu, const char *item)
    {
        QAction *found = entry(menu, item);
        return found ? found : &missing;
    }
    QAction *action(const char *name) const { return vmx::GetActionList(form.get())->Find(s(name)); }

    // The entry in the Object menu after the action states caught up with the tree.
    QAction *fromMenu(const char *item)
    {
        QMenu *menu = objectMenu();
        if (menu)
            emit menu->aboutToShow();
        processPendingEvents();
        return menuEntry(menu, item);
    }

    // The key pressed in the tree. Loading a clicked table into the Design tab marks the design
    // modified for a moment, which disables the tree and sends the focus elsewhere (a fault of the
    // designer's, reported apart); the focus is given back here so the keys reach the tree.
    void pressKey(int key, Qt::KeyboardModifiers modifiers = {})
    {
        tree->setFocus();
        processPendingEvents();
        QTest::keyClick(tree, Qt::Key(key), modifiers);
        processPendingEvents();
    }

    static QStringList rows(const QString &file, const QString &sql)
    {
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(file);
        db.Open();
        return testsupport::SQLiteRows(*db.SQLite3Driver(), db.Handle(), sql);
    }
    static QStringList objects(const QString &file)
    {
        return rows(file, s("select type || ' ' || name from sqlite_master order by rowid"));
    }
    static QStringList counts(const QString &file)
    {
        return rows(file, s("select (select count(*) from customers), (select count(*) from orders), "
                            "(select count(*) from items)"));
    }

    testing_support::TempDir programDir;
    testing_support::TempDir dataDir;
    ProgramSetup program{programDir.path()};
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> clipboardService{clipboard};
    QString shop, other;
    QPointer<TTaviroMainViewModel> vm;
    std::unique_ptr<TTaviroMainForm> form;
    TTaviroMainViewPanel *panel = nullptr;
    TTaviroSchemaTree *tree = nullptr;
    QAction missing;
    bool focusTreeAtStart = true;
};

// The window as it starts, the focus wherever the program put it: keys reach the tree only
// when its clicks keep the focus there.
class ObjectCommandsWindowAtStart : public ObjectCommandsWindow
{
protected:
    ObjectCommandsWindowAtStart() { focusTreeAtStart = false; }
    // The key as the window system delivers it: to the widget that has the focus.
    void type(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(form->windowHandle(), Qt::Key(key), modifiers);
        processPendingEvents();
    }
};

const QStringList kShopObjects{s("table customers"), s("table orders"), s("table items"),
                               s("view customer_names")};

} // namespace

// orders, then customers: each road to Delete and Empty names customers, asks about
// customers and changes customers alone.
TEST_F(ObjectCommandsWindow, DeleteAndEmptyActOnTheTableClickedLast)
{
    enum class Road { Menu, Popup, Key };
    struct Case
    {
        const char *what;
        Road road;
        const char *item; // the menu entry, or the action for the key
        const char *caption, *question;
        QStringList objects, counts;
    };
    const Case cases[] = {
        {"Object > Delete", Road::Menu, "miDeleteItem", "Delete Table customers", "Delete Table customers?",
         {s("table orders"), s("table items"), s("view customer_names")}, {}},
        {"popup Delete", Road::Popup, "miDeleteItem", "Delete Table customers", "Delete Table customers?",
         {s("table orders"), s("table items"), s("view customer_names")}, {}},
        {"the Delete key", Road::Key, "acDeleteItem", "Delete Table customers", "Delete Table customers?",
         {s("table orders"), s("table items"), s("view customer_names")}, {}},
        {"Object > Empty Table", Road::Menu, "miEmptyTable", "Empty Table customers",
         "Delete all records in table customers?", kShopObjects, {s("0|2|2")}},
        {"popup Empty Table", Road::Popup, "miEmptyTable", "Empty Table customers",
         "Delete all records in table customers?", kShopObjects, {s("0|2|2")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        click("orders");
        QAction *command = nullptr;
        if (c.road == Road::Popup) {
            QMenu *popup = rightClick("customers");
            command = entry(popup, c.item);
            ASSERT_NE(command, nullptr);
            // Right from the first paint of the popup.
            EXPECT_EQ(command->text(), s(c.caption));
            processPendingEvents();
        } else {
            click("customers");
            command = c.road == Road::Menu ? fromMenu(c.item) : action(c.item);
            ASSERT_NE(command, nullptr);
        }
        EXPECT_EQ(command->text(), s(c.caption));
        EXPECT_TRUE(command->isEnabled());
        messages->answers = {vmx::mrYes};
        messages->shown.clear();
        if (c.road == Road::Key) {
            pressKey(Qt::Key_Delete);
        } else {
            command->trigger();
            if (c.road == Road::Popup)
                panel->TreePopupMenu()->close();
            processPendingEvents();
        }
        EXPECT_EQ(messages->last(), s(c.question));
        if (HasFailure())
            return;
        if (c.counts.isEmpty())
            EXPECT_EQ(rows(shop, s("select count(*) from orders")), QStringList{s("2")});
        else
            EXPECT_EQ(counts(shop), c.counts);
        EXPECT_EQ(objects(shop), c.objects);

        // The shop as it was, in a window started afresh, for the next road.
        TearDown();
        SetUp();
    }
}

// orders, then customers, copied by the popup or Ctrl+C and pasted into the other database by
// the popup or Ctrl+V: customers arrives there, with its rows, and nothing else.
TEST_F(ObjectCommandsWindow, CopyAndPasteCarryTheTableClickedLast)
{
    for (const bool byKeys : {false, true}) {
        SCOPED_TRACE(byKeys ? "Ctrl+C, Ctrl+V" : "the popup's Copy and Paste");
        click("orders");
        if (byKeys) {
            click("customers");
            pressKey(Qt::Key_C, Qt::ControlModifier);
        } else {
            QMenu *popup = rightClick("customers");
            QAction *copy = entry(popup, "miCopyItem");
            ASSERT_NE(copy, nullptr);
            EXPECT_TRUE(copy->isEnabled());
            copy->trigger();
            popup->close();
            processPendingEvents();
        }
        messages->shown.clear();
        messages->answers = {vmx::mrYes};
        click(node(s("other")));
        if (byKeys) {
            pressKey(Qt::Key_V, Qt::ControlModifier);
        } else {
            const QPoint at = tree->visualRect(node(s("other"))).center();
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
            QApplication::sendEvent(tree->viewport(), &menuEvent);
            QAction *paste = entry(panel->TreePopupMenu(), "miPasteItem");
            ASSERT_NE(paste, nullptr);
            EXPECT_TRUE(paste->isEnabled());
            paste->trigger();
            panel->TreePopupMenu()->close();
            processPendingEvents();
        }
        EXPECT_EQ(messages->last(), s("Copy selected objects from [shop] to [other]?"));
        EXPECT_EQ(objects(other), QStringList{s("table customers")});
        EXPECT_EQ(rows(other, s("select quote(name), typeof(name) from customers order by id")),
                  (QStringList{s("'Ada'|text"), s("'Brian'|text"), s("'Chen'|text")}));
        TearDown();
        SetUp();
    }
}

// A view and the table it reads, clicked in that order (the second with Ctrl), travel together
// through Ctrl+C and Ctrl+V, the table made first; and go together with Delete, the view first.
TEST_F(ObjectCommandsWindow, AViewSelectedWithATableIsCopiedAndDeletedWithIt)
{
    click("customer_names");
    click(node(s("shop"), s("customers")), Qt::ControlModifier);
    EXPECT_EQ(fromMenu("miDeleteItem")->text(), s("Delete Selected Objects"));
    pressKey(Qt::Key_C, Qt::ControlModifier);
    click(node(s("other")));
    messages->answers = {vmx::mrYes};
    pressKey(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(objects(other), (QStringList{s("table customers"), s("view customer_names")}));
    EXPECT_EQ(rows(other, s("select name from customer_names order by name")),
              (QStringList{s("Ada"), s("Brian"), s("Chen")}));

    click("customer_names");
    click(node(s("shop"), s("customers")), Qt::ControlModifier);
    messages->answers = {vmx::mrYes};
    pressKey(Qt::Key_Delete);
    EXPECT_EQ(messages->last(), s("Delete selected objects?"));
    EXPECT_EQ(objects(shop), (QStringList{s("table orders"), s("table items")}));
}

// items, then the view: the table commands have nothing to act on and are disabled; Delete and
// Copy are the view's.
TEST_F(ObjectCommandsWindow, AViewClickedAfterATableTakesTheCommandsWithIt)
{
    click("items");
    click("customer_names");
    EXPECT_FALSE(fromMenu("miEmptyTable")->isEnabled());
    EXPECT_EQ(fromMenu("miEmptyTable")->text(), s("Empty Table"));
    EXPECT_FALSE(fromMenu("miReindexTable")->isEnabled());
    EXPECT_TRUE(action("acCopyItem")->isEnabled());
    QAction *remove = fromMenu("miDeleteItem");
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(remove->text(), s("Delete View customer_names"));
    messages->answers = {vmx::mrYes};
    remove->trigger();
    processPendingEvents();
    EXPECT_EQ(messages->last(), s("Delete View customer_names?"));
    EXPECT_EQ(objects(shop), (QStringList{s("table customers"), s("table orders"), s("table items")}));
    EXPECT_EQ(counts(shop), QStringList{s("3|2|2")});
}

// The very first click after start is enough for the commands on the clicked table.
TEST_F(ObjectCommandsWindow, TheFirstClickAfterStartEnablesTheTableCommands)
{
    click("customers");
    for (const char *name : {"miReindexTable", "miEmptyTable", "miDeleteItem"})
        EXPECT_TRUE(fromMenu(name)->isEnabled()) << name;
    EXPECT_EQ(fromMenu("miReindexTable")->text(), s("Reindex Table customers"));
    tree->setFocus(); // see pressKey
    processPendingEvents();
    for (const char *name : {"acDeleteItem", "acCopyItem"})
        EXPECT_TRUE(action(name)->isEnabled()) << name;
}

// Clicks only, then keys: the first click after start, a click from a table to a view and
// back, and a click from a table to a database each leave the keyboard with the tree, where
// Ctrl+C, Ctrl+V, the arrows and Delete act on the clicked node.
TEST_F(ObjectCommandsWindowAtStart, KeysAfterClicksInTheTreeActOnTheClickedNode)
{
    click("customers");
    type(Qt::Key_C, Qt::ControlModifier);
    click(node(s("other")));
    messages->answers = {vmx::mrYes};
    type(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(messages->last(), s("Copy selected objects from [shop] to [other]?"));
    EXPECT_EQ(objects(other), QStringList{s("table customers")});

    click("items");
    const QModelIndex view = node(s("shop"), s("customer_names"));
    click(view);
    type(Qt::Key_Up);
    EXPECT_EQ(tree->currentIndex(), tree->indexAbove(view)) << "the arrow moved nothing";
    click(view);
    click("items");
    messages->shown.clear();
    messages->answers = {vmx::mrYes};
    type(Qt::Key_Delete);
    EXPECT_EQ(messages->last(), s("Delete Table items?"));
    EXPECT_EQ(objects(shop), (QStringList{s("table customers"), s("table orders"), s("view customer_names")}));
}

// The last node the tree shows only in part: a click on its visible part selects it, and the
// tree scrolls it into view without taking the selection elsewhere.
TEST_F(ObjectCommandsWindow, AClickOnTheHalfVisibleLastNodeSelectsIt)
{
    {
        // More nodes than the window shows.
        vm->MetadataList()->CloseAllDatabases();
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(shop);
        db.Open();
        for (int i = 0; i < 40; ++i)
            db.Execute(QStringLiteral("create table extra_%1(a, b)").arg(i));
        db.Close();
        vm->MetadataList()->OpenDatabase(shop, s("shop"), false, QByteArray());
        processPendingEvents();
    }
    tree->expandAll();
    // A window lower than the tree's nodes, grown until the node at its bottom edge is cut by it.
    form->resize(form->width(), 200);
    processPendingEvents();
    QModelIndex cut;
    for (int attempt = 0; attempt < 60 && !cut.isValid(); ++attempt) {
        const int height = tree->viewport()->height();
        for (QModelIndex i = tree->indexAt(QPoint(1, 1)); i.isValid(); i = tree->indexBelow(i)) {
            const QRect r = tree->visualRect(i);
            if (r.bottom() < height)
                continue;
            if (r.top() < height - 4 && r.bottom() > height + 3)
                cut = i;
            break;
        }
        if (!cut.isValid()) {
            form->resize(form->width(), form->height() + 3);
            processPendingEvents();
        }
    }
    ASSERT_TRUE(cut.isValid()) << "no node cut by the bottom edge " << tree->viewport()->height() << " "
                               << form->height() << " " << tree->visualRect(tree->indexAt(QPoint(1, 1))).height() << " "
                               << tree->model()->rowCount();
    const QRect r = tree->visualRect(cut);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.center().x(), (r.top() + tree->viewport()->height()) / 2));
    processPendingEvents();
    EXPECT_EQ(tree->currentIndex(), cut);
    EXPECT_EQ(tree->selectionModel()->selectedRows(), QModelIndexList{cut});
    EXPECT_EQ(tree->CurrentItem(), tree->NodeData(cut));
    EXPECT_NE(tree->CurrentItem(), nullptr);
}

// Emptying, reindexing, deleting and pasting a table big enough to take seconds: the window
// answers a user's calls meanwhile, also while SQLite clears or drops the table in one step,
// and Stop, offered after its delay, leaves the file's bytes as they were, the tables chosen
// before the stopped one included. Run to its end, Empty removes exactly the rows SQLite
// counted, and Paste carries every row.
TEST_F(ObjectCommandsWindow, LongTableCommandsKeepTheWindowAnsweringAndEndOnStop)
{
    vmx::TDLSQLiteDatabase &db = *vm->MetadataList()->FindAlias(s("shop"))->Database();
    db.Execute(s("create table big(id integer primary key, v text)"));
    db.Execute(s("with recursive c(x) as (select 1 union all select x + 1 from c limit 200000) "
                 "insert into big(v) select hex(randomblob(16)) || x from c"));
    db.Execute(s("create index big_v on big(v)"));
    vm->MetadataList()->FindAlias(s("shop"))->Refresh();
    processPendingEvents();
    const auto fileMd5 = [&](const QString &file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
    };
    const QString bigAndOthers = s("select (select count(*) from customers), (select count(*) from orders), "
                                   "(select count(*) from big), (select count(*) from big indexed by big_v)");
    const QStringList before = rows(shop, bigAndOthers);
    ASSERT_EQ(before, QStringList{s("3|2|200000|200000")});
    vmx::SetServedWorkStopDelay(100);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });

    const struct
    {
        const char *what;
        const char *item; // the Object menu's entry; none for a copy of big pasted into other
        bool stop;
        const char *message;
        QStringList after;
    } cases[] = {
        {"a stopped Empty of customers and big", "miEmptyTable", true,
         "Emptying the tables was stopped; the tables are as they were.", before},
        {"a stopped Reindex", "miReindexTable", true, "Reindex was stopped; the indexes are as they were.", before},
        {"a stopped Delete", "miDeleteItem", true, "Deleting the objects was stopped; the database is as it was.",
         before},
        {"a stopped Paste", nullptr, true, "Copying the objects was stopped; the database is as it was.", before},
        {"a whole Paste", nullptr, false, nullptr, before},
        {"a whole Empty of customers and big", "miEmptyTable", false, nullptr, {s("0|2|0|0")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = c.item ? shop : other;
        QAction *command = nullptr;
        if (c.item) {
            click("customers");
            click(node(s("shop"), s("big")), Qt::ControlModifier);
            command = fromMenu(c.item);
        } else {
            click("big");
            action("acCopyItem")->trigger();
            click(node(s("other")));
            command = action("acPasteItem");
        }
        ASSERT_TRUE(command->isEnabled());
        const QByteArray md5Before = fileMd5(target);
        const int changesBefore = db.GetTotalChanges();
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.pressStop = c.stop;
        messages->shown.clear();
        messages->answers = {vmx::mrYes};
        vmx::TDLSQLiteDatabase &targetDb = c.item ? db : *vm->MetadataList()->FindAlias(s("other"))->Database();
        const bool cutShort = user.duringCutShort(*targetDb.SQLite3Driver(), targetDb.Handle(),
                                                  [&] { command->trigger(); }, std::chrono::seconds(c.stop ? 8 : 60));
        processPendingEvents();
        ASSERT_FALSE(cutShort) << "the command went on until the watchdog cut it short";
        EXPECT_EQ(user.stopPressed, c.stop);
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
        EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
        // SQLite judges the file.
        EXPECT_EQ(rows(shop, bigAndOthers), c.after);
        EXPECT_EQ(rows(target, s("pragma integrity_check")), QStringList{s("ok")});
        if (c.stop) {
            EXPECT_EQ(messages->last(), s(c.message));
            EXPECT_EQ(fileMd5(target), md5Before);
        } else if (!c.item) {
            const QString big = s("select count(*) || '|' || sum(id) || '|' || sum(length(v)) from big");
            EXPECT_EQ(rows(other, big), rows(shop, big));
        } else {
            // The question was the last word: a whole Empty says nothing more.
            EXPECT_EQ(messages->last(), s("Delete all records in selected tables?"));
            EXPECT_EQ(db.GetTotalChanges() - changesBefore, 3 + 200000);
        }
    }
}

// Emptying or deleting several tables chosen in the tree, among them a parent whose every row a
// trigger logs and whose children go with it (ON DELETE CASCADE, also when the parent is
// dropped), so that SQLite deletes row by row and asks whether to go on as it does. Stopped inside a transaction the user began, the
// command lets the running statement end and undoes its own part alone: the user's transaction
// and its earlier change stay, for the menu's Rollback or Commit. Stopped in autocommit, the
// tables are as they were at once. Left to run inside the user's transaction, the change joins
// it and the menu's Commit writes it. SQLite judges the connection and the file.
TEST_F(ObjectCommandsWindow, StoppedTableCommandsLeaveTheUsersTransactionOpen)
{
    vmx::TDLSQLiteDatabase &db = *vm->MetadataList()->FindAlias(s("shop"))->Database();
    vmx::TSQLite3Driver &driver = *db.SQLite3Driver();
    const int parents = 40000;
    db.Execute(s("create table parent(id integer primary key, m integer)"));
    db.Execute(s("create table kids(p integer references parent(id) on delete cascade)"));
    db.Execute(s("create index kids_p on kids(p)"));
    db.Execute(s("create table log(n)"));
    db.Execute(s("create trigger logged before delete on parent begin insert into log values (old.id); end"));
    db.Execute(s("with recursive c(x) as (select 1 union all select x + 1 from c limit %1) "
                 "insert into parent select x, x % 7 from c")
                   .arg(parents));
    db.Execute(s("insert into kids select id from parent where id % 3 = 0"));
    db.Execute(s("pragma foreign_keys = on"));
    vm->MetadataList()->FindAlias(s("shop"))->Refresh();
    processPendingEvents();
    const auto fileMd5 = [&] {
        QFile f(shop);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
    };
    const QString state = s("select (select count(*) from customers), (select count(*) from parent), "
                            "(select count(*) from kids), (select count(*) from log), (select count(*) from items), "
                            "(select count(*) from sqlite_master)");
    const auto onConnection = [&](const QString &sql) { return testsupport::SQLiteRows(driver, db.Handle(), sql); };
    vmx::SetServedWorkStopDelay(0);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });

    const struct
    {
        const char *what;
        const char *item; // the popup's entry
        const char *first, *second; // the tables chosen, the second by Ctrl+click
        const char *question;
        const char *stopped; // the message of a Stop; null: left to run
        const char *done; // the state a whole run leaves
    } cases[] = {
        {"Empty Table", "miEmptyTable", "customers", "parent", "Delete all records in selected tables?",
         "Emptying the tables was stopped; the tables are as they were.", nullptr},
        {"Delete", "miDeleteItem", "customers", "parent", "Delete selected objects?",
         "Deleting the objects was stopped; the database is as it was.", nullptr},
        {"Empty Table left to run", "miEmptyTable", "customers", "parent", "Delete all records in selected tables?",
         nullptr, "0|0|0|40000|3|9"},
    };
    for (const auto &c : cases)
        for (const bool usersTransaction : {true, false}) {
            if (!c.stopped && !usersTransaction)
                continue;
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(s(c.what), s(usersTransaction ? "in the user's transaction" : "in autocommit"))
                             .toStdString());
            const QStringList before = rows(shop, state);
            ASSERT_EQ(before, QStringList{s("3|%1|%2|0|2|9").arg(parents).arg(parents / 3)});
            const QByteArray md5 = fileMd5();
            click(c.first);
            if (usersTransaction) {
                // Begun on the database of the table clicked, from the Transaction menu.
                QAction *begin = action("acBeginTransaction");
                ASSERT_TRUE(begin->isEnabled());
                begin->trigger();
                db.Execute(s("insert into items(what) values ('in the transaction')"));
                ASSERT_EQ(driver.sqlite3_get_autocommit(db.Handle()), 0);
            }
            const QStringList begun = onConnection(state);
            click(node(s("shop"), s(c.second)), Qt::ControlModifier);
            QMenu *popup = rightClick(c.second);
            QAction *command = menuEntry(popup, c.item);
            ASSERT_TRUE(command->isEnabled());
            messages->shown.clear();
            messages->answers = {vmx::mrYes};
            testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
            user.pressStop = c.stopped != nullptr;
            const bool cutShort = user.duringCutShort(driver, db.Handle(), [&] {
                command->trigger();
                popup->close();
            }, std::chrono::seconds(60));
            processPendingEvents();
            ASSERT_FALSE(cutShort) << user.actionMs << " ms";
            EXPECT_EQ(user.stopPressed, c.stopped != nullptr);
            EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
            ASSERT_FALSE(messages->shown.empty());
            EXPECT_EQ(messages->shown.front().second, s(c.question));
            if (c.stopped)
                EXPECT_EQ(messages->last(), s(c.stopped));
            // The user's transaction is open still, with its own change and nothing of the command's
            // when stopped.
            EXPECT_EQ(driver.sqlite3_get_autocommit(db.Handle()) == 0, usersTransaction);
            EXPECT_EQ(onConnection(state), c.stopped ? begun : QStringList{s(c.done)});
            EXPECT_EQ(onConnection(s("pragma integrity_check")), QStringList{s("ok")});
            if (usersTransaction)
                action(c.stopped ? "acRollback" : "acCommit")->trigger();
            processPendingEvents();
            EXPECT_NE(driver.sqlite3_get_autocommit(db.Handle()), 0);
            EXPECT_EQ(rows(shop, state), c.stopped ? before : QStringList{s(c.done)});
            EXPECT_EQ(rows(shop, s("pragma integrity_check")), QStringList{s("ok")});
            if (c.stopped)
                EXPECT_EQ(fileMd5(), md5);
        }
}

namespace {

// A collation that compares bytes as they are; while Slow is set, slowly enough that sorting a
// few thousand texts by it lasts seconds.
std::atomic<bool> slow{false};
int slowCompare(void *, int n1, const void *s1, int n2, const void *s2)
{
    if (slow) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(40);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    const int common = std::memcmp(s1, s2, size_t(std::min(n1, n2)));
    return common != 0 ? common : n1 - n2;
}

void addSlowCollation(vmx::TDLSQLiteDatabase &db)
{
    ASSERT_EQ(db.SQLite3Driver()->sqlite3_create_collation_v2(db.Handle(), "slow", SQLITE_UTF8, nullptr, slowCompare,
                                                               nullptr),
              SQLITE_OK);
}

} // namespace

// A table whose records SQLite cannot copy as they are stored (it has a generated column) has
// its index made after its rows when pasted: one sort of the rows, which SQLite runs without
// asking whether to go on. The window answers during that sort too; Stop, offered after its
// delay, leaves the file's bytes as they were, and a whole paste carries every value and an
// index SQLite finds sound.
TEST_F(ObjectCommandsWindow, APastedTableIndexedAfterItsRowsKeepsTheWindowAnswering)
{
    vmx::TDLSQLiteDatabase &db = *vm->MetadataList()->FindAlias(s("shop"))->Database();
    vmx::TDLSQLiteDatabase &otherDb = *vm->MetadataList()->FindAlias(s("other"))->Database();
    addSlowCollation(db);
    addSlowCollation(otherDb);
    db.Execute(s("create table linked(id integer primary key, v text, size integer generated always as (length(v)))"));
    db.Execute(s("with recursive c(x) as (select 1 union all select x + 1 from c limit 4000) "
                 "insert into linked(v) select hex(randomblob(x % 9)) from c"));
    db.Execute(s("create index linked_v on linked(v collate slow)"));
    vm->MetadataList()->FindAlias(s("shop"))->Refresh();
    processPendingEvents();
    const auto fileMd5 = [&] {
        QFile f(other);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
    };
    const QString values = s("select group_concat(quote(id) || quote(v) || typeof(v) || quote(size), ',') "
                             "from (select * from linked order by id)");
    vmx::SetServedWorkStopDelay(100);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "a stopped Paste" : "a whole Paste");
        click("linked");
        action("acCopyItem")->trigger();
        click(node(s("other")));
        QAction *paste = action("acPasteItem");
        ASSERT_TRUE(paste->isEnabled());
        const QByteArray md5Before = fileMd5();
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.pressStop = stop;
        messages->shown.clear();
        messages->answers = {vmx::mrYes};
        slow = true;
        const bool cutShort = user.duringCutShort(*otherDb.SQLite3Driver(), otherDb.Handle(), [&] { paste->trigger(); },
                                                  std::chrono::seconds(60));
        slow = false;
        processPendingEvents();
        std::printf("  paste %s in %.0f ms, longest wait %.0f ms\n", stop ? "stopped" : "run", user.actionMs,
                    user.worstMs);
        ASSERT_FALSE(cutShort) << "the paste went on until the watchdog cut it short";
        EXPECT_EQ(user.stopPressed, stop);
        EXPECT_TRUE(user.answeredThroughout()) << user.servedDuring << " answers in " << user.actionMs << " ms";
        EXPECT_LT(user.worstMs, 1000.0) << user.actionMs << " ms";
        // SQLite judges the file.
        EXPECT_EQ(otherDb.GetStringValue(s("pragma integrity_check")), s("ok"));
        if (stop) {
            EXPECT_EQ(messages->last(), s("Copying the objects was stopped; the database is as it was."));
            EXPECT_EQ(fileMd5(), md5Before);
        } else {
            EXPECT_EQ(messages->last(), s("Copy selected objects from [shop] to [other]?"));
            EXPECT_EQ(otherDb.GetStringValue(values), db.GetStringValue(values));
            const QString index = s("select group_concat(name || ' ' || coll, ',') from pragma_index_xinfo('linked_v') "
                                    "where key");
            EXPECT_EQ(otherDb.GetStringValue(index), s("v slow"));
            EXPECT_EQ(otherDb.GetStringValue(s("select count(*) from linked indexed by linked_v")), s("4000"));
        }
    }
}
