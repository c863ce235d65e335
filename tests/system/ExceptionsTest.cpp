#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"

#include <gtest/gtest.h>

using namespace vmx;

TEST(CustomException, ParametersKeepFirstNameCaseAndOrder)
{
    ECustomException e(QStringLiteral("boom"));
    e.SetParam(QStringLiteral("SQL"), QStringLiteral("select 1"));
    e.SetParam(QStringLiteral("File"), QStringLiteral("/tmp/x.db"));
    e.SetParam(QStringLiteral("sql"), QStringLiteral("select 2"));
    EXPECT_EQ(e.Names(), (QStringList{QStringLiteral("SQL"), QStringLiteral("File")}));
    EXPECT_EQ(e.GetParam(QStringLiteral("Sql")), QStringLiteral("select 2"));
    EXPECT_EQ(e.GetParam(QStringLiteral("missing")), QString());
    EXPECT_FALSE(e.IsFatal());

    QStringList fields{QStringLiteral("keep")};
    e.AddDataFields(fields);
    EXPECT_EQ(fields, (QStringList{QStringLiteral("keep"), QStringLiteral("SQL=select 2"),
                                   QStringLiteral("File=/tmp/x.db")}));

    ECustomException empty(QStringLiteral("none"));
    QStringList none;
    empty.AddDataFields(none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(StackText, ShortenAndCompact)
{
    EXPECT_EQ(ShortenStackLine(QStringLiteral("one two three four")), QStringLiteral("three four"));
    EXPECT_EQ(ShortenStackLine(QStringLiteral("  single \t")), QStringLiteral(" single"));
    EXPECT_EQ(ShortenStackLine(QString()), QStringLiteral(" "));

    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines << QStringLiteral("frame %1 mod fn%1").arg(i);
    const QString compact = CompactStackTrace(lines.join(QStringLiteral("\r\n")));
    EXPECT_EQ(compact.count(u'|'), 10);
    EXPECT_TRUE(compact.startsWith(QStringLiteral("mod fn0|mod fn1|")));
    EXPECT_EQ(CompactStackTrace(QString()), QString());
    // A stack text ends with a line break; that starts no extra, empty frame.
    EXPECT_EQ(CompactStackTrace(QStringLiteral("[0x1] a f\r\n[0x2] b g\r\n")), QStringLiteral("a f|b g"));
}

// Out of line and outside an anonymous namespace, so that its frame and its name are in the
// stack text in every build mode.
__attribute__((noinline)) QString stackTextBelowTheHeader();
QString stackTextBelowTheHeader()
{
    return DropStackTraceHeader(GetCurrentStackTrace());
}

TEST(StackText, DropHeader)
{
    EXPECT_EQ(DropStackTraceHeader(QStringLiteral("a\nb\nc")), QString());
    EXPECT_EQ(DropStackTraceHeader(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8")), QStringLiteral("7\r\n8\r\n"));

    // Our own caller is the first line left after the header.
    const QString trace = stackTextBelowTheHeader();
    EXPECT_TRUE(trace.section(QStringLiteral("\r\n"), 0, 0).contains(QStringLiteral("stackTextBelowTheHeader")))
        << qPrintable(trace);
}

TEST(ExceptionHandler, GuardedCallReportsToTheHandler)
{
    std::vector<ExceptionReport> seen;
    auto previous = SetExceptionHandler([&](const ExceptionReport &r) { seen.push_back(r); });
    GuardedCall([] {
        ECustomException e(QStringLiteral("bad thing"));
        e.SetIsFatal(true);
        throw e;
    });
    GuardedCall([] { throw std::runtime_error("plain"); });
    GuardedCall([] {});
    SetExceptionHandler(previous);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, QStringLiteral("bad thing"));
    EXPECT_TRUE(seen[0].isFatal);
    EXPECT_FALSE(seen[0].stackText.isEmpty());
    EXPECT_EQ(seen[1].message, QStringLiteral("plain"));
}

namespace {
class LinesLogger : public ILogger
{
public:
    void Log(const QString &msg, const QString &params) override { lines << msg + u'|' + params; }
    void CheckStartupTime(std::chrono::milliseconds) override {}
    QStringList lines;
};
} // namespace

// Out of line, as above, so that the stack text of the exception names it.
[[noreturn]] __attribute__((noinline)) void raiseDiskFull();
void raiseDiskFull()
{
    throw ECustomException(QStringLiteral("disk full"));
}

TEST(ExceptionHandler, DefaultHandlerLogsThroughTheFacade)
{
    auto logger = std::make_shared<LinesLogger>();
    TLogging::RegisterLogger(logger);
    const bool wasEnabled = TLogging::IsEnabled();
    TLogging::SetEnabled(true);
    auto previous = SetExceptionHandler(nullptr);
    GuardedCall([] { raiseDiskFull(); });
    SetExceptionHandler(previous);
    TLogging::SetEnabled(wasEnabled);
    TLogging::UnregisterLogger(logger);

    ASSERT_EQ(logger->lines.size(), 1);
    const QString line = logger->lines[0];
    EXPECT_TRUE(line.contains(QStringLiteral(" Unhandled exception vmx::ECustomException: disk full|"))) << qPrintable(line);
    // The compacted stack names the frame that raised it.
    EXPECT_TRUE(line.contains(QStringLiteral("raiseDiskFull"))) << qPrintable(line);
}

// Outside an anonymous namespace, so that its name is in the symbol table the stack text reads.
// Cold as a whole, so that an optimising compiler does not move its catch block into a
// separate part whose name the symbol table lacks.
[[noreturn]] __attribute__((noinline, cold)) void terminateFromDeepInside();
void terminateFromDeepInside()
{
    InstallCrashHandlers();
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        std::terminate();
    }
}

TEST(CrashHandlerDeathTest, TerminateWritesTheExceptionAndTheStackText)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(terminateFromDeepInside(), "Taviro terminated by std::runtime_error: boom(.|\n)*terminateFromDeepInside");
}
