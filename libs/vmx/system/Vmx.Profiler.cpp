/*
 * Times nested calls on the main thread and sums them per title into a CSV report. BeginProc hands
 * out a shared scope object that pushes itself on a stack and reads the counter; when its last
 * reference goes, EndCall reads the counter again, credits the caller and adds the figures to the
 * title's entry. Scopes hold the shared state weakly, so one that outlives the profiler drops its
 * measurement. The mutex in that state covers the stack and the entries. StartProfiler makes the
 * folder, clears out old reports and installs the profiler, whose destruction writes the report.
 */
#include "Vmx.Profiler.h"

#include "Vmx.Containers.Hash.h"
#include "Vmx.Containers.LIFO.h"
#include "Vmx.AppFolders.h"
#include "Vmx.Exceptions.h"
#include "Vmx.IniFile.h"
#include "Vmx.System.AppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <mutex>

namespace vmx {

namespace {

class TFunctionCall;

} // namespace

struct TProfiler::State
{
    explicit State(PerformanceCounter counter) : counter(std::move(counter)) {}

    void EndCall(TFunctionCall *call);

    // Calls open and close on the main thread; the lock only guards against a scope that a
    // caller released elsewhere.
    mutable std::mutex mutex;
    PerformanceCounter counter;
    THashContainer entries{true};
    TLIFO<TFunctionCall> stack{false};
    QString folder;
    QString fileName;
};

namespace {

class TFunctionCall
{
public:
    TFunctionCall(const std::shared_ptr<TProfiler::State> &state, QString title)
        : m_state(state), m_title(std::move(title))
    {
        std::lock_guard lock(state->mutex);
        state->stack.Push(this);
        // Read last, so that waiting for the lock and pushing are charged to the caller and not to
        // this call.
        m_start = state->counter.read();
    }
    TFunctionCall(const TFunctionCall &) = delete;
    TFunctionCall &operator=(const TFunctionCall &) = delete;
    ~TFunctionCall()
    {
        // A profiler that has ended records nothing more.
        if (const auto state = m_state.lock())
            GuardedCall([&] { state->EndCall(this); });
    }

    const QString &Title() const { return m_title; }

