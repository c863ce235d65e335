#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.HexEditor.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}


TEST(HexEditorTest, OverwriteAndInsertTypeDigitsAndCharacters)
{
    TVmxHexEditor editor;
    editor.SetAsBytes(bytes({0x00, 0x11, 0x22}));
    EXPECT_FALSE(editor.InsertMode());

    // Overwrite: two digits make one byte; a digit at the end appends a byte.
    editor.SetCaret(1, TVmxHexEditor::cHex);
    typeText(&editor, QStringLiteral("aBz")); // z is no digit
    EXPECT_EQ(editor.AsBytes(), bytes({0x00, 0xAB, 0x22}));
    EXPECT_EQ(editor.CaretPos(), 2);
    EXPECT_EQ(editor.CaretDigit(), 0);
    editor.SetCaret(3, TVmxHexEditor::cHex);
    typeText(&editor, QStringLiteral("7"));
    EXPECT_EQ(editor.AsBytes(), bytes({0x00, 0xAB, 0x22, 0x70}));

    // Insert: the high digit opens a new byte before the caret's.
    editor.SetInsertMode(true);
    editor.SetCaret(0, TVmxHexEditor::cHex);
    typeText(&editor, QStringLiteral("FE"));
    EXPECT_EQ(editor.AsBytes(), bytes({0xFE, 0x00, 0xAB, 0x22, 0x70}));
    // The text column types a character's byte.
    editor.SetCaret(5, TVmxHexEditor::cText);
    typeText(&editor, QStringLiteral("Hi"));
    EXPECT_EQ(editor.AsBytes(), bytes({0xFE, 0x00, 0xAB, 0x22, 0x70, 'H', 'i'}));
    EXPECT_EQ(editor.RowCount(), 1);

    // Undo goes back one step per byte typed, to the bytes first given.
    for (int i = 0; i < 5; ++i)
        editor.Undo();
    EXPECT_EQ(editor.AsBytes(), bytes({0x00, 0x11, 0x22}));
    EXPECT_FALSE(editor.CanUndo());
}

TEST(HexEditorTest, CopyPasteAndDeleteOverTheSelection)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<IClipboard> fake(clipboard);
    TVmxHexEditor editor;
    editor.SetAsBytes(bytes({0x01, 0x02, 0x03, 0x04}));

    editor.SetCaret(1, TVmxHexEditor::cHex);
    editor.SetCaret(3, TVmxHexEditor::cHex, true);
    ASSERT_TRUE(editor.CanCopy());
    editor.Copy();
    EXPECT_EQ(clipboard->text, QStringLiteral("02 03"));

    // Overwrite paste across the end writes over the last bytes and extends the buffer.
    clipboard->text = QStringLiteral("aa bb cc");
    editor.SetCaret(3, TVmxHexEditor::cHex);
    ASSERT_TRUE(editor.CanPaste());
    editor.Paste();
    EXPECT_EQ(editor.AsBytes(), bytes({0x01, 0x02, 0x03, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(editor.CaretPos(), 6);

    // Text that is not hex is pasted as its bytes; in insert mode nothing is overwritten.
    editor.SetInsertMode(true);
    clipboard->text = QStringLiteral("ok!");
    editor.SetCaret(1, TVmxHexEditor::cHex);
    editor.Paste();
    EXPECT_EQ(editor.AsBytes(), bytes({0x01, 'o', 'k', '!', 0x02, 0x03, 0xAA, 0xBB, 0xCC}));

    // A pasted selection is replaced; the text column copies characters.
    editor.Select(1, 3);
    clipboard->text = QStringLiteral("7F");
    editor.Paste();
    EXPECT_EQ(editor.AsBytes(), bytes({0x01, 0x7F, 0x02, 0x03, 0xAA, 0xBB, 0xCC}));
    editor.Undo();
    editor.Undo(); // the replacement was a delete and an insert
    EXPECT_EQ(editor.AsBytes(), bytes({0x01, 'o', 'k', '!', 0x02, 0x03, 0xAA, 0xBB, 0xCC}));
    editor.SetCaret(1, TVmxHexEditor::cText);
    editor.SetCaret(4, TVmxHexEditor::cText, true);
    editor.Copy();
    EXPECT_EQ(clipboard->text, QStringLiteral("ok!"));

    // Backspace and Delete over the selection, then before and at the caret.
    editor.DeleteBack();
    EXPECT_EQ(editor.AsBytes(), bytes({0x01, 0x02, 0x03, 0xAA, 0xBB, 0xCC}));
    editor.DeleteBack();
    EXPECT_EQ(editor.AsBytes(), bytes({0x02, 0x03, 0xAA, 0xBB, 0xCC}));
    editor.DeleteForward();
    EXPECT_EQ(editor.AsBytes(), bytes({0x03, 0xAA, 0xBB, 0xCC}));

    editor.SetReadOnly(true);
    clipboard->text = QStringLiteral("00");
    EXPECT_FALSE(editor.CanPaste());
    editor.Paste();
    typeText(&editor, QStringLiteral("11"));
    EXPECT_EQ(editor.AsBytes(), bytes({0x03, 0xAA, 0xBB, 0xCC}));
}

TEST(HexEditorTest, RowsScrollingAndTypingAfterTheCaretMoved)
{
    TVmxHexEditor editor;
    editor.resize(600, 10 * editor.fontMetrics().height() + 40);
    editor.SetAsBytes(QByteArray(1000, '\0'));
    EXPECT_EQ(editor.RowCount(), 1000 / 16 + 1);
    EXPECT_GT(editor.VisibleRowCount(), 0);
    editor.SetTopRow(20);
    EXPECT_EQ(editor.TopRow(), 20);
    // Moving the caret to the last byte brings its row into view.
    editor.SetCaret(999, TVmxHexEditor::cHex);
    EXPECT_LE(editor.TopRow(), 999 / 16);
    EXPECT_GT(editor.TopRow() + editor.VisibleRowCount(), 999 / 16);

    // A high digit, a move away and back, a low digit: two undo steps, each undone whole.
    editor.SetAsBytes(bytes({0x00, 0x00}));
    editor.SetCaret(0, TVmxHexEditor::cHex);
    typeText(&editor, QStringLiteral("5"));
    editor.SetCaret(1, TVmxHexEditor::cHex);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&editor, &left);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&editor, &right);
    EXPECT_EQ(editor.CaretDigit(), 1);
    typeText(&editor, QStringLiteral("6"));
    EXPECT_EQ(editor.AsBytes(), bytes({0x56, 0x00}));
    editor.Undo();
    EXPECT_EQ(editor.AsBytes(), bytes({0x50, 0x00}));
    editor.Undo();
    EXPECT_EQ(editor.AsBytes(), bytes({0x00, 0x00}));
}

TEST(HexEditorTest, ThemeColoursFollowThePalette)
{
    TVmxHexEditor editor;
    QPalette dark = editor.palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    editor.setPalette(dark);
    EXPECT_EQ(editor.Color(QStringLiteral("BkGnd")), QColor(30, 30, 30));
    EXPECT_EQ(editor.Color(QStringLiteral("DigitTextOdd")), QColor(220, 220, 220));
    // Light digits mix with black: (3 × 220 + 0) div 4.
    EXPECT_EQ(editor.Color(QStringLiteral("DigitTextEven")), QColor(165, 165, 165));
    EXPECT_EQ(editor.Color(QStringLiteral("InactiveCaretSelBkGnd")), QColor(Qt::black));
}

} // namespace
