#pragma once
// Destroy observers: handlers that hear about the destruction of watched objects, so that no
// observer list keeps a method of a dead object. An object is watched once it observes
// something (its methods sit in an observer list) or is put on the watched list explicitly.
// Everything here belongs to the user-interface thread, except that the data structures are
// guarded so that a stray call from another thread cannot corrupt them.
#include "Vmx.Method.h"

class QObject;

namespace vmx {

// A plain notify method taking the sender.
using TDestroyNotifyEvent = TMethod<QObject *>;

// Puts Obj on the watched list (nothing for nullptr or an object already there). When a watched
// object is destroyed, the observer lists that hold its methods drop them, every destroy
// observer is called with it, and the destroy observers it registered itself are dropped.
void AddWatchedObject(QObject *obj);
bool IsWatchedObject(const QObject *obj);
int WatchedObjectCount();

// Registers Handler, keyed by Handler's object, unless an equal method is registered. The
// handler's own object is watched, so its handlers go when it dies.
void AddDestroyObserver(const TDestroyNotifyEvent &handler);
void RemoveDestroyObserver(const TDestroyNotifyEvent &handler);
// Drops every destroy observer whose object is Obj.
void RemoveDestroyObserversOf(const void *obj);
// Calls every destroy observer with Sender = Obj when Obj is watched; handlers of one object in
// registration order. Handlers removed by an earlier handler are not called.
void NotifyDestroyObservers(QObject *obj);
// What the destruction of a watched object runs; nothing for an object that is not watched.
void ObjectDestroying(QObject *obj);

namespace destroywatch {
// Start-up and shut-down, called by vmx::system::initialize()/finalize(). Before start-up and
// after shut-down nothing is watched and registrations do nothing.
void initialize();
void finalize();
} // namespace destroywatch

} // namespace vmx
