/*
 * Runs the main window: a form that turns show, resize and close into signals, and a panel that
 * builds the controls and answers those signals. The first show builds the menus and restores the
 * saved state, and an agreed close saves it again. Focus changes lead to the current grid, and
 * from there to its data set and field, which are announced to observers. Settings, layout metrics
 * and progress reach the panel through observers, bindings and a registered reporter, so the
 * destructor has to undo each of these registrations.
 */
#include "Taviro.MainView.h"

#include "Taviro.SchemaTree.h"
#include "Taviro.SettingsIntf.h"
#include "Taviro.SettingsService.h"
#include "Taviro.Settings.h"
#include "Taviro.SplashScreen.h"
#include "Vmx.Async.h"
#include "Vmx.BarManager.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Forms.h"
#include "Vmx.Logging.h"
#include "Taviro.EmptyState.h"
#include "Vmx.PageControl.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.Splitter.h"
#include "Vmx.StatusBar.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.UI.Tools.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QScopedValueRollback>
#include <QWindow>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <utility>

namespace taviro {

namespace {

// Set by the constructor and cleared by the destructor of that same panel, so a panel created
// later is not forgotten when an older one goes.
TTaviroMainViewPanel *g_panel = nullptr;

qint64 steadyMilliseconds()
{
    // Started by the first call, so the values count from there and mean something only as
    // differences. Setting the system's time does not disturb them where Qt has a monotonic clock.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// The data grid a control belongs to: the grid itself or one of its inner controls.
vmx::TVmxDBGridDX *gridOf(QObject *control)
{
    // A null control, as when the focus leaves the program, skips the loop and gives nullptr.
    for (QObject *at = control; at; at = at->parent())
        if (auto *grid = qobject_cast<vmx::TVmxDBGridDX *>(at))
            return grid;
    return nullptr;
}

// The first data grid inside a control, depth first.
vmx::TVmxDBGridDX *firstGridIn(QWidget *control)
{
    for (QObject *child : control->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget)
            continue;
        // A grid is answered before its own children are searched, and each branch is searched to
        // its end before the next sibling.
        if (auto *grid = qobject_cast<vmx::TVmxDBGridDX *>(widget))
            return grid;
        if (vmx::TVmxDBGridDX *grid = firstGridIn(widget))
            return grid;
    }
    return nullptr;
}

// The first child control of a tab sheet, in creation order.
QWidget *firstControlOf(QWidget *sheet)
{
    for (QObject *child : sheet->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow())
            return widget;
    return nullptr;
}

QObject *settingsObject()
{
    return &GetSettings();
}

// The layout metrics announce a change of the base units to their observers.
vmx::INotifyPropertyChanged *guideNotices()
{
    // The pointer owns nothing, as the shared_ptr it comes from ends with this function: use it at
    // once and do not keep it. It is null when the guide sends no notices, which callers test for.
    return dynamic_cast<vmx::INotifyPropertyChanged *>(vmx::GetUxGuide().get());
}

} // namespace

// ---- the form ------------------------------------------------------------------------------

TTaviroMainForm::TTaviroMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
}

void TTaviroMainForm::Execute(QObject *)
{
    // An accepted close deletes the form and with it the panel, its child. A refused close leaves
    // both alone.
    setAttribute(Qt::WA_DeleteOnClose);
    show();
}

void TTaviroMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window hidden and shown again stops here; otherwise the menus and the look picker would be
    // added a second time.
    if (std::exchange(m_shown, true))
        return;
    // The native window exists once the widget is being shown, so the filter cannot be set in the
    // constructor. eventFilter relies on it to see a close before the widget does.
    if (QWindow *window = windowHandle())
        window->installEventFilter(this);
    vmx::GuardedCall([this] { emit shownFirst(); });
}

void TTaviroMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    vmx::GuardedCall([this] { emit resized(); });
}

bool TTaviroMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // A close that comes while the first one's question is up (the window manager's, a second
    // click on the title bar's close) would find the widget closing already and take the window
    // away at once, whatever the answer: it joins the question asked instead.
    if (event->type() == QEvent::Close && watched == windowHandle() && m_asking) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TTaviroMainForm::closeEvent(QCloseEvent *event)
{
    // Starts as agreed, so a form without a handler, or with one that leaves the value alone,
    // closes.
    bool canClose = true;
    {
        // Holds m_asking true for the length of the question. The old value comes back at the end
        // of the block, also when the handler throws, so that later closes are not swallowed.
        const QScopedValueRollback asking(m_asking, true);
        vmx::GuardedCall([&] { FOnCloseQuery.Invoke(this, canClose); });
    }
    if (!canClose) {
        event->ignore();
        return;
    }
    // Sent after the close is agreed and before it is accepted, while the controls still hold the
    // state that the panel saves.
    vmx::GuardedCall([this] { emit closing(); });
    event->accept();
}

// ---- the bar manager ----------------------------------------------------------------------

TVmxBarManager::TVmxBarManager(QWidget *owner) : vmx::TBarManager(owner), FTimer(new QTimer(this))
{
    // The option may change behind our back (a bar builder, a restored layout), so it is
    // watched rather than trusted to announce itself.
    FTimer->setInterval(LargeIconsPollMs);
    connect(FTimer, &QTimer::timeout, this, [this] { vmx::GuardedCall([this] { CheckLargeIcons(); }); });
    FTimer->start();
}

void TVmxBarManager::CheckLargeIcons()
{
    if (LargeIcons() == FCachedLargeIcons)
        return;
    // The cache is brought up to date before the event, so a handler that leads back to this check
    // finds no difference and the event is not raised twice.
    FCachedLargeIcons = LargeIcons();
    FOnLargeIconsChange.Invoke(this);
}

// ---- the popup services --------------------------------------------------------------------

namespace {

// Serves the live panel, and nothing while there is none. The window owns the panel: callers
// use the service at once and keep nothing.
class TTaviroTextPopupServiceFactory : public vmx::TServiceFactoryOf<TTaviroMainViewPanel>
{
protected:
    std::shared_ptr<TTaviroMainViewPanel> CreateObject() const override
    {
        if (!g_panel)
            return nullptr;
        // The empty deleter keeps the last shared_ptr from deleting a panel that belongs to its
        // form.
        return std::shared_ptr<TTaviroMainViewPanel>(g_panel, [](TTaviroMainViewPanel *) {});
    }
};

} // namespace

