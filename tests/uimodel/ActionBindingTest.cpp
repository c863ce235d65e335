/*
 * Tests TActionBinding, which connects an event property of a source object to named methods of
 * target objects. Each bound event gets one dispatcher that calls its targets in the order they
 * were added and goes away with the last of them. The tests cover the refusals and their messages,
 * the calling order, by-reference arguments, raising targets, and objects that vanish or unbind,
 * even in the middle of a call. The fixture registers dispatchers for two event types, and the
 * commands write their object names into its log.
 */
#include "BindingTestClasses.h"
#include "TestSupport.h"

#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Exceptions.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vmx;
using namespace bindingtest;
using testing_support::exceptionMessage;

namespace actiontest {

// An event type without a dispatcher.
struct TOrphanEvent : TEvent<QObject *, int>
{
    using TEvent::TEvent;
};

} // namespace actiontest

// This macro has to stand at global scope and ahead of the first use of the type as a property,
// which is why the namespace is closed here and opened again below.
Q_DECLARE_METATYPE(actiontest::TOrphanEvent)

namespace actiontest {

// Commands of a view model; every call is logged with the target's name.
class TCommands : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Static, so that commands created inside a single test write to the same log as the fixture's
    // own. It is null outside a test, hence the checks before use.
    static inline QStringList *log = nullptr;
    bool raise = false;
    bool closeAnswer = true;
    bool sawCanClose = true;

    Q_INVOKABLE void Click(QObject *Sender)
    {
        // Logged ahead of the throw, so a failing command still shows that it was called.
        if (log)
            log->append(objectName());
        if (raise)
            throw Exception(QStringLiteral("command failed"));
    }
    Q_INVOKABLE void Unbind(QObject *Sender);
    Q_INVOKABLE void CloseQuery(QObject *Sender, bool &CanClose)
    {
        // Keeps the value that came in before overwriting it, which shows what an earlier target
        // left in the shared variable.
        sawCanClose = CanClose;
        CanClose = closeAnswer;
    }
    // Too many parameters for TNotifyEvent, but an exact fit for TOrphanEvent. In the orphan case
    // the missing dispatcher is therefore the only reason to refuse.
    Q_INVOKABLE void TwoArgs(QObject *Sender, int Count) {}
    Q_INVOKABLE int Answer(QObject *Sender) { return 0; }
    Q_INVOKABLE void OtherType(int Sender) {}
    // The first overload alone would fit TNotifyEvent. The name is still refused, because a lookup
    // by name cannot tell which of the two is meant.
    Q_INVOKABLE void Over(QObject *Sender) {}
    Q_INVOKABLE void Over(QObject *Sender, bool &CanClose) {}

    // Unbind uses both pointers without a check, so a test must set them before it fires the
    // event.
    TActionBinding *binding = nullptr;
    QObject *unbindFrom = nullptr;
};

// The removal may destroy the dispatcher that is making this very call, so the log entry is
// written first and nothing follows the removal.
void TCommands::Unbind(QObject *Sender)
{
    if (log)
        log->append(objectName());
    binding->RemoveBindingsForObject(unbindFrom);
}

// A dispatcher whose EventHandler does not take what its event passes.
class TBadSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TBadSourceInfo(QObject *source, const QString &eventName) : TActionSourceInfo(source, eventName) {}
    // Takes one parameter, while TCloseQueryEvent passes a sender and a bool reference, so
    // registering this class for that event must fail.
    Q_INVOKABLE void EventHandler(QObject *Sender) {}
};

class TOrphanSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(actiontest::TOrphanEvent OnOrphan MEMBER m_onOrphan)
public:
    using QObject::QObject;
    TOrphanEvent m_onOrphan;
};

class ActionBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers the type's name and signature but no dispatcher for it, so that Add gets as
        // far as looking for one and fails there.
        RegisterEventType<TOrphanEvent>(QStringLiteral("TOrphanEvent"));
        binding.RegisterEventHandler<TNotifyEvent, TNotifyEventSourceInfo>();
        binding.RegisterEventHandler<TCloseQueryEvent, TCloseQueryEventSourceInfo>();
        TCommands::log = &log;
        first.setObjectName("first");
        second.setObjectName("second");
    }
    // The static pointer refers to a member of the fixture and would dangle once this test's
    // object is gone.
    void TearDown() override { TCommands::log = nullptr; }

    QStringList log;
    TControl button;
    TCommands first, second;
    // Declared last and so destroyed first, while the button and the commands it may refer to
    // still exist.
    TActionBinding binding;
};

} // namespace actiontest

using namespace actiontest;

