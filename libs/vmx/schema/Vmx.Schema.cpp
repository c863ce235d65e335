#include "Vmx.Schema.h"

namespace vmx::schema {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
}

void finalize()
{
}

} // namespace vmx::schema
