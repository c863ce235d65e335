/*
 * Tests events that are stored as properties of a QObject and bound to a handler by object and
 * method name. TEventSource holds the events and TEventTarget the handlers; a test binds one to
 * the other, calls Invoke and reads the effect from the target's fields or from the by-reference
 * arguments. The lookup by name goes through Qt's meta-object, which is why the classes need
 * Q_OBJECT and the moc output included at the end.
 */
#include "TestSupport.h"

#include "Vmx.Events.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Rtti.h"

#include <QMetaProperty>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// A source publishing one event of each kind, plus a plain property.
class TEventSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Value MEMBER m_value)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
    Q_PROPERTY(vmx::TCloseEvent OnClose MEMBER m_onClose)
    Q_PROPERTY(vmx::TCloseQueryEvent OnCloseQuery MEMBER m_onCloseQuery)

public:
    using QObject::QObject;

    int m_value = 0;
    TNotifyEvent m_onChange;
    TCloseEvent m_onClose;
    TCloseQueryEvent m_onCloseQuery;
};

// The receiving side: calls and lastSender record what arrived, while refuse and raise let a test
// choose how the handlers answer.
class TEventTarget : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QObject *lastSender = nullptr;
    int calls = 0;
    bool refuse = false;
    bool raise = false;

    // Q_INVOKABLE enters the method in the meta-object; without it the name "Changed" could not be
    // resolved.
    Q_INVOKABLE void Changed(QObject *Sender)
    {
        // Counted before the exception, so a test can tell that a failing handler was really
        // entered.
        ++calls;
        lastSender = Sender;
        if (raise)
            throw Exception(QStringLiteral("target failed"));
    }
    Q_INVOKABLE void Closing(QObject *Sender, vmx::TCloseAction &Action) { Action = caFree; }
    Q_INVOKABLE void CloseQuery(QObject *Sender, bool &CanClose)
    {
        ++calls;
        // CanClose is written only to refuse; otherwise the caller's own value stays as it was.
        if (refuse)
            CanClose = false;
    }
    // Two published methods of one name, and one with a default argument.
    Q_INVOKABLE void Twice(QObject *Sender) {}
    Q_INVOKABLE void Twice(QObject *Sender, int Count) {}
    Q_INVOKABLE void Defaulted(QObject *Sender, int Count = 1) {}
};

// Finds the property regardless of case, which the table with "onchange" and "ONCLOSEQUERY" relies
// on.
QMetaProperty property(const QObject &obj, const char *name)
{
    return FindProperty(obj.metaObject(), QString::fromLatin1(name));
}

} // namespace

TEST(Events, ByReferenceArgumentsReachTheCaller)
{
    TEventSource source;
    TEventTarget target;
    // The name differs in case from CloseQuery and still has to bind.
    source.m_onCloseQuery = TCloseQueryEvent(&target, "closequery");
    source.m_onClose = TCloseEvent(&target, "Closing");

    bool canClose = true;
    EXPECT_TRUE(source.m_onCloseQuery.Invoke(&source, canClose));
    EXPECT_TRUE(canClose);
    target.refuse = true;
    // The result of Invoke tells that a handler ran, not what it decided; the refusal comes back
    // through canClose.
    EXPECT_TRUE(source.m_onCloseQuery.Invoke(&source, canClose));
    EXPECT_FALSE(canClose);

    // Starts with a value other than caFree, so the comparison proves that the handler's
    // assignment arrived.
    TCloseAction action = caHide;
    source.m_onClose.Invoke(&source, action);
    EXPECT_EQ(action, caFree);
}

