#pragma once
// The one logging facade: formats a message with the calling thread and hands it to every
// registered logger; BeginProc produces "enter"/"exit" line pairs around an operation. There are
// no levels and no categories. While logging is off nothing is formatted or delivered.
#include "Vmx.Guid.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <type_traits>
#include <typeinfo>

class QObject;

namespace vmx {

class ILogger
{
public:
    static constexpr Guid IID{"{626E71D9-94DF-47A1-A343-2FF3218992E1}"};
    virtual ~ILogger();
    virtual void Log(const QString &msg, const QString &params) = 0;
    // Reports a start-up that took longer than maxTime since the logger was created.
    virtual void CheckStartupTime(std::chrono::milliseconds maxTime) = 0;
};

// A running scope of BeginProc: releasing the last reference ends it. Null when logging is off.
using ProcScope = std::shared_ptr<void>;

class IProfiler
{
public:
    static constexpr Guid IID{"{B87BF6F6-CFE5-4310-9024-EF4EE5163412}"};
    virtual ~IProfiler();
    virtual ProcScope BeginProc(const QString &name, const QString &params) = 0;
};

namespace detail {
// The logging switch, inline so that calls made while logging is off cost one load.
inline std::atomic<bool> loggingEnabled{false};
} // namespace detail

class TLogging
{
public:
    TLogging() = delete;

    static void RegisterLogger(std::shared_ptr<ILogger> logger);
    // Removes the first occurrence.
    static void UnregisterLogger(const std::shared_ptr<ILogger> &logger);

    // The logging switch; loggers receive nothing while it is off.
    static bool IsEnabled() noexcept { return detail::loggingEnabled.load(std::memory_order_relaxed); }
    static void SetEnabled(bool enabled) noexcept { detail::loggingEnabled.store(enabled, std::memory_order_relaxed); }

    // "<thread id, 10 wide> main=True|False <msg>", with params, to every logger in order.
    static void Log(const QString &msg, const QString &params = {});

    // "<address as signed decimal> <class name> <msg>"; a null object logs as "nil".
    template <class T>
        requires std::is_class_v<T>
    static void Log(const T *object, const QString &msg, const QString &params = {})
    {
        if (!IsEnabled())
            return;
        if constexpr (std::is_base_of_v<QObject, T>)
            LogObject(object, object ? QObjectClassName(object) : QString(), msg, params);
        else if constexpr (std::is_polymorphic_v<T>)
            LogObject(object, object ? TypeName(typeid(*object)) : QString(), msg, params);
        else
            LogObject(object, TypeName(typeid(T)), msg, params);
    }

    // Logs name + " enter " + sequence now and name + " exit  " + sequence when the returned
    // scope is released; an installed profiler times the scope as one call. Returns null, and
    // consumes no sequence number, while logging is off.
    [[nodiscard]] static ProcScope BeginProc(const QString &name, const QString &params = {})
    {
        return IsEnabled() ? BeginLoggedProc(name, params) : nullptr;
    }

    static void CheckStartupTime(std::chrono::milliseconds maxTime);

    // The profiler installed by its module's start-up; this facade only keeps it.
    static std::shared_ptr<IProfiler> Profiler();
    static void SetProfiler(std::shared_ptr<IProfiler> profiler);

    // The thread column of a line: the kernel thread id and whether it is the main thread.
    static QString ThreadText();

private:
    static ProcScope BeginLoggedProc(const QString &name, const QString &params);
    static void LogObject(const void *object, const QString &className, const QString &msg,
                          const QString &params);
    static QString QObjectClassName(const QObject *object);
    static QString TypeName(const std::type_info &type);
};

namespace logging {
// Start-up and shut-down of the facade: an empty logger list, the switch off, no profiler, the
// scope sequence at 0.
void initialize();
void finalize();
} // namespace logging

} // namespace vmx
