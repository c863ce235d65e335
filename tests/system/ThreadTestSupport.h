#pragma once
// Helpers of the thread tests: reports of the process-wide handler collected from any thread,
// and a gate that holds a worker until the test opens it.
#include "Vmx.Exceptions.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>

class CapturedExceptions
{
public:
    CapturedExceptions()
    {
        m_previous = vmx::SetExceptionHandler([this](const vmx::ExceptionReport &report) {
            std::lock_guard lock(m_mutex);
            m_messages << report.message;
        });
    }
    ~CapturedExceptions() { vmx::SetExceptionHandler(m_previous); }

    QStringList messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
    vmx::ExceptionHandler m_previous;
};

class Gate
{
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A thread running its own event loop, and a way to run code on it.
#include <QObject>
#include <QThread>

class EventThread
{
public:
    EventThread() : m_context(new QObject)
    {
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
    }
    ~EventThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    QThread *thread() { return &m_thread; }
    template <class Fn>
    void run(Fn &&fn, bool wait = true)
    {
        QMetaObject::invokeMethod(m_context, std::forward<Fn>(fn),
                                  wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    QObject *m_context;
};

// Lines reaching the log from any thread while the test runs, with logging switched on.
#include "Vmx.Logging.h"

class CapturedLog
{
public:
    CapturedLog() : m_logger(std::make_shared<Logger>()), m_wasEnabled(vmx::TLogging::IsEnabled())
    {
        vmx::TLogging::RegisterLogger(m_logger);
        vmx::TLogging::SetEnabled(true);
    }
    ~CapturedLog()
    {
        vmx::TLogging::SetEnabled(m_wasEnabled);
        vmx::TLogging::UnregisterLogger(m_logger);
    }
    // The lines containing text.
    QStringList linesWith(const QString &text) const
    {
        std::lock_guard lock(m_logger->mutex);
        return m_logger->lines.filter(text);
    }

private:
    struct Logger : vmx::ILogger
    {
        void Log(const QString &msg, const QString &) override
        {
            std::lock_guard lock(mutex);
            lines << msg;
        }
        void CheckStartupTime(std::chrono::milliseconds) override {}
        std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<Logger> m_logger;
    bool m_wasEnabled;
};
