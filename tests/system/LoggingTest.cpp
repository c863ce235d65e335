/*
 * Tests the logging facade, the file logger behind it and a stopwatch. Calls on TLogging pass
 * through a global switch and a list of registered loggers, and a recording logger shows what
 * arrives there. The file logger tests follow a line through the pending queue to the writer
 * thread and the file, including failing and blocked files. Cached lines reach the file later, so
 * those tests poll or destroy the logger before reading, while uncached lines can be read at once.
 * Hand-driven clocks and counters make the times exact.
 */
#include "TestSupport.h"
#include "Vmx.FileLogger.h"
#include "Vmx.HiresTimer.h"
#include "Vmx.Logging.h"

#include <QFile>
#include <QObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vmx;
using namespace std::chrono;
using testing_support::TempDir;
using testing_support::waitUntil;

namespace {

// Keeps what the facade delivers in plain lists without locking, so a test must join its worker
// threads before it reads them.
class RecordingLogger : public ILogger
{
public:
    // The bar separates message from parameters, so an empty parameter string still shows as a
    // trailing "|".
    void Log(const QString &msg, const QString &params) override { lines << msg + u'|' + params; }
    void CheckStartupTime(milliseconds maxTime) override { checks << int(maxTime.count()); }
    QStringList lines;
    QList<int> checks;
};

// Each test starts with a fresh facade: no loggers, logging off, the sequence at 0.
class Logging : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The facade is global state. Finalizing first drops whatever an earlier test left, and
        // TearDown repeats the pair so that nothing registered here stays behind.
        logging::finalize();
        logging::initialize();
    }
    void TearDown() override
    {
        logging::finalize();
        logging::initialize();
    }
};

// Strips the thread column so lines compare exactly.
QString withoutThread(const QString &line)
{
    // Matches the padded thread id, the main flag and the space after it: "      4321 main=True
    // work" becomes "work".
    static const QRegularExpression thread(QStringLiteral("^ *\\d+ main=(True|False) "));
    return QString(line).remove(thread);
}

// A file that can't be opened reads as empty text, so a polling test can start before the writer
// has created it.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A monotonic clock the test moves by hand.
struct ManualClock
{
    // The counter is shared, so the clock function handed to a logger keeps following it and stays
    // valid even if it outlives this struct. It starts at one second rather than zero, so elapsed
    // times come out right only if the logger measures from its own start. Being atomic, it may be
    // read on another thread while the test advances it.
    std::shared_ptr<std::atomic<qint64>> ns = std::make_shared<std::atomic<qint64>>(1'000'000'000);
    TFileLogger::Clock clock() const
    {
        // Captures the shared pointer by value, not this struct.
        return [ns = ns] { return nanoseconds(ns->load()); };
    }
    void advance(nanoseconds d) { *ns += d.count(); }
};

} // namespace

TEST_F(Logging, SwitchedOffDeliversNothingAndBeginProcIsNull)
{
    auto logger = std::make_shared<RecordingLogger>();
    TLogging::RegisterLogger(logger);
    TLogging::Log(QStringLiteral("lost"));
    // With logging off there is no scope object, so callers must be ready for a null result.
    EXPECT_EQ(TLogging::BeginProc(QStringLiteral("Open")), nullptr);
    TLogging::CheckStartupTime(milliseconds(1));
    EXPECT_TRUE(logger->lines.isEmpty());
    EXPECT_TRUE(logger->checks.isEmpty());

    // No sequence number was consumed while off.
    TLogging::SetEnabled(true);
    { auto scope = TLogging::BeginProc(QStringLiteral("Open")); }
    // One line for entering and one for leaving: the scope object dies at the end of the inner
    // block and writes the second.
    ASSERT_EQ(logger->lines.size(), 2);
    // The number is still 0, which shows that the BeginProc call made while logging was off did
    // not take one.
    EXPECT_EQ(withoutThread(logger->lines[0]), QStringLiteral("Open enter 0000000000|"));
}

