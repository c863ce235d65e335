#include "HangWatchdog.h"

#include <dirent.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace testsupport {

namespace {

std::atomic<bool> g_stackWritten{false};

void writeOwnStack(int)
{
    char line[64];
    const int length = std::snprintf(line, sizeof line, "--- thread %ld\n", static_cast<long>(::syscall(SYS_gettid)));
    if (length > 0)
        (void)!::write(STDERR_FILENO, line, static_cast<size_t>(length));
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    g_stackWritten.store(true);
}

std::vector<pid_t> threadsOfProcess()
{
    std::vector<pid_t> threads;
    if (DIR *tasks = ::opendir("/proc/self/task")) {
        while (const dirent *entry = ::readdir(tasks)) {
            const long id = std::strtol(entry->d_name, nullptr, 10);
            if (id > 0)
                threads.push_back(static_cast<pid_t>(id));
        }
        ::closedir(tasks);
    }
    return threads;
}

} // namespace

void WriteEveryThreadsStack()
{
    struct sigaction action = {};
    action.sa_handler = &writeOwnStack;
    ::sigaction(SIGUSR2, &action, nullptr);
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    for (const pid_t thread : threadsOfProcess()) {
        if (thread == self)
            continue;
        g_stackWritten.store(false);
        if (::syscall(SYS_tgkill, ::getpid(), thread, SIGUSR2) != 0)
            continue;
        // A thread blocked with the signal masked never answers: wait a little, then go on.
        for (int i = 0; i < 200 && !g_stackWritten.load(); ++i)
            ::usleep(5000);
    }
    std::fflush(stderr);
}

HangWatchdog::HangWatchdog(std::string what, std::chrono::seconds limit)
{
    m_thread = std::thread([this, what = std::move(what), limit] {
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, limit, [this] { return m_done; }))
            return;
        std::fprintf(stderr, "\n%s: no end after %lld s; the stack of every thread:\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        WriteEveryThreadsStack();
        std::abort();
    });
}

HangWatchdog::~HangWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

std::chrono::seconds TestHangLimit()
{
    if (const char *text = std::getenv("TAVIRO_TEST_HANG_SECONDS")) {
        const long seconds = std::strtol(text, nullptr, 10);
        if (seconds > 0)
            return std::chrono::seconds(seconds);
    }
    // CTest gives a suite 900 s (a window test run alone 300 s): one stuck test must fail
    // with its stacks before CTest kills the program without a word.
    return std::chrono::seconds(270);
}

} // namespace testsupport
