#include "Vmx.WindowPump.h"

#include "Vmx.ServedEvents.h"
#include "Vmx.WaitingInput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QWindow>

#include <exception>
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

class TWindowPump;

// The words of what the data library's own waits wait for.
QString captionOf(const TWaitInfo &info)
{
    switch (info.What) {
    case TWaitFor::RunningQuery:
        return QStringLiteral("Waiting for the running query\u2026");
    case TWaitFor::Rollback:
        return QStringLiteral("Rolling back the transaction\u2026");
    case TWaitFor::Rows:
        return QStringLiteral("Reading rows\u2026");
    case TWaitFor::KeyChange:
        return QStringLiteral("Changing the encryption key\u2026");
    case TWaitFor::Caption:
        break;
    }
    return info.Caption;
}

// A queued call or a timer served from inside work that fails (a read that finds the
// connection held by the step below) is no failure of that work: it is told once the waits are
// over, and the work goes on until it ends or the user stops it. Caught here, before it could
// unwind through the event loop's own frames.
class TServedFailures : public QObject
{
public:
    TServedFailures() { QCoreApplication::instance()->installEventFilter(this); }
    ~TServedFailures() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MetaCall && event->type() != QEvent::Timer)
            return false;
        try {
            watched->event(event);
        } catch (...) {
            PostAfterServing(QCoreApplication::instance(),
                             [failure = std::current_exception()] { std::rethrow_exception(failure); });
        }
        return true;
    }
};

// The gate of a wait the window's own loop turns through, for as long as that wait lasts: only
// the user's input is taken, by the one policy.
class TLoopGate : public QObject
{
public:
    TLoopGate(TWindowPump &pump, std::function<bool()> unattended)
        : m_pump(pump), m_unattended(std::move(unattended))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TLoopGate() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TWindowPump &m_pump;
    std::function<bool()> m_unattended;
};

class TWindowPump final : public IWaitServer
{
public:
    int Begin(const TWaitInfo &info) override { return begin(info, nullptr); }

    int BeginAcrossLoop(const TWaitInfo &info, std::function<bool()> unattended)
    {
        auto gate = std::make_unique<TLoopGate>(*this, std::move(unattended));
        const int wait = begin(info, std::move(gate));
        // Input refused before (by a wait this one is part of) is told of at once.
        showIfDue();
        return wait;
    }

