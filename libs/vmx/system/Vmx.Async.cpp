#include "Vmx.Async.h"

#include "Vmx.Exceptions.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vmx {

IAsync::~IAsync() = default;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_finalized{false};

struct AsyncKeyHash
{
    size_t operator()(const AsyncKey &key) const noexcept
    {
        size_t h = std::hash<const void *>()(key.object);
        for (unsigned char byte : key.method)
            h = h * 31 + byte;
        return h;
    }
};

// What the callbacks in flight share with their object; they hold it weakly, so an object
// released while calls wait leaves nothing behind for them to run.
struct AsyncState
{
    std::mutex mutex;
    bool active = true;
    // Raised by every stop: a call scheduled under an older generation never runs.
    quint64 generation = 0;
    // How many scheduled calls of each callback have not finished, for toIfNotQueued.
    std::unordered_map<AsyncKey, int, AsyncKeyHash> pending;
    // Order of scheduling, the tie-break between calls due at the same moment.
    quint64 nextSequence = 0;

    struct Call
    {
        AsyncProc proc;
        quint64 generation = 0;
    };
    // Single calls scheduled and not yet taken over by the user-interface thread, and whether
    // a wake-up to take them is on its way there.
    struct Incoming
    {
        Clock::time_point due;
        quint64 sequence = 0;
        Call call;
    };
    std::vector<Incoming> inbox;
    bool wakePosted = false;

    // User-interface thread only: the single calls taken over that wait to be due, by
    // (due, sequence), and the one timer armed for the first of them.
    std::map<std::pair<Clock::time_point, quint64>, Call> schedule;
    QPointer<QTimer> scheduleTimer;
    Clock::time_point armedFor;
    // Callbacks running now.
    int running = 0;

    bool activeLocked() const { return active && !g_finalized.load(); }

    bool isPendingLocked(const AsyncKey &key) const { return pending.contains(key); }

    void removePendingLocked(const AsyncKey &key)
    {
        const auto it = pending.find(key);
        if (it != pending.end() && --it->second == 0)
            pending.erase(it);
    }

    // True when the call of that generation may still run; then its entry is gone.
    bool finishLocked(const AsyncKey &key, quint64 callGeneration)
    {
        if (callGeneration != generation)
            return false;
        removePendingLocked(key);
        return activeLocked();
    }

    bool isCurrent(quint64 callGeneration)
    {
        std::lock_guard lock(mutex);
        return callGeneration == generation;
    }
};

void runOnce(AsyncState &state, const AsyncProc &proc, quint64 generation)
{
    {
        std::lock_guard lock(state.mutex);
        if (!state.finishLocked(proc.Key(), generation))
            return;
    }
    ++state.running;
    GuardedCall([&] { proc(); });
    --state.running;
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, INT_MAX));
}

class TAsync final : public IAsync
{
public:
    TAsync() : m_state(std::make_shared<AsyncState>()), m_context(new QObject)
    {
        if (auto *app = QCoreApplication::instance())
            m_context->moveToThread(app->thread());
    }

    ~TAsync() override
    {
        StopAllTasks();
        // Inside one of its own callbacks (or off the user-interface thread) the context may be
        // in use right now; it goes when control is back in its event loop.
        if (m_context->thread() == QThread::currentThread() && m_state->running == 0)
            delete m_context;
        else
            m_context->deleteLater();
    }

    void DoAfter(AsyncProc proc, unsigned delayMs, TTaskOption option) override
    {
        if (!proc)
            return;
        std::lock_guard lock(m_state->mutex);
        // Taken under the lock with the sequence, so both orders agree.
        const auto due = Clock::now() + std::chrono::milliseconds(delayMs);
        if (!m_state->activeLocked())
            return;
        if (option == toIfNotQueued && m_state->isPendingLocked(proc.Key()))
            return;
        ++m_state->pending[proc.Key()];
        m_state->inbox.push_back({due, m_state->nextSequence++, {std::move(proc), m_state->generation}});
        if (m_state->wakePosted)
            return;
        m_state->wakePosted = true;
        // Posted under the lock, so that a stop on the user-interface thread, which takes the
        // lock first, never destroys the context while a post is under way.
        QMetaObject::invokeMethod(
            m_context,
            [weak = std::weak_ptr(m_state), context = m_context] {
                if (auto state = weak.lock())
                    takeInbox(state, context);
            },
            Qt::QueuedConnection);
    }

