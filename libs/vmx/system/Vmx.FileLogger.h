#pragma once
// The file logger: one time-stamped line per message, written by a thread that appends the
// pending lines every 50 ms (or at once when not cached).
#include "Vmx.Logging.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace vmx {

class TFileLogger : public ILogger
{
public:
    // Monotonic time since any fixed point; injectable so that tests see exact columns.
    using Clock = std::function<std::chrono::nanoseconds()>;

    // Starts the writer thread. The log file is created by the first line written, not here.
    explicit TFileLogger(Clock clock = {});
    // Stops the writer thread after it has written what is pending.
    ~TFileLogger() override;

    // "hh:nn:ss.zzz" since creation (hours wrap at a day), five blanks, the milliseconds since
    // the previous line right-aligned in six, a blank, msg, a blank, params.
    void Log(const QString &msg, const QString &params) override;
    void CheckStartupTime(std::chrono::milliseconds maxTime) override;

    QDateTime StartTime() const;
    bool Enabled() const;
    void SetEnabled(bool enabled);
    QString Folder() const;
    void SetFolder(const QString &folder);
    QString FileName() const;
    void SetFileName(const QString &fileName);
    // True (the default): lines collect in memory and the writer thread appends them.
    bool Cached() const;
    void SetCached(bool cached);

    // Lines kept while the file cannot be written; beyond this the oldest are dropped.
    static constexpr int MaxPendingLines = 100000;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// "hh:nn:ss.zzz" of a duration, hours of the day, milliseconds rounded half to even.
QString FormatLogElapsed(std::chrono::nanoseconds elapsed);

namespace file_logger {
// Reads [Log] Enabled and Cached from the ini file beside the program; when enabled, switches
// logging on, starts a file logger writing "<start time>.log" into the per-user data folder's
// "Log/" and logs "Program started". Runs after the application folders have started.
void initialize();
// Logs "Program stopped" and stops the file logger once it has written what is pending.
void finalize();
// The running file logger; null when the ini file did not switch one on.
std::shared_ptr<TFileLogger> Instance();
} // namespace file_logger

} // namespace vmx
