/*
 * Starts the system layer before the SQL layer and shuts them down in reverse.
 */
#include "TestSupport.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"

void InitializeTestProgram()
{
    vmx::system::initialize();
    vmx::sql::initialize();
}

void FinalizeTestProgram()
{
    vmx::sql::finalize();
    vmx::system::finalize();
}

bool TestProgramUsesWidgets()
{
    return false;
}
