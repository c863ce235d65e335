#include "Vmx.Data.h"

namespace vmx::data {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
}

void finalize()
{
}

} // namespace vmx::data
