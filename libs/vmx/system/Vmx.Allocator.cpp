// The program's heap. Opening a database builds thousands of small objects, SQLite's parsed
// schema and ours, all kept while the database stays open; on 4 KiB pages much of that time
// went to page faults on fresh memory. The allocator's segments on 2 MiB pages take one fault
// where 512 were taken. A machine without transparent huge pages keeps small pages.
//
// The switch must be thrown before the first allocation, or the first segment, which holds most
// of what start-up allocates, stays on small pages. An executable's pre-initialisation array
// runs before any library's own start-up, so the hook goes there; the link step pulls this
// object into every program by the hook's name.
#include <mimalloc.h>

extern "C" {

void vmx_allocator_preinit(int, char **, char **)
{
    mi_option_set_enabled(mi_option_large_os_pages, true);
}

__attribute__((section(".preinit_array"), used)) static void (*const vmx_allocator_preinit_entry)(int, char **,
                                                                                                   char **) =
    vmx_allocator_preinit;
}
