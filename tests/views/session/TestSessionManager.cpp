// A session manager of the smallest kind, speaking the X session protocol, for the window test of
// a log-out: it starts the test program as its one client (SESSION_MANAGER names it), and when the
// program sends it SIGUSR1 it asks for the save before a shutdown, with no interaction allowed, as
// a desktop's log-out does; once the save is done it tells the client to die.
//
//   taviro_test_session_manager <program> [arguments...]
//
// The exit status is the program's; 2 when the session went wrong: the client asked to interact
// (it may not), reported a failed save, or never asked for the save it was there to test.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_saveAsked = 0;
SmsConn g_client = nullptr;
bool g_interactionAsked = false;
bool g_saveDone = false;
bool g_saveSucceeded = false;

Status registerClient(SmsConn conn, SmPointer, char *)
{
    char *id = SmsGenerateClientID(conn);
    SmsRegisterClientReply(conn, id);
    std::free(id);
    g_client = conn;
    return 1;
}

void interactRequest(SmsConn conn, SmPointer, int)
{
    g_interactionAsked = true;
    std::fprintf(stderr, "session manager: the client asked to interact\n");
    SmsInteract(conn);
}

void saveDone(SmsConn, SmPointer, Bool success)
{
    g_saveDone = true;
    g_saveSucceeded = success;
}

void closeConnection(SmsConn conn, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    if (conn == g_client)
        g_client = nullptr;
    IceCloseConnection(SmsGetIceConnection(conn));
    SmsCleanUp(conn);
}

void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn conn, SmPointer)
{
    SmsReturnProperties(conn, 0, nullptr);
}

void ignoredInteractDone(SmsConn, SmPointer, Bool) {}
void ignoredSaveRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

Status newClient(SmsConn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
            | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
            | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = ignoredInteractDone;
    callbacks->save_yourself_request.callback = ignoredSaveRequest;
    callbacks->save_yourself_phase2_request.callback = [](SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); };
    callbacks->save_yourself_done.callback = saveDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

// Only the child started here connects, on this machine: no cookie is needed.
Bool anyHost(char *)
{
    return True;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [arguments...]\n", argv[0]);
        return 2;
    }
    // A client that goes is noticed by its exit; the library's default would end this program.
    IceSetIOErrorHandler([](IceConn) {});
    char error[256];
    if (!SmsInitialize("taviro-test", "1", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "session manager: %s\n", error);
        return 2;
    }
    int listenCount = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&listenCount, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "session manager: %s\n", error);
        return 2;
    }
    for (int i = 0; i < listenCount; ++i)
        IceSetHostBasedAuthProc(listeners[i], anyHost);
    char *networkIds = IceComposeNetworkIdList(listenCount, listeners);
    setenv("SESSION_MANAGER", networkIds, 1);
    std::free(networkIds);

    struct sigaction action{};
    action.sa_handler = [](int) { g_saveAsked = 1; };
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);

    const pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        std::perror("session manager: exec");
        _exit(127);
    }

    std::vector<IceConn> connections;
    bool saveSent = false;
    bool dieSent = false;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        std::vector<pollfd> fds;
        for (int i = 0; i < listenCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn connection : connections)
            fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
        poll(fds.data(), fds.size(), 100);
        // Only the connections polled: one accepted below has no entry yet.
        const size_t polled = connections.size();
        for (int i = 0; i < listenCount; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            IceAcceptStatus accepted;
            IceConn connection = IceAcceptConnection(listeners[i], &accepted);
            if (!connection)
                continue;
            IceConnectStatus state;
            while ((state = IceConnectionStatus(connection)) == IceConnectPending)
                IceProcessMessages(connection, nullptr, nullptr);
            if (state == IceConnectAccepted)
                connections.push_back(connection);
        }
        for (size_t i = 0; i < polled; ++i) {
            if (!(fds[listenCount + i].revents & (POLLIN | POLLHUP)))
                continue;
            switch (IceProcessMessages(connections[i], nullptr, nullptr)) {
            case IceProcessMessagesIOError:
                // The client went without closing its session.
                if (g_client && SmsGetIceConnection(g_client) == connections[i]) {
                    SmsCleanUp(g_client);
                    g_client = nullptr;
                }
                IceCloseConnection(connections[i]);
                connections.erase(connections.begin() + i);
                break;
            case IceProcessMessagesConnectionClosed:
                // Closed and freed by the session's end (closeConnection).
                connections.erase(connections.begin() + i);
                break;
            default:
                continue;
            }
            break;
        }
        if (g_saveAsked && !saveSent && g_client) {
            saveSent = true;
            SmsSaveYourself(g_client, SmSaveBoth, True, SmInteractStyleNone, False);
        }
        if (g_saveDone && !dieSent && g_client) {
            dieSent = true;
            SmsDie(g_client);
        }
    }
    if (g_client)
        SmsCleanUp(g_client);
    for (IceConn connection : connections)
        IceCloseConnection(connection);
    IceFreeListenObjs(listenCount, listeners);
    bool sound = true;
    if (!saveSent) {
        std::fprintf(stderr, "session manager: the client never asked for the log-out\n");
        sound = false;
    } else if (!g_saveDone || !g_saveSucceeded) {
        std::fprintf(stderr, "session manager: the save before the log-out %s\n", g_saveDone ? "failed" : "never ended");
        sound = false;
    }
    if (g_interactionAsked)
        sound = false;
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result != 0 ? result : sound ? 0 : 2;
}
