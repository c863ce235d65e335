/*
 * Starts the system, SQL, data and UI model libraries in that order, stops them in reverse, and
 * reports that this program uses widgets.
 */
#include "TestSupport.h"
#include "Vmx.System.h"
#include "Vmx.Sql.h"
#include "Vmx.Data.h"
#include "Vmx.UiModel.h"

void InitializeTestProgram()
{
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
}

void FinalizeTestProgram()
{
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
}

bool TestProgramUsesWidgets()
{
    return true;
}
