#include "Vmx.FileLogger.h"

#include "Vmx.AppFolders.h"
#include "Vmx.Exceptions.h"
#include "Vmx.IniFile.h"
#include "Vmx.System.AppFolders.h"

#include <QDir>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vmx {

using namespace std::chrono;

namespace {

constexpr milliseconds FlushInterval{50};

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

QString FormatLogElapsed(nanoseconds elapsed)
{
    const qint64 total = roundedMilliseconds(elapsed);
    const qint64 ms = total % 1000;
    const qint64 s = total / 1000 % 60;
    const qint64 m = total / 60000 % 60;
    const qint64 h = total / 3600000 % 24;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(ms, 3, 10, QLatin1Char('0'));
}

struct TFileLogger::Private
{
    Clock clock;
    QDateTime startTime;
    nanoseconds start{};
    nanoseconds last{};

    // Guards everything below; every line passes through it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool enabled = true;
    bool cached = true;
    QString folder;
    QString fileName;
    std::deque<QString> pending;
    qint64 droppedLines = 0;
    bool failureReported = false;

    std::thread writer;

    QString path() const
    {
        if (folder.isEmpty() || folder.endsWith(u'/'))
            return folder + fileName;
        return folder + u'/' + fileName;
    }

    // Called with the mutex held. A failed append keeps the lines for the next round, so a
    // full disk or a removed folder loses nothing until the cap is reached.
    void writePending()
    {
        if (pending.empty())
            return;
        QByteArray bytes;
        if (droppedLines > 0)
            bytes += QStringLiteral("%1 log lines were lost\r\n").arg(droppedLines).toUtf8();
        for (const QString &line : pending) {
            bytes += line.toUtf8();
            bytes += "\r\n";
        }
        if (appendToFile(path(), bytes)) {
            pending.clear();
            droppedLines = 0;
            failureReported = false;
        } else {
            reportFailure();
        }
    }

    void addPending(QString line)
    {
        pending.push_back(std::move(line));
        while (pending.size() > size_t(MaxPendingLines)) {
            pending.pop_front();
            ++droppedLines;
        }
    }

    void reportFailure()
    {
        if (failureReported)
            return;
        failureReported = true;
        std::fprintf(stderr, "Cannot append to the log file %s\n", qPrintable(path()));
    }

    void run()
    {
        std::unique_lock lock(mutex);
        // Always one round after the stop request, even when it came before the first one.
        for (;;) {
            wake.wait_for(lock, FlushInterval, [this] { return stopping; });
            writePending();
            if (stopping)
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
    std::lock_guard lock(d->mutex);
    if (!d->enabled)
        return;
    const nanoseconds now = d->clock();
    QString line = FormatLogElapsed(now - d->start);
    line += QLatin1String("     ");
    line += QStringLiteral("%1").arg(roundedMilliseconds(now - d->last), 6);
    line += u' ';
    line += msg;
    line += u' ';
    line += params;
    d->addPending(std::move(line));
    // Uncached lines reach the file at once; one that fails waits for the writer's next round.
    if (!d->cached)
        d->writePending();
    d->last = now;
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
