#pragma once
// What the user does while work keeps the window waiting (a statement read on the window's
// thread, a worker's run the window must not disturb, a wait for a lock or a handle): one
// policy for every such wait. The user's input is refused, never kept for later: what it was
// aimed at may have changed by the time the work is over (a row sorted elsewhere), and the
// user gave it seeing the old state. Whoever holds the wait shows why the window waits, with a
// Stop, as soon as input was refused (see Refused); the Stop, a question the work asks and a
// box it shows take their input as usual. A close of a window or a quit is the one thing kept:
// it stops the work (where the wait says so) and is done once the waits are over, asked as the
// user's own close is, so that it is never lost.
// Deferred deletions are held the same way while events are served from inside work: an object
// freed there could be one the work lower down the stack uses.
#include <QEvent>

class QObject;
class QWindow;

namespace vmx {

// Whether an event is the user's input (keys, mouse, wheel, touch, drops, shortcuts).
bool IsUserInput(QEvent::Type Type);

class TWaitingInput
{
public:
    // While one lives (they nest, and several may live side by side) input is refused. The last
    // to go has the closes and deletions held meanwhile done, on a timer: no wait of the
    // window's thread lets a timer through, so they come once the window's thread is back in
    // its own loop.
    TWaitingInput();
    ~TWaitingInput();
    TWaitingInput(const TWaitingInput &) = delete;
    TWaitingInput &operator=(const TWaitingInput &) = delete;

    // The policy, for an event filter of a wait: true when the event is refused or held (the
    // filter eats it), false when it goes on (events that are no input, input that a window
    // of the system hands on to its widgets, where it is decided). What the wait lets through
    // (its Stop, a question it asks, a box it shows) is decided by the caller before. A close
    // of a window is done afterwards by the close() of Closer (the window's widget), or of the
    // window itself.
    static bool Take(QObject *Watched, QEvent *Event, QObject *Closer = nullptr);
    // How many commands of the user (a click, a key, a shortcut, a wheel turn) were refused
    // since the outermost wait began: each one should be seen and heard.
    static int Refused();
    // Whether a close of a window or a quit is held.
    static bool CloseHeld();
    // A wait of the window's thread is going.
    static bool Active();
    // The modal window in front when the outermost wait began (null: none). A modal window
    // opened since is the work's own (a box, a question), and takes its input.
    static QWindow *ModalAtStart();
};

} // namespace vmx