namespace main_view {

void initialize()
{
    vmx::RegisterServiceFactory<TTaviroTextPopupServiceFactory>();
}

} // namespace main_view

void TTaviroMainViewPanel::PopupTextMenu()
{
    // popup returns at once and exec would not: the caller goes on while the menu is open, and the
    // chosen action arrives later.
    FTextPopupMenu->popup(QCursor::pos());
}

void TTaviroMainViewPanel::PopupDataMenu()
{
    FDataPopupMenu->popup(QCursor::pos());
}

void TTaviroMainViewPanel::PopupMainDataMenu()
{
    FMainDataPopupMenu->popup(QCursor::pos());
}

// ---- the progress reporter -----------------------------------------------------------------

// The program-wide reporter while the panel lives; it outlives the panel in the hands of
// whoever took it, and then reports nowhere.
class TTaviroMainViewPanel::TProgressReporter : public vmx::IProgress
{
public:
    explicit TProgressReporter(TTaviroMainViewPanel *panel) : m_panel(panel) {}
    void DoProgress(const QString &Message, int Value, int Total) override
    {
        if (m_panel)
            m_panel->SetStatusProgress(Message, Value, Total);
    }
    QPointer<TTaviroMainViewPanel> m_panel;
};

// ---- construction --------------------------------------------------------------------------

TTaviroMainViewPanel::TTaviroMainViewPanel(TTaviroMainForm *form, TClock clock)
    : QObject(form), FForm(form), FClock(clock ? std::move(clock) : TClock(steadyMilliseconds))
{
    setObjectName(QStringLiteral("MainViewPanel"));
    FAsync = vmx::CreateAsync();
    // Kept so that the destructor can hand the role of main form back to whichever form had it
    // before.
    FPreviousMainForm = vmx::GetUxGuide()->GetMainForm();
    vmx::GetUxGuide()->SetMainForm(form);
    g_panel = this;
    FFocusHook = connect(qApp, &QApplication::focusChanged, this,
                         [this](QWidget *old, QWidget *now) { focusChanged(old, now); });
    createControls();
    // The controls exist before the first notice of the layout metrics can reach them.
    if (vmx::INotifyPropertyChanged *notices = guideNotices())
        notices->AddObserver(vmx::TPropertyChangedEvent(this, &TTaviroMainViewPanel::settingsChanged));
    connect(form, &TTaviroMainForm::shownFirst, this, [this] { FormShow(); });
    connect(form, &TTaviroMainForm::resized, this, [this] { AdjustControls(); });
    connect(form, &TTaviroMainForm::closing, this, [this] {
        // Read from the live controls, so it comes before the OnViewClose handlers can change
        // them.
        SaveMainViewState();
        FOnViewClose.Invoke(this);
    });
    vmx::GetUxGuide()->CheckModified();
    // Called outright, so the sizes are set whether or not the check above leads to a BaseUnits
    // notice.
    ApplyLayoutMetrics();
    FProgress = std::make_shared<TProgressReporter>(this);
    vmx::SetProgress(FProgress);
}

TTaviroMainViewPanel::~TTaviroMainViewPanel()
{
    // The functions given to DoLater capture this panel, so the object that took them is let go
    // before anything they use.
    FAsync.reset();
    // Focus still moves while the window is taken down; without this the hook would call into a
    // panel half destroyed.
    disconnect(FFocusHook);
    // A QPointer clears itself in the QObject destructor, which runs after this one. Clearing it
    // by hand keeps a progress report from reaching a panel that is already going.
    FProgress->m_panel = nullptr;
    // A reporter that someone else has registered since is left in place.
    if (vmx::GetProgress() == FProgress)
        vmx::SetProgress(nullptr);
    if (FTreeView)
        FTreeView->RemoveObserver(vmx::TPropertyChangedEvent(this, &TTaviroMainViewPanel::treeChanged));
    // The event is built afresh from the same object and method as when it was added. Change the
    // handler there and it has to change here as well.
    GetSettings().RemoveObserver(vmx::TPropertyChangedEvent(this, &TTaviroMainViewPanel::settingsChanged));
    // The settings are still there when the panel goes, so bindings from them to the bar manager
    // and the menus are cut here.
    vmx::PropertyBinding()->RemoveBindingsForObject(settingsObject());
    if (g_panel == this)
        g_panel = nullptr;
    if (vmx::INotifyPropertyChanged *notices = guideNotices())
        notices->RemoveObserver(vmx::TPropertyChangedEvent(this, &TTaviroMainViewPanel::settingsChanged));
    // Hands the role back only if it is still this form's; a form that took it in the meantime
    // keeps it.
    if (vmx::GetUxGuide()->GetMainForm() == FForm)
        vmx::GetUxGuide()->SetMainForm(FPreviousMainForm);
}

TTaviroMainViewPanel *TTaviroMainViewPanel::Instance()
{
    return g_panel;
}

QMenu *TTaviroMainViewPanel::newPopup(const QString &name, QObject *owner)
{
    // The form is the parent in every case, but the menu is meant to live as long as its owner.
    // For an owner other than the form the connection below deletes it; for the form the parent
    // link is enough.
    auto *popup = new QMenu(FForm);
    popup->setObjectName(name);
    if (owner != FForm)
        connect(owner, &QObject::destroyed, popup, &QObject::deleteLater);
    return popup;
}

vmx::TVmxPageControl *TTaviroMainViewPanel::newPageControl(QWidget *parent)
{
    auto *pages = new vmx::TVmxPageControl(parent);
    pages->setMovable(true);
    pages->setUsesScrollButtons(true);
    // Mouse presses go to the bar and not to the page control, so the filter sits on the bar;
    // eventFilter gets back to the page control through the bar's parent.
    pages->tabBar()->installEventFilter(this);
    connect(pages, &QTabWidget::currentChanged, this, [this, pages] { pageChanged(pages); });
    return pages;
}

