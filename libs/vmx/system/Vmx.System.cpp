#include "Vmx.System.h"

#include "Vmx.DestroyObservers.h"
#include "Vmx.Logging.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.ValidObject.h"

namespace vmx::system {

// Modules start in a fixed order and stop in the reverse order; each step names the module.
void initialize()
{
    services::initialize();
    logging::initialize();
    validobjects::initialize();
    destroywatch::initialize();
}

void finalize()
{
    destroywatch::finalize();
    validobjects::finalize();
    logging::finalize();
    services::finalize();
}

} // namespace vmx::system
