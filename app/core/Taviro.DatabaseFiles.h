#pragma once
// What the commands that open, attach and close database files share: the alias a file gets,
// which names stand for the in-memory database, which dropped files are databases, the two
// small questions asked through the object editor, and the demo database the program makes
// for itself.
#include "Vmx.Guid.h"

#include <QString>
#include <QStringList>

#include <memory>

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

// The two choices of the file commands. Served by the views through the object editor;
// tests put a fake ahead.
class IDatabaseFileDialogs
{
public:
    static constexpr vmx::Guid IID{"{6A1E42B7-93C5-4F08-B2D4-7E51C0A98F36}"};
    virtual ~IDatabaseFileDialogs() = default;
    // Alias comes in as the proposal and holds the choice on OK. A name of ExistingNames is
    // refused unless it equals the proposal (so renaming may keep the name).
    virtual bool PickAlias(QString &alias, const QStringList &existingNames) = 0;
    // One of Aliases, or false.
    virtual bool SelectAttachedDatabase(const QStringList &aliases, QString &alias) = 0;
};

// Raises the registry's "Service factory not found for " error when nothing serves it.
std::shared_ptr<IDatabaseFileDialogs> GetDatabaseFileDialogs();

} // namespace taviro
