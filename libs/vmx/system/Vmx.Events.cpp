/*
 * Looks up published methods and properties by name regardless of letter case, and reads, writes
 * and calls event handlers through Qt's meta-object system. Two process-wide tables back this,
 * each under its own mutex: registered event types by meta-type id, and member names by class. A
 * handler resolves its method name to an index once, when constructed, and later calls use that
 * index. Event properties work only for types registered beforehand, which initialize() does for
 * the three basic ones.
 */
#include "Vmx.Events.h"

#include "Vmx.Rtti.h"

#include <QHash>
#include <QMetaProperty>

#include <mutex>

namespace vmx {

namespace {

std::mutex g_eventTypesMutex;
// Callers must hold g_eventTypesMutex for as long as they use the returned reference. The table is
// allocated and not destroyed at exit, so late static destructors can still reach it.
QHash<int, std::shared_ptr<const TEventTypeInfo>> &eventTypes()
{
    static auto *types = new QHash<int, std::shared_ptr<const TEventTypeInfo>>;
    return *types;
}

// The lower-case names of one class's published members, built once on the first lookup.
struct TClassNames
{
    QHash<QString, int> properties;
    QHash<QString, QList<int>> methods;
};

std::mutex g_namesMutex;
QHash<const QMetaObject *, std::shared_ptr<const TClassNames>> &classNames()
{
    static auto *names = new QHash<const QMetaObject *, std::shared_ptr<const TClassNames>>;
    return *names;
}

std::shared_ptr<const TClassNames> buildNames(const QMetaObject *metaObject)
{
    auto names = std::make_shared<TClassNames>();
    // Skips the members QObject itself declares, such as objectName and deleteLater, so they are
    // not found by name. Classes outside the QObject hierarchy start at index 0.
    const bool isObject = metaObject->inherits(&QObject::staticMetaObject);
    const int firstProperty = isObject ? QObject::staticMetaObject.propertyCount() : 0;
    for (int i = firstProperty; i < metaObject->propertyCount(); ++i) {
        const QString key = QString::fromLatin1(metaObject->property(i).name()).toLower();
        names->properties.insert(key, i); // a redeclared property hides its ancestor's
    }
    const int firstMethod = isObject ? QObject::staticMetaObject.methodCount() : 0;
    for (int i = firstMethod; i < metaObject->methodCount(); ++i) {
        const QMetaMethod method = metaObject->method(i);
        if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot)
            continue;
        // Qt lists a method with default arguments once more for each shorter call form, marked as
        // cloned; leaving those out keeps one entry per declared method.
        if (method.attributes() & QMetaMethod::Cloned)
            continue;
        // Overloads share one list in ascending index order, so inherited methods come before
        // those of the class itself.
        names->methods[QString::fromLatin1(method.name()).toLower()].append(i);
    }
    return names;
}

std::shared_ptr<const TClassNames> namesOf(const QMetaObject *metaObject)
{
    {
        std::lock_guard lock(g_namesMutex);
        const auto it = classNames().constFind(metaObject);
        if (it != classNames().cend())
            return *it;
    }
    // Built without the lock, so two threads may do the same work at once; the later insert
    // replaces an equal table, and the shared pointer keeps the earlier one alive for its user.
    std::shared_ptr<const TClassNames> names = buildNames(metaObject);
    std::lock_guard lock(g_namesMutex);
    return *classNames().insert(metaObject, std::move(names));
}

} // namespace

// ---- Handlers ----------------------------------------------------------------------------

TEventHandler::TEventHandler(QObject *object, const char *methodName) : m_object(object)
{
    if (object) {
        const QList<int> found = FindPublishedMethods(object->metaObject(), QString::fromLatin1(methodName));
        // Among several methods of that name the lowest index wins; signatures are not compared.
        if (!found.isEmpty())
            m_methodIndex = found.first();
    }
}

QMetaMethod TEventHandler::Method() const
{
    return Assigned() ? m_object->metaObject()->method(m_methodIndex) : QMetaMethod();
}

bool TEventHandler::invoke(void **args) const
{
    QObject *object = m_object.data();
    if (!object || m_methodIndex < 0)
        return false;
    // Runs the method directly on the calling thread. By Qt's convention args[0] is the place for
    // the return value and the arguments follow; nothing here checks their types.
    QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, m_methodIndex, args);
    return true;
}

// ---- Event types -------------------------------------------------------------------------

void RegisterEventType(TEventTypeInfo info)
{
    // Read before info is moved into the table below.
    const int id = info.Type.id();
    RegisterTypeKind(info.Type, TTypeKind::tkMethod);
    std::lock_guard lock(g_eventTypesMutex);
    // The first registration of a type stays; replacing it would free an entry that
    // FindEventType() may already have handed out.
    if (!eventTypes().contains(id))
        eventTypes().insert(id, std::make_shared<const TEventTypeInfo>(std::move(info)));
}

const TEventTypeInfo *FindEventType(QMetaType type)
{
    if (!type.isValid())
        return nullptr;
    std::lock_guard lock(g_eventTypesMutex);
    // Entries are never removed before shut-down, so the pointer outlives the lock.
    const auto it = eventTypes().constFind(type.id());
    return it == eventTypes().cend() ? nullptr : it->get();
}

TEventHandler GetEventHandler(const QObject *obj, const QMetaProperty &property)
{
    const TEventTypeInfo *info = FindEventType(property.metaType());
    if (!obj || !info)
        return {};
    return info->Read(property.read(obj));
}

bool SetEventHandler(QObject *obj, const QMetaProperty &property, const TEventHandler &handler)
{
    const TEventTypeInfo *info = FindEventType(property.metaType());
    // An unregistered property type or a read-only property gives false and leaves the object
    // unchanged.
    if (!obj || !info || !property.isWritable())
        return false;
    return property.write(obj, info->Make(handler));
}

// ---- Names -------------------------------------------------------------------------------

QList<int> FindPublishedMethods(const QMetaObject *metaObject, const QString &name)
{
    if (!metaObject)
        return {};
    return namesOf(metaObject)->methods.value(name.toLower());
}

int FindPublishedProperty(const QMetaObject *metaObject, const QString &name)
{
    if (!metaObject)
        return -1;
    // The index counts from the root of the class hierarchy, ready for QMetaObject::property(); -1
    // means no such name.
    return namesOf(metaObject)->properties.value(name.toLower(), -1);
}

namespace events {

void initialize()
{
    RegisterEventType<TNotifyEvent>(QStringLiteral("TNotifyEvent"));
    RegisterEventType<TCloseEvent>(QStringLiteral("TCloseEvent"));
    RegisterEventType<TCloseQueryEvent>(QStringLiteral("TCloseQueryEvent"));
}

void finalize()
{
    {
        // The two locks are taken one after the other, not nested. Pointers obtained from
        // FindEventType() are invalid from here on.
        std::lock_guard lock(g_eventTypesMutex);
        eventTypes().clear();
    }
    std::lock_guard lock(g_namesMutex);
    classNames().clear();
}

} // namespace events

} // namespace vmx