TEST(Events, PropertiesCarryTheirEventTypeAndHandler)
{
    TEventSource source;
    TEventTarget target;
    const struct
    {
        const char *property;
        const char *typeName;
        int parameterCount;
    } cases[] = {
        {"onchange", "TNotifyEvent", 1},
        {"OnClose", "TCloseEvent", 2},
        {"ONCLOSEQUERY", "TCloseQueryEvent", 2},
    };
    for (const auto &c : cases) {
        const QMetaProperty p = property(source, c.property);
        ASSERT_TRUE(p.isValid()) << c.property;
        // The event type is found from the property's meta type, which gives its name and
        // parameter count without an instance of the event.
        const TEventTypeInfo *info = FindEventType(p.metaType());
        ASSERT_NE(info, nullptr) << c.property;
        EXPECT_EQ(info->Name, QLatin1StringView(c.typeName));
        EXPECT_EQ(info->ParameterTypes.size(), c.parameterCount);
        EXPECT_EQ(PropertyKind(p), TTypeKind::tkMethod);
    }
    // A plain int property has no event type, and the lookup answers null.
    EXPECT_EQ(FindEventType(property(source, "Value").metaType()), nullptr);

    // Written and read back by name through the property, as the binders do.
    const QMetaProperty onChange = property(source, "OnChange");
    // This handler has no event type of its own; SetEventHandler puts it into the typed member
    // behind the property, and refuses with false for a property that is no event.
    const TEventHandler handler(&target, "Changed");
    ASSERT_TRUE(handler.Assigned());
    EXPECT_FALSE(GetEventHandler(&source, onChange).Assigned());
    ASSERT_TRUE(SetEventHandler(&source, onChange, handler));
    EXPECT_EQ(GetEventHandler(&source, onChange), handler);
    EXPECT_FALSE(SetEventHandler(&source, property(source, "Value"), handler));

    // Calling the member directly shows that the handler set through the property reached it.
    EXPECT_TRUE(source.m_onChange.Invoke(&source));
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(target.lastSender, &source);
}

TEST(Events, HandlerOfADestroyedObjectIsUnassigned)
{
    TEventSource source;
    // Held by pointer so that the target can be destroyed while the source still refers to it.
    auto target = std::make_unique<TEventTarget>();
    source.m_onChange = TNotifyEvent(target.get(), "Changed");
    ASSERT_TRUE(source.m_onChange.Assigned());
    target.reset();
    EXPECT_FALSE(source.m_onChange.Assigned());
    // Invoking an event whose target is gone does nothing and returns false; the event also equals
    // one that was never assigned.
    EXPECT_FALSE(source.m_onChange.Invoke(&source));
    EXPECT_EQ(source.m_onChange, TNotifyEvent());
}

TEST(Events, ExceptionFromTheHandlerReachesTheCaller)
{
    TEventSource source;
    TEventTarget target;
    target.raise = true;
    source.m_onChange = TNotifyEvent(&target, "Changed");
    // The exception passes through Invoke to the caller, and the count of 1 shows that it came
    // from the handler.
    EXPECT_THROW(source.m_onChange.Invoke(&source), Exception);
    EXPECT_EQ(target.calls, 1);
}

TEST(Events, PublishedNamesIgnoreCaseAndShowOverloads)
{
    const QMetaObject *mo = &TEventTarget::staticMetaObject;
    EXPECT_EQ(FindPublishedMethods(mo, QStringLiteral("CHANGED")).size(), 1);
    EXPECT_EQ(FindPublishedMethods(mo, QStringLiteral("twice")).size(), 2);
    // moc's copy of a method without its default argument is not a second method.
    EXPECT_EQ(FindPublishedMethods(mo, QStringLiteral("Defaulted")).size(), 1);
    // QObject's own slots are not published members of our classes.
    EXPECT_TRUE(FindPublishedMethods(mo, QStringLiteral("deleteLater")).isEmpty());
    EXPECT_TRUE(FindPublishedMethods(mo, QStringLiteral("Missing")).isEmpty());

    const QMetaObject *source = &TEventSource::staticMetaObject;
    // objectName is declared by QObject itself, so it counts as not found, which is -1.
    EXPECT_EQ(FindPublishedProperty(source, QStringLiteral("objectName")), -1);
    // The result is an index into the meta-object, so it can be handed to property(), which
    // returns the name as declared.
    const int value = FindPublishedProperty(source, QStringLiteral("vALUE"));
    ASSERT_GE(value, 0);
    EXPECT_STREQ(source->property(value).name(), "Value");
}

TEST(Events, ObjectCopyAndCompareLeaveEventsAlone)
{
    TEventSource a;
    TEventSource b;
    TEventTarget target;
    a.m_value = 5;
    a.m_onChange = TNotifyEvent(&target, "Changed");
    // The objects differ here by Value, 5 against 0.
    EXPECT_FALSE(SameObjectProperties(&a, &b));
    CopyObjectProperties(&a, &b);
    EXPECT_EQ(b.m_value, 5);
    EXPECT_FALSE(b.m_onChange.Assigned());
    // Only a has a handler now, yet the two count as equal, so events take no part in the
    // comparison.
    EXPECT_TRUE(SameObjectProperties(&a, &b));
}

#include "EventsTest.moc"
