#pragma once
// A user who keeps poking the window while it works: posts a call to the window's thread every
// 5 ms from a thread of its own and notes how long the longest one waited to be served. A
// window that answers serves each within a few milliseconds, one stuck in a statement serves
// none. Once Stop is offered, the served call presses it, as a user who waited would.
#include "InterruptWatchdog.h"
#include "Vmx.DBGrid.DX.h"

#include <QApplication>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace testsupport {

class TPingingUser : public QObject
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kPingMs = 5;

    // Stop: what the user presses once it is shown and enabled; null while there is none.
    explicit TPingingUser(std::function<QWidget *()> stop) : m_stop(std::move(stop))
    {
        worker = std::thread([this] {
            std::unique_lock lock(mutex);
            while (!changed.wait_for(lock, std::chrono::milliseconds(kPingMs), [this] { return done; })) {
                const Clock::time_point posted = Clock::now();
                QMetaObject::invokeMethod(this, [this, posted] { served(posted); }, Qt::QueuedConnection);
            }
        });
    }
    // Presses the Stop of the grid's work.
    explicit TPingingUser(vmx::TVmxDBGridDX &grid)
        : TPingingUser([&grid]() -> QWidget * { return grid.findChild<QPushButton *>(QStringLiteral("BusyStop")); })
    {
    }
    // The Stop on offer over the window: the bar of served work of the window's thread, or a
    // grid's own (one action may offer each in turn, and a grid's stays, hidden, once shown);
    // null when none is.
    static QWidget *servedWorkStop()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            for (QPushButton *stop : w->findChildren<QPushButton *>(QStringLiteral("BusyStop")))
                if (stop->isVisible() && stop->isEnabled())
                    return stop;
        return nullptr;
    }
    ~TPingingUser() override
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        worker.join();
    }

    // Runs the user's action and notes what the window did while it ran.
    void during(const std::function<void()> &action)
    {
        const auto started = Clock::now();
        lastServed = started;
        measuring = true;
        action();
        measuring = false;
        const auto ended = Clock::now();
        actionMs = std::chrono::duration<double, std::milli>(ended - started).count();
        // A call posted just after the last one served was still waiting when the action ended:
        // a window stuck at the end of the action served none of that time.
        const double tailMs = std::chrono::duration<double, std::milli>(ended - lastServed).count() - kPingMs;
        worstMs = std::max(worstMs, tailMs);
    }

    // The same, for work that is to end on Stop: work that nobody stops is cut short by
    // interrupting DB after Limit, so that a test fails instead of hanging. True when it was.
    bool duringCutShort(vmx::TSQLite3Driver &driver, sqlite3 *db, const std::function<void()> &action,
                        std::chrono::milliseconds limit = std::chrono::seconds(8))
    {
        InterruptWatchdog watchdog(driver, db, limit);
        during(action);
        return watchdog.fired();
    }

    // Whether the window answered all through the action but for UnservedMs of it (the
    // action's own work around a served step): served, it answers every 10 ms or so; stuck in a
    // step, never.
    bool answeredThroughout(double unservedMs = 200) const
    {
        return servedDuring >= int(std::max(0.0, actionMs - unservedMs) / 50);
    }

    int servedDuring = 0;
    // Of those, the ones served before Stop was offered.
    int servedBeforeStop = 0;
    double worstMs = 0;
    double actionMs = 0;
    bool stopPressed = false;
    // Whether to press Stop once it is offered.
    bool pressStop = true;

private:
    void served(Clock::time_point posted)
    {
        if (!measuring)
            return;
        ++servedDuring;
        lastServed = Clock::now();
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
        QWidget *stop = m_stop ? m_stop() : nullptr;
        const bool offered = stop && stop->isVisible() && stop->isEnabled();
        if (!offered && !stopPressed)
            ++servedBeforeStop;
        if (pressStop && !stopPressed && offered) {
            stopPressed = true;
            QTest::mouseClick(stop, Qt::LeftButton);
        }
    }

    std::function<QWidget *()> m_stop;
    bool measuring = false;
    Clock::time_point lastServed;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread worker;
};

} // namespace testsupport
