/*
 * Drives an X11 display from outside the toolkit, running xdotool for pointer and key input and
 * sending close requests over short-lived xcb connections. Native event filters on the application
 * then report which presses and close messages reach this process, so a QCoreApplication must
 * exist before they are installed. The blocking helpers wait through FinishServed, which keeps
 * this process's events running meanwhile; the Start functions return a running process for the
 * caller to finish.
 */
#include "WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace randomuse {

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return FinishServed(process, 10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Passing 0 for only-if-exists makes the server create a missing atom, so XCB_ATOM_NONE here means
// the request itself failed. The reply is heap memory owned by the caller.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Counts the close messages among the events the toolkit reads from the display.
class TCloseMessageCounter : public QAbstractNativeEventFilter
{
public:
    explicit TCloseMessageCounter(xcb_atom_t protocols, xcb_atom_t deleteWindow)
        : m_protocols(protocols), m_deleteWindow(deleteWindow)
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client, as close messages are: 161 & 0x7f gives
        // 33, XCB_CLIENT_MESSAGE. Without the mask they would be missed.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        // WM_PROTOCOLS messages carry other requests too, so the first data word must also match.
        if (client->type == m_protocols && client->data.data32[0] == m_deleteWindow)
            ++count;
        // False leaves the event to the toolkit, so counting does not change how it is handled.
        return false;
    }

    int count = 0;

private:
    xcb_atom_t m_protocols, m_deleteWindow;
};

// Tells of the presses among the events the toolkit reads from the display: the core ones, and
// those of the input extension, through which the toolkit takes the pointer's.
class TInputArrivals : public QAbstractNativeEventFilter
{
public:
    // An inputExtension of 0 means the extension is absent, and then core presses alone are
    // reported.
    TInputArrivals(std::function<void(bool)> seen, uint8_t inputExtension)
        : m_seen(std::move(seen)), m_inputExtension(inputExtension)
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_BUTTON_PRESS) {
            m_seen(type == XCB_BUTTON_PRESS);
        } else if (type == XCB_GE_GENERIC && m_inputExtension != 0) {
            // Extensions share this one event type; the major opcode tells whose event it is, and
            // event_type is numbered within that extension. Type 4 reports true for a button, type
            // 2 false for a key.
            const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
            // XI_KeyPress and XI_ButtonPress.
            if (generic->extension == m_inputExtension && (generic->event_type == 2 || generic->event_type == 4))
                m_seen(generic->event_type == 4);
        }
        return false;
    }

private:
    std::function<void(bool)> m_seen;
    uint8_t m_inputExtension;
};

// Returns without waiting for the end. The caller owns the process, and destroying it while it
// runs kills it.
std::unique_ptr<QProcess> startXdotool(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("xdotool"), arguments);
    return process;
}

// --sync holds the click back until the pointer has moved. QPoint(40, 25) gives "mousemove --sync
// 40 25 click 1".
QStringList clickAt(QPoint at)
{
    return {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
            QStringLiteral("click"), QStringLiteral("1")};
}

} // namespace

// One xdotool run performs the whole chain in order. The text must stay last, since "type" takes
// the remaining arguments as its text.
std::unique_ptr<QProcess> StartRowInput(QPoint at, const QString &text)
{
    return startXdotool(clickAt(at) + QStringList{QStringLiteral("key"), QStringLiteral("Delete"), QStringLiteral("type"), text});
}

std::unique_ptr<QProcess> StartClick(QPoint at)
{
    return startXdotool(clickAt(at));
}

// A later call replaces the earlier reader. The opcode is the same for every client of the server,
// so one read on this brief connection also fits the toolkit's events.
void WatchInputArrivals(std::function<void(bool button)> seen)
{
    uint8_t inputExtension = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        static const char name[] = "XInputExtension";
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, uint16_t(sizeof name - 1), name), nullptr);
        if (reply && reply->present)
            inputExtension = reply->major_opcode;
        std::free(reply);
    }
    xcb_disconnect(connection);
    // Kept for the process's life, as the filter's reader is.
    static TInputArrivals *arrivals = nullptr;
    // Removed before deletion, so the application never holds a dangling filter.
    if (arrivals)
        QCoreApplication::instance()->removeNativeEventFilter(arrivals);
    delete arrivals;
    arrivals = new TInputArrivals(std::move(seen), inputExtension);
    QCoreApplication::instance()->installNativeEventFilter(arrivals);
}

// The first call installs the filter and returns 0; messages read before it are not counted. Call
// it once beforehand, then compare totals.
int CloseMessagesDelivered()
{
    static TCloseMessageCounter *counter = [] {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        const bool ok = !xcb_connection_has_error(connection);
        auto *made = new TCloseMessageCounter(ok ? atom(connection, "WM_PROTOCOLS") : xcb_atom_t(XCB_ATOM_NONE),
                                              ok ? atom(connection, "WM_DELETE_WINDOW") : xcb_atom_t(XCB_ATOM_NONE));
        xcb_disconnect(connection);
        QCoreApplication::instance()->installNativeEventFilter(made);
        return made;
    }();
    return counter->count;
}

// Alternates between serving events and waiting up to 10 ms for the process. A negative ms sets no
// limit. True says only that the process is no longer running, so callers check its exit code
// themselves; on timeout it is killed and the result is false.
bool FinishServed(QProcess &process, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && (ms < 0 || clock.elapsed() < ms)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    // Checked again because the process may have ended in the very pass that used up the time.
    if (process.state() == QProcess::NotRunning)
        return true;
    process.kill();
    process.waitForFinished();
    return false;
}

bool ClickOnScreen(QPoint at)
{
    return xdotool(clickAt(at));
}

bool PressKeys(const QStringList &keys)
{
    return xdotool(QStringList{QStringLiteral("key")} + keys);
}

// True means the server accepted the message, not that the window closed; CloseMessagesDelivered
// shows arrivals in this process.
bool AskToClose(WId window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        // Even a failed connection is an allocated object that must be released.
        xcb_disconnect(connection);
        return false;
    }
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window);
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    bool named = message.type != XCB_ATOM_NONE && message.data.data32[0] != XCB_ATOM_NONE;
    // The checked request waits for the server's answer, so the message has been handled before
    // the disconnect below.
    if (named) {
        // No event mask: the server hands it to the client that made the window, as it does a
        // window manager's.
        xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_send_event_checked(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                                               reinterpret_cast<const char *>(&message)));
        // A window the display does not know refuses it.
        if (error)
            named = false;
        std::free(error);
    }
    xcb_disconnect(connection);
    return named;
}

} // namespace randomuse
