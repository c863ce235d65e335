#include "Vmx.Exchange.h"

#include "Vmx.ClipData.h"

namespace vmx::exchange {

// Modules start in a fixed order and stop in the reverse order; each module of data exchange
// registers its services here.
void initialize()
{
    vmx::clipdata::initialize();
}

void finalize()
{
}

} // namespace vmx::exchange
