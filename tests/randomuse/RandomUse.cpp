// The random-use test of the main window. Run under a display (xvfb-run):
//
//   taviro_random_use [--seed N] [--steps K]     draws K steps from seed N (a random seed when
//                                                none is given), replays them in a driver
//                                                process and, when the run fails, shrinks the
//                                                list to the shortest one that still fails
//   taviro_random_use --replay FILE              replays the steps of FILE (one per line)
//   --big-rows N                                 rows of the large table beside the small
//                                                databases (0: none)
//
// A run fails on a crash, a sanitizer report, an internal error handed to the program's error
// display, a window that does not answer a ping for 2 s while an idle event loop of the same
// process does (and, for a wait on the disk, a read of the disk that no cache answers), another process let to write a file the program holds a write transaction on,
// a stretch of steps that only read but changed a file, a Stop pressed during a step's work
// that did not end it or left its grid changed, or a database file whose integrity check is
// not "ok". Each driver is a process of its own, so that a crash is seen by this one;
// a step that exits starts the next driver on the same files and settings.
#include "RandomUse.h"

#include "BenchSQLite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace randomuse {
namespace {

void say(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

struct TOutcome
{
    // Empty when the run passed; otherwise what went wrong, compared when shrinking.
    QString kind;
    QString detail;
    // The step the driver had begun when it ended, -1 when none.
    int lastStep = -1;
    QString output;
};

QString firstMatch(const QString &text, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

// What each exit code of a driver that judged its own run is called, and the line of its
// output that says why (none for a hang, whose stacks say it).
struct TVerdict
{
    int code;
    const char *kind;
    const char *line;
};

const TVerdict *verdictOf(int exitCode)
{
    static const TVerdict verdicts[] = {
        {deHang, "hang", nullptr},
        {deInternalError, "internal error", "INTERNAL ERROR: [^\\n]*"},
        {deLock, "lock", "LOCK: [^\\n]*"},
        {deChanged, "changed", "CHANGED: [^\\n]*"},
        {deStopped, "stop", "STOP: [^\\n]*"},
        {deClosed, "close", "CLOSE: [^\\n]*"},
        {deDialogLoop, "dialog loop", "DIALOG LOOP: [^\\n]*"},
        {deEarlyDialog, "dialog before start", "EARLY DIALOG: [^\\n]*"},
        {deInputMoved, "input moved", "INPUT: [^\\n]*"},
        {deWarning, "warning", "WARNING: [^\\n]*"},
        {deRanTwice, "ran twice", "TWICE: [^\\n]*"},
        {deRefusedValue, "refused value", "REFUSED: [^\\n]*"},
        {deSecondInstance, "second instance", "SECOND: [^\\n]*"},
        {deInputLost, "input lost", "LOST: [^\\n]*"},
        {deIntegrity, "integrity", "^INTEGRITY [^\\n]*: (?!ok$)[^\\n]*"},
    };
    for (const TVerdict &verdict : verdicts)
        if (verdict.code == exitCode)
            return &verdict;
    return nullptr;
}

// A session bus of the run's own, on which the accessibility bus starts when the program asks
// for it (as a desktop's session starts it), ended with the run.
class TSessionBus
{
public:
    TSessionBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address=1")});
        while (!m_address.contains('\n') && m_daemon.waitForReadyRead(5000))
            m_address += m_daemon.readAllStandardOutput();
        m_address = m_address.trimmed();
    }
    ~TSessionBus()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
    QString Address() const { return QString::fromUtf8(m_address); }

private:
    QProcess m_daemon;
    QByteArray m_address;
};

class TRunner
{
public:
    TRunner(QString program, qint64 stepTimeoutMs, QString keepDir, QString bigFile)
        : m_program(std::move(program)), m_stepTimeoutMs(stepTimeoutMs), m_keepDir(std::move(keepDir)),
          m_bigFile(std::move(bigFile))
    {
    }

    TOutcome Run(const QList<TStep> &steps, bool echo)
    {
        QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/taviro-random-use-XXXXXX"));
        const QString dir = m_keepDir.isEmpty() ? temp.path() : m_keepDir;
        if (!m_keepDir.isEmpty()) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
        }
        const QString work = dir + QStringLiteral("/files");
        QDir().mkpath(work);
        const QString stepsFile = dir + QStringLiteral("/steps.txt");
        {
            QFile file(stepsFile);
            if (file.open(QIODevice::WriteOnly)) {
                QTextStream out(&file);
                for (const TStep &step : steps)
                    out << step.ToLine() << '\n';
            }
        }
        // A copy of the large table for each run: the steps write into it.
        if (!m_bigFile.isEmpty())
            QFile::copy(m_bigFile, work + QStringLiteral("/big.db"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program's data and settings stay in the run's folder.
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir + QStringLiteral("/cache"));
        // Run by hand, the sanitizers read what CTest would give them: without the list of the
        // system libraries' own lifelong allocations, a long run ends on a leak in D-Bus.
        const auto byDefault = [&env](const char *name, const QString &value) {
            if (!env.contains(QLatin1String(name)))
                env.insert(QLatin1String(name), value);
        };
        byDefault("ASAN_OPTIONS", QStringLiteral("detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"));
        byDefault("LSAN_OPTIONS", QStringLiteral("suppressions=" TAVIRO_LSAN_SUPPRESSIONS ":print_suppressions=0"));
        byDefault("UBSAN_OPTIONS", QStringLiteral("print_stacktrace=1:halt_on_error=1"));
        // A user with a screen reader: the toolkit's accessibility bridge on, over a bus of the
        // run's own.
        std::optional<TSessionBus> bus;
        if (std::any_of(steps.cbegin(), steps.cend(), [](const TStep &step) { return step.verb == u"accessible"; })) {
            bus.emplace();
            if (bus->Address().isEmpty())
                say(QStringLiteral("no session bus: the accessibility bridge has none to start on"));
            else
                env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->Address());
            env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        }
        QByteArray out, err;
        QElapsedTimer clock;
        clock.start();
        const qint64 limit = 120000 + m_stepTimeoutMs * steps.size();
        bool timedOut = false;
        QProcess process;
        int first = 0;
        // One driver after another while a step exits the program in the middle of the list.
        for (;;) {
            process.setProcessEnvironment(env);
            process.start(m_program, {QStringLiteral("--drive"), stepsFile, work, QString::number(first)});
            const qsizetype from = out.size();
            while (!process.waitForFinished(200)) {
                out += process.readAllStandardOutput();
                err += process.readAllStandardError();
                if (echo)
                    flushLines(out);
                if (process.state() == QProcess::NotRunning)
                    break;
                if (clock.elapsed() > limit) {
                    timedOut = true;
                    process.kill();
                    process.waitForFinished();
                    break;
                }
            }
            out += process.readAllStandardOutput();
            err += process.readAllStandardError();
            if (timedOut || process.exitStatus() != QProcess::NormalExit || process.exitCode() != deRestart)
                break;
            static const QRegularExpression restart(QStringLiteral("^RESTART AT (\\d+)$"), QRegularExpression::MultilineOption);
            const QRegularExpressionMatch match = restart.match(QString::fromUtf8(out.mid(from)));
            if (!match.hasMatch())
                break;
            first = match.captured(1).toInt();
        }
        if (echo) {
            flushLines(out, true);
            m_echoed = 0;
        }
        TOutcome outcome;
        outcome.output = QString::fromUtf8(out) + QString::fromUtf8(err);
        const QString errText = QString::fromUtf8(err);
        const QString outText = QString::fromUtf8(out);
        static const QRegularExpression stepLine(QStringLiteral("^STEP (\\d+):"), QRegularExpression::MultilineOption);
        for (auto it = stepLine.globalMatch(outText); it.hasNext();)
            outcome.lastStep = it.next().captured(1).toInt();
        const QString asan = firstMatch(errText, QRegularExpression(QStringLiteral("ERROR: AddressSanitizer: [\\w-]+")));
        const QString ubsan = firstMatch(errText, QRegularExpression(QStringLiteral("runtime error: [^\\n]*")));
        const bool leak = errText.contains(QLatin1String("ERROR: LeakSanitizer"));
        if (!asan.isEmpty()) {
            outcome.kind = QStringLiteral("sanitizer: ") + asan.mid(7);
        } else if (!ubsan.isEmpty()) {
            outcome.kind = QStringLiteral("sanitizer: undefined behaviour");
            outcome.detail = ubsan;
        } else if (timedOut) {
            outcome.kind = QStringLiteral("no end");
        } else if (process.exitStatus() == QProcess::CrashExit) {
            outcome.kind = QStringLiteral("crash");
        } else if (const TVerdict *verdict = verdictOf(process.exitCode())) {
            outcome.kind = QLatin1String(verdict->kind);
            if (verdict->line)
                outcome.detail = firstMatch(outText, QRegularExpression(QLatin1String(verdict->line), QRegularExpression::MultilineOption));
        } else if (leak) {
            outcome.kind = QStringLiteral("sanitizer: leak");
        } else if (process.exitCode() != 0) {
            outcome.kind = QStringLiteral("exit code %1").arg(process.exitCode());
        }
        if (!m_keepDir.isEmpty())
            temp.setAutoRemove(true);
        return outcome;
    }

private:
    void flushLines(const QByteArray &out, bool all = false)
    {
        qsizetype end = all ? out.size() : out.lastIndexOf('\n') + 1;
        if (end > m_echoed) {
            std::fwrite(out.constData() + m_echoed, 1, size_t(end - m_echoed), stdout);
            std::fflush(stdout);
            m_echoed = end;
        }
    }

    QString m_program;
    qint64 m_stepTimeoutMs;
    QString m_keepDir;
    QString m_bigFile;
    qsizetype m_echoed = 0;
};

// The shortest list found that fails the same way: first everything after the step the driver
// was in when it failed (not for a fault the end of the run finds), then chunks, halving.
QList<TStep> shrink(TRunner &runner, QList<TStep> steps, const TOutcome &failure, int budget)
{
    const auto failsAlike = [&](const QList<TStep> &candidate) {
        if (budget-- <= 0)
            return false;
        const TOutcome outcome = runner.Run(candidate, false);
        say(QStringLiteral("  %1 steps: %2").arg(candidate.size()).arg(outcome.kind.isEmpty() ? QStringLiteral("passes") : outcome.kind));
        return outcome.kind == failure.kind;
    };
    if (failure.kind != u"integrity" && failure.lastStep >= 0 && failure.lastStep + 1 < steps.size()) {
        const QList<TStep> head = steps.mid(0, failure.lastStep + 1);
        if (failsAlike(head))
            steps = head;
    }
    int parts = 2;
    while (steps.size() >= 2 && budget > 0) {
        const qsizetype chunk = (steps.size() + parts - 1) / parts;
        bool reduced = false;
        for (qsizetype start = 0; start < steps.size() && budget > 0; start += chunk) {
            QList<TStep> candidate = steps.mid(0, start) + steps.mid(start + chunk);
            if (!candidate.isEmpty() && failsAlike(candidate)) {
                steps = candidate;
                parts = std::max(parts - 1, 2);
                reduced = true;
                break;
            }
        }
        if (!reduced) {
            if (parts >= steps.size())
                break;
            parts = int(std::min<qsizetype>(steps.size(), qsizetype(parts) * 2));
        }
    }
    return steps;
}

// How many steps of each kind ran, found nothing to act on, or met their command disabled, as
// each driver said after each step.
void sayTallies(const QString &output)
{
    struct TSum
    {
        int ran = 0, skipped = 0, disabled = 0;
    };
    QMap<QString, TSum> sums;
    static const QRegularExpression line(QStringLiteral("^TALLY (\\S+) (ran|nothing|disabled)$"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        TSum &sum = sums[match.captured(1)];
        const QString outcome = match.captured(2);
        ++(outcome == u"ran" ? sum.ran : outcome == u"nothing" ? sum.skipped : sum.disabled);
    }
    say(QStringLiteral("%1 %2 %3 %4").arg(QStringLiteral("step"), -20).arg(QStringLiteral("ran"), 6).arg(QStringLiteral("nothing"), 8).arg(QStringLiteral("disabled"), 9));
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        say(QStringLiteral("%1 %2 %3 %4").arg(it.key(), -20).arg(it->ran, 6).arg(it->skipped, 8).arg(it->disabled, 9));
}

// The large table of the bench programs' cache (made there the first time), or empty.
QString bigTable(qint64 rows)
{
    if (rows <= 0)
        return QString();
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    QString file;
    {
        vmx::TSQLite3Driver driver;
        if (driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)))
            file = bench::rowsFixture(driver, rows);
    }
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return file;
}

