// Cost of one logged line with the cached file logger (the default), all of it: the window's
// thread formats the line and queues it, as the program logs, and the writer thread touches the
// disk every 50 ms; a burst past the queue's cap is dropped there and counted in the file rather
// than making the window wait. The figure is the CPU time of every thread of the process until
// the writer has put the last line in the file, and a line neither in the file nor counted as
// lost fails the run. The reference formats the same text and writes it through a buffered
// stdio stream to a file, the cheapest way to get a line into a file, measured the same way.
// Also the cost of a BeginProc scope while logging is off, beside a call that does nothing with
// the same argument and result.
#include "BenchSupport.h"

#include "Vmx.FileLogger.h"
#include "Vmx.Logging.h"
#include "Vmx.System.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// CPU seconds of every thread of this process.
double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The lines of the file and the lines it says were lost.
struct LogFileLines
{
    qint64 written = -1;
    qint64 lost = 0;
};

LogFileLines linesIn(const QString &file)
{
    LogFileLines lines;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    lines.written = 0;
    static const QRegularExpression lostNote(QStringLiteral("^(\\d+) log lines were lost\r$"));
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        const QRegularExpressionMatch m = line.contains(" log lines were lost")
                                              ? lostNote.match(QString::fromLatin1(line.chopped(1)))
                                              : QRegularExpressionMatch();
        if (m.hasMatch())
            lines.lost += m.captured(1).toLongLong();
        else
            ++lines.written;
    }
    return lines;
}

// Nanoseconds per line logged from the window's thread into a cached file logger, until the
// line is in the file or counted as lost; -1 when some line is neither.
double loggedLine(const QString &folder, int n)
{
    const QString name = QStringLiteral("bench%1.log").arg(n);
    QDir(folder).remove(name);
    const double start = processSeconds();
    {
        auto logger = std::make_shared<vmx::TFileLogger>();
        logger->SetFolder(folder);
        logger->SetFileName(name);
        vmx::TLogging::RegisterLogger(logger);
        vmx::TLogging::SetEnabled(true);
        for (int i = 0; i < n; ++i)
            vmx::TLogging::Log(QStringLiteral("Executing statement %1").arg(i), QStringLiteral("main"));
        vmx::TLogging::SetEnabled(false);
        vmx::TLogging::UnregisterLogger(logger);
        // The last owner goes here: its writer writes what is queued and ends.
    }
    const double seconds = processSeconds() - start;
    const LogFileLines lines = linesIn(QDir(folder).filePath(name));
    std::fprintf(stderr, "log_line_cached: %lld lines in the file, %lld counted as lost\n", lines.written, lines.lost);
    if (lines.written < 0 || lines.written + lines.lost != n) {
        std::fprintf(stderr, "the log file holds %lld lines and counts %lld as lost, of %d\n", lines.written,
                     lines.lost, n);
        return -1;
    }
    // Per line written: a writer that drops more lines must not look faster for it.
    return lines.written > 0 ? seconds * 1e9 / double(lines.written) : -1;
}

double stdioLine(const QString &folder, int n)
{
    const double start = processSeconds();
    std::FILE *file = std::fopen(QFile::encodeName(folder + QStringLiteral("/ref.log")).constData(), "ab");
    if (!file)
        return 0;
    for (int i = 0; i < n; ++i) {
        const QByteArray line = QStringLiteral("00:00:00.000          0 %1 main=True Executing statement %2 main\r\n")
                                    .arg(1234, 10)
                                    .arg(i)
                                    .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), file);
    }
    std::fclose(file);
    return (processSeconds() - start) * 1e9 / n;
}

// The cheapest call with the same argument and result: the reference for a scope while off.
__attribute__((noinline)) vmx::ProcScope noScope(const QString &name)
{
    return name.isEmpty() ? std::make_shared<int>(0) : nullptr;
}

double emptyCall(int n)
{
    bench::Timer timer;
    for (int i = 0; i < n; ++i) {
        auto scope = noScope(QStringLiteral("Refresh"));
        if (scope)
            std::abort();
    }
    return timer.seconds() * 1e9 / n;
}

double scopeWhileOff(int n)
{
    bench::Timer timer;
    for (int i = 0; i < n; ++i) {
        auto scope = vmx::TLogging::BeginProc(QStringLiteral("Refresh"));
        if (scope)
            std::abort();
    }
    return timer.seconds() * 1e9 / n;
}

} // namespace

int main(int argc, char **argv)
{
    vmx::system::initialize();
    QTemporaryDir dir;
    const int n = bench::quickMode(argc, argv) ? 20000 : 1000000;
    // A line lost without a count, in the warm-up as well, fails the run.
    const bool warmed = loggedLine(dir.path(), n / 10) >= 0;
    const double logged = loggedLine(dir.path(), n);
    const bool complete = warmed && logged >= 0;
    if (complete)
        bench::report("log_line_cached", logged, "ns/line", stdioLine(dir.path(), n), "<=3.0");
    else
        std::fprintf(stderr, "log_line_cached: FAILED, the logger lost lines without counting them\n");
    bench::report("begin_proc_off", scopeWhileOff(n), "ns/call", emptyCall(n), "<=2.0");
    vmx::system::finalize();
    return complete ? 0 : 1;
}
