#include "Vmx.ServiceFactory.h"

#include "Vmx.Exceptions.h"

namespace vmx {

namespace {
// Filled while modules initialise on the main thread, read afterwards; hence no lock.
std::vector<std::unique_ptr<TServiceFactory>> g_factories;
} // namespace

TServiceFactory::~TServiceFactory() = default;
IKeyValueSettings::~IKeyValueSettings() = default;

void RegisterServiceFactory(std::unique_ptr<TServiceFactory> factory)
{
    if (factory)
        g_factories.push_back(std::move(factory));
}

TServiceFactory *RegisterServiceFactoryFirst(std::unique_ptr<TServiceFactory> factory)
{
    TServiceFactory *result = factory.get();
    if (factory)
        g_factories.insert(g_factories.begin(), std::move(factory));
    return result;
}

void UnregisterServiceFactory(const TServiceFactory *factory)
{
    std::erase_if(g_factories, [factory](const auto &item) { return item.get() == factory; });
}

std::shared_ptr<void> FindService(const Guid &iid)
{
    // Over the count taken at the start: a factory that registers another while creating its
    // service does not take part in this lookup.
    const size_t count = g_factories.size();
    for (size_t i = 0; i < count; ++i) {
        const TServiceFactory &factory = *g_factories[i];
        if (factory.ClassImplements(iid))
            return factory.CreateService(iid);
    }
    return nullptr;
}

std::shared_ptr<void> GetService(const Guid &iid)
{
    std::shared_ptr<void> service = FindService(iid);
    if (!service)
        throw Exception(QStringLiteral("Service factory not found for ") + iid.toString());
    return service;
}

std::shared_ptr<IKeyValueSettings> KeyValueSettings()
{
    return GetService<IKeyValueSettings>();
}

namespace services {

void initialize()
{
    g_factories.clear();
}

void finalize()
{
    g_factories.clear();
}

} // namespace services

} // namespace vmx
