/*
 * Routes published events of source objects to published methods of target objects, through
 * dispatcher objects installed as the events' handlers. Binding checks the method against the
 * event type's signature, finds or makes the dispatcher for that source and event, writes it into
 * the event property and adds the target to it. When the event fires, the argument addresses
 * travel through the dispatcher to its targets by meta-object call. Unbinding and object
 * destruction share the step that drops a dispatcher no longer needed. An event type has to be
 * registered with a dispatcher class before its events can be bound.
 */
#include "Vmx.Binding.Actions.h"

#include "Vmx.Assert.h"
#include "Vmx.Binding.Exceptions.h"
#include "Vmx.DestroyObservers.h"
#include "Vmx.Rtti.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace vmx {

namespace {

TActionBinding *g_binding = nullptr;

const QString EventHandlerName = QStringLiteral("EventHandler");

// The index of the one published method Name of the class.
int uniqueMethod(const QMetaObject *metaObject, const QString &name)
{
    const QList<int> found = FindPublishedMethods(metaObject, name);
    if (found.isEmpty())
        throw EBindingException(QStringLiteral("Method ") + name + QStringLiteral(" not found in ")
                                + ClassName(metaObject));
    // Overloads would leave the choice of method to the order moc wrote them in.
    if (found.size() > 1)
        throw EBindingException(QStringLiteral("Method ") + name + QStringLiteral(" is overloaded in ")
                                + ClassName(metaObject));
    return found.first();
}

// The name of a type without const, reference and namespace.
QByteArray bareTypeName(QByteArray name)
{
    // For example, "const vmx::TCloseAction &" loses "const " and the ampersand, then the space
    // that stood before the ampersand, which the first trim could not reach, then everything
    // through the last "::", leaving "TCloseAction".
    name = name.trimmed();
    if (name.startsWith("const "))
        name = name.mid(6);
    while (name.endsWith('&'))
        name.chop(1);
    name = name.trimmed();
    const qsizetype colons = name.lastIndexOf("::");
    return colons < 0 ? name : name.mid(colons + 2);
}

// Passing modes are not compared. moc gives no meta type for a reference to a type it has not
// seen registered (an enumeration passed by reference), so such a parameter is compared by its
// type's name as written, namespaces left out.
bool sameParameterType(const QMetaMethod &method, int i, QMetaType expected)
{
    const QMetaType type = method.parameterMetaType(i);
    if (type.isValid())
        return type == expected;
    return bareTypeName(method.parameterTypeName(i)) == bareTypeName(expected.name());
}

} // namespace

// RegisterEventHandler applies this to a dispatcher's EventHandler and Add to the target's method,
// so both ends of a dispatch accept the same argument array. The first difference found raises.
void CheckEventSignature(const QMetaObject *metaObject, const QString &methodName, const TEventTypeInfo &eventType)
{
    const QMetaMethod method = metaObject->method(uniqueMethod(metaObject, methodName));
    const QString suffix = methodName + QStringLiteral(" and ") + eventType.Name;
    const QMetaType voidType = QMetaType::fromType<void>();
    const bool isFunction = method.returnMetaType() != voidType;
    // An event type may state "no result" as an invalid meta type or as void; both count as a
    // procedure.
    const bool eventIsFunction = eventType.ReturnType.isValid() && eventType.ReturnType != voidType;
    if (isFunction != eventIsFunction)
        throw EBindingException(QStringLiteral("Method types do not match for ") + suffix);
    if (isFunction && method.returnMetaType() != eventType.ReturnType)
        throw EBindingException(QStringLiteral("Method return types do not match for ") + suffix);
    // The count must be settled before the loop, which indexes the event's ParameterTypes by the
    // method's parameter numbers.
    if (method.parameterCount() != eventType.ParameterTypes.size())
        throw EBindingException(QStringLiteral("Number of parameters do not match for ") + suffix);
    for (int i = 0; i < method.parameterCount(); ++i)
        if (!sameParameterType(method, i, eventType.ParameterTypes.at(i)))
            throw EBindingException(QStringLiteral("Type of parameters do not match for ") + suffix);
}

// ---- Targets -----------------------------------------------------------------------------

