#include "Vmx.Schema.h"

#include "Vmx.SQLite3.Metadata.h"

namespace vmx::schema {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
    RegisterSQLiteMetadataClasses();
}

void finalize()
{
}

} // namespace vmx::schema
