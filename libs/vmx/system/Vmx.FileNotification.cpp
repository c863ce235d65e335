/*
 * Watches a folder, a folder tree or a single file through inotify and turns a burst of kernel
 * events into one callback on the owner's thread. Start opens a DirWatcher on the caller's thread
 * and then runs it on a thread of its own; run() posts a message with the generation number to the
 * window, whose handler restarts a short timer, and the timer's tick calls Changed. One file is
 * watched through its folder, and snapshots decide whether it really changed. Stop joins the
 * thread before the watcher is destroyed.
 */
#include "Vmx.FileNotification.h"

#include "Vmx.BackgroundFailure.h"
#include "Vmx.ThreadTimer.h"
#include "Vmx.ThreadWindow.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace vmx {

// ---- Snapshots -----------------------------------------------------------------------------

namespace {

qint64 nanoseconds(const struct statx_timestamp &t)
{
    // Seconds are widened first: 2 s and 5 ns give 2000000005, and 64 bits reach about 292 years
    // either side of 1970.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

FileSnapshot TakeFileSnapshot(const QString &fileName)
{
    FileSnapshot snapshot;
    struct statx st{};
    const QByteArray path = QFile::encodeName(fileName);
    // Symbolic links are followed, and a failure of any kind, not only a missing file, reads as a
    // file that does not exist.
    if (statx(AT_FDCWD, path.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return snapshot;
    snapshot.Exists = true;
    snapshot.Size = qint64(st.stx_size);
    snapshot.Attributes = st.stx_mode;
    snapshot.LastWriteTime = nanoseconds(st.stx_mtime);
    snapshot.LastAccessTime = nanoseconds(st.stx_atime);
    if (st.stx_mask & STATX_BTIME)
        snapshot.CreationTime = nanoseconds(st.stx_btime);
    return snapshot;
}

bool FileChanged(const QString &fileName, TVmxFileNotifyOptions filter, FileSnapshot &snapshot)
{
    const FileSnapshot now = TakeFileSnapshot(fileName);
    // Existence counts under every filter. A difference in a field the filter leaves out is not
    // reported and keeps the old snapshot.
    const bool changed = now.Exists != snapshot.Exists
                         || (filter.testFlag(foNotifyAttributes) && now.Attributes != snapshot.Attributes)
                         || (filter.testFlag(foNotifySize) && now.Size != snapshot.Size)
                         || (filter.testFlag(foNotifyLastWrite) && now.LastWriteTime != snapshot.LastWriteTime)
                         || (filter.testFlag(foNotifyLastAccess) && now.LastAccessTime != snapshot.LastAccessTime)
                         || (filter.testFlag(foNotifyCreation) && now.CreationTime != snapshot.CreationTime);
    if (changed)
        snapshot = now;
    return changed;
}

// ---- The watching thread -------------------------------------------------------------------

namespace {

constexpr unsigned kFilesChanged = 1124;

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Wider than the options: name events are requested in every mode, because new subfolders must get
// a watch and a single file may appear or be replaced. selected() and consider() narrow the
// result.
uint32_t inotifyMask(TVmxFileNotifyOptions options)
{
    uint32_t mask = kNameEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (options & (foNotifyAttributes | foNotifySecurity | foNotifyLastWrite | foNotifyLastAccess | foNotifyCreation))
        mask |= IN_ATTRIB; // changed modes and times set by hand
    if (options & (foNotifySize | foNotifyLastWrite))
        mask |= IN_MODIFY;
    if (options & foNotifyLastAccess)
        mask |= IN_ACCESS;
    return mask;
}

// In folder mode: whether an event is one the options ask for.
bool selected(uint32_t mask, TVmxFileNotifyOptions options)
{
    // The kernel dropped events, so what changed is unknown and a change is assumed.
    if (mask & IN_Q_OVERFLOW)
        return true;
    if (mask & kNameEvents) {
        const bool isDir = mask & IN_ISDIR;
        // A new folder fails this test when just foNotifyFilename is set; foNotifyCreation would
        // still let it through below.
        if (options.testFlag(isDir ? foNotifyDirname : foNotifyFilename))
            return true;
        if ((mask & IN_CREATE) && options.testFlag(foNotifyCreation))
            return true;
    }
    if ((mask & IN_ATTRIB)
        && (options & (foNotifyAttributes | foNotifySecurity | foNotifyLastWrite | foNotifyLastAccess | foNotifyCreation)))
        return true;
    if ((mask & IN_MODIFY) && (options & (foNotifySize | foNotifyLastWrite)))
        return true;
    return (mask & IN_ACCESS) && options.testFlag(foNotifyLastAccess);
}

// Owns the inotify and stop descriptors. open() runs before the thread exists and run() then has
// the changing fields to itself, so nothing here is locked; requestStop() only touches m_stop.
class DirWatcher
{
public:
    // On the owner's thread: the watch exists once this returns, so no change made after
    // Start() is missed. Returns an error text, empty on success.
    QString open(const QString &directory, bool subtree, const QString &fileName,
                 TVmxFileNotifyOptions options)
    {
        m_subtree = subtree;
        m_fileName = fileName;
        m_options = options;
        m_mask = inotifyMask(options);
        if (!fileName.isEmpty()) {
            m_baseName = QFile::encodeName(QFileInfo(fileName).fileName());
            m_snapshot = TakeFileSnapshot(fileName);
        }
        // Non-blocking, because run() reads until nothing is left.
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_stop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_inotify < 0 || m_stop < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        const int root = addWatch(directory);
        if (root < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        m_root = root;
        // The root is already watched here, so a folder created in it during the scan still raises
        // an event. A subfolder that cannot be watched is passed over.
        if (m_subtree)
            addSubfolders(directory);
        return {};
    }

    ~DirWatcher()
    {
        if (m_inotify >= 0)
            ::close(m_inotify);
        if (m_stop >= 0)
            ::close(m_stop);
    }

    void run(TThreadWindow *target, quintptr generation)
    {
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            bool relevant = false;
            bool rootGone = false;
            // Drains the queue, so that a burst ends in one message.
            for (;;) {
                const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t at = 0; at < n;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                    // Records vary in length: event->len bytes of padded name follow the fixed
                    // part.
                    at += ssize_t(sizeof(inotify_event) + event->len);
                    // consider() must run for every event, as it also maintains the watches.
                    relevant |= consider(*event);
                    if ((event->mask & IN_IGNORED) && event->wd == m_root)
                        rootGone = true;
                }
            }
            // An event for the file is only a hint: rewriting it at the same size under
            // foNotifySize alone posts nothing.
            const bool report = m_fileName.isEmpty() ? relevant
                                                     : relevant && FileChanged(m_fileName, m_options, m_snapshot);
            if (report)
                target->Post(kFilesChanged, generation);
            // The watched folder itself was removed: there is nothing left to wait for.
            if (rootGone)
                return;
        }
    }

    void requestStop()
    {
        // run() never reads the counter back, so a stop requested before it reaches poll() is
        // still seen.
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_stop, &one, sizeof one);
    }

private:
    int addWatch(const QString &path)
    {
        // A folder that is already watched yields its old descriptor, so after a rename inside the
        // tree this only refreshes the path.
        const int wd = inotify_add_watch(m_inotify, QFile::encodeName(path).constData(), m_mask);
        if (wd >= 0)
            m_paths[wd] = path;
        return wd;
    }

    void addSubfolders(const QString &path)
    {
        // Links are left out: they could lead outside the tree or round in a loop.
        QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            addWatch(it.next());
    }

    bool consider(const inotify_event &event)
    {
        if (event.mask & IN_IGNORED) {
            m_paths.erase(event.wd);
            return false;
        }
        if (!m_fileName.isEmpty()) {
            // One file: only its own name counts, and the folder itself going away.
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW))
                return true;
            return event.len > 0 && m_baseName == event.name;
        }
        // Done whatever the options say, since changes inside the new folder may matter. It may
        // hold subfolders already, for instance when it was moved in.
        if (m_subtree && (event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
            const auto parent = m_paths.find(event.wd);
            if (parent != m_paths.end()) {
                const QString path = parent->second + u'/' + QFile::decodeName(event.name);
                addWatch(path);
                addSubfolders(path);
            }
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
            return event.wd == m_root || m_subtree;
        return selected(event.mask, m_options);
    }

    int m_inotify = -1;
    int m_stop = -1;
    int m_root = -1;
    bool m_subtree = false;
    uint32_t m_mask = 0;
    TVmxFileNotifyOptions m_options;
    QString m_fileName;
    QByteArray m_baseName;
    FileSnapshot m_snapshot;
    std::unordered_map<int, QString> m_paths;
};

} // namespace

// ---- The component -------------------------------------------------------------------------

struct TVmxFileNotification::Private
{
    std::mutex mutex; // start and stop
    bool started = false;
    // Raised by each Start. A message still queued from an earlier run carries a lower number and
    // is ignored.
    quintptr generation = 0;
    std::unique_ptr<DirWatcher> watcher;
    std::thread thread;
    std::unique_ptr<TThreadWindow> window;
    TThreadTimer timer;
    // One-file mode: the state last reported, so that notices left over from a burst that has
    // already been reported do not report it again.
    bool oneFile = false;
    QString fileName;
    TVmxFileNotifyOptions filter;
    FileSnapshot reported;
};

TVmxFileNotification::TVmxFileNotification() : d(std::make_unique<Private>())
{
    d->timer.SetInterval(1);
    d->timer.SetOnTimer([this] {
        // Turned off first, so each restart gives at most one tick.
        d->timer.SetEnabled(false);
        if (d->oneFile && !FileChanged(d->fileName, d->filter, d->reported))
            return;
        Changed();
    });
    d->window = AllocateThreadWindow([this](TMessage &message) {
        if (message.Msg != kFilesChanged || !d->started || message.WParam != d->generation)
            return;
        // Every notice restarts the short timer, so a burst ends in one tick.
        d->timer.SetEnabled(false);
        d->timer.SetEnabled(true);
    });
}

TVmxFileNotification::~TVmxFileNotification()
{
    // The thread posts to d->window, so it must end before the members go.
    Stop();
}

void TVmxFileNotification::SetDirectory(const QString &directory)
{
    // The same value changes nothing, not even the other setting: clearing a directory that is
    // already empty keeps the file name.
    if (directory == m_directory)
        return;
    m_directory = directory;
    m_fileName.clear();
}

void TVmxFileNotification::SetFileName(const QString &fileName)
{
    if (fileName == m_fileName)
        return;
    m_fileName = fileName;
    m_directory.clear();
}

bool TVmxFileNotification::Enabled() const
{
    std::lock_guard lock(d->mutex);
    return d->started;
}

void TVmxFileNotification::SetEnabled(bool enabled)
{
    if (enabled)
        Start();
    else
        Stop();
}

void TVmxFileNotification::Start()
{
    std::lock_guard lock(d->mutex);
    if (d->started)
        return;
    d->started = true;
    ++d->generation;
    // The running watch works on copies, so setters called meanwhile do not disturb it.
    d->oneFile = !m_fileName.isEmpty();
    d->fileName = m_fileName;
    TVmxFileNotifyOptions options = m_options;
    QString directory = m_directory;
    bool subtree = m_subtree;
    if (d->oneFile) {
        // Watching the folder rather than the file lets the file be absent at first or be replaced
        // by a rename.
        directory = QFileInfo(m_fileName).absolutePath();
        subtree = false;
        options &= ~TVmxFileNotifyOptions(foNotifyDirname | foNotifySecurity);
        d->reported = TakeFileSnapshot(m_fileName);
    }
    d->filter = options;
    auto watcher = std::make_unique<DirWatcher>();
    const QString error = watcher->open(directory, subtree, m_fileName, options);
    if (!error.isEmpty()) {
        // started stays true without a thread; Stop allows for that through joinable().
        detail::LogBackgroundFailure(QStringLiteral("Cannot watch \"%1\": %2").arg(directory, error));
        return;
    }
    d->watcher = std::move(watcher);
    // The thread uses raw pointers to the watcher and the window, so both must outlive it; Stop
    // joins before it resets the watcher.
    d->thread = std::thread([w = d->watcher.get(), window = d->window.get(), g = d->generation] {
        w->run(window, g);
    });
}

void TVmxFileNotification::Stop()
{
    std::lock_guard lock(d->mutex);
    if (!d->started)
        return;
    d->started = false;
    if (d->thread.joinable()) {
        // Joined while the mutex is held, so the watching thread must never take it.
        d->watcher->requestStop();
        d->thread.join();
    }
    d->watcher.reset();
    // A notice handled before the stop may have armed the timer.
    d->timer.SetEnabled(false);
}

void TVmxFileNotification::Changed()
{
    // Called through a copy, so the handler may replace OnChanged while it runs.
    if (auto onChanged = m_onChanged)
        onChanged();
}

} // namespace vmx
