#include "Vmx.Ui.h"

namespace vmx::ui {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
}

void finalize()
{
}

} // namespace vmx::ui