void TTaviroMainViewPanel::createControls()
{
    QObject *settings = settingsObject();
    vmx::TPropertyBinding *binding = vmx::PropertyBinding();
    FBarManager = new TVmxBarManager(FForm);
    // The pair keeps both sides equal: this one writes the setting into the bar manager, the next
    // writes back when CheckLargeIcons raises OnLargeIconsChange.
    binding->Add(settings, QStringLiteral("LargeToolbarIcons"), FBarManager, QStringLiteral("LargeIcons"));
    binding->Add(FBarManager, QStringLiteral("LargeIcons"), settings, QStringLiteral("LargeToolbarIcons"),
                 QStringLiteral("OnLargeIconsChange"));

    FStatusBar = new vmx::TVmxStatusBar(FForm);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    // The status accessors address these panels by position: 0 for the query, 1 for the record
    // number, 2 for the rows affected.
    for (int i = 0; i < 3; ++i)
        FStatusBar->AddPanel();
    FForm->setStatusBar(FStatusBar);

    FHeaderPanel = new QToolBar(QStringLiteral("Header panel"), FForm);
    FHeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    FHeaderPanel->setMovable(false);
    FHeaderPanel->setFloatable(false);
    FHeaderPanel->setAllowedAreas(Qt::TopToolBarArea);
    // Takes away the user's way to hide the header through the toolbar menu; LoadMainViewState
    // likewise shows it whatever was saved.
    FHeaderPanel->toggleViewAction()->setEnabled(false);
    auto label = [this](const char *name) {
        auto *caption = new QLabel(FHeaderPanel);
        caption->setObjectName(QString::fromLatin1(name));
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        caption->setContentsMargins(4, 0, 4, 0);
        return caption;
    };
    FDatabaseLabel = label("DatabaseLabel");
    FItemLabel = label("ItemLabel");
    FFileLabel = label("FileLabel");
    FDriverLabel = label("DriverLabel");
    FHeaderPanel->addWidget(FDatabaseLabel);
    FHeaderPanel->addWidget(FItemLabel);
    FHeaderPanel->addWidget(FFileLabel);
    // Takes up the free width and so pushes the driver label to the right end.
    auto *stretch = new QWidget(FHeaderPanel);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FHeaderPanel->addWidget(stretch);
    FHeaderPanel->addWidget(FDriverLabel);
    FForm->addToolBar(Qt::TopToolBarArea, FHeaderPanel);

    FTreePopupMenu = newPopup(QStringLiteral("TreePopupMenu"), FForm);

    auto *client = new QWidget(FForm);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto *layout = new vmx::TVmxAlignLayout(client);
    FTreeView = new TTaviroSchemaTree(client);
    FTreeView->setObjectName(QStringLiteral("TreeView"));
    FTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTreeView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) {
                // The right press that opens the popup has just moved the selection: the commands
                // must know it before the popup asks which of them apply.
                FTreeView->AnnouncePendingChanges();
                FTreePopupMenu->popup(FTreeView->viewport()->mapToGlobal(at));
            });
    // The align layout gives a left control its fixed width, which the splitter moves.
    FTreeView->setFixedWidth(250);
    layout->addWidget(FTreeView, vmx::TAlign::alLeft);
    FTreeView->AddObserver(vmx::TPropertyChangedEvent(this, &TTaviroMainViewPanel::treeChanged));
    FLeftSplitter = new vmx::TVmxSplitter(client);
    FLeftSplitter->setObjectName(QStringLiteral("LeftSplitter"));
    layout->addWidget(FLeftSplitter, vmx::TAlign::alLeft);
    FLeftSplitter->SetControl(FTreeView);
    FLeftSplitter->SetResizeStyle(vmx::TVmxSplitter::rsLine);
    FPageControl = newPageControl(client);
    FPageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(FPageControl, vmx::TAlign::alClient);
    FForm->setCentralWidget(client);

    FEmptyState = new TTaviroEmptyState(FPageControl, client);
    FEmptyState->hide();
    // Names the same handler as the tree's drop target below, so a file dropped on either goes the
    // same way.
    FEmptyState->DragDrop()->setProperty("OnDrop", QVariant::fromValue(vmx::TDropEvent(this, "FileDragDropDrop")));
    connect(FEmptyState, &TTaviroEmptyState::RecentChosen, this,
            [this](const QString &file) { vmx::GuardedCall([&] { FOnOpenRecentDatabase.Invoke(this, file); }); });

    FFileDragDrop = new vmx::TDragDrop(this);
    FFileDragDrop->SetDropTarget(FTreeView);
    FFileDragDrop->setProperty("OnDrop", QVariant::fromValue(vmx::TDropEvent(this, "FileDragDropDrop")));
    FFileDragDrop->SetAcceptDrag(false);
    FFileDragDrop->SetAcceptDrag(true);

    FTextPopupMenu = newPopup(QStringLiteral("TextPopupMenu"), this);
    FMainDataPopupMenu = newPopup(QStringLiteral("MainDataPopupMenu"), this);
    FDataPopupMenu = newPopup(QStringLiteral("DataPopupMenu"), this);
    FSQLTabPopupMenu = newPopup(QStringLiteral("SQLTabPopupMenu"), this);
    // "font" is QWidget's own property, so a new menu font reaches each popup through its binding
    // and settingsChanged need not deal with it.
    for (QMenu *popup : {FTreePopupMenu, FTextPopupMenu, FMainDataPopupMenu, FDataPopupMenu, FSQLTabPopupMenu})
        binding->Add(settings, QStringLiteral("MenuFont"), popup, QStringLiteral("font"));

    FSplashTimer = new QTimer(this);
    FSplashTimer->setInterval(1000);
    FSplashTimer->setSingleShot(true);
    connect(FSplashTimer, &QTimer::timeout, this, [this] { vmx::GuardedCall([this] { SplashTimerTimer(); }); });
    FStatusTimer = new QTimer(this);
    // The same constant that limits how often SetStatusProgress redraws.
    FStatusTimer->setInterval(int(ProgressIntervalMs));
    connect(FStatusTimer, &QTimer::timeout, this, [this] { vmx::GuardedCall([this] { StatusTimerTimer(); }); });

    GetSettings().AddObserver(vmx::TPropertyChangedEvent(this, &TTaviroMainViewPanel::settingsChanged));
    applyFonts();
}

// ---- published properties ------------------------------------------------------------------

void TTaviroMainViewPanel::notify(const char *propertyName)
{
    FNotifier.NotifyPropertyChanged(this, QString::fromLatin1(propertyName));
}

void TTaviroMainViewPanel::NotifyPropertyChanged(QObject *sender, const QString &propertyName)
{
    FNotifier.NotifyPropertyChanged(sender, propertyName);
}

void TTaviroMainViewPanel::AddObserver(const vmx::TPropertyChangedEvent &observer)
{
    FNotifier.AddObserver(observer);
}