TActionTargetInfo::TActionTargetInfo(QObject *target, const QString &methodName)
    : TSourceBindInfo(target, methodName)
{
    // The index is looked up once, so a call needs no search by name. Add has already refused
    // overloaded names through CheckEventSignature, so the first index is the only one.
    const QList<int> found = FindPublishedMethods(target->metaObject(), methodName);
    Assert(!found.isEmpty(), QStringLiteral("Published method not found: ") + ClassName(target) + u'.' + methodName);
    m_methodIndex = found.first();
}

// args[0] is the slot for a return value and the arguments start at args[1]. dispatch() leaves
// args[0] null, so a target's result is not passed back.
void TActionTargetInfo::Call(void **args) const
{
    QMetaObject::metacall(Target(), QMetaObject::InvokeMetaMethod, m_methodIndex, args);
}

// ---- Dispatchers -------------------------------------------------------------------------

TActionSourceInfo::TActionSourceInfo(QObject *source, const QString &eventName)
    : TSourceBindInfo(source, eventName)
{
}

TActionSourceInfo::~TActionSourceInfo()
{
    RemoveAll();
}

// metaObject() is virtual and yields the concrete descendant, which is where EventHandler is
// published; the base class has none.
TEventHandler TActionSourceInfo::Handler()
{
    const QList<int> found = FindPublishedMethods(metaObject(), EventHandlerName);
    if (found.isEmpty())
        throw EBindingException(QStringLiteral("Event handler not found for ") + ClassName(this));
    return TEventHandler(this, found.first());
}

// The event is written before the target is checked for a duplicate or a missing method. If either
// check raises, the event already points at this dispatcher, and Add undoes that for a dispatcher
// it has just made.
void TActionSourceInfo::AddHandler(QObject *target, const QString &methodName)
{
    const TEventHandler handler = Handler();
    const QMetaProperty event = FindProperty(Source()->metaObject(), SourceEventName());
    const TEventHandler current = GetEventHandler(Source(), event);
    // A handler written by anyone else is never replaced.
    if (current.Assigned() && current.Method() != handler.Method())
        throw EBindingException(QStringLiteral("Source event handler already assigned"));
    SetEventHandler(Source(), event, handler);
    if (Has(target, methodName))
        throw Exception(QStringLiteral("Action binding already exists"));
    m_targets.push_back(std::make_shared<TActionTargetInfo>(target, methodName));
}

// A pair that is not bound is ignored. Erasing alone would not stop a dispatch in progress, which
// walks its own copy of the vector; the mark makes it skip the target.
void TActionSourceInfo::RemoveHandler(QObject *target, const QString &methodName)
{
    std::erase_if(m_targets, [&](const std::shared_ptr<TActionTargetInfo> &info) {
        const bool match = info->Target() == target
                           && info->TargetMethodName().compare(methodName, Qt::CaseInsensitive) == 0;
        if (match)
            info->MarkRemoved();
        return match;
    });
}

bool TActionSourceInfo::Has(QObject *target, const QString &methodName) const
{
    return std::any_of(m_targets.begin(), m_targets.end(), [&](const std::shared_ptr<TActionTargetInfo> &info) {
        return info->Target() == target && info->TargetMethodName().compare(methodName, Qt::CaseInsensitive) == 0;
    });
}

// Matches on the object alone, so all its methods go at once. The object is compared by address
// and not called, as it may be in the middle of its destruction.
void TActionSourceInfo::Remove(const QObject *obj)
{
    std::erase_if(m_targets, [&](const std::shared_ptr<TActionTargetInfo> &info) {
        const bool match = info->Target() == obj;
        if (match)
            info->MarkRemoved();
        return match;
    });
}

void TActionSourceInfo::RemoveAll()
{
    for (const auto &target : m_targets)
        target->MarkRemoved();
    m_targets.clear();
}

bool TActionSourceInfo::Empty() const
{
    return m_targets.empty();
}

// shared_from_this() requires a shared_ptr to own the dispatcher, which Add sets up before the
// event can point here.
void TActionSourceInfo::dispatchArgs(void **args)
{
    // A target may unbind itself, others, or this whole dispatcher: keep both alive for the
    // loop and skip targets removed on the way.
    const std::shared_ptr<TActionSourceInfo> self = shared_from_this();
    // The copy also fixes who is called: a target added during the loop waits for the next firing.
    // With A, B and C bound, if A unbinds B, the loop still meets B, finds it marked and goes on
    // to C.
    const std::vector<std::shared_ptr<TActionTargetInfo>> targets = m_targets;
    for (const auto &target : targets)
        if (!target->Removed())
            target->Call(args);
}

