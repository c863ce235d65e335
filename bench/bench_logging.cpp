// Cost of one logged line with the cached file logger (the default), all of it: the caller (a
// worker thread) formats the line and queues it, the writer thread touches the disk every 50 ms; the figure is
// the CPU time of every thread of the process until the writer has put the last line in the
// file, and a line the logger dropped fails the run. The reference formats the same text and
// writes it through a buffered stdio stream to a file, the cheapest way to get a line into a
// file, measured the same way. Also the cost of a BeginProc scope while logging
// is off, beside a call that does nothing with the same argument and result.
#include "BenchSupport.h"

#include "Vmx.FileLogger.h"
#include "Vmx.Logging.h"
#include "Vmx.System.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

// CPU seconds of every thread of this process.
double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

qint64 linesIn(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        lines += chunk.count('\n');
    }
    return lines;
}

// Nanoseconds per line through the facade into a cached file logger, until the line is in the
// file; -1 when the file does not hold every line.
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
        // From a worker, as a script's statements are logged: there the logger waits for its
        // writer past the cap. The window's thread never waits and drops what overflows, so a
        // burst from it would measure how many lines were thrown away.
        std::thread producer([n] {
            for (int i = 0; i < n; ++i)
                vmx::TLogging::Log(QStringLiteral("Executing statement %1").arg(i), QStringLiteral("main"));
        });
        producer.join();
        vmx::TLogging::SetEnabled(false);
        vmx::TLogging::UnregisterLogger(logger);
        // The last owner goes here: its writer writes what is queued and ends.
    }
    const double seconds = processSeconds() - start;
    const qint64 lines = linesIn(QDir(folder).filePath(name));
    if (lines < n) {
        std::fprintf(stderr, "the log file holds %lld of %d lines\n", lines, n);
        return -1;
    }
    return seconds * 1e9 / n;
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
    // A dropped line, in the warm-up as well, fails the run: no figure stands for a logger
    // that loses lines.
    const bool warmed = loggedLine(dir.path(), n / 10) >= 0;
    const double logged = loggedLine(dir.path(), n);
    const bool complete = warmed && logged >= 0;
    if (complete)
        bench::report("log_line_cached", logged, "ns/line", stdioLine(dir.path(), n), "<=3.0");
    else
        std::fprintf(stderr, "log_line_cached: FAILED, the logger dropped lines\n");
    bench::report("begin_proc_off", scopeWhileOff(n), "ns/call", emptyCall(n), "<=2.0");
    vmx::system::finalize();
    return complete ? 0 : 1;
}
