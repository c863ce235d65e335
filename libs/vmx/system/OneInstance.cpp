#include "OneInstance.h"

#include "Vmx.Exceptions.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace vmx {

namespace {

// The one living guard of the process.
TOneInstance *g_guard = nullptr;

// Hand-over frame: magic, payload length, payload (a QDataStream of the argument list). The
// running copy answers with one acknowledge byte once it holds the whole list.
constexpr quint32 kFrameMagic = 0x54564f49;
constexpr int kHeaderSize = 8;
// Far above any command line; a larger length means the peer is not one of our copies.
constexpr quint32 kMaxPayload = 64u * 1024u * 1024u;
constexpr char kAcknowledge = 0x06;

QByteArray encodeParams(const QStringList &params)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << params;
    }
    QByteArray frame;
    QDataStream header(&frame, QIODevice::WriteOnly);
    header.setVersion(QDataStream::Qt_6_0);
    header << kFrameMagic << quint32(payload.size());
    frame.append(payload);
    return frame;
}

// A folder only this user can enter: the runtime folder, else a private folder of our own
// under the temporary folder. A folder that someone else owns or may enter is refused.
QString privateFolder(const QString &programName)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;

    const QString folder = QDir::tempPath() + QLatin1Char('/') + programName + QLatin1Char('-')
                           + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    ::mkdir(native.constData(), 0700);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        return QString();
    return folder;
}

} // namespace

TOneInstance::TOneInstance(QObject *parent) : QObject(parent)
{
    if (g_guard)
        throw Exception(QStringLiteral("Drop only one of these components on your form !"));
    g_guard = this;
}

TOneInstance::~TOneInstance()
{
    if (m_server)
        m_server->close();
    if (g_guard == this)
        g_guard = nullptr;
}

QString TOneInstance::ServerPath()
{
    // Copies of the same program file name guard each other, whichever folder they run from.
    const QString programName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString folder = privateFolder(programName);
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + programName + QStringLiteral(".instance");
}

bool TOneInstance::Init()
{
    return Init(QCoreApplication::arguments().mid(1));
}

bool TOneInstance::Init(const QStringList &params)
{
    if (m_server)
        return true;
    const QString path = ServerPath();
    if (path.isEmpty())
        return false;

    // The decision "is someone listening, else listen myself" must not interleave between two
    // copies started together, or both would remove each other's socket and both become first.
    // The lock is held only while deciding; a lock left by a killed copy is recognised as stale.
    QLockFile decision(path + QStringLiteral(".lock"));
    decision.setStaleLockTime(0);
    if (!decision.tryLock(2 * m_answerTimeoutMs + 5000))
        return false;

    if (HandOver(path, params)) {
        m_handedOver = true;
        decision.unlock();
        if (m_useHaltToExit) {
            std::fflush(nullptr);
            ::_exit(0);
        }
        return false;
    }
    return BecomeFirst(path);
}

bool TOneInstance::HandOver(const QString &path, const QStringList &params)
{
    QDeadlineTimer deadline(m_answerTimeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    // No server, or a socket left by a copy that died (connection refused): become first.
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;

    socket.write(encodeParams(params));
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAcknowledge;
}

bool TOneInstance::BecomeFirst(const QString &path)
{
    // Whatever holds the name now is either a dead copy's socket or a copy that did not answer
    // in time; from now on later starts reach this copy.
    QLocalServer::removeServer(path);
    auto server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this,
            [this] { GuardedCall([this] { AcceptConnections(); }); });
    return true;
}

void TOneInstance::AcceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guarded(socket);
        auto readFrame = [this, guarded] {
            GuardedCall([&] {
                QLocalSocket *peer = guarded.data();
                if (!peer || peer->bytesAvailable() < kHeaderSize)
                    return;
                quint32 magic = 0;
                quint32 length = 0;
                {
                    QDataStream header(peer->peek(kHeaderSize));
                    header.setVersion(QDataStream::Qt_6_0);
                    header >> magic >> length;
                }
                if (magic != kFrameMagic || length > kMaxPayload) {
                    peer->abort();
                    return;
                }
                if (peer->bytesAvailable() < kHeaderSize + qint64(length))
                    return;
                peer->skip(kHeaderSize);
                const QByteArray payload = peer->read(length);
                QStringList params;
                QDataStream in(payload);
                in.setVersion(QDataStream::Qt_6_0);
                in >> params;
                if (in.status() != QDataStream::Ok) {
                    peer->abort();
                    return;
                }
                // Answer as soon as the list is ours: what the handler does with it (open
                // databases, ask for a key) may take longer than the sender waits.
                peer->putChar(kAcknowledge);
                peer->flush();
                peer->disconnectFromServer();
                InstanceStarted(params);
            });
        };
        connect(socket, &QLocalSocket::readyRead, this, readFrame);
        readFrame();
    }
}

void TOneInstance::InstanceStarted(const QStringList &params)
{
    if (m_showOnNewInstance)
        emit RestoreRequested();
    emit OnInstanceStarted(params);
}

} // namespace vmx
