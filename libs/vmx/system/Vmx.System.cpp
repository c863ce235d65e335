#include "Vmx.System.h"

#include "Vmx.Logging.h"
#include "Vmx.ServiceFactory.h"

namespace vmx::system {

// Modules start in a fixed order and stop in the reverse order; each step names the module.
void initialize()
{
    services::initialize();
    logging::initialize();
}

void finalize()
{
    logging::finalize();
    services::finalize();
}

} // namespace vmx::system
