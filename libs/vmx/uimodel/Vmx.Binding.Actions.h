#pragma once
// The action binder: a published event of a source object (a button's OnClick, a form's
// OnCloseQuery, a connection's AfterExecute) is routed by name to published methods of target
// objects. The source event is pointed at a dispatcher that belongs to the binder and calls
// every bound method in turn with the arguments it received, so one event feeds several
// targets, and an argument passed by reference is the same variable for all of them.
//
// Which dispatcher class serves an event is decided by the event's type: a registry maps each
// event type to a dispatcher class whose published EventHandler has exactly its signature.
// Every target method is checked against the event's signature when it is bound.
#include "Vmx.Binding.Base.h"
#include "Vmx.Events.h"

#include <QMetaType>
#include <QObject>

#include <memory>
#include <span>
#include <vector>

namespace vmx {

// One bound method: Source() is the target object, SourcePropertyName() the method's name.
class TActionTargetInfo : public TSourceBindInfo
{
public:
    // Fails the assertion "Published method not found: <class>.<method>" when the target has
    // no published method of that name.
    TActionTargetInfo(QObject *target, const QString &methodName);

    QObject *Target() const { return Source(); }
    const QString &TargetMethodName() const { return SourcePropertyName(); }
    // Calls the method; Args as the meta-object call takes them.
    void Call(void **args) const;

private:
    int m_methodIndex;
};

// The binder's record of one taken-over event: Source() is the object whose event it holds,
// SourcePropertyName() the event's name. Each descendant publishes
//     Q_INVOKABLE void EventHandler(<the event's parameters>) { dispatch(<the parameters>); }
// and a constructor Q_INVOKABLE T(QObject *source, const QString &eventName).
class TActionSourceInfo : public QObject,
                          public TSourceBindInfo,
                          public std::enable_shared_from_this<TActionSourceInfo>
{
    Q_OBJECT

public:
    TActionSourceInfo(QObject *source, const QString &eventName);
    ~TActionSourceInfo() override;

    const QString &SourceEventName() const { return SourcePropertyName(); }

    void AddHandler(QObject *target, const QString &methodName);
    void RemoveHandler(QObject *target, const QString &methodName);
    bool Has(QObject *target, const QString &methodName) const;
    // Deletes the targets that are Obj.
    void Remove(const QObject *obj);
    // Deletes every target; a call running through this dispatcher calls none of them any more.
    void RemoveAll();
    bool Empty() const;
    int TargetCount() const { return int(m_targets.size()); }

    // The handler this dispatcher puts into its source's event.
    TEventHandler Handler();

protected:
    // Calls every target, first added first, with the addresses of the arguments; a target
    // that raises stops the loop and the exception reaches the source.
    template <class... A>
    void dispatch(A &...args)
    {
        void *argv[] = {nullptr, const_cast<void *>(static_cast<const void *>(std::addressof(args)))...};
        dispatchArgs(argv);
    }

private:
    void dispatchArgs(void **args);

    std::vector<std::shared_ptr<TActionTargetInfo>> m_targets;
};

// The dispatchers of the event types every program has.
class TNotifyEventSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TNotifyEventSourceInfo(QObject *source, const QString &eventName)
        : TActionSourceInfo(source, eventName)
    {
    }
    Q_INVOKABLE void EventHandler(QObject *Sender) { dispatch(Sender); }
};

class TCloseEventSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TCloseEventSourceInfo(QObject *source, const QString &eventName)
        : TActionSourceInfo(source, eventName)
    {
    }
    Q_INVOKABLE void EventHandler(QObject *Sender, vmx::TCloseAction &Action) { dispatch(Sender, Action); }
};

class TCloseQueryEventSourceInfo : public TActionSourceInfo
{
    Q_OBJECT
public:
    Q_INVOKABLE TCloseQueryEventSourceInfo(QObject *source, const QString &eventName)
        : TActionSourceInfo(source, eventName)
    {
    }
    Q_INVOKABLE void EventHandler(QObject *Sender, bool &CanClose) { dispatch(Sender, CanClose); }
};

class TActionBinding : public QObject
{
    Q_OBJECT

public:
    explicit TActionBinding(QObject *parent = nullptr);
    ~TActionBinding() override;

    // Makes events of EventType bindable: checks the dispatcher class's EventHandler against
    // the event type's signature, then appends the pair. The event type must be registered
    // (RegisterEventType).
    void RegisterEventHandler(QMetaType eventType, const QMetaObject *actionSourceInfoClass);
    template <class E, class D>
    void RegisterEventHandler()
    {
        RegisterEventHandler(QMetaType::fromType<E>(), &D::staticMetaObject);
    }

    void Add(QObject *source, const QString &sourceEventName, QObject *target, const QString &targetMethodName);
    bool Has(QObject *source, const QString &sourceEventName, QObject *target, const QString &targetMethodName) const;
    void Remove(QObject *source, const QString &sourceEventName, QObject *target, const QString &targetMethodName);
    void RemoveBindingsForObject(QObject *obj);

    // One event of source and the published method of target that handles it.
    struct TEventHandlerName
    {
        const char *event;
        const char *handler;
    };
    // Adds every pair in order, or removes them all: objects that follow another object's
    // events keep their pairs in one table and bind or unbind them together.
    void BindAll(QObject *source, QObject *target, std::span<const TEventHandlerName> pairs, bool bind);

    int DispatcherCount() const { return m_sources.Count(); }

private:
    void objectDestroyed(QObject *obj);
    void removeBindings(QObject *obj, bool dying);
    // Empties the source's event when it still holds the dispatcher, and drops the dispatcher.
    void dropDispatcher(TActionSourceInfo &info, bool sourceDying);

    struct TEventHandlerClass
    {
        QMetaType type;
        const QMetaObject *dispatcherClass;
    };

    TBindInfoList m_sources;
    std::vector<TEventHandlerClass> m_handlers;
};

// Raises EBindingException when the published method Name of Class does not have the
// signature of the event type: not found, overloaded, procedure against function, return
// type, parameter count or a parameter's type. Names and passing modes are not compared.
void CheckEventSignature(const QMetaObject *metaObject, const QString &methodName, const TEventTypeInfo &eventType);

// The one action binder of the program, made by the UI model's start-up; nullptr before and
// after.
TActionBinding *ActionBinding();

namespace action_binding {
void initialize();
void finalize();
} // namespace action_binding

} // namespace vmx
