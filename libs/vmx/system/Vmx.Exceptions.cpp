#include "Vmx.Exceptions.h"
#include "Vmx.UserErrors.h"

#include "Vmx.Logging.h"

#include <QHash>
#include <QRegularExpression>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <unistd.h>

namespace vmx {

namespace {

QString demangle(const char *symbol)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> out(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && out ? QString::fromUtf8(out.get()) : QString::fromUtf8(symbol);
}

// "[0xaddr] module function", with blanks removed from the function so that the last two words
// name the frame. A frame's address is where the call returns to, which after a call that never
// returns lies past the end of the caller: the name is looked up one byte earlier.
QString lookUpFrameLine(void *address)
{
    Dl_info info{};
    const bool found = ::dladdr(static_cast<char *>(address) - 1, &info) != 0;
    QString module = found && info.dli_fname ? QString::fromUtf8(info.dli_fname).section(u'/', -1) : QString();
    QString function = found && info.dli_sname ? demangle(info.dli_sname) : QString();
    function.remove(u' ');
    if (module.isEmpty())
        module = QStringLiteral("??");
    if (function.isEmpty())
        function = QStringLiteral("??");
    return QStringLiteral("[0x%1] %2 %3")
        .arg(quintptr(address), 0, 16)
        .arg(module, function);
}

// Looking a frame up costs a walk of the module's symbols, and the same few hundred return
// addresses make up nearly every stack the statement log keeps: the lines are remembered, a few
// thousand at most. A module unloaded and another loaded at its address could leave a stale name,
// which only ever labels a frame.
QString frameLine(void *address)
{
    static std::mutex mutex;
    static QHash<void *, QString> lines;
    constexpr qsizetype MaxLines = 4096;
    {
        const std::lock_guard lock(mutex);
        if (const auto it = lines.constFind(address); it != lines.cend())
            return *it;
    }
    QString line = lookUpFrameLine(address);
    const std::lock_guard lock(mutex);
    if (lines.size() >= MaxLines)
        lines.clear();
    lines.insert(address, line);
    return line;
}

std::mutex g_handlerMutex;

void defaultHandler(const ExceptionReport &report)
{
    LogExceptionReport(report);
}

ExceptionHandler &handlerSlot()
{
    static ExceptionHandler handler = defaultHandler;
    return handler;
}

} // namespace

__attribute__((noinline)) StackFrames StackFrames::capture(int skip)
{
    StackFrames result;
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    // Start at our caller's frame, whatever the unwinder or an interceptor put before it.
    void *const caller = __builtin_return_address(0);
    int first = 1;
    for (int i = 0; i < count; ++i) {
        if (frames[i] == caller) {
            first = i;
            break;
        }
    }
    if (first + skip < count)
        result.m_frames.assign(frames + first + skip, frames + count);
    return result;
}

QString StackFrames::toText() const
{
    if (m_frames.empty())
        return {};
    QString text;
    for (size_t i = 0; i < m_frames.size(); ++i) {
        text += frameLine(m_frames[i]);
        text += QLatin1String("\r\n");
    }
    return text;
}

Exception::Exception(QString message)
    : m_message(std::move(message)), m_what(m_message.toUtf8()), m_stack(StackFrames::capture(1))
{
}

Exception::~Exception() = default;

void Exception::setMessage(QString message)
{
    m_message = std::move(message);
    m_what = m_message.toUtf8();
}

const char *Exception::what() const noexcept
{
    return m_what.constData();
}

ECustomException::ECustomException(QString message) : Exception(std::move(message)) {}

QString ECustomException::GetParam(const QString &name) const
{
    const qsizetype i = m_names.indexOf(name, 0); // exact first, then case-insensitive
    if (i >= 0)
        return m_values.at(i);
    for (qsizetype k = 0; k < m_names.size(); ++k)
        if (m_names.at(k).compare(name, Qt::CaseInsensitive) == 0)
            return m_values.at(k);
    return {};
}

void ECustomException::SetParam(const QString &name, const QString &value)
{
    for (qsizetype k = 0; k < m_names.size(); ++k) {
        if (m_names.at(k).compare(name, Qt::CaseInsensitive) == 0) {
            m_values[k] = value;
            return;
        }
    }
    m_names.append(name);
    m_values.append(value);
}

void ECustomException::AddDataFields(QStringList &dataFields) const
{
    for (qsizetype k = 0; k < m_names.size(); ++k)
        dataFields.append(m_names.at(k) + u'=' + m_values.at(k));
}

QString GetCurrentStackTrace()
{
    // Callers drop six header lines describing the capture machinery, so the seventh line is
    // always our caller.
    QString header;
    for (int i = 0; i < 6; ++i)
        header += QStringLiteral("[0x0] vmx stack-capture\r\n");
    return header + StackFrames::capture(1).toText();
}

namespace {
// Lines as a string list reads them: a final line break does not start another, empty line.
QStringList splitLines(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(breaks);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

QString DropStackTraceHeader(const QString &text)
{
    const QStringList lines = splitLines(text);
    if (lines.size() < 6)
        return {};
    QString result;
    for (qsizetype i = 6; i < lines.size(); ++i)
        result += lines.at(i) + QLatin1String("\r\n");
    return result;
}

namespace {
// Trims blanks and control characters from both ends.
QString trimControl(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

QString splitLastWord(QString &s)
{
    s = trimControl(s);
    const qsizetype blank = s.lastIndexOf(u' ');
    QString word = blank < 0 ? s : s.mid(blank + 1);
    s = blank < 0 ? QString() : trimControl(s.left(blank));
    return word;
}
} // namespace

QString ShortenStackLine(const QString &line)
{
    QString rest = line;
    const QString w1 = splitLastWord(rest);
    const QString w2 = splitLastWord(rest);
    return w2 + u' ' + w1;
}

QString CompactStackTrace(const QString &text)
{
    const QStringList lines = splitLines(text);
    QString result;
    for (qsizetype i = 0; i <= 10 && i < lines.size(); ++i) {
        if (!result.isEmpty())
            result += u'|';
        result += ShortenStackLine(lines.at(i));
    }
    return result;
}

void LogExceptionReport(const ExceptionReport &report) noexcept
{
    try {
        const QString text = QStringLiteral("Unhandled exception %1: %2").arg(report.className, report.message);
        std::fprintf(stderr, "%s\n", qPrintable(text));
        TLogging::Log(text, CompactStackTrace(report.stackText));
    } catch (...) {
        std::fprintf(stderr, "Unhandled exception (not describable)\n");
    }
}

bool IsUserError(const ExceptionReport &report)
{
    // By exact class: a subclass of a user error may mark an internal fault (a bookmark that
    // names no record is the program's, though it is raised as a database error).
    static const QStringList userClasses{
        QStringLiteral("vmx::ESQLiteException"),      QStringLiteral("vmx::EDatabaseError"),
        QStringLiteral("vmx::ECustomException"),      QStringLiteral("vmx::EFileError"),
        QStringLiteral("vmx::EAbort"),                QStringLiteral("vmx::EDLExprError"),
        QStringLiteral("vmx::EDLExprConvertError"),   QStringLiteral("vmx::EVariantTypeCast"),
        QStringLiteral("vmx::ESQLWriterError"),       QStringLiteral("vmx::Exception"),
    };
    return !report.isFatal
           && (userClasses.contains(report.className)
               || userClasses.contains(QStringLiteral("vmx::") + report.className));
}

void LogShownError(const ExceptionReport &report) noexcept
{
    if (!IsUserError(report)) {
        LogExceptionReport(report);
        return;
    }
    try {
        TLogging::Log(QStringLiteral("Error shown %1: %2").arg(report.className, report.message));
    } catch (...) {
    }
}

ExceptionHandler SetExceptionHandler(ExceptionHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    ExceptionHandler previous = std::move(handlerSlot());
    handlerSlot() = handler ? std::move(handler) : ExceptionHandler(defaultHandler);
    return previous;
}

ExceptionReport DescribeCurrentException() noexcept
{
    ExceptionReport report;
    try {
        try {
            throw;
        } catch (const ECustomException &e) {
            report.className = demangle(typeid(e).name());
            report.message = e.message();
            report.stackText = e.stack().toText();
            report.isFatal = e.IsFatal();
        } catch (const Exception &e) {
            report.className = demangle(typeid(e).name());
            report.message = e.message();
            report.stackText = e.stack().toText();
        } catch (const std::exception &e) {
            report.className = demangle(typeid(e).name());
            report.message = QString::fromUtf8(e.what());
        } catch (...) {
            report.className = QStringLiteral("unknown");
            report.message = QStringLiteral("Unknown exception");
        }
    } catch (...) {
        report.className = QStringLiteral("unknown");
        report.message = QStringLiteral("Unknown exception");
    }
    return report;
}

void HandleCurrentException() noexcept
{
    const ExceptionReport report = DescribeCurrentException();
    ExceptionHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = handlerSlot();
    }
    try {
        if (handler)
            handler(report);
    } catch (...) {
        std::fprintf(stderr, "Exception handler failed while reporting: %s\n", qPrintable(report.message));
    }
}

namespace {

void writeStackToStderr()
{
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

void terminateHandler()
{
    // Not a signal context: the readable, demangled stack text can be built here.
    QString text = QStringLiteral("Taviro terminated");
    QString stack;
    if (std::current_exception()) {
        const ExceptionReport report = DescribeCurrentException();
        text += QStringLiteral(" by %1: %2").arg(report.className, report.message);
        stack = report.stackText;
    }
    const QString here = StackFrames::capture().toText();
    std::fprintf(stderr, "%s\n%s%s%s", qPrintable(text), qPrintable(stack), stack.isEmpty() ? "" : "--\n",
                 qPrintable(here));
    std::fflush(stderr);
    TLogging::Log(text, CompactStackTrace(stack.isEmpty() ? here : stack));
    std::abort();
}

void signalHandler(int sig)
{
    // Only async-signal-safe calls here.
    const char msg[] = "Taviro received a fatal signal\n";
    (void)!::write(STDERR_FILENO, msg, sizeof msg - 1);
    writeStackToStderr();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void InstallCrashHandlers()
{
    std::set_terminate(terminateHandler);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, signalHandler);
}

} // namespace vmx
