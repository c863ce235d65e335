#pragma once
// Events as published properties. An event is a single slot holding one method of one object,
// named by its index in that object's meta-object; it is read and written through its Q_PROPERTY
// like any other published property, so that binders can take an event over by name, refuse
// one that is already assigned, and tell the event types apart by the property's meta type.
// Firing calls the method through QMetaObject::metacall with the addresses of the arguments,
// so an argument the event type passes by reference is written back to the caller.
//
// A class publishes an event as
//     Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
// and fires it with m_onChange.Invoke(this). The handler is a Q_INVOKABLE method whose
// parameters have the event type's types, for example
//     Q_INVOKABLE void EditChange(QObject *Sender);
#include <QList>
#include <QMetaMethod>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QMetaProperty;

namespace vmx {

// What an event holds: a method of an object. Unassigned when either is missing; a handler
// whose object was destroyed is unassigned from then on.
class TEventHandler
{
public:
    TEventHandler() = default;
    TEventHandler(QObject *object, int methodIndex) : m_object(object), m_methodIndex(methodIndex) {}
    // The method of that name found on Object's class without regard to letter case
    // (unassigned when there is none).
    TEventHandler(QObject *object, const char *methodName);

    QObject *Object() const { return m_object.data(); }
    int MethodIndex() const { return m_methodIndex; }
    bool Assigned() const { return m_object && m_methodIndex >= 0; }
    // The method itself; invalid when unassigned.
    QMetaMethod Method() const;

    // Same object and same method; all unassigned handlers are equal.
    friend bool operator==(const TEventHandler &a, const TEventHandler &b)
    {
        if (!a.Assigned() || !b.Assigned())
            return a.Assigned() == b.Assigned();
        return a.m_object == b.m_object && a.m_methodIndex == b.m_methodIndex;
    }

protected:
    // Args[0] receives the return value (unused), Args[1..] point at the arguments. Returns
    // false when unassigned. An exception raised by the handler reaches the caller.
    bool invoke(void **args) const;

private:
    QPointer<QObject> m_object;
    int m_methodIndex = -1;
};

// The typed form: Args are the parameter types of the handler, references where the handler
// writes back.
template <class... Args>
class TEvent : public TEventHandler
{
public:
    using TEventHandler::TEventHandler;
    TEvent(const TEventHandler &handler) : TEventHandler(handler) {}

    // Calls the handler; false when none is assigned.
    bool Invoke(Args... args) const
    {
        void *argv[] = {nullptr, const_cast<void *>(static_cast<const void *>(std::addressof(args)))...};
        return invoke(argv);
    }

    // The meta types of the parameters, references removed.
    static QList<QMetaType> ParameterTypes() { return {QMetaType::fromType<std::remove_cvref_t<Args>>()...}; }
};

// What a form does when it closes.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// The event types. Each is a distinct meta type, so that a property's type tells which
// handlers it takes.
struct TNotifyEvent : TEvent<QObject *> // (Sender)
{
    using TEvent::TEvent;
};
struct TCloseEvent : TEvent<QObject *, TCloseAction &> // (Sender, var Action)
{
    using TEvent::TEvent;
};
struct TCloseQueryEvent : TEvent<QObject *, bool &> // (Sender, var CanClose)
{
    using TEvent::TEvent;
};

// The description of an event type that binders check handlers against.
struct TEventTypeInfo
{
    QMetaType Type;
    QString Name; // "TNotifyEvent"
    QMetaType ReturnType; // void for a procedure
    QList<QMetaType> ParameterTypes;
    TEventHandler (*Read)(const QVariant &) = nullptr;
    QVariant (*Make)(const TEventHandler &) = nullptr;
};

// Makes an event type known by its name; registering a type twice keeps the first entry.
void RegisterEventType(TEventTypeInfo info);
template <class E>
void RegisterEventType(const QString &name)
{
    TEventTypeInfo info;
    info.Type = QMetaType::fromType<E>();
    info.Name = name;
    info.ReturnType = QMetaType::fromType<void>();
    info.ParameterTypes = E::ParameterTypes();
    info.Read = [](const QVariant &value) -> TEventHandler { return value.value<E>(); };
    info.Make = [](const TEventHandler &handler) { return QVariant::fromValue(E(handler)); };
    RegisterEventType(std::move(info));
}
// The registered description of the type; nullptr for a type that is not an event type.
const TEventTypeInfo *FindEventType(QMetaType type);
inline bool IsEventType(QMetaType type) { return FindEventType(type) != nullptr; }

// The handler an event property of Obj holds; unassigned when the property is not an event.
TEventHandler GetEventHandler(const QObject *obj, const QMetaProperty &property);
// Sets an event property; false when the property is not an event or not writable.
bool SetEventHandler(QObject *obj, const QMetaProperty &property, const TEventHandler &handler);

// The indexes of the published methods (Q_INVOKABLE methods and slots, QObject's own left out,
// the copies moc makes for default arguments left out) whose name equals Name without regard
// to letter case, in index order. Kept per class, so a lookup costs one hash probe.
QList<int> FindPublishedMethods(const QMetaObject *metaObject, const QString &name);
// The index of the published property of that name without regard to letter case, objectName
// skipped; -1 when none. Kept per class as above.
int FindPublishedProperty(const QMetaObject *metaObject, const QString &name);

namespace events {
// Registers the event types above; clears the registry and the name caches at the end.
void initialize();
void finalize();
} // namespace events

} // namespace vmx

Q_DECLARE_METATYPE(vmx::TNotifyEvent)
Q_DECLARE_METATYPE(vmx::TCloseEvent)
Q_DECLARE_METATYPE(vmx::TCloseQueryEvent)
