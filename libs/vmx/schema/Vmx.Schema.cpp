#include "Vmx.Schema.h"

#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.SQLite3.Metadata.h"

namespace vmx::schema {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
    RegisterSQLiteMetadataClasses();
    RegisterTypeMappingClasses();
}

void finalize()
{
}

} // namespace vmx::schema
