// Cost of one logged line on the caller's thread with the cached file logger (the default): the
// caller only formats the line and queues it, the writer thread touches the disk every 50 ms.
// The reference formats the same text and writes it through a buffered stdio stream to a file,
// the cheapest way to get a line into a file. Also the cost of a BeginProc scope while logging
// is off, beside a call that does nothing with the same argument and result.
#include "BenchSupport.h"

#include "Vmx.FileLogger.h"
#include "Vmx.Logging.h"
#include "Vmx.System.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Nanoseconds per line through the facade into a cached file logger.
double loggedLine(const QString &folder, int n)
{
    auto logger = std::make_shared<vmx::TFileLogger>();
    logger->SetFolder(folder);
    logger->SetFileName(QStringLiteral("bench.log"));
    vmx::TLogging::RegisterLogger(logger);
    vmx::TLogging::SetEnabled(true);
    bench::Timer timer;
    for (int i = 0; i < n; ++i)
        vmx::TLogging::Log(QStringLiteral("Executing statement %1").arg(i), QStringLiteral("main"));
    const double seconds = timer.seconds();
    vmx::TLogging::SetEnabled(false);
    vmx::TLogging::UnregisterLogger(logger);
    return seconds * 1e9 / n;
}

double stdioLine(const QString &folder, int n)
{
    std::FILE *file = std::fopen(QFile::encodeName(folder + QStringLiteral("/ref.log")).constData(), "ab");
    if (!file)
        return 0;
    bench::Timer timer;
    for (int i = 0; i < n; ++i) {
        const QByteArray line = QStringLiteral("00:00:00.000          0 %1 main=True Executing statement %2 main\r\n")
                                    .arg(1234, 10)
                                    .arg(i)
                                    .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), file);
    }
    std::fclose(file);
    return timer.seconds() * 1e9 / n;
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
    loggedLine(dir.path(), n / 10); // warm-up
    const double logged = loggedLine(dir.path(), n);
    const double reference = stdioLine(dir.path(), n);
    bench::report("log_line_cached", logged, "ns/line", reference, "<=3.0");
    bench::report("begin_proc_off", scopeWhileOff(n), "ns/call", emptyCall(n), "<=2.0");
    vmx::system::finalize();
    return 0;
}
