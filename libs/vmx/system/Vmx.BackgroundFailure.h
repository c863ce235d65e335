#pragma once
// Internal to the thread services: failures met on a thread nobody waits on (a pool procedure
// or a worker task that threw, a watch the system refused) are written to the log, never shown,
// and never stop the thread that met them.
#include <QString>

namespace vmx::detail {

void LogBackgroundFailure(const QString &what) noexcept;

// Logs the exception being handled, its message prefixed by where it happened; call inside a
// catch block.
void LogCurrentException(const QString &where) noexcept;

} // namespace vmx::detail
