#include "Vmx.Data.h"

#include "Vmx.SQLite3.Driver.h"

namespace vmx::data {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
    InitializeSQLite3Drivers();
}

void finalize()
{
    FinalizeSQLite3Drivers();
}

} // namespace vmx::data
