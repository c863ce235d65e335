// The main view model's commands follow its state: a real database file, its transaction and
// attached schemas, tree selections, a dataset with rows, the focused control and the
// clipboard, and one update for a burst of changes.
#include "CoreTestSupport.h"
#include "FakeClipboard.h"
#include "ScopedService.h"
#include "Taviro.ActionEnabling.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.ValueEditors.h"
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.ObjectList.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeView>

using namespace taviro;
using testing_support::processPendingEvents;

namespace {

// Stands in for the window's data grid: a control with children and a filter row.
class TGridStandIn : public QObject
{
    Q_OBJECT
public:
    // Invokable by name through Qt's meta-object, because code outside this file holds the grid as
    // a plain QObject and cannot name its class. The method's spelling is part of that contract.
    Q_INVOKABLE bool IsFilterRowFocused() const { return filterRowFocused; }
    // Set directly by the tests and announced by no signal, so a change shows in the commands
    // after the next UpdateActions().
    bool filterRowFocused = false;
    // A child of the grid that takes the focus in its place. As a member it is destroyed before
    // the QObject base, so it leaves the parent's child list in time and is not deleted twice.
    QObject view{this};
};

// Each test gets a new view model on a new file with two tables and a view, so no state carries
// over from one test to the next.
struct MainViewModelActions : testing::Test
{
    void SetUp() override
    {
        LoadProcessLibrary();
        file = dir.file(QStringLiteral("shop.db"));
        // The two rows give the grid test a dataset that is not empty, and the view gives the tree
        // test a second object that is not a table.
        MakeDatabase(file, {QStringLiteral("create table orders(id integer primary key, item text)"),
                            QStringLiteral("insert into orders(item) values ('a'), ('b')"),
                            QStringLiteral("create table customers(id integer primary key)"),
                            QStringLiteral("create view recent as select * from orders")});
        vm.MetadataList()->OpenDatabase(file, QStringLiteral("shop"), false, QByteArray());
        // The helpers below dereference the view model's own current metadata, so it is set here
        // from the list's before a test can use them.
        vm.SetCurrentMetadata(vm.MetadataList()->CurrentMetadata());
        // Runs the update queued by the calls above, so a test may check the commands at once
        // without calling UpdateActions() first.
        processPendingEvents();
    }

    // The name must be one the action list holds, since the callers dereference the result
    // straight away.
    vmx::TVmxAction *action(const char *name) { return vm.Actions()->GetItemByName(QString::fromLatin1(name)); }
    bool enabled(const char *name) { return action(name)->Enabled(); }
    // Usable while a database is current. Once a test has passed null to SetCurrentMetadata,
    // neither this nor connection() may be called.
    vmx::TDLSQLiteMetadata &meta() { return *vm.CurrentMetadata(); }
    vmx::TDLSQLiteDatabaseExt &connection() { return *meta().Database(); }
    // FindObject hands its result back through the reference argument; starting from null keeps
    // the result defined when the name is not found.
    QObject *object(const char *name)
    {
        QObject *found = nullptr;
        meta().FindObject(QString::fromLatin1(name), found);
        return found;
    }

    // Declared before the view model and therefore destroyed after it, so the folder is still
    // there while the view model shuts down.
    testing_support::TempDir dir;
    QString file;
    TTaviroMainViewModel vm;
};

} // namespace

TEST_F(MainViewModelActions, DatabaseAndTransactionCommandsFollowTheConnection)
{
    EXPECT_TRUE(enabled("acNewTable"));
    EXPECT_TRUE(enabled("acBeginTransaction"));
    EXPECT_FALSE(enabled("acCommit"));
    EXPECT_FALSE(enabled("acFileDetach"));

    // The SQL runs straight on the connection and not through a command, so the update is called
    // by hand and the checks do not hang on a queued one.
    connection().Execute(QStringLiteral("begin"));
    connection().Execute(QStringLiteral("attach ':memory:' as aux"));
    vm.UpdateActions();
    EXPECT_FALSE(enabled("acBeginTransaction"));
    EXPECT_TRUE(enabled("acCommit"));
    EXPECT_TRUE(enabled("acFileDetach"));

    connection().Execute(QStringLiteral("commit"));
    vm.MetadataList()->CloseAllDatabases();
    vm.SetCurrentMetadata(nullptr);
    vm.UpdateActions();
    EXPECT_FALSE(enabled("acCommit"));
    EXPECT_FALSE(enabled("acFileClose"));
    // Creating a file needs no open database, so this command outlives the current metadata.
    EXPECT_TRUE(enabled("acFileNew"));
}

