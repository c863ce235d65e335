#include "WindowThreadTime.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace testsupport {

namespace {

using namespace std::chrono_literals;

// The steady clock in ms.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How long the disk takes now to answer this process: a read that no cache answers and a write
// made durable, of a file of its own, one after the other. The window's thread waiting on the
// disk (a page of a library or a font it faults in, a file it reads, a commit it syncs) waits
// for the program only while both answer at once; a disk busy with other processes' work slows
// them alike.
class TDiskReference
{
public:
    explicit TDiskReference(const QString &fileName)
    {
        const QByteArray name = fileName.toLocal8Bit();
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        struct stat st = {};
        if (::fstat(m_fd, &st) != 0 || st.st_size < kSize) {
            const std::string zeros(kSize, '\0');
            if (::pwrite(m_fd, zeros.data(), zeros.size(), 0) != kSize || ::fsync(m_fd) != 0) {
                ::close(std::exchange(m_fd, -1));
                return;
            }
        }
        m_thread = std::thread([this] { run(); });
    }

    ~TDiskReference()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Whether the last read and the last write each took less than PromptMs and the one under
    // way, if any, has not yet; true where no file could be made (the disk is then judged as
    // the window's own).
    bool AnswersAtOnce(double t, double promptMs) const
    {
        if (m_fd < 0)
            return true;
        const double started = m_started;
        return m_readMs < promptMs && m_syncMs < promptMs && (started == 0 || t - started < promptMs);
    }

private:
    static constexpr qint64 kSize = 8 << 20, kBlock = 4096;

    void run()
    {
        char block[kBlock] = {};
        std::unique_lock lock(m_mutex);
        for (quint32 i = 0; !m_stop; ++i) {
            lock.unlock();
            const off_t at = off_t((i * 97u) % quint32(kSize / kBlock)) * kBlock;
            const bool write = i % 2;
            // The whole file leaves the cache: the read-ahead of one block would hold the next.
            if (!write)
                ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
            const double t = nowMs();
            m_started = t;
            if (write)
                (void)!(::pwrite(m_fd, block, kBlock, at) == kBlock && ::fdatasync(m_fd) == 0);
            else
                (void)!::pread(m_fd, block, kBlock, at);
            (write ? m_syncMs : m_readMs) = nowMs() - t;
            m_started = 0;
            lock.lock();
            m_changed.wait_for(lock, 50ms, [this] { return m_stop; });
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::atomic<double> m_started = 0, m_readMs = 0, m_syncMs = 0;
};

} // namespace

class TWindowThreadTime::TSampler
{
public:
    static constexpr auto kPeriod = 10ms;
    // A wait longer than this for the idle loop, or the disk, is the machine's, not the window's.
    static constexpr double kPromptMs = 250;

    explicit TSampler(const QString &diskReferenceFile)
        : m_thread(::pthread_self()), m_tid(::gettid()),
          m_disk(diskReferenceFile.isEmpty()
                     ? QCoreApplication::applicationDirPath() + QStringLiteral("/disk-reference")
                     : diskReferenceFile)
    {
        if (::pthread_getcpuclockid(m_thread, &m_clock) != 0)
            m_clock = CLOCK_THREAD_CPUTIME_ID;
        m_cpuAtStart = threadCpuMs();
        m_reference.moveToThread(&m_referenceThread);
        m_referenceThread.start();
        m_sampler = std::thread([this] { sample(); });
    }

    ~TSampler()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_sampler.join();
        m_referenceThread.quit();
        m_referenceThread.wait();
    }

    double cpuMs() const { return threadCpuMs() - m_cpuAtStart; }
    double blockedMs() const { return m_blockedMs; }
    pthread_t thread() const { return m_thread; }

private:
    double threadCpuMs() const
    {
        timespec ts{};
        if (::clock_gettime(m_clock, &ts) != 0)
            return 0;
        return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
    }

    // What the thread does, as the kernel says: 'S' sleeps (a lock, another thread or process,
    // a timer, its idle event loop), 'D' waits for the disk, 'R' runs or waits for a processor.
    char threadState() const
    {
        const std::string path = "/proc/self/task/" + std::to_string(m_tid) + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 'R';
        char text[512];
        const ssize_t size = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (size <= 0)
            return 'R';
        const std::string_view stat(text, size_t(size));
        const size_t close = stat.rfind(')');
        return close != std::string_view::npos && close + 2 < stat.size() ? stat[close + 2] : 'R';
    }

    void sample()
    {
        double last = nowMs(), lastCpu = threadCpuMs(), referenceLatency = 0;
        std::unique_lock lock(m_mutex);
        while (!m_changed.wait_for(lock, kPeriod, [this] { return m_stop; })) {
            const double t = nowMs();
            // A sampler that was not run for a while saw nothing of that while: a call posted in
            // it may have come just now.
            const double dt = std::min(t - last, 2.0 * std::chrono::duration<double, std::milli>(kPeriod).count());
            last = t;
            const double cpu = threadCpuMs();
            const double dCpu = std::clamp(cpu - lastCpu, 0.0, dt);
            lastCpu = cpu;
            bool referenceAnswers;
            if (m_referenceAnswered >= m_referenceSent) {
                referenceLatency = m_referenceAnswered - m_referenceSent;
                referenceAnswers = referenceLatency < kPromptMs;
                m_referenceSent = t;
                QMetaObject::invokeMethod(&m_reference, [this] { m_referenceAnswered = nowMs(); }, Qt::QueuedConnection);
            } else {
                referenceAnswers = referenceLatency < kPromptMs && t - m_referenceSent < kPromptMs;
            }
            if (!referenceAnswers)
                continue;
            const char state = threadState();
            if (state == 'S' || (state == 'D' && m_disk.AnswersAtOnce(t, kPromptMs)))
                m_blockedMs = m_blockedMs + std::max(0.0, dt - dCpu);
        }
    }

    const pthread_t m_thread;
    const pid_t m_tid;
    clockid_t m_clock = CLOCK_THREAD_CPUTIME_ID;
    double m_cpuAtStart = 0;
    TDiskReference m_disk;
    QThread m_referenceThread;
    QObject m_reference;
    std::atomic<double> m_referenceSent = 0, m_referenceAnswered = 0, m_blockedMs = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::thread m_sampler;
};

TWindowThreadTime::TWindowThreadTime(const QString &DiskReferenceFile)
    : m(std::make_unique<TSampler>(DiskReferenceFile))
{
}

TWindowThreadTime::~TWindowThreadTime() = default;

double TWindowThreadTime::OwnMs() const
{
    return m->cpuMs() + m->blockedMs();
}

double TWindowThreadTime::CpuMs() const
{
    return m->cpuMs();
}

double TWindowThreadTime::BlockedMs() const
{
    return m->blockedMs();
}

pthread_t TWindowThreadTime::Thread() const
{
    return m->thread();
}

void TWindowThreadTime::Post(QObject *Receiver, std::function<void(double WaitedMs)> Served) const
{
    auto queued = std::make_shared<std::atomic<double>>(-1);
    QMetaObject::invokeMethod(
        Receiver,
        [this, queued, served = std::move(Served)] {
            // Served before the poster noted when it queued it: it waited next to nothing.
            const double at = queued->load();
            served(at < 0 ? 0 : std::max(0.0, OwnMs() - at));
        },
        Qt::QueuedConnection);
    queued->store(OwnMs());
}

} // namespace testsupport
