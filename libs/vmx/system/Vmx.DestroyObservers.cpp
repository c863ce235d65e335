#include "Vmx.DestroyObservers.h"

#include "Vmx.Exceptions.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <map>
#include <mutex>

namespace vmx {

namespace {

struct HandlerEntry
{
    quint64 order = 0;
    std::vector<TDestroyNotifyEvent> handlers;
};

// Hash tables throughout: the destruction of any watched object and every registration cost
// constant time, so freeing many objects stays linear.
struct WatchState
{
    QSet<const QObject *> watched;
    // Observer lists that hold at least one method of an object.
    QHash<const QObject *, QSet<TObserverListBase *>> listsByObject;
    // Destroy observers keyed by their object, visited in the order the objects registered.
    QHash<const void *, HandlerEntry> handlers;
    std::map<quint64, const void *> handlerOrder;
    quint64 nextOrder = 0;
};

std::mutex g_mutex;
WatchState *g_state = nullptr;

void watchLocked(WatchState &state, QObject *obj)
{
    if (state.watched.contains(obj))
        return;
    state.watched.insert(obj);
    // destroyed() is emitted by ~QObject before its children are deleted; the pointer is used
    // as a key only, never to reach the (partly destroyed) object.
    QObject::connect(obj, &QObject::destroyed, [](QObject *dying) { ObjectDestroying(dying); });
}

bool handlerRegistered(const TDestroyNotifyEvent &handler)
{
    std::lock_guard lock(g_mutex);
    if (!g_state)
        return false;
    const auto it = g_state->handlers.constFind(handler.ObjectKey());
    if (it == g_state->handlers.cend())
        return false;
    return std::find(it->handlers.begin(), it->handlers.end(), handler) != it->handlers.end();
}

void notify(QObject *obj, bool guarded)
{
    std::vector<TDestroyNotifyEvent> snapshot;
    {
        std::lock_guard lock(g_mutex);
        if (!g_state || !g_state->watched.contains(obj))
            return;
        for (const auto &[order, key] : g_state->handlerOrder) {
            const HandlerEntry &entry = g_state->handlers[key];
            snapshot.insert(snapshot.end(), entry.handlers.begin(), entry.handlers.end());
        }
    }
    for (const TDestroyNotifyEvent &handler : snapshot) {
        // An earlier handler may have removed this one, or destroyed its object.
        if (!handlerRegistered(handler))
            continue;
        if (guarded)
            GuardedCall([&] { handler(obj); });
        else
            handler(obj);
    }
}

} // namespace

TObserverListBase::~TObserverListBase() = default;

void TObserverListBase::LinkLifetime(QObject *object)
{
    std::lock_guard lock(g_mutex);
    if (!g_state || !object)
        return;
    watchLocked(*g_state, object);
    g_state->listsByObject[object].insert(this);
}

void TObserverListBase::UnlinkLifetime(const void *object)
{
    std::lock_guard lock(g_mutex);
    if (!g_state)
        return;
    const auto key = static_cast<const QObject *>(object);
    auto it = g_state->listsByObject.find(key);
    if (it == g_state->listsByObject.end())
        return;
    it->remove(this);
    if (it->isEmpty())
        g_state->listsByObject.erase(it);
}

void AddWatchedObject(QObject *obj)
{
    std::lock_guard lock(g_mutex);
    if (g_state && obj)
        watchLocked(*g_state, obj);
}

bool IsWatchedObject(const QObject *obj)
{
    std::lock_guard lock(g_mutex);
    return g_state && g_state->watched.contains(obj);
}

int WatchedObjectCount()
{
    std::lock_guard lock(g_mutex);
    return g_state ? int(g_state->watched.size()) : 0;
}

void AddDestroyObserver(const TDestroyNotifyEvent &handler)
{
    std::lock_guard lock(g_mutex);
    if (!g_state || !handler)
        return;
    auto it = g_state->handlers.find(handler.ObjectKey());
    if (it == g_state->handlers.end()) {
        it = g_state->handlers.insert(handler.ObjectKey(), HandlerEntry{g_state->nextOrder++, {}});
        g_state->handlerOrder.emplace(it->order, handler.ObjectKey());
    }
    if (std::find(it->handlers.begin(), it->handlers.end(), handler) == it->handlers.end())
        it->handlers.push_back(handler);
    if (handler.Object())
        watchLocked(*g_state, handler.Object());
}

void RemoveDestroyObserver(const TDestroyNotifyEvent &handler)
{
    std::lock_guard lock(g_mutex);
    if (!g_state)
        return;
    auto it = g_state->handlers.find(handler.ObjectKey());
    if (it == g_state->handlers.end())
        return;
    std::erase(it->handlers, handler);
    if (it->handlers.empty()) {
        g_state->handlerOrder.erase(it->order);
        g_state->handlers.erase(it);
    }
}

void RemoveDestroyObserversOf(const void *obj)
{
    std::lock_guard lock(g_mutex);
    if (!g_state)
        return;
    auto it = g_state->handlers.find(obj);
    if (it == g_state->handlers.end())
        return;
    g_state->handlerOrder.erase(it->order);
    g_state->handlers.erase(it);
}

void NotifyDestroyObservers(QObject *obj)
{
    notify(obj, false);
}

void ObjectDestroying(QObject *obj)
{
    QSet<TObserverListBase *> lists;
    bool anyHandlers = false;
    {
        std::lock_guard lock(g_mutex);
        if (!g_state || !g_state->watched.contains(obj))
            return;
        lists = g_state->listsByObject.take(obj);
        // The object's own handlers go first: by the time destroyed() is emitted the object
        // is already a bare QObject, so none of its methods may run any more.
        const auto own = g_state->handlers.find(obj);
        if (own != g_state->handlers.end()) {
            g_state->handlerOrder.erase(own->order);
            g_state->handlers.erase(own);
        }
        anyHandlers = !g_state->handlers.isEmpty();
    }
    // Dropping methods calls nothing, so no list can disappear while this runs.
    for (TObserverListBase *list : std::as_const(lists))
        list->ObjectDied(obj);
    // This runs inside a destructor: a failing handler is reported, never thrown.
    if (anyHandlers)
        notify(obj, true);
    std::lock_guard lock(g_mutex);
    if (g_state)
        g_state->watched.remove(obj);
}

namespace destroywatch {

void initialize()
{
    std::lock_guard lock(g_mutex);
    if (!g_state)
        g_state = new WatchState;
}

void finalize()
{
    std::lock_guard lock(g_mutex);
    delete g_state;
    g_state = nullptr;
}

} // namespace destroywatch

} // namespace vmx
