/*
 * Runs search and replace on a memo at three levels: the engine function SynSearchReplace, the
 * TSynSearch object with its stored options, and the dialogs that collect options or confirm a
 * replacement. The engine tests walk a table of starting selections and expected counts, texts and
 * final selections. For TSynSearch, fake dialogs and message boxes are registered through
 * ScopedService, so its calls return at once with scripted answers. The real dialogs are driven
 * directly or through whenModal, which has to be armed before the call that opens the dialog.
 */
#include "UiTestSupport.h"

#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Labels.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SynSearch.h"
#include "Vmx.TextSearchDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// One row of the engine table. selStart and selEnd are offsets into the text as it is after the
// call, so a replacement of another length shifts them.
struct EngineCase
{
    const char *name;
    QString text;
    int anchor, caret;
    QString search, replacement;
    TSynSearchOptions options;
    bool regex;
    int expectedCount;
    QString expectedText;  // after a replace
    int selStart, selEnd;  // the selection afterwards (a search's match)
};

// A memo in a window of its own. The window is the memo's parent and deletes it, so the pointer is
// valid as long as the Editor lives.
class Editor
{
public:
    QWidget window;
    TVmxSynMemo *memo = new TVmxSynMemo(&window);
    explicit Editor(const QString &text) { memo->setPlainText(text); }
    void select(int anchor, int caret) { memo->SetSelection(anchor, caret); }
};

} // namespace

TEST(TextSearchTest, SearchAndReplaceOverTheEditorText)
{
    const TSynSearchOptions replaceAll = ssoReplace | ssoReplaceAll | ssoEntireScope;
    // The final selection is the last match handled. Replacing a by bb in a-a-a gives bb-bb-bb,
    // whose last replacement spans 6 to 8; backwards, a-a becomes xy-xy and ends on the first one,
    // 0 to 2. The expression x* matches nothing at all before a, before b and at the end of ab,
    // which makes three replacements, and then the run has to stop.
    const EngineCase cases[] = {
        {"forward from the caret", "ab ab ab", 1, 1, "ab", "", {}, false, 1, "", 3, 5},
        {"backward from the caret", "ab ab ab", 4, 4, "ab", "", ssoBackwards, false, 1, "", 0, 2},
        {"letter case", "AB ab", 0, 0, "ab", "", ssoMatchCase, false, 1, "", 3, 5},
        {"whole words", "xab ab", 0, 0, "ab", "", ssoWholeWord, false, 1, "", 4, 6},
        {"entire scope ignores the caret", "ab ab", 5, 5, "ab", "", ssoEntireScope, false, 1, "", 0, 2},
        {"nothing after the caret", "ab ab", 5, 5, "ab", "", {}, false, 0, "", 5, 5},
        {"regular expression, case ignored", "x SELECT 12", 0, 0, "s[a-z]+", "", {}, true, 1, "", 2, 8},
        {"replace all", "a-a-a", 0, 0, "a", "bb", replaceAll, false, 3, "bb-bb-bb", 6, 8},
        {"replace in the selection only", "a a a a", 2, 5, "a", "b", replaceAll | ssoSelectedOnly, false, 2,
         "a b b a", 4, 5},
        {"replace backwards", "a-a", 0, 0, "a", "xy", replaceAll | ssoBackwards, false, 2, "xy-xy", 0, 2},
        {"replace without replace-all takes the first", "a a", 0, 0, "a", "b", ssoReplace | ssoEntireScope, false,
         1, "b a", 0, 1},
        {"an empty match moves on, replace-all ends", "ab", 0, 0, "x*", "-", replaceAll, true, 3, "-a-b-", 4, 5},
        {"line starts", "a\nb\nc", 0, 0, "^", "--", replaceAll, true, 3, "--a\n--b\n--c", 8, 10},
    };
    for (const EngineCase &c : cases) {
        SCOPED_TRACE(c.name);
        Editor e(c.text);
        e.select(c.anchor, c.caret);
        EXPECT_EQ(SynSearchReplace(*e.memo, c.search, c.replacement, c.options, c.regex), c.expectedCount);
        // Search rows leave expectedText empty, so the text is compared only after a replace.
        if (c.options.testFlag(ssoReplace))
            EXPECT_EQ(e.memo->toPlainText(), c.expectedText);
        EXPECT_EQ(e.memo->textCursor().selectionStart(), c.selStart);
        EXPECT_EQ(e.memo->textCursor().selectionEnd(), c.selEnd);
    }
}

