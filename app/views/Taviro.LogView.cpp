/*
 * Puts a read-only grid above a strip with one button and hands the rest on: the data set goes
 * into the owned data source, a click becomes OnClear, and a change of sorting reorders the
 * in-memory table. The two handlers are looked up by name in the TNotifyEvents stored as
 * properties, so they have to stay invokable under those names. Spacing comes from applyLayout,
 * run by the guide's notification service or, without one, directly by the constructor.
 */
#include "Taviro.LogView.h"

#include "Taviro.DBGrid.h"
#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Localizer.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.Panel.h"
#include "Vmx.UxGuide.h"

namespace taviro {

using namespace vmx;

TTaviroLogView::TTaviroLogView(QWidget *owner) : TViewPanel(owner), FDataSource(std::make_unique<TDataSource>())
{
    PlaceTabView(this, owner, false);
    setFrameShape(QFrame::NoFrame);

    FGridResultsPanel = NewPanel(this, QStringLiteral("GridResultsPanel"));
    SetAlign(FGridResultsPanel, TAlign::alClient);
    FBottomPanel = NewPanel(FGridResultsPanel, QStringLiteral("BottomPanel"));
    SetAlign(FBottomPanel, TAlign::alBottom);

    FGrid = new TSQLiteDBGrid(FGridResultsPanel);
    FGrid->setObjectName(QStringLiteral("Grid"));
    SetAlign(FGrid, TAlign::alClient);
    FGrid->SetDataSource(FDataSource.get());
    FGrid->SetReadOnly(true);
    FGrid->SetSorting(true);
    FGrid->SetCellSelect(false);
    FGrid->SetCellAutoHeight(false);
    FGrid->SetShowHyperlinks(false);
    FGrid->SetShowNullValues(false);
    FGrid->SetShowImages(false);
    FGrid->SetHighlightSuspiciousValues(false);
    FGrid->SetShowFilter(false);
    FGrid->SetShowEditButtons(true);
    FGrid->setProperty("OnSortChange", QVariant::fromValue(TNotifyEvent(this, "gridSortChange")));
    SetDataPopupMenu(FGrid);

    FClearButton = new TVmxButton(FBottomPanel);
    FClearButton->setObjectName(QStringLiteral("ClearButton"));
    FClearButton->SetCaption(Localize(QStringLiteral("Clear")));
    FClearButton->SetAutoWidth(true);
    SetAlign(FClearButton, TAlign::alLeft);
    FClearButton->setProperty("OnClick", QVariant::fromValue(TNotifyEvent(this, "clearClick")));

    FGuideNotify = FindService<IUxGuideNotify>();
    if (FGuideNotify)
        FGuideNotify->Add(this, &TTaviroLogView::applyLayout);
    else
        applyLayout(this);
}

TTaviroLogView::~TTaviroLogView()
{
    // The service is shared and can outlive this view; left registered, applyLayout would be
    // handed a destroyed object.
    if (FGuideNotify)
        FGuideNotify->Remove(this, &TTaviroLogView::applyLayout);
    // The grid is a child widget and is deleted in the base destructor, after the members are
    // gone. It has to let go of the data source before the unique_ptr frees it.
    FGrid->SetDataSource(nullptr);
}

TDataSet *TTaviroLogView::DataSet() const
{
    return FDataSource->DataSet();
}

void TTaviroLogView::SetDataSet(TDataSet *value)
{
    FDataSource->SetDataSet(value);
}

bool TTaviroLogView::ShowCellHints() const
{
    return FGrid->ShowCellHints();
}

void TTaviroLogView::SetShowCellHints(bool value)
{
    FGrid->SetShowCellHints(value);
}

QWidget *TTaviroLogView::GetFocusControl()
{
    return FGrid;
}

void TTaviroLogView::applyLayout(QObject *target)
{
    // The cast holds because both the registration and the direct call pass a TTaviroLogView.
    auto *view = static_cast<TTaviroLogView *>(target);
    auto g = GetUxGuide();
    const int h = g->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = g->GetSpacingSmallestSpaceBetweenControlsVert();
    // Room for the button plus its margin above and below: a height of 23 with v = 4 gives 31.
    view->FBottomPanel->setFixedHeight(g->GetCommandButtonHeight() + 2 * v);
    SetControlMargins(view->FClearButton, h, v, h, v);
    SetControlMargins(view->FGrid, h, 0, h, v);
}

void TTaviroLogView::clearClick(QObject *)
{
    FOnClear.Invoke(this);
}

// The log is a table in memory: it sorts there, and with no column sorted goes back to the order
// the statements ran in (its first column, the running number).
void TTaviroLogView::gridSortChange(QObject *)
{
    auto *log = dynamic_cast<TDLMemDataSet *>(DataSet());
    // Besides skipping other kinds of data set, this guards the Fields()[0] below, which needs at
    // least one field.
    if (!log || !log->Active() || log->Fields().Count() == 0)
        return;
    QList<std::pair<QString, bool>> order = FGrid->SortedColumns();
    if (order.isEmpty())
        order.append({log->Fields()[0]->FieldName(), false});
    log->SortRecords(order);
}

} // namespace taviro
