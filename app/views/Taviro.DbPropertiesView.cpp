/*
 * Lays out three read-only grids and a row of buttons, and turns a double click or Enter on either
 * of the two lower grids into an edit event. Each grid reads from a data source owned by the view,
 * and the dataset properties only pass their value on to that source. The constructor builds the
 * controls once; applyLayout sets sizes and margins from the current UX guide and can run again
 * later. The width of the lower left box is worked out anew on each resize, and the right box
 * takes what is left. The destructor undoes the guide registration and detaches the grids before
 * the data sources are destroyed.
 */
#include "Taviro.DbPropertiesView.h"

#include "Taviro.ViewTools.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.DataSet.h"
#include "Vmx.Panel.h"
#include "Vmx.Splitter.h"
#include "Vmx.UxGuide.h"

#include <QFontMetrics>

namespace taviro {

using vmx::SetAlign;
using vmx::TAlign;

namespace {

// Forwards a grid's double click to one of the view's edit events.
class TEditForwarder : public QObject
{
    Q_OBJECT
public:
    // Holds a reference to the event and no copy, so a handler assigned to the view's property
    // later is still reached. The event must be a member of the view that is passed as owner.
    TEditForwarder(QObject *owner, vmx::TNotifyEvent &event) : QObject(owner), m_event(event) {}
    // Invokes with parent(), so handlers see the view as the sender and not the grid or this
    // helper.
    Q_INVOKABLE void GridDblClick(QObject *) { m_event.Invoke(parent()); }

private:
    vmx::TNotifyEvent &m_event;
};

} // namespace

// The data sources are created in the initializer list because newGrid hands their raw pointers to
// the grids in the body.
TTaviroDbPropertiesView::TTaviroDbPropertiesView(QWidget *owner)
    : vmx::TViewPanel(owner),
      FDbDataSource(std::make_unique<vmx::TDataSource>()),
      FDbPropertiesDataSource(std::make_unique<vmx::TDataSource>()),
      FLibPropertiesDataSource(std::make_unique<vmx::TDataSource>())
{
    PlaceTabView(this, owner, false);
    setFrameShape(QFrame::NoFrame);

    FMainPanel = NewPanel(this, QStringLiteral("FMainPanel"));
    FMainPanel->setAutoFillBackground(true);
    SetAlign(FMainPanel, TAlign::alClient);

    FDbGroupBox = new vmx::TVmxGroupBox(FMainPanel);
    FDbGroupBox->setObjectName(QStringLiteral("FDbGroupBox"));
    SetAlign(FDbGroupBox, TAlign::alTop);
    FDbGrid = newGrid(FDbGroupBox, FDbDataSource.get(), 3);
    FDbGrid->setObjectName(QStringLiteral("FDbGrid"));

    FHorzSplitter = new vmx::TVmxSplitter(FMainPanel);
    FHorzSplitter->setObjectName(QStringLiteral("FHorzSplitter"));
    FHorzSplitter->SetAlign(TAlign::alTop);
    FHorzSplitter->SetResizeStyle(vmx::TVmxSplitter::rsLine);
    // The splitter changes the height of this box, which is the height persisted further down.
    FHorzSplitter->SetControl(FDbGroupBox);

    FDbPropertiesGroupBox = new vmx::TVmxGroupBox(FMainPanel);
    FDbPropertiesGroupBox->setObjectName(QStringLiteral("FDbPropertiesGroupBox"));
    // Left-aligned with a width set by shareLowerWidth; the library box beside it is
    // client-aligned and fills the rest.
    SetAlign(FDbPropertiesGroupBox, TAlign::alLeft);
    FDbPropertiesGrid = newGrid(FDbPropertiesGroupBox, FDbPropertiesDataSource.get(), 2);
    FDbPropertiesGrid->setObjectName(QStringLiteral("FDbPropertiesGrid"));
    // Only the two property grids are hooked; the databases grid has no edit event.
    hookEdit(FDbPropertiesGrid, FOnEditDbProperties);

    FLibPropertiesGroupBox = new vmx::TVmxGroupBox(FMainPanel);
    FLibPropertiesGroupBox->setObjectName(QStringLiteral("FLibPropertiesGroupBox"));
    SetAlign(FLibPropertiesGroupBox, TAlign::alClient);
    FLibPropertiesGrid = newGrid(FLibPropertiesGroupBox, FLibPropertiesDataSource.get(), 2);
    FLibPropertiesGrid->setObjectName(QStringLiteral("FLibPropertiesGrid"));
    hookEdit(FLibPropertiesGrid, FOnEditLibProperties);

    FBottomPanel = NewPanel(this, QStringLiteral("FBottomPanel"));
    SetAlign(FBottomPanel, TAlign::alBottom);
    // Created in tab order; the right-hand group reads Refresh, Check, Backup, Repair, Vacuum,
    // Reindex.
    FApplyButton = newButton(QStringLiteral("FApplyButton"), QStringLiteral("Apply"), 0);
    FCancelButton = newButton(QStringLiteral("FCancelButton"), QStringLiteral("Cancel"), 1);
    FRefreshButton = newButton(QStringLiteral("FRefreshButton"), QStringLiteral("Refresh"), 2);
    FIntegrityCheckButton = newButton(QStringLiteral("FIntegrityCheckButton"), QStringLiteral("Check"), 3);
    FBackupButton = newButton(QStringLiteral("FBackupButton"), QStringLiteral("Backup..."), 4);
    FRepairButton = newButton(QStringLiteral("FRepairButton"), QStringLiteral("Repair..."), 5);
    FVacuumButton = newButton(QStringLiteral("FVacuumButton"), QStringLiteral("Vacuum"), 6);
    FReindexButton = newButton(QStringLiteral("FReindexButton"), QStringLiteral("Reindex All Tables"), 7);

    // The default of eight text lines, 128 pixels for a line height of 16, must be set before
    // Persist. Set afterwards, it would replace the height just restored and be stored in its
    // place.
    FDbGroupBox->SetHeight(8 * QFontMetrics(font()).height());
    // A stored height replaces the default at once; every later resize is stored.
    vmx::PropertyBinding()->Persist(FDbGroupBox, QStringLiteral("Height"), QLatin1String(DbPropertiesGridHeightKey),
                                    QStringLiteral("OnResize"));

    FDbGroupBox->setTitle(QStringLiteral("Databases"));
    FDbPropertiesGroupBox->setTitle(QStringLiteral("Database properties"));
    FLibPropertiesGroupBox->setTitle(QStringLiteral("Library/Session/Connection properties"));

    // With the service, applyLayout is registered under this view as target. Without it the layout
    // is applied once, here, and does not follow later guide changes.
    FGuideNotify = vmx::FindService<vmx::IUxGuideNotify>();
    if (FGuideNotify)
        FGuideNotify->Add(this, &TTaviroDbPropertiesView::applyLayout);
    else
        applyLayout(this);
}

// The grids are child widgets and are deleted by the base class destructor, after this class's
// data source members are already gone. Detaching them here keeps them from holding dangling
// pointers in between. The removal must name the same target and function as the registration in
// the constructor.
TTaviroDbPropertiesView::~TTaviroDbPropertiesView()
{
    if (FGuideNotify)
        FGuideNotify->Remove(this, &TTaviroDbPropertiesView::applyLayout);
    // The grids let go of the data sources before these go.
    for (vmx::TVmxDBGridDX *grid : {FDbGrid, FDbPropertiesGrid, FLibPropertiesGrid})
        grid->SetDataSource(nullptr);
}

// Cells can't be edited in place: the grid is read-only, and a change to a property starts from
// the events set up by hookEdit. stretchColumn is passed on to the grid unchanged.
vmx::TVmxDBGridDX *TTaviroDbPropertiesView::newGrid(QWidget *box, vmx::TDataSource *source, int stretchColumn)
{
    auto *grid = new vmx::TVmxDBGridDX(box);
    SetAlign(grid, TAlign::alClient);
    grid->SetDataSource(source);
    grid->SetReadOnly(true);
    grid->SetStretchColumn(stretchColumn);
    grid->SetCellAutoHeight(true);
    SetDataPopupMenu(grid);
    return grid;
}

// Both the forwarder and the key handler keep a reference to the event, so it must be one of the
// view's own members and not a temporary. The double click goes through a binding and needs an
// object with a named method, hence the forwarder; the key handler calls the event directly.
void TTaviroDbPropertiesView::hookEdit(vmx::TVmxDBGridDX *grid, vmx::TNotifyEvent &event)
{
    auto *forwarder = new TEditForwarder(this, event);
    vmx::ActionBinding()->Add(grid, QStringLiteral("OnDblClick"), forwarder, QStringLiteral("GridDblClick"));
    grid->OnKeyDown = [this, &event](QObject *, int &key, Qt::KeyboardModifiers) {
        // Return and the keypad's Enter are separate keys in Qt, so both are tested.
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return;
        // Zeroing the key marks it as handled, so the grid doesn't also act on it and leave the
        // row being edited.
        key = 0;
        event.Invoke(this);
    };
}

vmx::TVmxButton *TTaviroDbPropertiesView::newButton(const QString &name, const QString &caption, int tabOrder)
{
    auto *button = new vmx::TVmxButton(FBottomPanel);
    button->setObjectName(name);
    button->SetAutoWidth(true);
    button->SetCaption(caption);
    // Here tabOrder only picks the side: Apply (0) and Cancel (1) go left, 2 to 7 go right. The
    // focus order follows from the order of creation, so moving a newButton call in the
    // constructor changes it.
    SetAlign(button, tabOrder < 2 ? TAlign::alLeft : TAlign::alRight);
    return button;
}

// Static, with a plain QObject target, so that it can be registered with the guide service. The
// cast is unchecked and relies on the constructor passing this view as the target.
void TTaviroDbPropertiesView::applyLayout(QObject *target)
{
    auto *view = static_cast<TTaviroDbPropertiesView *>(target);
    auto g = vmx::GetUxGuide();
    const int h = g->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = g->GetSpacingSmallestSpaceBetweenControlsVert();
    for (QWidget *control : std::initializer_list<QWidget *>{
             view->FDbGroupBox, view->FDbPropertiesGroupBox, view->FLibPropertiesGroupBox, view->FDbGrid,
             view->FDbPropertiesGrid, view->FLibPropertiesGrid})
        vmx::SetMargins(control, h, v, h, v);
    for (vmx::TVmxButton *button : {view->FApplyButton, view->FCancelButton, view->FRefreshButton,
                                    view->FIntegrityCheckButton, view->FBackupButton, view->FRepairButton,
                                    view->FVacuumButton, view->FReindexButton}) {
        button->setFixedHeight(g->GetCommandButtonHeight());
        vmx::SetMargins(button, h, v, h, v);
    }
    view->FHorzSplitter->setFixedHeight(g->GetDefaultSplitterHeight());
    vmx::SetMargins(view->FHorzSplitter, 4 * h, 0, 4 * h, 0);
    // Room for one button plus its upper and lower margin: a button height of 25 with a margin of
    // 4 gives 33.
    view->FBottomPanel->setFixedHeight(g->GetCommandButtonHeight() + 2 * v);
    view->shareLowerWidth();
}

void TTaviroDbPropertiesView::shareLowerWidth()
{
    const int h = vmx::GetUxGuide()->GetSpacingSmallestSpaceBetweenControlsHorz();
    // Three gaps are taken off before halving: a width of 818 with a gap of 6 gives (818 - 18) / 2
    // = 400. In a view narrower than the gaps the result would be negative, so it is held at 0.
    FDbPropertiesGroupBox->setFixedWidth(std::max(0, (width() - 3 * h) / 2));
}

// A fixed width does not follow the window, so it has to be set again on each resize. width()
// already returns the new size here.
void TTaviroDbPropertiesView::resizeEvent(QResizeEvent *event)
{
    vmx::TViewPanel::resizeEvent(event);
    shareLowerWidth();
}

// The view keeps no dataset pointer of its own; the data source holds it, so getter, setter and
// grid can't disagree. The other two pairs work the same way.
vmx::TDataSet *TTaviroDbPropertiesView::DbDataSet() const
{
    return FDbDataSource->DataSet();
}

void TTaviroDbPropertiesView::SetDbDataSet(vmx::TDataSet *value)
{
    FDbDataSource->SetDataSet(value);
}

vmx::TDataSet *TTaviroDbPropertiesView::DbPropertiesDataSet() const
{
    return FDbPropertiesDataSource->DataSet();
}

void TTaviroDbPropertiesView::SetDbPropertiesDataSet(vmx::TDataSet *value)
{
    FDbPropertiesDataSource->SetDataSet(value);
}

vmx::TDataSet *TTaviroDbPropertiesView::LibPropertiesDataSet() const
{
    return FLibPropertiesDataSource->DataSet();
}

void TTaviroDbPropertiesView::SetLibPropertiesDataSet(vmx::TDataSet *value)
{
    FLibPropertiesDataSource->SetDataSet(value);
}

} // namespace taviro

#include "Taviro.DbPropertiesView.moc"
