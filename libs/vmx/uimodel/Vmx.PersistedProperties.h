#pragma once
// The store of persisted control properties: name=value lines that the settings object keeps
// in the settings file. Reached as an optional service: without it nothing is restored or
// stored.
#include "Vmx.Guid.h"
#include "Vmx.ServiceFactory.h"

#include <QStringList>

#include <memory>

namespace vmx {

class IPersistedProperties
{
public:
    static constexpr Guid IID{"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"};
    virtual ~IPersistedProperties() = default;
    virtual QStringList GetStoredProperties() = 0;
    virtual void SetStoredProperties(const QStringList &value) = 0;
};

// The registered service, nullptr when none.
inline std::shared_ptr<IPersistedProperties> GetPersistedProperties()
{
    return FindService<IPersistedProperties>();
}

} // namespace vmx
