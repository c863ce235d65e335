#pragma once
// The part of the application's shared settings object that the foundation library reads. The
// application core's settings class implements it and registers itself as the service.
#include "Vmx.Guid.h"

#include <QStringList>

#include <memory>

namespace vmx {

class ITaviroBaseSettings
{
public:
    static constexpr Guid IID{"{54F72BB7-A424-4B3F-A421-0EAC2B359B90}"};
    virtual ~ITaviroBaseSettings();
    // Database file extensions, each with its leading dot, sorted and each once.
    virtual QStringList DefaultDBExtensions() const = 0;
};

// The registered settings; raises "Service factory not found for ..." when none is.
std::shared_ptr<ITaviroBaseSettings> GetBaseSettings();

} // namespace vmx
