#pragma once
// Deferred, delayed and repeated calls that always run on the user-interface thread.
//
// An object that schedules work owns one IAsync and switches it off (StopAllTasks, or releasing
// it) before it dies: from then on none of its callbacks runs. Scheduling may happen on any
// thread; callbacks run on the user-interface thread, one at a time, in the order they became
// due, and never while a lock is held that another thread could need. An exception from a
// callback goes to the process-wide handler.
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>

namespace vmx {

enum TTaskOption {
    toAlways,      // schedule in any case
    toIfNotQueued, // do nothing when an equal callback is already waiting
};

// Identity of a callback, for toIfNotQueued: a method is equal to the same method of the same
// object; a closure only to copies of the same AsyncCallback.
struct AsyncKey
{
    const void *object = nullptr;
    std::array<unsigned char, 2 * sizeof(void *)> method{};
    bool operator==(const AsyncKey &) const = default;
};

template <class R>
class AsyncCallback
{
public:
    AsyncCallback() = default;

    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, AsyncCallback> && std::is_invocable_r_v<R, F &>)
    AsyncCallback(F &&f) // NOLINT: a lambda converts implicitly, with an identity of its own
        : m_fn(std::make_shared<const std::function<R()>>(std::forward<F>(f)))
    {
        m_key.object = m_fn.get();
    }

    template <class T>
    static AsyncCallback Method(T *object, R (T::*method)())
    {
        static_assert(sizeof(method) <= sizeof(AsyncKey::method));
        AsyncCallback callback;
        callback.m_fn = std::make_shared<const std::function<R()>>([object, method] {
            return (object->*method)();
        });
        callback.m_key.object = object;
        std::memcpy(callback.m_key.method.data(), &method, sizeof(method));
        return callback;
    }

    explicit operator bool() const { return m_fn && *m_fn; }
    R operator()() const { return (*m_fn)(); }
    const AsyncKey &Key() const { return m_key; }

private:
    std::shared_ptr<const std::function<R()>> m_fn;
    AsyncKey m_key;
};

using AsyncProc = AsyncCallback<void>;
using AsyncBoolProc = AsyncCallback<bool>;

class IAsync
{
public:
    virtual ~IAsync();

    // Once, as soon as the user-interface thread gets to it; calls scheduled one after the
    // other run in that order.
    void DoLater(AsyncProc proc, TTaskOption option = toAlways) { DoAfter(std::move(proc), 0, option); }
    // Once, delayMs after this call.
    virtual void DoAfter(AsyncProc proc, unsigned delayMs, TTaskOption option = toAlways) = 0;
    // Every delayMs, the first time one delay after this call, until proc returns false or
    // throws, or the object is switched off.
    virtual void DoEvery(AsyncBoolProc proc, unsigned delayMs) = 0;

    template <class T>
    void DoLater(T *object, void (T::*method)(), TTaskOption option = toAlways)
    {
        DoAfter(AsyncProc::Method(object, method), 0, option);
    }
    template <class T>
    void DoAfter(T *object, void (T::*method)(), unsigned delayMs, TTaskOption option = toAlways)
    {
        DoAfter(AsyncProc::Method(object, method), delayMs, option);
    }
    template <class T>
    void DoEvery(T *object, bool (T::*method)(), unsigned delayMs)
    {
        DoEvery(AsyncBoolProc::Method(object, method), delayMs);
    }

    // Switches the object off: on return no callback of it is waiting, queued or running (when
    // called on the user-interface thread), and none runs until it is switched on again.
    // Returns at once, whatever delays were pending.
    virtual void StopAllTasks() = 0;
    virtual bool GetActive() const = 0;
    // False stops all tasks; true lets the object schedule again.
    virtual void SetActive(bool active) = 0;
};

// A new active object. Releasing the last reference stops all its tasks.
std::shared_ptr<IAsync> CreateAsync();

namespace async {
// Start-up and shut-down: after finalize() every object behaves as switched off.
void initialize();
void finalize();
} // namespace async

} // namespace vmx
