#include "Taviro.Application.h"
#include "TestSupport.h"
#include "Vmx.UxGuide.h"

#include <QWidget>

#include <memory>

namespace {
// The window whose font gives the layout metrics, as the program's main window does; without
// one every metric but the minimums would be 0 and the dialogs' layouts untested.
std::unique_ptr<QWidget> g_mainForm;
} // namespace

void InitializeTestProgram()
{
    taviro::InitializeSubsystems();
    g_mainForm = std::make_unique<QWidget>();
    vmx::GetUxGuide()->SetMainForm(g_mainForm.get());
}

void FinalizeTestProgram()
{
    vmx::GetUxGuide()->SetMainForm(nullptr);
    g_mainForm.reset();
    taviro::FinalizeSubsystems();
}

bool TestProgramUsesWidgets()
{
    return true;
}
