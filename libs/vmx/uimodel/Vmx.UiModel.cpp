#include "Vmx.UiModel.h"

namespace vmx::uimodel {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
}

void finalize()
{
}

} // namespace vmx::uimodel
