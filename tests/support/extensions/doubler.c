/* A loadable extension whose entry point SQLite derives from the file name doubler.so:
 * doubled(x) returns 2*x. */
#include <sqlite3ext.h>
/* Static, not SQLITE_EXTENSION_INIT1's global: the tests load several of these libraries at
 * once, and the sanitizer takes one global name in two libraries for a violation. */
static const sqlite3_api_routines *sqlite3_api;

static void doubled(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    sqlite3_result_int64(context, 2 * sqlite3_value_int64(argv[0]));
}

int sqlite3_doubler_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    (void)errorMessage;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function(db, "doubled", 1, SQLITE_UTF8, 0, doubled, 0, 0);
}
