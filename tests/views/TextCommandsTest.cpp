// The text commands of the main view model on real controls: the SQL editor's own operations,
// the standard ones of memos and rich-text edits, the comment toggle, the search commands that
// apply to each kind of control, and the find dialog of the text results.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.TextControlCommands.h"
#include "TestSupport.h"

#include "Vmx.DBGrid.DX.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.DataSearch.h"
#include "Vmx.FindDialog.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SynSearch.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace taviro;
using testing_support::processPendingEvents;

namespace {

// Counts the editor search dialogs asked for, and cancels each.
class CountedSearchDialog : public vmx::ITextSearchDialog
{
public:
    // The parenthesised conditional yields the member itself, not a copy, so the increment lands
    // on the counter that the replace flag picks. The dialog data is left untouched.
    bool Execute(vmx::TTextSearchDialogData &, bool replace) override
    {
        (replace ? replaces : finds)++;
        return false;
    }
    int finds = 0;
    int replaces = 0;
};

// Googletest builds a new fixture for each test, so the view model, the counters and the recorded
// messages start afresh every time.
struct TextCommands : testing::Test
{
    // Selects the characters from "from" up to, but not including, "to". The first setPosition
    // moves anchor and cursor together; the second keeps the anchor, which makes the range.
    void select(QPlainTextEdit &edit, int from, int to)
    {
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        // textCursor() returned a copy, so the edit shows no selection until the changed cursor is
        // handed back.
        edit.setTextCursor(cursor);
    }

    TTaviroMainViewModel vm;
    std::shared_ptr<CountedSearchDialog> search = std::make_shared<CountedSearchDialog>();
    // Initialised from the member above it, so the two must stay in this order. The test keeps its
    // own shared pointer to read the counts afterwards.
    ScopedService<vmx::ITextSearchDialog> searchService{search};
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
};

} // namespace

TEST_F(TextCommands, TheSQLEditorGetsItsOwnOperations)
{
    vmx::TVmxSynMemo editor;
    editor.setPlainText(QStringLiteral("select 1\nfrom t\nwhere x"));
    vm.SetActiveControl(&editor);

    // Offset 12 lies inside "from t", which starts at 9: a line that is only partly selected is
    // still commented as a whole.
    select(editor, 0, 12); // the first two lines
    vm.acCommentTextExecute(nullptr);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("--select 1\n--from t\nwhere x"));
    // No new selection is made here, so the second toggle relies on the first one leaving both
    // lines selected.
    vm.acCommentTextExecute(nullptr);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("select 1\nfrom t\nwhere x"));

    // Seven characters are "select " with its trailing space, so the text left begins with "1".
    select(editor, 0, 7);
    vm.acDeleteTextExecute(nullptr);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("1\nfrom t\nwhere x"));
    vm.acClearTextExecute(nullptr);
    EXPECT_EQ(editor.toPlainText(), QString());
    // A single undo has to bring back the whole text, so clearing must be an undoable edit;
    // QPlainTextEdit's own clear() would drop the undo history as well.
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("1\nfrom t\nwhere x"));

    vm.acFindExecute(nullptr);
    EXPECT_EQ(search->finds, 1);
    vm.acReplaceExecute(nullptr);
    EXPECT_EQ(search->replaces, 1);

    // Read-only: no replace, no clear, no comment.
    editor.setReadOnly(true);
    vm.acReplaceExecute(nullptr);
    vm.acClearTextExecute(nullptr);
    vm.acCommentTextExecute(nullptr);
    // Still the one replace from before the editor became read-only; the expected text likewise is
    // what the undo restored.
    EXPECT_EQ(search->replaces, 1);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("1\nfrom t\nwhere x"));
}

TEST_F(TextCommands, MemosGetTheStandardOperationsAndOtherControlsNone)
{
    QPlainTextEdit memo;
    memo.setPlainText(QStringLiteral("some notes"));
    QPlainTextEdit other;
    vm.SetActiveControl(&memo);

    vm.acClearTextExecute(nullptr); // SQL editors only
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("some notes"));
    // The text travels to the second memo through the clipboard, so select, copy and paste must
    // run in this order, with the active control switched before the paste.
    vm.acSelectAllTextExecute(nullptr);
    vm.acCopyTextExecute(nullptr);
    vm.acCommentTextExecute(nullptr); // SQL editors only
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("some notes"));
    vm.SetActiveControl(&other);
    vm.acPasteTextExecute(nullptr);
    EXPECT_EQ(other.toPlainText(), QStringLiteral("some notes"));

    select(other, 0, 5);
    vm.acDeleteTextExecute(nullptr);
    EXPECT_EQ(other.toPlainText(), QStringLiteral("notes"));

    QLineEdit line(QStringLiteral("kept"));
    vm.SetActiveControl(&line);
    // A line edit is a text control too, but neither a memo nor a rich-text edit: if the commands
    // reached it, select all and delete would leave it empty.
    vm.acSelectAllTextExecute(nullptr);
    vm.acDeleteTextExecute(nullptr);
    EXPECT_EQ(line.text(), QStringLiteral("kept"));
}

