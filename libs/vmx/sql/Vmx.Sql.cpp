#include "Vmx.Sql.h"

namespace vmx::sql {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
}

void finalize()
{
}

} // namespace vmx::sql
