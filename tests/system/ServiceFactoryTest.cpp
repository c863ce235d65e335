/*
 * Checks how a service is found by the GUID of its interface. A lookup tries the factories in the
 * order of their registration and takes the first whose class declares the interface in its
 * Interfaces list; that factory's CreateObject() then supplies the object. The small services here
 * differ in their greeting, which reveals the factory that answered, and g_created counts the
 * CreateObject() calls. The registry is global, so the fixture resets it around each of its tests.
 */
#include "Vmx.Exceptions.h"
#include "Vmx.ServiceFactory.h"

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// The IID is the key for the lookup, and its text appears in the error when no factory serves the
// interface.
class IGreeter
{
public:
    static constexpr Guid IID{"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"};
    virtual ~IGreeter() = default;
    virtual QString Greet() = 0;
};

class ICounter
{
public:
    static constexpr Guid IID{"{11111111-2222-3333-4444-555555555555}"};
    virtual ~ICounter() = default;
    virtual int Count() = 0;
};

// No class here lists this interface in its Interfaces, so a lookup for it must come back empty.
class IUnserved
{
public:
    static constexpr Guid IID{"{99999999-8888-7777-6666-555555555555}"};
    virtual ~IUnserved() = default;
};

// ICounter comes second so that its base sits at a non-zero offset: a cast that forgot the
// adjustment would call through the wrong table.
class TBaseService : public IGreeter, public ICounter
{
public:
    using Interfaces = InterfaceList<IGreeter, ICounter>;
    explicit TBaseService(QString name) : m_name(std::move(name)) {}
    QString Greet() override { return QStringLiteral("hello from ") + m_name; }
    // Counts per object, so two lookups that continue one sequence must have received the same
    // object.
    int Count() override { return ++m_count; }

private:
    QString m_name;
    int m_count = 0;
};

// Implements both interfaces only through its ancestor.
class TDerivedService : public TBaseService
{
public:
    // The Interfaces list is inherited too, so this class declares both interfaces without
    // repeating them.
    TDerivedService() : TBaseService(QStringLiteral("derived")) {}
};

// Answers IUnserved at run time but does not declare it.
class TUndeclared : public IGreeter, public IUnserved
{
public:
    using Interfaces = InterfaceList<IGreeter>;
    QString Greet() override { return QStringLiteral("undeclared"); }
};

// Counts calls of CreateObject(), not objects: DerivedFactory raises it even when it returns the
// object it already has.
int g_created = 0;

class FirstFactory : public TServiceFactoryOf<TBaseService>
{
protected:
    std::shared_ptr<TBaseService> CreateObject() const override
    {
        ++g_created;
        return std::make_shared<TBaseService>(QStringLiteral("first"));
    }
};

// Serves the same class as FirstFactory and differs only in the greeting, so the text shows which
// registration won.
class SecondFactory : public TServiceFactoryOf<TBaseService>
{
protected:
    std::shared_ptr<TBaseService> CreateObject() const override
    {
        ++g_created;
        return std::make_shared<TBaseService>(QStringLiteral("second"));
    }
};

// One shared object for every lookup.
class DerivedFactory : public TServiceFactoryOf<TDerivedService>
{
protected:
    std::shared_ptr<TDerivedService> CreateObject() const override
    {
        // Created on the first call and kept until the program ends. Resetting the registry does
        // not reset its counter, so another test using this factory would not start at 1.
        static const auto shared = std::make_shared<TDerivedService>();
        ++g_created;
        return shared;
    }
};

class UndeclaredFactory : public TServiceFactoryOf<TUndeclared>
{
protected:
    std::shared_ptr<TUndeclared> CreateObject() const override
    {
        ++g_created;
        return std::make_shared<TUndeclared>();
    }
};

class ServiceRegistry : public ::testing::Test
{
protected:
    // Each test starts from an empty registry and leaves one behind.
    void SetUp() override
    {
        // Finalizing first drops whatever was registered before the test; initializing then makes
        // the registry usable again.
        services::finalize();
        services::initialize();
        g_created = 0;
    }
    void TearDown() override
    {
        services::finalize();
        services::initialize();
    }
};

} // namespace

TEST(Guid, RegistryTextIsUpperCaseWithBraces)
{
    constexpr Guid lower{"{b56abff2-a096-40d9-a9e4-49588b8c73bb}"};
    EXPECT_EQ(lower.toString(), QStringLiteral("{B56ABFF2-A096-40D9-A9E4-49588B8C73BB}"));
    // Equality goes by value: a GUID parsed here from lower-case text matches the interface's own
    // constant.
    EXPECT_EQ(lower, IKeyValueSettings::IID);
    EXPECT_FALSE(lower == IGreeter::IID);
    EXPECT_TRUE(Guid().isNull());
}

TEST_F(ServiceRegistry, EmptyRegistryFindsNothingAndGetNamesTheGuid)
{
    // FindService answers a missing service with nullptr, while GetService raises and names the
    // GUID.
    EXPECT_EQ(FindService<IGreeter>(), nullptr);
    try {
        (void)GetService<IGreeter>();
        FAIL() << "GetService did not raise";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Service factory not found for {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    }
    // This accessor needs a registered factory too, so on an empty registry it raises.
    EXPECT_THROW((void)KeyValueSettings(), Exception);
}

TEST_F(ServiceRegistry, FirstRegistrationWinsAndOneFactoryServesEveryInterfaceOfItsClass)
{
    RegisterServiceFactory<FirstFactory>();
    RegisterServiceFactory<SecondFactory>();
    RegisterServiceFactory<FirstFactory>(); // twice: no error, same result
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetService<IGreeter>()->Greet(), QStringLiteral("hello from first"));
    // The pointer is kept so that both Count() calls reach the same object. A fresh lookup would
    // start again at 1.
    const auto counter = GetService<ICounter>();
    EXPECT_EQ(counter->Count(), 1);
    EXPECT_EQ(counter->Count(), 2);
    // Three greetings plus one counter make four.
    EXPECT_EQ(g_created, 4); // a new object per lookup, as this factory chose
}

TEST_F(ServiceRegistry, InterfaceThroughAnAncestorIsFound)
{
    RegisterServiceFactory<DerivedFactory>();
    EXPECT_EQ(GetService<IGreeter>()->Greet(), QStringLiteral("hello from derived"));
    // Two separate lookups; b continues at 2 because a has already counted to 1 on the shared
    // object.
    const auto a = GetService<ICounter>();
    const auto b = GetService<ICounter>();
    EXPECT_EQ(a->Count(), 1);
    EXPECT_EQ(b->Count(), 2); // the factory hands out one shared object
}

TEST_F(ServiceRegistry, UndeclaredInterfaceIsNotFoundAndNothingIsCreatedToLearnThat)
{
    RegisterServiceFactory<UndeclaredFactory>();
    RegisterServiceFactory<FirstFactory>();
    // TUndeclared does derive from IUnserved, but the declared list decides, so no object is
    // created just to try a cast.
    EXPECT_EQ(FindService(IUnserved::IID), nullptr);
    EXPECT_EQ(FindService<ICounter>()->Count(), 1); // skipped the first, created by the second
    // Still one: neither the failed lookup nor the skipped factory created anything.
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(GetService<IGreeter>()->Greet(), QStringLiteral("undeclared"));
}
