/*
 * Checks small helpers and single controls on their own, without any data behind them. The helper
 * tests feed in fixed colours and byte buffers and compare exact results. The control tests set a
 * value and read it back, looking mainly at cases where the two differ, such as a style that maps
 * to another or an index out of range. Where a control's state changes only later, pending events
 * are run between two checks.
 */
#include "TestSupport.h"
#include "Vmx.ControlTools.h"
#include "Vmx.Controls.h"
#include "Vmx.UxGuide.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

TEST(ControlToolsTest, ColourTests)
{
    struct Case { TColor color; bool dark; };
    // The two greys bracket the limit: 127 still counts as dark and 165 as light, so the switch
    // lies somewhere between them.
    const Case cases[] = {{TColor(0xFF0000), true}, {TColor(0xFFFFFF), false}, {TColor::FromRgb(127, 127, 127), true},
                          {TColor::FromRgb(165, 165, 165), false}, {TColor(0), true}};
    for (const Case &c : cases)
        EXPECT_EQ(IsDark(c.color), c.dark) << std::hex << c.color.Value;

    // The last argument is the weight of the first colour out of 255: 255 gives it unmixed, 0
    // gives the second, and 128 of white over black gives grey 128.
    EXPECT_EQ(BlendColors(TColor(0xFFFFFF), TColor(0), 255), TColor(0xFFFFFF));
    EXPECT_EQ(BlendColors(TColor(0xFFFFFF), TColor(0), 0), TColor(0));
    EXPECT_EQ(BlendColors(TColor(0xFFFFFF), TColor(0), 128), TColor::FromRgb(128, 128, 128));
}

TEST(ControlToolsTest, HexBuffers)
{
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(BufferToHex(bytes, 2), QStringLiteral("0AFF"));
    EXPECT_EQ(BufferToHex(bytes, 0), QString());
    unsigned char back[2] = {};
    // The size counts bytes, so two bytes need exactly four digits. Lower case is read as well,
    // though writing uses upper case.
    HexToBuffer(QStringLiteral("0aff"), back, 2);
    EXPECT_EQ(back[0], 0x0A);
    EXPECT_EQ(back[1], 0xFF);
    // An odd count, too many digits, and too few with a letter that is not hexadecimal all end in
    // the same message.
    for (const char *bad : {"0AF", "0AFF00", "0G"}) {
        EXPECT_EQ(exceptionMessage([&] { HexToBuffer(QString::fromLatin1(bad), back, 2); }),
                  QStringLiteral("Invalid buffer size"))
            << bad;
    }
}

TEST(ButtonTest, AutoWidthFollowsTheCaptionButNeverBelowACommandButton)
{
    struct Case { const char *caption; const char *measured; };
    // A single ampersand marks the shortcut letter and takes no room, a doubled one is drawn as
    // one, and one at the very end is measured as an underscore. An empty caption is measured as a
    // space.
    const Case cases[] = {{"&Save", "Save"}, {"Fish && Chips", "Fish & Chips"}, {"End&", "End_"}, {"&", "_"}, {"", " "}};
    for (const Case &c : cases)
        EXPECT_EQ(TVmxButton::MeasuredCaption(QString::fromLatin1(c.caption)), QString::fromLatin1(c.measured)) << c.caption;

    TVmxButton button;
    button.SetAutoWidth(true);
    button.SetCaption(QStringLiteral("&Save"));
    const int minimum = GetUxGuide()->GetCommandButtonWidth();
    EXPECT_EQ(button.width(), minimum);

    button.SetCaption(QStringLiteral("&Save the whole database under another name"));
    const QFontMetrics fm(button.font());
    // The optimal width is the text without its ampersand, plus three times the letter R, plus 16.
    // With a text of 250 pixels and an R of 8 that makes 250 + 24 + 16 = 290.
    const int wide = fm.horizontalAdvance(QStringLiteral("Save the whole database under another name"))
                     + 3 * fm.horizontalAdvance(u'R') + 16;
    // If this text were not wider than the minimum, the checks below would only measure the
    // minimum again.
    ASSERT_GT(wide, minimum);
    EXPECT_EQ(button.width(), wide);
    EXPECT_EQ(button.GetOptimalWidth(), wide);

    QFont font = button.font();
    // Qt reports a pixel size of -1 for a font set in points, so a fixed 28 stands in where there
    // is nothing to double.
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() * 2 : 28);
    button.setFont(font);
    // The caption is not set again, so the font change alone has to widen the button.
    EXPECT_GT(button.width(), wide);
}

