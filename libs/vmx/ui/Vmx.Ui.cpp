/*
 * Starts and stops the modules of the widget layer from one place, so the order of the calls here
 * is the order in which they come up and go down.
 */
#include "Vmx.Ui.h"

#include "Vmx.BarManager.h"
#include "Vmx.BusyGate.h"
#include "Vmx.ControlTools.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.DataSearchDialog.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.MessageDlg.h"
#include "Vmx.ObjectEditor.Vcl.h"
#include "Vmx.OptionDialog.h"
#include "Vmx.PropertyEditors.h"
#include "Vmx.TextSearchDialog.h"
#include "Vmx.UI.ImageTools.Intf.h"
#include "Vmx.UI.MapFields.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.UxGuide.h"
#include "Vmx.WebUpdate.h"
#include "Vmx.WndProcHook.h"

namespace vmx::ui {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
    uxguide::initialize();
    control_tools::initialize();
    imagetools::initialize();
    dbnavigator::initialize();
    messagedlg::initialize();
    inputdialogs::initialize();
    optiondialog::initialize();
    textsearchdialog::initialize();
    datasearchdialog::initialize();
    mapfields::initialize();
    dragdrop::initialize();
    webupdate::initialize();
    barmanager::initialize();
    object_editor_vcl::initialize();
    property_editors::initialize();
    InstallWaitWindow();
}

void finalize()
{
    // The wait window was installed last, so it is taken away first, while the modules are still
    // up.
    SetWaitWindow(nullptr);
    object_editor_vcl::finalize();
    imagetools::finalize();
    // Has no counterpart in initialize(); the guide, started first, still goes last.
    wndprochook::finalize();
    uxguide::finalize();
}

} // namespace vmx::ui
