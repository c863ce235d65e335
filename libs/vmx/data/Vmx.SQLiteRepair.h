#pragma once
// Rescues what can still be read from a damaged database: schema and rows are copied object by
// object into a new file, rows that cannot be read are skipped and counted. An in-place repair
// swaps the copy in only once it is complete and no other program holds the file.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace vmx {

class TSQLite3Driver;
class TDLSQLiteDatabase;

// Receives every progress text; Continue arrives true, false aborts the repair. A text that
// begins with "\b" replaces the previous line, and a text of a single blank opens a line that
// such a text will replace (AddRepairText applies these rules to a log).
using TRepairCallback = std::function<void(const QString &Text, bool &Continue)>;

class TSQLiteRepair
{
public:
    using TNotifyEvent = std::function<void(TSQLiteRepair *Sender)>;

    TRepairCallback Callback;
    // Copy every table's rowid too, not only its columns.
    bool PreserveRowID = false;
    // Around the file swap of an in-place repair: the caller closes and reopens its own
    // connections to the file. AfterRepair fires on every way out once BeforeRepair has.
    TNotifyEvent BeforeRepair;
    TNotifyEvent AfterRepair;

    // Repairs SourceFileName into DestFileName (which must not exist), or with InPlace into a
    // free "<source>.repaired" name that then takes the source's place. The key opens the
    // source and becomes the key of the copy. Failures to open the source or make the copy
    // raise; nothing has been moved then.
    void SQLiteRepair(TSQLite3Driver *SQLite3Driver, const QString &SourceFileName,
                      const QString &DestFileName, const QByteArray &EncryptionKey, bool InPlace);
    bool Aborted() const { return FAborted; }

private:
    void ReportProgress(const QString &Text);
    bool RepairInto(const QString &Source, const QString &Dest, const QByteArray &EncryptionKey);
    bool SwapInPlace(const QString &Source, const QString &Copy, const QByteArray &EncryptionKey);
    void CopySchema(TDLSQLiteDatabase &Source, TDLSQLiteDatabase &Dest);
    void CopyTable(TDLSQLiteDatabase &Source, TDLSQLiteDatabase &Dest, const QString &TableName);
    void CopySequences(TDLSQLiteDatabase &Source, TDLSQLiteDatabase &Dest);

    TSQLite3Driver *FSQLite3Driver = nullptr;
    bool FAborted = false;
};

// FileName when no such file exists, else the first free FileName + "_1", "_2", ...
QString FreeFileName(const QString &FileName);

// Applies one progress text to the lines of a log as the repair means it to be shown.
void AddRepairText(QStringList &Lines, const QString &Text);

} // namespace vmx
