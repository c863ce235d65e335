#pragma once
// What the user does while work keeps the window waiting (a statement read on the window's
// thread, a worker's run the window must not disturb, a wait for a lock or a handle): one
// policy for every such wait. The user's input and the closes of windows are held and
// delivered in their order once the last wait is over; what cannot be kept for later (a drag,
// whose data goes with it) is refused, which the drag's cursor shows. Whoever holds the wait
// shows why the window waits, with a Stop, once input has been held (see Holding).
// Deferred deletions are held the same way while events are served from inside work: an object
// freed there could be one the work lower down the stack uses.
#include <QEvent>

class QObject;

namespace vmx {

// Whether an event is the user's input (keys, mouse, wheel, touch, drops, shortcuts).
bool IsUserInput(QEvent::Type Type);

class TWaitingInput
{
public:
    // While one lives (they nest, and several may live side by side) input is held. The last
    // to go has what was held delivered, on a timer: no wait of the window's thread lets a
    // timer through, so the input comes once the window's thread is back in its own loop.
    TWaitingInput();
    ~TWaitingInput();
    TWaitingInput(const TWaitingInput &) = delete;
    TWaitingInput &operator=(const TWaitingInput &) = delete;

    // The policy, for an event filter of a wait: true when the event is held or refused (the
    // filter eats it), false when it goes on (events that are no input, input that a window
    // of the system hands on to its widgets, where it is decided). What the wait lets through
    // (its Stop, a question it asks) is decided by the caller before. A close of a window is done
    // afterwards by the close() of Closer (the window's widget), or of the window itself.
    static bool Take(QObject *Watched, QEvent *Event, QObject *Closer = nullptr);
    // Some input or close is held now, waiting for the end of the waits.
    static bool Holding();
    // Whether a close of a window is held.
    static bool CloseHeld();
    // A wait of the window's thread is going.
    static bool Active();
};

} // namespace vmx
