#include "Taviro.DataView.h"

#include "Taviro.DBGrid.h"
#include "Taviro.MetadataList.h"
#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Localizer.h"
#include "Vmx.Memo.h"
#include "Vmx.Panel.h"
#include "Vmx.UxGuide.h"

#include <QFont>
#include <QTableView>
#include <QToolButton>

namespace taviro {

using namespace vmx;

TTaviroDataView::TTaviroDataView(QWidget *owner) : TViewPanel(owner), FDataSource(std::make_unique<TDataSource>())
{
    setFrameShape(QFrame::NoFrame);
    FGuide = GetUxGuide();
    if (auto *notifier = dynamic_cast<INotifyPropertyChanged *>(FGuide.get()))
        notifier->AddObserver(TPropertyChangedEvent(this, &TTaviroDataView::uxGuideChanged));
    FDataSource->OnStateChange = [this](TDataSource &) { refreshTextResults(); };

    FGridResultsPanel = new TVmxPanel(this);
    FGridResultsPanel->setObjectName(QStringLiteral("GridResultsPanel"));
    SetAlign(FGridResultsPanel, TAlign::alClient);
    FTopPanel = new TVmxPanel(FGridResultsPanel);
    FTopPanel->setObjectName(QStringLiteral("TopPanel"));
    SetAlign(FTopPanel, TAlign::alTop);

    FGrid = new TSQLiteDBGrid(FGridResultsPanel);
    FGrid->setObjectName(QStringLiteral("Grid"));
    SetAlign(FGrid, TAlign::alClient);
    FGrid->SetDataSource(FDataSource.get());
    FGrid->SetShowFilter(true);
    FGrid->SetSorting(true);
    FGrid->setProperty("OnSortChange", QVariant::fromValue(TNotifyEvent(this, "gridSortChange")));
    FGrid->setProperty("OnDblClick", QVariant::fromValue(TNotifyEvent(this, "gridDblClick")));

    FNavigator = new TVmxDBNavigator(FTopPanel);
    FNavigator->setObjectName(QStringLiteral("Navigator"));
    SetAlign(FNavigator, TAlign::alLeft);
    FNavigator->SetDataSource(FDataSource.get());
    if (QToolButton *filter = FNavigator->Button(TVmxDBNavigator::nbFilter))
        filter->hide();
    FNavigator->setProperty("OnButtonClick",
                            QVariant::fromValue(TNavigatorButtonClickEvent(this, "navigatorButtonClick")));

    FRefreshButton = new TVmxButton(FTopPanel);
    FRefreshButton->setObjectName(QStringLiteral("RefreshButton"));
    FRefreshButton->SetCaption(Localize(QStringLiteral("Refresh")));
    FRefreshButton->SetAutoWidth(true);
    SetAlign(FRefreshButton, TAlign::alLeft);

    FTextResults = new TVmxMemo(this);
    FTextResults->setObjectName(QStringLiteral("TextResults"));
    FTextResults->setReadOnly(true);
    FTextResults->setLineWrapMode(QPlainTextEdit::NoWrap);
    FTextResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FTextResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetAlign(FTextResults, TAlign::alClient);

    applyLayout();
    updateVisibility();
}

TTaviroDataView::~TTaviroDataView()
{
    if (auto *notifier = dynamic_cast<INotifyPropertyChanged *>(FGuide.get()))
        notifier->RemoveObserver(TPropertyChangedEvent(this, &TTaviroDataView::uxGuideChanged));
    FDataSource->OnStateChange = nullptr;
    FGrid->SetDataSource(nullptr);
    FNavigator->SetDataSource(nullptr);
}

TDataSet *TTaviroDataView::DataSet() const
{
    return FDataSource->DataSet();
}

void TTaviroDataView::SetDataSet(TDataSet *value)
{
    FDataSource->SetDataSet(value);
}

bool TTaviroDataView::ShowFilter() const { return FGrid->ShowFilter(); }
void TTaviroDataView::SetShowFilter(bool value) { FGrid->SetShowFilter(value); }
bool TTaviroDataView::CellSelect() const { return FGrid->CellSelect(); }
void TTaviroDataView::SetCellSelect(bool value) { FGrid->SetCellSelect(value); }
bool TTaviroDataView::ShowCellHints() const { return FGrid->ShowCellHints(); }
void TTaviroDataView::SetShowCellHints(bool value) { FGrid->SetShowCellHints(value); }
bool TTaviroDataView::CellAutoHeight() const { return FGrid->CellAutoHeight(); }
void TTaviroDataView::SetCellAutoHeight(bool value) { FGrid->SetCellAutoHeight(value); }
bool TTaviroDataView::ImmediateEditor() const { return FGrid->ImmediateEditor(); }
void TTaviroDataView::SetImmediateEditor(bool value) { FGrid->SetImmediateEditor(value); }
bool TTaviroDataView::ShowImages() const { return FGrid->ShowImages(); }
void TTaviroDataView::SetShowImages(bool value) { FGrid->SetShowImages(value); }
bool TTaviroDataView::ShowNullValues() const { return FGrid->ShowNullValues(); }
void TTaviroDataView::SetShowNullValues(bool value) { FGrid->SetShowNullValues(value); }
bool TTaviroDataView::ShowHyperlinks() const { return FGrid->ShowHyperlinks(); }
void TTaviroDataView::SetShowHyperlinks(bool value) { FGrid->SetShowHyperlinks(value); }
bool TTaviroDataView::HighlightSuspiciousValues() const { return FGrid->HighlightSuspiciousValues(); }
void TTaviroDataView::SetHighlightSuspiciousValues(bool value) { FGrid->SetHighlightSuspiciousValues(value); }
bool TTaviroDataView::ShowEditButtons() const { return FGrid->ShowEditButtons(); }
void TTaviroDataView::SetShowEditButtons(bool value) { FGrid->SetShowEditButtons(value); }
TVmxHorzAlignment TTaviroDataView::HorzAlignment() const { return FGrid->HorzAlignment(); }
void TTaviroDataView::SetHorzAlignment(TVmxHorzAlignment value) { FGrid->SetHorzAlignment(value); }
TVmxVertAlignment TTaviroDataView::VertAlignment() const { return FGrid->VertAlignment(); }
void TTaviroDataView::SetVertAlignment(TVmxVertAlignment value) { FGrid->SetVertAlignment(value); }
TMetadataList *TTaviroDataView::MetadataList() const { return FGrid->MetadataList(); }
void TTaviroDataView::SetMetadataList(TMetadataList *value) { FGrid->SetMetadataList(value); }

void TTaviroDataView::SetShowResults(TShowResults value)
{
    if (FShowResults == value)
        return;
    FShowResults = value;
    updateVisibility();
    refreshTextResults();
}

void TTaviroDataView::SetMaxTextSize(int value)
{
    if (FMaxTextSize == value)
        return;
    FMaxTextSize = value;
    updateVisibility();
    refreshTextResults();
}

void TTaviroDataView::SetEditorFont(const TFont &value)
{
    FEditorFont = value;
    QFont font(value.Name());
    if (value.Size() > 0)
        font.setPointSize(value.Size());
    font.setBold(value.Style() & TFont::fsBold);
    font.setItalic(value.Style() & TFont::fsItalic);
    font.setUnderline(value.Style() & TFont::fsUnderline);
    font.setStrikeOut(value.Style() & TFont::fsStrikeOut);
    FTextResults->setFont(font);
}

QWidget *TTaviroDataView::GetFocusControl()
{
    return FGrid;
}

void TTaviroDataView::applyLayout()
{
    auto g = GetUxGuide();
    const int h = g->GetSpacingSmallestSpaceBetweenControlsHorz(), v = g->GetSpacingSmallestSpaceBetweenControlsVert();
    const int buttonHeight = g->GetCommandButtonHeight();
    FTopPanel->setFixedHeight(buttonHeight + 2 * v);
    SetMargins(FNavigator, h, v, h, v);
    FNavigator->setFixedWidth(buttonHeight * FNavigator->ButtonCount());
    SetMargins(FRefreshButton, h, v, h, v);
    SetMargins(FGrid, h, 0, h, v);
}

void TTaviroDataView::updateVisibility()
{
    const bool grid = FShowResults == srGrid;
    FTextResults->setVisible(!grid);
    FGridResultsPanel->setVisible(grid);
    FNavigator->setVisible(grid);
    if (grid) {
        SetAlign(FGrid, TAlign::alClient);
    } else {
        SetAlign(FGrid, TAlign::alNone);
        FGrid->resize(0, 0);
    }
}

void TTaviroDataView::refreshTextResults()
{
    // The rows as text come with the text tools of the views; until then the text mode shows
    // nothing rather than stale rows.
    if (FShowResults == srText)
        FTextResults->clear();
}

void TTaviroDataView::uxGuideChanged(QObject *, const QString &)
{
    applyLayout();
}

void TTaviroDataView::gridSortChange(QObject *)
{
    ApplyGridSortOrder(FGrid);
}

void TTaviroDataView::gridDblClick(QObject *)
{
    FOnGridDblClick.Invoke(FGrid->View());
}

void TTaviroDataView::navigatorButtonClick(QObject *, int Index, bool &Continue)
{
    if (Index != TVmxDBNavigator::nbDelete)
        return;
    Continue = false;
    FGrid->PromptDeleteSelectedRows();
}

} // namespace taviro
