#include "Vmx.SQLite3.WriteAccess.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace vmx {

namespace {

// The file SQLite holds for Schema; empty for an in-memory or temporary schema.
QString schemaFile(const TDLSQLiteDatabase &database, const QString &schema)
{
    QStringList schemas;
    database.GetDatabases(schemas);
    for (const QString &line : schemas) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && SameTextAscii(line.left(equals), schema))
            return line.mid(equals + 1);
    }
    return QString();
}

// What the user may do to a path: the system's own answer for this process (root may write
// where the mode says otherwise), not a reading of the mode bits.
bool userMayWrite(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace

QString WhyReadOnly(TDLSQLiteDatabase &database, const QString &schema)
{
    if (!database.Connected())
        return QString();
    const QString file = schemaFile(database, schema);
    if (database.DatabaseReadOnly(schema)) {
        if (!file.isEmpty() && QFileInfo::exists(file) && !userMayWrite(file))
            return QStringLiteral("the file %1 may not be written").arg(QDir::toNativeSeparators(file));
        return QStringLiteral("the database %1 is open read-only").arg(schema);
    }
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QString();
    // SQLite opens such a file read-write and learns only at the first write that the journal
    // cannot be made: the edit fails when posted, and nothing said why. Where the folder takes
    // files, any journal can be made, and SQLite need not be asked for its mode.
    const QString folder = QFileInfo(file).absolutePath();
    if (userMayWrite(folder))
        return QString();
    const QString mode =
        database.GetStringValue(QStringLiteral("pragma %1.journal_mode").arg(QuoteIdentifier(schema))).toLower();
    const bool wal = mode == QLatin1String("wal");
    if (!wal && mode != QLatin1String("delete") && mode != QLatin1String("truncate") && mode != QLatin1String("persist"))
        return QString();
    const QString journal = file + (wal ? QStringLiteral("-wal") : QStringLiteral("-journal"));
    if (QFileInfo::exists(journal) && userMayWrite(journal))
        return QString();
    return QStringLiteral("the folder %1 may not be written, so SQLite cannot make the journal of %2 there")
        .arg(QDir::toNativeSeparators(folder), QFileInfo(file).fileName());
}

} // namespace vmx
