#pragma once
// Checks of invariants that hold in every build: a failed check raises an exception, so that
// callers and tests see it instead of a crash or a silent miss.
#include "Vmx.Exceptions.h"

namespace vmx {

class EAssertionFailed : public Exception
{
public:
    using Exception::Exception;
};

// Raises EAssertionFailed with Message, or "Assertion failure" when Message is empty.
inline void Assert(bool condition, const QString &message = QString())
{
    if (!condition)
        throw EAssertionFailed(message.isEmpty() ? QStringLiteral("Assertion failure") : message);
}

} // namespace vmx
