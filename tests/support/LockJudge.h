#pragma once
// What the kernel says of the files this process holds open: a rollback journal or a
// write-ahead log that the process holds open while it no longer holds SQLite's lock on the
// database file. Any close of a descriptor of a file ends every POSIX lock the process holds on
// it, whichever thread or library closes it; SQLite's connections then believe they still guard
// their transaction, and another process may write under it.
#include <QStringList>

namespace testsupport {

// One line for each journal or log of this process that is open without the locks SQLite
// keeps beside it (none when all is well). Journals tells how many journals and logs were open,
// unguarded or not: a judge that never found one open judged nothing.
QStringList UnguardedJournals(int *journals = nullptr);

} // namespace testsupport
