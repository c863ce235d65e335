/*
 * Drives a completion list with simulated keys and checks what it shows, what it puts in the
 * editor and when it asks for lines. The fixture registers one editor with the proposal and hooks
 * a recording object to the OnExecute event. An opening, by Ctrl+Space or by a dot and a delay,
 * calls that object for its fixed lines, which are then narrowed by the word at the caret. The
 * tests read the visible items, the editor's text and the recorded arguments.
 */
#include "Vmx.SynCompletionProposal.h"

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.SynMemo.h"

#include <QApplication>
#include <QPalette>
#include <QTextDocument>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// Answers the popup with fixed lines and remembers what it was asked.
class Filler : public QObject
{
    Q_OBJECT
public:
    // Reached by its name, given as a string in SetUp, so it must stay invokable and keep that
    // name. The answer goes back through items, which is overwritten whole.
    Q_INVOKABLE void Fill(QObject *, QTextDocument *document, int caret, const QString &input,
                          vmx::TSynCompletionItems &items)
    {
        ++calls;
        lastInput = input;
        lastTextBeforeCaret = document->toPlainText().left(caret);
        items = lines;
    }

    // The second string is the name shown, the third the text inserted. They differ for the first
    // line alone: Order Details holds a blank and is inserted in double quotes, while t1 and t2 go
    // in as they are.
    TSynCompletionItems lines = {
        {QStringLiteral("table"), QStringLiteral("Order Details"), QStringLiteral("\"Order Details\"")},
        {QStringLiteral("table"), QStringLiteral("t1"), QStringLiteral("t1")},
        {QStringLiteral("table"), QStringLiteral("t2"), QStringLiteral("t2")},
    };
    int calls = 0;
    QString lastInput;
    QString lastTextBeforeCaret;
};

// Members are destroyed in reverse order: the filler, then the proposal, then the editor, so the
// editor outlives the proposal it was registered with.
class SynCompletionProposalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor.resize(400, 200);
        editor.show();
        proposal.AddEditor(&editor);
        const int index = FindPublishedProperty(proposal.metaObject(), QStringLiteral("OnExecute"));
        ASSERT_TRUE(SetEventHandler(&proposal, proposal.metaObject()->property(index), TEventHandler(&filler, "Fill")));
    }

    QStringList visibleNames() const
    {
        QStringList names;
        for (const TSynCompletionItem &item : proposal.VisibleItems())
            names << item.Name;
        return names;
    }

    TVmxSynMemo editor;
    TSynCompletionProposal proposal;
    Filler filler;
};

} // namespace

TEST_F(SynCompletionProposalTest, CtrlSpaceOpensNarrowsAndEnterInsertsTheQuotedName)
{
    typeText(&editor, QStringLiteral("SELECT * FROM \"Or"));
    pressKey(&editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(proposal.Active());
    // The opening quote belongs to the word at the caret, and the list still finds a name that is
    // shown without one.
    EXPECT_EQ(filler.lastInput, QStringLiteral("\"Or"));
    EXPECT_EQ(visibleNames(), QStringList{QStringLiteral("Order Details")});
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("SELECT * FROM \"Or")); // Ctrl+Space typed nothing
    EXPECT_EQ(proposal.List()->width(), 400);

    pressKey(&editor, Qt::Key_Return);
    EXPECT_FALSE(proposal.Active());
    // Accepting replaces the whole typed word, its quote included, so the inserted name does not
    // start with two quotes.
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("SELECT * FROM \"Order Details\""));
    EXPECT_EQ(editor.textCursor().position(), editor.toPlainText().size());
    // The whole completion is one step to undo.
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("SELECT * FROM \"Or"));
}