TEST(TextSearchTest, ReplaceAllIsOneUndoStepAndABadExpressionRaises)
{
    Editor e(QStringLiteral("a a a"));
    SynSearchReplace(*e.memo, QStringLiteral("a"), QStringLiteral("b"), ssoReplace | ssoReplaceAll | ssoEntireScope,
                     false);
    EXPECT_EQ(e.memo->toPlainText(), QStringLiteral("b b b"));
    // One undo has to take back all three replacements; a step for each would leave "b b a" here.
    e.memo->undo();
    EXPECT_EQ(e.memo->toPlainText(), QStringLiteral("a a a"));
    // The group is never closed, so the expression is invalid, and the call has to throw rather
    // than report no match.
    EXPECT_THROW(SynSearchReplace(*e.memo, QStringLiteral("(a"), QString(), ssoEntireScope, true), Exception);
}

namespace {

// Answers for the dialog and records what it was given.
class FakeSearchDialog : public ITextSearchDialog
{
public:
    std::vector<TTextSearchDialogData> shown;
    // Has to be set before Execute runs, as calling an empty std::function throws.
    std::function<bool(TTextSearchDialogData &)> answer;
    bool Execute(TTextSearchDialogData &data, bool) override
    {
        // Copied before answer changes data, so shown keeps what the dialog was offered, not what
        // it returned.
        shown.push_back(data);
        return answer(data);
    }
};

// Answers the question asked at each occurrence. The answers are used up from front to back; once
// they run out the reply is mrCancel, which stops the run.
class FakeConfirm : public IConfirmReplaceDialog
{
public:
    std::vector<int> answers;
    QStringList asked;
    int Confirm(const QRect &, int, int, int, const QString &found) override
    {
        asked.append(found);
        const int answer = answers.empty() ? mrCancel : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    }
};

} // namespace

TEST(TextSearchTest, DialogSearchStoresOptionsAndContinuesFromTheCaret)
{
    auto dialog = std::make_shared<FakeSearchDialog>();
    auto messages = std::make_shared<FakeMessages>();
    messages->answer = mrOk;
    ScopedService<ITextSearchDialog> dialogService(dialog);
    ScopedService<IMessageDialog> messageService(messages);
    Editor e(QStringLiteral("select a from t; select b"));
    TSynSearch search;

    // An empty search text neither searches nor switches "from cursor" on.
    dialog->answer = [](TTextSearchDialogData &d) {
        d.SearchText.clear();
        return true;
    };
    search.ShowSearchReplaceDialog(*e.memo, false);
    EXPECT_FALSE(search.SearchOptions.gbSearchFromCaret);
    EXPECT_TRUE(messages->asked.isEmpty());

    dialog->answer = [](TTextSearchDialogData &d) {
        d.SearchText = QStringLiteral("SELECT");
        d.SearchRegularExpression = true;
        return true;
    };
    search.ShowSearchReplaceDialog(*e.memo, false);
    EXPECT_TRUE(search.SearchOptions.gbSearchFromCaret);
    EXPECT_EQ(e.memo->textCursor().selectedText(), QStringLiteral("select"));
    EXPECT_EQ(e.memo->textCursor().selectionStart(), 0);

    // Find next continues after the match; past the last one: "Text not found", and the
    // selection collapses to its end.
    search.DoSearchReplaceText(*e.memo, false, false);
    EXPECT_EQ(e.memo->textCursor().selectionStart(), 17);
    // The second "select" ends at 23, and only a blank and "b" follow, so this call finds nothing.
    search.DoSearchReplaceText(*e.memo, false, false);
    EXPECT_EQ(messages->asked, QStringList{QStringLiteral("Text not found")});
    EXPECT_FALSE(e.memo->textCursor().hasSelection());
    EXPECT_EQ(e.memo->textCursor().position(), 23);

    // The next dialog shows the regular-expression choice made in this one; cancelling it
    // changes nothing.
    dialog->answer = [](TTextSearchDialogData &) { return false; };
    search.ShowSearchReplaceDialog(*e.memo, false);
    EXPECT_TRUE(dialog->shown.back().SearchRegularExpression);
    EXPECT_EQ(search.SearchOptions.gsSearchText, QStringLiteral("SELECT"));

    // The word at the caret is proposed when asked for.
    search.SearchOptions.gbSearchTextAtCaret = true;
    // Offset 9 is the first letter of "from". The dialog is still being cancelled, so only the
    // text it was offered counts.
    e.select(9, 9);
    search.ShowSearchReplaceDialog(*e.memo, false);
    EXPECT_EQ(dialog->shown.back().SearchText, QStringLiteral("from"));
}

