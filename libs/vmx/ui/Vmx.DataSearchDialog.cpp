/*
 * Adds one row to the text search dialog for choosing the columns to search, and offers the result
 * as the IDataSearchDialog service. A caller fills a TDataSearchDialogData and calls Execute,
 * which copies it into a form on the stack, runs it modally and copies the answers back only after
 * OK. Columns live in two places: FSelectedFields holds the plain names, the combo box a quoted,
 * comma-separated text. SelectFields writes the text from the names; nothing here turns typed text
 * back into names.
 */
#include "Vmx.DataSearchDialog.h"

#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.DataSearch.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.Panel.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UxGuide.h"

#include <QApplication>

namespace vmx {

TfrmDataSearchDialog::TfrmDataSearchDialog(QWidget *owner) : TfrmTextSearchDialog(owner)
{
    // While the base constructor runs, a virtual call reaches only the base's own CreateControls,
    // so the fields row needs this second call from here.
    CreateControls();
}

void TfrmDataSearchDialog::CreateControls()
{
    // Directly below the search row: created after it on the same side.
    FFieldsPanel = NewPanel(this, "FFieldsPanel", TAlign::alTop);
    FSearchInFieldsLabel =
        NewRowLabel(FFieldsPanel, "FSearchInFieldsLabel", Localize(QStringLiteral("Search in fields:")));
    FSelectFieldsButton = new TVmxButton(FFieldsPanel);
    FSelectFieldsButton->setObjectName(QStringLiteral("FSelectFieldsButton"));
    FSelectFieldsButton->SetCaption(QStringLiteral("..."));
    SetAlign(FSelectFieldsButton, TAlign::alRight);
    FFieldsComboBox = NewHistoryCombo(FFieldsPanel, "FFieldsComboBox");
    FSearchInFieldsLabel->setBuddy(FFieldsComboBox);
    // The two calls chain the tab order: search text, fields box, then the "..." button.
    setTabOrder(FSearchTextComboBox, FFieldsComboBox);
    setTabOrder(FFieldsComboBox, FSelectFieldsButton);
    connect(FSelectFieldsButton, &QPushButton::clicked, this, [this] { GuardedCall([this] { SelectFields(); }); });
    // Rows of a grid have no selected text.
    FSearchSelectedOnlyCheckBox->setVisible(false);
    FSearchSelectedOnlyCheckBox->hide();
}

QString TfrmDataSearchDialog::FieldsText() const { return FFieldsComboBox->currentText(); }
void TfrmDataSearchDialog::SetFieldsText(const QString &value) { FFieldsComboBox->SetText(value); }
QString TfrmDataSearchDialog::FieldsTextHistory() const { return HistoryText(FFieldsComboBox->Items()); }
void TfrmDataSearchDialog::SetFieldsTextHistory(const QString &value) { SetHistory(FFieldsComboBox, value); }

void TfrmDataSearchDialog::SelectFields()
{
    // The vmx:: prefix is needed: a plain SelectFields here would name this method, not the free
    // function.
    vmx::SelectFields(FAvailableFields, FDisplayNames, FSelectedFields, Localize(QStringLiteral("Select fields")));
    // Written even after a cancel, from the unchanged selection.
    QStringList quoted = FSelectedFields;
    // Quotes a copy, so FSelectedFields keeps the bare names that the next selection and Execute's
    // caller work with.
    QuoteIdentifiers(quoted);
    FFieldsComboBox->SetText(quoted.join(QStringLiteral(", ")));
}

void TfrmDataSearchDialog::FormCloseQuery()
{
    TfrmTextSearchDialog::FormCloseQuery();
    KeepInHistory(FFieldsComboBox, false);
}

int TfrmDataSearchDialog::RowsHeight() const
{
    // Counts the panel's current height, so the result is right only once ArrangeControls has
    // fixed it.
    return TfrmTextSearchDialog::RowsHeight() + FFieldsPanel->height();
}

QList<TVmxLabel *> TfrmDataSearchDialog::RowLabels() const
{
    return TfrmTextSearchDialog::RowLabels() << FSearchInFieldsLabel;
}

void TfrmDataSearchDialog::ArrangeControls()
{
    // The row is sized before the base arranges the rest, so that RowsHeight already includes it
    // by then. The panel holds one box plus the gap above it: with a box of 21 and a gap of 11 it
    // is 32 high, and the top margin of 11 leaves exactly 21 for the controls.
    auto g = GetUxGuide();
    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    const int unrelated = g->GetSpacingUnrelatedControlsVert();
    const int boxHeight = g->GetTextBoxHeight();
    FFieldsPanel->setFixedHeight(boxHeight + unrelated);
    SetMargins(FSearchInFieldsLabel, marginH, unrelated, 0, 0);
    SetMargins(FFieldsComboBox, g->GetSpacingTextLabelHorz(), unrelated, g->GetSpacingRelatedControlsHorz(), 0);
    FFieldsComboBox->setFixedHeight(boxHeight);
    FSelectFieldsButton->setFixedSize(boxHeight, boxHeight);
    SetMargins(FSelectFieldsButton, 0, unrelated, marginH, 0);
    TfrmTextSearchDialog::ArrangeControls();
}

namespace {

class TDataSearchDialogVcl : public IDataSearchDialog
{
public:
    using Interfaces = InterfaceList<IDataSearchDialog>;

    // Returns false on anything but mrOk and then leaves data as it was. AvailableFields and
    // DisplayNames only go in; the other members travel both ways, so a new option needs a line in
    // both blocks.
    bool Execute(TDataSearchDialogData &data) override
    {
        TfrmDataSearchDialog form(QApplication::activeWindow());
        form.SetSearchBackwards(data.SearchBackwards);
        form.SetSearchCaseSensitive(data.SearchCaseSensitive);
        form.SetSearchFromCursor(data.SearchFromCursor);
        form.SetSearchWholeWords(data.SearchWholeWords);
        form.SetSearchRegularExpression(data.SearchRegularExpression);
        form.SetSearchText(data.SearchText);
        form.SetSearchTextHistory(data.SearchTextHistory);
        form.FSelectedFields = data.SelectedFields;
        form.FAvailableFields = data.AvailableFields;
        form.FDisplayNames = data.DisplayNames;
        form.SetFieldsText(data.FieldsText);
        form.SetFieldsTextHistory(data.FieldsTextHistory);
        if (form.exec() != mrOk)
            return false;
        data.SearchBackwards = form.SearchBackwards();
        data.SearchCaseSensitive = form.SearchCaseSensitive();
        data.SearchFromCursor = form.SearchFromCursor();
        data.SearchWholeWords = form.SearchWholeWords();
        data.SearchRegularExpression = form.SearchRegularExpression();
        data.SearchText = form.SearchText();
        data.SearchTextHistory = form.SearchTextHistory();
        data.SelectedFields = form.FSelectedFields;
        data.FieldsText = form.FieldsText();
        data.FieldsTextHistory = form.FieldsTextHistory();
        return true;
    }
};

} // namespace

namespace datasearchdialog {
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TDataSearchDialogVcl>>();
}
} // namespace datasearchdialog

} // namespace vmx
