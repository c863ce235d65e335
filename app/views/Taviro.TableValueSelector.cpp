/*
 * Shows the rows of one table in a modal dialog and hands back the chosen row's value of one
 * field. SelectTableValue runs the whole course: it builds the form, Load opens the query and
 * moves to the caller's present value, and Apply reads the field from the row that is current when
 * the dialog closes with OK. The query's current row is thus the selection itself, which is why
 * sorting has to restore it.
 */
#include "Taviro.TableValueSelector.h"

#include "Taviro.DBGrid.h"
#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Localizer.h"
#include "Vmx.Panel.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.UI.Tools.h"
#include "Vmx.UISettings.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QStyle>
#include <QTableView>

namespace taviro {

using namespace vmx;

TfrmTableValueSelector::TfrmTableValueSelector(QWidget *owner)
    : TViewForm(owner), FDataSource(std::make_unique<TDataSource>()), FQuery(std::make_unique<TDLQuery>())
{
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    SetPersistPlacement(true);
    resize(640, 480);
    setBackgroundRole(QPalette::Button);
    SetName(QStringLiteral("TableValueSelector"));

    FPanelMain = new TVmxPanel(this);
    FPanelMain->setObjectName(QStringLiteral("PanelMain"));
    SetAlign(FPanelMain, TAlign::alClient);
    FPanelRight = new TVmxPanel(FPanelMain);
    FPanelRight->setObjectName(QStringLiteral("PanelRight"));
    SetAlign(FPanelRight, TAlign::alRight);
    FOKButton = new TVmxButton(FPanelRight);
    FOKButton->setObjectName(QStringLiteral("OKButton"));
    FOKButton->SetCaption(Localize(QStringLiteral("OK")));
    // The modal result is what exec returns, and SelectTableValue accepts a choice only for mrOk.
    FOKButton->SetModalResult(mrOk);
    FOKButton->setDefault(true);
    SetAlign(FOKButton, TAlign::alTop);
    FCancelButton = new TVmxButton(FPanelRight);
    FCancelButton->setObjectName(QStringLiteral("CancelButton"));
    FCancelButton->SetCaption(Localize(QStringLiteral("Cancel")));
    FCancelButton->SetModalResult(mrCancel);
    FCancelButton->SetCancel(true);
    SetAlign(FCancelButton, TAlign::alTop);
    // The rows reach the grid through a chain: the query feeds the data source, and the data
    // source feeds the grid. It is joined here while the query is still closed; Load opens it
    // later.
    FDataSource->SetDataSet(FQuery.get());
    FDataGrid = new TVmxDBGridDX(FPanelMain);
    FDataGrid->setObjectName(QStringLiteral("DataGrid"));
    FDataGrid->SetReadOnly(true);
    FDataGrid->SetSorting(true);
    FDataGrid->SetDataSource(FDataSource.get());
    SetAlign(FDataGrid, TAlign::alClient);
    setTabOrder(FDataGrid, FOKButton);
    setTabOrder(FOKButton, FCancelButton);

    // Taken once: a picker stays as it opened.
    if (auto settings = GetVmxUISettings()) {
        FDataGrid->SetShowFilter(settings->GetShowFilter());
        FDataGrid->SetShowCellHints(settings->GetShowCellHints());
        FDataGrid->SetCellAutoHeight(settings->GetCellAutoHeight());
        FDataGrid->SetShowImages(settings->GetShowImages());
        FDataGrid->SetShowNullValues(settings->GetShowNullValues());
        FDataGrid->SetShowHyperlinks(settings->GetShowHyperlinks());
        FDataGrid->SetHighlightSuspiciousValues(settings->GetHighlightSuspiciousValues());
    }
    // The handler travels as a dynamic property holding the event, so the property name must stay
    // exactly as it is written here.
    FDataGrid->setProperty("OnSortChange", QVariant::fromValue(TNotifyEvent(this, "sortChanged")));
    applyLayout();
}

TfrmTableValueSelector::~TfrmTableValueSelector()
{
    // The grid is a child widget and is deleted by the base class destructor, after the members
    // that own the data source and the query are gone. Detaching it here keeps it from holding a
    // pointer to a dead data source.
    FDataGrid->SetDataSource(nullptr);
}

void TfrmTableValueSelector::Load(TDLSQLiteDatabase *Database, const QString &TableName, const Value &Value,
                                  const QString &FieldName)
{
    // The resource text ends in a blank of its own; the name follows after a single one.
    SetCaption(Localize(QStringLiteral("Select foreign key")) + u' ' + QuoteQualifiedNameIfNeeded(TableName) + u'.'
               + QuoteIdentifierIfNeeded(FieldName));
    setFont(GetUxGuide()->GetMainFont());
    FFieldName = FieldName;
    // Shows the wait cursor until this method returns, and so covers both opening the query and
    // the search.
    TWaitCursor wait;
    FQuery->SetDatabase(Database);
    FQuery->SetSQL(QStringLiteral("select * from ") + QuoteQualifiedNameIfNeeded(TableName));
    FQuery->SetReadOnly(true);
    FQuery->Open();
    // Starts the user on the row that the value refers to now. The outcome is not examined, so the
    // picker also opens for a value that the table does not hold.
    FQuery->Locate(FFieldName, Value, 0);
}

bool TfrmTableValueSelector::Apply(Value &Value) const
{
    // The type needs its namespace here because the parameter named Value hides it.
    const vmx::Value chosen = FQuery->FieldByName(FFieldName)->AsVariant();
    // Choosing the present value again counts as no change: with 5 passed in, row 5 returns false
    // and leaves Value alone, while row 7 stores 7 and returns true.
    if (chosen == Value)
        return false;
    Value = chosen;
    return true;
}

bool TfrmTableValueSelector::SelectTableValue(TDLSQLiteDatabase *Database, const QString &TableName, Value &Value,
                                              const QString &FieldName)
{
    TfrmTableValueSelector form(GetUxGuide()->GetMainForm());
    form.Load(Database, TableName, Value, FieldName);
    // Apply runs only after OK, so Cancel never touches Value. False therefore means either
    // cancelled or unchanged, and the caller cannot tell the two apart.
    return form.exec() == mrOk && form.Apply(Value);
}

void TfrmTableValueSelector::sortChanged(QObject *)
{
    // Read before the new order is applied, because the search below needs the value of the row
    // that was current until then.
    const Value current = FQuery->Active() ? FQuery->FieldByName(FFieldName)->AsVariant() : Value();
    ApplyGridSortOrder(FDataGrid);
    if (FQuery->Active())
        FQuery->Locate(FFieldName, current, 0);
}

void TfrmTableValueSelector::applyLayout()
{
    auto g = GetUxGuide();
    const int marginH = g->GetSpacingDialogBoxMarginHorz(), marginV = g->GetSpacingDialogBoxMarginVert();
    const int buttonsV = g->GetSpacingBetweenButtonsVert(), buttonHeight = g->GetCommandButtonHeight();
    // The panel is as wide as the wider button plus a margin on both sides: optimal widths of 75
    // and 80 with a margin of 11 give 80 + 22 = 102.
    FPanelRight->setFixedWidth(std::max({FOKButton->GetOptimalWidth(), FCancelButton->GetOptimalWidth(), 0}) + 2 * marginH);
    FOKButton->setFixedHeight(buttonHeight);
    SetMargins(FOKButton, marginH, marginV, marginH, 0);
    FCancelButton->setFixedHeight(buttonHeight);
    SetMargins(FCancelButton, marginH, buttonsV, marginH, 0);
    // No right margin: the buttons in the panel beside the grid bring their own left margin, and a
    // second one would double the gap.
    SetMargins(FDataGrid, marginH, marginV, 0, marginV);
    QStyle *style = this->style();
    const int minHeight = 5 * buttonHeight + 4 * buttonsV + 2 * marginV + g->GetComboBoxHeight()
                          + style->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // Keeps the smallest size at 4 to 3. The multiplication must come first: 300 * 4 / 3 is 400,
    // whereas 4 / 3 alone is 1 in integer arithmetic.
    setMinimumSize(minHeight * 4 / 3, minHeight);
}

void TfrmTableValueSelector::resizeEvent(QResizeEvent *event)
{
    applyLayout();
    TViewForm::resizeEvent(event);
}

void TfrmTableValueSelector::showEvent(QShowEvent *event)
{
    TViewForm::showEvent(event);
    // The focus goes to the table view inside the grid, so that the arrow keys move through the
    // rows as soon as the dialog appears.
    FDataGrid->View()->setFocus();
}

} // namespace taviro
