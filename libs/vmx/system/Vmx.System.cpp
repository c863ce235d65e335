#include "Vmx.System.h"

#include "Taviro.FileAssociations.h"
#include "Taviro.Folders.h"
#include "Vmx.AppFolders.h"
#include "Vmx.Async.h"
#include "Vmx.DestroyObservers.h"
#include "Vmx.Events.h"
#include "Vmx.FileLogger.h"
#include "Vmx.Logging.h"
#include "Vmx.Profiler.h"
#include "Vmx.Rtti.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.Encoding.Uchardet.h"
#include "Vmx.System.Version.h"
#include "Vmx.TaskPool.h"
#include "Vmx.ValidObject.h"

namespace vmx::system {

// Modules start in a fixed order and stop in the reverse order. The folders come before the
// file logger, which writes into the per-user data folder they decide.
void initialize()
{
    services::initialize();
    logging::initialize();
    app_folders::initialize();
    taviro_folders::initialize();
    file_logger::initialize();
    profiler::initialize();
    validobjects::initialize();
    destroywatch::initialize();
    rtti::initialize();
    events::initialize();
    file_associations::initialize();
    // Encoding detection: the base detector, then the one over uchardet replaces it.
    ResetEncodingDetector();
    InstallUchardetEncodingDetector();
    taskpool::initialize();
    async::initialize();
}

void finalize()
{
    version::finalize();
    async::finalize();
    taskpool::finalize();
    ResetEncodingDetector();
    events::finalize();
    rtti::finalize();
    destroywatch::finalize();
    validobjects::finalize();
    file_logger::finalize();
    taviro_folders::finalize();
    app_folders::finalize();
    logging::finalize();
    services::finalize();
}

} // namespace vmx::system