TEST_F(TextCommands, TextResultsAreSearchedInTheirFindDialog)
{
    QTextEdit results;
    results.setPlainText(QStringLiteral("alpha beta\nALPHA gamma\nalphabet"));
    vm.SetActiveControl(&results);

    vm.acFindPrevExecute(nullptr); // nothing for text results
    // The window is made only on demand. This also needs any window of an earlier test to have
    // gone with its view model.
    EXPECT_EQ(text_control_commands::FindDialog(), nullptr);

    vm.acFindExecute(nullptr);
    TfrmFindText *dialog = text_control_commands::FindDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Dialog(), vm.FindDialog()) << "the window shows the main view model's dialog";
    EXPECT_TRUE(dialog->isVisible());
    // The editor's search dialog service must stay out of it: text results have a dialog of their
    // own.
    EXPECT_EQ(search->finds, 0);

    dialog->edFindText->setText(QStringLiteral("alpha"));
    dialog->cbWholeWord->setChecked(true);
    // Typing alone passes the text on to the view model; no button has been pressed yet.
    EXPECT_EQ(vm.FindDialogText(), QStringLiteral("alpha"));
    // The window's own edit has the focus now: the search still goes to the text results.
    QLineEdit elsewhere;
    vm.SetActiveControl(&elsewhere);
    // Presses the button and reports success as "no new message was shown", since a failed search
    // is noticed only by the message it adds.
    const auto findNext = [&] {
        const int shown = int(messages->shown.size());
        dialog->btnFindNext->click();
        return int(messages->shown.size()) == shown;
    };
    const auto selection = [&] {
        const QTextCursor c = results.textCursor();
        return qMakePair(c.selectionStart(), c.selectedText());
    };
    ASSERT_TRUE(findNext());
    EXPECT_EQ(selection(), qMakePair(0, QStringLiteral("alpha")));
    ASSERT_TRUE(findNext()); // letter case ignored, "alphabet" is no whole word
    // "alpha beta" takes offsets 0 to 9 and the line break 10, so the second line starts at 11.
    EXPECT_EQ(selection(), qMakePair(11, QStringLiteral("ALPHA")));
    // Only "alphabet" follows, which whole-word search rejects, and the search does not wrap round
    // to the first match.
    EXPECT_FALSE(findNext());
    EXPECT_EQ(messages->last(), QStringLiteral("Text not found"));

    dialog->cbMatchCase->setChecked(true);
    dialog->rbUp->setChecked(true);
    EXPECT_FALSE(vm.FindDialog()->Down());
    // Starting from the end, the upward search has to pass "alphabet" (no whole word) and "ALPHA"
    // (wrong case) before it reaches offset 0, so one step proves both options.
    results.moveCursor(QTextCursor::End);
    ASSERT_TRUE(findNext());
    EXPECT_EQ(selection(), qMakePair(0, QStringLiteral("alpha")));

    // Find next opens the dialog again and goes on after what was found, with what the dialog
    // kept.
    dialog->hide();
    // Set on the dialog while its window is hidden; the radio button must show it once the window
    // is open again.
    vm.FindDialog()->SetDown(true);
    // The active control is still the other line edit, and the command goes by the active control.
    vm.SetActiveControl(&results);
    vm.acFindNextExecute(nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->rbDown->isChecked());
    EXPECT_TRUE(dialog->cbMatchCase->isChecked());
    dialog->cbWholeWord->setChecked(false);
    ASSERT_TRUE(findNext());
    // From the match at 0 the search skips "ALPHA" because of its case and now accepts the start
    // of "alphabet", at 23.
    EXPECT_EQ(selection(), qMakePair(23, QStringLiteral("alpha")));
}

