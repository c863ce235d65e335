#include "Vmx.UiModel.h"

#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Converters.h"
#include "Vmx.Binding.DataHandlers.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Clipboard.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.InputQuery.h"
#include "Vmx.Localizer.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.SynCompletion.h"
#include "Vmx.SynSQLSyn.h"
#include "Vmx.SynSearch.h"
#include "Vmx.SyntaxHighlighterList.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.UI.Tools.h"
#include "Vmx.VersionCheck.h"
#include "Vmx.ViewModels.h"
#include "Vmx.WindowPump.h"
#include "Vmx.ServedEvents.h"

namespace vmx::dialogs {
// Registers the question asked when an edited row was changed by another program meanwhile,
// put to the user through the option dialog (Vmx.Dialogs.cpp).
void initialize();
} // namespace vmx::dialogs

namespace vmx::uimodel {

// Modules start in a fixed order and stop in the reverse order. The dictionary comes first, so
// that texts loaded by later modules are translated. The interface converter is registered
// after the binders, so it is searched before every other converter.
void initialize()
{
    localizer::initialize();
    converters::initialize();
    property_binding::initialize();
    action_binding::initialize();
    data_handlers::initialize();
    tree_view_adapter::initialize();
    converters::initializeLate();
    clipboard::initialize();
    dialogs::initialize();
    viewmodels::initialize();
    object_editor::initialize();
    input_query::initialize();
    InitializeSynSQLSyn();
    InitializeEditorTheme();
    InitializeSyntaxHighlighterList();
    synsearch::initialize();
    syncompletion::initialize();
    InstallWindowPump();
}

void finalize()
{
    SetWaitServer(nullptr);
    versioncheck::finalize();
    ui_tools::finalize();
    FinalizeSyntaxHighlighterList(); // its highlighters leave the function list first
    FinalizeEditorTheme();
    FinalizeSynSQLSyn();
    object_editor::finalize();
    viewmodels::finalize();
    action_binding::finalize();
    property_binding::finalize();
    converters::finalize();
    localizer::finalize();
}

} // namespace vmx::uimodel
