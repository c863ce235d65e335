/*
 * Looks the settings service up anew on each call, keeping no copy.
 */
#include "Taviro.BaseSettings.h"

#include "Vmx.ServiceFactory.h"

namespace vmx {

ITaviroBaseSettings::~ITaviroBaseSettings() = default;

std::shared_ptr<ITaviroBaseSettings> GetBaseSettings()
{
    return GetService<ITaviroBaseSettings>();
}

} // namespace vmx
