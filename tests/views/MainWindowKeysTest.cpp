// The shared keys of the main window on real widgets: Delete pressed in the schema tree drops
// the selected objects, pressed in the grid deletes the selected rows, and never reaches both.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.ActionEnabling.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.BarManager.h"
#include "Vmx.ObjectList.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.SynMemo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTreeView>

using testing_support::processPendingEvents;

namespace {

struct MainWindowKeys : testing::Test
{
    void SetUp() override
    {
        LoadProcessLibrary();
        const QString file = dir.file(QStringLiteral("shop.db"));
        MakeDatabase(file, {QStringLiteral("create table orders(id integer primary key, item text)"),
                            QStringLiteral("insert into orders(item) values ('a'), ('b')")});
        vm.MetadataList()->OpenDatabase(file, QStringLiteral("shop"), false, QByteArray());
        vmx::TDLSQLiteMetadata *meta = vm.MetadataList()->CurrentMetadata();
        vm.SetCurrentMetadata(meta);
        QObject *orders = nullptr;
        meta->FindObject(QStringLiteral("orders"), orders);
        selection.Add(orders);
        vm.SetSelection(&selection);
        vm.SetCurrentObject(orders);

        table.SetDatabase(meta->Database());
        table.SetTableName(QStringLiteral("orders"));
        table.Open();
        vm.SetCurrentDataSet(&table);

        auto *panes = new QSplitter(&window);
        tree = new QTreeView(panes);
        grid = new QTableView(panes);
        editor = new vmx::TVmxSynMemo(panes);
        window.setCentralWidget(panes);
        vm.SetCurrentGrid(grid);
        vmx::CreateMainMenu(vm.Actions(), vm.MainMenu(), vm.ToolbarMenu(), &window);
        // As the main window does: the focused control is the view model's to know.
        QObject::connect(qApp, &QApplication::focusChanged, &window,
                         [this](QWidget *, QWidget *now) { vm.SetActiveControl(now); });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));

        for (const char *name : {"acDeleteItem", "acDeleteSelectedRows", "acDeleteText"}) {
            QAction *action = vmx::GetActionList(&window)->Find(QString::fromLatin1(name));
            QObject::connect(action, &QAction::triggered, &window, [this, name] { triggered << name; });
        }
    }

    // Presses Delete in the widget once its focus has reached the commands.
    QStringList pressDelete(QWidget *widget)
    {
        widget->setFocus();
        processPendingEvents();
        triggered.clear();
        QTest::keyClick(widget, Qt::Key_Delete);
        return triggered;
    }

    // The delete commands ask first; any answer but Yes leaves the rows and objects, and no
    // modal box waits for a user.
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> answered{messages};
    testing_support::TempDir dir;
    taviro::TTaviroMainViewModel vm;
    vmx::TVmxObjectList<QObject> selection{false};
    vmx::TDLTable table;
    QMainWindow window;
    QTreeView *tree = nullptr;
    QTableView *grid = nullptr;
    vmx::TVmxSynMemo *editor = nullptr;
    QStringList triggered;
};

} // namespace

TEST_F(MainWindowKeys, DeleteGoesToTheFocusedTarget)
{
    EXPECT_EQ(pressDelete(tree), QStringList{"acDeleteItem"});
    EXPECT_EQ(pressDelete(grid), QStringList{"acDeleteSelectedRows"});
    // A cell being edited keeps the key for its editor.
    vm.SetIsGridEditing(true);
    EXPECT_EQ(pressDelete(grid), QStringList());
    vm.SetIsGridEditing(false);
    EXPECT_EQ(pressDelete(tree), QStringList{"acDeleteItem"});
    // The SQL editor is a text control: the key is its own or its text command's, never the
    // tree's or the grid's.
    const QStringList inEditor = pressDelete(editor);
    EXPECT_FALSE(inEditor.contains(QStringLiteral("acDeleteItem")));
    EXPECT_FALSE(inEditor.contains(QStringLiteral("acDeleteSelectedRows")));
}

