/* A loadable SQLite extension for the tests: two functions and one collation.
 * taviro_test_ext() returns 42, taviro_test_twice(x) returns 2*x, and the collation
 * taviro_reverse orders texts backwards. */
#include <sqlite3ext.h>
#include <string.h>
SQLITE_EXTENSION_INIT1

static void testExtFunc(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    (void)argv;
    sqlite3_result_int(context, 42);
}

static void twiceFunc(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    sqlite3_result_int64(context, 2 * sqlite3_value_int64(argv[0]));
}

static int reverseCollation(void *arg, int n1, const void *s1, int n2, const void *s2)
{
    (void)arg;
    int n = n1 < n2 ? n1 : n2;
    int c = memcmp(s1, s2, (size_t)n);
    if (c == 0)
        c = n1 - n2;
    return -c;
}

int taviro_test_ext_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    (void)errorMessage;
    SQLITE_EXTENSION_INIT2(api);
    int rc = sqlite3_create_function_v2(db, "taviro_test_ext", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, 0,
                                        testExtFunc, 0, 0, 0);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "taviro_test_twice", 1, SQLITE_UTF8, 0, twiceFunc, 0, 0, 0);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation(db, "taviro_reverse", SQLITE_UTF8, 0, reverseCollation);
    return rc;
}

/* A second entry point that registers taviro_test_ext() again, returning 7: whichever of the
 * two runs last in a connection decides its value, which shows the order they ran in. */
static void altFunc(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    (void)argv;
    sqlite3_result_int(context, 7);
}

int taviro_test_alt_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    (void)errorMessage;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function(db, "taviro_test_ext", 0, SQLITE_UTF8, 0, altFunc, 0, 0);
}
