#include "Vmx.Exchange.h"

#include "Taviro.DataMigration.h"
#include "Vmx.ClipObjects.h"
#include "Vmx.ClipData.h"

namespace vmx::exchange {

// Modules start in a fixed order and stop in the reverse order; each module of data exchange
// registers its services here.
void initialize()
{
    vmx::clip_objects::initialize();
    vmx::data_migration::initialize();
    vmx::clipdata::initialize();
}

void finalize()
{
    vmx::data_migration::finalize();
}

} // namespace vmx::exchange