// ---- Binder ------------------------------------------------------------------------------

TActionBinding::TActionBinding(QObject *parent) : QObject(parent)
{
    // The records hold plain pointers, so this notice is what removes them when a bound object is
    // destroyed.
    AddDestroyObserver(TDestroyNotifyEvent(this, &TActionBinding::objectDestroyed));
}

TActionBinding::~TActionBinding()
{
    RemoveDestroyObserver(TDestroyNotifyEvent(this, &TActionBinding::objectDestroyed));
    // Sources that outlive the binder must not keep a handler of a freed dispatcher: the
    // dispatcher's QPointer clears itself, so their events read as unassigned.
    m_sources.Clear();
}

void TActionBinding::RegisterEventHandler(QMetaType eventType, const QMetaObject *actionSourceInfoClass)
{
    const TEventTypeInfo *info = FindEventType(eventType);
    // The inheritance check is what makes the static_cast in Add valid, as newInstance() returns a
    // plain QObject.
    Assert(info != nullptr && actionSourceInfoClass->inherits(&TActionSourceInfo::staticMetaObject));
    CheckEventSignature(actionSourceInfoClass, EventHandlerName, *info);
    // Add takes the first entry of a type, so registering a type again does not replace its
    // dispatcher class.
    m_handlers.push_back({eventType, actionSourceInfoClass});
}

void TActionBinding::Add(QObject *source, const QString &sourceEventName, QObject *target,
                         const QString &targetMethodName)
{
    if (sourceEventName.compare(QStringLiteral("OnDestroy"), Qt::CaseInsensitive) == 0)
        throw Exception(QStringLiteral("OnDestroy cannot be bound"));
    Assert(source && target);

    const QMetaProperty event = FindProperty(source->metaObject(), sourceEventName);
    if (!event.isValid())
        throw EBindingException(QStringLiteral("Method not found ") + ClassName(source) + u'.' + sourceEventName);
    const TEventTypeInfo *eventType = FindEventType(event.metaType());
    if (!eventType)
        throw EBindingException(QStringLiteral("Event handler not found for ")
                                + QString::fromLatin1(event.typeName()));
    // Every target is checked, not only the first: a method of another signature would be
    // called with arguments it does not expect.
    CheckEventSignature(target->metaObject(), targetMethodName, *eventType);

    // One dispatcher serves one source and event, and the lookup ignores letter case: "onclick"
    // finds the one made for "OnClick". The cast holds because m_sources is filled only here, with
    // TActionSourceInfo objects.
    std::shared_ptr<TActionSourceInfo> dispatcher =
        std::static_pointer_cast<TActionSourceInfo>(m_sources.FindFirst(source, sourceEventName));
    const bool created = !dispatcher;
    if (created) {
        const auto handler = std::find_if(m_handlers.begin(), m_handlers.end(),
                                          [&](const TEventHandlerClass &h) { return h.type == event.metaType(); });
        if (handler == m_handlers.end())
            throw EBindingException(QStringLiteral("Event handler not found for ") + eventType->Name);
        // newInstance() needs a Q_INVOKABLE constructor with these two parameters and returns null
        // without one. The property's own spelling of the name is stored, not the caller's.
        QObject *made = handler->dispatcherClass->newInstance(Q_ARG(QObject *, source),
                                                              Q_ARG(QString, QString::fromLatin1(event.name())));
        Assert(made != nullptr, QStringLiteral("Event handler not found for ") + ClassName(handler->dispatcherClass));
        // The shared_ptr becomes the owner. The source is not made the QObject parent, which would
        // delete the dispatcher a second time.
        dispatcher = std::shared_ptr<TActionSourceInfo>(static_cast<TActionSourceInfo *>(made));
        m_sources.Add(dispatcher);
    }
    try {
        dispatcher->AddHandler(target, targetMethodName);
    } catch (...) {
        // A dispatcher made for this call and left without targets goes at once.
        if (created && dispatcher->Empty())
            dropDispatcher(*dispatcher, false);
        throw;
    }
    AddWatchedObject(source);
    AddWatchedObject(target);
}