TEST_F(ActionBindingTest, MisuseRaisesItsMessage)
{
    TControl foreign;
    TOtherHandler other;
    // Occupies the event before any binding exists. Add must refuse to replace such a handler, and
    // the handler must still be there afterwards.
    foreign.m_onChange = TNotifyEvent(&other, "Changed");
    TOrphanSource orphan;

    const struct
    {
        const char *what;
        std::function<void()> call;
        QString message;
        // False where the exception is of a type other than EBindingException, as for OnDestroy.
        bool bindingError;
    } cases[] = {
        {"OnDestroy", [&] { binding.Add(&button, "onDESTROY", &first, "Click"); }, "OnDestroy cannot be bound", false},
        {"no such event", [&] { binding.Add(&button, "OnClick", &first, "Click"); },
         "Method not found TControl.OnClick", true},
        {"no such method", [&] { binding.Add(&button, "OnChange", &first, "Clicked"); },
         "Method Clicked not found in TCommands", true},
        {"function for a procedure", [&] { binding.Add(&button, "OnChange", &first, "Answer"); },
         "Method types do not match for Answer and TNotifyEvent", true},
        {"parameter count", [&] { binding.Add(&button, "OnChange", &first, "TwoArgs"); },
         "Number of parameters do not match for TwoArgs and TNotifyEvent", true},
        {"parameter type", [&] { binding.Add(&button, "OnChange", &first, "OtherType"); },
         "Type of parameters do not match for OtherType and TNotifyEvent", true},
        {"overloaded", [&] { binding.Add(&button, "OnChange", &first, "over"); },
         "Method over is overloaded in TCommands", true},
        {"no dispatcher", [&] { binding.Add(&orphan, "OnOrphan", &first, "TwoArgs"); },
         "Event handler not found for TOrphanEvent", true},
        {"foreign handler", [&] { binding.Add(&foreign, "OnChange", &first, "Click"); },
         "Source event handler already assigned", true},
        {"dispatcher of another signature",
         [&] { binding.RegisterEventHandler<TCloseQueryEvent, TBadSourceInfo>(); },
         "Number of parameters do not match for EventHandler and TCloseQueryEvent", true},
    };
    for (const auto &c : cases) {
        // Each call is made twice, once for the exception type and once for the message. That
        // works only because a failed Add leaves nothing behind that would change the second
        // attempt.
        EXPECT_EQ(raises<EBindingException>(c.call), c.bindingError) << c.what;
        EXPECT_EQ(exceptionMessage(c.call), c.message) << c.what;
    }
    EXPECT_EQ(binding.DispatcherCount(), 0); // none is left behind by a failed Add
    EXPECT_FALSE(button.m_onChange.Assigned());
    EXPECT_EQ(foreign.m_onChange, TNotifyEvent(&other, "Changed"));

    // Described by hand to get an event that returns a value. The parameter matches Answer, so the
    // difference between bool and int is the only thing left to complain about.
    TEventTypeInfo function;
    function.Name = "TAnswerEvent";
    function.ReturnType = QMetaType::fromType<bool>();
    function.ParameterTypes = {QMetaType::fromType<QObject *>()};
    EXPECT_EQ(exceptionMessage([&] { CheckEventSignature(&TCommands::staticMetaObject, "Answer", function); }),
              "Method return types do not match for Answer and TAnswerEvent");

    binding.Add(&button, "OnChange", &first, "Click");
    // Event and method names are compared without regard to case, so this is the same binding as
    // the one above and not a second one.
    EXPECT_EQ(exceptionMessage([&] { binding.Add(&button, "onchange", &first, "CLICK"); }),
              "Action binding already exists");
}

TEST_F(ActionBindingTest, TargetsRunInOrderAndLeaveOneByOne)
{
    binding.Add(&button, "OnChange", &first, "Click");
    binding.Add(&button, "OnChange", &second, "Click");
    EXPECT_TRUE(binding.Has(&button, "onChange", &second, "click"));
    button.Change();
    EXPECT_EQ(log, (QStringList{"first", "second"}));

    // Taking one of two targets away leaves the dispatcher in place for the other.
    binding.Remove(&button, "OnChange", &first, "Click");
    EXPECT_FALSE(binding.Has(&button, "OnChange", &first, "Click"));
    log.clear();
    button.Change();
    EXPECT_EQ(log, (QStringList{"second"}));

    // With its last target the dispatcher goes too, and the event property is empty again.
    binding.Remove(&button, "OnChange", &second, "Click");
    EXPECT_FALSE(button.m_onChange.Assigned());
    EXPECT_EQ(binding.DispatcherCount(), 0);
}

TEST_F(ActionBindingTest, CloseQueryTargetsShareOneVariable)
{
    binding.Add(&button, "OnCloseQuery", &first, "CloseQuery");
    binding.Add(&button, "OnCloseQuery", &second, "CloseQuery");
    first.closeAnswer = false;
    second.closeAnswer = true;
    // All targets get the same variable: first sets it to false, second finds false and sets it to
    // true, so the caller sees true. In the second round both write false.
    bool canClose = true;
    button.m_onCloseQuery.Invoke(&button, canClose);
    EXPECT_FALSE(second.sawCanClose); // the first target's answer
    EXPECT_TRUE(canClose);            // the last target decides

    second.closeAnswer = false;
    button.m_onCloseQuery.Invoke(&button, canClose);
    EXPECT_FALSE(canClose);
}

