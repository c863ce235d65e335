#include "Vmx.Exchange.h"

namespace vmx::exchange {

// Modules start in a fixed order and stop in the reverse order; each module of data exchange
// registers its services here.
void initialize()
{
}

void finalize()
{
}

} // namespace vmx::exchange
