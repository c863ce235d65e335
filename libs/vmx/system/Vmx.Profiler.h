#pragma once
// A call profiler for the user-interface thread: per title, the number of calls and the own and
// inclusive times, written as a CSV report when the profiler ends. Switched on by the ini file;
// the logging facade then feeds it every BeginProc scope.
#include "Vmx.Containers.Base.h"
#include "Vmx.HiresTimer.h"
#include "Vmx.Logging.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace vmx {

class TProfilerEntry : public TIndexableObject
{
public:
    explicit TProfilerEntry(QString title) : FTitle(std::move(title)) {}
    QString KeyValue() const override { return FTitle; }

    QString FTitle;
    int FCalls = 0;
    qint64 FTime = 0;      // own time in counter ticks
    qint64 FTotalTime = 0; // inclusive time in counter ticks
};

class TProfiler : public IProfiler
{
public:
    // The report goes to folder + fileName. counter defaults to the installed performance
    // counter; tests pass one they drive.
    TProfiler(QString folder, QString fileName, PerformanceCounter counter = GetPerformanceCounter());
    // Writes the report; a failure goes to the process-wide exception handler.
    ~TProfiler() override;
    TProfiler(const TProfiler &) = delete;
    TProfiler &operator=(const TProfiler &) = delete;

    // Opens a call titled name + " " + params, closed when the returned scope is released.
    // Null on any thread but the main thread. Calls close innermost first; a call released out
    // of order is logged ("Expected ..., found ... on stack") and still recorded.
    ProcScope BeginProc(const QString &name, const QString &params) override;

    // The CSV report of the calls recorded so far; empty when none was.
    QString ReportText() const;
    // Writes the report to ReportFile() unless no call was recorded; raises on a file error.
    void WriteReport() const;
    QString ReportFile() const;

    // The entry of a title, or null.
    const TProfilerEntry *Entry(const QString &title) const;

    struct State;

private:
    std::shared_ptr<State> d;
};

// How long reports are kept.
constexpr int ProfilerReportDays = 7;
// Deletes every file of folder last written more than ProfilerReportDays days before now.
void DeleteOldProfilerReports(const QString &folder, const QDateTime &now);

// Switches profiling on: logging on, the report folder userDataFolder + "Profiling/" made and
// cleaned, a profiler named after now handed to the logging facade. Returns the profiler.
std::shared_ptr<TProfiler> StartProfiler(const QString &userDataFolder, const QDateTime &now);

namespace profiler {
// Starts the profiler when the ini file beside the program says [Profiler] Enabled=1. The
// logging facade's finalization releases it, which writes the report: there is no finalize.
void initialize();
} // namespace profiler

} // namespace vmx