TEST_F(ActionBindingTest, RaisingTargetStopsTheLoop)
{
    binding.Add(&button, "OnChange", &first, "Click");
    binding.Add(&button, "OnChange", &second, "Click");
    first.raise = true;
    // The exception travels through the dispatcher and out of Change() to the caller, and the
    // second target is not reached.
    EXPECT_EQ(exceptionMessage([&] { button.Change(); }), "command failed");
    EXPECT_EQ(log, (QStringList{"first"}));
}

TEST_F(ActionBindingTest, DestroyedTargetsAndSourcesLeave)
{
    auto target = std::make_unique<TCommands>();
    target->setObjectName("temporary");
    binding.Add(&button, "OnChange", target.get(), "Click");
    binding.Add(&button, "OnChange", &first, "Click");
    // Destroying a target takes it out of the dispatcher without a call to Remove; the other
    // target keeps the dispatcher alive.
    target.reset();
    button.Change();
    EXPECT_EQ(log, (QStringList{"first"}));

    auto lone = std::make_unique<TCommands>();
    TControl other;
    // A second source gets a dispatcher of its own, so there are two until lone goes and only the
    // button's is left.
    binding.Add(&other, "OnChange", lone.get(), "Click");
    lone.reset(); // its dispatcher has no target left: the event is emptied
    EXPECT_FALSE(other.m_onChange.Assigned());
    EXPECT_EQ(binding.DispatcherCount(), 1);

    auto source = std::make_unique<TControl>();
    binding.Add(source.get(), "OnChange", &second, "Click");
    // Here the source dies while its target lives on; its dispatcher goes with it, and the count
    // falls from two back to one.
    source.reset();
    EXPECT_EQ(binding.DispatcherCount(), 1);
}

TEST_F(ActionBindingTest, TargetMayUnbindDuringTheEvent)
{
    // The first target removes every binding of the button, its dispatcher included, while
    // that dispatcher is calling it; the second is not called any more.
    first.binding = &binding;
    // Unbind is given the source, not a target, so both bindings of the button go in one call.
    first.unbindFrom = &button;
    binding.Add(&button, "OnChange", &first, "Unbind");
    binding.Add(&button, "OnChange", &second, "Click");
    button.Change();
    EXPECT_EQ(log, (QStringList{"first"}));
    EXPECT_FALSE(button.m_onChange.Assigned());
    EXPECT_EQ(binding.DispatcherCount(), 0);
}

TEST_F(ActionBindingTest, ForeignHandlerWrittenLaterIsKept)
{
    TOtherHandler other;
    binding.Add(&button, "OnChange", &first, "Click");
    button.m_onChange = TNotifyEvent(&other, "Changed"); // code writes the event directly
    // The event no longer holds the binding's dispatcher, so Remove must drop the binding without
    // emptying the property.
    binding.Remove(&button, "OnChange", &first, "Click");
    EXPECT_EQ(button.m_onChange, TNotifyEvent(&other, "Changed"));
}

// The guard a factory puts before binding to a member that only some targets have: it must
// find what the binders would bind, whatever the letter case, and nothing they would refuse.
TEST_F(ActionBindingTest, HasPublishedMemberAnswersAsTheBindersLookUp)
{
    // Members inherited from QObject itself, such as deleteLater and objectName, do not count as
    // published, though the meta-object lists them.
    const struct
    {
        const char *name;
        bool method;
        bool property;
    } cases[] = {
        {"Click", true, false},   {"cLICK", true, false},
        {"Clic", false, false},   {"deleteLater", false, false}, // QObject's own slot
        {"caption", false, true}, {"ONCHANGE", false, true},
        {"objectName", false, false},
    };
    for (const auto &c : cases) {
        const QString name = QLatin1String(c.name);
        EXPECT_EQ(HasPublishedMethod(&first, name), c.method) << c.name;
        EXPECT_EQ(HasPublishedProperty(&button, name), c.property) << c.name;
        if (c.method) {
            EXPECT_NO_THROW(binding.Add(&button, "OnChange", &first, name)) << c.name;
            // "Click" and "cLICK" name the same binding, so without this removal the second Add
            // would raise that it already exists.
            binding.Remove(&button, "OnChange", &first, name);
        } else
            EXPECT_ANY_THROW(binding.Add(&button, "OnChange", &first, name)) << c.name;
    }
    // A null object is answered with false, so a caller need not test for it first.
    EXPECT_FALSE(HasPublishedMethod(nullptr, QStringLiteral("Click")));
    EXPECT_FALSE(HasPublishedProperty(nullptr, QStringLiteral("Caption")));
}

#include "ActionBindingTest.moc"