TEST_F(Logging, LineCarriesThreadAndReachesEveryLoggerInOrder)
{
    auto a = std::make_shared<RecordingLogger>();
    auto b = std::make_shared<RecordingLogger>();
    TLogging::RegisterLogger(a);
    TLogging::RegisterLogger(b);
    // Registering the same logger again is allowed and gives it each line once per registration.
    TLogging::RegisterLogger(a);
    TLogging::SetEnabled(true);
    TLogging::Log(QStringLiteral("Program started"), QStringLiteral("p=1"));
    ASSERT_EQ(a->lines.size(), 2); // registered twice
    ASSERT_EQ(b->lines.size(), 1);
    // The main thread's id is the process id.
    EXPECT_EQ(a->lines[0], QStringLiteral("%1 main=True Program started|p=1").arg(qlonglong(getpid()), 10));

    QString fromWorker;
    std::thread([&] {
        TLogging::Log(QStringLiteral("worker"));
        // Copied inside the worker; the join below makes the value ready for the main thread to
        // read.
        fromWorker = b->lines.last();
    }).join();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ *\\d+ main=False worker\\|$")).match(fromWorker).hasMatch()) << qPrintable(fromWorker);

    TLogging::UnregisterLogger(a); // the first occurrence only
    TLogging::Log(QStringLiteral("after"));
    // Two lines from the first call, two from the worker and one after a single registration was
    // removed make 5. The other logger saw each of the three calls once.
    EXPECT_EQ(a->lines.size(), 5); // still registered once
    EXPECT_EQ(b->lines.size(), 3);
}

TEST_F(Logging, NestedScopesNumberUpAndExitRepeatsTheEnterNumber)
{
    auto logger = std::make_shared<RecordingLogger>();
    TLogging::RegisterLogger(logger);
    TLogging::SetEnabled(true);
    {
        auto outer = TLogging::BeginProc(QStringLiteral("Outer"), QStringLiteral("x"));
        auto inner = TLogging::BeginProc(QStringLiteral("Inner"));
        // Resetting inner writes nothing while this copy still holds the scope, so "work" comes
        // before the inner exit. At the closing brace the locals are destroyed in reverse order,
        // which ends the inner scope before the outer one.
        auto copy = inner; // the scope ends with its last reference
        inner.reset();
        TLogging::Log(QStringLiteral("work"));
    }
    QStringList lines;
    for (const QString &l : logger->lines)
        lines << withoutThread(l);
    // The exit line repeats both the number and the parameters of its enter line. "exit" is
    // followed by two spaces so that the numbers line up with those after "enter".
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Outer enter 0000000000|x"), QStringLiteral("Inner enter 0000000001|"),
                                  QStringLiteral("work|"), QStringLiteral("Inner exit  0000000001|"),
                                  QStringLiteral("Outer exit  0000000000|x")}));
}

TEST_F(Logging, ObjectLinesNameAddressAndClassAndNilForNull)
{
    auto logger = std::make_shared<RecordingLogger>();
    TLogging::RegisterLogger(logger);
    TLogging::SetEnabled(true);
    QObject object;
    TLogging::Log(&object, QStringLiteral("created"));
    // The pointer needs a type so that the overload for objects is chosen. For null, "nil"
    // replaces both address and class name.
    const QObject *none = nullptr;
    TLogging::Log(none, QStringLiteral("gone"), QStringLiteral("p"));
    ASSERT_EQ(logger->lines.size(), 2);
    // The address is printed in decimal.
    EXPECT_EQ(withoutThread(logger->lines[0]),
              QStringLiteral("%1 QObject created|").arg(qint64(reinterpret_cast<qintptr>(&object))));
    EXPECT_EQ(withoutThread(logger->lines[1]), QStringLiteral("nil gone|p"));
}

