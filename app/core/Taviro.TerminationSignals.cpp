#include "Taviro.TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace taviro {

namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end.
int g_signalFd[2] = {-1, -1};
struct sigaction g_previousTerm{};
struct sigaction g_previousInt{};

// Counted by the handler itself (a lock-free atomic may be touched there), so that a run that
// keeps the event loop from reading the descriptor still sees the signal.
std::atomic<int> g_requests{0};

void signalHandler(int)
{
    g_requests.fetch_add(1, std::memory_order_relaxed);
    const char byte = 1;
    (void)!::write(g_signalFd[0], &byte, 1);
}

} // namespace

int TerminationRequests()
{
    return g_requests.load(std::memory_order_relaxed);
}

void RequestTermination()
{
    g_requests.fetch_add(1, std::memory_order_relaxed);
}

TTerminationSignals::TTerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_signalFd[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFd) != 0)
        return;
    // The reading end is drained in full at each notice, which a blocking read would not allow.
    ::fcntl(g_signalFd[1], F_SETFL, ::fcntl(g_signalFd[1], F_GETFL) | O_NONBLOCK);
    FNotifier = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::signalled);
    struct sigaction action{};
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    ::sigaction(SIGINT, &action, &g_previousInt);
}

TTerminationSignals::~TTerminationSignals()
{
    if (!FNotifier)
        return;
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    delete FNotifier;
    ::close(g_signalFd[0]);
    ::close(g_signalFd[1]);
    g_signalFd[0] = g_signalFd[1] = -1;
}

void TTerminationSignals::signalled()
{
    // What is read is gone, so the notifier stays on for the next signal: a quit whose close
    // question the user cancels leaves the program listening as before.
    char bytes[64];
    while (::read(g_signalFd[1], bytes, sizeof bytes) > 0) {
    }
    FQuitRequested = true;
    QCoreApplication::quit();
    // The quit closed the windows and ended the loop at once; the last window's close posted
    // a quit of its own meanwhile, which would end the next loop the program starts instead.
    // When a window refused to close, no such quit was posted and the program goes on.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
}

} // namespace taviro
