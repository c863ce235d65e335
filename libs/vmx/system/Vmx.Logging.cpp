#include "Vmx.Logging.h"

#include <QObject>

#include <atomic>
#include <cxxabi.h>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vmx {

ILogger::~ILogger() = default;
IProfiler::~IProfiler() = default;

namespace {

std::atomic<quint64> g_sequence{0};

// Loggers change only while modules start and stop, but a worker may still be logging then;
// lines are delivered under a shared lock so that such a change never races a delivery.
std::shared_mutex g_loggersMutex;
std::vector<std::shared_ptr<ILogger>> g_loggers;

std::mutex g_profilerMutex;
std::shared_ptr<IProfiler> g_profiler;

void deliver(const QString &text, const QString &params)
{
    std::shared_lock lock(g_loggersMutex);
    for (const std::shared_ptr<ILogger> &logger : g_loggers)
        logger->Log(text, params);
}

// The scope of one BeginProc: the enter line when created, the exit line when released.
class TLogItem
{
public:
    TLogItem(QString name, QString params, QString sequence)
        : m_name(std::move(name)), m_params(std::move(params)), m_sequence(std::move(sequence))
    {
        TLogging::Log(m_name + QLatin1String(" enter ") + m_sequence, m_params);
    }
    TLogItem(const TLogItem &) = delete;
    TLogItem &operator=(const TLogItem &) = delete;
    ~TLogItem()
    {
        try {
            TLogging::Log(m_name + QLatin1String(" exit  ") + m_sequence, m_params);
        } catch (...) {
            // A logger that fails must not turn the end of a scope into a second exception.
        }
    }

private:
    QString m_name;
    QString m_params;
    QString m_sequence;
};

} // namespace

void TLogging::RegisterLogger(std::shared_ptr<ILogger> logger)
{
    if (!logger)
        return;
    std::unique_lock lock(g_loggersMutex);
    g_loggers.push_back(std::move(logger));
}

void TLogging::UnregisterLogger(const std::shared_ptr<ILogger> &logger)
{
    std::shared_ptr<ILogger> removed; // released after the lock, as its writer may take time
    std::unique_lock lock(g_loggersMutex);
    for (auto it = g_loggers.begin(); it != g_loggers.end(); ++it) {
        if (*it == logger) {
            removed = std::move(*it);
            g_loggers.erase(it);
            break;
        }
    }
    lock.unlock();
}

QString TLogging::ThreadText()
{
    // A thread's id never changes, and the main thread's id is the process id.
    thread_local const QString text = [] {
        const pid_t tid = ::gettid();
        return QStringLiteral("%1 main=%2")
            .arg(qlonglong(tid), 10)
            .arg(tid == ::getpid() ? QLatin1String("True") : QLatin1String("False"));
    }();
    return text;
}

void TLogging::Log(const QString &msg, const QString &params)
{
    if (!IsEnabled())
        return;
    deliver(ThreadText() + u' ' + msg, params);
}

void TLogging::LogObject(const void *object, const QString &className, const QString &msg,
                         const QString &params)
{
    if (!object) {
        Log(QStringLiteral("nil ") + msg, params);
        return;
    }
    Log(QString::number(qint64(reinterpret_cast<qintptr>(object))) + u' ' + className + u' ' + msg, params);
}

QString TLogging::QObjectClassName(const QObject *object)
{
    return QString::fromLatin1(object->metaObject()->className());
}

QString TLogging::TypeName(const std::type_info &type)
{
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return result;
}

ProcScope TLogging::BeginLoggedProc(const QString &name, const QString &params)
{
    const quint64 sequence = g_sequence.fetch_add(1, std::memory_order_relaxed);
    auto item = std::make_shared<TLogItem>(name, params, QStringLiteral("%1").arg(sequence, 10, 10, QLatin1Char('0')));
    const std::shared_ptr<IProfiler> profiler = Profiler();
    ProcScope call = profiler ? profiler->BeginProc(name, params) : nullptr;
    if (!call)
        return item;
    // The profiled call closes before the exit line is written, so that it times the work only.
    return std::make_shared<std::pair<ProcScope, ProcScope>>(std::move(item), std::move(call));
}

void TLogging::CheckStartupTime(std::chrono::milliseconds maxTime)
{
    if (!IsEnabled())
        return;
    std::shared_lock lock(g_loggersMutex);
    for (const std::shared_ptr<ILogger> &logger : g_loggers)
        logger->CheckStartupTime(maxTime);
}

std::shared_ptr<IProfiler> TLogging::Profiler()
{
    std::lock_guard lock(g_profilerMutex);
    return g_profiler;
}

void TLogging::SetProfiler(std::shared_ptr<IProfiler> profiler)
{
    std::lock_guard lock(g_profilerMutex);
    g_profiler = std::move(profiler);
}

namespace logging {

void initialize()
{
    {
        std::unique_lock lock(g_loggersMutex);
        g_loggers.clear();
    }
    TLogging::SetEnabled(false);
    TLogging::SetProfiler(nullptr);
    g_sequence.store(0);
}

void finalize()
{
    TLogging::SetProfiler(nullptr);
    std::vector<std::shared_ptr<ILogger>> loggers;
    {
        std::unique_lock lock(g_loggersMutex);
        loggers.swap(g_loggers);
    }
    TLogging::SetEnabled(false);
}

} // namespace logging

} // namespace vmx