    void DoEvery(AsyncBoolProc proc, unsigned delayMs) override
    {
        if (!proc)
            return;
        std::lock_guard lock(m_state->mutex);
        if (!m_state->activeLocked())
            return;
        ++m_state->pending[proc.Key()];
        QMetaObject::invokeMethod(
            m_context,
            [weak = std::weak_ptr(m_state), context = m_context, proc = std::move(proc),
             generation = m_state->generation, delayMs] {
                auto state = weak.lock();
                if (!state || !state->isCurrent(generation))
                    return;
                auto *timer = new QTimer(context);
                timer->setTimerType(Qt::PreciseTimer);
                QObject::connect(timer, &QTimer::timeout, context,
                                 [weak, proc, generation, timer = QPointer<QTimer>(timer)] {
                                     repeat(weak, proc, generation, timer);
                                 });
                timer->start(int(std::min<unsigned>(delayMs, INT_MAX)));
            },
            Qt::QueuedConnection);
    }

    void StopAllTasks() override
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->active = false;
            ++m_state->generation;
            m_state->pending.clear();
            m_state->inbox.clear();
        }
        // Calls already posted find a newer generation and do nothing; timers are stopped
        // where they live. Deleted later: one of them may be the sender of the running call.
        auto stopTimers = [context = m_context, state = m_state] {
            state->schedule.clear();
            for (auto *timer : context->findChildren<QTimer *>(Qt::FindDirectChildrenOnly)) {
                timer->stop();
                if (timer != state->scheduleTimer)
                    timer->deleteLater();
            }
        };
        if (m_context->thread() == QThread::currentThread())
            stopTimers();
        else
            QMetaObject::invokeMethod(m_context, stopTimers, Qt::QueuedConnection);
    }

    bool GetActive() const override
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->active;
    }

    void SetActive(bool active) override
    {
        if (!active) {
            StopAllTasks();
            return;
        }
        std::lock_guard lock(m_state->mutex);
        m_state->active = true;
    }

private:
    static void takeInbox(const std::shared_ptr<AsyncState> &state, QObject *context)
    {
        std::vector<AsyncState::Incoming> incoming;
        {
            std::lock_guard lock(state->mutex);
            incoming.swap(state->inbox);
            state->wakePosted = false;
        }
        for (auto &in : incoming)
            state->schedule.emplace(std::pair(in.due, in.sequence), std::move(in.call));
        arm(state, context);
    }

    // Nothing runs when a call arrives: the timer runs whatever is due once the calls posted
    // together have all arrived, so calls run in the order they fall due even when some were
    // held up on their way, or the loop was busy when they fell due.
    static void arm(const std::shared_ptr<AsyncState> &state, QObject *context)
    {
        if (!state->scheduleTimer) {
            state->scheduleTimer = new QTimer(context);
            state->scheduleTimer->setSingleShot(true);
            state->scheduleTimer->setTimerType(Qt::PreciseTimer);
            QObject::connect(state->scheduleTimer, &QTimer::timeout, context,
                             [weak = std::weak_ptr(state), context] {
                                 if (auto state = weak.lock())
                                     runDue(state, context);
                             });
        }
        if (state->schedule.empty()) {
            state->scheduleTimer->stop();
            return;
        }
        const auto first = state->schedule.begin()->first.first;
        if (state->scheduleTimer->isActive() && state->armedFor <= first)
            return;
        state->armedFor = first;
        state->scheduleTimer->start(remainingMs(first));
    }

    static void runDue(const std::shared_ptr<AsyncState> &state, QObject *context)
    {
        const auto now = Clock::now();
        while (!state->schedule.empty() && state->schedule.begin()->first.first <= now) {
            auto call = std::move(state->schedule.begin()->second);
            state->schedule.erase(state->schedule.begin());
            runOnce(*state, call.proc, call.generation);
        }
        arm(state, context);
    }

    static void repeat(const std::weak_ptr<AsyncState> &weak, const AsyncBoolProc &proc,
                       quint64 generation, const QPointer<QTimer> &timer)
    {
        auto state = weak.lock();
        if (!state)
            return;
        auto finish = [&] {
            {
                std::lock_guard lock(state->mutex);
                if (generation != state->generation)
                    return; // a stop took care of the entry and of the timer
                state->removePendingLocked(proc.Key());
            }
            if (timer) {
                timer->stop();
                timer->deleteLater();
            }
        };
        bool shutDown = false;
        {
            std::lock_guard lock(state->mutex);
            if (generation != state->generation)
                return;
            // Only module shut-down gets here inactive: a stop would have raised the generation.
            shutDown = !state->activeLocked();
        }
        if (shutDown) {
            finish();
            return;
        }
        bool again = false;
        ++state->running;
        try {
            again = proc();
        } catch (...) {
            HandleCurrentException();
        }
        --state->running;
        if (!again)
            finish();
    }

    std::shared_ptr<AsyncState> m_state;
    QObject *m_context; // owned; lives on the user-interface thread
};

} // namespace

std::shared_ptr<IAsync> CreateAsync()
{
    return std::make_shared<TAsync>();
}

namespace async {

void initialize()
{
    g_finalized = false;
}

void finalize()
{
    g_finalized = true;
}

} // namespace async

} // namespace vmx
