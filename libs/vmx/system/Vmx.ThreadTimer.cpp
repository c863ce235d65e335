#include "Vmx.ThreadTimer.h"

#include "Vmx.Exceptions.h"

#include <QAbstractEventDispatcher>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace vmx {

ITimerEngine::~ITimerEngine() = default;

namespace {

class QtTimerEngine : public ITimerEngine
{
public:
    QtTimerEngine() { m_timer.setSingleShot(false); }

    void SetTick(std::function<void()> tick) override
    {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
    }

    void Start(unsigned intervalMs) override
    {
        // QTimer only warns on a thread without an event loop and then never fires.
        if (!QAbstractEventDispatcher::instance())
            throw Exception(QStringLiteral("Not enough timers available"));
        m_timer.start(int(std::min<unsigned>(intervalMs, INT_MAX)));
    }

    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

TThreadTimer::TThreadTimer() : TThreadTimer(std::make_unique<QtTimerEngine>()) {}

TThreadTimer::TThreadTimer(std::unique_ptr<ITimerEngine> engine) : m_engine(std::move(engine))
{
    m_engine->SetTick([this] { Tick(); });
}

TThreadTimer::~TThreadTimer()
{
    m_enabled = false;
    m_engine->Stop();
}

void TThreadTimer::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    UpdateTimer();
}

void TThreadTimer::SetInterval(unsigned intervalMs)
{
    if (m_interval == intervalMs)
        return;
    m_interval = intervalMs;
    UpdateTimer();
}

void TThreadTimer::SetOnTimer(std::function<void()> onTimer)
{
    m_onTimer = std::move(onTimer);
    UpdateTimer();
}

void TThreadTimer::Timer()
{
    // A copy, so that a handler that replaces or destroys the timer does not destroy itself.
    if (auto onTimer = m_onTimer)
        onTimer();
}

void TThreadTimer::UpdateTimer()
{
    m_engine->Stop();
    // A QTimer with interval 0 would fire on every pass of the event loop.
    if (m_interval != 0 && m_enabled)
        m_engine->Start(m_interval);
}

void TThreadTimer::Tick()
{
    GuardedCall([this] { Timer(); });
}

} // namespace vmx