int usage()
{
    say(QStringLiteral("usage: taviro_random_use [--seed N] [--steps K] [--replay FILE] [--no-shrink] "
                       "[--shrink-budget RUNS] [--keep DIR] [--out FILE] [--big-rows N]"));
    return deUsage;
}

} // namespace
} // namespace randomuse

using namespace randomuse;

int main(int argc, char **argv)
{
    if (argc >= 4 && QLatin1String(argv[1]) == QLatin1String("--drive"))
        return RunDriver(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         argc >= 5 ? std::atoi(argv[4]) : 0);
    if (argc >= 4 && QLatin1String(argv[1]) == QLatin1String("--second"))
        return RunSecondInstance(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc >= 3 && QLatin1String(argv[1]) == QLatin1String("--fingerprints")) {
        QCoreApplication app(argc, argv);
        return RunFingerprints(QString::fromLocal8Bit(argv[2]), QCoreApplication::arguments().mid(3));
    }
    if (argc >= 4 && QLatin1String(argv[1]) == QLatin1String("--writer")) {
        QCoreApplication app(argc, argv);
        return RunWriter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    if (argc >= 4 && QLatin1String(argv[1]) == QLatin1String("--outside")) {
        QCoreApplication app(argc, argv);
        return RunOutside(QString::fromLocal8Bit(argv[2]), QString::fromUtf8(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 0);
    }

    QCoreApplication app(argc, argv);
    std::optional<quint64> seed;
    int count = 200;
    QString replay, keep, outFile;
    bool shrinkIt = true;
    int budget = 60;
    qint64 bigRows = 5'000'000;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const QString value = args.value(i + 1);
        if (a == u"--seed" && i + 1 < args.size()) {
            seed = value.toULongLong();
            ++i;
        } else if (a == u"--steps" && i + 1 < args.size()) {
            count = value.toInt();
            ++i;
        } else if (a == u"--replay" && i + 1 < args.size()) {
            replay = value;
            ++i;
        } else if (a == u"--keep" && i + 1 < args.size()) {
            keep = value;
            ++i;
        } else if (a == u"--out" && i + 1 < args.size()) {
            outFile = value;
            ++i;
        } else if (a == u"--shrink-budget" && i + 1 < args.size()) {
            budget = value.toInt();
            ++i;
        } else if (a == u"--big-rows" && i + 1 < args.size()) {
            bigRows = value.toLongLong();
            ++i;
        } else if (a == u"--no-shrink") {
            shrinkIt = false;
        } else {
            return usage();
        }
    }

    QList<TStep> steps;
    QString origin;
    if (!replay.isEmpty()) {
        if (!ReadSteps(replay, steps)) {
            say(QStringLiteral("cannot read ") + replay);
            return deUsage;
        }
        origin = QStringLiteral("replay ") + replay;
    } else {
        if (!seed)
            seed = QRandomGenerator::system()->generate64() % 1000000000ull;
        steps = GenerateSteps(*seed, count);
        origin = QStringLiteral("seed %1").arg(*seed);
    }
    say(QStringLiteral("RANDOM USE: %1, %2 steps").arg(origin).arg(steps.size()));

    const QString big = bigTable(bigRows);
    if (bigRows > 0 && big.isEmpty())
        say(QStringLiteral("the large table could not be made: the runs go without it"));
    TRunner runner(QCoreApplication::applicationFilePath(), 10000, keep, big);
    const TOutcome outcome = runner.Run(steps, true);
    sayTallies(outcome.output);
    if (outcome.kind.isEmpty()) {
        say(QStringLiteral("PASSED: %1").arg(origin));
        return 0;
    }
    // What the driver and the sanitizers said last; a sanitizer's report whole, its stacks are
    // longer than that.
    const QStringList lines = outcome.output.split(u'\n');
    say(lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(u'\n'));
    if (const qsizetype from = outcome.output.indexOf(QLatin1String("ERROR: AddressSanitizer")); from >= 0)
        say(outcome.output.mid(from, outcome.output.indexOf(QLatin1String("SUMMARY:"), from) - from));
    say(QStringLiteral("FAILED: %1: %2 %3 (at step %4)").arg(origin, outcome.kind, outcome.detail).arg(outcome.lastStep));
    QList<TStep> shortest = steps;
    if (shrinkIt) {
        say(QStringLiteral("shrinking..."));
        shortest = shrink(runner, steps, outcome, budget);
    }
    say(QStringLiteral("FAILED: %1: %2; the shortest list that still fails (%3 steps):")
            .arg(origin, outcome.kind)
            .arg(shortest.size()));
    QString text;
    for (const TStep &step : shortest)
        text += step.ToLine() + u'\n';
    say(text.trimmed());
    if (outFile.isEmpty())
        outFile = QStringLiteral("random-use-failure.steps");
    QFile out(outFile);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QByteArray("# ") + origin.toUtf8() + ": " + outcome.kind.toUtf8() + '\n' + text.toUtf8());
        say(QStringLiteral("written to %1; replay: xvfb-run -a %2 --replay %1")
                .arg(QFileInfo(outFile).absoluteFilePath(), QCoreApplication::applicationFilePath()));
    }
    return 1;
}
