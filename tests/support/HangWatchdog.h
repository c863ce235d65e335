#pragma once
// Ends the test program when the thread that made it has not got past a piece of a test within
// a limit: a window's thread stuck for good (waiting for a lock it holds itself, or for a
// thread that waits for it) makes a test fail with every thread's stack, instead of running
// until something outside kills it with no word. An interrupt of SQLite cannot end such a
// wait: nothing there is stepping. A piece that is still using the processor at the limit is
// slow, not stuck (a busy machine): it ends only at twice the limit.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// Writes the stack of every thread of the process to standard error, the calling thread's
// last but for its own frames. Each thread writes its own from a signal handler, one at a time.
void WriteEveryThreadsStack();

class HangWatchdog
{
public:
    explicit HangWatchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(90));
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

// How long one test of a test program may last before its watchdog ends the program with the
// stacks: TAVIRO_TEST_HANG_SECONDS, or a limit under CTest's own timeout of a suite.
std::chrono::seconds TestHangLimit();

} // namespace testsupport