void TTaviroMainViewPanel::RemoveObserver(const vmx::TPropertyChangedEvent &observer)
{
    FNotifier.RemoveObserver(observer);
}

QObject *TTaviroMainViewPanel::CurrentItem() const
{
    return FTreeView->CurrentItem();
}

void TTaviroMainViewPanel::SetCurrentItem(QObject *value)
{
    FTreeView->SetCurrentItem(value);
}

// The tree announces its focused node and selection after the event that changed them; the
// panel passes the notices on as its own.
void TTaviroMainViewPanel::treeChanged(QObject *, const QString &propertyName)
{
    if (propertyName == QLatin1String("CurrentItem") || propertyName == QLatin1String("Selection"))
        FNotifier.NotifyPropertyChanged(this, propertyName);
}

vmx::TVmxObjectListBase *TTaviroMainViewPanel::Selection() const
{
    return FTreeView->SelectionList();
}

void TTaviroMainViewPanel::SetFileDescription(const QString &value)
{
    if (FFileDescription == value)
        return;
    // The label is not written here. layoutHeader puts a shortened copy into it, and the whole
    // text stays in the field for the next width and for the tooltip.
    FFileDescription = value;
    layoutHeader();
}

QString TTaviroMainViewPanel::QueryStatus() const
{
    return FStatusBar->Panel(0)->text();
}

void TTaviroMainViewPanel::SetQueryStatus(const QString &value)
{
    FStatusBar->Panel(0)->setText(value);
}

QString TTaviroMainViewPanel::RecordNumberStatus() const
{
    return FStatusBar->Panel(1)->text();
}

void TTaviroMainViewPanel::SetRecordNumberStatus(const QString &value)
{
    FStatusBar->Panel(1)->setText(value);
}

QString TTaviroMainViewPanel::RowsAffectedStatus() const
{
    return FStatusBar->Panel(2)->text();
}

void TTaviroMainViewPanel::SetRowsAffectedStatus(const QString &value)
{
    FStatusBar->Panel(2)->setText(value);
}

QString TTaviroMainViewPanel::DatabaseLabelCaption() const
{
    return FDatabaseLabel->text();
}

void TTaviroMainViewPanel::SetDatabaseLabelCaption(const QString &value)
{
    if (FDatabaseLabel->text() == value)
        return;
    FDatabaseLabel->setText(value);
    layoutHeader();
}

QString TTaviroMainViewPanel::ItemLabelCaption() const
{
    return FItemLabel->text();
}

void TTaviroMainViewPanel::SetItemLabelCaption(const QString &value)
{
    if (FItemLabel->text() == value)
        return;
    // The item changes with every click in the tree; the label follows once the click is done.
    FAsync->DoLater([this, value] {
        // The value was captured by copy, since the caller's string may be gone by the time this
        // runs.
        FItemLabel->setText(value);
        layoutHeader();
    });
}

QString TTaviroMainViewPanel::DriverLabelCaption() const
{
    return FDriverLabel->text();
}

void TTaviroMainViewPanel::SetDriverLabelCaption(const QString &value)
{
    if (FDriverLabel->text() == value)
        return;
    FDriverLabel->setText(value);
    layoutHeader();
}

vmx::TTreeViewAdapter *TTaviroMainViewPanel::TreeViewAdapter() const
{
    return FTreeView->TreeViewAdapter();
}

void TTaviroMainViewPanel::SetTreeViewAdapter(vmx::TTreeViewAdapter *value)
{
    FTreeView->SetTreeViewAdapter(value);
}

bool TTaviroMainViewPanel::ShowObjectDetails() const
{
    return FTreeView->ShowObjectDetails();
}

void TTaviroMainViewPanel::SetShowObjectDetails(bool value)
{
    FTreeView->SetShowObjectDetails(value);
}

bool TTaviroMainViewPanel::ShowSystemTables() const
{
    return FTreeView->ShowSystemTables();
}

void TTaviroMainViewPanel::SetShowSystemTables(bool value)
{
    FTreeView->SetShowSystemTables(value);
}

bool TTaviroMainViewPanel::ShowShadowTables() const
{
    return FTreeView->ShowShadowTables();
}

void TTaviroMainViewPanel::SetShowShadowTables(bool value)
{
    FTreeView->SetShowShadowTables(value);
}

bool TTaviroMainViewPanel::GroupObjectsByType() const
{
    return FTreeView->GroupObjectsByType();
}

void TTaviroMainViewPanel::SetGroupObjectsByType(bool value)
{
    FTreeView->SetGroupObjectsByType(value);
}

bool TTaviroMainViewPanel::GroupObjectsByAttached() const
{
    return FTreeView->GroupObjectsByAttached();
}

void TTaviroMainViewPanel::SetGroupObjectsByAttached(bool value)
{
    FTreeView->SetGroupObjectsByAttached(value);
}

void TTaviroMainViewPanel::SetDisableUI(bool value)
{
    if (FDisableUI == value)
        return;
    FDisableUI = value;
    // A design that is marked modified for a moment while it loads (a click in the tree on a
    // table or a view) disables the tree under the user's click; the keys the user presses next
    // are meant for the tree.
    if (value) {
        // Asked before the tree is disabled, because Qt takes the focus away from a widget that
        // gets disabled.
        FTreeLostFocus = FTreeView->hasFocus();
        FTreeView->setEnabled(false);
        // Remembers who received the focus instead, possibly no one. SetDisableUI(false) compares
        // against it to tell whether the user has moved on since.
        FFocusTakenFromTree = FTreeLostFocus ? QApplication::focusWidget() : nullptr;
        return;
    }
    FTreeView->setEnabled(true);
    // The focus goes back only if the tree had it, nothing has moved it since, and the tree can be
    // seen. If the user clicked into an editor meanwhile, the focus widget differs from the
    // remembered one and the editor keeps it. The exchange clears the mark in any case.
    if (std::exchange(FTreeLostFocus, false) && QApplication::focusWidget() == FFocusTakenFromTree.data()
        && FTreeView->isVisible())
        FTreeView->setFocus(Qt::OtherFocusReason);
    FFocusTakenFromTree = nullptr;
}

void TTaviroMainViewPanel::SetLastPopupTab(QObject *value)
{
    if (FLastPopupTab == value)
        return;
    FLastPopupTab = value;
    notify("LastPopupTab");
}

