#pragma once
// The one exception class of the binders: every misuse of a binding by name raises it at bind
// time, so that a view wired to a missing member fails loudly instead of leaving a dead control.
#include "Vmx.Exceptions.h"

namespace vmx {

class EBindingException : public Exception
{
public:
    using Exception::Exception;
};

} // namespace vmx
