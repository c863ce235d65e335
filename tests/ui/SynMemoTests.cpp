/*
 * Exercises an SQL editor and its highlighter from outside: it sets text and selection, sends
 * keys, mouse events or property changes, then compares text, caret, geometry or colours. The
 * tests put the editor inside a window, because it takes its standard options only when it has a
 * parent. Table-driven tests make a fresh editor for each case, so no undo history or caret
 * carries over. Colouring is split between the edit itself and the event loop, so the highlighting
 * tests wait for it or finish it before they check the far lines.
 */
#include "UiTestSupport.h"

#include "Vmx.Colors.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Events.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SynSQLSyn.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// A line and column (both from 0) as an editor position.
int pos(const QPlainTextEdit &editor, int line, int column)
{
    return editor.document()->findBlockByNumber(line).position() + column;
}

// The window owns the editor as its child and deletes it, so the raw pointer needs no delete. The
// window stands first because the constructor passes its address to the editor.
struct Placed
{
    QWidget window;
    TVmxSynMemo *editor;
    Placed() : editor(new TVmxSynMemo(&window))
    {
        window.resize(600, 400);
        editor->resize(600, 400);
    }
};

// The first positions are in the text before the toggle, the new ones in the text after it; an
// anchor equal to the caret means no selection.
struct ToggleCase
{
    const char *name;
    QString text;
    int anchorLine, anchorColumn, caretLine, caretColumn;
    QString expected;
    int newAnchorLine, newAnchorColumn, newCaretLine, newCaretColumn;
};

} // namespace

TEST(SynMemoTest, ToggleCommentCasesAreOneUndoStepRestoringCaretAndSelection)
{
    const QString five = QStringLiteral("a\nb\nc\nd\ne");
    const ToggleCase cases[] = {
        {"caret line walks down", five, 2, 0, 2, 0, "a\nb\n--c\nd\ne", 3, 0, 3, 0},
        {"selection ending at column 1 takes that line", five, 1, 0, 3, 0, "a\n--b\n--c\n--d\ne", 1, 0, 3, 3},
        {"blanks before the prefix do not count", "  --x\ny", 0, 1, 0, 1, "--  --x\ny", 1, 0, 1, 0},
        {"first line decides: removing", "--x\ny\n--z", 0, 0, 2, 1, "x\ny\nz", 0, 0, 2, 1},
        {"first line decides: adding", "x\n--y", 0, 0, 1, 2, "--x\n----y", 0, 0, 1, 5},
        {"last line keeps the caret at its start", "a\nb", 1, 1, 1, 1, "a\n--b", 1, 0, 1, 0},
        {"one line with a selection is selected whole", "abc\nd", 0, 1, 0, 2, "--abc\nd", 0, 0, 0, 5},
    };
    for (const ToggleCase &c : cases) {
        SCOPED_TRACE(c.name);
        Placed placed;
        TVmxSynMemo &editor = *placed.editor;
        editor.setPlainText(c.text);
        // With the history empty here, one undo that leaves nothing more to undo proves the toggle
        // was a single step.
        editor.document()->clearUndoRedoStacks();
        const int anchor = pos(editor, c.anchorLine, c.anchorColumn);
        const int caret = pos(editor, c.caretLine, c.caretColumn);
        editor.SetSelection(anchor, caret);

        ToggleComment(editor, QStringLiteral("--"));
        EXPECT_EQ(editor.toPlainText(), c.expected);
        EXPECT_EQ(editor.textCursor().anchor(), pos(editor, c.newAnchorLine, c.newAnchorColumn));
        EXPECT_EQ(editor.textCursor().position(), pos(editor, c.newCaretLine, c.newCaretColumn));

        editor.undo();
        QCoreApplication::processEvents();
        EXPECT_FALSE(editor.document()->isUndoAvailable());
        EXPECT_EQ(editor.toPlainText(), c.text);
        EXPECT_EQ(editor.textCursor().anchor(), anchor);
        EXPECT_EQ(editor.textCursor().position(), caret);

        editor.redo();
        QCoreApplication::processEvents();
        EXPECT_EQ(editor.toPlainText(), c.expected);
        EXPECT_EQ(editor.textCursor().position(), pos(editor, c.newCaretLine, c.newCaretColumn));
    }
}