TEST_F(MainViewModelActions, TreeSelectionNamesAndGuardsTheObjectCommands)
{
    // The tree is never shown or given real focus; being named the active control is enough for
    // the view model.
    QTreeView tree;
    vm.SetActiveControl(&tree);
    vmx::TVmxObjectList<QObject> selection(false);
    selection.Add(object("orders"));
    vm.SetSelection(&selection);
    vm.SetCurrentObject(object("orders"));
    vm.UpdateActions();
    EXPECT_EQ(action("acDeleteItem")->Caption(), QStringLiteral("Delete Table orders"));
    EXPECT_EQ(action("acRenameTable")->Caption(), QStringLiteral("Rename Table orders"));
    EXPECT_TRUE(enabled("acDeleteItem"));
    EXPECT_TRUE(enabled("acCopyItem"));
    // 0x2E is the Delete key. It belongs to the object command while the tree is the active
    // control and moves to the row command in the grid test below.
    EXPECT_EQ(action("acDeleteItem")->Shortcut(), vmx::TShortCut(0x2E));

    // The view model was given the address of this list, so the added object counts at the next
    // UpdateActions() without another SetSelection.
    selection.Add(object("recent"));
    vm.SetCurrentObject(object("recent"));
    vm.UpdateActions();
    // With a table and a view selected together no single name fits, so the captions fall back to
    // their general wording.
    EXPECT_EQ(action("acReindexTable")->Caption(), QStringLiteral("Reindex Table"));
    EXPECT_EQ(action("acDeleteItem_Menu")->Caption(), QStringLiteral("Delete Selected Objects"));
    EXPECT_FALSE(enabled("acRenameTable"));

    // Objects of two databases are not copied together.
    OpenDatabase other(QStringLiteral("create table t(x)"));
    QObject *foreign = nullptr;
    other.meta->FindObject(QStringLiteral("t"), foreign);
    ASSERT_NE(foreign, nullptr);
    vm.MetadataList()->OpenDatabase(other.file, QStringLiteral("other"), false, QByteArray());
    // The same table is looked up again in the view model's own list. The object found before
    // belongs to the helper's metadata, which the view model does not know.
    vm.MetadataList()->GetMetadata(other.file)->FindObject(QStringLiteral("t"), foreign);
    selection.Add(foreign);
    vm.UpdateActions();
    EXPECT_FALSE(enabled("acCopyItem"));

    // Nothing to paste until the clipboard holds objects, and never into a text box.
    auto clipboard = std::make_shared<MemoryClipboard>();
    // Replaces the clipboard service for the rest of the test, so what the desktop's clipboard
    // happens to hold plays no part.
    ScopedService<vmx::IClipboard> service(clipboard);
    vm.UpdateActions();
    EXPECT_FALSE(enabled("acPasteItem"));
    clipboard->SetFormatData(SchemaObjectsClipboardFormat(), "objects", QStringLiteral("orders"));
    vm.UpdateActions();
    EXPECT_TRUE(enabled("acPasteItem"));
    QLineEdit edit;
    // The clipboard still holds the object, so the focus alone now turns the object paste off and
    // the text paste on.
    vm.SetActiveControl(&edit);
    vm.UpdateActions();
    EXPECT_FALSE(enabled("acPasteItem"));
    EXPECT_TRUE(enabled("acPasteText"));
}

TEST_F(MainViewModelActions, GridCommandsFollowTheDataSetAndTheFilterRow)
{
    vmx::TDLQuery query;
    query.SetDatabase(&connection());
    query.SetSQL(QStringLiteral("select * from orders"));
    query.Open();
    TGridStandIn grid;
    vm.SetCurrentGrid(&grid);
    // The active control is the grid's child and not the grid, so the view model has to recognise
    // the grid through the parent.
    vm.SetActiveControl(&grid.view);
    vm.SetCurrentDataSet(&query);
    vm.UpdateActions();
    EXPECT_TRUE(enabled("acCopyRecords"));
    EXPECT_EQ(action("acDeleteSelectedRows")->Shortcut(), vmx::TShortCut(0x2E));
    // Shortcut 0 means none. Both delete commands want the same key, so one has to give it up when
    // the other takes it.
    EXPECT_EQ(action("acDeleteItem")->Shortcut(), vmx::TShortCut(0));

    grid.filterRowFocused = true;
    vm.UpdateActions();
    // The command is hidden here, not merely disabled, and the Delete key is released from the row
    // command as well.
    EXPECT_FALSE(action("acCopyRecords")->Visible());
    EXPECT_EQ(action("acDeleteSelectedRows")->Shortcut(), vmx::TShortCut(0));

    grid.filterRowFocused = false;
    // The closed query stays the current dataset. This separates the two rules: visibility follows
    // the filter row, enabling follows whether the dataset is open.
    query.Close();
    vm.UpdateActions();
    EXPECT_TRUE(action("acCopyRecords")->Visible());
    EXPECT_FALSE(enabled("acCopyRecords"));
    EXPECT_FALSE(enabled("acSelectColumns"));
}