TEST(TextSearchTest, ReplaceAsksForEachOccurrenceUnlessTheTextsAreEqual)
{
    auto confirm = std::make_shared<FakeConfirm>();
    auto messages = std::make_shared<FakeMessages>();
    messages->answer = mrOk;
    ScopedService<IConfirmReplaceDialog> confirmService(confirm);
    ScopedService<IMessageDialog> messageService(messages);
    Editor e(QStringLiteral("a1 a2 a3 a4"));
    TSynSearch search;
    // The handler is kept in a property of the memo as an object and the name of its method, so
    // search has to outlive the replace runs.
    e.memo->setProperty("OnReplaceText", QVariant::fromValue(TReplaceTextEvent(&search, "SynEditorReplaceText")));
    search.SearchOptions.gsSearchText = QStringLiteral("a");
    search.SearchOptions.gsReplaceText = QStringLiteral("b");

    // No, Yes, then Yes to all: the remaining occurrences go without questions.
    confirm->answers = {mrNo, mrYes, mrYesToAll};
    // a1 is declined, a2 accepted, and the third answer covers both a3 and a4: three questions for
    // four occurrences.
    search.DoSearchReplaceText(*e.memo, true, false);
    EXPECT_EQ(e.memo->toPlainText(), QStringLiteral("a1 b2 b3 b4"));
    EXPECT_EQ(confirm->asked.size(), 3);

    // Cancel stops the run at once, without "Text not found".
    confirm->asked.clear();
    confirm->answers = {mrCancel};
    search.SearchOptions.gsReplaceText = QStringLiteral("c");
    search.DoSearchReplaceText(*e.memo, true, false);
    EXPECT_EQ(e.memo->toPlainText(), QStringLiteral("a1 b2 b3 b4"));
    // This list is never cleared, so the check covers the first run as well: ending after
    // replacements brings no message either.
    EXPECT_TRUE(messages->asked.isEmpty());

    // A found text equal to its replacement is skipped without a question.
    confirm->asked.clear();
    search.SearchOptions.gsReplaceText = QStringLiteral("a");
    search.DoSearchReplaceText(*e.memo, true, false);
    EXPECT_TRUE(confirm->asked.isEmpty());
    EXPECT_EQ(e.memo->toPlainText(), QStringLiteral("a1 b2 b3 b4"));
}

TEST(TextSearchTest, TheConfirmationDialogLivesForOneReplaceRun)
{
    ASSERT_EQ(ConfirmReplaceDialog(), nullptr);
    Editor e(QStringLiteral("x x"));
    e.window.show();
    TSynSearch search;
    e.memo->setProperty("OnReplaceText", QVariant::fromValue(TReplaceTextEvent(&search, "SynEditorReplaceText")));
    search.SearchOptions.gsSearchText = QStringLiteral("x");
    search.SearchOptions.gsReplaceText = QStringLiteral("y");
    QString question;
    // Armed before the replace call, which does not return while the dialog is open. A failing
    // ASSERT in here leaves only the lambda, not the test.
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TConfirmReplaceDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog, ConfirmReplaceDialog());
        question = dialog->FConfirmationLabel->text();
        dialog->FReplaceAllButton->click();
    });
    search.DoSearchReplaceText(*e.memo, true, false);
    EXPECT_EQ(question, QStringLiteral("Replace this occurrence of \"x\"?"));
    EXPECT_EQ(e.memo->toPlainText(), QStringLiteral("y y"));
    EXPECT_EQ(ConfirmReplaceDialog(), nullptr);
}

TEST(TextSearchTest, QuestionIsCutToTheScreenAndPlacedBesideTheFoundText)
{
    const QFontMetrics metrics(QApplication::font());
    const QString longText(400, u'w');
    // Available: (1000 * 8 - 640) / 10 = 736 pixels.
    const QString cut = ConfirmReplaceQuestion(longText, metrics, 1000);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("w...\"?")));
    EXPECT_LT(cut.size(), longText.size());
    // The closing characters may come on top of the 736 pixels, so their width is added to the
    // limit.
    EXPECT_LE(metrics.horizontalAdvance(cut), 736 + metrics.horizontalAdvance(QStringLiteral("...\"?")));
    EXPECT_EQ(ConfirmReplaceQuestion(QStringLiteral("ab"), metrics, 1000), QStringLiteral("Replace this occurrence of \"ab\"?"));

    const QRect editor(100, 100, 600, 300); // two thirds: 200 below the top
    // The editor spans 100 to 700 across, and its two-thirds line lies at 300. Below the text the
    // dialog starts 4 pixels under y2: 165 + 4 = 169. Above, it ends 4 pixels over y1: 320 - 80 -
    // 4 = 236. At x = 600 a width of 200 would reach 800, so it moves to 700 - 200 = 500. The 700
    // wide dialog is centred: 100 + (600 - 700) / 2 = 50.
    struct Case
    {
        const char *name;
        QSize dialog;
        int x, y1, y2;
        QPoint expected;
    } cases[] = {
        {"upper part: below the text", {200, 80}, 150, 150, 165, {150, 169}},
        {"lower third: above the text", {200, 80}, 150, 320, 335, {150, 236}},
        {"would stick out: ends at the editor's right", {200, 80}, 600, 150, 165, {500, 169}},
        {"not narrower: centred on the editor", {700, 80}, 150, 150, 165, {50, 169}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConfirmReplacePosition(c.dialog, editor, c.x, c.y1, c.y2), c.expected);
    }
}