void TTaviroMainViewPanel::SetIsGridEditing(bool value)
{
    if (FIsGridEditing == value)
        return;
    FIsGridEditing = value;
    notify("IsGridEditing");
}

// ---- focus and the current grid ------------------------------------------------------------

void TTaviroMainViewPanel::focusChanged(QWidget *, QWidget *now)
{
    vmx::GuardedCall([this, now] { SetActiveControl(now); });
}

void TTaviroMainViewPanel::SetActiveControl(QObject *value)
{
    // Only the notice depends on a change. The grid is worked out again even for the same control,
    // so the current grid is right if it was switched by a page change in between.
    if (FActiveControl != value) {
        FActiveControl = value;
        notify("ActiveControl");
    }
    // A control outside any grid leaves the current grid and the editing state as they are, so a
    // command reached through a toolbar still has the last grid to work on.
    vmx::TVmxDBGridDX *grid = gridOf(value);
    if (!grid)
        return;
    SetCurrentGrid(grid);
    // The grid's own view holds the focus while browsing; an editor inside it while a cell is
    // edited.
    SetIsGridEditing(value != grid->View() && value != grid);
}

void TTaviroMainViewPanel::SetCurrentGrid(QObject *value)
{
    if (FCurrentGrid == value)
        return;
    vmx::TPropertyBinding *binding = vmx::PropertyBinding();
    // Removed with the same names it was added with below; otherwise the former grid would go on
    // writing its field into CurrentField. If that grid has been deleted, the cast gives null and
    // there is nothing to remove.
    if (auto *old = qobject_cast<vmx::TVmxDBGridDX *>(FCurrentGrid.data()))
        binding->Remove(old, QStringLiteral("SelectedField"), this, QStringLiteral("CurrentField"),
                        QStringLiteral("OnSelectedFieldChange"));
    FCurrentGrid = value;
    auto *grid = qobject_cast<vmx::TVmxDBGridDX *>(value);
    if (grid) {
        binding->Add(grid, QStringLiteral("SelectedField"), this, QStringLiteral("CurrentField"),
                     QStringLiteral("OnSelectedFieldChange"));
        // A grid that brings its own menu keeps it. The menu is held in a QPointer, so a grid that
        // outlives it gets null and not a stale pointer.
        if (!HasPopupMenu(grid))
            SetPopupMenu(grid, [menu = QPointer<QMenu>(FDataPopupMenu)] { return menu.data(); });
    } else {
        // With no grid there is no binding to bring a new value, so the old field is cleared by
        // hand.
        SetCurrentField(nullptr);
    }
    vmx::TDataSource *source = grid ? grid->DataSource() : nullptr;
    SetCurrentDataSet(source ? source->DataSet() : nullptr);
    // Announced last, so whoever reacts to the new grid already finds the data set that goes with
    // it.
    notify("CurrentGrid");
}

vmx::TDataSet *TTaviroMainViewPanel::CurrentDataSet() const
{
    return qobject_cast<vmx::TDataSet *>(FCurrentDataSet.data());
}

void TTaviroMainViewPanel::SetCurrentDataSet(vmx::TDataSet *value)
{
    if (FCurrentDataSet == value)
        return;
    FCurrentDataSet = value;
    notify("CurrentDataSet");
}

void TTaviroMainViewPanel::SetCurrentField(vmx::TField *value)
{
    if (FCurrentField == value)
        return;
    FCurrentField = value;
    notify("CurrentField");
}

// ---- tabs ----------------------------------------------------------------------------------

vmx::TVmxTabSheet *TTaviroMainViewPanel::CreateViewContainer()
{
    return FPageControl->AddTab(QString());
}

vmx::TVmxTabSheet *TTaviroMainViewPanel::CreateViewSubContainer(const QString &MainTitle)
{
    QWidget *main = nullptr;
    // The title is compared without regard to case and the loop does not stop at a match, so of
    // several equal titles the last one counts.
    for (int i = 0; i < FPageControl->count(); ++i)
        if (FPageControl->tabText(i).compare(MainTitle, Qt::CaseInsensitive) == 0)
            main = FPageControl->widget(i);
    vmx::TVmxPageControl *nested = main ? qobject_cast<vmx::TVmxPageControl *>(firstControlOf(main)) : nullptr;
    // Reached when no tab has the title, and also when that tab's first control is not a page
    // control. The title names the new control too: "SQL" gives "SQLPageControl".
    if (!nested) {
        vmx::TVmxTabSheet *sheet = FPageControl->AddTab(MainTitle);
        nested = newPageControl(sheet);
        nested->setObjectName(MainTitle + QStringLiteral("PageControl"));
        vmx::SetAlign(nested, vmx::TAlign::alClient);
        nested->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu is the connection's context, so the connection ends when the menu is deleted.
        // The position comes in the page control's coordinates and has to be mapped to the screen.
        connect(nested, &QWidget::customContextMenuRequested, FSQLTabPopupMenu,
                [this, nested](const QPoint &at) { FSQLTabPopupMenu->popup(nested->mapToGlobal(at)); });
    }
    return nested->AddTab(QString());
}

bool TTaviroMainViewPanel::pageMayChange(vmx::TVmxPageControl *pages, int index) const
{
    if (!FDisableUI)
        return true;
    // While the UI is disabled, a page may be chosen if its "Tag" is 1. An index without a page
    // gives null and is refused.
    QWidget *page = pages->widget(index);
    return page && page->property("Tag").toInt() == 1;
}

void TTaviroMainViewPanel::pageChanged(vmx::TVmxPageControl *pages)
{
    // A sheet's first control decides: a view is selected and supplies the current grid, while a
    // nested page control passes the question on to its own current page. An empty sheet changes
    // nothing.
    QWidget *page = pages->currentWidget();
    QWidget *first = page ? firstControlOf(page) : nullptr;
    if (auto *view = qobject_cast<vmx::TViewPanel *>(first)) {
        // A page chosen by a click in the tree (a table after a view, another database) leaves
        // the keyboard with the tree, where the user goes on with the arrows, Delete or Ctrl+C.
        const bool treeFocused = FTreeView->hasFocus();
        view->SetSelected(true);
        // Selecting the view can take the focus. It goes back if the tree had it before and has
        // now lost it, unless a pressed tab brought the page up or the tree is disabled and could
        // not take it.
        if (treeFocused && !FTabPressed && !FTreeView->hasFocus() && FTreeView->isEnabled())
            FTreeView->setFocus(Qt::OtherFocusReason);
        // A view without a grid passes null here, which clears the current grid, field and data
        // set, so commands do not act on a page that is no longer in front.
        SetCurrentGrid(firstGridIn(view));
    } else if (auto *nested = qobject_cast<vmx::TVmxPageControl *>(first)) {
        pageChanged(nested);
    }
}

