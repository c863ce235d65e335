#pragma once
// The main window: the form the program runs in, and the panel that fills it with the header
// labels, the schema tree, the tabs of the view models, the status bar, the bars and the popup
// menus. The panel publishes what the window shows and has selected by name, so that the main
// view model follows it through bindings alone; while it lives it is also the program's
// progress reporter.
#include "Taviro.ActionHandlers.h"
#include "Taviro.ViewTools.h"
#include "Vmx.BarManager.h"
#include "Vmx.Data.FieldPointer.h"
#include "Vmx.Events.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

Q_MOC_INCLUDE("Vmx.TreeViewAdapter.h")
Q_MOC_INCLUDE(<QMenu>)
Q_MOC_INCLUDE("Vmx.Data.DataSetBase.h")

class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace vmx {
class IAsync;
class TDataSet;
class TDragDrop;
class TField;
class TTreeViewAdapter;
class TVmxPageControl;
class TVmxSplitter;
class TVmxStatusBar;
class TVmxTabSheet;
} // namespace vmx

namespace taviro {

class TTaviroSchemaTree;

// The program's main window. Closing asks OnCloseQuery first; a close that goes on is
// announced by closing() before the window goes away.
class TTaviroMainForm : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(vmx::TCloseQueryEvent OnCloseQuery MEMBER FOnCloseQuery)
public:
    Q_INVOKABLE explicit TTaviroMainForm(QWidget *parent = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &value) { setWindowTitle(value); }
    // Shows the window; it frees itself once it has closed.
    Q_INVOKABLE void Execute(QObject *Sender);

    vmx::TCloseQueryEvent FOnCloseQuery;

signals:
    void shownFirst();
    void resized();
    void closing();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_shown = false;
    // The close's questions are being asked: a second close joins them.
    bool m_asking = false;
};

// The window's bar manager, telling when its large-icons option changed, however it changed.
class TVmxBarManager : public vmx::TBarManager
{
    Q_OBJECT
    Q_PROPERTY(vmx::TNotifyEvent OnLargeIconsChange MEMBER FOnLargeIconsChange)
public:
    static constexpr int LargeIconsPollMs = 100;

    explicit TVmxBarManager(QWidget *owner);

    // What the poll does: fires OnLargeIconsChange when LargeIcons differs from its last seen
    // value.
    void CheckLargeIcons();
    QTimer *Timer() const { return FTimer; }

    vmx::TNotifyEvent FOnLargeIconsChange;

private:
    QTimer *FTimer;
    bool FCachedLargeIcons = false;
};

