#pragma once
// Inside the schema library only: the pieces the three editors write their scripts with.
#include "Vmx.SQLite3.Editor.Base.h"

namespace vmx {

class TDLSQLiteDatabase;
class TSQLiteTriggerInfo;

// Appends statements to a script and notes where its savepoint opens and closes.
class TDesignScriptWriter
{
public:
    // Names are as the objects carry them (qualified or not, quoted or not); an empty source
    // name stands for a new object.
    TDesignScriptWriter(TDesignScript &script, const QString &destName, const QString &sourceName);

    int Add(const QString &statement);
    void OpenSavepoint();
    void CloseSavepoint();
    // One rename, or two through a free temporary name when the names differ only in letter
    // case; nothing when they are the same.
    void Rename(const QString &from, const QString &to, TDLSQLiteDatabase *db);

private:
    TDesignScript &m_script;
};

// The connection of the schema component an object belongs to; raises when it has none.
TDLSQLiteDatabase *SourceConnection(const QObject *object);
// Prefix + 1, 2, ...: the first name no object of the schema has, letter case aside.
QString UniqueObjectName(TDLSQLiteDatabase *db, const QString &schema, const QString &prefix);
// The trigger is unedited and still on the object it was read from: its own stored text is
// written back, so that what was not touched stays exactly as it was.
bool KeepsStoredText(const QString &ownerName, const TSQLiteTriggerInfo &trigger, const QString &originalOwner);
// A trigger's stored text made runnable as it stands (TEMP put back for a temporary one).
QString StoredTriggerText(const QString &sql, bool temporary);
// The stored text when KeepsStoredText, else the text made from the model.
QString TriggerText(const QString &ownerName, const TSQLiteTriggerInfo &trigger, const QString &originalOwner);
// An index's stored text made runnable as it stands: SQLite stores it without the schema and
// would look for its table in main. Qualified, it is stored again as it was.
QString StoredIndexText(const QString &sql, const QString &schema);

} // namespace vmx
