// libFuzzer entry of the SQL grammar (built with -DTAVIRO_FUZZ=ON and clang; see README).
#include "SqlParserFuzzBody.h"

#include "Vmx.Sql.h"
#include "Vmx.System.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vmx::system::initialize();
    vmx::sql::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString failure = sql_fuzz::CheckOne(reinterpret_cast<const char *>(data), size);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", failure.toUtf8().constData());
        std::abort();
    }
    return 0;
}
