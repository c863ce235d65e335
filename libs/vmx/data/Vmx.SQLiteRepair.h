#pragma once
// Rescues what can still be read from a damaged database: schema and rows are copied object by
// object into a new file, rows that cannot be read are skipped and counted. An in-place repair
// swaps the copy in only once it is complete and no other program holds the file.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vmx {

class TSQLite3Driver;
class TDLSQLiteDatabase;

// Receives every progress text; Continue arrives true, false aborts the repair. A text that
// begins with "\b" replaces the previous line, and a text of a single blank opens a line that
// such a text will replace (AddRepairText applies these rules to a log). An empty text adds no
// line: it comes every few tens of milliseconds while a long step (a walk through the pages of a
// large file, the copy of a large table) has nothing to say, so that the caller can serve its
// window and answer a Stop through Continue.
using TRepairCallback = std::function<void(const QString &Text, bool &Continue)>;

class TSQLiteRepair
{
public:
    TSQLiteRepair();
    ~TSQLiteRepair();

    using TNotifyEvent = std::function<void(TSQLiteRepair *Sender)>;

    TRepairCallback Callback;
    // Copy every table's rowid too, not only its columns.
    bool PreserveRowID = false;
    // An in-place repair keeps the original as its ".bak" file even when everything was copied.
    bool KeepOriginal = false;
    // Around the file swap of an in-place repair: the caller closes and reopens its own
    // connections to the file. AfterRepair fires on every way out once BeforeRepair has.
    TNotifyEvent BeforeRepair;
    TNotifyEvent AfterRepair;

    // Repairs SourceFileName into DestFileName (which must not exist), or with InPlace into a
    // free "<source>.repaired" name that then takes the source's place. The key opens the
    // source and becomes the key of the copy. The source is only read (a journal of unfinished
    // changes is undone in a copy of it). Whenever anything could not be copied the run ends
    // with "Repair finished with losses", and an in-place repair
    // keeps the original as its ".bak" file; it names how many rows of which tables were lost
    // where that is known. Failures to open the source (when not even its
    // pages can be read) or to make the copy raise; nothing has been moved then.
    void SQLiteRepair(TSQLite3Driver *SQLite3Driver, const QString &SourceFileName,
                      const QString &DestFileName, const QByteArray &EncryptionKey, bool InPlace);
    bool Aborted() const { return FAborted; }
    // Rows and pages the last run could not copy, and objects it could not rebuild.
    qint64 Losses() const { return FLosses; }

private:
    void ReportProgress(const QString &Text);
    // Calls back with an empty text once the last call back is kServeMs old; answers whether
    // the repair goes on. Cheap enough to be asked for every page.
    bool Proceed();
    // Executes a statement of the copy that SQLite runs as one long step (the build of an index
    // over every row copied, the commit that writes the copy) on another thread (RunApart),
    // calling back as Proceed does meanwhile; a Stop interrupts it when Stoppable, otherwise it runs to
    // its end. Its failure reaches the caller.
    void ExecuteServed(TDLSQLiteDatabase &Dest, const QString &SQL, bool Stoppable);
    bool RepairInto(const QString &Source, const QString &Dest, const QByteArray &EncryptionKey);
    struct TSchemaRow;
    struct TPages;
    class TTableCopier;
    bool SwapInPlace(const QString &Source, const QString &Copy, const QByteArray &EncryptionKey, bool KeepOriginal);
    void ReadPagedSchema(std::vector<TSchemaRow> &Rows);
    void CopySchema(TDLSQLiteDatabase *Source, TDLSQLiteDatabase &Dest, const std::vector<TSchemaRow> &Rows);
    void CopyTable(TDLSQLiteDatabase *Source, TDLSQLiteDatabase &Dest, const TSchemaRow &Row,
                   const std::vector<TSchemaRow> &Schema);
    // Follows every tree of the file once, and gives each damaged table the leaves no tree
    // reaches that can only be its own; the leaves of tables that no page tells are kept for
    // CopyUnclaimedPages.
    void WalkPages(const std::vector<TSchemaRow> &Schema);
    // Writes the rows of leaves whose table is not known into a table of their own.
    void CopyUnclaimedPages(TDLSQLiteDatabase &Dest);
    // Copies the rows of a damaged table that SQLite could not reach from its readable pages.
    void CopyTablePages(TDLSQLiteDatabase &Dest, const TSchemaRow &Row, const std::vector<TSchemaRow> &Schema,
                        const TTableCopier *Copied, qint64 &RowsCopied, qint64 &RowsSkipped, int &PagesLost);
    // Entries the table's pages hold (its tree and the lost leaves it adopted) beyond the rows
    // its copy has; call after WalkPages.
    qint64 RowsNotCopied(TDLSQLiteDatabase &Dest, const TSchemaRow &Row);
    void CopySequences(TDLSQLiteDatabase *Source, TDLSQLiteDatabase &Dest, const std::vector<TSchemaRow> &Schema);

    TSQLite3Driver *FSQLite3Driver = nullptr;
    bool FAborted = false;
    QElapsedTimer FSinceCallback;
    qint64 FLosses = 0;
    // Each table copied, in order: the rows its pages held (-1: not known, a page of its tree
    // could not be read) and the rows its copy holds.
    struct TTableCount
    {
        QString Table;
        qint64 Before = -1;
        qint64 After = 0;
    };
    std::vector<TTableCount> FTableCounts;
    // The rows each table's copy holds, by its name in lower case.
    QHash<QString, qint64> FRowsCopied;
    // Objects of the schema the copy could not make, as "type name", or that a lost page of the
    // schema held.
    QStringList FLostObjects;
    // The table that holds the rows whose table is not known, and their number.
    std::pair<QString, qint64> FUnclaimed;
    // Pages of the schema were lost: which tables the file held is not known.
    bool FSchemaDamaged = false;
    // The rows the table's pages hold, or -1 when a page of its tree could not be read; call
    // after WalkPages.
    qint64 RowsStored(const TSchemaRow &Row);
    // Whether two entries of the table's readable pages hold the same key; call after WalkPages.
    bool KeysStoredTwice(const TSchemaRow &Row);
    // The entries on the table's readable pages: its tree's and the lost leaves it adopted.
    qint64 StoredEntries(const TSchemaRow &Row);
    void NoteTableCount(TDLSQLiteDatabase &Dest, const TSchemaRow &Row, const std::vector<TSchemaRow> &Schema,
                        bool ReadWhole);
    // One line per table copied, and the verdict naming what was lost.
    void ReportOutcome();
    // The source file read page by page; absent for an encrypted file or one whose latest
    // changes still wait in its write-ahead log.
    std::unique_ptr<TPages> FPages;
};

// FileName when no such file exists, else the first free FileName + "_1", "_2", ...
QString FreeFileName(const QString &FileName);

// Applies one progress text to the lines of a log as the repair means it to be shown.
void AddRepairText(QStringList &Lines, const QString &Text);

} // namespace vmx
