#pragma once
// What the connection editor edits, without its widgets: a connection text names either an
// ODBC data source ("DSN=" and a name the driver manager lists, or "FILEDSN=" and the path of a
// file data source) or is a full connection string of KEY=value pairs. The editor's form
// serves IConnectionEditDialog; callers use EditConnectionString.
#include "Vmx.Guid.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vmx {

using TConnectionPairs = QList<QPair<QString, QString>>;

// KEY=value pairs in order; a value in braces may hold ";" and a doubled "}". Keys keep their
// letter case; empty items are skipped.
TConnectionPairs ParseConnectionString(const QString &text);
// The pairs joined by ";"; a value that holds ";", braces or outer spaces is written in braces.
QString ComposeConnectionString(const TConnectionPairs &pairs);
// The value of the first pair of that key, letter case ignored; empty when none.
QString ConnectionStringValue(const TConnectionPairs &pairs, const QString &key);
// The text without its password pairs (PWD, Password), for anything that is kept on disk.
QString ConnectionTextWithoutPassword(const QString &text);

// The data sources the driver manager lists (user and system), by name; and its drivers.
QStringList OdbcDataSources();
QStringList OdbcDrivers();

// The editor's state.
struct TConnEditState
{
    bool UseDataSource = false;
    // A data source's name or a file data source's path.
    QString DataSource;
    QString ConnectionString;

    // A text that is exactly "DSN=" or "FILEDSN=" (in that letter case) and one value is a data
    // source; anything else, a DSN with further keys included, is a connection string.
    void Load(const QString &text);
    // A data source text gives "DSN=" + a bare name or "FILEDSN=" + a path (a text holding
    // "/"); an empty one gives the empty text.
    QString Result() const;
};

class IConnectionEditDialog
{
public:
    static constexpr Guid IID{"{6F1C2A84-93D5-4E0B-B7A1-2C5D8E94F310}"};
    virtual ~IConnectionEditDialog() = default;
    // Shows the state; true when the user confirmed it.
    virtual bool Execute(TConnEditState &state) = 0;
};

// Edits the text in the editor's dialog; true when the confirmed text differs from the old one
// (a cancelled dialog keeps the old text).
bool EditConnectionString(QString &connectionText);

} // namespace vmx