    std::weak_ptr<TProfiler::State> m_state;
    QString m_title;
    qint64 m_start = 0;
    qint64 m_stop = 0;
    qint64 m_children = 0; // the summed inclusive time of the direct sub-calls
};

// Doubles inner quotes and wraps the text, so that a title with commas stays one column: Load "a"
// becomes "Load ""a""".
QString csvText(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

// Own time is inclusive time less that of the direct sub-calls. A call from tick 0 to 100 with a
// sub-call from 20 to 50 adds 100 to FTotalTime and 70 to FTime, because the sub-call put its 30
// into m_children when it closed. A recursive title adds its inner calls to FTotalTime again.
void TProfiler::State::EndCall(TFunctionCall *call)
{
    QString misplaced;
    {
        std::lock_guard lock(mutex);
        call->m_stop = counter.read();
        TFunctionCall *top = stack.Peek();
        TFunctionCall *caller = nullptr;
        if (top == call) {
            stack.Pop();
            caller = stack.Peek();
        } else {
            // Taken out where it lies, so that the calls still open close normally.
            misplaced = QStringLiteral("Expected \"%1\", found \"%2\" on stack").arg(call->Title(), top ? top->Title() : QString());
            // Looked up before Extract, which takes away the position the caller is found from.
            caller = stack.Below(call);
            if (!stack.Extract(call))
                return;
        }
        const qint64 inclusive = call->m_stop - call->m_start;
        if (caller)
            caller->m_children += inclusive;

        auto *entry = static_cast<TProfilerEntry *>(entries.GetFirst(call->Title()));
        if (!entry) {
            entry = new TProfilerEntry(call->Title());
            entries.Add(entry);
        }
        entry->FCalls += 1;
        entry->FTime += inclusive - call->m_children;
        entry->FTotalTime += inclusive;
    }
    // Logged after the lock is released, so that the log call does not run while this thread holds
    // the mutex.
    if (!misplaced.isEmpty())
        TLogging::Log(misplaced);
}

TProfiler::TProfiler(QString folder, QString fileName, PerformanceCounter counter)
    : d(std::make_shared<State>(std::move(counter)))
{
    d->folder = std::move(folder);
    d->fileName = std::move(fileName);
}

TProfiler::~TProfiler()
{
    // WriteReport raises on a file error, and an exception leaving a destructor would end the
    // program.
    GuardedCall([this] { WriteReport(); });
}

ProcScope TProfiler::BeginProc(const QString &name, const QString &params)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    // The parameters are part of the title, so different parameters give separate rows. Empty ones
    // leave a trailing blank, which Entry must be given too.
    return std::make_shared<TFunctionCall>(d, name + u' ' + params);
}

const TProfilerEntry *TProfiler::Entry(const QString &title) const
{
    std::lock_guard lock(d->mutex);
    // This is the live entry, not a copy: its figures go on changing as calls close.
    return static_cast<const TProfilerEntry *>(d->entries.GetFirst(title));
}

QString TProfiler::ReportText() const
{
    std::lock_guard lock(d->mutex);
    if (d->entries.Count() == 0)
        return QString();

    // Own times leave out nested calls, which makes their sum the base of the Percent column.
    qint64 total = 0;
    bool continueWalk = true;
    d->entries.ForEach([&](TIndexableObject *item, bool &) { total += static_cast<TProfilerEntry *>(item)->FTime; },
                       continueWalk);

    const double frequency = double(d->counter.frequency);
    // At 10,000,000 ticks a second, 25 ticks are 2.5 μs; a zero frequency gives 0 instead of a
    // division by zero.
    const auto microseconds = [&](qint64 ticks) { return frequency > 0 ? double(ticks) * 1e6 / frequency : 0.0; };
    QString report = QStringLiteral("Procedure,Calls,Counter,Time(μs),Time/Call(μs),Percent,TotalTime(μs),OwnPercent\n");
    continueWalk = true;
    d->entries.ForEach(
        [&](TIndexableObject *item, bool &) {
            const auto *entry = static_cast<TProfilerEntry *>(item);
            const double own = microseconds(entry->FTime);
            const double inclusive = microseconds(entry->FTotalTime);
            const QStringList fields{
                csvText(entry->FTitle),
                QString::number(entry->FCalls),
                QString::number(entry->FTime),
                fixed2(own),
                fixed2(entry->FCalls > 0 ? own / entry->FCalls : 0.0),
                fixed2(total != 0 ? double(entry->FTime) * 100.0 / double(total) : 0.0),
                fixed2(inclusive),
                fixed2(inclusive != 0 ? own * 100.0 / inclusive : 0.0),
            };
            report += fields.join(u',') + u'\n';
        },
        continueWalk);
    return report;
}

void TProfiler::WriteReport() const
{
    const QString report = ReportText();
    if (report.isEmpty())
        return;
    const QString fileName = ReportFile();
    // QSaveFile writes to a temporary file until commit, so a failed write leaves an earlier
    // report of that name intact.
    QSaveFile file(fileName);
    const QByteArray bytes = report.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot write the profiler report \"%1\": %2").arg(fileName, file.errorString()));
}

QString TProfiler::ReportFile() const
{
    // Plain joining: the folder must end with a separator, as the one from StartProfiler does.
    return d->folder + d->fileName;
}

void DeleteOldProfilerReports(const QString &folder, const QDateTime &now)
{
    const QDateTime limit = now.addDays(-ProfilerReportDays);
    const QDir dir(folder);
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // The comparison is strict, so a file exactly at the limit stays. The extension does not
        // matter, and a file that cannot be removed is passed over.
        if (file.lastModified() < limit)
            QFile::remove(file.absoluteFilePath());
    }
}

std::shared_ptr<TProfiler> StartProfiler(const QString &userDataFolder, const QDateTime &now)
{
    TLogging::SetEnabled(true);
    const QString folder = userDataFolder + QStringLiteral("Profiling/");
    // Made here because QSaveFile does not create missing folders.
    QDir().mkpath(folder);
    auto profiler = std::make_shared<TProfiler>(folder, now.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QStringLiteral(".csv"));
    DeleteOldProfilerReports(folder, now);
    TLogging::SetProfiler(profiler);
    return profiler;
}

namespace profiler {

void initialize()
{
    const TIniFile ini(GetIniFileName());
    if (!ini.ReadBool(QStringLiteral("Profiler"), QStringLiteral("Enabled"), false))
        return;
    try {
        StartProfiler(AppFolders()->GetUserDataPath(), QDateTime::currentDateTime());
    } catch (const Exception &e) {
        // Profiling is a diagnostic aid: the program runs on without it.
        std::fprintf(stderr, "Profiling is off: %s\n", e.what());
    }
}

} // namespace profiler

} // namespace vmx
