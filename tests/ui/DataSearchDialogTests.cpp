/*
 * Drives the data search dialog in two ways: on a form the test builds and closes itself with
 * done(), and through ExecuteDataSearchDialog, where a callback handed to whenModal acts on the
 * form while that call is still running. Field selection goes to a fake IInputDialogs service, so
 * a click on the select button gets a prepared answer. The checks follow the fields text from that
 * answer or from typed text into the history, and from the form back into the caller's data.
 */
#include "UiTestSupport.h"

#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.DataSearch.h"
#include "Vmx.DataSearchDialog.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Labels.h"

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// The field selection answers with a given choice, or cancels.
class FakeFieldSelection : public IInputDialogs
{
public:
    // An empty optional stands for a cancel: SelectFields then returns false and leaves the
    // caller's selection alone. An optional holding an empty list would be a confirmed choice of
    // no fields.
    std::optional<QStringList> choice;
    QString caption;
    QStringList offered;
    bool GenericTextInput(const QString &, const QString &, const QStringList *, QString &) override { return false; }
    bool PasswordInput(const QString &, const QString &, const QString &, bool, QString &) override { return false; }
    bool BrowseForFolder(const QString &, QString &) override { return false; }
    bool SelectFields(const QStringList &names, const QStringList &, QStringList &selection,
                      const QString &caption) override
    {
        // Caption and offered names are stored before the cancel check, so they can be inspected
        // after either outcome.
        this->caption = caption;
        offered = names;
        if (!choice)
            return false;
        selection = *choice;
        return true;
    }
};

} // namespace

TEST(DataSearchDialogTest, ChosenFieldsAreListedQuotedAlsoAfterACancel)
{
    auto selection = std::make_shared<FakeFieldSelection>();
    // The test keeps its own shared pointer, which lets it change the answer between two clicks
    // while the service stays registered.
    ScopedService<IInputDialogs> service(selection);
    TfrmDataSearchDialog form;
    form.FAvailableFields = {QStringLiteral("id"), QStringLiteral("first name"), QStringLiteral("city")};
    form.FDisplayNames = {QStringLiteral("Id"), QStringLiteral("First name"), QStringLiteral("City")};

    selection->choice = QStringList{QStringLiteral("first name"), QStringLiteral("city")};
    form.FSelectFieldsButton->click();
    EXPECT_EQ(selection->caption, QStringLiteral("Select fields"));
    EXPECT_EQ(selection->offered, form.FAvailableFields);
    // The text is built from the field name "first name", not from the display name "First name",
    // and keeps the order of the selection.
    EXPECT_EQ(form.FieldsText(), QStringLiteral("[first name], [city]"));

    // A cancelled selection keeps the earlier choice, written again in the quoted form.
    form.SetFieldsText(QStringLiteral("typed by hand"));
    selection->choice.reset();
    form.FSelectFieldsButton->click();
    EXPECT_EQ(form.FieldsText(), QStringLiteral("[first name], [city]"));
}

TEST(DataSearchDialogTest, FieldsHistoryKeepsTenAndMovesARepeatToTheTopIgnoringCase)
{
    TfrmDataSearchDialog form;
    form.SetSearchText(QStringLiteral("x"));
    // Eleven accepted texts are one more than the history holds, so [c1] drops out at the far end.
    for (int i = 1; i <= 11; ++i) {
        form.SetFieldsText(QStringLiteral("[c%1]").arg(i));
        form.done(mrOk);
    }
    // Differs from the stored [c5] only in case. It replaces that entry, so the count stays at
    // ten, [c2] remains last and the new spelling is the one kept.
    form.SetFieldsText(QStringLiteral("[C5]"));
    form.done(mrOk);
    EXPECT_EQ(form.FieldsTextHistory(),
              QStringLiteral("[C5]\r\n[c11]\r\n[c10]\r\n[c9]\r\n[c8]\r\n[c7]\r\n[c6]\r\n[c4]\r\n[c3]\r\n[c2]"));
    EXPECT_EQ(form.FieldsText(), QStringLiteral("[C5]"));
}

TEST(DataSearchDialogTest, ServiceShowsTheFieldsRowWithoutSelectedTextOnly)
{
    TDataSearchDialogData data;
    data.SearchText = QStringLiteral("smith");
    data.FieldsText = QStringLiteral("[name]");
    data.FieldsTextHistory = QStringLiteral("[name]\r\n[city]");
    data.SelectedFields = {QStringLiteral("name")};
    data.AvailableFields = {QStringLiteral("name"), QStringLiteral("city")};
    data.DisplayNames = data.AvailableFields;
    data.SearchFromCursor = true;
    // Has to be set up before ExecuteDataSearchDialog, which returns only after the dialog is
    // closed; that is why the OK click is made in here. A failed ASSERT leaves just this lambda,
    // not the whole test.
    whenModal([](QWidget *modal) {
        auto *form = qobject_cast<TfrmDataSearchDialog *>(modal);
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->FSearchSelectedOnlyCheckBox->isVisible());
        EXPECT_TRUE(form->FRegularExpressionCheckBox->isVisible());
        EXPECT_TRUE(form->SearchFromCursor());
        // The rows line up, and "..." is square at the right.
        EXPECT_EQ(form->FSearchForLabel->width(), form->FSearchInFieldsLabel->width());
        EXPECT_EQ(form->FSearchTextComboBox->mapTo(form, QPoint()).x(), form->FFieldsComboBox->mapTo(form, QPoint()).x());
        EXPECT_EQ(form->FSelectFieldsButton->width(), form->FSelectFieldsButton->height());
        EXPECT_GT(form->FFieldsComboBox->mapTo(form, QPoint()).y(), form->FSearchTextComboBox->mapTo(form, QPoint()).y());
        form->SetFieldsText(QStringLiteral("[city]"));
        form->FOKButton->click();
    });
    ASSERT_TRUE(ExecuteDataSearchDialog(data));
    EXPECT_EQ(data.SearchText, QStringLiteral("smith"));
    EXPECT_EQ(data.FieldsText, QStringLiteral("[city]"));
    // [city] was already second in the history, so accepting it moves it up instead of listing it
    // twice.
    EXPECT_EQ(data.FieldsTextHistory, QStringLiteral("[city]\r\n[name]"));
    EXPECT_EQ(data.SearchTextHistory, QStringLiteral("smith"));
}