// The tab bars: a press on a tab that the disabled UI does not allow is refused before the
// bar changes the page; a press on the SQL tabs remembers the tab under the mouse.
bool TTaviroMainViewPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Anything that is not a tab bar inside one of our page controls is left to the base class.
    auto *bar = qobject_cast<QTabBar *>(watched);
    auto *pages = bar ? qobject_cast<vmx::TVmxPageControl *>(bar->parentWidget()) : nullptr;
    if (!pages)
        return QObject::eventFilter(watched, event);
    // The wheel and the keys walk through the tabs past any rule; while the UI is disabled
    // only a click may choose a tab.
    if (FDisableUI && (event->type() == QEvent::Wheel || event->type() == QEvent::KeyPress))
        return true;
    if (event->type() != QEvent::MouseButtonPress)
        return QObject::eventFilter(watched, event);
    const int index = bar->tabAt(static_cast<QMouseEvent *>(event)->position().toPoint());
    // The page this press chooses is the user's choice: it takes the focus, also from the tree.
    FTabPressed = true;
    // The bar changes the page while it handles this press, so pageChanged still sees the mark.
    // The zero timer takes it off once control is back in the event loop, also when the press is
    // refused below.
    QTimer::singleShot(0, this, [this] { FTabPressed = false; });
    // Applies to the nested page controls only. A press beside the tabs gives index -1 and clears
    // the remembered tab. It comes before the refusal below, so the menu of a tab that may not be
    // opened still knows its tab.
    if (pages != FPageControl)
        SetLastPopupTab(index >= 0 ? pages->widget(index) : nullptr);
    // Swallowing the press keeps the bar from changing the page. A press on the current tab
    // passes, as it changes nothing.
    if (index >= 0 && index != pages->currentIndex() && !pageMayChange(pages, index))
        return true;
    return QObject::eventFilter(watched, event);
}

// ---- progress ------------------------------------------------------------------------------

QString TTaviroMainViewPanel::ProgressText(const QString &Text, int Position, int Max)
{
    // "Loading" with 50 and 200 gives "Loading 50 of 200, 25.00%"; with 7 and 0 it gives "Loading
    // 7", and with 0 and 0 just "Loading". The numbers are filled in before the text is joined on,
    // so a "%1" inside the text stays as it is. 100.0 keeps the division from being cut to whole
    // numbers.
    if (Max != 0)
        return Text + QStringLiteral(" %1 of %2, %3%").arg(Position).arg(Max).arg(Position * 100.0 / Max, 0, 'f', 2);
    if (Position != 0)
        return Text + QStringLiteral(" %1").arg(Position);
    return Text;
}

void TTaviroMainViewPanel::SetStatusProgress(const QString &Text, int Position, int Max)
{
    // Counted progress is shown at most once per interval, so a loop may report each row cheaply.
    // A report without a total is shown at once, and so is the first one of all.
    const qint64 now = FClock();
    if (Max == 0 || !FProgressShown || now - FLastProgressUpdate > ProgressIntervalMs) {
        // The bar has three panels of its own: a transient text is its message, which covers
        // them until "Ready!" has been read.
        FStatusBar->showMessage(ProgressText(Text, Position, Max));
        // Paints now: a long operation that reports from the main thread may not get back to the
        // event loop for some time.
        FStatusBar->repaint();
        FLastProgressUpdate = now;
        FProgressShown = true;
    }
    // Restarted by each report, also by one that was not shown. The timer therefore first fires
    // after a whole interval without reports.
    FStatusTimer->start();
}

void TTaviroMainViewPanel::StatusTimerTimer()
{
    // Too early for "Ready!": the timer is a repeating one and is left running, so the question is
    // asked again an interval later.
    if (FClock() - FLastProgressUpdate <= ReadyAfterMs)
        return;
    FStatusTimer->stop();
    // A message with a time limit; when it runs out, the three panels show again.
    FStatusBar->showMessage(ReadyText, ReadyShownMs);
}

void TTaviroMainViewPanel::SplashTimerTimer()
{
    FSplashTimer->stop();
    CloseSplash(QStringLiteral("TTaviroMainViewPanel.SplashTimerTimer"));
}

// ---- commands of the view model ------------------------------------------------------------

void TTaviroMainViewPanel::ViewModelClose(QObject *)
{
    // Goes through closeEvent, so the close query is asked here as well and may refuse.
    FForm->close();
}

void TTaviroMainViewPanel::ViewTreePanel(QObject *)
{
    // The splitter can leave the tree too narrow to see, and then showing it would not help. A
    // wider tree keeps its width.
    if (FTreeView->width() < MinTreeWidth)
        FTreeView->setFixedWidth(MinTreeWidth);
    FTreeView->setVisible(true);
    FTreeView->setFocus();
}

void TTaviroMainViewPanel::SetDatabaseOpen(bool value)
{
    if (FDatabaseOpen == value)
        return;
    FDatabaseOpen = value;
    updateEmptyState();
}

QWidget *TTaviroMainViewPanel::EmptyState() const
{
    return FEmptyState;
}

void TTaviroMainViewPanel::updateEmptyState()
{
    if (FDatabaseOpen) {
        FEmptyState->hide();
        return;
    }
    // The actions are found by object name under the form, and findChild gives null for one that
    // does not exist. The recent files are read anew each time the panel is filled.
    FEmptyState->Fill(FForm->findChild<QAction *>(QStringLiteral("acFileOpen")),
                      FForm->findChild<QAction *>(QStringLiteral("acFileNew")), GetSettings().GetRecentDatabases());
    FEmptyState->show();
    FEmptyState->Follow();
}

void TTaviroMainViewPanel::FileDragDropDrop(QObject *, const QPoint &, const QStringList &Files)
{
    // One event per file, in the order of the drop; the sender and the position play no part.
    for (const QString &file : Files)
        FOnDropFile.Invoke(this, file);
}

void TTaviroMainViewPanel::RefreshTree()
{
    FTreeView->RefreshTree();
}

// ---- look and feel -------------------------------------------------------------------------

