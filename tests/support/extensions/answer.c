/* A loadable extension with SQLite's standard entry point: answer() returns 42. */
#include <sqlite3ext.h>
/* Static, not SQLITE_EXTENSION_INIT1's global: the tests load several of these libraries at
 * once, and the sanitizer takes one global name in two libraries for a violation. */
static const sqlite3_api_routines *sqlite3_api;

static void answer(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    (void)argv;
    sqlite3_result_int(context, 42);
}

int sqlite3_extension_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    (void)errorMessage;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function(db, "answer", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, 0, answer, 0, 0);
}