    bool Serve(int wait, int percent) override
    {
        TWait &w = m_waits[size_t(wait)];
        // Short work pays only for reading the clock; a wait does not serve again from inside
        // the events it serves (a wait begun there does).
        if (!w.pumping) {
            const qint64 now = m_clock.elapsed();
            const bool barDue = g_window && !barShown() && !stopped() && due(now);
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

    bool Stopped(int wait) const override { return m_waits[size_t(wait)].stopped; }

    void End(int wait) override
    {
        // A wait across the loop may end before or after the waits begun meanwhile: an ended
        // wait stays in its place until those above it have ended too.
        TWait &w = m_waits[size_t(wait)];
        w.ended = true;
        w.owner = nullptr;
        w.rows = nullptr;
        w.loopGate.reset();
        while (!m_waits.empty() && m_waits.back().ended)
            m_waits.pop_back();
        if (!m_waits.empty()) {
            // The rows of the wait that ended paint again; the next turn holds the outer wait's.
            const TWait *owned = ownersWait();
            if (m_heldRows != (owned ? owned->rows.data() : nullptr))
                holdRows(nullptr);
            return;
        }
        holdRows(nullptr);
        m_bar.reset();
        // The closes held are done once the bar is gone.
        m_waiting.reset();
    }

    // Shows the bar now, unless the waits were stopped; a refusal is told either way.
    void Tell()
    {
        if (!stopped())
            showBar();
        tellRefusals();
    }

    // A close or quit was held at the gate of a wait across the loop.
    void CloseHeld()
    {
        if (const TWait *first = front(); first && first->info.CloseStops)
            stop();
    }

    // Stops the waits going now, each told at once. A wait begun after (work that follows the
    // stopped one, inside a wait across the loop) is not stopped by it.
    void stop()
    {
        if (m_bar)
            m_bar->Disable();
        // A copy: a stop may end waits.
        std::vector<std::function<void()>> stops;
        for (TWait &w : m_waits)
            if (!w.ended && w.stoppable && !std::exchange(w.stopped, true) && w.info.OnStop)
                stops.push_back(w.info.OnStop);
        for (const auto &s : stops)
            s();
    }

    // The outermost wait was stopped: the bar has nothing more to offer.
    bool stopped() const
    {
        const TWait *first = front();
        return first && first->stopped;
    }

private:
    struct TWait
    {
        TWaitInfo info;
        bool stoppable;
        QPointer<QObject> owner, rows;
        qint64 begun = 0;
        qint64 lastPump = -kPumpIntervalMs;
        bool pumping = false;
        bool ended = false;
        bool stopped = false;
        // A wait across the loop: its gate, for as long as it lasts.
        std::unique_ptr<TLoopGate> loopGate;
    };

    int begin(const TWaitInfo &info, std::unique_ptr<TLoopGate> loopGate)
    {
        const bool outermost = m_waits.empty();
        const bool stoppable = info.Stoppable && (outermost || m_waits.back().stoppable);
        if (outermost) {
            m_clock.start();
            m_waiting.emplace();
            m_refusalsTold = 0;
        }
        m_waits.push_back({info, stoppable, QPointer<QObject>(info.Owner), QPointer<QObject>(info.Rows),
                           m_clock.elapsed()});
        m_waits.back().loopGate = std::move(loopGate);
        return int(m_waits.size()) - 1;
    }

    bool barShown() const { return m_bar && m_bar->Shown(); }

    // The bar says what the outermost wait waits for, over its owner. It is made when first
    // shown, and offers Stop when what the window waits for then may be stopped: a wait that
    // must run to its end (for work stopped already) offers none, inside a stoppable one too.
    void showBar()
    {
        if (!g_window)
            return;
        if (!m_bar) {
            const TWait *first = front();
            if (!first)
                return;
            m_bar = g_window->MakeBar(captionOf(first->info),
                                      m_waits.back().stoppable ? std::function<void()>([this] { stop(); }) : nullptr,
                                      first->owner.data());
        }
        m_bar->Show();
    }

    const TWait *front() const
    {
        for (const TWait &w : m_waits)
            if (!w.ended)
                return &w;
        return nullptr;
    }

    // The bar is due once input was refused or a close held, or one of the waits has lasted its
    // Stop delay: a close that the work does not end at once must not wait unseen.
    bool due(qint64 now) const
    {
        if (TWaitingInput::Refused() > 0 || TWaitingInput::CloseHeld())
            return true;
        for (const TWait &w : m_waits) {
            const int own = w.info.StopDelayMs;
            if (!w.ended && now - w.begun >= (own >= 0 ? own : g_servedWorkStopDelayMs))
                return true;
        }
        return false;
    }

    // The nearest wait that is some widget's work: the gate keeps that widget's calls and rows.
    const TWait *ownersWait() const
    {
        for (auto w = m_waits.rbegin(); w != m_waits.rend(); ++w)
            if (w->owner)
                return &*w;
        return nullptr;
    }

    void showIfDue()
    {
        if (!barShown() && !stopped() && due(m_clock.elapsed()))
            showBar();
        tellRefusals();
    }

    // Every refusal since the last one told is seen on the bar and heard.
    void tellRefusals()
    {
        const int refused = TWaitingInput::Refused();
        if (refused == m_refusalsTold)
            return;
        m_refusalsTold = refused;
        if (!barShown() && !stopped())
            showBar();
        if (m_bar)
            m_bar->TellRefused();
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
        if (!stopped() && due(now))
            showBar();
        if (m_bar)
            m_bar->SetPercent(percent);
        {
            bool closed = false;
            const TWait *owned = ownersWait();
            holdRows(owned ? owned->rows.data() : nullptr);
            // Installed before the gate, so that it sees only what the gate lets through.
            const TServedFailures failures;
            const std::unique_ptr<QObject> gate =
                g_window ? g_window->MakeGate(owned ? owned->owner.data() : nullptr, owned ? owned->rows.data() : nullptr,
                                              m_bar ? m_bar->Stop() : nullptr, closed)
                         : std::make_unique<TPlainGate>(closed);
            const TServingEvents serving;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeSocketNotifiers);
            // A close or quit held meanwhile: the user wants the work over, unless its Stop is
            // the user's to press.
            if (closed)
                CloseHeld();
        }
        if (!m_waits.empty())
            showIfDue();
    }

    std::optional<TWaitingInput> m_waiting;
    std::vector<TWait> m_waits;
    QElapsedTimer m_clock;
    std::unique_ptr<IWaitWindow::IBar> m_bar;
    std::unique_ptr<IWaitWindow::IRowsHold> m_rowsHold;
    QPointer<QObject> m_heldRows;
    int m_refusalsTold = 0;
};

bool TLoopGate::eventFilter(QObject *watched, QEvent *event)
{
    if (m_unattended && !m_pump.stopped() && m_unattended())
        m_pump.stop();
    if (!(g_window ? g_window->TakeInput(watched, event) : TWaitingInput::Take(watched, event)))
        return false;
    if (event->type() == QEvent::Close || event->type() == QEvent::Quit)
        m_pump.CloseHeld();
    m_pump.Tell();
    return true;
}

TWindowPump g_pump;

} // namespace

TLoopWait::TLoopWait(const TWaitInfo &Info, std::function<bool()> Unattended)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (TServedWait::Available() && app && QThread::currentThread() == app->thread())
        FWait = g_pump.BeginAcrossLoop(Info, std::move(Unattended));
}

TLoopWait::~TLoopWait()
{
    if (FWait >= 0)
        g_pump.End(FWait);
}

void TLoopWait::Tell()
{
    if (FWait >= 0)
        g_pump.Tell();
}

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

int ServedWorkStopDelay()
{
    return g_servedWorkStopDelayMs;
}

} // namespace vmx
