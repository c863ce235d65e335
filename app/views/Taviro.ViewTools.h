#pragma once
// Small pieces the application's dialogs share.
#include "Vmx.Panel.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UxGuide.h"

#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QPlainTextEdit;

namespace vmx {
class TDataSet;
class TActionListVcl;
class TVmxAction;
class TVmxButton;
class TVmxDBGridDX;
class TVmxSynMemo;
} // namespace vmx

namespace taviro {

// A frameless panel of a form built in code, named for tests and pictures.
inline vmx::TVmxPanel *NewPanel(QWidget *parent, const QString &name)
{
    auto *panel = new vmx::TVmxPanel(parent);
    panel->setObjectName(name);
    return panel;
}

// Puts a tab's view into its tab sheet, which it fills. Tag 1 on the sheet keeps the tab
// selectable while the main window has its other tabs disabled (a query runs, a design waits).
void PlaceTabView(QWidget *view, QWidget *tabSheet, bool alwaysSelectable);

// A read-only SQL editor with line numbers filling a new sunken panel of Parent, which fills
// Parent too; its gutter leaves room for GutterDigits digits, and a right-button press on it
// opens the main window's text popup.
vmx::TVmxSynMemo *NewReadOnlyEditor(QWidget *parent, vmx::TVmxPanel *&panel, int gutterDigits);

// Makes a button show an action: its caption, enabling and visibility follow the action, and a
// click runs it, as the action's menu item and toolbar button do.
void LinkButtonToAction(vmx::TVmxButton *button, vmx::TVmxAction *action);

// The main window's list of window actions, once the window has made them from the main view
// model's commands; nullptr before (and while no main window lives). Tab views fill their
// popups and buttons from it.
vmx::TActionListVcl *MainWindowActions();

// Serves the dialog interface I, whose Execute(Model &) shows Form over the main window
// modally.
template <class I, class Form, class Model>
class TModalFormService : public I
{
public:
    using Interfaces = vmx::InterfaceList<I>;

    void Execute(Model &model) override
    {
        Form form(model, vmx::GetUxGuide()->GetMainForm());
        form.exec();
    }

    static void Register()
    {
        vmx::RegisterServiceFactory(std::make_unique<vmx::TNewObjectServiceFactory<TModalFormService>>());
    }
};

// Sets a control's margins in its parent's align layout in the order top, bottom, left,
// right; a negative value is a range error raised when its turn comes, the earlier ones set.
void SetControlMargins(QWidget *Control, int Left, int Top, int Right, int Bottom);

// Has the grid's SQL dataset sorted by the database in the order of the grid's sorted columns.
// When that fails the grid's sorting is cleared, the dataset goes back to its own order and the
// database's reason is raised. Datasets of other kinds are left alone.
void ApplyGridSortOrder(vmx::TVmxDBGridDX *Grid);

// The navigator buttons whose work a tab's grid does itself: Delete asks once and deletes every
// selected row (the navigator's own would take the current row without asking); Insert and
// Append start the new row with the keyboard focus in its first editable cell. True when the
// grid took the button's work.
bool GridDoesNavigatorButton(vmx::TVmxDBGridDX *Grid, int Index);

// Shows the dataset's records as aligned text columns (DataSetTextLines) in the control, the
// caret at the start; MemoryLimit bounds the characters of the cells read.
void ShowDataSetAsText(vmx::TDataSet *DataSet, QPlainTextEdit *Control,
                       const std::function<void(const QString &)> &Progress, qint64 MemoryLimit);

// The shared popup menus of the main window, which serves these interfaces while it lives; the
// tab views open them on their text and grids.
class ITaviroTextPopup
{
public:
    static constexpr vmx::Guid IID{"{D7483327-3AC9-4ABC-8550-DE434DA99E50}"};
    virtual ~ITaviroTextPopup() = default;
    // Opens the text popup at the mouse cursor.
    virtual void PopupTextMenu() = 0;
};

class ITaviroDataPopup
{
public:
    static constexpr vmx::Guid IID{"{2C3A88CB-7084-4ABC-8733-599D9D6A84B8}"};
    virtual ~ITaviroDataPopup() = default;
    // Opens the data popup at the mouse cursor.
    virtual void PopupDataMenu() = 0;
    virtual QMenu *DataPopupMenu() const = 0;
};

class ITaviroMainDataPopup
{
public:
    static constexpr vmx::Guid IID{"{EF9CF393-6C7B-4C70-9D7D-A2799AE7A704}"};
    virtual ~ITaviroMainDataPopup() = default;
    // Opens the main-data popup at the mouse cursor.
    virtual void PopupMainDataMenu() = 0;
    virtual QMenu *MainDataPopupMenu() const = 0;
};

// The registered service; "Service factory not found for " and the GUID when none is, which
// is the case whenever no main window lives.
std::shared_ptr<ITaviroTextPopup> GetTextPopup();
std::shared_ptr<ITaviroDataPopup> GetDataPopup();
std::shared_ptr<ITaviroMainDataPopup> GetMainDataPopup();

// Gives Control a popup menu that a right-button press on it (or on its inner controls) opens
// at the mouse cursor. Menu is asked at every press, so that a menu the main window serves is
// looked up while the window lives; what it raises goes to the error handler, and a null menu
// opens nothing.
void SetPopupMenu(QWidget *Control, std::function<QMenu *()> Menu);
bool HasPopupMenu(const QWidget *Control);
// The menus of the main window as Control's popup menu.
void SetDataPopupMenu(QWidget *Control);
void SetMainDataPopupMenu(QWidget *Control);
// A right-button press on Control opens the main window's text popup.
void PopUpTextMenuOnRightClick(QWidget *Control);

} // namespace taviro
