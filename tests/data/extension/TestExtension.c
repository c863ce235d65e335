/* A loadable SQLite extension for the tests: registers taviro_test_ext(), which returns 42. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

static void testExtFunc(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    (void)argv;
    sqlite3_result_int(context, 42);
}

int taviro_test_ext_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    (void)errorMessage;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function(db, "taviro_test_ext", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, 0,
                                   testExtFunc, 0, 0);
}
