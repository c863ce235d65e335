#pragma once
// Which errors a user causes and reads in the ordinary way (a statement that fails, a file that
// cannot be opened, a value that does not convert), as against those that say the program's own
// state went wrong (a failed invariant, an index out of range, a foreign exception).
#include "Vmx.Exceptions.h"

namespace vmx {

bool IsUserError(const ExceptionReport &report);

// Hands an error the user is shown in a box to the program's log, and nothing to standard
// error: the program did not fail. Any other error goes through LogExceptionReport.
void LogShownError(const ExceptionReport &report) noexcept;

} // namespace vmx
