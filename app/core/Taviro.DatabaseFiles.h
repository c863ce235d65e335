#pragma once
// What the commands that open, attach and close database files share: the alias a file gets,
// which names stand for the in-memory database, which dropped files are databases, and the
// demo database the program makes for itself.
#include <QString>
#include <QStringList>

namespace taviro {

// ":memory:" in any letter case; the library itself knows only the lower-case form.
bool IsMemoryDatabaseName(const QString &fileName);

// The alias a file is offered under: its name without folder and extension, "memory" for the
// in-memory database, and "database" for a name that leaves nothing (".db3"), since an alias
// is never blank.
QString ProposedAlias(const QString &fileName);

// The proposal of the file, or the first of "name(1)", "name(2)", ... that no existing name
// equals as an identifier (letter case ignored, quotes removed).
QString MakeUniqueAlias(const QString &fileName, const QStringList &existingNames);
// The same for a name already chosen (a remembered alias); a blank one becomes the file's.
QString UniqueAlias(const QString &alias, const QString &fileName, const QStringList &existingNames);

// A file dropped on the window that opens as a database: the extensions ".db3", ".db" and
// ".sqlite", those registered for the program's file type, and any file that starts with the
// SQLite 3 header.
bool IsDatabaseFile(const QString &fileName);

// Where the program keeps its demo database, and the file that is opened: made on first use,
// under the all-users data folder when that can be written, else under the user's own.
QString DemoDatabaseFileName(const QString &dataFolder);
QString EnsureDemoDatabase();
// Writes the demo database into a new file: customers, products, orders and their items
// with a view of order totals, indexes and triggers that keep the stock. The file appears
// only once complete; an existing file is not touched and raises.
void CreateDemoDatabase(const QString &fileName);

// Creates an empty file that must not exist yet; raises "File already exists: <path>" when it
// does, also when another program creates it between our look and our write.
void CreateNewDatabaseFile(const QString &fileName);

} // namespace taviro
