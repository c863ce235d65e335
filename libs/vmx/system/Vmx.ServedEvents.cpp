#include "Vmx.ServedEvents.h"

#include "Vmx.Exceptions.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

namespace vmx {

namespace {

thread_local int t_servingEvents = 0;
thread_local int t_insideStep = 0;

struct THeldCall
{
    QPointer<QObject> Context;
    std::function<void()> Call;
};

// The calls held on this thread, in the order they came, and whether a call that makes them is
// on its way.
thread_local std::deque<THeldCall> t_held;
thread_local bool t_flushQueued = false;

void queueFlush(QObject *context);

bool holding()
{
    return t_servingEvents > 0 || t_insideStep > 0;
}

// Makes the held calls, once the thread no longer serves events from inside work. A call made
// here may start served work of its own, inside which the calls after it are held again, in
// front of those held meanwhile.
void flushHeld()
{
    t_flushQueued = false;
    if (t_held.empty())
        return;
    while (!t_held.empty()) {
        if (holding()) {
            queueFlush(t_held.front().Context);
            return;
        }
        THeldCall held = std::move(t_held.front());
        t_held.pop_front();
        if (held.Context)
            GuardedCall(held.Call);
    }
}

void queueFlush(QObject *context)
{
    if (t_flushQueued)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    // The application outlives any context on its thread; on another thread the call's own
    // context carries the flush.
    QObject *carrier = app && QThread::currentThread() == app->thread() ? app : context;
    if (!carrier)
        return;
    t_flushQueued = true;
    QMetaObject::invokeMethod(carrier, [] { flushHeld(); }, Qt::QueuedConnection);
}

void hold(QObject *context, std::function<void()> call)
{
    t_held.push_back({context, std::move(call)});
    queueFlush(context);
}

std::function<void(const QString &)> &servedTurnHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

} // namespace

TServingEvents::TServingEvents()
{
    ++t_servingEvents;
}

TServingEvents::~TServingEvents()
{
    --t_servingEvents;
}

bool TServingEvents::Active()
{
    return t_servingEvents > 0;
}

TInsideStep::TInsideStep()
{
    ++t_insideStep;
}

TInsideStep::~TInsideStep()
{
    --t_insideStep;
}

bool TInsideStep::Active()
{
    return t_insideStep > 0;
}

namespace {

thread_local int t_workerQuestions = 0;
thread_local std::vector<const QObject *> t_workerStops;

} // namespace

TWorkerQuestion::TWorkerQuestion()
{
    ++t_workerQuestions;
}

TWorkerQuestion::~TWorkerQuestion()
{
    --t_workerQuestions;
}

bool TWorkerQuestion::Active()
{
    return t_workerQuestions > 0;
}

TWorkerStop::TWorkerStop(const QObject *Part) : FPart(Part)
{
    t_workerStops.push_back(Part);
}

TWorkerStop::~TWorkerStop()
{
    const auto at = std::find(t_workerStops.begin(), t_workerStops.end(), FPart);
    if (at != t_workerStops.end())
        t_workerStops.erase(at);
}

bool TWorkerStop::Covers(const QObject *Object)
{
    return std::find(t_workerStops.begin(), t_workerStops.end(), Object) != t_workerStops.end();
}

void PostAfterServing(QObject *Context, std::function<void()> Call)
{
    // Carried by the application on its own thread: a wait's gate that keeps the calls of the
    // widget whose work runs away from it (they would read what is half read) does not drop
    // this one, which is held instead.
    QCoreApplication *app = QCoreApplication::instance();
    QObject *carrier = app && Context->thread() == app->thread() ? app : Context;
    QMetaObject::invokeMethod(
        carrier,
        [context = QPointer<QObject>(Context), call = std::move(Call)]() mutable {
            if (!context)
                return;
            // Behind calls held already, so that the order stays the order they came in.
            if (holding() || !t_held.empty()) {
                hold(context, std::move(call));
                return;
            }
            GuardedCall(call);
        },
        Qt::QueuedConnection);
}

void CallAfterServing(QObject *Context, std::function<void()> Call)
{
    if (holding()) {
        hold(Context, std::move(Call));
        return;
    }
    Call();
}

namespace {

IWaitServer *g_waitServer = nullptr;

} // namespace

void SetWaitServer(IWaitServer *Server)
{
    g_waitServer = Server;
}

bool TServedWait::Available()
{
    return g_waitServer != nullptr;
}

TServedWait::TServedWait(const TWaitInfo &Info)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!g_waitServer || !app || QThread::currentThread() != app->thread())
        return;
    FServer = g_waitServer;
    FWait = FServer->Begin(Info);
}

TServedWait::~TServedWait()
{
    if (FServer)
        FServer->End(FWait);
}

bool TServedWait::Serve(int Percent)
{
    return !FServer || FServer->Serve(FWait, Percent);
}

bool TServedWait::Stopped() const
{
    return FServer && FServer->Stopped(FWait);
}

bool TServedWait::Run(const std::function<void()> &Work)
{
    try {
        Work();
    } catch (...) {
        if (!Stopped())
            throw;
    }
    return !Stopped();
}

void SetServedTurnHandler(std::function<void(const QString &Message)> Handler)
{
    servedTurnHandler() = std::move(Handler);
}

void ReportServedTurn(const char *Where)
{
    const QString message = QStringLiteral("%1 taken inside a step of this thread, whose connection is held: it "
                                           "would wait for that step, or run in the middle of it.\n%2")
                                .arg(QString::fromUtf8(Where), GetCurrentStackTrace());
    if (const auto &handler = servedTurnHandler()) {
        handler(message);
        return;
    }
#ifdef NDEBUG
    qWarning("%s", qPrintable(message));
#else
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::fflush(stderr);
    std::abort();
#endif
}

} // namespace vmx
