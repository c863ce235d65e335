#pragma once
// The one pump of the window's thread. Every wait that keeps that thread from its own loop (a
// statement stepped with its progress question, a wait for a connection's handle or for
// another connection's lock, served work, a grid's sort, count or read, the SQL tab's read of
// its result) asks it, through TServedWait, whether the window may be served: every 10 ms at
// most the events are processed behind one gate, marked as served (TServingEvents), the user's
// input refused by the one policy (TWaitingInput); once the outermost wait has lasted its Stop
// delay, or input was refused, its bar names it and offers Stop, and each refusal is told
// there. Waits inside a
// wait are part of it: one bar, one Stop, which ends them all; a close or quit held meanwhile
// stops them as well (unless the outermost leaves its Stop to the user) and is done once they
// are over. A wait may also last across the window's own loop (TLoopWait: work of another
// thread the window waits for): nothing is pumped then, but the same gate, bar, Stop and input
// policy serve it, and the waits begun meanwhile are part of it. Installed by this library's
// initialisation; the widget layer gives it the window's parts (IWaitWindow).
#include <QEvent>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vmx {

// The parts of a wait only the widget layer can make. Without them (a program with no widgets)
// the gate holds timers and the user's input, and no bar is shown.
class IWaitWindow
{
public:
    virtual ~IWaitWindow() = default;

    // The bar of a wait: Caption (nothing shown when empty), and a Stop calling Stop when given.
    // Over a widget (Over) it is that widget's child; else it floats over the active window.
    class IBar
    {
    public:
        virtual ~IBar() = default;
        // Shows it (the pump knows when it is due).
        virtual void Show() = 0;
        virtual bool Shown() const = 0;
        // Its Stop, while shown; null otherwise.
        virtual QObject *Stop() const = 0;
        virtual void SetPercent(int Percent) = 0;
        // The stop was taken: its Stop can do no more.
        virtual void Disable() = 0;
        // The user's input was refused (again): said on the bar, and heard.
        virtual void TellRefused() = 0;
    };
    virtual std::unique_ptr<IBar> MakeBar(const QString &Caption, std::function<void()> Stop, QObject *Over) = 0;
    // What a wait's rows show stays on the screen while the hold lives, unpainted; they are
    // painted once it goes. Held across the pump's turns, not made again for each: letting rows
    // paint again asks for a repaint of all of them.
    class IRowsHold
    {
    public:
        virtual ~IRowsHold() = default;
        // Holds them again if their own code let them paint since.
        virtual void Renew() = 0;
    };
    virtual std::unique_ptr<IRowsHold> HoldRows(QObject *Rows) = 0;
    // The gate of one turn of the pump, an event filter of the application while it lives:
    // Owner's own queued calls and Rows' paints wait, Stop takes input. Closed is set when a
    // close of Owner's window (of any, without Owner) or a quit was held.
    virtual std::unique_ptr<QObject> MakeGate(QObject *Owner, QObject *Rows, QObject *Stop, bool &Closed) = 0;
    // The input policy while the window's own loop turns through a wait (TLoopWait): true when
    // the event is held or refused. The Stops of bars, a question the work asks and the dialog
    // in front of the window take their input.
    virtual bool TakeInput(QObject *Watched, QEvent *Event) = 0;
};
// Installed once by the widget layer (nullptr: none).
void SetWaitWindow(IWaitWindow *Window);

struct TWaitInfo;

// A wait of the window's thread that lasts across that thread's own loop, for as long as it
// lives: work of another thread the window must not disturb (a script's run). The loop turns,
// so nothing is pumped and timers, queued calls, paints and deferred deletions go on as usual;
// the user's input is refused by the one policy, the bar is shown, and the refusal told, as
// soon as input is refused (or Tell is called), and its Stop calls
// Info.OnStop. Waits begun meanwhile (a read of the work's result on this thread) are part of
// it: one bar, one Stop. A close held meanwhile stops it only where Info.CloseStops says so; it
// is done after the last wait either way. Unattended, when given, is asked at each event: true
// (nobody is left to press Stop, as when the session ends) stops the wait at once.
class TLoopWait
{
public:
    explicit TLoopWait(const TWaitInfo &Info, std::function<bool()> Unattended = {});
    ~TLoopWait();
    TLoopWait(const TLoopWait &) = delete;
    TLoopWait &operator=(const TLoopWait &) = delete;
    // The user must see now that the window waits (a close of the work's part waits for it).
    void Tell();

private:
    int FWait = -1;
};

// A widget that runs long work of its own (a grid's sort, a search through its rows) under its
// wait's bar and Stop, for the layers that know no widget. False when Stop (or a close, or a
// quit) ended the work.
class IBusyWorkRunner
{
public:
    virtual ~IBusyWorkRunner() = default;
    virtual bool RunBusy(const QString &Caption, const std::function<void()> &Work) = 0;
};

// Installs the pump as the answer to the waits (SetWaitServer).
void InstallWindowPump();

// How long a wait runs before its bar offers Stop when it names no delay of its own; 1000 ms
// unless set.
void SetServedWorkStopDelay(int Ms);
int ServedWorkStopDelay();

} // namespace vmx
