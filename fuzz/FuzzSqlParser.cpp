// libFuzzer entry of the SQL grammar (built with -DTAVIRO_FUZZ=ON and clang; see README).
#include "SqlParserFuzzBody.h"

#include "Vmx.Sql.h"
#include "Vmx.System.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vmx::system::initialize();
    vmx::sql::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    sql_fuzz::RunOne(reinterpret_cast<const char *>(data), size);
    return 0;
}
