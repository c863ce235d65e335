#pragma once
// A timer that works on any thread running an event loop and fires on the thread that made it.
#include <functional>
#include <memory>

namespace vmx {

// What counts the time for a TThreadTimer. The default one is a QTimer of the creating thread;
// tests give their own to fire ticks by hand.
class ITimerEngine
{
public:
    virtual ~ITimerEngine();
    // The tick handler, set once by the timer before anything else.
    virtual void SetTick(std::function<void()> tick) = 0;
    // Starts counting intervalMs from now, replacing any count under way.
    virtual void Start(unsigned intervalMs) = 0;
    virtual void Stop() = 0;
};

class TThreadTimer
{
public:
    // Disabled, 1000 ms. Raises "Not enough timers available" later, when it is armed on a
    // thread without an event loop.
    TThreadTimer();
    explicit TThreadTimer(std::unique_ptr<ITimerEngine> engine);
    // On the creating thread only.
    virtual ~TThreadTimer();
    TThreadTimer(const TThreadTimer &) = delete;
    TThreadTimer &operator=(const TThreadTimer &) = delete;

    // Setting a different value re-arms the timer, so the interval counts from that moment.
    // An interval of 0 means no timer at all.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return m_interval; }
    void SetInterval(unsigned intervalMs);

    // Setting the handler always re-arms the timer. A timer without one still runs. An exception
    // from the handler goes to the process-wide handler; the next tick fires as usual.
    const std::function<void()> &OnTimer() const { return m_onTimer; }
    void SetOnTimer(std::function<void()> onTimer);

protected:
    // Calls OnTimer.
    virtual void Timer();

private:
    void UpdateTimer();
    void Tick();

    std::unique_ptr<ITimerEngine> m_engine;
    std::function<void()> m_onTimer;
    unsigned m_interval = 1000;
    bool m_enabled = false;
};

} // namespace vmx