TEST(SynMemoTest, ToggleCommentRepeatedWalksDownTheLines)
{
    Placed placed;
    TVmxSynMemo &editor = *placed.editor;
    editor.setPlainText(QStringLiteral("a\nb\nc\nd"));
    editor.SetSelection(pos(editor, 2, 0), pos(editor, 2, 0));
    ToggleComment(editor, QStringLiteral("--"));
    ToggleComment(editor, QStringLiteral("--"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("a\nb\n--c\n--d"));
}

TEST(SynMemoTest, PlacedEditorHasTheStandardOptionsAndPublishedProperties)
{
    TVmxSynMemo loose;
    EXPECT_EQ(loose.Options(), TSynMemoDX::TSynEditorOptions());

    Placed placed;
    TVmxSynMemo &editor = *placed.editor;
    EXPECT_EQ(editor.Options(), TVmxSynMemo::DefaultOptions());
    EXPECT_FALSE(editor.tabChangesFocus());

    // Published by name, as the binders reach them.
    const QMetaObject *meta = editor.metaObject();
    // Lower case finds SmartTabs, so this lookup ignores case; Qt's own setProperty below needs
    // the exact spelling.
    ASSERT_GE(FindPublishedProperty(meta, QStringLiteral("smarttabs")), 0);
    editor.setProperty("SmartTabs", false);
    EXPECT_FALSE(editor.SmartTabs());
    editor.setProperty("Text", QStringLiteral("select 1;\nselect 2;"));
    EXPECT_EQ(editor.property("Text").toString(), QStringLiteral("select 1;\nselect 2;"));
    EXPECT_EQ(editor.blockCount(), 2);
    EXPECT_TRUE(IsEventType(meta->property(FindPublishedProperty(meta, QStringLiteral("OnResize"))).metaType()));

    // Moving the editor to another parent restores the standard set.
    QWidget other;
    // SmartTabs was switched off above and comes back on, so options changed earlier do not
    // survive a new parent. The editor now belongs to other, which is destroyed before placed and
    // takes the editor with it.
    editor.setParent(&other);
    EXPECT_TRUE(editor.SmartTabs());
}

// The gutter keeps the room of its digit count while the line numbers fit in it, widens by a
// digit's width when they need more, and the text always starts right of it.
TEST(SynMemoTest, TheGutterLeavesRoomForItsDigitCountAndWidensBeyondIt)
{
    Placed placed;
    TVmxSynMemo &editor = *placed.editor;
    placed.window.show();
    const int digit = editor.fontMetrics().horizontalAdvance(QLatin1Char('9'));
    const auto lines = [&editor](int count) { editor.SetText(QStringLiteral("x\n").repeated(count - 1) + u'x'); };

    editor.setProperty("GutterDigitCount", 3);
    lines(1);
    // The width for three digits is the base for the sums below; it may include margins, so it is
    // only required to hold 999.
    const int three = editor.GutterWidth();
    EXPECT_GE(three, editor.fontMetrics().horizontalAdvance(QStringLiteral("999")));
    lines(999);
    EXPECT_EQ(editor.GutterWidth(), three);
    lines(1000);
    EXPECT_EQ(editor.GutterWidth(), three + digit);
    EXPECT_GE(editor.viewport()->geometry().left(), editor.GutterWidth()) << "the gutter must not cover the text";

    editor.SetGutterDigitCount(10);
    EXPECT_EQ(editor.GutterWidth(), three + 7 * digit);
    EXPECT_GE(editor.viewport()->geometry().left(), editor.GutterWidth());
    editor.SetGutterDigitCount(0);
    EXPECT_EQ(editor.GutterDigitCount(), 1);
    EXPECT_EQ(editor.GutterWidth(), three + digit) << "four digits for 1000 lines";
    editor.SetShowGutter(false);
    EXPECT_EQ(editor.GutterWidth(), 0);
}

namespace {
class ResizeCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
    Q_INVOKABLE void Resized(QObject *) { ++count; }
};
} // namespace

TEST(SynMemoTest, OnResizeFiresWhenTheEditorIsResized)
{
    Placed placed;
    ResizeCounter counter;
    placed.editor->setProperty("OnResize", QVariant::fromValue(TNotifyEvent(&counter, "Resized")));
    placed.window.show();
    placed.editor->resize(300, 200);
    // At least one, not exactly one: Qt holds back the resize event of a hidden widget until it is
    // shown, so showing the window can add its own.
    EXPECT_GE(counter.count, 1);
}

