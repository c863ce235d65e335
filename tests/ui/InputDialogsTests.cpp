/*
 * Opens the text, password, folder and option dialogs and checks what the caller gets back from
 * simulated user input. For a call that blocks, the test first registers a callback with
 * whenModal; the callback finds controls by object name, edits them and closes the dialog, after
 * which the test looks at the return value and the in-out string. Tests of enabling, echo modes
 * and geometry build the form directly and read its controls without a modal loop. Several tests
 * call the same function twice on one variable, so the second half depends on the value left by
 * the first.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Edit.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.OptionDialog.h"
#include "Vmx.Panel.h"
#include "Vmx.UxGuide.h"

#include <QDir>
#include <QFileDialog>

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

// Looks a control up by type and object name. The check is EXPECT_NE because ASSERT_NE works only
// in functions returning void; a missing control is reported by name and null is still returned.
template <class T>
T *child(QWidget *form, const char *name)
{
    T *found = form->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(GenericTextInputTest, EditDrivenToOkAndCancel)
{
    QString value = QStringLiteral("old");
    // Registered before the call, since GenericTextInput does not return until the dialog is
    // closed and the callback is what closes it.
    whenModal([](QWidget *modal) {
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Rename"));
        // A null value list must give a free edit, so no combo box may exist.
        EXPECT_EQ(modal->findChild<TVmxComboBox *>(), nullptr);
        auto *edit = child<TVmxEdit>(modal, "edValue");
        EXPECT_EQ(edit->text(), QStringLiteral("old"));
        edit->setText(QStringLiteral("new name"));
        child<TVmxButton>(modal, "btnOK")->click();
    });
    EXPECT_TRUE(GenericTextInput(QStringLiteral("Rename"), QStringLiteral("Name:"), nullptr, value));
    EXPECT_EQ(value, QStringLiteral("new name"));

    // This run starts from "new name". Escape must drop the typed "ignored" and leave the first
    // result in place.
    whenModal([](QWidget *modal) {
        child<TVmxEdit>(modal, "edValue")->setText(QStringLiteral("ignored"));
        pressKey(modal, Qt::Key_Escape);
    });
    EXPECT_FALSE(GenericTextInput(QStringLiteral("Rename"), QStringLiteral("Name:"), nullptr, value));
    EXPECT_EQ(value, QStringLiteral("new name"));
}

TEST(GenericTextInputTest, ValuesBecomeAFixedChoice)
{
    // A list without entries counts as no list: a free edit is made and the combo box pointer
    // stays null.
    const QStringList empty;
    TfrmGenericTextInput withEmptyList;
    withEmptyList.CreateControls(&empty, QStringLiteral("x"));
    EXPECT_NE(withEmptyList.edValue, nullptr);
    EXPECT_EQ(withEmptyList.cbValues, nullptr);

    const QStringList values{QStringLiteral("main"), QStringLiteral("temp"), QStringLiteral("aux")};
    TfrmGenericTextInput known;
    known.CreateControls(&values, QStringLiteral("temp"));
    ASSERT_NE(known.cbValues, nullptr);
    // A drop-down list takes no typing, so the result cannot be a text outside the values.
    EXPECT_EQ(known.cbValues->Style(), TVmxComboBox::csDropDownList);
    EXPECT_EQ(known.Value(), QStringLiteral("temp"));

    // A value not among them selects nothing, and OK gives the empty text.
    QString value = QStringLiteral("other");
    whenModal([](QWidget *modal) {
        EXPECT_EQ(child<TVmxComboBox>(modal, "cbValues")->currentIndex(), -1);
        pressKey(modal, Qt::Key_Return);
    });
    EXPECT_TRUE(GenericTextInput(QStringLiteral("Schema"), QStringLiteral("Schema:"), &values, value));
    EXPECT_EQ(value, QString());

    whenModal([](QWidget *modal) {
        // The value comes in empty from the previous run; index 2 picks the third entry, "aux".
        child<TVmxComboBox>(modal, "cbValues")->setCurrentIndex(2);
        child<TVmxButton>(modal, "btnOK")->click();
    });
    EXPECT_TRUE(GenericTextInput(QStringLiteral("Schema"), QStringLiteral("Schema:"), &values, value));
    EXPECT_EQ(value, QStringLiteral("aux"));
}

TEST(GenericTextInputTest, ButtonsStandOkThenCancelAtTheRightEdge)
{
    TfrmGenericTextInput form;
    form.CreateControls(nullptr, QString());
    // Geometry is final only after the form is shown and the pending layout events have run.
    form.show();
    processPendingEvents();
    const QRect ok = form.btnOK->geometry();
    const QRect cancel = form.btnCancel->geometry();
    EXPECT_LT(ok.right(), cancel.left());
    // Mapped to the form, so that the rows compare in one coordinate system whatever the buttons'
    // parents are.
    EXPECT_EQ(form.btnOK->mapTo(&form, QPoint(0, 0)).y(), form.btnCancel->mapTo(&form, QPoint(0, 0)).y());
    // Maps the point just past Cancel's right edge into the form. With a form 400 wide and that
    // point at 388, the gap is 12.
    const int rightGap = form.width() - form.btnCancel->mapTo(&form, QPoint(cancel.width(), 0)).x();
    EXPECT_EQ(rightGap, GetUxGuide()->GetSpacingDialogBoxMarginHorz());
    // The guide's button width is a minimum; a longer caption may widen the button.
    EXPECT_GE(form.btnOK->width(), GetUxGuide()->GetCommandButtonWidth());
}

TEST(PasswordInputTest, ConfirmationGatesOkAndShowCharactersReveals)
{
    TfrmPasswordInput form;
    form.CreateControls(QStringLiteral("Key:"), QStringLiteral("Confirm key:"), true);
    EXPECT_EQ(form.edValue->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.edConfirmValue->echoMode(), QLineEdit::Password);
    form.edValue->setText(QStringLiteral("secret"));
    // The confirmation is still empty here and so differs from "secret".
    EXPECT_FALSE(form.btnOK->isEnabled());
    form.edConfirmValue->setText(QStringLiteral("Secret"));
    EXPECT_FALSE(form.btnOK->isEnabled()); // case matters
    form.edConfirmValue->setText(QStringLiteral("secret"));
    EXPECT_TRUE(form.btnOK->isEnabled());

    // One check box switches the echo mode of both edits, in both directions.
    form.cbShowChars->setChecked(true);
    EXPECT_EQ(form.edValue->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(form.edConfirmValue->echoMode(), QLineEdit::Normal);
    form.cbShowChars->setChecked(false);
    EXPECT_EQ(form.edValue->echoMode(), QLineEdit::Password);

    // Without confirmation OK does not compare the edits: it is enabled while the password is
    // empty, and stays so with "a" against an empty confirmation.
    TfrmPasswordInput single;
    single.CreateControls(QStringLiteral("Key:"), QStringLiteral("Confirm key:"), false);
    EXPECT_TRUE(single.btnOK->isEnabled());
    single.edValue->setText(QStringLiteral("a"));
    EXPECT_TRUE(single.btnOK->isEnabled());
    // isHidden reads the panel's own flag. The form is never shown, so isVisible would be false
    // for any panel.
    EXPECT_TRUE(single.pnlConfirmValue->isHidden());
    // Both edits start at the same x.
    EXPECT_EQ(single.edValue->mapTo(&single, QPoint()).x(), single.edConfirmValue->mapTo(&single, QPoint()).x());
}

TEST(PasswordInputTest, DrivenToOkAndCancelNeverShowingTheIncomingPassword)
{
    QString password = QStringLiteral("incoming");
    whenModal([](QWidget *modal) {
        auto *edit = child<TVmxEdit>(modal, "edValue");
        // The dialog opens blank although the caller passes "incoming", so a stored password is
        // not put on screen.
        EXPECT_TRUE(edit->text().isEmpty());
        edit->setText(QStringLiteral("k3y"));
        child<TVmxEdit>(modal, "edConfirmValue")->setText(QStringLiteral("k3y"));
        pressKey(modal, Qt::Key_Return);
    });
    EXPECT_TRUE(PasswordInput(QStringLiteral("Encrypt"), QStringLiteral("Key:"), QStringLiteral("Again:"), true, password));
    EXPECT_EQ(password, QStringLiteral("k3y"));

    // Cancel must keep "k3y" from the first run, not take "other".
    whenModal([](QWidget *modal) {
        child<TVmxEdit>(modal, "edValue")->setText(QStringLiteral("other"));
        child<TVmxButton>(modal, "btnCancel")->click();
    });
    EXPECT_FALSE(PasswordInput(QStringLiteral("Encrypt"), QStringLiteral("Key:"), QString(), false, password));
    EXPECT_EQ(password, QStringLiteral("k3y"));
}

TEST(BrowseForFolderTest, CancelClearsAndOkReturnsTheWholePath)
{
    // The callbacks cast the modal widget to QFileDialog and drive it, which needs Qt's own dialog
    // instead of the platform's.
    SetUseNativeFileDialogs(false);
    TempDir temp;
    QString deep = temp.path();
    // Each pass adds 26 characters. From a 20-character temporary path the lengths run 46, 72, 98,
    // 124, 150, and the loop stops at 150, the first above 140.
    while (deep.size() <= 140)
        deep += QStringLiteral("/a_rather_long_folder_name");
    ASSERT_TRUE(QDir().mkpath(deep));

    QString directory = temp.path();
    // Unlike text and password input, cancelling here empties the caller's string.
    whenModal([](QWidget *modal) { qobject_cast<QFileDialog *>(modal)->reject(); });
    EXPECT_FALSE(BrowseForFolder(QStringLiteral("Folder"), directory));
    EXPECT_TRUE(directory.isEmpty());

    directory = deep;
    whenModal([](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Folder"));
        // QFileDialog declares accept protected, while it is public in QDialog. The cast makes the
        // call possible, and as accept is virtual the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    EXPECT_TRUE(BrowseForFolder(QStringLiteral("Folder"), directory));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, which would make equal folders differ as text.
    EXPECT_EQ(QDir(directory).canonicalPath(), QDir(deep).canonicalPath());
}

TEST(OptionDialogTest, PendingChangesAnswers)
{
    const QStringList options{QStringLiteral("Apply"), QStringLiteral("Do not apply"), QStringLiteral("Cancel")};
    struct Case
    {
        const char *way;
        std::function<void(QWidget *)> act;
        int expected;
    };
    // The default index is 0 and the cancel index 2. Enter answers 0, Escape and closing the
    // window both answer 2, and a click answers the button's own index.
    const Case cases[] = {
        {"Enter", [](QWidget *m) { pressKey(m, Qt::Key_Return); }, 0},
        {"Escape", [](QWidget *m) { pressKey(m, Qt::Key_Escape); }, 2},
        {"close", [](QWidget *m) { m->close(); }, 2},
        {"click", [](QWidget *m) { static_cast<TfrmOptionDialog *>(m)->Buttons[1]->click(); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.way);
        // GetOption blocks in each pass, so each pass needs its own callback beforehand.
        whenModal(c.act);
        EXPECT_EQ(GetOptionDialog()->GetOption(QStringLiteral("Taviro"), QStringLiteral("Pending changes"), options, 0, 2),
                  c.expected);
    }
}

TEST(OptionDialogTest, ButtonsDecideTheWidthAndOddActionsStillCancel)
{
    const QStringList options{QStringLiteral("Commit"), QStringLiteral("Rollback"), QStringLiteral("Cancel")};
    // The text is 500 characters without a space, yet the button row must fill the form exactly
    // between the margins, so the text may not widen it.
    TfrmOptionDialog form(QStringLiteral("Taviro"), QString(500, u'w'), options, 0, 2);
    form.show();
    processPendingEvents();
    const QRect first = form.Buttons.front()->geometry();
    const QRect last = form.Buttons.back()->geometry();
    const int margin = GetUxGuide()->GetSpacingDialogBoxMarginHorz();
    EXPECT_EQ(first.left(), margin);
    // QRect::right() is the last pixel inside the button. In a form 300 wide with that pixel at
    // 289, 300 - 1 - 289 leaves a margin of 10.
    EXPECT_EQ(form.width() - 1 - last.right(), margin);
    EXPECT_LT(form.Buttons[0]->geometry().right(), form.Buttons[1]->geometry().left());
    EXPECT_TRUE(form.Buttons[0]->isDefault());
    EXPECT_TRUE(form.Buttons[2]->Cancel());
    form.close();

    // No answers: only closing is possible, which gives the cancel index; indexes outside the
    // answers leave no default and no cancel button.
    whenModal([](QWidget *m) { m->close(); });
    EXPECT_EQ(GetOptionDialog()->GetOption(QStringLiteral("T"), QStringLiteral("P"), {}, 0, 3), 3);
    whenModal([](QWidget *m) {
        auto *dialog = static_cast<TfrmOptionDialog *>(m);
        EXPECT_EQ(dialog->DefaultButton(), nullptr);
        EXPECT_EQ(dialog->CancelButton(), nullptr);
        pressKey(m, Qt::Key_Escape); // nothing to press: stays open
        EXPECT_TRUE(m->isVisible());
        m->close();
    });
    // The cancel index is returned as passed: closing gives 9 although there are just three
    // answers.
    EXPECT_EQ(GetOptionDialog()->GetOption(QStringLiteral("T"), QStringLiteral("P"), options, 7, 9), 9);
}

} // namespace