TEST_F(MainViewModelActions, ABurstOfChangesCostsOneUpdate)
{
    // Every toggle would flip acFileNew if each change ran its own update.
    NoticeRecorder notices(*action("acFileNew"));
    // Even steps set the design flag, true for 0, 4, 8 and so on and false for 2, 6, 10; odd steps
    // change the selected SQL. The last even step is 48, and 48 % 4 is 0, so the burst ends with
    // the design modified.
    for (int i = 0; i < 50; ++i) {
        if (i % 2 == 0)
            vm.SetDesignModified(i % 4 == 0);
        else
            vm.SetSelectedSQL(QStringLiteral("select %1").arg(i));
    }
    EXPECT_TRUE(vm.UpdateActionsPending());
    // The command still shows the state from before the burst, because the queued update has not
    // run yet.
    EXPECT_TRUE(enabled("acFileNew"));
    processPendingEvents();
    EXPECT_FALSE(vm.UpdateActionsPending());
    // One notice for 50 changes: the update saw just the final state, in which the modified design
    // disables acFileNew.
    EXPECT_EQ(notices.count(QStringLiteral("Enabled")), 1);
    EXPECT_FALSE(enabled("acFileNew"));
    EXPECT_FALSE(enabled("acExecuteSQL"));
}

TEST(FocusedControlKind, TellsControlsByTheirClass)
{
    QTreeView tree;
    QLineEdit line;
    QPlainTextEdit plain;
    QTextEdit rich;
    QObject grid;
    // Both are plain QObjects, so the Grid answer below can come from the parent link alone and
    // not from a class.
    QObject gridChild(&grid);
    QObject other;
    EXPECT_EQ(FocusedControlKind(nullptr, &grid), TFocusedControl::None);
    EXPECT_EQ(FocusedControlKind(&tree, &grid), TFocusedControl::Tree);
    EXPECT_EQ(FocusedControlKind(&line, &grid), TFocusedControl::PlainText);
    EXPECT_EQ(FocusedControlKind(&plain, &grid), TFocusedControl::PlainText);
    EXPECT_EQ(FocusedControlKind(&rich, &grid), TFocusedControl::RichText);
    EXPECT_EQ(FocusedControlKind(&gridChild, &grid), TFocusedControl::Grid);
    // The same child is no grid control when no grid is given to compare its parents with.
    EXPECT_EQ(FocusedControlKind(&gridChild, nullptr), TFocusedControl::None);
    EXPECT_EQ(FocusedControlKind(&other, &grid), TFocusedControl::None);
}

// Records which editor each command asked for, on what.
class RecordedEditors : public IValueEditors
{
public:
    // The entry joins the editor's word and the field's name, so "text item" proves both the right
    // editor and the right field.
    void EditText(vmx::TField *field) override { calls << QStringLiteral("text ") + field->FieldName(); }
    void EditImage(vmx::TField *field) override { calls << QStringLiteral("image ") + field->FieldName(); }
    void EditBlob(vmx::TField *field) override { calls << QStringLiteral("hex ") + field->FieldName(); }
    void EditRecord(vmx::TDataSet *) override { calls << QStringLiteral("record"); }
    QStringList calls;
};

TEST_F(MainViewModelActions, EditorCommandsOpenTheEditorsOnTheCurrentFieldAndDataSet)
{
    // Shared between the test and the service, so the test can read the recorded calls while the
    // commands write them.
    auto editors = std::make_shared<RecordedEditors>();
    ScopedService<IValueEditors> service(editors);
    // Without a dataset or field there is nothing to edit.
    vm.acRecordEditorExecute(nullptr);
    vm.acTextEditorExecute(nullptr);
    EXPECT_TRUE(editors->calls.isEmpty());

    vmx::TDLQuery query;
    query.SetDatabase(&connection());
    query.SetSQL(QStringLiteral("select * from orders"));
    query.Open();
    vm.SetCurrentDataSet(&query);
    vm.SetCurrentField(query.FieldByName(QStringLiteral("item")));
    vm.acRecordEditorExecute(nullptr);
    vm.acTextEditorExecute(nullptr);
    vm.acImageEditorExecute(nullptr);
    vm.acHexEditorExecute(nullptr);
    EXPECT_EQ(editors->calls, (QStringList{QStringLiteral("record"), QStringLiteral("text item"),
                                           QStringLiteral("image item"), QStringLiteral("hex item")}));
    // The query is a local and the view model belongs to the fixture and outlives it, so the
    // pointer is cleared before the query is destroyed.
    vm.SetCurrentDataSet(nullptr);
}

#include "MainViewModelActionsTest.moc"
