#pragma once
// The program's own exceptions and the one process-wide place an unhandled error goes to.
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace vmx {

// The frames of a call stack, captured cheaply; turned into text only when someone shows it.
class StackFrames
{
public:
    static StackFrames capture(int skip = 0);
    bool isEmpty() const { return m_frames.empty(); }
    // One line per frame; the last two blank-separated words of a line name the frame.
    QString toText() const;

private:
    std::vector<void *> m_frames;
};

// Base of every exception the program raises itself: a message, like the platform's Exception.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &message() const noexcept { return m_message; }
    void setMessage(QString message);
    const char *what() const noexcept override;

    // Where the exception was created; empty when stack capture is switched off.
    const StackFrames &stack() const noexcept { return m_stack; }

private:
    QString m_message;
    QByteArray m_what;
    StackFrames m_stack;
};

// An exception with an ordered set of named text parameters and a fatal flag. Names compare
// without regard to letter case and keep the case they were first added with.
class ECustomException : public Exception
{
public:
    explicit ECustomException(QString message);

    const QStringList &Names() const noexcept { return m_names; }
    const QStringList &Values() const noexcept { return m_values; }
    bool IsFatal() const noexcept { return m_fatal; }
    void SetIsFatal(bool fatal) noexcept { m_fatal = fatal; }

    QString GetParam(const QString &name) const;
    void SetParam(const QString &name, const QString &value);
    // Appends "Name=Value" per parameter, in order; DataFields is not cleared.
    void AddDataFields(QStringList &dataFields) const;

private:
    QStringList m_names;
    QStringList m_values;
    bool m_fatal = false;
};

// Raised by a plain failure that has no class of its own (the platform's bare Exception).
using EVmxError = Exception;

// An index, count or capacity outside the range an operation accepts.
class ERangeError : public Exception
{
public:
    using Exception::Exception;
};

// Stack text helpers over strings.
QString GetCurrentStackTrace();
// Without its first 6 lines, each remaining line ended by CR LF. A shorter text gives "".
QString DropStackTraceHeader(const QString &text);
QString CompactStackTrace(const QString &text);
QString ShortenStackLine(const QString &line);

// ---- The one process-wide exception handler ----------------------------------------------

struct ExceptionReport
{
    QString className; // "ECustomException", "std::bad_alloc", ...
    QString message;
    QString stackText; // may be empty
    bool isFatal = false;
};

using ExceptionHandler = std::function<void(const ExceptionReport &)>;

// Writes the report to standard error and through the logging facade (one line, the stack text
// compacted into its parameters).
void LogExceptionReport(const ExceptionReport &report) noexcept;

// Replaces the handler (null restores the default); returns the previous one. The default
// handler is LogExceptionReport; the program's handler also shows the error.
ExceptionHandler SetExceptionHandler(ExceptionHandler handler);

// Call only inside a catch block: describes the exception being handled and hands it to the
// process-wide handler. Never throws.
void HandleCurrentException() noexcept;

// Describes the exception being handled without reporting it (inside a catch block only).
ExceptionReport DescribeCurrentException() noexcept;

// Runs fn, handing any exception to HandleCurrentException. Every entry from the event loop
// (timer tick, queued call, worker completion, file notice, socket read) goes through this.
template <class Fn>
void GuardedCall(Fn &&fn) noexcept
{
    try {
        fn();
    } catch (...) {
        HandleCurrentException();
    }
}

// Installs std::set_terminate and fatal-signal handlers that write the stack text to stderr.
void InstallCrashHandlers();

} // namespace vmx
