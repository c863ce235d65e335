/*
 * Gives the test program its start and its end: the modules are initialized from the system layer
 * up to exchange and finalized in exactly the reverse order, and the ODBC environment is handed to
 * GoogleTest, which owns it.
 */
#include "TestSupport.h"
#include "Vmx.System.h"
#include "Vmx.Sql.h"
#include "Vmx.Data.h"
#include "Vmx.UiModel.h"
#include "Vmx.Schema.h"
#include "Vmx.Exchange.h"
#include "OdbcTestSupport.h"

void InitializeTestProgram()
{
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    vmx::schema::initialize();
    vmx::exchange::initialize();
    testing::AddGlobalTestEnvironment(exchangetest::NewOdbcEnvironment());
}

void FinalizeTestProgram()
{
    vmx::exchange::finalize();
    vmx::schema::finalize();
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
}

bool TestProgramUsesWidgets()
{
    return false;
}