TEST(FindDialog, BelongsToTheMainViewModelAndItsWindowGoesWithIt)
{
    // Declared outside the inner scope so that the edit outlives the view model that searches it.
    QTextEdit results;
    results.setPlainText(QStringLiteral("one two"));
    // A QPointer turns null when its object is deleted, so the window can be checked after its
    // owner has gone.
    QPointer<TfrmFindText> window;
    {
        TTaviroMainViewModel own;
        ASSERT_NE(own.FindDialog(), nullptr);
        // The text is set before the window exists, so the window has to take it over when it is
        // created.
        own.FindDialog()->SetFindText(QStringLiteral("two"));
        own.SetActiveControl(&results);
        own.acFindExecute(nullptr);
        window = text_control_commands::FindDialog();
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(window->edFindText->text(), QStringLiteral("two")) << "the window shows what the dialog holds";
        // Called on the dialog itself, without a click in the window: the search must work from
        // the dialog's event alone.
        own.FindDialog()->Find();
        EXPECT_EQ(results.textCursor().selectedText(), QStringLiteral("two")) << "its find event is the model's search";
    }
    // Right after the view model's end the window may still await a deferred deletion, but it must
    // not be visible; once the events have run it must be gone.
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    processPendingEvents();
    EXPECT_TRUE(window.isNull()) << "the window went with the main view model";
}

namespace {

// Counts the grid search dialogs asked for, and cancels each.
class CountedDataSearchDialog : public vmx::IDataSearchDialog
{
public:
    bool Execute(vmx::TDataSearchDialogData &data) override
    {
        // Keeps the field names of the latest call only, for the test to compare with the columns
        // of the data set.
        fields = data.AvailableFields;
        ++shown;
        return false;
    }
    int shown = 0;
    QStringList fields;
};

} // namespace

TEST_F(TextCommands, TheGridIsSearchedOnlyWhileItShowsTheCurrentRows)
{
    LoadProcessLibrary();
    // Locals are destroyed in reverse order, so the directory, declared before the database,
    // outlasts it.
    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("shop.db"));
    MakeDatabase(file, {QStringLiteral("create table orders(id integer primary key, item text)"),
                        QStringLiteral("insert into orders(item) values ('a'), ('b')"),
                        QStringLiteral("create table empty(x)")});
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(file);
    db.Open();
    vmx::TDLSQLDataSet orders, empty;
    orders.SetDatabase(&db);
    orders.SetSQLStr(QStringLiteral("select * from orders"));
    orders.Open();
    empty.SetDatabase(&db);
    empty.SetSQLStr(QStringLiteral("select * from empty"));
    empty.Open();
    vmx::TDataSource source;
    source.SetDataSet(&orders);
    vmx::TVmxDBGridDX grid;
    grid.SetDataSource(&source);
    auto dialog = std::make_shared<CountedDataSearchDialog>();
    ScopedService<vmx::IDataSearchDialog> dialogService{dialog};

    vm.SetCurrentGrid(&grid);
    vm.SetActiveControl(&grid);
    vm.SetCurrentDataSet(&orders);
    vm.acFindExecute(nullptr);
    EXPECT_EQ(dialog->shown, 1);
    EXPECT_EQ(dialog->fields, QStringList({"id", "item"}));

    // The grid shows other rows than the current ones, or there are none: no search.
    vm.SetCurrentDataSet(&empty);
    // The grid still shows the orders while the current data set is the empty one: they differ, so
    // no dialog.
    vm.acFindExecute(nullptr);
    // Now grid and current data set agree, but the table has no rows, which is the second reason
    // not to search.
    source.SetDataSet(&empty);
    vm.acFindExecute(nullptr);
    EXPECT_EQ(dialog->shown, 1);
    grid.SetDataSource(nullptr);
    // The view model belongs to the fixture and outlives the local data sets, so it has to let go
    // of the current one here.
    vm.SetCurrentDataSet(nullptr);
}

// A grid's search that finds nothing says so, as the editor's does.
TEST_F(TextCommands, AGridSearchThatFindsNothingSaysSo)
{
    OpenDatabase base(QStringLiteral("create table t(name text); insert into t values ('cat'), ('dog')"));
    vmx::TDLQuery rows;
    rows.SetDatabase(base.db.get());
    rows.SetSQL(QStringLiteral("select name from t"));
    rows.Open();
    // The view model's own search object, taken by reference so that the options set below apply
    // to it. The name hides the fixture's member of the same name.
    vmx::TDataSearch &search = *vm.DataSearch();
    search.SearchOptions.gsSearchText = QStringLiteral("zebra");
    EXPECT_FALSE(search.SearchNext(&rows, nullptr, nullptr));
    EXPECT_EQ(messages->last(), QStringLiteral("Text not found"));
    search.SearchOptions.gsSearchText = QStringLiteral("dog");
    // The earlier message stays recorded, so only an unchanged count shows that the successful
    // search said nothing.
    const int said = int(messages->shown.size());
    EXPECT_TRUE(search.SearchNext(&rows, nullptr, nullptr));
    EXPECT_EQ(int(messages->shown.size()), said);
    // The search moves the data set itself: it stood on "cat" after opening and is now on the
    // matching second row.
    EXPECT_EQ(rows.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("dog"));
}
