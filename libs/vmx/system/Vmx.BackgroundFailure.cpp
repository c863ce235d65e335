/*
 * Swallow whatever the logging itself throws, since both functions are noexcept and an escaping
 * exception would end the process instead of just losing one log entry.
 */
#include "Vmx.BackgroundFailure.h"

#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"

namespace vmx::detail {

void LogBackgroundFailure(const QString &what) noexcept
{
    try {
        TLogging::Log(what);
    } catch (...) {
    }
}

void LogCurrentException(const QString &where) noexcept
{
    try {
        ExceptionReport report = DescribeCurrentException();
        report.message = where + QStringLiteral(": ") + report.message;
        LogExceptionReport(report);
    } catch (...) {
    }
}

} // namespace vmx::detail
