#include "Vmx.FileLogger.h"

#include "Vmx.AppFolders.h"
#include "Vmx.Exceptions.h"
#include "Vmx.IniFile.h"
#include "Vmx.System.AppFolders.h"

#include <QDir>

#include <QByteArray>
#include <QFile>
#include <QStringEncoder>
#include <QStringList>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vmx {

using namespace std::chrono;

namespace {

constexpr milliseconds FlushInterval{50};
constexpr milliseconds DrainWait{500};

nanoseconds steadyNow()
{
    return steady_clock::now().time_since_epoch();
}

// Whole milliseconds, halves to even.
qint64 roundedMilliseconds(nanoseconds d)
{
    const qint64 ns = d.count();
    qint64 ms = ns / 1000000;
    qint64 rest = ns % 1000000;
    if (rest < 0) {
        rest += 1000000;
        --ms;
    }
    if (rest > 500000 || (rest == 500000 && (ms & 1)))
        ++ms;
    return ms;
}

// Appends bytes to the file, creating it (mode 0600: logs may name the user's files).
bool appendToFile(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += n;
    }
    return ::close(fd) == 0 && ok;
}

} // namespace

namespace {
// Two or three digits of a value known to fit them.
char *putDigits(char *out, int value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

// "hh:nn:ss.zzz" into a buffer of at least 13 characters; returns the length. Every line is
// stamped with it, so the usual case is written by hand: printf's parsing cost more than the
// rest of a line's formatting.
int writeElapsed(char *out, size_t size, nanoseconds elapsed)
{
    const qint64 total = roundedMilliseconds(elapsed);
    if (total < 0 || size < 13)
        return std::snprintf(out, size, "%02d:%02d:%02d.%03d", int(total / 3600000 % 24), int(total / 60000 % 60),
                             int(total / 1000 % 60), int(total % 1000));
    char *p = putDigits(out, int(total / 3600000 % 24), 2);
    *p++ = ':';
    p = putDigits(p, int(total / 60000 % 60), 2);
    *p++ = ':';
    p = putDigits(p, int(total / 1000 % 60), 2);
    *p++ = '.';
    p = putDigits(p, int(total % 1000), 3);
    *p = '\0';
    return int(p - out);
}

// The number right-aligned in at least `width` characters, as "%*lld" writes it; returns the
// length.
int writeRightAligned(char *out, long long value, int width)
{
    char digits[24];
    int n = 0;
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[n++] = '-';
    int length = 0;
    for (int pad = width - n; pad > 0; --pad)
        out[length++] = ' ';
    while (n > 0)
        out[length++] = digits[--n];
    return length;
}
} // namespace

QString FormatLogElapsed(nanoseconds elapsed)
{
    char text[32];
    writeElapsed(text, sizeof text, elapsed);
    return QString::fromLatin1(text);
}

struct TFileLogger::Private
{
    Clock clock;
    QDateTime startTime;
    nanoseconds start{};
    nanoseconds last{};

    // Guards the settings and the pending lines; every line passes through it. It is never held
    // while the disk is written, so a slow disk does not stall the threads that log.
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Told when the writer has taken the queue.
    std::condition_variable taken;
    bool stopping = false;
    bool enabled = true;
    bool cached = true;
    QString folder;
    QString fileName;
    std::deque<QString> pending;
    qint64 droppedLines = 0;
    bool failureReported = false;
    // Set when a wait for the writer ran out: the disk is slower than the lines come, so no
    // thread waits again until the writer has taken the queue.
    bool writerBehind = false;

    // Held while a batch goes to the file, so that batches reach it in the order they were taken.
    std::mutex fileMutex;

    std::thread writer;

    QString path() const
    {
        if (folder.isEmpty() || folder.endsWith(u'/'))
            return folder + fileName;
        return folder + u'/' + fileName;
    }

    // A burst that fills half the queue wakes the writer before its tick, so that lines are
    // dropped only when the disk itself cannot keep up.
    bool burst() const { return pending.size() >= size_t(MaxPendingLines / 2); }

    // Called with the mutex held.
    void addPending(QString line)
    {
        pending.push_back(std::move(line));
        while (pending.size() > size_t(MaxPendingLines)) {
            pending.pop_front();
            ++droppedLines;
        }
    }

    // Appends the pending lines. A failed append puts them back in front of newer ones, so a
    // full disk or a removed folder loses nothing until the cap is reached.
    void flush()
    {
        std::lock_guard fileLock(fileMutex);
        std::deque<QString> batch;
        qint64 dropped = 0;
        QString target;
        {
            std::lock_guard lock(mutex);
            if (pending.empty())
                return;
            batch.swap(pending);
            std::swap(dropped, droppedLines);
            target = path();
            writerBehind = false;
        }
        taken.notify_all();
        QByteArray bytes;
        if (dropped > 0)
            bytes += QStringLiteral("%1 log lines were lost\r\n").arg(dropped).toUtf8();
        // Encoded in place into one buffer sized for the batch: a batch is up to a cap's worth
        // of lines, and growing the buffer line by line copied it over and over.
        qsizetype units = 0;
        for (const QString &line : batch)
            units += line.size() + 2;
        bytes.reserve(bytes.size() + units + units / 8);
        QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        for (const QString &line : batch) {
            const qsizetype at = bytes.size();
            bytes.resize(at + utf8.requiredSpace(line.size()) + 2);
            char *end = utf8.appendToBuffer(bytes.data() + at, line);
            *end++ = '\r';
            *end++ = '\n';
            bytes.truncate(end - bytes.constData());
        }
        const bool written = appendToFile(target, bytes);
        std::lock_guard lock(mutex);
        if (written) {
            failureReported = false;
            return;
        }
        droppedLines += dropped;
        for (auto it = batch.rbegin(); it != batch.rend(); ++it)
            pending.push_front(std::move(*it));
        while (pending.size() > size_t(MaxPendingLines)) {
            pending.pop_front();
            ++droppedLines;
        }
        if (!failureReported) {
            failureReported = true;
            std::fprintf(stderr, "Cannot append to the log file %s\n", qPrintable(target));
        }
    }

