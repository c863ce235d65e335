#include "HangWatchdog.h"

#include <algorithm>
#include <ctime>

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

namespace {

double processorSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

HangWatchdog::HangWatchdog(std::string what, std::chrono::seconds limit)
{
    m_thread = std::thread([this, what = std::move(what), limit] {
        using namespace std::chrono;
        // At the limit, a piece that used the processor over the last stretch of it (a tenth
        // of the stretch at least) is working, slowed by a busy machine: it gets up to the
        // limit again, stretch by stretch. A stuck one (a lock that is never let go, a wait
        // for a thread that waits for it) uses almost none, and one that works for ever ends
        // at twice the limit: both before CTest's own timeout, with the stacks.
        const milliseconds stretch = std::min<milliseconds>(seconds(30), duration_cast<milliseconds>(limit) / 3);
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, limit - stretch, [this] { return m_done; }))
            return;
        milliseconds waited = limit - stretch;
        const char *why = "no end after";
        for (;;) {
            const double before = processorSeconds();
            if (m_changed.wait_for(lock, stretch, [this] { return m_done; }))
                return;
            waited += stretch;
            const double used = processorSeconds() - before;
            if (used < 0.1 * duration<double>(stretch).count())
                break;
            if (waited >= 2 * limit) {
                why = "still working, no end after";
                break;
            }
        }
        std::fprintf(stderr, "\n%s: %s %lld s; the stack of every thread:\n", what.c_str(), why,
                     static_cast<long long>(duration_cast<seconds>(waited).count()));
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
    // CTest gives a suite 900 s (a window test run alone 300 s, with a limit of its own): one
    // stuck test must fail with its stacks before CTest kills the program without a word, and
    // one still working does so at twice the limit.
    return std::chrono::seconds(270);
}

} // namespace testsupport