// While it lives, the panel is the program's progress reporter and serves the text, data and
// main-data popups to the tab views.
class TTaviroMainViewPanel : public QObject,
                             public vmx::INotifyPropertyChanged,
                             public ITaviroMainDataPopup,
                             public ITaviroTextPopup,
                             public ITaviroDataPopup
{
    Q_OBJECT
    Q_PROPERTY(QObject *CurrentItem READ CurrentItem WRITE SetCurrentItem)
    Q_PROPERTY(QString FileDescription READ FileDescription WRITE SetFileDescription)
    Q_PROPERTY(bool DatabaseOpen READ DatabaseOpen WRITE SetDatabaseOpen)
    Q_PROPERTY(QString QueryStatus READ QueryStatus WRITE SetQueryStatus)
    Q_PROPERTY(QString RecordNumberStatus READ RecordNumberStatus WRITE SetRecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus READ RowsAffectedStatus WRITE SetRowsAffectedStatus)
    Q_PROPERTY(QString DatabaseLabelCaption READ DatabaseLabelCaption WRITE SetDatabaseLabelCaption)
    Q_PROPERTY(QString ItemLabelCaption READ ItemLabelCaption WRITE SetItemLabelCaption)
    Q_PROPERTY(QString DriverLabelCaption READ DriverLabelCaption WRITE SetDriverLabelCaption)
    Q_PROPERTY(vmx::TTreeViewAdapter *TreeViewAdapter READ TreeViewAdapter WRITE SetTreeViewAdapter)
    Q_PROPERTY(QString LookAndFeel READ LookAndFeel WRITE SetLookAndFeel)
    Q_PROPERTY(QMenu *TreePopupMenu READ TreePopupMenu)
    Q_PROPERTY(QMenu *TextPopupMenu READ TextPopupMenu)
    Q_PROPERTY(QMenu *DataPopupMenu READ DataPopupMenu)
    Q_PROPERTY(QMenu *SQLTabPopupMenu READ SQLTabPopupMenu)
    Q_PROPERTY(QMenu *MainDataPopupMenu READ MainDataPopupMenu)
    Q_PROPERTY(QObject *ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(QObject *CurrentGrid READ CurrentGrid WRITE SetCurrentGrid)
    Q_PROPERTY(vmx::TDataSet *CurrentDataSet READ CurrentDataSet WRITE SetCurrentDataSet)
    Q_PROPERTY(vmx::TField *CurrentField READ CurrentField WRITE SetCurrentField)
    Q_PROPERTY(vmx::TVmxObjectListBase *Selection READ Selection)
    Q_PROPERTY(bool IsGridEditing READ IsGridEditing WRITE SetIsGridEditing)
    Q_PROPERTY(vmx::TNotifyEvent AfterInitialization MEMBER FAfterInitialization)
    Q_PROPERTY(vmx::TNotifyEvent AfterLoadSettings MEMBER FAfterLoadSettings)
    Q_PROPERTY(taviro::TFileEvent OnDropFile MEMBER FOnDropFile)
    Q_PROPERTY(vmx::TNotifyEvent OnViewClose MEMBER FOnViewClose)
    Q_PROPERTY(bool ShowObjectDetails READ ShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(bool GroupObjectsByType READ GroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(bool DisableUI READ DisableUI WRITE SetDisableUI)
    Q_PROPERTY(QObject *LastPopupTab READ LastPopupTab WRITE SetLastPopupTab)
    Q_PROPERTY(taviro::TFileEvent OnOpenRecentDatabase MEMBER FOnOpenRecentDatabase)
    Q_PROPERTY(taviro::TFileEvent OnOpenRecentSQLScript MEMBER FOnOpenRecentSQLScript)
    Q_PROPERTY(taviro::TFileEvent OnOpenRecentScript MEMBER FOnOpenRecentScript)
public:
    using Interfaces = vmx::InterfaceList<ITaviroMainDataPopup, ITaviroTextPopup, ITaviroDataPopup>;

    // Milliseconds of a monotonic clock; tests drive the progress texts' timing with their own.
    using TClock = std::function<qint64()>;
    static constexpr qint64 ProgressIntervalMs = 100;
    static constexpr qint64 ReadyAfterMs = 1000;
    static constexpr int ReadyShownMs = 3000;
    static constexpr int MinTreeWidth = 200;
    static inline const QString ReadyText = QStringLiteral("Ready!");

    // Builds the panel's controls on the form, which owns the panel.
    explicit TTaviroMainViewPanel(TTaviroMainForm *form, TClock clock = nullptr);
    ~TTaviroMainViewPanel() override;

    // The live panel, or null.
    static TTaviroMainViewPanel *Instance();

    TTaviroMainForm *Form() const { return FForm; }
    TTaviroSchemaTree *TreeView() const { return FTreeView; }
    vmx::TVmxPageControl *PageControl() const { return FPageControl; }
    vmx::TVmxStatusBar *StatusBar() const { return FStatusBar; }
    QToolBar *HeaderPanel() const { return FHeaderPanel; }
    QLabel *DatabaseLabel() const { return FDatabaseLabel; }
    QLabel *ItemLabel() const { return FItemLabel; }
    QLabel *FileLabel() const { return FFileLabel; }
    QLabel *DriverLabel() const { return FDriverLabel; }
    QTimer *StatusTimer() const { return FStatusTimer; }
    QTimer *SplashTimer() const { return FSplashTimer; }
    vmx::TDragDrop *FileDragDrop() const { return FFileDragDrop; }

    QObject *CurrentItem() const;
    void SetCurrentItem(QObject *value);
    const QString &FileDescription() const { return FFileDescription; }
    void SetFileDescription(const QString &value);
    // While none is open, an empty state over the tabs offers Open, New and the recent files.
    bool DatabaseOpen() const { return FDatabaseOpen; }
    void SetDatabaseOpen(bool value);
    QWidget *EmptyState() const;
    QString QueryStatus() const;
    void SetQueryStatus(const QString &value);
    QString RecordNumberStatus() const;
    void SetRecordNumberStatus(const QString &value);
    QString RowsAffectedStatus() const;
    void SetRowsAffectedStatus(const QString &value);
    QString DatabaseLabelCaption() const;
    void SetDatabaseLabelCaption(const QString &value);
    QString ItemLabelCaption() const;
    // Applied after the current event has been handled.
    void SetItemLabelCaption(const QString &value);
    QString DriverLabelCaption() const;
    void SetDriverLabelCaption(const QString &value);
    vmx::TTreeViewAdapter *TreeViewAdapter() const;
    void SetTreeViewAdapter(vmx::TTreeViewAdapter *value);
    const QString &LookAndFeel() const { return FLookAndFeel; }
    void SetLookAndFeel(const QString &value);
    QMenu *TreePopupMenu() const { return FTreePopupMenu; }
    QMenu *TextPopupMenu() const { return FTextPopupMenu; }
    QMenu *DataPopupMenu() const override { return FDataPopupMenu; }
    QMenu *SQLTabPopupMenu() const { return FSQLTabPopupMenu; }
    QMenu *MainDataPopupMenu() const override { return FMainDataPopupMenu; }
    void PopupTextMenu() override;
    void PopupDataMenu() override;
    void PopupMainDataMenu() override;
    TVmxBarManager *BarManager() const { return FBarManager; }
    QObject *ActiveControl() const { return FActiveControl; }
    // Follows the control to the grid it belongs to, if any.
    void SetActiveControl(QObject *value);
    QObject *CurrentGrid() const { return FCurrentGrid; }
    void SetCurrentGrid(QObject *value);
    vmx::TDataSet *CurrentDataSet() const;
    void SetCurrentDataSet(vmx::TDataSet *value);
    vmx::TField *CurrentField() const { return FCurrentField; }
    void SetCurrentField(vmx::TField *value);
    vmx::TVmxObjectListBase *Selection() const;
    bool IsGridEditing() const { return FIsGridEditing; }
    void SetIsGridEditing(bool value);
    bool ShowObjectDetails() const;
    void SetShowObjectDetails(bool value);
    bool ShowSystemTables() const;
    void SetShowSystemTables(bool value);
    bool ShowShadowTables() const;
    void SetShowShadowTables(bool value);
    bool GroupObjectsByType() const;
    void SetGroupObjectsByType(bool value);
    bool GroupObjectsByAttached() const;
    void SetGroupObjectsByAttached(bool value);
    bool DisableUI() const { return FDisableUI; }
    void SetDisableUI(bool value);
    QObject *LastPopupTab() const { return FLastPopupTab; }
    void SetLastPopupTab(QObject *value);

    // Targets of the main view model's events.
    Q_INVOKABLE void ViewModelClose(QObject *Sender);
    Q_INVOKABLE void ViewTreePanel(QObject *Sender);
    // Files dropped on the tree, each handed to OnDropFile in the drop's order.
    Q_INVOKABLE void FileDragDropDrop(QObject *Sender, const QPoint &Point, const QStringList &Files);

    // A new caption-less tab of the main tabs.
    vmx::TVmxTabSheet *CreateViewContainer();
    // A new caption-less tab inside the main tab captioned MainTitle, made on first use.
    vmx::TVmxTabSheet *CreateViewSubContainer(const QString &MainTitle);
    void RefreshTree();

    // The progress text with its count: shown at most every 100 ms while counted, then
    // "Ready!" after a quiet second.
    void SetStatusProgress(const QString &Text, int Position, int Max);
    static QString ProgressText(const QString &Text, int Position, int Max);
    void StatusTimerTimer();
    void SplashTimerTimer();

    // What the window shows on its first show, and what it keeps when it closes.
    void FormShow();
    void LoadMainViewState();
    void SaveMainViewState();
    void AdjustControls();
    void ApplyLayoutMetrics();

    void NotifyPropertyChanged(QObject *sender, const QString &propertyName) override;
    void AddObserver(const vmx::TPropertyChangedEvent &observer) override;
    void RemoveObserver(const vmx::TPropertyChangedEvent &observer) override;

    vmx::TNotifyEvent FAfterInitialization;
    vmx::TNotifyEvent FAfterLoadSettings;
    vmx::TNotifyEvent FOnViewClose;
    TFileEvent FOnDropFile;
    TFileEvent FOnOpenRecentDatabase;
    TFileEvent FOnOpenRecentSQLScript;
    TFileEvent FOnOpenRecentScript;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TProgressReporter;

    void createControls();
    QMenu *newPopup(const QString &name, QObject *owner);
    vmx::TVmxPageControl *newPageControl(QWidget *parent);
    void pageChanged(vmx::TVmxPageControl *pages);
    bool pageMayChange(vmx::TVmxPageControl *pages, int index) const;
    void focusChanged(QWidget *old, QWidget *now);
    void treeChanged(QObject *sender, const QString &propertyName);
    void settingsChanged(QObject *sender, const QString &propertyName);
    void applyFonts();
    void applyLookAndFeel();
    void layoutHeader();
    void notify(const char *propertyName);
    QList<QToolBar *> bars() const;

    TTaviroMainForm *FForm;
    TClock FClock;
    TVmxBarManager *FBarManager = nullptr;
    vmx::TVmxStatusBar *FStatusBar = nullptr;
    QToolBar *FHeaderPanel = nullptr;
    QLabel *FDatabaseLabel = nullptr;
    QLabel *FItemLabel = nullptr;
    QLabel *FFileLabel = nullptr;
    QLabel *FDriverLabel = nullptr;
    TTaviroSchemaTree *FTreeView = nullptr;
    vmx::TVmxSplitter *FLeftSplitter = nullptr;
    vmx::TVmxPageControl *FPageControl = nullptr;
    class TTaviroEmptyState *FEmptyState = nullptr;
    bool FDatabaseOpen = true;
    void updateEmptyState();
    QString FFileDescription;
    QMenu *FTreePopupMenu = nullptr;
    QMenu *FTextPopupMenu = nullptr;
    QMenu *FDataPopupMenu = nullptr;
    QMenu *FMainDataPopupMenu = nullptr;
    QMenu *FSQLTabPopupMenu = nullptr;
    QPointer<QObject> FActiveControl;
    vmx::TNotifyPropertyChanged FNotifier;
    QPointer<QObject> FCurrentGrid;
    QPointer<QObject> FCurrentDataSet;
    // A field is valid while the grid that handed it over lives.
    vmx::TField *FCurrentField = nullptr;
    vmx::TDragDrop *FFileDragDrop = nullptr;
    QString FLookAndFeel;
    bool FSkinApplied = false;
    QTimer *FSplashTimer = nullptr;
    QTimer *FStatusTimer = nullptr;
    qint64 FLastProgressUpdate = 0;
    bool FProgressShown = false;
    bool FDisableUI = false;
    // Where the focus went when disabling the UI took it from the tree; while it stays there,
    // enabling the UI gives it back to the tree.
    QPointer<QWidget> FFocusTakenFromTree;
    bool FTreeLostFocus = false;
    // A tab bar is being pressed: the page it chooses takes the focus.
    bool FTabPressed = false;
    bool FIsGridEditing = false;
    std::shared_ptr<vmx::IAsync> FAsync;
    std::shared_ptr<TProgressReporter> FProgress;
    QPointer<QObject> FLastPopupTab;
    QMetaObject::Connection FFocusHook;
    // The main form before this window's, which dialogs centre on again once it is gone.
    QPointer<QWidget> FPreviousMainForm;
};

namespace main_view {
// Registers the factory that serves the popups of the live panel.
void initialize();
} // namespace main_view

} // namespace taviro