namespace {
struct KeyCase
{
    const char *name;
    QString text;
    int line, column;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    QString expected;
    int caretLine, caretColumn;
};
} // namespace

TEST(SynMemoTest, EditingOptionsOfTheStandardSet)
{
    // In the line with a and b the words start at columns 0, 8 and 12, so smart tab reaches 8 from
    // column 0 with eight blanks and from column 2 with six. Above abcd no word starts beyond
    // column 4, and the caret goes to the next tab stop, 8. Backspace among leading blanks drops
    // from 6 to the 2 of the line above. Repeated presses take Home from 4 to 3 to 0, and End to
    // 4, then back to 1.
    const KeyCase cases[] = {
        {"auto indent copies the leading blanks", "  select", 0, 8, {{Qt::Key_Return, {}}}, "  select\n  ", 1, 2},
        {"smart tab goes to the next word start above", "select  a,  b\n", 1, 0, {{Qt::Key_Tab, {}}}, "select  a,  b\n        ", 1, 8},
        {"smart tab from inside a word above", "select  a,  b\nxx", 1, 2, {{Qt::Key_Tab, {}}}, "select  a,  b\nxx      ", 1, 8},
        {"without a word start above, tabs to spaces", "ab\nabcd", 1, 4, {{Qt::Key_Tab, {}}}, "ab\nabcd    ", 1, 8},
        {"smart tab delete goes back to the indentation above", "  a\n      b", 1, 6, {{Qt::Key_Backspace, {}}}, "  a\n  b", 1, 2},
        {"backspace after text deletes one character", "  ab", 0, 4, {{Qt::Key_Backspace, {}}}, "  a", 0, 3},
        {"enhanced home goes to the first non-blank, then to column 1", "   x", 0, 4,
         {{Qt::Key_Home, {}}}, "   x", 0, 3},
        {"enhanced home twice", "   x", 0, 4, {{Qt::Key_Home, {}}, {Qt::Key_Home, {}}}, "   x", 0, 0},
        {"enhanced end goes to the line end, then after the last non-blank", "x   ", 0, 0,
         {{Qt::Key_End, {}}, {Qt::Key_End, {}}}, "x   ", 0, 1},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Placed placed;
        TVmxSynMemo &editor = *placed.editor;
        editor.setPlainText(c.text);
        editor.SetSelection(pos(editor, c.line, c.column), pos(editor, c.line, c.column));
        for (const auto &[key, modifiers] : c.keys)
            pressKey(&editor, key, modifiers);
        EXPECT_EQ(editor.toPlainText(), c.expected);
        EXPECT_EQ(editor.textCursor().position(), pos(editor, c.caretLine, c.caretColumn));
    }
}

TEST(SynMemoTest, TabIndentsAndShiftTabUnindentsTheSelectedLines)
{
    Placed placed;
    TVmxSynMemo &editor = *placed.editor;
    editor.SetTabWidth(2);
    editor.setPlainText(QStringLiteral("a\nb\nc"));
    editor.SetSelection(pos(editor, 0, 0), pos(editor, 2, 0));
    pressKey(&editor, Qt::Key_Tab);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("  a\n  b\nc"));
    pressKey(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("a\nb\nc"));
}

