/*
 * Brings up the vmx modules and then the core, and takes them down in exactly the reverse order,
 * so a module added to one function needs its call at the mirrored place in the other.
 */
#include "Taviro.Core.h"
#include "TestSupport.h"
#include "Vmx.Data.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"
#include "Vmx.UiModel.h"

void InitializeTestProgram()
{
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    vmx::schema::initialize();
    vmx::exchange::initialize();
    taviro::core::initialize();
}

void FinalizeTestProgram()
{
    taviro::core::finalize();
    vmx::exchange::finalize();
    vmx::schema::finalize();
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
}

// The core has no widgets, but fonts and palettes need a GUI application.
bool TestProgramUsesWidgets()
{
    return true;
}
