#include "Vmx.WaitingInput.h"

#include "Vmx.ServedEvents.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace vmx {

bool IsUserInput(QEvent::Type Type)
{
    switch (Type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

namespace {

// One thing the user did: an event for its receiver, or (Event null) the close of a window; or
// the deletion of an object asked before the wait (Delete).
struct THeld
{
    QPointer<QObject> Receiver;
    std::unique_ptr<QEvent> Event;
    bool Delete = false;
};

// The waits of the window's thread and what they hold. Only that thread's waits hold input.
int g_depth = 0;
std::vector<THeld> g_held;
bool g_deliveryQueued = false;

bool onWindowThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void deliver()
{
    g_deliveryQueued = false;
    // A wait begun since keeps it all, for its own end.
    if (g_depth > 0)
        return;
    // Posted in their order, the events and the closes reach their receivers as the user gave
    // them; a receiver gone meanwhile has nothing left to take them.
    for (THeld &held : std::exchange(g_held, {})) {
        if (!held.Receiver)
            continue;
        if (held.Delete)
            held.Receiver->deleteLater();
        else if (held.Event)
            QCoreApplication::postEvent(held.Receiver, held.Event.release());
        else
            QMetaObject::invokeMethod(held.Receiver, "close", Qt::QueuedConnection);
    }
}

void queueDelivery()
{
    if (g_deliveryQueued || g_held.empty())
        return;
    g_deliveryQueued = true;
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        timer->deleteLater();
        deliver();
    });
    timer->start(0);
}

} // namespace

TWaitingInput::TWaitingInput()
{
    if (onWindowThread())
        ++g_depth;
}

TWaitingInput::~TWaitingInput()
{
    if (!onWindowThread())
        return;
    if (--g_depth == 0)
        queueDelivery();
}

bool TWaitingInput::Take(QObject *Watched, QEvent *Event, QObject *Closer)
{
    if (g_depth == 0 || !onWindowThread())
        return false;
    switch (Event->type()) {
    case QEvent::Quit:
        g_held.push_back({Watched, std::unique_ptr<QEvent>(Event->clone())});
        return true;
    // A deferred deletion (a closed window's model) done by events served from inside work
    // would free what the work lower down the stack is using, and the destructor could use the
    // connection the work holds: it is done once the waits are over. A wait the window's own
    // loop keeps (a worker's run) runs no work below it, and deletes as usual.
    case QEvent::DeferredDelete:
        if (!TServingEvents::Active())
            return false;
        g_held.push_back({Watched, nullptr, true});
        return true;
    case QEvent::Close: {
        // Every close of a window, the window manager's and the program's own, comes to the
        // system's window first. A popup or a tip closes itself as the focus moves: no user
        // asked for that, and it touches nothing the wait holds.
        auto *window = qobject_cast<QWindow *>(Watched);
        if (!window || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
            return false;
        QObject *closer = Closer ? Closer : window;
        bool already = false;
        for (const THeld &held : g_held)
            already = already || (!held.Event && !held.Delete && held.Receiver == closer);
        if (!already)
            g_held.push_back({closer, nullptr});
        Event->ignore();
        return true;
    }
    // Hovering is no command; passed on it would have views read what they show.
    case QEvent::MouseMove:
        return !qobject_cast<QWindow *>(Watched);
    // The data of a drag goes with it: refused, as the drag's cursor shows.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        Event->ignore();
        return !qobject_cast<QWindow *>(Watched);
    default:
        break;
    }
    // The system's windows hand input on to their widgets, where it is held; a shortcut goes to
    // its action.
    if (!IsUserInput(Event->type()) || qobject_cast<QWindow *>(Watched))
        return false;
    g_held.push_back({Watched, std::unique_ptr<QEvent>(Event->clone())});
    return true;
}

bool TWaitingInput::Holding()
{
    return std::any_of(g_held.begin(), g_held.end(), [](const THeld &held) { return !held.Delete; });
}

bool TWaitingInput::CloseHeld()
{
    return std::any_of(g_held.begin(), g_held.end(), [](const THeld &held) { return !held.Event && !held.Delete; });
}

bool TWaitingInput::Active()
{
    return g_depth > 0;
}

} // namespace vmx
