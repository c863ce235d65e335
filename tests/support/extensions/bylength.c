/* A loadable extension that registers only a collation: by_length orders texts by their length
 * in bytes, texts of one length by their bytes. */
#include <sqlite3ext.h>
#include <string.h>
/* Static, not SQLITE_EXTENSION_INIT1's global: the tests load several of these libraries at
 * once, and the sanitizer takes one global name in two libraries for a violation. */
static const sqlite3_api_routines *sqlite3_api;

static int byLength(void *arg, int n1, const void *s1, int n2, const void *s2)
{
    (void)arg;
    if (n1 != n2)
        return n1 < n2 ? -1 : 1;
    return memcmp(s1, s2, (size_t)n1);
}

int sqlite3_bylength_init(sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    (void)errorMessage;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_collation(db, "by_length", SQLITE_UTF8, 0, byLength);
}
