#include "LockJudge.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QString>

#include <chrono>
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace testsupport {

namespace {

// SQLite's POSIX locks on a database file (its unix VFS): one byte for PENDING, the next for
// RESERVED, then 510 bytes that every connection with SHARED or more holds (a read lock on them
// is SHARED, a write lock EXCLUSIVE). A connection in write-ahead-log mode keeps SHARED for as
// long as its log is open.
constexpr qint64 kPendingByte = 0x40000000;
constexpr qint64 kSharedFirst = kPendingByte + 2;
constexpr qint64 kSharedLast = kSharedFirst + 510 - 1;
// In the log's shared-memory index, the byte every connection that maps it keeps a read lock on
// (after the eight locks of readers and writers at 120..127).
constexpr qint64 kShmAliveByte = 128;

struct TLock
{
    QByteArray kind; // READ or WRITE
    qint64 first = 0;
    qint64 last = 0; // inclusive; LLONG_MAX for a lock to the end of the file
};

// The POSIX locks this process holds on a file, read from the kernel's lines for each of its
// descriptors of it (the lines of /proc/locks that name the file's inode). A descriptor's
// lines list only the locks taken through that descriptor: SQLite takes a lock of the process
// through whichever of its descriptors of the file asked first (another connection's, a
// background reader's), so only all of them together tell what the process holds.
QList<TLock> ownLocks(const QList<int> &fds)
{
    QList<TLock> locks;
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    for (const int fd : fds) {
        QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (!line.startsWith("lock:"))
                continue;
            // "lock:  1: POSIX  ADVISORY  READ 1234 fe:00:567 1073741826 1073742335"; a waiter's
            // line has "->" after the number.
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() < 9 || words[2] != "POSIX" || words[5] != pid)
                continue;
            TLock lock;
            lock.kind = words[4];
            lock.first = words[7].toLongLong();
            lock.last = words[8] == "EOF" ? LLONG_MAX : words[8].toLongLong();
            locks << lock;
        }
    }
    return locks;
}

bool covers(const QList<TLock> &locks, qint64 first, qint64 last)
{
    for (const TLock &lock : locks)
        if (lock.first <= last && lock.last >= first)
            return true;
    return false;
}

QString describe(const QList<TLock> &locks)
{
    if (locks.isEmpty())
        return QStringLiteral("no lock");
    QStringList out;
    for (const TLock &lock : locks)
        out << QStringLiteral("%1 %2..%3")
                   .arg(QString::fromLatin1(lock.kind))
                   .arg(lock.first)
                   .arg(lock.last == LLONG_MAX ? QStringLiteral("end") : QString::number(lock.last));
    return out.join(QStringLiteral(", "));
}

using TFileId = std::pair<dev_t, ino_t>;

struct TOpenFiles
{
    // Every file open by name, and the descriptors of each file.
    QSet<QString> paths;
    QMap<TFileId, QList<int>> descriptors;

    // The descriptors of the file at Path, whatever name each was opened by.
    QList<int> of(const QString &path) const
    {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0
                   ? descriptors.value(TFileId(info.st_dev, info.st_ino))
                   : QList<int>();
    }
};

// The files this process holds open. Read without opening any of them (a link's target, its
// inode through the link): an open and a close of a database file is the very fault.
TOpenFiles openFiles()
{
    TOpenFiles files;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return files;
    while (dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        struct stat info;
        if (length <= 0 || ::stat(link.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const QString path = QString::fromLocal8Bit(target, length);
        if (path.startsWith(u'/') && !path.endsWith(QLatin1String(" (deleted)"))) {
            files.paths.insert(path);
            files.descriptors[TFileId(info.st_dev, info.st_ino)] << QByteArray(entry->d_name).toInt();
        }
    }
    ::closedir(dir);
    return files;
}

QStringList sample(int *journals)
{
    QStringList faults;
    const TOpenFiles files = openFiles();
    int open = 0;
    for (const QString &path : files.paths) {
        const bool wal = path.endsWith(QLatin1String("-wal"));
        if (!wal && !path.endsWith(QLatin1String("-journal")))
            continue;
        ++open;
        const QString database = path.chopped(wal ? 4 : 8);
        const QList<int> databaseFds = files.of(database);
        if (databaseFds.isEmpty()) {
            faults << QStringLiteral("%1 is open, its database file is not").arg(path);
            continue;
        }
        const QList<TLock> locks = ownLocks(databaseFds);
        if (!covers(locks, kSharedFirst, kSharedLast))
            faults << QStringLiteral("%1 is open without SQLite's lock on %2 (the process holds %3 on it)")
                          .arg(path, database, describe(locks));
        const QString index = database + QStringLiteral("-shm");
        const QList<int> indexFds = wal ? files.of(index) : QList<int>();
        if (!indexFds.isEmpty()) {
            const QList<TLock> indexLocks = ownLocks(indexFds);
            if (!covers(indexLocks, kShmAliveByte, kShmAliveByte))
                faults << QStringLiteral("%1 is open without SQLite's lock on %2 (the process holds %3 on it)")
                              .arg(path, index, describe(indexLocks));
        }
    }
    if (journals)
        *journals = open;
    return faults;
}

} // namespace

QStringList UnguardedJournals(int *journals)
{
    // The list of descriptors and each file's locks are read one after the other while other
    // threads of the process open and close journals: only what every one of a few readings
    // finds counts, never a journal closed (and its lock let go) between two reads.
    QStringList faults = sample(journals);
    for (int again = 0; again < 3 && !faults.isEmpty(); ++again) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const QStringList next = sample(nullptr);
        faults.removeIf([&next](const QString &fault) { return !next.contains(fault); });
    }
    return faults;
}

} // namespace testsupport
