#pragma once
// The process-wide service registry: a module obtains an implementation of an interface by the
// interface's GUID without naming the class that implements it.
//
// An interface is an abstract class with its GUID as the constant IID. A class that implements
// interfaces lists them, and a descendant inherits the list of its ancestor:
//     class TSettings : public IKeyValueSettings, public IOtherSettings {
//     public:
//         using Interfaces = vmx::InterfaceList<IKeyValueSettings, IOtherSettings>;
//     };
//     class TMoreSettings : public TSettings, public IMore {
//     public:
//         using Interfaces = vmx::InterfaceList<TSettings::Interfaces, IMore>;
//     };
// A factory names that class; the lookup tests the class's list, built at compile time, so no
// object is created to find out whether a factory qualifies.
#include "Vmx.Guid.h"

#include <QString>

#include <memory>
#include <type_traits>
#include <vector>

namespace vmx {

template <class... Items>
struct InterfaceList
{
};

namespace detail {

template <class... Lists>
struct ConcatLists;
template <>
struct ConcatLists<>
{
    using type = InterfaceList<>;
};
template <class... A>
struct ConcatLists<InterfaceList<A...>>
{
    using type = InterfaceList<A...>;
};
template <class... A, class... B, class... Rest>
struct ConcatLists<InterfaceList<A...>, InterfaceList<B...>, Rest...>
{
    using type = typename ConcatLists<InterfaceList<A..., B...>, Rest...>::type;
};

// A list item is an interface or an ancestor's list, flattened here.
template <class Item>
struct AsList
{
    using type = InterfaceList<Item>;
};
template <class... Items>
struct AsList<InterfaceList<Items...>>
{
    using type = typename ConcatLists<typename AsList<Items>::type...>::type;
};

template <class Class, class List>
struct InterfaceTable;
template <class Class, class... I>
struct InterfaceTable<Class, InterfaceList<I...>>
{
    static_assert((std::is_base_of_v<I, Class> && ...),
                  "a class lists an interface it does not derive from");

    static bool implements(const Guid &iid) { return ((I::IID == iid) || ...); }

    // The object as the interface iid (the address of that base), or null.
    static std::shared_ptr<void> cast(const std::shared_ptr<Class> &object, const Guid &iid)
    {
        std::shared_ptr<void> result;
        (void)((I::IID == iid ? (result = std::static_pointer_cast<I>(object), true) : false) || ...);
        return result;
    }
};

} // namespace detail

template <class Class>
using InterfacesOf = typename detail::AsList<typename Class::Interfaces>::type;

// A registered factory: tells which class implements the service and creates the service.
class TServiceFactory
{
public:
    virtual ~TServiceFactory();

    // Whether the class this factory creates declares (itself or through an ancestor) the
    // interface iid. A class-level test: nothing is created.
    virtual bool ClassImplements(const Guid &iid) const = 0;
    // The service as the interface iid, which ClassImplements(iid) must confirm. The factory
    // decides whether this is one shared object or a new one per call.
    virtual std::shared_ptr<void> CreateService(const Guid &iid) const = 0;
};

// The usual factory: derive and implement CreateObject.
template <class Class>
class TServiceFactoryOf : public TServiceFactory
{
public:
    bool ClassImplements(const Guid &iid) const final
    {
        return detail::InterfaceTable<Class, InterfacesOf<Class>>::implements(iid);
    }
    std::shared_ptr<void> CreateService(const Guid &iid) const final
    {
        return detail::InterfaceTable<Class, InterfacesOf<Class>>::cast(CreateObject(), iid);
    }

protected:
    virtual std::shared_ptr<Class> CreateObject() const = 0;
};

// The factory of a service that is a new object of Class on every request.
template <class Class>
class TNewObjectServiceFactory : public TServiceFactoryOf<Class>
{
protected:
    std::shared_ptr<Class> CreateObject() const override { return std::make_shared<Class>(); }
};

// Appends a factory to the registry. Called from a module's initialize(), on the main thread,
// before any lookup from another thread. The same factory class may be registered twice.
void RegisterServiceFactory(std::unique_ptr<TServiceFactory> factory);

template <class Factory>
void RegisterServiceFactory()
{
    RegisterServiceFactory(std::make_unique<Factory>());
}

// Puts a factory ahead of every registered one, so that its class serves the interfaces it
// implements in place of the program's own (a test's fake dialog, for example); returns the
// factory for UnregisterServiceFactory.
TServiceFactory *RegisterServiceFactoryFirst(std::unique_ptr<TServiceFactory> factory);
// Removes and frees a registered factory; nothing when it is not registered.
void UnregisterServiceFactory(const TServiceFactory *factory);

// The service from the first registered factory whose class implements iid; null when none.
std::shared_ptr<void> FindService(const Guid &iid);
// As FindService, but raises vmx::Exception "Service factory not found for {GUID}" when none.
std::shared_ptr<void> GetService(const Guid &iid);

template <class I>
std::shared_ptr<I> FindService()
{
    return std::static_pointer_cast<I>(FindService(I::IID));
}

template <class I>
std::shared_ptr<I> GetService()
{
    return std::static_pointer_cast<I>(GetService(I::IID));
}

// Small per-user name=value texts that have no settings property of their own; implemented by
// the application's settings object.
class IKeyValueSettings
{
public:
    static constexpr Guid IID{"{B56ABFF2-A096-40D9-A9E4-49588B8C73BB}"};
    virtual ~IKeyValueSettings();
    // The stored value, empty when none.
    virtual QString GetValues(const QString &name) = 0;
    virtual void SetValues(const QString &name, const QString &value) = 0;
};

std::shared_ptr<IKeyValueSettings> KeyValueSettings();

namespace services {
// Start-up and shut-down of the registry, called by vmx::system::initialize()/finalize().
void initialize();
void finalize();
} // namespace services

} // namespace vmx
