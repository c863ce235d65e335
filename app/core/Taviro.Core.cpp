#include "Taviro.Core.h"

#include "Taviro.AutoComplete.h"
#include "Taviro.DbCache.h"
#include "Taviro.SettingsService.h"

namespace taviro::core {

// The settings come last: loading them creates the cache items by class name.
void initialize()
{
    RegisterDbCacheClasses();
    auto_complete::initialize();
    settings_service::initialize();
}

void finalize()
{
    settings_service::finalize();
    auto_complete::finalize();
}

} // namespace taviro::core
