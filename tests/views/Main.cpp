#include "TestSupport.h"
#include "Vmx.System.h"
#include "Vmx.Sql.h"
#include "Vmx.Data.h"
#include "Vmx.UiModel.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.Ui.h"
#include "Vmx.UxGuide.h"
#include "Taviro.Core.h"
#include "Taviro.Views.h"

#include <QWidget>

#include <memory>

namespace {
// The window whose font gives the layout metrics, as the program's main window does; without
// one every metric but the minimums would be 0 and the dialogs' layouts untested.
std::unique_ptr<QWidget> g_mainForm;
} // namespace

void InitializeTestProgram()
{
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    vmx::schema::initialize();
    vmx::exchange::initialize();
    vmx::ui::initialize();
    taviro::core::initialize();
    taviro::views::initialize();
    g_mainForm = std::make_unique<QWidget>();
    vmx::GetUxGuide()->SetMainForm(g_mainForm.get());
}

void FinalizeTestProgram()
{
    vmx::GetUxGuide()->SetMainForm(nullptr);
    g_mainForm.reset();
    taviro::views::finalize();
    taviro::core::finalize();
    vmx::ui::finalize();
    vmx::exchange::finalize();
    vmx::schema::finalize();
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
}

bool TestProgramUsesWidgets()
{
    return true;
}