TEST(ComboBoxTest, StyleMapsAndOpenStateOutlivesTheClose)
{
    TVmxComboBox combo;
    struct Case { TVmxComboBox::TComboBoxStyle set, read; bool editable; };
    // Styles without a counterpart read back as the editable drop-down, not as the value that was
    // set.
    const Case cases[] = {{TVmxComboBox::csDropDownList, TVmxComboBox::csDropDownList, false},
                          {TVmxComboBox::csDropDown, TVmxComboBox::csDropDown, true},
                          {TVmxComboBox::csSimple, TVmxComboBox::csDropDown, true},
                          {TVmxComboBox::csOwnerDrawVariable, TVmxComboBox::csDropDown, true}};
    for (const Case &c : cases) {
        combo.SetStyle(c.set);
        EXPECT_EQ(combo.Style(), c.read);
        EXPECT_EQ(combo.isEditable(), c.editable);
    }

    combo.SetItems({QStringLiteral("a"), QStringLiteral("b")});
    combo.show();
    EXPECT_FALSE(combo.IsDroppedDown());
    combo.showPopup();
    EXPECT_TRUE(combo.IsDroppedDown());
    combo.hidePopup();
    // Still open while the event that closed the list is being handled.
    EXPECT_TRUE(combo.IsDroppedDown());
    // The closed state arrives with the next turn of the event loop, so events must run before the
    // second check.
    processPendingEvents();
    EXPECT_FALSE(combo.IsDroppedDown());
}

TEST(ControlsTest, TreeListStatusBarLabelAndRichEdit)
{
    TVmxTreeList tree;
    for (int i = 0; i < 3; ++i)
        new QTreeWidgetItem(&tree, QStringList{QString::number(i)});
    tree.SetItemIndex(2);
    EXPECT_EQ(tree.ItemIndex(), 2);
    // Only rows 0 to 2 exist. An index past the end clears the current row instead of keeping row
    // 2.
    tree.SetItemIndex(5);
    EXPECT_EQ(tree.ItemIndex(), -1);

    TVmxStatusBar bar;
    // With no panel yet there is nowhere to keep the text, so it is dropped without an error.
    bar.SetSimpleText(QStringLiteral("lost"));
    EXPECT_FALSE(bar.SimplePanel());
    EXPECT_EQ(bar.SimpleText(), QString());
    bar.AddPanel();
    bar.AddPanel();
    bar.SetSimplePanel(false); // either value leaves one panel
    EXPECT_TRUE(bar.SimplePanel());
    bar.SetSimpleText(QStringLiteral("Ready"));
    EXPECT_EQ(bar.SimpleText(), QStringLiteral("Ready"));
    QPalette dark = bar.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    bar.setPalette(dark);
    // The text colour follows the background: on a dark window colour it must turn white by
    // itself.
    EXPECT_EQ(bar.Panel(0)->palette().color(QPalette::WindowText), QColor(Qt::white));

    TVmxLabel label;
    label.SetAlignment(TVmxLabel::taCenter);
    label.SetLayout(TVmxLabel::tlBottom);
    // Each setter changes one direction only, so the second call must leave the horizontal part as
    // it was.
    EXPECT_EQ(label.alignment(), Qt::AlignHCenter | Qt::AlignBottom);
    EXPECT_EQ(label.Alignment(), TVmxLabel::taCenter);
    EXPECT_EQ(label.Layout(), TVmxLabel::tlBottom);

    TVmxRichEdit rich;
    EXPECT_EQ(rich.CharCaretPos(), QPoint(0, 0));
    // The emoji takes two UTF-16 units in a QString, so the cursor stands 5 units into the line
    // while the caret counts 4 characters. Lines count from 0, which makes the second one 1.
    rich.setPlainText(QStringLiteral("first\nab\U0001F600cd"));
    QTextCursor cursor = rich.textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left); // before "d"
    rich.setTextCursor(cursor);
    EXPECT_EQ(rich.CharCaretPos(), QPoint(4, 1)); // a, b, the emoji as one, c
}

} // namespace
