#pragma once
// Small utilities of the program's database handling: the default extension, the file filter
// of the database open and save dialogs, recent-file lists and the value a user types for a
// cell.
#include <QString>
#include <QStringList>
#include <QVariant>

namespace vmx {

// ".db3"
QString DefaultDatabaseExtension();

// Inserts entry into a list kept sorted without regard to letter case, unless an entry equal
// to it in that sense is there already.
void AddSortedUnique(QStringList &list, const QString &entry);

// "SQLite database files (*.db, *.db3)|*.db;*.db3|All files (*.*)|*.*": the extensions that
// open with this program and those of the DefaultDBExtensions setting, sorted, each once.
QString GetDatabaseFileFilter();

// Puts fileName at the top of list, removing an equal entry (file paths compare with letter
// case counting) and keeping at most RecentListCapacity entries; an empty name does nothing.
constexpr int RecentListCapacity = 10;
void AddToRecentList(const QString &fileName, QStringList &list);

// At least two characters, a leading "0" and a second character that is not the decimal
// separator: numbers written so (zip codes, article numbers) stay text.
bool HasLeadingZero(const QString &text);

// The value a user types for a cell: "NULL" in any case gives a null value (QVariant holding
// nullptr); a quoted text gives what lies between the quotes (doubled quotes stay doubled);
// x'..' gives its bytes (bad hex raises "Conversion error hex to string"); a number with a
// leading zero stays text; otherwise a 32-bit integer, a 64-bit integer, a double in the
// process's number format, else the text itself.
QVariant SQLTextToVariant(const QString &text);

} // namespace vmx