TEST(FileLogger, ElapsedColumnWrapsAtADayAndRoundsHalfToEven)
{
    struct Case { nanoseconds in; const char *text; };
    // Halves go to the even neighbour: 0.5 ms gives 0 and 1.5 ms gives 2. 25 hours wrap to 01. The
    // last case rounds 59.9996 seconds up to a full day, which has to wrap to zero instead of
    // showing 24:00:00.000.
    const Case cases[] = {
        {nanoseconds(0), "00:00:00.000"},
        {nanoseconds(499'999), "00:00:00.000"},
        {nanoseconds(500'000), "00:00:00.000"},
        {nanoseconds(1'500'000), "00:00:00.002"},
        {hours(25) + minutes(2) + seconds(3) + milliseconds(45), "01:02:03.045"},
        {hours(23) + minutes(59) + seconds(59) + microseconds(999'600), "00:00:00.000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatLogElapsed(c.in), QString::fromLatin1(c.text)) << c.in.count();
}

TEST(FileLogger, LinesHaveTheExactLayoutAndTheWriterFlushesThem)
{
    TempDir dir;
    ManualClock clock;
    // The logger takes its start time from this clock, so the advances below are the only time
    // that passes for it.
    auto logger = std::make_shared<TFileLogger>(clock.clock());
    logger->SetFolder(dir.path()); // without a trailing delimiter: one is added
    logger->SetFileName(QStringLiteral("run.log"));
    const QString path = dir.file(QStringLiteral("run.log"));

    // The first column is the total since the start and the second the time since the previous
    // line, each rounded by itself. After 0.4 ms both show 0. After 2.5 ms more the total of 2.9
    // ms shows as .003 while the step shows as 2. The final 1234 seconds are 20 minutes and 34
    // seconds.
    clock.advance(microseconds(400));
    logger->Log(QStringLiteral("%1 main=True Program started").arg(7, 10), QString());
    clock.advance(microseconds(2'500)); // 2.5 ms since the previous line: rounds to 2
    logger->Log(QStringLiteral("second"), QString::fromUtf8("a=b \xC3\xBC\xF0\x9F\x98\x80"));
    clock.advance(seconds(1234));
    logger->Log(QStringLiteral("late"), QString());

    // The writer thread works in the background, so the test waits for three complete lines before
    // it compares any.
    ASSERT_TRUE(waitUntil([&] { return readFile(path).count(QStringLiteral("\r\n")) == 3; }));
    const QStringList lines = readFile(path).split(QStringLiteral("\r\n"));
    // Message and parameters are joined by a space even when the parameters are empty, which
    // explains the trailing space.
    EXPECT_EQ(lines[0], QStringLiteral("00:00:00.000          0          7 main=True Program started "));
    EXPECT_EQ(lines[1], QString::fromUtf8("00:00:00.003          2 second a=b \xC3\xBC\xF0\x9F\x98\x80"));
    EXPECT_EQ(lines[2], QStringLiteral("00:20:34.003     1234000 late "));
    // The text ends with a line break, so the split leaves one empty piece after the last line.
    EXPECT_EQ(lines[3], QString());
}

TEST(FileLogger, NothingLoggedMeansNoFileAndUncachedWritesAtOnce)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("x.log"));
    {
        TFileLogger logger;
        logger.SetFolder(dir.path() + u'/');
        logger.SetFileName(QStringLiteral("x.log"));
    }
    EXPECT_FALSE(QFile::exists(path));

    TFileLogger logger;
    logger.SetFolder(dir.path() + u'/');
    logger.SetFileName(QStringLiteral("x.log"));
    // Without caching the line is in the file when Log returns, so the checks below read it
    // without waiting.
    logger.SetCached(false);
    logger.Log(QStringLiteral("now"), QString());
    EXPECT_TRUE(readFile(path).endsWith(QStringLiteral(" now \r\n")));
    // A new log file must not be readable by the group or by others.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    logger.SetEnabled(false);
    logger.Log(QStringLiteral("dropped"), QString());
    logger.SetEnabled(true);
    logger.Log(QStringLiteral("again"), QString());
    const QString text = readFile(path);
    EXPECT_FALSE(text.contains(QStringLiteral("dropped")));
    // The line logged while disabled is gone for good and not written after enabling: only "now"
    // and "again" are there.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 2);
}

TEST(FileLogger, FailedAppendKeepsTheWriterAliveAndLosesNothing)
{
    TempDir dir;
    // A file where the log folder should be: every append fails.
    QFile blocker(dir.file(QStringLiteral("blocked")));
    // Creates an ordinary file. Used as a folder, it makes opening x.log inside it fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto logger = std::make_unique<TFileLogger>();
    logger->SetFolder(blocker.fileName());
    logger->SetFileName(QStringLiteral("x.log"));
    logger->Log(QStringLiteral("first"), QString());
    // Switches to immediate writing while the first line can't be written. The next call must
    // neither throw nor lose its own line.
    logger->SetCached(false);
    EXPECT_NO_THROW(logger->Log(QStringLiteral("uncached while broken"), QString()));
    logger->SetCached(true);
    // Give the writer a few rounds of failing.
    std::this_thread::sleep_for(milliseconds(120));

    // Pointing the logger at a usable folder lets the waiting lines go out. They must arrive in
    // the order in which they were logged, ahead of the new one.
    logger->SetFolder(dir.path());
    logger->Log(QStringLiteral("second"), QString());
    const QString path = dir.file(QStringLiteral("x.log"));
    ASSERT_TRUE(waitUntil([&] { return readFile(path).contains(QStringLiteral("second")); }));
    const QString text = readFile(path);
    EXPECT_LT(text.indexOf(QStringLiteral(" first ")), text.indexOf(QStringLiteral(" uncached while broken ")));
    EXPECT_LT(text.indexOf(QStringLiteral(" uncached while broken ")), text.indexOf(QStringLiteral(" second ")));
}

TEST(FileLogger, DestructionWritesWhatIsPending)
{
    TempDir dir;
    {
        TFileLogger logger;
        logger.SetFolder(dir.path());
        logger.SetFileName(QStringLiteral("x.log"));
        for (int i = 0; i < 100; ++i)
            logger.Log(QStringLiteral("line %1").arg(i), QString());
    }
    // Read without polling, because the destructor must have written the queue before it returned.
    const QStringList lines = readFile(dir.file(QStringLiteral("x.log"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 100);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" line 99 ")));
}

// The log file is a pipe nobody reads until the end: the writer blocks in its first append and
// the queue fills past its cap. The main thread runs the user interface and must not wait on
// that disk; a worker may wait once for the writer, not at every line.
TEST(FileLogger, AFullQueueBehindASlowFileDoesNotHoldTheLoggingThreads)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("slow.log"));
    // Only the owner may open the pipe. Its limited buffer makes the writer's append block once it
    // is full, just as a very slow disk would.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opened first so that the writer's open does not wait for a reader.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    auto logger = std::make_unique<TFileLogger>();
    logger->SetFolder(dir.path());
    logger->SetFileName(QStringLiteral("slow.log"));
    const QString filler(80, u'x');
    // Enough to fill the pipe and block the writer in its append.
    for (int i = 0; i < 2000; ++i)
        logger->Log(QStringLiteral("early %1").arg(i), filler);
    // Gives the writer time to fill the pipe and get stuck, so that the timed part starts with a
    // blocked writer.
    std::this_thread::sleep_for(milliseconds(200));

    // A half-second wait at each of these 100 lines would add up to 50 seconds, well over the 20
    // allowed below.
    constexpr int overCap = 100;
    // Logs more lines than the queue may hold, so each call passes the cap whatever the earlier
    // lines left in it.
    const auto fill = [&](const QString &tag) {
        for (int i = 0; i < TFileLogger::MaxPendingLines + overCap; ++i)
            logger->Log(tag + QString::number(i), QString());
    };
    auto started = steady_clock::now();
    fill(QStringLiteral("main "));
    // Waiting on the disk at each of the lines past the cap would take overCap half-seconds.
    EXPECT_LT(steady_clock::now() - started, seconds(20)) << "the main thread waited for the log's disk";

    started = steady_clock::now();
    // Runs the same load off the main thread. The limit leaves room for the one wait a worker is
    // allowed.
    std::thread(fill, QStringLiteral("worker ")).join();
    EXPECT_LT(steady_clock::now() - started, seconds(20)) << "a worker waited for the log's disk at every line";

    // Now the reader catches up; the writer says how many lines it had to drop.
    std::atomic<bool> done{false};
    QByteArray text;
    // Empties the pipe on its own thread, which must be running before the logger is destroyed
    // because the final flush needs a reader to make progress.
    std::thread drain([&] {
        char buffer[65536];
        for (;;) {
            // The descriptor is non-blocking, so an empty pipe gives an error and a pipe without a
            // writer gives 0. Since 0 can also mean that the writer just hasn't opened the pipe,
            // it ends the loop only once done is set.
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, n);
            else if (n == 0 && done)
                break;
            else
                std::this_thread::sleep_for(milliseconds(1));
        }
    });
    // Destroying the logger writes what is still queued. Only afterwards is done set, so the drain
    // can't stop before the last bytes.
    logger.reset();
    done = true;
    drain.join();
    ::close(reader);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d+ log lines were lost\r\n")).match(QString::fromUtf8(text)).hasMatch());
    // The very last line must survive, so the lines dropped at the cap are not the newest ones.
    EXPECT_TRUE(text.endsWith(QStringLiteral(" worker %1 \r\n").arg(TFileLogger::MaxPendingLines + overCap - 1).toUtf8()));
}

TEST(FileLogger, SlowStartupIsReportedOnlyBeyondTheLimit)
{
    TempDir dir;
    ManualClock clock;
    TFileLogger logger(clock.clock());
    logger.SetFolder(dir.path());
    logger.SetFileName(QStringLiteral("x.log"));
    logger.SetCached(false);
    clock.advance(milliseconds(1500));
    logger.CheckStartupTime(milliseconds(2000));
    // 1.5 seconds is within the limit of 2, so nothing is written and no file appears.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("x.log"))));
    clock.advance(milliseconds(1000));
    logger.CheckStartupTime(milliseconds(2000));
    // At 2.5 seconds the report is written like any other line, which is why the time stands in
    // the prefix as well as in the message.
    EXPECT_EQ(readFile(dir.file(QStringLiteral("x.log"))),
              QStringLiteral("00:00:02.500       2500 Slow startup detected: 00:00:02.500    \r\n"));
}

TEST_F(Logging, ManyThreadsKeepTheirOwnOrderInTheFile)
{
    TempDir dir;
    auto logger = std::make_shared<TFileLogger>();
    logger->SetFolder(dir.path());
    logger->SetFileName(QStringLiteral("x.log"));
    TLogging::RegisterLogger(logger);
    TLogging::SetEnabled(true);
    constexpr int threads = 4, perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                TLogging::Log(QStringLiteral("t%1 %2").arg(t).arg(i));
        });
    for (auto &w : workers)
        w.join();
    // The facade holds a reference of its own. It has to be released first, or the reset below
    // would not destroy the logger and the file could be read too early.
    TLogging::UnregisterLogger(logger);
    logger.reset(); // the last reference: the writer stops after its final flush

    const QStringList lines = readFile(dir.file(QStringLiteral("x.log"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), threads * perThread);
    // Holds the next number expected from each thread. Lines of different threads may mix freely,
    // but each thread's own must run 0, 1, 2 and so on without gaps.
    std::vector<int> next(threads, 0);
    static const QRegularExpression tail(QStringLiteral(" t(\\d) (\\d+) $"));
    for (const QString &line : lines) {
        const auto m = tail.match(line);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(line);
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++);
    }
}

TEST(Stopwatch, AccumulatesAcrossPausesAndNeedsAFrequency)
{
    auto ticks = std::make_shared<qint64>(0);
    // 10,000 ticks per second makes 10 ticks a millisecond. The counter is global, so the previous
    // one is kept and put back at the end of the test.
    PerformanceCounter previous = SetPerformanceCounter({[ticks] { return *ticks; }, 10'000});
    THiresTimer timer;
    StopwatchStart(timer);
    *ticks += 25; // 2.5 ms: truncated
    // 25 ticks are 2.5 ms, and the fraction is cut off rather than rounded.
    EXPECT_EQ(StopwatchSinceStart(timer), 2);
    *ticks += 75;
    StopwatchStop(timer);
    // 25 + 75 = 100 ticks, stored as 10 ms.
    EXPECT_EQ(timer.Accumulated, 10);
    *ticks += 1'000'000; // the pause does not count
    StopwatchResume(timer);
    *ticks += 50;
    // The 10 ms from before the pause plus 50 ticks, or 5 ms, since resuming.
    EXPECT_EQ(StopwatchElapsed(timer), 15);
    EXPECT_EQ(StopwatchElapsed(timer), 15); // reading does not stop it
    // A reading also leaves the latest counter value in the timer.
    EXPECT_EQ(timer.CurrentCount, *ticks);
    EXPECT_EQ(FormatMilliseconds(StopwatchElapsed(timer)), QStringLiteral("15 ms"));

    SetPerformanceCounter({[ticks] { return *ticks; }, 0});
    *ticks += 1'000'000;
    // With a frequency of 0 ticks can't be converted, so the result is 0 however far the counter
    // has moved.
    EXPECT_EQ(StopwatchSinceStart(timer), 0);
    SetPerformanceCounter(previous);
}