TEST_F(SynCompletionProposalTest, TypingNarrowsArrowsChooseAndEndCharactersAccept)
{
    typeText(&editor, QStringLiteral("SELECT * FROM "));
    pressKey(&editor, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(visibleNames(), (QStringList{QStringLiteral("Order Details"), QStringLiteral("t1"), QStringLiteral("t2")}));
    typeText(&editor, QStringLiteral("T"));
    // Case is ignored, as T finds t1 and t2. A match inside the name does not count: Order Details
    // has a t in Details and still drops out.
    EXPECT_EQ(visibleNames(), (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    pressKey(&editor, Qt::Key_Down);
    // Positions count from 0 within the narrowed list: from t1 at 0, Down goes to t2 at 1.
    EXPECT_EQ(proposal.Position(), 1);
    // "(" takes the chosen line, then is typed after it.
    typeText(&editor, QStringLiteral("("));
    EXPECT_FALSE(proposal.Active());
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("SELECT * FROM t2("));

    // Nothing left to match closes the list; Escape and Backspace past the word close it too.
    pressKey(&editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(proposal.Active());
    typeText(&editor, QStringLiteral("x"));
    EXPECT_FALSE(proposal.List()->isVisible());
    pressKey(&editor, Qt::Key_Backspace);
    pressKey(&editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(proposal.Active());
    pressKey(&editor, Qt::Key_Escape);
    EXPECT_FALSE(proposal.Active());
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("SELECT * FROM t2("));
}

TEST_F(SynCompletionProposalTest, EachOpeningTakesTheColoursOfTheLookAndFeelInForce)
{
    const QPalette saved = QApplication::palette();
    // Palettes whose inactive selection is faded, as most are: the popup, never the active
    // window, must still show the active selection colour.
    const auto palette = [&](QColor highlight, QColor highlightedText, QColor base) {
        QPalette p = saved;
        p.setColor(QPalette::Highlight, highlight);
        p.setColor(QPalette::HighlightedText, highlightedText);
        p.setColor(QPalette::Base, base);
        // Must come after the calls above, which set a role for all colour groups and would
        // overwrite the grey.
        p.setColor(QPalette::Inactive, QPalette::Highlight, Qt::gray);
        return p;
    };
    const auto expectColours = [&](QColor highlight, QColor highlightedText, QColor base) {
        const QPalette shown = proposal.List()->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(shown.color(group, QPalette::Highlight), highlight) << group;
            EXPECT_EQ(shown.color(group, QPalette::HighlightedText), highlightedText) << group;
            EXPECT_EQ(shown.color(group, QPalette::Base), base) << group;
        }
    };

    typeText(&editor, QStringLiteral("SELECT * FROM "));
    QApplication::setPalette(palette(Qt::red, Qt::white, Qt::white));
    pressKey(&editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(proposal.Active());
    expectColours(Qt::red, Qt::white, Qt::white);
    pressKey(&editor, Qt::Key_Escape);

    // The proposal is the same object as before, so colours kept from its construction or its
    // first opening would fail here.
    QApplication::setPalette(palette(Qt::blue, Qt::yellow, Qt::black));
    pressKey(&editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(proposal.Active());
    expectColours(Qt::blue, Qt::yellow, Qt::black);
    pressKey(&editor, Qt::Key_Escape);
    QApplication::setPalette(saved);
}

TEST_F(SynCompletionProposalTest, ADotOpensTheListAfterTheDelay)
{
    proposal.SetTimerInterval(50);
    typeText(&editor, QStringLiteral("SELECT t1."));
    EXPECT_FALSE(proposal.Active());
    ASSERT_TRUE(testing_support::waitUntil([&] { return proposal.Active(); }));
    EXPECT_EQ(filler.lastTextBeforeCaret, QStringLiteral("SELECT t1."));
    // The dot ends the word before it, so the input is empty although the text before the caret is
    // not.
    EXPECT_EQ(filler.lastInput, QString());

    // Another key before the delay ends the wait; without AutoInvoke only Ctrl+Space opens.
    proposal.CancelCompletion();
    const int calls = filler.calls;
    typeText(&editor, QStringLiteral(".a"));
    proposal.SetAutoInvoke(false);
    typeText(&editor, QStringLiteral("."));
    // One wait serves both cases: 200 ms is four times the delay, so a wait left running by either
    // dot would have raised the call count by then.
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(filler.calls, calls);
    EXPECT_FALSE(proposal.Active());

    proposal.SetTimerInterval(-5);
    EXPECT_EQ(proposal.TimerInterval(), 0);
}

TEST_F(SynCompletionProposalTest, AnEmptyAnswerShowsNothingAndARemovedEditorIsNotServed)
{
    filler.lines.clear();
    pressKey(&editor, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(proposal.Active());
    EXPECT_EQ(editor.toPlainText(), QString());

    // A removed editor is no longer served.
    filler.lines = {{QStringLiteral("table"), QStringLiteral("t1"), QStringLiteral("t1")}};
    proposal.RemoveEditor(&editor);
    pressKey(&editor, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(proposal.Active());
    // The one call is from the first Ctrl+Space, which asked and got no lines; after RemoveEditor
    // the key did not ask at all.
    EXPECT_EQ(filler.calls, 1);
}

#include "SynCompletionProposalTests.moc"