    void run()
    {
        // Always one round after the stop request, even when it came before the first one.
        for (;;) {
            bool stop = false;
            {
                std::unique_lock lock(mutex);
                wake.wait_for(lock, FlushInterval, [this] { return stopping || burst(); });
                stop = stopping;
            }
            flush();
            if (stop)
                return;
        }
    }
};

TFileLogger::TFileLogger(Clock clock) : d(std::make_unique<Private>())
{
    d->clock = clock ? std::move(clock) : Clock(steadyNow);
    d->startTime = QDateTime::currentDateTime();
    d->start = d->clock();
    d->last = d->start;
    d->writer = std::thread([this] { d->run(); });
}

TFileLogger::~TFileLogger()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->writer.join();
}

void TFileLogger::Log(const QString &msg, const QString &params)
{
    bool cached = true, wakeWriter = false;
    {
        std::unique_lock lock(d->mutex);
        if (!d->enabled)
            return;
        // A worker's line waits a moment for the writer to take a full queue, rather than lose
        // the oldest lines. The main thread runs the user interface and never waits on the disk,
        // and a writer that cannot write (a full disk) or keeps falling behind (a slow file)
        // makes the cap drop lines after all, counted in the file once the writer catches up.
        if (d->cached && !d->failureReported && !d->writerBehind && d->pending.size() >= size_t(MaxPendingLines)
            && ::gettid() != ::getpid()) {
            d->wake.notify_one();
            if (!d->taken.wait_for(lock, DrainWait, [this] { return d->pending.size() < size_t(MaxPendingLines / 2); }))
                d->writerBehind = true;
        }
        const nanoseconds now = d->clock();
        char columns[64];
        int n = writeElapsed(columns, sizeof columns, now - d->start);
        std::memcpy(columns + n, "     ", 5);
        n += 5;
        n += writeRightAligned(columns + n, static_cast<long long>(roundedMilliseconds(now - d->last)), 6);
        columns[n++] = ' ';
        QString line;
        line.reserve(n + msg.size() + params.size() + 1);
        line += QLatin1String(columns, n);
        line += msg;
        line += u' ';
        line += params;
        d->addPending(std::move(line));
        d->last = now;
        cached = d->cached;
        wakeWriter = cached && d->pending.size() == size_t(MaxPendingLines / 2);
    }
    if (wakeWriter)
        d->wake.notify_one();
    // Uncached lines reach the file at once; one that fails waits for the writer's next round.
    if (!cached)
        d->flush();
}

void TFileLogger::CheckStartupTime(milliseconds maxTime)
{
    nanoseconds elapsed;
    {
        std::lock_guard lock(d->mutex);
        elapsed = d->clock() - d->start;
    }
    if (elapsed > maxTime)
        Log(QStringLiteral("Slow startup detected: ") + FormatLogElapsed(elapsed) + QLatin1String("   "), QString());
}

QDateTime TFileLogger::StartTime() const
{
    return d->startTime;
}

bool TFileLogger::Enabled() const
{
    std::lock_guard lock(d->mutex);
    return d->enabled;
}

void TFileLogger::SetEnabled(bool enabled)
{
    std::lock_guard lock(d->mutex);
    d->enabled = enabled;
}

QString TFileLogger::Folder() const
{
    std::lock_guard lock(d->mutex);
    return d->folder;
}

void TFileLogger::SetFolder(const QString &folder)
{
    std::lock_guard lock(d->mutex);
    d->folder = folder;
}

QString TFileLogger::FileName() const
{
    std::lock_guard lock(d->mutex);
    return d->fileName;
}

void TFileLogger::SetFileName(const QString &fileName)
{
    std::lock_guard lock(d->mutex);
    d->fileName = fileName;
}

bool TFileLogger::Cached() const
{
    std::lock_guard lock(d->mutex);
    return d->cached;
}

void TFileLogger::SetCached(bool cached)
{
    std::lock_guard lock(d->mutex);
    d->cached = cached;
}

namespace file_logger {

namespace {
std::shared_ptr<TFileLogger> g_logger;
} // namespace

void initialize()
{
    const TIniFile ini(GetIniFileName());
    if (!ini.ReadBool(QStringLiteral("Log"), QStringLiteral("Enabled"), false))
        return;
    QString folder;
    try {
        folder = AppFolders()->GetUserDataPath() + QLatin1String("Log/");
    } catch (const Exception &e) {
        // Logging is a diagnostic aid: the program runs on without it.
        std::fprintf(stderr, "Logging is off: %s\n", e.what());
        return;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Logging is off: cannot create %s\n", qPrintable(folder));
        return;
    }
    TLogging::SetEnabled(true);
    auto logger = std::make_shared<TFileLogger>();
    logger->SetCached(ini.ReadBool(QStringLiteral("Log"), QStringLiteral("Cached"), true));
    logger->SetFolder(folder);
    logger->SetFileName(logger->StartTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QLatin1String(".log"));
    g_logger = logger;
    TLogging::RegisterLogger(logger);
    TLogging::Log(QStringLiteral("Program started"));
}

void finalize()
{
    if (!g_logger)
        return;
    TLogging::Log(QStringLiteral("Program stopped"));
    TLogging::UnregisterLogger(g_logger);
    g_logger.reset(); // the last reference: the writer flushes and stops
}

std::shared_ptr<TFileLogger> Instance()
{
    return g_logger;
}

} // namespace file_logger

} // namespace vmx
