#include "Vmx.WaitingInput.h"

#include "Vmx.ServedEvents.h"

#include <QCoreApplication>
#include <QGuiApplication>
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

// A close of a window (Event null) or a quit asked meanwhile, or the deletion of an object
// asked before the wait (Delete).
struct THeld
{
    QPointer<QObject> Receiver;
    std::unique_ptr<QEvent> Event;
    bool Delete = false;
};

// The waits of the window's thread and what they hold. Only that thread's waits refuse input.
int g_depth = 0;
std::vector<THeld> g_held;
bool g_deliveryQueued = false;
int g_refused = 0;
QPointer<QWindow> g_modalAtStart;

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

// The input that asks for something (the rest of a gesture, a hover, a release, goes with it).
bool isCommand(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}

} // namespace

TWaitingInput::TWaitingInput()
{
    if (!onWindowThread())
        return;
    if (g_depth++ == 0) {
        g_refused = 0;
        // A program without windows (a QCoreApplication) has no modal window to ask about.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            g_modalAtStart = QGuiApplication::modalWindow();
        else
            g_modalAtStart = nullptr;
    }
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
    case QEvent::Quit: {
        bool already = false;
        for (const THeld &held : g_held)
            already = already || (held.Event && held.Event->type() == QEvent::Quit);
        if (!already)
            g_held.push_back({Watched, std::make_unique<QEvent>(QEvent::Quit)});
        return true;
    }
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
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // The drag's cursor shows the refusal.
        Event->ignore();
        break;
    default:
        break;
    }
    // The system's windows hand input on to their widgets, where it is refused; a shortcut is
    // refused at its action.
    if (!IsUserInput(Event->type()) || qobject_cast<QWindow *>(Watched))
        return false;
    if (isCommand(Event->type()))
        ++g_refused;
    return true;
}

int TWaitingInput::Refused()
{
    return g_depth > 0 ? g_refused : 0;
}

bool TWaitingInput::CloseHeld()
{
    return std::any_of(g_held.begin(), g_held.end(), [](const THeld &held) { return !held.Delete; });
}

bool TWaitingInput::Active()
{
    return g_depth > 0;
}

QWindow *TWaitingInput::ModalAtStart()
{
    return g_modalAtStart;
}

} // namespace vmx
