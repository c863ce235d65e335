#pragma once
// Interrupts a connection when a test has not got past a long statement in time: a statement
// that should have been stopped then fails its test instead of running on for minutes.
#include "Vmx.SQLite3.Driver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

class InterruptWatchdog
{
public:
    InterruptWatchdog(vmx::TSQLite3Driver &driver, sqlite3 *db,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        m_thread = std::thread([this, &driver, db, limit] {
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, limit, [this] { return m_done; }))
                return;
            m_fired = true;
            // Again and again: an interrupt that comes between two statements is forgotten.
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; }))
                driver.sqlite3_interrupt(db);
        });
    }
    ~InterruptWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    InterruptWatchdog(const InterruptWatchdog &) = delete;
    InterruptWatchdog &operator=(const InterruptWatchdog &) = delete;

    bool fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

} // namespace testsupport
