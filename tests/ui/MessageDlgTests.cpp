/*
 * Checks message dialogs on two levels. Forms taken from CreateMessageDialog are examined without
 * a modal loop: keys are sent straight to them, and their result, captions and geometry are read.
 * The blocking MessageDlg calls are answered by a callback registered with whenModal beforehand.
 * Clipboard and help system are replaced by recording fakes for the length of a test, so that what
 * the dialog sends out can be compared exactly.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.Clipboard.h"
#include "Vmx.Labels.h"
#include "Vmx.MessageDlg.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

TEST(MessageDlgTest, DefaultAndCancelButtonsFollowTheButtonSet)
{
    struct Case
    {
        TMsgDlgButtons buttons;
        const char *defaultName;
        const char *cancelName;
        int enter, escape;
    };
    // Escape goes to Cancel if the set has it, else to No, else to a lone OK, which is then both
    // default and cancel button. Abort, Retry and Ignore have none of these, so Escape must leave
    // the result at -1.
    const Case cases[] = {
        {mbYes | mbNo, "Yes", "No", mrYes, mrNo},
        {mbOK | mbCancel, "OK", "Cancel", mrOk, mrCancel},
        {mbRetry | mbCancel, "Retry", "Cancel", mrRetry, mrCancel},
        {mbYes | mbNo | mbCancel, "Yes", "Cancel", mrYes, mrCancel},
        {TMsgDlgButtons(mbOK), "OK", "OK", mrOk, mrOk},
        {mbAbort | mbRetry | mbIgnore, "Retry", nullptr, mrRetry, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.defaultName);
        auto form = CreateMessageDialog(QStringLiteral("Question?"), TMsgDlgType::mtConfirmation, c.buttons);
        // Fatal on failure, because the lines below dereference the default button.
        ASSERT_NE(form->DefaultButton(), nullptr);
        EXPECT_EQ(form->DefaultButton()->objectName(), QString::fromLatin1(c.defaultName));
        if (c.cancelName)
            EXPECT_EQ(form->CancelButton()->objectName(), QString::fromLatin1(c.cancelName));
        else
            EXPECT_EQ(form->CancelButton(), nullptr);

        // -1 stands for "not answered" and is set again before the second key, so that the answer
        // to Escape cannot pass for the answer to Return.
        form->setResult(-1);
        pressKey(form.get(), Qt::Key_Escape);
        EXPECT_EQ(form->result(), c.escape);
        form->setResult(-1);
        // A focused push button can take Return in place of the default one, so focus is put on
        // the default button first.
        form->DefaultButton()->setFocus();
        pressKey(form.get(), Qt::Key_Return);
        EXPECT_EQ(form->result(), c.enter);
    }
}

TEST(MessageDlgTest, CtrlCCopiesTheWholeDialogAsText)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<IClipboard> fake(clipboard);
    auto form = CreateMessageDialog(QStringLiteral("Delete record?"), TMsgDlgType::mtConfirmation, mbYes | mbNo);

    // The shortcut needs exactly Ctrl+C; with Shift held as well the clipboard must stay empty.
    pressKey(form.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(clipboard->text.isEmpty());

    pressKey(form.get(), Qt::Key_C, Qt::ControlModifier);
    // The copied text sets caption, message and button row between dashed lines. Lines end in
    // CRLF, and each button caption is followed by three spaces, the last one included.
    const QString line = QStringLiteral("---------------------------\r\n");
    EXPECT_EQ(clipboard->text, line + QStringLiteral("Confirm\r\n") + line + QStringLiteral("Delete record?\r\n") + line
                                   + QStringLiteral("Yes   No   \r\n") + line);
}

TEST(MessageDlgTest, LayoutCaptionAndIcon)
{
    // Set before the dialog is made, because mtCustom has no caption of its own and takes the
    // application's name; it has no icon either.
    QCoreApplication::setApplicationName(QStringLiteral("Taviro"));
    auto custom = CreateMessageDialog(QStringLiteral("Hi"), TMsgDlgType::mtCustom, mbOK);
    EXPECT_EQ(custom->windowTitle(), QStringLiteral("Taviro"));
    EXPECT_EQ(custom->findChild<QWidget *>(QStringLiteral("Image")), nullptr);
    // A short message still gives a dialog at least twice as wide as it is high.
    EXPECT_GE(custom->width(), 2 * custom->height());

    struct Case { TMsgDlgType type; const char *caption; };
    const Case cases[] = {{TMsgDlgType::mtWarning, "Warning"}, {TMsgDlgType::mtError, "Error"},
                          {TMsgDlgType::mtInformation, "Information"}, {TMsgDlgType::mtConfirmation, "Confirm"}};
    for (const Case &c : cases) {
        // The message is 50 letters, one space and 249 letters: a long text with a single place to
        // break, which must still keep clear of icon and buttons.
        auto form = CreateMessageDialog(QString(300, u'x').replace(50, 1, u' '), c.type, mbOK | mbCancel);
        EXPECT_EQ(form->windowTitle(), QString::fromLatin1(c.caption));
        auto *image = form->findChild<QWidget *>(QStringLiteral("Image"));
        ASSERT_NE(image, nullptr);
        // The text stands right of the icon, the buttons below both.
        EXPECT_GT(form->Message->geometry().left(), image->geometry().right());
        auto *ok = form->findChild<TVmxButton *>(QStringLiteral("OK"));
        auto *cancel = form->findChild<TVmxButton *>(QStringLiteral("Cancel"));
        EXPECT_GT(ok->geometry().top(), form->Message->geometry().bottom());
        EXPECT_LT(ok->geometry().right(), cancel->geometry().left());
        // The buttons share one width although their captions differ in length.
        EXPECT_EQ(ok->width(), cancel->width());
    }
}

TEST(MessageDlgTest, ServiceShowsTheDialogModallyAndAnswersTheButton)
{
    whenModal([](QWidget *modal) {
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Warning"));
        modal->findChild<TVmxButton *>(QStringLiteral("No"))->click();
    });
    EXPECT_EQ(MessageDlg(QStringLiteral("Save changes?"), TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel), mrNo);

    // The set holds both No and Cancel, and Escape must answer Cancel.
    whenModal([](QWidget *modal) { pressKey(modal, Qt::Key_Escape); });
    EXPECT_EQ(MessageDlg(QStringLiteral("Save changes?"), TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel), mrCancel);
}

// Keeps each request's context number and file in call order, so that a test can compare the exact
// list and notice a second or a lacking call.
class RecordingHelp : public IHelpSystem
{
public:
    bool ShowHelpContext(int helpContext, const QString &helpFile) override
    {
        shown.emplace_back(helpContext, helpFile);
        return true;
    }
    std::vector<std::pair<int, QString>> shown;
};

TEST(MessageDlgTest, HelpShowsTheDialogsContextAndLeavesTheQuestionOpen)
{
    auto help = std::make_shared<RecordingHelp>();
    ScopedService<IHelpSystem> fake(help);
    // The recorder is captured by value, which shares its ownership. Help must not end the dialog,
    // so the callback still has to press OK for the blocking call to return.
    whenModal([help](QWidget *modal) {
        modal->findChild<TVmxButton *>(QStringLiteral("Help"))->click();
        EXPECT_TRUE(modal->isVisible()); // still asking
        modal->findChild<TVmxButton *>(QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(MessageDlgPosHelp(QStringLiteral("Proceed?"), TMsgDlgType::mtInformation, mbOK | mbHelp, 1207, -1, -1,
                                QStringLiteral("/opt/help/manual.html")),
              mrOk);
    // One click must give exactly one request, with number 1207 and the file unchanged.
    EXPECT_EQ(help->shown, (std::vector<std::pair<int, QString>>{{1207, QStringLiteral("/opt/help/manual.html")}}));
}

} // namespace
