#pragma once
// Whether SQLite will take writes to a schema of a connection, told before a write is tried, so
// that what would only fail when posted is not offered, and a refusal names its cause.
#include <QString>

namespace vmx {

class TDLSQLiteDatabase;

// Why SQLite refuses writes to Schema ("main", "temp" or an attached alias), in words for the
// user, or empty when it takes them: a file the connection has open read-only (the user may not
// write it), or a journal that SQLite cannot make beside the file (a folder the user may not
// write, in a journal mode that keeps one there).
QString WhyReadOnly(TDLSQLiteDatabase &Database, const QString &Schema);

} // namespace vmx
