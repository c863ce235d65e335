#pragma once
// Work of a thread that holds a connection for long (a statement's progress question, a wait for
// a lock or for the handle) may have that thread's events processed from inside it, so that a
// window on the thread keeps answering. What those events do must not take a connection: the
// step below them holds it, and a turn taken there would wait for the step, which waits for it
// to return, or run in the middle of it. This module marks such serving and such steps, holds
// the calls that would use a connection until they are over, and makes a turn taken inside a
// step a loud failure instead of a wait. Who serves the events, and how, is the business of the
// layers above; the markers of the parts a worker's wait lets through live here beside them.
#include <QObject>
#include <QString>

#include <functional>

namespace vmx {

// Marks, for as long as it lives, events processed on this thread from inside work that holds
// or waits for a connection (set by whoever processes them). Nested marks count.
class TServingEvents
{
public:
    TServingEvents();
    ~TServingEvents();
    TServingEvents(const TServingEvents &) = delete;
    TServingEvents &operator=(const TServingEvents &) = delete;
    static bool Active();
};

// Marks, for as long as it lives, the time a statement of this thread lets other code run
// from inside its step: its progress question, its wait for another connection's lock, the
// wait for a step handed to a thread of its own. The connection is held, by this thread or
// for it; a turn of any connection taken meanwhile is the programming error ReportServedTurn
// tells. Set by the connection alone.
class TInsideStep
{
public:
    TInsideStep();
    ~TInsideStep();
    TInsideStep(const TInsideStep &) = delete;
    TInsideStep &operator=(const TInsideStep &) = delete;
    static bool Active();
};

// Marks, for as long as it lives, a question the owning thread asks the user about a
// worker's work: a parameter of its statement, which the worker waits for, or whether to
// stop it. What the owning thread started after the worker's work waits for that work, and
// the question may come inside such a wait: every wait lets the user answer it, or the wait
// would never end (or the work it waits for could not be stopped).
class TWorkerQuestion
{
public:
    TWorkerQuestion();
    ~TWorkerQuestion();
    TWorkerQuestion(const TWorkerQuestion &) = delete;
    TWorkerQuestion &operator=(const TWorkerQuestion &) = delete;
    static bool Active();
};

// Marks, for as long as it lives, Part as part of the Stop of a worker's work: its button,
// the timer that offers it. The owning thread may wait for that work (what it started
// after the work waits for it), and the work's own Stop is where the user stops it: every
// wait lets the events of these parts through. None of them uses a connection; a question
// the Stop asks is a TWorkerQuestion.
class TWorkerStop
{
public:
    explicit TWorkerStop(const QObject *Part);
    ~TWorkerStop();
    TWorkerStop(const TWorkerStop &) = delete;
    TWorkerStop &operator=(const TWorkerStop &) = delete;
    static bool Covers(const QObject *Object);

private:
    const QObject *FPart;
};

// Calls Call on Context's thread from its event loop, as a queued call. One that arrives while
// that thread serves events from inside work, or is inside a step, is held, and the calls held
// are made in the order they came once the thread is back in its loop after the work. Dropped
// when Context goes.
void PostAfterServing(QObject *Context, std::function<void()> Call);
// Calls Call now, unless this thread is serving events from inside work or inside a step: it is
// then held as PostAfterServing holds it.
void CallAfterServing(QObject *Context, std::function<void()> Call);

// What keeps a thread waiting (a statement stepped, a wait for a connection's handle or for
// another connection's lock, work of the window's thread in pieces) and what its waiter may be
// told. The data library knows no more of the window than this.
// What a wait the data library begins of its own waits for; the waiter words it (the library
// knows no words of the window). Caption: the words are the wait's Caption.
enum class TWaitFor {
    Caption,
    // Another thread's statement that holds the connection's handle.
    RunningQuery,
    // The undoing of a transaction left open as the connection closes.
    Rollback,
    // Rows read again to find where a posted row went.
    Rows,
    // The file's pages rewritten under a new encryption key.
    KeyChange,
};

struct TWaitInfo
{
    // What the thread waits for, said on the waiter's bar; empty: nothing to say (a bare wait).
    QString Caption;
    // Named instead of worded (Caption empty) by the data library.
    TWaitFor What = TWaitFor::Caption;
    // Whether the wait may be stopped. A wait inside one that may not, may not either.
    bool Stoppable = true;
    // Called at once when the wait is stopped, on the waiting thread: ends what it waits for on
    // another thread. A wait that asks TServedWait::Serve learns of it at its next question.
    std::function<void()> OnStop;
    // Whose work it is (a grid), and the part of it that shows rows half read meanwhile: the
    // waiter keeps Owner's own queued calls and Rows' paints for after the work. Null: the
    // window's work.
    QObject *Owner = nullptr;
    QObject *Rows = nullptr;
    // How long the wait lasts before a Stop is offered; negative: the waiter's own delay.
    int StopDelayMs = -1;
    // Whether a close of a window or a quit asked meanwhile stops the wait (it is done after it
    // either way). False where the work's own Stop is the user's to press.
    bool CloseStops = true;
};

// Whoever keeps a window on the application's thread answers that thread's waits, one
// installed for the process. Waits inside a wait (begun by its work, or by what it served)
// are part of it: one Stop for all of them, said on one bar.
class IWaitServer
{
public:
    virtual ~IWaitServer() = default;
    // A wait begins; the number names it to the calls below.
    virtual int Begin(const TWaitInfo &Info) = 0;
    // The wait is in progress: serves the thread's events when due. False once it is stopped.
    virtual bool Serve(int Wait, int Percent) = 0;
    virtual bool Stopped(int Wait) const = 0;
    virtual void End(int Wait) = 0;
};
// Installs the server (nullptr: none). It is asked only on the application's thread.
void SetWaitServer(IWaitServer *Server);

// One wait, for as long as it lives: the question work that keeps the application's thread
// waiting asks ("a step or wait is in progress: may the thread be served?"), answered by the
// installed server. Without one, or on another thread, nothing is served and nothing stops.
class TServedWait
{
public:
    explicit TServedWait(const TWaitInfo &Info);
    ~TServedWait();
    TServedWait(const TServedWait &) = delete;
    TServedWait &operator=(const TServedWait &) = delete;
    // A server answers this wait.
    bool Served() const { return FServer != nullptr; }
    // A server is installed (the wait may be answered, on the application's thread).
    static bool Available();
    // Serves when due; false once the wait is stopped. Percent (0 or more): how far the work is.
    bool Serve(int Percent = -1);
    bool Stopped() const;
    // Runs Work, this wait's work, whose statements ask Serve: a failure once the wait is
    // stopped is the stop's doing, no error. Answers whether the work went unstopped.
    bool Run(const std::function<void()> &Work);

private:
    IWaitServer *FServer = nullptr;
    int FWait = -1;
};

// A connection taken by this thread inside a step (TInsideStep): a programming error, reported
// with Where and the stack. Builds with assertions end the process (so that any test or
// random-use run that reaches it fails with the stack); others log it and go on.
void ReportServedTurn(const char *Where);
// Replaces that report (nullptr: the default), for a test that checks it is made.
void SetServedTurnHandler(std::function<void(const QString &Message)> Handler);

} // namespace vmx
