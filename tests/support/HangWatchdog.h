#pragma once
// Ends the test program when the thread that made it has not got past a piece of a test within
// a limit: a window's thread stuck for good (waiting for a lock it holds itself, or for a
// thread that waits for it) makes a test fail with that thread's stack, instead of running
// until something outside kills it with no word. An interrupt of SQLite cannot end such a
// wait: nothing there is stepping.
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

class HangWatchdog
{
public:
    explicit HangWatchdog(const char *what, std::chrono::seconds limit = std::chrono::seconds(90))
        : m_watched(::pthread_self())
    {
        m_thread = std::thread([this, what, limit] {
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, limit, [this] { return m_done; }))
                return;
            std::fprintf(stderr, "\n%s: no end after %lld s; the stuck thread's stack:\n", what,
                         static_cast<long long>(limit.count()));
            struct sigaction action = {};
            action.sa_handler = &HangWatchdog::writeStack;
            ::sigaction(SIGUSR2, &action, nullptr);
            ::pthread_kill(m_watched, SIGUSR2);
            m_changed.wait_for(lock, std::chrono::seconds(2));
            std::fflush(stderr);
            std::abort();
        });
    }
    ~HangWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

private:
    static void writeStack(int)
    {
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    }

    pthread_t m_watched;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace testsupport