TEST(SynMemoTest, AltDragSelectsABlockThatCopiesAndDeletesAsColumns)
{
    Placed placed;
    TVmxSynMemo &editor = *placed.editor;
    auto clipboard = std::make_shared<MemoryClipboard>();
    // The editor's copy goes through the IClipboard service, so the test can read it from memory
    // and leave the system clipboard alone.
    ScopedService<IClipboard> fakeClipboard(clipboard);
    editor.setPlainText(QStringLiteral("abcdef\nab\nabcdef\nxyz"));
    placed.window.show();
    QCoreApplication::processEvents();

    auto pointAt = [&](int line, int column) {
        QTextCursor cursor(editor.document()->findBlockByNumber(line));
        cursor.setPosition(cursor.position() + column);
        return editor.cursorRect(cursor).center() + QPoint(1, 0);
    };
    const QPoint from = pointAt(0, 1), to = pointAt(2, 4);
    QMouseEvent press(QEvent::MouseButtonPress, from, editor.viewport()->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(editor.viewport(), &press);
    QMouseEvent move(QEvent::MouseMove, to, editor.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::AltModifier);
    QApplication::sendEvent(editor.viewport(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, editor.viewport()->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::AltModifier);
    QApplication::sendEvent(editor.viewport(), &release);

    ASSERT_TRUE(editor.BlockSelectionActive());
    EXPECT_EQ(editor.BlockSelectionText(), QStringLiteral("bcd\nb\nbcd"));
    pressKey(&editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->GetText(), QStringLiteral("bcd\nb\nbcd"));

    pressKey(&editor, Qt::Key_Delete);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("aef\na\naef\nxyz"));
    EXPECT_FALSE(editor.BlockSelectionActive());
    // One undo restores all three lines, so the block is deleted as a single step.
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("abcdef\nab\nabcdef\nxyz"));

    // A toggle over a block takes its lines whole.
    editor.SelectBlock(1, 1, 2, 3);
    ToggleComment(editor, QStringLiteral("--"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("abcdef\n--ab\n--abcdef\nxyz"));
    EXPECT_FALSE(editor.BlockSelectionActive());
}

TEST(SynMemoTest, RightClickFocusesTheEditorFirst)
{
    Placed placed;
    auto *other = new QLineEdit(&placed.window);
    placed.window.show();
    // A widget has the focus only in the active window, so the check after the click depends on
    // this.
    QApplication::setActiveWindow(&placed.window);
    other->setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(placed.editor->hasFocus());
    const QPoint at(20, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, placed.editor->viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(placed.editor->viewport(), &press);
    EXPECT_TRUE(placed.editor->hasFocus());
}

namespace {
// Red and blue change places when the bytes are read in the wrong order, so they show such a
// mistake; the two greys read the same either way.
class FixedTheme : public TEditorTheme
{
public:
    TColor GetColor() const override { return TColor(0x202020); }
    TColor GetFontColor() const override { return TColor(0xF0F0F0); }
    TColor GetGutterColor() const override { return TColor(0x0000FF); } // BGR: red
    TColor GetGutterFontColor() const override { return TColor(0x00FF00); }
    TColor GetRightEdgeColor() const override { return TColor(0xFF0000); } // blue
};

// The theme is set for the whole program, so the destructor replaces it, also when a failed check
// leaves the test early. It installs a new TEditorThemeDX, not the theme found before.
struct ThemeGuard
{
    explicit ThemeGuard(std::shared_ptr<IEditorTheme> theme) { SetEditorTheme(std::move(theme)); }
    ~ThemeGuard() { SetEditorTheme(std::make_shared<TEditorThemeDX>()); }
};
} // namespace

TEST(SynMemoTest, FollowsTheEditorThemeWhenTheLookAndFeelChanges)
{
    Placed placed;
    TVmxSynMemo &editor = *placed.editor;
    TVmxSynSQLiteSyn highlighter;
    editor.SetHighlighter(&highlighter);
    {
        ThemeGuard theme(std::make_shared<FixedTheme>());
        // The application's palette changing is the look and feel changing.
        const QPalette saved = QApplication::palette();
        QPalette changed = saved;
        // Only the Window colour changes, and none of the checks reads it, so the colours found
        // below come from the theme and not from this palette.
        changed.setColor(QPalette::Window, Qt::darkGray);
        QApplication::setPalette(changed);
        QCoreApplication::processEvents();
        EXPECT_EQ(editor.palette().color(QPalette::Base), QColor(0x20, 0x20, 0x20));
        EXPECT_EQ(editor.palette().color(QPalette::Text), QColor(0xF0, 0xF0, 0xF0));
        EXPECT_EQ(editor.GutterColor(), QColor(Qt::red));
        EXPECT_EQ(editor.GutterFontColor(), QColor(Qt::green));
        EXPECT_EQ(editor.RightEdgeColor(), QColor(Qt::blue));
        // The attached highlighter is painted in the theme's background.
        EXPECT_EQ(highlighter.KeyAttri()->Background(), TColor(0x202020));
        QApplication::setPalette(saved);
        QCoreApplication::processEvents();
    }
    // The palette went back while FixedTheme was still installed, so the editor may still hold its
    // colours. UpdateTheme makes it read the theme the guard has put in its place.
    editor.UpdateTheme();
    EXPECT_NE(editor.palette().color(QPalette::Base), QColor(0x20, 0x20, 0x20));
}

namespace {
// Every line's carried range and format ranges, to compare two colourings of one text.
std::vector<std::pair<int, QList<QTextLayout::FormatRange>>> colouring(const QTextDocument &doc)
{
    std::vector<std::pair<int, QList<QTextLayout::FormatRange>>> lines;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        lines.emplace_back(b.userState(), b.layout()->formats());
    return lines;
}

// Runs the event loop by hand, since the waiting lines are coloured from it. After 60 seconds it
// gives up and answers false, so a highlighter that never ends fails the test instead of hanging
// it.
bool waitForHighlight(TSynCustomHighlighter &highlighter)
{
    QElapsedTimer timer;
    timer.start();
    while (highlighter.HighlightPending() && timer.elapsed() < 60000)
        QCoreApplication::processEvents();
    return !highlighter.HighlightPending();
}

QString script(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("insert into t values (%1, 'x');\n").arg(i);
    return text;
}
} // namespace

TEST(SynMemoTest, OpeningACommentColoursABoundedPartAtOnceAndTheRestFromTheEventLoop)
{
    Placed placed;
    TVmxSynMemo &editor = *placed.editor;
    TVmxSynSQLiteSyn highlighter;
    editor.SetHighlighter(&highlighter);
    editor.setPlainText(script(3000));
    ASSERT_TRUE(waitForHighlight(highlighter));
    const int commentState = TVmxSynSQLSyn::rsComment;
    const QTextBlock lastLine = editor.document()->findBlockByNumber(2999);
    ASSERT_NE(lastLine.userState(), commentState);

    editor.SetSelection(pos(editor, 10, 0), pos(editor, 10, 0));
    typeText(&editor, QStringLiteral("/*"));
    // The keystroke returned before reaching the end of the script...
    EXPECT_TRUE(highlighter.HighlightPending());
    EXPECT_EQ(editor.document()->findBlockByNumber(11).userState(), commentState);
    EXPECT_NE(lastLine.userState(), commentState);
    // ...and the event loop finishes it.
    ASSERT_TRUE(waitForHighlight(highlighter));
    EXPECT_EQ(lastLine.userState(), commentState);

    // Edits made while lines wait (here: removing lines above the waiting ones, then closing
    // the comment) end in the same colours as colouring the final text in one go.
    editor.SetSelection(pos(editor, 12, 0), pos(editor, 12, 0));
    typeText(&editor, QStringLiteral("*/"));
    QTextCursor cut(editor.document());
    cut.setPosition(pos(editor, 1, 0));
    cut.setPosition(pos(editor, 9, 0), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    editor.SetSelection(pos(editor, 2500, 0), pos(editor, 2500, 0));
    typeText(&editor, QStringLiteral("'"));
    ASSERT_TRUE(waitForHighlight(highlighter));

    // A second document that never saw the edits, coloured whole, gives the expected states and
    // format ranges to compare line by line.
    QTextDocument reference;
    reference.setPlainText(editor.toPlainText());
    TVmxSynSQLiteSyn referenceHighlighter;
    referenceHighlighter.setDocument(&reference);
    referenceHighlighter.rehighlight();
    EXPECT_TRUE(colouring(reference) == colouring(*editor.document()));
}

TEST(SynMemoTest, LoadingAScriptColoursTheVisibleLinesBeforeTheRest)
{
    Placed placed;
    TVmxSynMemo &editor = *placed.editor;
    TVmxSynSQLiteSyn highlighter;
    editor.SetHighlighter(&highlighter);
    editor.setPlainText(QStringLiteral("/*\n") + script(5000));
    EXPECT_TRUE(highlighter.HighlightPending());
    EXPECT_FALSE(editor.document()->findBlockByNumber(5).layout()->formats().isEmpty());
    EXPECT_TRUE(editor.document()->findBlockByNumber(4990).layout()->formats().isEmpty());
    // Finishes the waiting lines in the call itself; the event loop is not run before the next
    // check.
    highlighter.FinishHighlight();
    EXPECT_FALSE(highlighter.HighlightPending());
    EXPECT_EQ(editor.document()->findBlockByNumber(4990).userState(), int(TVmxSynSQLSyn::rsComment));
}

#include "SynMemoTests.moc"
