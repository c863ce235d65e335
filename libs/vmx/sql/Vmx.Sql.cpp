#include "Vmx.Sql.h"

#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLKeywords.h"
#include "Vmx.SQLite3.Parser.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.Tokenizer.h"

namespace vmx::sql {

// Modules start in a fixed order and stop in the reverse order.
void initialize()
{
    InitializeSQLKeywords();
    InitializeSplitCache();
    InitializeSQLIdentifiers();
    InitializeSQLParser();
    InitializeSQLiteParserCache();
}

void finalize()
{
    FinalizeSQLiteParserCache();
    FinalizeSQLParser();
    FinalizeSQLIdentifiers();
    FinalizeSplitCache();
    FinalizeSQLKeywords();
}

} // namespace vmx::sql
