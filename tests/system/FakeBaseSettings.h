#pragma once
// The application's settings as far as the foundation reads them, for tests.
#include "Taviro.BaseSettings.h"
#include "Vmx.ServiceFactory.h"

class FakeBaseSettings : public vmx::ITaviroBaseSettings
{
public:
    using Interfaces = vmx::InterfaceList<vmx::ITaviroBaseSettings>;
    QStringList DefaultDBExtensions() const override { return extensions; }

    // Shared by every instance; a test sets what it needs.
    static inline QStringList extensions;

    // The registry is emptied whenever the foundation restarts: register before each use.
    static void install(const QStringList &defaultExtensions)
    {
        extensions = defaultExtensions;
        if (!vmx::FindService<vmx::ITaviroBaseSettings>())
            vmx::RegisterServiceFactory<Factory>();
    }

private:
    class Factory : public vmx::TServiceFactoryOf<FakeBaseSettings>
    {
    protected:
        std::shared_ptr<FakeBaseSettings> CreateObject() const override { return std::make_shared<FakeBaseSettings>(); }
    };
};