bool TActionBinding::Has(QObject *source, const QString &sourceEventName, QObject *target,
                         const QString &targetMethodName) const
{
    const auto dispatcher = std::static_pointer_cast<TActionSourceInfo>(m_sources.FindFirst(source, sourceEventName));
    return dispatcher && dispatcher->Has(target, targetMethodName);
}

void TActionBinding::Remove(QObject *source, const QString &sourceEventName, QObject *target,
                            const QString &targetMethodName)
{
    const auto dispatcher = std::static_pointer_cast<TActionSourceInfo>(m_sources.FindFirst(source, sourceEventName));
    if (!dispatcher)
        return;
    dispatcher->RemoveHandler(target, targetMethodName);
    // A dispatcher without targets is not kept, which leaves the source event free for another
    // handler.
    if (dispatcher->Empty())
        dropDispatcher(*dispatcher, false);
}

// A pair that raises in Add ends the loop, and the pairs before it stay bound. Unbinding accepts a
// table that is bound in part, since Remove ignores pairs it does not find.
void TActionBinding::BindAll(QObject *source, QObject *target, std::span<const TEventHandlerName> pairs, bool bind)
{
    for (const TEventHandlerName &pair : pairs) {
        if (bind)
            Add(source, QLatin1String(pair.event), target, QLatin1String(pair.handler));
        else
            Remove(source, QLatin1String(pair.event), target, QLatin1String(pair.handler));
    }
}

// For an object that lives on: its own events are emptied too, which objectDestroyed leaves out.
void TActionBinding::RemoveBindingsForObject(QObject *obj)
{
    removeBindings(obj, false);
}

void TActionBinding::objectDestroyed(QObject *obj)
{
    removeBindings(obj, true);
}

// Handles obj as source and as target in one pass. Records are hashed by source, so obj may be a
// target in any bucket and all are walked. If a button's event feeds A and B, the end of A leaves
// the dispatcher serving B; the end of B then drops it.
void TActionBinding::removeBindings(QObject *obj, bool dying)
{
    // Dropping waits until the walk is over, because dropDispatcher erases from the buckets being
    // iterated. These shares also keep each dispatcher alive while it is dropped.
    std::vector<std::shared_ptr<TActionSourceInfo>> drop;
    for (int hash = 0; hash < TBindInfoList::BucketCount; ++hash) {
        const auto &bucket = m_sources.Bucket(hash);
        for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
            auto dispatcher = std::static_pointer_cast<TActionSourceInfo>(*it);
            dispatcher->Remove(obj);
            if (dispatcher->Source() == obj || dispatcher->Empty())
                drop.push_back(std::move(dispatcher));
        }
    }
    // Only a dying source is left untouched. A dispatcher emptied by the death of its target still
    // has a living source, whose event must be cleared.
    for (const auto &dispatcher : drop)
        dropDispatcher(*dispatcher, dying && dispatcher->Source() == obj);
}

// The caller must hold a share of info, since m_sources.Remove() gives up the list's own.
void TActionBinding::dropDispatcher(TActionSourceInfo &info, bool sourceDying)
{
    if (!sourceDying) {
        const QMetaProperty event = FindProperty(info.Source()->metaObject(), info.SourceEventName());
        // The event may hold a different handler, for instance one that AddHandler refused to
        // replace; that one stays.
        if (GetEventHandler(info.Source(), event).Object() == &info)
            SetEventHandler(info.Source(), event, TEventHandler());
    }
    info.RemoveAll();
    m_sources.Remove(&info);
}

// ---- Start-up ----------------------------------------------------------------------------

TActionBinding *ActionBinding()
{
    return g_binding;
}

namespace action_binding {

// Does nothing while a binder exists; after finalize() it makes a new one. The three event types
// must be registered beforehand, or the assertion in RegisterEventHandler fails.
void initialize()
{
    if (g_binding)
        return;
    g_binding = new TActionBinding;
    g_binding->RegisterEventHandler<TNotifyEvent, TNotifyEventSourceInfo>();
    g_binding->RegisterEventHandler<TCloseEvent, TCloseEventSourceInfo>();
    g_binding->RegisterEventHandler<TCloseQueryEvent, TCloseQueryEventSourceInfo>();
}

void finalize()
{
    delete g_binding;
    g_binding = nullptr;
}

} // namespace action_binding

} // namespace vmx
