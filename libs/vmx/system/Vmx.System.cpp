#include "Vmx.System.h"

namespace vmx::system {

// Modules start in a fixed order and stop in the reverse order; each step names the module.
void initialize()
{
}

void finalize()
{
}

} // namespace vmx::system
