/*
 * Brings the data-access modules up and down through one call each way, keeping no state of its
 * own and leaving failures to the routines it calls.
 */
#include "Vmx.Data.h"

#include "Vmx.Data.DateTime.h"
#include "Vmx.Data.Events.h"
#include "Vmx.Data.ExprFilter.h"
#include "Vmx.DLTypeMappings.h"
#include "Vmx.DataSet.Data.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"

namespace vmx::data {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
    data_events::initialize();
    InitializeSQLite3Drivers();
    RegisterSQLite3DriverHack();
    RegisterExtensionClasses();
    RegisterBaseFieldClasses();
    RegisterDLFieldClasses();
    TBlobCache::Create();
    InitializeStorageSettings();
    RegisterDateTimeFieldClasses();
    RegisterFilterExpressionLanguage();
    InitializeDefaultTypeMappings();
}

void finalize()
{
    // Three start-up steps have a counterpart here, run last started first: type mappings, blob
    // cache, then SQLite drivers.
    FinalizeDefaultTypeMappings();
    TBlobCache::Destroy();
    FinalizeSQLite3Drivers();
}

} // namespace vmx::data
