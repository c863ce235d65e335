#include "Vmx.SQLiteRepair.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <optional>

namespace vmx {

namespace {

constexpr int kLargestWindow = 4096;
// Good windows in a row before the window grows again.
constexpr int kGoodWindowsToGrow = 5;
// Unreadable rows given up one at a time before the search for the next readable row speeds up.
constexpr int kSingleSkips = 4096;
constexpr qint64 kMaxRowID = std::numeric_limits<qint64>::max();

// A statement of the library, finalised on every way out.
class TStatement
{
public:
    TStatement(TDLSQLiteDatabase &Database, const QString &SQL)
        : FDriver(*Database.SQLite3Driver()), FHandle(Database.PrepareChecked(SQL))
    {
    }
    ~TStatement()
    {
        if (FHandle)
            FDriver.sqlite3_finalize(FHandle);
    }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;
    sqlite3_stmt *operator*() const { return FHandle; }

private:
    TSQLite3Driver &FDriver;
    sqlite3_stmt *FHandle;
};

QString ColumnText(TSQLite3Driver &d, sqlite3_stmt *Statement, int Column)
{
    const void *p = d.sqlite3_column_text16(Statement, Column);
    return p ? QString::fromUtf16(static_cast<const char16_t *>(p), d.sqlite3_column_bytes16(Statement, Column) / 2)
             : QString();
}

struct TSchemaRow
{
    QString Type;
    QString TableName;
    QString SQL;
};

// Reads one table in windows of rows and writes each row into the same table of the copy.
// Tables with a rowid are read in rowid order from a position ("rowid >= n"), so that rows after
// an unreadable page stay within reach: an offset would make SQLite step across that page again
// for every later window. Tables without a usable rowid are read by offset.
class TTableCopier
{
public:
    TTableCopier(TDLSQLiteDatabase &Source, TDLSQLiteDatabase &Dest, const QString &TableName, bool PreserveRowID)
        : FSource(Source), FDriver(*Source.SQLite3Driver())
    {
        // Names as stored, always quoted: a name that looks quoted already is still a name.
        FTable = QStringLiteral("main.") + QuoteName(TableName);
        FRowID = Source.GetRowIDFieldName(TableName);
        QStringList columns;
        {
            // Hidden and generated columns cannot be written: they come from the table itself.
            TStatement info(Source, QStringLiteral("pragma main.table_xinfo(%1)").arg(TextToSQLLiteral(TableName)));
            while (FDriver.sqlite3_step(*info) == SQLITE_ROW)
                if (FDriver.sqlite3_column_int(*info, 6) == 0)
                    columns.append(QuoteName(ColumnText(FDriver, *info, 1)));
        }
        QStringList selected = columns;
        if (!FRowID.isEmpty()) {
            selected.prepend(FRowID);
            FFirstValue = PreserveRowID ? 0 : 1;
            FMaxRowID = ReadMaxRowID();
        }
        FSelect = QStringLiteral("select %1 from %2").arg(selected.join(QStringLiteral(", ")), FTable);
        const QStringList written = selected.mid(FFirstValue);
        QStringList marks;
        for (qsizetype i = 0; i < written.size(); ++i)
            marks.append(QStringLiteral("?"));
        FInsertSQL = QStringLiteral("insert into %1(%2) values(%3)")
                         .arg(FTable, written.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        FDest = &Dest;
        FInsert = std::make_unique<TStatement>(Dest, FInsertSQL);
        FUtf16 = Source.DatabaseParams().Encoding().startsWith(QStringLiteral("UTF-16"), Qt::CaseInsensitive);
    }

    // The query of the next window of Size rows.
    QString WindowSQL(int Size) const
    {
        if (FRowID.isEmpty())
            return FSelect + QStringLiteral(" limit %1, %2").arg(FOffset).arg(Size);
        QString sql = FSelect;
        if (FNext)
            sql += QStringLiteral(" where %1 >= %2").arg(FRowID).arg(*FNext);
        return sql + QStringLiteral(" order by %1 limit %2").arg(FRowID).arg(Size);
    }

    // Copies up to Size rows from the current position and moves past each copied row. OnRow
    // follows every copied row and answers false to stop. Raises on the first row that cannot
    // be read or written; the position then stands on that row.
    int CopyWindow(int Size, const std::function<bool()> &OnRow)
    {
        const QString sql = WindowSQL(Size);
        TStatement query(FSource, sql);
        int copied = 0;
        FFailedRowID.reset();
        for (;;) {
            const int rc = FDriver.sqlite3_step(*query);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                FSource.CheckResult(rc, sql);
            std::optional<qint64> rowid;
            if (!FRowID.isEmpty())
                rowid = FDriver.sqlite3_column_int64(*query, 0);
            WriteRow(*query, rowid);
            if (rowid) {
                FNext = *rowid == kMaxRowID ? std::nullopt : std::optional<qint64>(*rowid + 1);
                FExhausted = *rowid == kMaxRowID;
            } else {
                ++FOffset;
            }
            FSkipsInRow = 0;
            ++copied;
            if (!OnRow() || FExhausted)
                break;
        }
        return copied;
    }

    // Gives up the row at the current position; answers how many positions were given up (0:
    // nothing left to read).
    qint64 Skip()
    {
        ++FSkipsInRow;
        if (FRowID.isEmpty()) {
            // By offset every later window steps across the bad spot again; past a long run of
            // failures nothing behind it is within reach.
            if (FSkipsInRow > kSingleSkips)
                return 0;
            ++FOffset;
            return 1;
        }
        if (FFailedRowID) {
            // The row was read but could not be written: it alone is given up.
            if (*FFailedRowID == kMaxRowID)
                return Exhaust(1);
            FNext = *FFailedRowID + 1;
            return 1;
        }
        // SQLite hands out rowids from 1 upwards; a table whose first page cannot be read is
        // searched from there, unless every rowid it holds lies below.
        const qint64 from = FNext.value_or(FMaxRowID && *FMaxRowID < 1 ? std::numeric_limits<qint64>::min() : 1);
        qint64 next;
        if (FSkipsInRow <= kSingleSkips) {
            if (from == kMaxRowID)
                return Exhaust(1);
            next = from + 1;
        } else if (!FindReadableStart(from, next)) {
            return Exhaust(1);
        }
        FNext = next;
        if (FMaxRowID && next > *FMaxRowID)
            FExhausted = true;
        // Rowids given up; exact while the rowids run without gaps.
        return qint64(std::min<quint64>(quint64(next) - quint64(from), quint64(kMaxRowID)));
    }

    bool Exhausted() const { return FExhausted; }

private:
    qint64 Exhaust(qint64 Given)
    {
        FExhausted = true;
        return Given;
    }

    std::optional<qint64> ReadMaxRowID()
    {
        try {
            TStatement max(FSource, QStringLiteral("select max(%1) from %2").arg(FRowID, FTable));
            if (FDriver.sqlite3_step(*max) == SQLITE_ROW && FDriver.sqlite3_column_type(*max, 0) == SQLITE_INTEGER)
                return FDriver.sqlite3_column_int64(*max, 0);
        } catch (const std::exception &) {
            // The last page is damaged: the end is found by reading.
        }
        return std::nullopt;
    }

    bool Readable(qint64 Start)
    {
        try {
            TStatement probe(FSource, FSelect + QStringLiteral(" where %1 >= %2 order by %1 limit 1").arg(FRowID).arg(Start));
            const int rc = FDriver.sqlite3_step(*probe);
            return rc == SQLITE_ROW || rc == SQLITE_DONE;
        } catch (const std::exception &) {
            return false;
        }
    }

    // A long unreadable stretch: the distance doubles until a start reads, then halves back to
    // the first start that reads, so that no readable row after the stretch is passed over.
    bool FindReadableStart(qint64 Bad, qint64 &Good)
    {
        qint64 stride = 1;
        for (;;) {
            if (Bad > kMaxRowID - stride)
                return false;
            const qint64 candidate = Bad + stride;
            if (Readable(candidate)) {
                Good = candidate;
                break;
            }
            Bad = candidate;
            if (stride < (qint64(1) << 61))
                stride *= 2;
        }
        while (Good - Bad > 1) {
            const qint64 middle = Bad + (Good - Bad) / 2;
            (Readable(middle) ? Good : Bad) = middle;
        }
        return true;
    }

    void WriteRow(sqlite3_stmt *Row, std::optional<qint64> RowID)
    {
        TSQLite3Driver &d = FDriver;
        sqlite3_stmt *insert = **FInsert;
        const int count = d.sqlite3_column_count(Row);
        for (int column = FFirstValue; column < count; ++column) {
            const int parameter = column - FFirstValue + 1;
            switch (d.sqlite3_column_type(Row, column)) {
            case SQLITE_INTEGER:
                d.sqlite3_bind_int64(insert, parameter, d.sqlite3_column_int64(Row, column));
                break;
            case SQLITE_FLOAT:
                d.sqlite3_bind_double(insert, parameter, d.sqlite3_column_double(Row, column));
                break;
            case SQLITE_TEXT:
                if (FUtf16) {
                    const void *text = d.sqlite3_column_text16(Row, column);
                    d.sqlite3_bind_text16(insert, parameter, text ? text : u"", d.sqlite3_column_bytes16(Row, column),
                                          SQLITE_TRANSIENT);
                } else {
                    const unsigned char *text = d.sqlite3_column_text(Row, column);
                    d.sqlite3_bind_text(insert, parameter, text ? reinterpret_cast<const char *>(text) : "",
                                        d.sqlite3_column_bytes(Row, column), SQLITE_TRANSIENT);
                }
                break;
            case SQLITE_BLOB: {
                // An empty blob comes back as a null pointer; bound as such it would turn into NULL.
                const void *bytes = d.sqlite3_column_blob(Row, column);
                d.sqlite3_bind_blob(insert, parameter, bytes ? bytes : "", d.sqlite3_column_bytes(Row, column),
                                    SQLITE_TRANSIENT);
                break;
            }
            default:
                d.sqlite3_bind_null(insert, parameter);
                break;
            }
        }
        const int rc = d.sqlite3_step(insert);
        d.sqlite3_reset(insert);
        if (rc != SQLITE_DONE) {
            FFailedRowID = RowID;
            FDest->CheckResult(rc == SQLITE_ROW ? SQLITE_MISUSE : rc, FInsertSQL);
        }
    }

    TDLSQLiteDatabase &FSource;
    TDLSQLiteDatabase *FDest = nullptr;
    TSQLite3Driver &FDriver;
    QString FTable;
    QString FRowID;
    QString FSelect;
    QString FInsertSQL;
    std::unique_ptr<TStatement> FInsert;
    int FFirstValue = 0;
    bool FUtf16 = false;
    qint64 FOffset = 0;
    std::optional<qint64> FNext;
    std::optional<qint64> FMaxRowID;
    std::optional<qint64> FFailedRowID;
    int FSkipsInRow = 0;
    bool FExhausted = false;
};

// Holds the file with an exclusive lock: a program that reads or writes it holds a lock of its
// own, and then the lock cannot be had. The lock stays while the connection lives, also across
// a rename of the file.
std::unique_ptr<TDLSQLiteDatabase> LockExclusively(TSQLite3Driver *Driver, const QString &FileName,
                                                   const QByteArray &EncryptionKey)
{
    auto db = std::make_unique<TDLSQLiteDatabase>(Driver);
    db->SetFileName(FileName);
    db->SetEncryptionKeys(QStringLiteral("main"), EncryptionKey);
    try {
        db->Open();
        // A reader about to finish gets a moment; a program that keeps the file is not waited for.
        db->SQLite3Driver()->sqlite3_busy_timeout(db->Handle(), 1000);
        // Set before the file is read again, so that a database in WAL mode takes the file lock
        // too instead of sharing the WAL index with its readers.
        db->Execute(QStringLiteral("pragma locking_mode = exclusive"));
        db->Execute(QStringLiteral("begin exclusive"));
    } catch (const std::exception &) {
        return nullptr;
    }
    return db;
}

// Both names lead to one file: compared as canonical paths, links resolved.
bool SameFile(const QString &A, const QString &B)
{
    const QString a = QFileInfo(A).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(B).canonicalFilePath();
}

} // namespace

QString FreeFileName(const QString &FileName)
{
    QString name = FileName;
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = FileName + QStringLiteral("_%1").arg(i);
    return name;
}

void AddRepairText(QStringList &Lines, const QString &Text)
{
    if (Text.startsWith(u'\b') && !Lines.isEmpty())
        Lines.last() = Text.mid(1);
    else
        Lines.append(Text.startsWith(u'\b') ? Text.mid(1) : Text);
}

void TSQLiteRepair::ReportProgress(const QString &Text)
{
    if (!Callback)
        return;
    bool proceed = true;
    Callback(Text, proceed);
    if (!FAborted && !proceed)
        FAborted = true;
}

void TSQLiteRepair::SQLiteRepair(TSQLite3Driver *SQLite3Driver, const QString &SourceFileName,
                                 const QString &DestFileName, const QByteArray &EncryptionKey, bool InPlace)
{
    FAborted = false;
    FSQLite3Driver = SQLite3Driver;
    if (InPlace) {
        const QString copy = FreeFileName(SourceFileName + QStringLiteral(".repaired"));
        bool complete = false;
        try {
            complete = RepairInto(SourceFileName, copy, EncryptionKey);
        } catch (...) {
            // An unfinished copy of an in-place repair is nobody's file.
            QFile::remove(copy);
            throw;
        }
        if (complete)
            ReportProgress(QStringLiteral("Closing source database"));
        // Stopping is honoured up to here; once the caller has closed its connections the swap
        // goes through.
        if (!complete || FAborted) {
            QFile::remove(copy);
            ReportProgress(QStringLiteral("Repair aborted!"));
            return;
        }
        if (SwapInPlace(SourceFileName, copy, EncryptionKey))
            ReportProgress(QStringLiteral("Repair successful!"));
        return;
    }
    if (SameFile(SourceFileName, DestFileName))
        throw Exception(QStringLiteral("The repaired database cannot replace its source: %1").arg(DestFileName));
    RepairInto(SourceFileName, DestFileName, EncryptionKey);
    ReportProgress(FAborted ? QStringLiteral("Repair aborted!") : QStringLiteral("Repair successful!"));
}

bool TSQLiteRepair::SwapInPlace(const QString &Source, const QString &Copy, const QByteArray &EncryptionKey)
{
    const QString backup = FreeFileName(Source + QStringLiteral(".bak"));
    const auto name = [](const QString &path) { return QFileInfo(path).fileName(); };
    const auto keptCopy = [&] {
        ReportProgress(QStringLiteral("The repaired database has been saved to ") + QFileInfo(Copy).absoluteFilePath());
    };
    if (BeforeRepair)
        BeforeRepair(this);
    struct AfterAtEnd
    {
        TSQLiteRepair *self;
        ~AfterAtEnd()
        {
            if (self->AfterRepair)
                self->AfterRepair(self);
        }
    } afterAtEnd{this};

    ReportProgress(QStringLiteral("Renaming source database \"%1\" to \"%2\"").arg(name(Source), name(backup)));
    // On this system a rename succeeds under a program that has the file open, and that
    // program would go on writing into the old file: only a file nobody holds is swapped.
    std::unique_ptr<TDLSQLiteDatabase> lock = LockExclusively(FSQLite3Driver, Source, EncryptionKey);
    if (!lock || !QFile::rename(Source, backup)) {
        ReportProgress(QStringLiteral("Error renaming source database."));
        ReportProgress(QStringLiteral("The source database might be locked."));
        keptCopy();
        return false;
    }
    ReportProgress(QStringLiteral("Renaming temporary database \"%1\" to \"%2\"").arg(name(Copy), name(Source)));
    if (!QFile::rename(Copy, Source)) {
        // The damaged original goes back under its name rather than leaving none at all.
        QFile::rename(backup, Source);
        ReportProgress(QStringLiteral("Error renaming repaired database."));
        keptCopy();
        return false;
    }
    lock.reset();
    ReportProgress(QStringLiteral("Deleting old database \"%1\"").arg(name(backup)));
    if (!QFile::remove(backup)) {
        ReportProgress(QStringLiteral("Error deleting old database."));
        return false;
    }
    return true;
}

bool TSQLiteRepair::RepairInto(const QString &Source, const QString &Dest, const QByteArray &EncryptionKey)
{
    auto source = std::make_unique<TDLSQLiteDatabase>(FSQLite3Driver);
    source->SetFileName(Source);
    source->SetEncryptionKeys(QStringLiteral("main"), EncryptionKey);
    source->Open();

    ReportProgress(QStringLiteral("Creating database ") + Dest);
    auto dest = std::make_unique<TDLSQLiteDatabase>(FSQLite3Driver);
    dest->SetFileName(Dest);
    TSQLiteDatabaseParams &params = source->DatabaseParams();
    dest->CreateDatabase(params.AutoVacuum(), params.PageSize(), params.Encoding(), EncryptionKey);

    ReportProgress(QStringLiteral("Opening transaction"));
    dest->Execute(QStringLiteral("PRAGMA foreign_keys=OFF;"));
    dest->Execute(QStringLiteral("BEGIN TRANSACTION"));
    bool complete = false;
    try {
        CopySchema(*source, *dest);
        complete = !FAborted;
    } catch (...) {
        ReportProgress(QStringLiteral("Closing transaction"));
        try {
            dest->Execute(QStringLiteral("COMMIT TRANSACTION"));
        } catch (const std::exception &) {
            // The first failure is the one to report.
        }
        throw;
    }
    ReportProgress(QStringLiteral("Closing transaction"));
    // A write error that rolled the whole transaction back surfaces here: the copy is then not
    // complete, and the failure reaches the caller.
    dest->Execute(QStringLiteral("COMMIT TRANSACTION"));
    return complete;
}

void TSQLiteRepair::CopySchema(TDLSQLiteDatabase &Source, TDLSQLiteDatabase &Dest)
{
    std::vector<TSchemaRow> rows;
    {
        TSQLite3Driver &d = *FSQLite3Driver;
        TStatement master(Source, QStringLiteral("select type, tbl_name, sql from sqlite_master"));
        int rc;
        while ((rc = d.sqlite3_step(*master)) == SQLITE_ROW)
            rows.push_back({ColumnText(d, *master, 0), ColumnText(d, *master, 1), ColumnText(d, *master, 2)});
        if (rc != SQLITE_DONE)
            Source.CheckResult(rc, QStringLiteral("select type, tbl_name, sql from sqlite_master"));
    }
    // Triggers come last, so that none of them fires while rows are copied.
    std::vector<const TSchemaRow *> triggers;
    for (const TSchemaRow &row : rows) {
        try {
            if (SameTextAscii(row.TableName.left(7), QLatin1String("sqlite_")))
                continue;
            if (SameTextAscii(row.Type, QLatin1String("trigger"))) {
                triggers.push_back(&row);
                continue;
            }
            if (!row.SQL.isEmpty())
                Dest.Execute(row.SQL);
            if (SameTextAscii(row.Type, QLatin1String("table")))
                CopyTable(Source, Dest, row.TableName);
        } catch (const std::exception &) {
            // The object cannot be rebuilt; the copy goes on without it.
        }
    }
    if (FAborted)
        return;
    CopySequences(Source, Dest);
    for (const TSchemaRow *row : triggers) {
        try {
            if (!row->SQL.isEmpty())
                Dest.Execute(row->SQL);
        } catch (const std::exception &) {
        }
    }
}

void TSQLiteRepair::CopySequences(TDLSQLiteDatabase &Source, TDLSQLiteDatabase &Dest)
{
    // AUTOINCREMENT counters may stand above every rowid still present; without them the copy
    // would hand out the numbers of deleted rows again.
    try {
        if (!Source.TableExists(QStringLiteral("sqlite_sequence")) || !Dest.TableExists(QStringLiteral("sqlite_sequence")))
            return;
        TSQLite3Driver &d = *FSQLite3Driver;
        TStatement sequences(Source, QStringLiteral("select name, seq from sqlite_sequence"));
        while (d.sqlite3_step(*sequences) == SQLITE_ROW) {
            const QString name = ColumnText(d, *sequences, 0);
            const qint64 seq = d.sqlite3_column_int64(*sequences, 1);
            try {
                Dest.Execute(QStringLiteral("update sqlite_sequence set seq = max(seq, ?) where name = ?"), {Value(seq), Value(name)});
                if (Dest.GetChanges() == 0)
                    Dest.Execute(QStringLiteral("insert into sqlite_sequence(name, seq) values(?, ?)"), {Value(name), Value(seq)});
            } catch (const std::exception &) {
            }
        }
    } catch (const std::exception &) {
    }
}

void TSQLiteRepair::CopyTable(TDLSQLiteDatabase &Source, TDLSQLiteDatabase &Dest, const QString &TableName)
{
    ReportProgress(QStringLiteral("Copying table ") + TableName);
    if (FAborted)
        return;
    qint64 rowsRead = 0;
    qint64 rowsCopied = 0;
    qint64 rowsSkipped = 0;
    int window = kLargestWindow;
    int goodWindows = 0;
    struct ReportAtEnd
    {
        TSQLiteRepair *self;
        const qint64 &copied;
        const qint64 &skipped;
        ~ReportAtEnd()
        {
            try {
                self->ReportProgress(QStringLiteral("Records copied: %1, skipped: %2").arg(copied).arg(skipped));
            } catch (...) {
            }
        }
    } reportAtEnd{this, rowsCopied, rowsSkipped};

    TTableCopier copier(Source, Dest, TableName, PreserveRowID);
    ReportProgress(QStringLiteral(" "));
    const auto onRow = [&] {
        ++rowsRead;
        ++rowsCopied;
        if (rowsCopied % 100 == 0)
            ReportProgress(QStringLiteral("\bCopied %1 records.").arg(rowsCopied));
        return !FAborted;
    };
    for (;;) {
        int copied = 0;
        try {
            copied = copier.CopyWindow(window, onRow);
            ++goodWindows;
        } catch (const std::exception &) {
            if (window < 4) {
                const qint64 given = copier.Skip();
                if (given == 0)
                    break;
                rowsSkipped += given;
                rowsRead += given;
                ReportProgress(QStringLiteral("Skipped record %1").arg(rowsRead));
                ReportProgress(QStringLiteral(" "));
            } else {
                window /= 4;
            }
            goodWindows = 0;
            if (FAborted || copier.Exhausted())
                break;
            continue;
        }
        if (FAborted || copier.Exhausted() || copied < window)
            break;
        if (goodWindows >= kGoodWindowsToGrow && window < kLargestWindow) {
            window *= 4;
            goodWindows = 0;
        }
    }
}

} // namespace vmx