TEST(TextSearchTest, HistoriesKeepTenEntriesMostRecentFirst)
{
    TfrmTextReplaceDialog form;
    // Closes the form through done() without ever showing it; a result of mrOk is what updates the
    // histories.
    auto closeWith = [&](const QString &search, const QString &replacement) {
        form.SetSearchText(search);
        form.SetReplaceText(replacement);
        form.done(mrOk);
    };
    closeWith(QStringLiteral("A"), QStringLiteral("X"));
    closeWith(QStringLiteral("B"), QStringLiteral("Y"));
    // A is already listed, so it moves to the front instead of appearing twice.
    closeWith(QStringLiteral("A"), QStringLiteral("X"));
    EXPECT_EQ(form.SearchTextHistory(), QStringLiteral("A\r\nB"));
    EXPECT_EQ(form.SearchText(), QStringLiteral("A"));
    // Other letter case: a new search entry, but it replaces the replacement entry.
    closeWith(QStringLiteral("a"), QStringLiteral("x"));
    EXPECT_EQ(form.SearchTextHistory(), QStringLiteral("a\r\nA\r\nB"));
    EXPECT_EQ(form.ReplaceTextHistory(), QStringLiteral("x\r\nY"));
    // Cancel and empty texts leave the histories alone.
    form.SetSearchText(QStringLiteral("C"));
    form.done(mrCancel);
    form.SetSearchText(QString());
    form.done(mrOk);
    EXPECT_EQ(form.SearchTextHistory(), QStringLiteral("a\r\nA\r\nB"));

    TfrmTextSearchDialog search;
    // Eleven texts for ten places: the oldest, 1, drops out.
    for (int i = 1; i <= 11; ++i) {
        search.SetSearchText(QString::number(i));
        search.done(mrOk);
    }
    EXPECT_EQ(search.SearchTextHistory(), QStringLiteral("11\r\n10\r\n9\r\n8\r\n7\r\n6\r\n5\r\n4\r\n3\r\n2"));
    // The line end after q must not give an empty third item.
    search.SetSearchTextHistory(QStringLiteral("p\r\nq\r\n"));
    EXPECT_EQ(search.FSearchTextComboBox->Items(), (QStringList{QStringLiteral("p"), QStringLiteral("q")}));
}

TEST(TextSearchTest, TheDialogServiceRoundTripsTheChoices)
{
    TTextSearchDialogData data;
    data.SearchText = QStringLiteral("old");
    data.SearchTextHistory = QStringLiteral("old\r\nolder");
    data.ReplaceText = QStringLiteral("new");
    data.SearchBackwards = true;
    data.SearchRegularExpression = true;
    // Runs while Execute is waiting: checks that the data reached the form, then changes two
    // values and accepts.
    whenModal([](QWidget *modal) {
        auto *form = qobject_cast<TfrmTextReplaceDialog *>(modal);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Search Text"));
        EXPECT_TRUE(form->SearchBackwards());
        EXPECT_TRUE(form->FRegularExpressionCheckBox->isChecked());
        // The two row labels are as wide as each other, so the boxes line up.
        EXPECT_EQ(form->FSearchForLabel->width(), form->FReplaceWithLabel->width());
        EXPECT_EQ(form->FSearchTextComboBox->x(), form->FReplaceTextComboBox->x());
        form->SetSearchText(QStringLiteral("newest"));
        form->SetSearchCaseSensitive(true);
        form->FOKButton->click();
    });
    ASSERT_TRUE(GetService<ITextSearchDialog>()->Execute(data, true));
    EXPECT_EQ(data.SearchText, QStringLiteral("newest"));
    EXPECT_TRUE(data.SearchCaseSensitive);
    // The accepted text goes in front of the history that was passed in; the replacement history
    // was not set and now holds just the accepted replacement.
    EXPECT_EQ(data.SearchTextHistory, QStringLiteral("newest\r\nold\r\nolder"));
    EXPECT_EQ(data.ReplaceTextHistory, QStringLiteral("new"));
}
