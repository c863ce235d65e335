/*
 * Checks the column-picking form and the open/save dialog through their real widgets. The form
 * tests drive list selections and button clicks directly, then compare both lists and their
 * current items. Where a call blocks on a modal dialog, a handler passed to whenModal beforehand
 * inspects and closes that dialog, and the test then checks the return value and the data left
 * behind. The file dialog tests also cover the state kept between calls on one dialog object.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.SelectFields.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

QStringList items(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result.append(list->item(i)->text());
    return result;
}

// Gives an empty string when nothing is current. QString compares null and empty as equal, so ""
// in the step table means no current item.
QString current(const QListWidget *list)
{
    return list->currentItem() ? list->currentItem()->text() : QString();
}

TEST(SelectFieldsTest, OperationsMoveColumnsAndKeepSelectionsWhereTheyBelong)
{
    const QStringList offered{"id", "name", "created", "size", "owner"};
    // One action and the complete state expected after it. All steps run on the same form, so each
    // row starts from the lists the row before it left, and reordering rows changes the expected
    // results.
    struct Step
    {
        const char *action;
        const char *pickLeft;  // selected before the action, when set
        const char *pickRight;
        QStringList left, right;
        const char *leftCurrent, *rightCurrent;
    };
    // Removed fields go back to their place in the offered order, not to the end: removing "id"
    // gives id, created, size. Added fields are appended on the right. Moving the last item
    // "owner" out of the left list makes its new last item, "size", current.
    const Step steps[] = {
        {"start", nullptr, nullptr, {"created", "size", "owner"}, {"name", "id"}, "created", "name"},
        {"add", "owner", nullptr, {"created", "size"}, {"name", "id", "owner"}, "size", "owner"},
        {"up", nullptr, "owner", {"created", "size"}, {"name", "owner", "id"}, "size", "owner"},
        {"down", nullptr, "name", {"created", "size"}, {"owner", "name", "id"}, "size", "name"},
        {"remove", nullptr, "id", {"id", "created", "size"}, {"owner", "name"}, "id", "name"},
        {"addall", nullptr, nullptr, {}, {"owner", "name", "id", "created", "size"}, "", "owner"},
        {"removeall", nullptr, nullptr, {"id", "name", "created", "size", "owner"}, {}, "id", ""},
    };
    TfrmSelectFields form;
    for (const Step &step : steps) {
        // The expectations below are shared by every row, so the trace names the action in a
        // failure message.
        SCOPED_TRACE(step.action);
        const QString action = QString::fromLatin1(step.action);
        // A picked name must be in that list at this point, since front() needs a non-empty
        // result.
        if (step.pickLeft)
            form.lbAvailableFields->setCurrentItem(form.lbAvailableFields->findItems(step.pickLeft, Qt::MatchExactly).front());
        if (step.pickRight)
            form.lbSelectedFields->setCurrentItem(form.lbSelectedFields->findItems(step.pickRight, Qt::MatchExactly).front());
        if (action == "start")
            form.SetFields(offered, {"name", "id"});
        else if (action == "add")
            form.btnAdd->click();
        else if (action == "up")
            form.btnMoveUp->click();
        else if (action == "down")
            form.btnMoveDown->click();
        else if (action == "remove")
            form.btnRemove->click();
        else if (action == "addall")
            form.btnAddAll->click();
        else if (action == "removeall")
            form.btnRemoveAll->click();
        EXPECT_EQ(items(form.lbAvailableFields), step.left);
        EXPECT_EQ(items(form.lbSelectedFields), step.right);
        EXPECT_EQ(current(form.lbAvailableFields), QString::fromLatin1(step.leftCurrent));
        EXPECT_EQ(current(form.lbSelectedFields), QString::fromLatin1(step.rightCurrent));
        // The form's reported result must follow the displayed order, including moves.
        EXPECT_EQ(form.SelectedFieldNames(), step.right);
    }
}

TEST(SelectFieldsTest, ButtonStatesAndRemovingTheLastItem)
{
    TfrmSelectFields form;
    form.SetFields({}, {});
    for (TVmxButton *b : {form.btnAdd, form.btnAddAll, form.btnRemove, form.btnRemoveAll, form.btnMoveUp, form.btnMoveDown})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(form.btnOK->isEnabled());
    EXPECT_TRUE(form.btnCancel->isEnabled());

    form.SetFields({"a", "b", "c"}, {"a", "b", "c"});
    // Row 2 is the last of three, so the item can go up but not down.
    form.lbSelectedFields->setCurrentRow(2);
    EXPECT_TRUE(form.btnMoveUp->isEnabled());
    EXPECT_FALSE(form.btnMoveDown->isEnabled());
    form.btnRemove->click();
    EXPECT_EQ(current(form.lbSelectedFields), QStringLiteral("b")); // the new last
    EXPECT_EQ(current(form.lbAvailableFields), QStringLiteral("c")); // the returned one
    form.lbSelectedFields->setCurrentRow(0);
    EXPECT_FALSE(form.btnMoveUp->isEnabled());
    EXPECT_TRUE(form.btnMoveDown->isEnabled());
}

TEST(SelectFieldsTest, RoutineTranslatesNamesAndDropsUnknownOnes)
{
    const QStringList names{"c1", "c2", "c3"};
    const QStringList display{"Name", "Size", "Name"};
    // "c3" maps to "Name" and "c2" to "Size", while "gone" has no entry in names.
    QStringList selection{"c3", "gone", "c2"};

    whenModal([](QWidget *modal) {
        auto *form = static_cast<TfrmSelectFields *>(modal);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Select columns to display"));
        // The unknown column was dropped; the second "Name" shows once.
        EXPECT_EQ(items(form->lbSelectedFields), (QStringList{"Name", "Size"}));
        form->btnCancel->click();
    });
    EXPECT_FALSE(SelectFields(names, display, selection, QStringLiteral("Select columns to display")));
    // Cancel leaves the caller's list untouched, even the unknown "gone", so the second run below
    // starts from the same input.
    EXPECT_EQ(selection, (QStringList{"c3", "gone", "c2"}));

    whenModal([](QWidget *modal) { static_cast<TfrmSelectFields *>(modal)->btnOK->click(); });
    EXPECT_TRUE(SelectFields(names, display, selection, QStringLiteral("Select columns to display")));
    // "Name" goes back to the first column with that display name.
    EXPECT_EQ(selection, (QStringList{"c1", "c2"}));

    // "y" at index 1 has no display name beside it, and the error names that field.
    EXPECT_EQ(exceptionMessage([&] { RunSelectFields({"x", "y"}, {"X"}, selection, QString()); }),
              QStringLiteral("Field name not found: y"));
}

TEST(OpenDialogTest, EachRequestIsItsOwnDialog)
{
    // The handlers below need Qt's own dialog widgets, which a native dialog would not provide.
    SetUseNativeFileDialogs(false);
    auto first = GetService<IOpenDialog>();
    auto second = GetService<IOpenDialog>();
    first->SetFilter(QStringLiteral("SQL files (*.sql)|*.sql|All files (*.*)|*.*"));
    EXPECT_EQ(first->GetFilter(), QStringLiteral("SQL files (*.sql)|*.sql|All files (*.*)|*.*"));
    EXPECT_TRUE(second->GetFilter().isEmpty());
    EXPECT_TRUE(second->GetTitle().isEmpty());

    // Reading anything makes the dialog, after which its kind is fixed.
    auto third = GetService<IOpenDialog>();
    // Setting a file name is already enough to fix the kind, so the later switch throws and the
    // dialog stays an open dialog.
    third->SetFileName(QStringLiteral("proposed.sql"));
    EXPECT_EQ(exceptionMessage([&] { third->SetIsSaveDialog(true); }), QStringLiteral("Assertion failure"));
    EXPECT_FALSE(third->GetIsSaveDialog());
}

TEST(OpenDialogTest, SaveDialogConfirmsAndCancelKeepsTheProposal)
{
    SetUseNativeFileDialogs(false);
    TempDir temp;
    auto dialog = GetService<IOpenDialog>();
    // The kind has to be chosen before the other properties, because it can't change once the
    // dialog exists.
    dialog->SetIsSaveDialog(true);
    dialog->SetDefaultExt(QStringLiteral("sql"));
    dialog->SetFilter(QStringLiteral("SQL files (*.sql)|*.sql"));
    dialog->SetInitialDir(temp.path());
    dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt);
    dialog->SetTitle(QStringLiteral("Save script"));
    dialog->SetFileName(temp.file(QStringLiteral("proposed.sql")));

    whenModal([](QWidget *modal) {
        auto *fd = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(fd->windowTitle(), QStringLiteral("Save script"));
        fd->reject();
    });
    EXPECT_FALSE(dialog->Execute());
    // A cancelled run must not replace the file name set before it.
    EXPECT_EQ(dialog->GetFileName(), temp.file(QStringLiteral("proposed.sql")));

    whenModal([&](QWidget *modal) {
        auto *fd = qobject_cast<QFileDialog *>(modal);
        // Typed as a user would: the name without its extension.
        fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("chosen"));
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base still runs the file dialog's own handling.
        static_cast<QDialog *>(fd)->accept();
    });
    EXPECT_TRUE(dialog->Execute());
    // "chosen" gains the default extension "sql" and resolves against the temporary directory.
    EXPECT_EQ(dialog->GetFileName(), temp.file(QStringLiteral("chosen.sql")));
}

} // namespace
