#pragma once
// Puts a fake service ahead of the program's own for one test.
#include "Vmx.ServiceFactory.h"

#include <memory>

// Serves interface I from a given object while the guard lives.
template <class I>
class ScopedService
{
public:
    explicit ScopedService(std::shared_ptr<I> service)
    {
        m_factory = vmx::RegisterServiceFactoryFirst(std::make_unique<Factory>(std::move(service)));
    }
    ~ScopedService() { vmx::UnregisterServiceFactory(m_factory); }
    ScopedService(const ScopedService &) = delete;
    ScopedService &operator=(const ScopedService &) = delete;

private:
    class Factory : public vmx::TServiceFactory
    {
    public:
        explicit Factory(std::shared_ptr<I> service) : m_service(std::move(service)) {}
        bool ClassImplements(const vmx::Guid &iid) const override { return iid == I::IID; }
        std::shared_ptr<void> CreateService(const vmx::Guid &) const override { return m_service; }

    private:
        std::shared_ptr<I> m_service;
    };
    vmx::TServiceFactory *m_factory;
};
