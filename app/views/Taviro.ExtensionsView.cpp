/*
 * Lays out three read-only grids, one box above and two side by side below, with a splitter to
 * size the upper box. Each grid reads through a data source owned by the view, and the dataset
 * properties only pass their values to those sources. Margins and the splitter's height come from
 * the UX guide through applyLayout, while the split of the lower half is worked out again on each
 * resize. The destructor undoes the guide registration and detaches the grids before the members
 * go.
 */
#include "Taviro.ExtensionsView.h"

#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.CheckBox.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.DataSet.h"
#include "Vmx.Panel.h"
#include "Vmx.Splitter.h"
#include "Vmx.UxGuide.h"

#include <QFontMetrics>
#include <QMenu>

namespace taviro {

using vmx::SetAlign;
using vmx::TAlign;

TTaviroExtensionsView::TTaviroExtensionsView(QWidget *owner)
    : vmx::TViewPanel(owner),
      FExtensionsDataSource(std::make_unique<vmx::TDataSource>()),
      FFunctionsDataSource(std::make_unique<vmx::TDataSource>()),
      FCollationsDataSource(std::make_unique<vmx::TDataSource>())
{
    PlaceTabView(this, owner, false);
    setFrameShape(QFrame::NoFrame);

    FMainPanel = NewPanel(this, QStringLiteral("FMainPanel"));
    FMainPanel->setAutoFillBackground(true);
    SetAlign(FMainPanel, TAlign::alClient);

    FExtensionPopupMenu = new QMenu(this);
    FExtensionPopupMenu->setObjectName(QStringLiteral("ExtensionGridPopupMenu"));
    vmx::PropertyBinding()->Add(&GetSettings(), QStringLiteral("MenuFont"), FExtensionPopupMenu, QStringLiteral("font"));

    FExtensionsGroupBox = newBox(QStringLiteral("FExtensionsGroupBox"), QStringLiteral("Extensions"));
    SetAlign(FExtensionsGroupBox, TAlign::alTop);
    FExtensionsGrid = newGrid(FExtensionsGroupBox, FExtensionsDataSource.get(), QStringLiteral("FExtensionsGrid"));
    FExtensionsGrid->SetCellAutoHeight(true);
    // The callback holds a guarded pointer, so it returns null rather than a dangling menu once
    // the menu is destroyed.
    SetPopupMenu(FExtensionsGrid, [menu = QPointer<QMenu>(FExtensionPopupMenu)] { return menu.data(); });

    FHorzSplitter = new vmx::TVmxSplitter(FMainPanel);
    FHorzSplitter->setObjectName(QStringLiteral("FHorzSplitter"));
    FHorzSplitter->SetAlign(TAlign::alTop);
    FHorzSplitter->SetResizeStyle(vmx::TVmxSplitter::rsLine);
    // Names the box whose height the splitter changes when dragged.
    FHorzSplitter->SetControl(FExtensionsGroupBox);

    FFunctionsGroupBox = newBox(QStringLiteral("FFunctionsGroupBox"), QStringLiteral("Functions"));
    SetAlign(FFunctionsGroupBox, TAlign::alLeft);
    FFunctionsGrid = newGrid(FFunctionsGroupBox, FFunctionsDataSource.get(), QStringLiteral("FFunctionsGrid"));

    FCollationsGroupBox = newBox(QStringLiteral("FCollationsGroupBox"), QStringLiteral("Collations"));
    SetAlign(FCollationsGroupBox, TAlign::alClient);
    FCollationsGrid = newGrid(FCollationsGroupBox, FCollationsDataSource.get(), QStringLiteral("FCollationsGrid"));

    // The default is eight text lines, 128 pixels for a 16-pixel line. It must be set before
    // Persist, or it would overwrite the user's stored height.
    FExtensionsGroupBox->SetHeight(8 * QFontMetrics(font()).height());
    // A stored height replaces the default at once; every later resize is stored.
    vmx::PropertyBinding()->Persist(FExtensionsGroupBox, QStringLiteral("Height"),
                                    QLatin1String(ExtensionsGridHeightKey), QStringLiteral("OnResize"));

    // With the service, applyLayout is registered as a callback with this view as its target;
    // without it, the layout is applied directly.
    FGuideNotify = vmx::FindService<vmx::IUxGuideNotify>();
    if (FGuideNotify)
        FGuideNotify->Add(this, &TTaviroExtensionsView::applyLayout);
    else
        applyLayout(this);
}

// The registration must be withdrawn with the same target and function as it was made, or the
// service would keep a pointer to a destroyed view. The grids are child widgets, deleted by the
// QWidget destructor only after the data source members are gone, hence the detaching here.
TTaviroExtensionsView::~TTaviroExtensionsView()
{
    if (FGuideNotify)
        FGuideNotify->Remove(this, &TTaviroExtensionsView::applyLayout);
    // The grids let go of the data sources before these go.
    for (vmx::TVmxDBGridDX *grid : {FExtensionsGrid, FFunctionsGrid, FCollationsGrid})
        grid->SetDataSource(nullptr);
}

// The box becomes a child of FMainPanel, so the panel has to be made first.
vmx::TVmxGroupBox *TTaviroExtensionsView::newBox(const QString &name, const QString &title)
{
    auto *box = new vmx::TVmxGroupBox(FMainPanel);
    box->setObjectName(name);
    box->setTitle(title);
    return box;
}

// The grid only borrows the data source, which stays with the view; the box owns the grid as its
// parent.
vmx::TVmxDBGridDX *TTaviroExtensionsView::newGrid(vmx::TVmxGroupBox *box, vmx::TDataSource *source, const QString &name)
{
    auto *grid = new vmx::TVmxDBGridDX(box);
    grid->setObjectName(name);
    SetAlign(grid, TAlign::alClient);
    grid->SetDataSource(source);
    grid->SetReadOnly(true);
    // The second column (the entry point, the installer) takes the width the others leave.
    grid->SetStretchColumn(1);
    return grid;
}

// Static, taking a plain QObject, so that it can serve as the guide's callback. The cast is
// unchecked, so target must be a view of this class, and the boxes, grids and splitter must
// already exist.
void TTaviroExtensionsView::applyLayout(QObject *target)
{
    auto *view = static_cast<TTaviroExtensionsView *>(target);
    auto g = vmx::GetUxGuide();
    const int h = g->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = g->GetSpacingSmallestSpaceBetweenControlsVert();
    for (QWidget *control : std::initializer_list<QWidget *>{
             view->FExtensionsGroupBox, view->FFunctionsGroupBox, view->FCollationsGroupBox, view->FExtensionsGrid,
             view->FFunctionsGrid, view->FCollationsGrid})
        vmx::SetMargins(control, h, v, h, v);
    view->FHorzSplitter->setFixedHeight(g->GetDefaultSplitterHeight());
    // The splitter is inset four times as far as the boxes at its sides: 24 pixels when h is 6.
    vmx::SetMargins(view->FHorzSplitter, 4 * h, 0, 4 * h, 0);
    view->shareLowerWidth();
}

// Fixes only the functions box; the collations box is client-aligned and takes what is left,
// including an odd pixel. With a width of 618 and h of 6, (618 - 3 * 6) / 2 gives 300. In a very
// narrow view the difference turns negative, and the lower bound of 0 keeps the width valid.
void TTaviroExtensionsView::shareLowerWidth()
{
    const int h = vmx::GetUxGuide()->GetSpacingSmallestSpaceBetweenControlsHorz();
    FFunctionsGroupBox->setFixedWidth(std::max(0, (width() - 3 * h) / 2));
}

// A fixed width doesn't follow the view by itself, so the share is computed again after the base
// class has handled the resize.
void TTaviroExtensionsView::resizeEvent(QResizeEvent *event)
{
    vmx::TViewPanel::resizeEvent(event);
    shareLowerWidth();
}

// The view keeps no dataset pointer of its own; the data source is the one place that holds it.
vmx::TDataSet *TTaviroExtensionsView::ExtensionsDataSet() const
{
    return FExtensionsDataSource->DataSet();
}

// Changing the dataset leaves the grid tied to the same data source, so the grid needs no new
// wiring.
void TTaviroExtensionsView::SetExtensionsDataSet(vmx::TDataSet *value)
{
    FExtensionsDataSource->SetDataSet(value);
}

vmx::TDataSet *TTaviroExtensionsView::FunctionsDataSet() const
{
    return FFunctionsDataSource->DataSet();
}

void TTaviroExtensionsView::SetFunctionsDataSet(vmx::TDataSet *value)
{
    FFunctionsDataSource->SetDataSet(value);
}

vmx::TDataSet *TTaviroExtensionsView::CollationsDataSet() const
{
    return FCollationsDataSource->DataSet();
}

void TTaviroExtensionsView::SetCollationsDataSet(vmx::TDataSet *value)
{
    FCollationsDataSource->SetDataSet(value);
}

} // namespace taviro