namespace {

// The style the program started with, which "Native" brings back.
QString nativeStyleName()
{
    // The name is read once, on the first call, so that call has to come before the program sets a
    // style of its own.
    static const QString name = QApplication::style()->name();
    return name;
}

} // namespace

void TTaviroMainViewPanel::SetLookAndFeel(const QString &value)
{
    // Called for its effect and not its result: it fixes the name of the starting style before
    // applyLookAndFeel can replace that style.
    nativeStyleName();
    FLookAndFeel = value;
    // The first look is applied at once, later ones through DoLater. The deferred call reads
    // FLookAndFeel when it runs, so after several quick changes the last name is the one applied.
    if (!std::exchange(FSkinApplied, true))
        applyLookAndFeel();
    else
        FAsync->DoLater([this] { applyLookAndFeel(); });
}

void TTaviroMainViewPanel::applyLookAndFeel()
{
    const QString name = FLookAndFeel;
    if (name.isEmpty())
        return;
    const std::optional<QPalette> palette = vmx::LookAndFeelPalette(name);
    // "Native" comes first, then a name with a palette, which is drawn on Fusion, and last the
    // name of a Qt style. The style stays empty when none of them fits.
    QString style;
    if (name.compare(QLatin1String("Native"), Qt::CaseInsensitive) == 0)
        style = nativeStyleName();
    else if (palette)
        style = QStringLiteral("Fusion");
    else if (QStyleFactory::keys().contains(name, Qt::CaseInsensitive))
        style = name;
    if (style.isEmpty()) {
        // A name of another program's or an older version's looks: the window keeps its look.
        vmx::TLogging::Log(QStringLiteral("Unknown look and feel kept out: ") + name);
        return;
    }
    if (QApplication::style()->name().compare(style, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(style);
    // Follows the change of style, since without a palette of its own the look takes the standard
    // palette of the style now in force.
    QApplication::setPalette(palette ? *palette : QApplication::style()->standardPalette());
    vmx::SetSkinPalette(palette);
    // Missing until FormShow has built it, which then selects the current name itself. Setting the
    // index from code does not raise textActivated, so the choice is not written back into the
    // settings.
    if (auto *picker = FForm->findChild<QComboBox *>(QStringLiteral("LookAndFeelCombo"))) {
        const int index = picker->findText(name, Qt::MatchFixedString);
        if (index >= 0)
            picker->setCurrentIndex(index);
    }
}

void TTaviroMainViewPanel::settingsChanged(QObject *, const QString &propertyName)
{
    // One handler for two sources: the settings and the layout guide are both observed through it.
    // Other property names are ignored.
    if (propertyName.compare(QLatin1String("ApplicationFont"), Qt::CaseInsensitive) == 0)
        applyFonts();
    else if (propertyName.compare(QLatin1String("BaseUnits"), Qt::CaseInsensitive) == 0)
        ApplyLayoutMetrics();
}

void TTaviroMainViewPanel::applyFonts()
{
    const QFont application = GetSettings().GetApplicationFont();
    FForm->setFont(application);
    FHeaderPanel->setFont(application);
    // The form hands its font down to the menu bar unless the bar holds one of its own, which
    // the binding of the menu font does not write when the two fonts were equal.
    if (QWidget *menuBar = FForm->menuWidget())
        menuBar->setFont(GetSettings().GetMenuFont());
    // The label widths are measured with the header's font, so they no longer fit after a change
    // of font.
    layoutHeader();
}

// ---- layout --------------------------------------------------------------------------------

void TTaviroMainViewPanel::ApplyLayoutMetrics()
{
    const std::shared_ptr<vmx::IUxGuide> guide = vmx::GetUxGuide();
    FStatusBar->setFixedHeight(guide->GetTextLabelHeight() + 2 * guide->GetSpacingSmallestSpaceBetweenControlsVert());
    // At least one pixel, so that a guide answering 0 still leaves something to drag.
    FLeftSplitter->setFixedWidth(std::max(1, guide->GetDefaultSplitterWidth()));
    // Not there before the first show; FormShow calls this method again after creating it. The
    // width follows a sample text plus room for the arrow, not the names in the list.
    if (auto *picker = FForm->findChild<QComboBox *>(QStringLiteral("LookAndFeelCombo")))
        picker->setFixedWidth(picker->fontMetrics().horizontalAdvance(QStringLiteral("VisualStudio2013Light_"))
                              + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void TTaviroMainViewPanel::layoutHeader()
{
    const QFontMetrics metrics(FHeaderPanel->font());
    // Text, both margins and 5 pixels to spare: a text 60 wide with margins of 4 and 4 takes 73.
    auto widthOf = [&metrics](QLabel *label) {
        const QMargins margins = label->contentsMargins();
        return metrics.horizontalAdvance(label->text()) + margins.left() + margins.right() + 5;
    };
    for (QLabel *label : {FDatabaseLabel, FItemLabel, FDriverLabel})
        label->setFixedWidth(widthOf(label));
    const QMargins margins = FFileLabel->contentsMargins();
    // What the three fixed labels leave over, less the margins and a reserve. With a form 1000
    // wide, labels of 100, 150 and 80 and margins of 4 and 4, the room is 625. It stops at 0 in a
    // narrow window.
    const int room = std::max(0, FForm->width() - widthOf(FDatabaseLabel) - widthOf(FItemLabel)
                                     - widthOf(FDriverLabel) - margins.left() - 32 - margins.right() - 5);
    // Shortened in the middle, so the beginning and the end of the description stay readable.
    FFileLabel->setText(QFontMetrics(FForm->font()).elidedText(FFileDescription, Qt::ElideMiddle, room));
    FFileLabel->setToolTip(FFileDescription);
}

void TTaviroMainViewPanel::AdjustControls()
{
    layoutHeader();
    // A share of the bar, never a minimum: the bar's margins and spacing come on top of the
    // shares, so fixed widths would make the window wider than it is, and wider again at each
    // new layout.
    const int count = FStatusBar->PanelCount();
    for (int i = 0; i < count; ++i) {
        QLabel *panel = FStatusBar->Panel(i);
        panel->setMinimumWidth(0);
        // A bar 900 wide with three panels allows 300 each. With no panels the loop is not
        // entered, so there is no division by zero.
        panel->setMaximumWidth(FStatusBar->width() / count);
    }
}

// ---- show and close ------------------------------------------------------------------------

QList<QToolBar *> TTaviroMainViewPanel::bars() const
{
    // Direct children only, so toolbars inside the views are left out. Saving and loading both use
    // this list and so speak of the same bars.
    return FForm->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly);
}

void TTaviroMainViewPanel::FormShow()
{
    vmx::TBarManager *barManager = vmx::GetBarManager(FForm);
    const QList<QToolBar *> toolbars = barManager->Toolbars();
    // Without toolbars there is no picker, and the code that looks for it by name finds null and
    // goes on.
    if (!toolbars.isEmpty()) {
        auto *picker = new QComboBox(toolbars.last());
        picker->setObjectName(QStringLiteral("LookAndFeelCombo"));
        picker->setToolTip(QStringLiteral("Look and Feel"));
        picker->setEditable(false);
        picker->setMaxVisibleItems(16);
        picker->addItems(vmx::GetLookAndFeelNames());
        // Gives -1 for a name not in the list, and the picker then shows no choice.
        const int index = picker->findText(FLookAndFeel, Qt::MatchFixedString);
        picker->setCurrentIndex(index);
        auto *stretch = new QWidget(toolbars.last());
        stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolbars.last()->addWidget(stretch);
        toolbars.last()->addWidget(picker);
        // Raised by the user's choice alone. The name goes into the settings and not straight to
        // SetLookAndFeel, so the settings remain the one place that holds it.
        connect(picker, &QComboBox::textActivated, this,
                [](const QString &name) { vmx::GuardedCall([&name] { GetSettings().SetLookAndFeel(name); }); });
    }
    // Makes a handler for one kind of list. The name is captured by copy, as the handler runs long
    // after FormShow has returned; any name other than the two tested counts as a script.
    auto recent = [this](const QString &name) {
        return [this, name](const QString &file) {
            vmx::GuardedCall([&] {
                if (name == QLatin1String("Database"))
                    FOnOpenRecentDatabase.Invoke(this, file);
                else if (name == QLatin1String("SQLScript"))
                    FOnOpenRecentSQLScript.Invoke(this, file);
                else
                    FOnOpenRecentScript.Invoke(this, file);
            });
        };
    };
    QObject *settings = settingsObject();
    vmx::AddRecentFilesMenu(barManager, QStringLiteral("_miFileReopen"), settings, QStringLiteral("RecentDatabases"),
                            recent(QStringLiteral("Database")));
    vmx::AddRecentFilesMenu(FTreePopupMenu, QStringLiteral("_miFileReopen"), settings,
                            QStringLiteral("RecentDatabases"), recent(QStringLiteral("Database")));
    vmx::AddRecentFilesMenu(barManager, QStringLiteral("_miOpenRecentSQLScript"), settings,
                            QStringLiteral("RecentSQLScripts"), recent(QStringLiteral("SQLScript")));
    vmx::AddRecentFilesMenu(FSQLTabPopupMenu, QStringLiteral("_miOpenRecentSQLScript"), settings,
                            QStringLiteral("RecentSQLScripts"), recent(QStringLiteral("SQLScript")));
    vmx::AddRecentFilesMenu(barManager, QStringLiteral("_miOpenRecentScript"), settings,
                            QStringLiteral("RecentScripts"), recent(QStringLiteral("Script")));
    // The header goes below the menu bar and the toolbars, on a row of its own.
    FForm->removeToolBar(FHeaderPanel);
    FForm->addToolBarBreak(Qt::TopToolBarArea);
    FForm->addToolBar(Qt::TopToolBarArea, FHeaderPanel);
    // removeToolBar also hides the bar, so adding it again is not enough.
    FHeaderPanel->show();
    // The order matters to the handlers: the first event comes before the saved state is restored,
    // the second after it. The sizes are worked out last, once the tree and the bars are as they
    // were saved.
    FAfterInitialization.Invoke(this);
    LoadMainViewState();
    FAfterLoadSettings.Invoke(this);
    // The splash screen goes a second from here, when the window is set up.
    FSplashTimer->start();
    AdjustControls();
    ApplyLayoutMetrics();
}

void TTaviroMainViewPanel::LoadMainViewState()
{
    TTaviroSettings &settings = GetSettings();
    if (FTreeView->model() && FTreeView->model()->rowCount() > 0)
        FTreeView->scrollToTop();
    FTreeView->LoadExpanded(QModelIndex(), settings.GetExpandedNodes());
    // A missing or unreadable width leaves this false, and the tree keeps the width it was created
    // with.
    bool ok = false;
    const int width = settings.GetValues(QStringLiteral("TreeWidth")).toInt(&ok);
    if (ok)
        FTreeView->setFixedWidth(width);
    const int tab = settings.GetValues(QStringLiteral("SelectedTab")).toInt(&ok);
    // The saved tab may no longer exist: 7 with three tabs becomes 2, while -1 or an unreadable
    // value becomes 0. The test for tabs is needed because std::clamp must not be given an upper
    // bound below the lower one, as -1 would be.
    if (FPageControl->count() > 0)
        FPageControl->setCurrentIndex(std::clamp(ok ? tab : 0, 0, int(FPageControl->count()) - 1));
    const QStringList hidden = settings.GetHiddenToolbars();
    for (QToolBar *bar : bars()) {
        const QString name = bar->objectName();
        // These two are shown even if the saved list names them, so the user cannot be left
        // without the menu or the header.
        const bool keep = name == QLatin1String("bar_MainMenu") || name == QLatin1String("HeaderPanel");
        bar->setVisible(keep || !hidden.contains(name));
    }
}

void TTaviroMainViewPanel::SaveMainViewState()
{
    TTaviroSettings &settings = GetSettings();
    QStringList expanded;
    FTreeView->SaveExpanded(QModelIndex(), expanded);
    settings.SetExpandedNodes(expanded);
    settings.SetValues(QStringLiteral("SelectedNode"), FTreeView->NodePath(FTreeView->currentIndex()));
    settings.SetValues(QStringLiteral("TreeWidth"), QString::number(FTreeView->width()));
    settings.SetValues(QStringLiteral("SelectedTab"), QString::number(FPageControl->currentIndex()));
    QStringList hidden;
    // isHidden tells of a bar that was itself hidden. Testing isVisible would also count the bars
    // of a window that is not on the screen and would save them all as hidden.
    for (QToolBar *bar : bars())
        if (bar->isHidden())
            hidden << bar->objectName();
    settings.SetHiddenToolbars(hidden);
}

} // namespace taviro
