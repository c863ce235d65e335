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

// A connection taken by this thread inside a step (TInsideStep): a programming error, reported
// with Where and the stack. Builds with assertions end the process (so that any test or
// random-use run that reaches it fails with the stack); others log it and go on.
void ReportServedTurn(const char *Where);
// Replaces that report (nullptr: the default), for a test that checks it is made.
void SetServedTurnHandler(std::function<void(const QString &Message)> Handler);

} // namespace vmx
