#include "Vmx.WindowPump.h"

#include "Vmx.ServedEvents.h"
#include "Vmx.WaitingInput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QWindow>

#include <optional>
#include <utility>
#include <vector>

namespace vmx {

namespace {

// How often, at most, a wait processes the window's events.
constexpr qint64 kPumpIntervalMs = 10;

int g_servedWorkStopDelayMs = 1000;

IWaitWindow *g_window = nullptr;

// The gate without widgets: timers other than a window's own (automatic refreshes, a
// connection's idle checks) would use the connection, and wait; Qt fires a held timer again at
// its next interval. The user's input goes by the one policy of waits.
class TPlainGate : public QObject
{
public:
    explicit TPlainGate(bool &closed) : m_closed(closed) { QCoreApplication::instance()->installEventFilter(this); }
    ~TPlainGate() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            return !qobject_cast<QWindow *>(watched);
        if (!TWaitingInput::Take(watched, event))
            return false;
        if (event->type() == QEvent::Close || event->type() == QEvent::Quit)
            m_closed = true;
        return true;
    }

private:
    bool &m_closed;
};

class TWindowPump final : public IWaitServer
{
public:
    int Begin(const TWaitInfo &info) override
    {
        const bool outermost = m_waits.empty();
        const bool stoppable = info.Stoppable && (outermost || m_waits.back().stoppable);
        m_waits.push_back({info, stoppable, QPointer<QObject>(info.Owner), QPointer<QObject>(info.Rows)});
        if (outermost) {
            m_stopped = false;
            m_stopsCalled = false;
            m_clock.start();
            m_waiting.emplace();
            if (g_window)
                m_bar = g_window->MakeBar(info.Caption, stoppable ? std::function<void()>([this] { stop(); }) : nullptr,
                                          info.Owner, delayMs());
        }
        return int(m_waits.size()) - 1;
    }

    bool Serve(int wait, int percent) override
    {
        TWait &w = m_waits[size_t(wait)];
        // Short work pays only for reading the clock; a wait does not serve again from inside
        // the events it serves (a wait begun there does).
        if (!w.pumping) {
            const qint64 now = m_clock.elapsed();
            const bool barDue = m_bar && !m_bar->Shown() && !stopped() && now >= delayMs();
            if (barDue || now - w.lastPump >= kPumpIntervalMs) {
                w.lastPump = now;
                w.pumping = true;
                const auto done = qScopeGuard([this, wait] {
                    if (size_t(wait) < m_waits.size())
                        m_waits[size_t(wait)].pumping = false;
                });
                pump(now, percent);
            }
        }
        return !Stopped(wait);
    }

    bool Stopped(int wait) const override { return m_stopped && m_waits[size_t(wait)].stoppable; }

    void End(int wait) override
    {
        m_waits.resize(size_t(wait));
        if (!m_waits.empty()) {
            // The rows of the wait that ended paint again; the next turn holds the outer wait's.
            const TWait *owned = ownersWait();
            if (m_heldRows != (owned ? owned->rows.data() : nullptr))
                holdRows(nullptr);
            return;
        }
        holdRows(nullptr);
        m_bar.reset();
        // What was held is delivered once the bar is gone.
        m_waiting.reset();
    }

private:
    struct TWait
    {
        TWaitInfo info;
        bool stoppable;
        QPointer<QObject> owner, rows;
        qint64 lastPump = -kPumpIntervalMs;
        bool pumping = false;
    };

    int delayMs() const
    {
        const int own = m_waits.front().info.StopDelayMs;
        return own >= 0 ? own : g_servedWorkStopDelayMs;
    }
    bool stopped() const { return m_stopped && m_waits.front().stoppable; }

    // The nearest wait that is some widget's work: the gate keeps that widget's calls and rows.
    const TWait *ownersWait() const
    {
        for (auto w = m_waits.rbegin(); w != m_waits.rend(); ++w)
            if (w->owner)
                return &*w;
        return nullptr;
    }

    // Rows (none: null) held unpainted from this turn on, the rows held before let go.
    void holdRows(QObject *rows)
    {
        if (m_rowsHold && rows == m_heldRows) {
            m_rowsHold->Renew();
            return;
        }
        m_rowsHold.reset();
        m_heldRows = rows;
        if (rows && g_window)
            m_rowsHold = g_window->HoldRows(rows);
    }

    void pump(qint64 now, int percent)
    {
        if (m_bar) {
            if (!stopped())
                m_bar->ShowWhenDue(now);
            m_bar->SetPercent(percent);
        }
        {
            bool closed = false;
            const TWait *owned = ownersWait();
            holdRows(owned ? owned->rows.data() : nullptr);
            const std::unique_ptr<QObject> gate =
                g_window ? g_window->MakeGate(owned ? owned->owner.data() : nullptr, owned ? owned->rows.data() : nullptr,
                                              m_bar ? m_bar->Stop() : nullptr, closed)
                         : std::make_unique<TPlainGate>(closed);
            const TServingEvents serving;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeSocketNotifiers);
            // A close or quit held meanwhile: the user wants the work over, unless its Stop is
            // the user's to press.
            if (closed && !m_waits.empty() && m_waits.front().info.CloseStops)
                m_stopped = true;
        }
        if (m_waits.empty())
            return;
        if (stopped())
            callStops();
        else if (m_bar)
            m_bar->ShowWhenDue(m_clock.elapsed());
    }

    void stop()
    {
        m_stopped = true;
        callStops();
    }

    void callStops()
    {
        if (std::exchange(m_stopsCalled, true))
            return;
        if (m_bar)
            m_bar->Disable();
        // A copy: a stop may end waits.
        std::vector<std::function<void()>> stops;
        for (const TWait &w : m_waits)
            if (w.stoppable && w.info.OnStop)
                stops.push_back(w.info.OnStop);
        for (const auto &s : stops)
            s();
    }

    std::optional<TWaitingInput> m_waiting;
    std::vector<TWait> m_waits;
    QElapsedTimer m_clock;
    bool m_stopped = false, m_stopsCalled = false;
    std::unique_ptr<IWaitWindow::IBar> m_bar;
    std::unique_ptr<IWaitWindow::IRowsHold> m_rowsHold;
    QPointer<QObject> m_heldRows;
};

TWindowPump g_pump;

} // namespace

void SetWaitWindow(IWaitWindow *Window)
{
    g_window = Window;
}

void InstallWindowPump()
{
    SetWaitServer(&g_pump);
}

void SetServedWorkStopDelay(int Ms)
{
    g_servedWorkStopDelayMs = Ms;
}

} // namespace vmx
