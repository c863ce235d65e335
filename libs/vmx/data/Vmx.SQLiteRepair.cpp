#include "Vmx.SQLiteRepair.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.RunApart.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLitePageReader.h"
#include "Vmx.System.FileTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace vmx {

namespace {

constexpr int kLargestWindow = 4096;
// Good windows in a row before the window grows again.
constexpr int kGoodWindowsToGrow = 5;
// Unreadable rows given up one at a time before the search for the next readable row speeds up.
constexpr int kSingleSkips = 4096;
constexpr qint64 kMaxRowID = std::numeric_limits<qint64>::max();
// Work the caller is left without a call back at most: its window answers and a Stop is seen
// within this, not at the end of a table of millions of rows.
constexpr qint64 kServeMs = 50;
// Rows of a table from which the build of an index is run apart from the repair's thread.
constexpr qint64 kServedIndexRows = 20000;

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
    // Every character, a leading U+FEFF too: no byte-order mark is looked for in a value.
    return p ? QString(static_cast<const QChar *>(p), d.sqlite3_column_bytes16(Statement, Column) / 2) : QString();
}

// A value read from a statement's column, kept to be bound again.
TStoredValue ColumnValue(TSQLite3Driver &d, sqlite3_stmt *Statement, int Column)
{
    TStoredValue v;
    switch (d.sqlite3_column_type(Statement, Column)) {
    case SQLITE_INTEGER:
        v.Kind = TStoredValue::Integer;
        v.Int = d.sqlite3_column_int64(Statement, Column);
        break;
    case SQLITE_FLOAT:
        v.Kind = TStoredValue::Float;
        v.Real = d.sqlite3_column_double(Statement, Column);
        break;
    case SQLITE_TEXT:
        v.Kind = TStoredValue::Text;
        v.Bytes = QByteArray(reinterpret_cast<const char *>(d.sqlite3_column_text(Statement, Column)),
                             d.sqlite3_column_bytes(Statement, Column));
        break;
    case SQLITE_BLOB:
        v.Kind = TStoredValue::Blob;
        v.Bytes = QByteArray(static_cast<const char *>(d.sqlite3_column_blob(Statement, Column)),
                             d.sqlite3_column_bytes(Statement, Column));
        break;
    default:
        break;
    }
    return v;
}

// Binds a stored value; texts are UTF-8 unless Decode turns them into UTF-16 first.
void BindValue(TSQLite3Driver &d, sqlite3_stmt *Statement, int Parameter, const TStoredValue &V,
               const TSQLitePageReader *Decode = nullptr)
{
    switch (V.Kind) {
    case TStoredValue::Integer:
        d.sqlite3_bind_int64(Statement, Parameter, V.Int);
        break;
    case TStoredValue::Float:
        d.sqlite3_bind_double(Statement, Parameter, V.Real);
        break;
    case TStoredValue::Text:
        if (Decode) {
            const QString text = Decode->DecodeText(V.Bytes);
            d.sqlite3_bind_text16(Statement, Parameter, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        } else {
            d.sqlite3_bind_text(Statement, Parameter, V.Bytes.constData(), int(V.Bytes.size()), SQLITE_TRANSIENT);
        }
        break;
    case TStoredValue::Blob:
        d.sqlite3_bind_blob(Statement, Parameter, V.Bytes.constData(), int(V.Bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        d.sqlite3_bind_null(Statement, Parameter);
        break;
    }
}

// The rows of a query whose values are all read as text.
std::vector<QStringList> QueryRows(TDLSQLiteDatabase &Database, const QString &SQL, const QString &Argument)
{
    TSQLite3Driver &d = *Database.SQLite3Driver();
    TStatement query(Database, SQL);
    d.sqlite3_bind_text16(*query, 1, Argument.utf16(), int(Argument.size() * 2), SQLITE_TRANSIENT);
    std::vector<QStringList> rows;
    int rc;
    while ((rc = d.sqlite3_step(*query)) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0, n = d.sqlite3_column_count(*query); i < n; ++i)
            row << ColumnText(d, *query, i);
        rows.push_back(row);
    }
    if (rc != SQLITE_DONE)
        Database.CheckResult(rc, SQL);
    return rows;
}

// Where the values of a table's stored records go: a record holds the table's columns in
// storage order (a table without rowid: its key first), virtual columns left out.
struct TRecordLayout
{
    bool WithoutRowID = false;
    int Stored = 0;            // values in a full record
    QStringList Columns;       // per stored value the column to write; empty: not written
    int RowIDAlias = -1;       // the stored value that stands for the rowid (stored as NULL)
};

TRecordLayout ReadRecordLayout(TDLSQLiteDatabase &Database, const QString &Table)
{
    TRecordLayout layout;
    struct TColumn
    {
        QString Name;
        QString Type;
        int Key = 0;
        int Hidden = 0;
    };
    std::map<int, TColumn> columns;
    const auto info = QueryRows(Database, QStringLiteral("select cid, name, type, pk, hidden from pragma_table_xinfo(?1, 'main')"), Table);
    for (const QStringList &r : info)
        columns[r[0].toInt()] = {r[1], r[2], r[3].toInt(), r[4].toInt()};
    const auto keyIndex = QueryRows(Database, QStringLiteral("select name from pragma_index_list(?1, 'main') where origin = 'pk'"), Table);
    layout.WithoutRowID = Database.IsWithoutRowID(Table);
    std::vector<int> order;
    if (layout.WithoutRowID && !keyIndex.empty()) {
        for (const QStringList &r : QueryRows(Database, QStringLiteral("select cid from pragma_index_xinfo(?1, 'main') where cid >= 0 order by seqno"),
                                              keyIndex.front().value(0)))
            order.push_back(r[0].toInt());
    } else {
        for (const auto &[cid, column] : columns)
            if (column.Hidden != 2)
                order.push_back(cid);
    }
    int keys = 0;
    int keyColumn = -1;
    for (const auto &[cid, column] : columns)
        if (column.Key > 0) {
            ++keys;
            keyColumn = cid;
        }
    for (int cid : order) {
        const TColumn &column = columns[cid];
        if (!layout.WithoutRowID && keys == 1 && cid == keyColumn && SameTextAscii(column.Type, QLatin1String("INTEGER")))
            layout.RowIDAlias = int(layout.Columns.size());
        layout.Columns << (column.Hidden == 0 ? QuoteName(column.Name) : QString());
    }
    layout.Stored = int(layout.Columns.size());
    return layout;
}

// Writes records read from pages into a table of the copy.
class TRecordWriter
{
public:
    TRecordWriter(TDLSQLiteDatabase &Dest, const QString &Table, const TRecordLayout &Layout, bool PreserveRowID,
                  const TSQLitePageReader &Pages)
        : FDest(Dest), FDriver(*Dest.SQLite3Driver()), FTable(QStringLiteral("main.") + QuoteName(Table)),
          FLayout(Layout), FPages(Pages)
    {
        if (!Layout.WithoutRowID && Layout.RowIDAlias < 0 && PreserveRowID)
            FRowID = Dest.GetRowIDFieldName(Table);
    }

    // 1: written; 0: a row of that key is there already; -1: the copy refused it.
    int Write(const TStoredRow &Row)
    {
        const int count = std::min<int>(int(Row.Values.size()), FLayout.Stored);
        auto &statement = FInserts[count];
        if (!statement) {
            // A record written before a column was added holds fewer values: the others take
            // their defaults.
            QStringList names;
            if (!FRowID.isEmpty())
                names << FRowID;
            for (int i = 0; i < count; ++i)
                if (!FLayout.Columns[i].isEmpty())
                    names << FLayout.Columns[i];
            if (FLayout.RowIDAlias >= count)
                names << FLayout.Columns[FLayout.RowIDAlias];
            QStringList marks;
            for (qsizetype i = 0; i < names.size(); ++i)
                marks << QStringLiteral("?");
            statement = std::make_unique<TStatement>(
                FDest, QStringLiteral("insert%1 into %2(%3) values(%4)")
                           .arg(FLayout.WithoutRowID ? QStringLiteral(" or ignore") : QString(), FTable,
                                names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        }
        sqlite3_stmt *insert = **statement;
        int parameter = 1;
        TStoredValue rowid;
        rowid.Kind = TStoredValue::Integer;
        rowid.Int = Row.RowID;
        if (!FRowID.isEmpty())
            BindValue(FDriver, insert, parameter++, rowid);
        for (int i = 0; i < count; ++i) {
            if (FLayout.Columns[i].isEmpty())
                continue;
            const TStoredValue &v = Row.Values[size_t(i)];
            BindValue(FDriver, insert, parameter++, i == FLayout.RowIDAlias && v.Kind == TStoredValue::Null ? rowid : v, &FPages);
        }
        if (FLayout.RowIDAlias >= count)
            BindValue(FDriver, insert, parameter++, rowid);
        const int rc = FDriver.sqlite3_step(insert);
        FDriver.sqlite3_reset(insert);
        if (rc != SQLITE_DONE)
            return -1;
        return FDest.GetChanges() > 0 ? 1 : 0;
    }

private:
    TDLSQLiteDatabase &FDest;
    TSQLite3Driver &FDriver;
    QString FTable;
    const TRecordLayout &FLayout;
    const TSQLitePageReader &FPages;
    QString FRowID;
    std::map<int, std::unique_ptr<TStatement>> FInserts;
};

// Type, name, table name, root page, SQL: the shape of a row of the schema table.
bool LooksLikeSchemaRow(const TStoredRow &Row)
{
    const auto &v = Row.Values;
    return v.size() == 5 && v[0].Kind == TStoredValue::Text && v[1].Kind == TStoredValue::Text
           && v[2].Kind == TStoredValue::Text
           && (v[3].Kind == TStoredValue::Integer || v[3].Kind == TStoredValue::Null)
           && (v[4].Kind == TStoredValue::Text || v[4].Kind == TStoredValue::Null);
}

// A file read through the descriptor of a connection of SQLite's own, opened read-only for the
// purpose. Closing any descriptor of a file drops every POSIX lock the process holds on it, and
// the program's other connections to the file (another entry of the list, an attached file)
// then lose theirs: another process could write into their transactions. SQLite itself keeps a
// descriptor open while another connection of the process holds locks on the file, so its
// descriptor is the one road to the file's bytes that never costs a lock.
class TSQLiteFileDevice : public QIODevice
{
public:
    TSQLiteFileDevice(TSQLite3Driver &Driver, const QString &FileName) : FDriver(Driver)
    {
        if (FDriver.sqlite3_open_v2(FileName.toUtf8().constData(), &FDB, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                                    nullptr)
                != SQLITE_OK
            || !FDriver.sqlite3_file_control)
            return;
        if (FDriver.sqlite3_file_control(FDB, "main", SQLITE_FCNTL_FILE_POINTER, &FFile) == SQLITE_OK && FFile
            && FFile->pMethods)
            open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        else
            FFile = nullptr;
    }
    ~TSQLiteFileDevice() override
    {
        close();
        if (FDB)
            FDriver.sqlite3_close(FDB);
    }
    TSQLiteFileDevice(const TSQLiteFileDevice &) = delete;
    TSQLiteFileDevice &operator=(const TSQLiteFileDevice &) = delete;

    bool isSequential() const override { return false; }
    qint64 size() const override
    {
        sqlite3_int64 size = 0;
        return FFile && FFile->pMethods->xFileSize(FFile, &size) == SQLITE_OK ? qint64(size) : 0;
    }

protected:
    qint64 readData(char *Data, qint64 MaxSize) override
    {
        const qint64 count = std::min({MaxSize, size() - pos(), qint64(1) << 30});
        if (count <= 0)
            return 0;
        return FFile->pMethods->xRead(FFile, Data, int(count), pos()) == SQLITE_OK ? count : -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    TSQLite3Driver &FDriver;
    sqlite3 *FDB = nullptr;
    sqlite3_file *FFile = nullptr;
};

// Copies everything From holds into a new file; false when a read or a write fails.
bool CopyDevice(QIODevice &From, const QString &To)
{
    QFile out(To);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !From.seek(0))
        return false;
    for (;;) {
        const QByteArray chunk = From.read(1 << 20);
        if (chunk.isEmpty())
            return From.atEnd() || From.pos() >= From.size();
        if (out.write(chunk) != chunk.size())
            return false;
    }
}

// Holds the file with an exclusive lock: a program that reads or writes it holds a lock of its
// own, and then the lock cannot be had. The lock stays while the handle lives, also across a
// rename of the file. Taken on a bare handle: a file whose schema is damaged must be lockable
// too, and only its header is read for it.
class TFileLock
{
public:
    TFileLock(TSQLite3Driver &Driver, const QString &FileName, const QByteArray &EncryptionKey) : FDriver(Driver)
    {
        TSQLite3Driver &d = FDriver;
        if (d.sqlite3_open_v2(FileName.toUtf8().constData(), &FDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr)
            != SQLITE_OK)
            return;
        if (!EncryptionKey.isEmpty()) {
            if (d.sqlite3_key)
                d.sqlite3_key(FDB, EncryptionKey.constData(), int(EncryptionKey.size()));
            else if (d.sqlite3_key_v2)
                d.sqlite3_key_v2(FDB, "main", EncryptionKey.constData(), int(EncryptionKey.size()));
        }
        // A reader about to finish gets a moment; a program that keeps the file is not waited for.
        d.sqlite3_busy_timeout(FDB, 1000);
        // The exclusive locking mode is set before the file is read, so that a database in WAL
        // mode takes the file lock too instead of sharing the WAL index with its readers. A
        // file shorter than its header says refuses a write transaction unless the schema
        // counts as writable; nothing is written here.
        FHeld = d.sqlite3_exec(FDB, "pragma writable_schema = on; pragma locking_mode = exclusive; begin exclusive",
                               nullptr, nullptr, nullptr)
                == SQLITE_OK;
    }
    ~TFileLock()
    {
        if (FDB)
            FDriver.sqlite3_close(FDB);
    }
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;
    bool Held() const { return FHeld; }

private:
    TSQLite3Driver &FDriver;
    sqlite3 *FDB = nullptr;
    bool FHeld = false;
};

// Both names lead to one file: compared as canonical paths, links resolved.
bool SameFile(const QString &A, const QString &B)
{
    const QString a = QFileInfo(A).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(B).canonicalFilePath();
}

} // namespace

// Reads one table in windows of rows and writes each row into the same table of the copy.
// Every table is read in the order of its key from a position past the last row copied
// ("rowid >= n", "(k1, k2) > (?, ?)"), so that rows after an unreadable page stay within reach:
// an offset would make SQLite step across that page again for every later window. Only a table
// without rowid whose key cannot be compared as a row value is read by offset.
class TSQLiteRepair::TTableCopier
{
public:
    TTableCopier(TDLSQLiteDatabase &Source, TDLSQLiteDatabase &Dest, const QString &TableName, bool PreserveRowID)
        : FSource(Source), FDriver(*Source.SQLite3Driver())
    {
        // Names as stored, always quoted: a name that looks quoted already is still a name.
        FTable = QStringLiteral("main.") + QuoteName(TableName);
        FRowID = Source.GetRowIDFieldName(TableName);
        QStringList columns;
        std::map<int, QString> keys;
        {
            // Hidden and generated columns cannot be written: they come from the table itself.
            TStatement info(Source, QStringLiteral("pragma main.table_xinfo(%1)").arg(TextToSQLLiteral(TableName)));
            while (FDriver.sqlite3_step(*info) == SQLITE_ROW) {
                const QString name = QuoteName(ColumnText(FDriver, *info, 1));
                if (FDriver.sqlite3_column_int(*info, 6) == 0) {
                    if (FDriver.sqlite3_column_int(*info, 5) > 0)
                        keys[FDriver.sqlite3_column_int(*info, 5)] = name;
                    columns.append(name);
                }
            }
        }
        QStringList selected = columns;
        if (!FRowID.isEmpty()) {
            selected.prepend(FRowID);
            FFirstValue = PreserveRowID ? 0 : 1;
            FMaxRowID = ReadMaxRowID();
        } else if (Source.IsWithoutRowID(TableName)) {
            for (const auto &[order, name] : keys) {
                FKeys << name;
                FKeyColumns.push_back(int(columns.indexOf(name)));
            }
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
        if (!FKeys.isEmpty())
            return KeySQL(false) + QStringLiteral(" limit %1").arg(Size);
        if (FRowID.isEmpty())
            return FSelect + QStringLiteral(" limit %1, %2").arg(FOffset).arg(Size);
        QString sql = FSelect;
        if (FNext)
            sql += QStringLiteral(" where %1 >= %2").arg(FRowID).arg(*FNext);
        return sql + QStringLiteral(" order by %1 limit %2").arg(FRowID).arg(Size);
    }

    // Copies up to Size rows from the current position and moves past each copied row; answers
    // the rows read. OnRow follows every copied row and answers false to stop. Raises on the
    // first row that cannot be read or written; the position then stands on that row.
    int CopyWindow(int Size, const std::function<bool()> &OnRow)
    {
        const QString sql = WindowSQL(Size);
        TStatement query(FSource, sql);
        BindLastKey(*query);
        int read = 0;
        int outOfOrder = 0;
        FFailedRowID.reset();
        try {
            for (;;) {
                const int rc = FDriver.sqlite3_step(*query);
                if (rc == SQLITE_DONE)
                    break;
                if (rc != SQLITE_ROW)
                    FSource.CheckResult(rc, sql);
                std::optional<qint64> rowid;
                if (!FRowID.isEmpty())
                    rowid = FDriver.sqlite3_column_int64(*query, 0);
                if (rowid && !FCopied.empty() && *rowid <= FCopied.back().second) {
                    // Rows come in rowid order. A rowid at or below one copied already is a leaf
                    // holding a copy of another's cells (its own rows are lost) or a leaf out of
                    // place; written, a copied row would be there twice under a new rowid. Rows
                    // not copied yet are left to the pages.
                    FDamaged = true;
                    ++read;
                    ++outOfOrder;
                    continue;
                }
                WriteRow(*query, rowid);
                if (rowid) {
                    NoteCopied(*rowid);
                    FNext = *rowid == kMaxRowID ? std::nullopt : std::optional<qint64>(*rowid + 1);
                    FExhausted = *rowid == kMaxRowID;
                } else if (!FKeys.isEmpty()) {
                    FLastKey.clear();
                    for (int column : FKeyColumns)
                        FLastKey.push_back(ColumnValue(FDriver, *query, column + FFirstValue));
                } else {
                    ++FOffset;
                }
                FSkipsInRow = 0;
                ++read;
                if (!OnRow() || FExhausted)
                    break;
            }
        } catch (...) {
            FDamaged = true;
            throw;
        }
        // A window of nothing but rows out of order leaves the position where it was: reading
        // on would meet them again.
        if (read > 0 && read == outOfOrder)
            FExhausted = true;
        return read;
    }

    // Gives up the row at the current position; answers how many positions were given up (0:
    // nothing left to read). A table read by key has no next position to try: what lies past
    // the bad spot is read from the end backwards instead, up to that spot.
    qint64 Skip(const std::function<bool()> &OnRow)
    {
        ++FSkipsInRow;
        if (!FKeys.isEmpty()) {
            CopyBackwards(OnRow);
            FExhausted = true;
            return 0;
        }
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
    // A row could not be read or written on the way.
    bool Damaged() const { return FDamaged; }
    // The row of this rowid has been copied.
    bool Copied(qint64 RowID) const
    {
        const auto after = std::upper_bound(FCopied.begin(), FCopied.end(), RowID,
                                            [](qint64 id, const std::pair<qint64, qint64> &run) { return id < run.first; });
        return after != FCopied.begin() && RowID <= std::prev(after)->second;
    }

private:
    qint64 Exhaust(qint64 Given)
    {
        FExhausted = true;
        return Given;
    }

    void NoteCopied(qint64 RowID)
    {
        // Rows come in rowid order: the copied rowids are kept as runs.
        if (!FCopied.empty() && FCopied.back().second != kMaxRowID && FCopied.back().second + 1 == RowID)
            FCopied.back().second = RowID;
        else
            FCopied.emplace_back(RowID, RowID);
    }

    QString KeySQL(bool Backwards) const
    {
        QString sql = FSelect;
        if (!FLastKey.empty()) {
            QStringList marks;
            for (qsizetype i = 0; i < FKeys.size(); ++i)
                marks << QStringLiteral("?");
            sql += FKeys.size() == 1 ? QStringLiteral(" where %1 > ?").arg(FKeys.front())
                                     : QStringLiteral(" where (%1) > (%2)").arg(FKeys.join(QStringLiteral(", ")),
                                                                              marks.join(QStringLiteral(", ")));
        }
        QStringList order = FKeys;
        if (Backwards)
            for (QString &key : order)
                key += QStringLiteral(" desc");
        return sql + QStringLiteral(" order by ") + order.join(QStringLiteral(", "));
    }

    void BindLastKey(sqlite3_stmt *Statement)
    {
        for (size_t i = 0; !FKeys.isEmpty() && i < FLastKey.size(); ++i)
            BindValue(FDriver, Statement, int(i) + 1, FLastKey[i]);
    }

    void CopyBackwards(const std::function<bool()> &OnRow)
    {
        try {
            const QString sql = KeySQL(true);
            TStatement query(FSource, sql);
            BindLastKey(*query);
            while (FDriver.sqlite3_step(*query) == SQLITE_ROW) {
                try {
                    WriteRow(*query, std::nullopt);
                } catch (const std::exception &) {
                    continue;
                }
                if (!OnRow())
                    break;
            }
        } catch (const std::exception &) {
            // What the backward read cannot reach is left to the pages.
        }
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
    bool FDamaged = false;
    QStringList FKeys;
    std::vector<int> FKeyColumns;
    std::vector<TStoredValue> FLastKey;
    std::vector<std::pair<qint64, qint64>> FCopied;
};

QString FreeFileName(const QString &FileName)
{
    QString name = FileName;
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = FileName + QStringLiteral("_%1").arg(i);
    return name;
}

void AddRepairText(QStringList &Lines, const QString &Text)
{
    if (Text.isEmpty())
        return;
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
    FSinceCallback.start();
    if (!FAborted && !proceed)
        FAborted = true;
}

bool TSQLiteRepair::Proceed()
{
    if (!FAborted && Callback && (!FSinceCallback.isValid() || FSinceCallback.elapsed() >= kServeMs))
        ReportProgress(QString());
    return !FAborted;
}

void TSQLiteRepair::ExecuteServed(TDLSQLiteDatabase &Dest, const QString &SQL, bool Stoppable)
{
    if (!Callback) {
        Dest.Execute(SQL);
        return;
    }
    // The copy's connection is the repair's alone: nothing the caller serves can reach it while
    // the other thread steps it. SQLite forgets an interrupt that comes before the other
    // thread's step has begun (a busy machine): the thread's stop ends the statement at its
    // first progress question then, and the interrupt ends a phase that asks none.
    std::atomic<bool> stop{false};
    RunApart(
        [&] {
            const TDLSQLiteDatabase::TThreadStop threadStop(stop);
            Dest.Execute(SQL);
        },
        [&] {
            if (!Proceed() && Stoppable && !stop.exchange(true))
                Dest.Interrupt();
        },
        [&] {
            if (Stoppable) {
                stop = true;
                Dest.Interrupt();
            }
        });
}

struct TSQLiteRepair::TSchemaRow
{
    QString Type;
    QString Name;
    QString TableName;
    QString SQL;
    int RootPage = 0;
};

struct TSQLiteRepair::TPages
{
    explicit TPages(TSQLite3Driver &Driver, const QString &FileName) : File(Driver, FileName) {}
    TSQLiteFileDevice File;
    TSQLitePageReader Reader;
    bool Walked = false;
    std::map<int, TSQLitePageReader::TTree> Trees;   // by root page
    std::map<int, std::vector<int>> Adopted;         // pages of lost inner pages, by the root they belong to
    std::vector<int> Unclaimed;                      // leaves of tables whose table no page tells
};

TSQLiteRepair::TSQLiteRepair() = default;
TSQLiteRepair::~TSQLiteRepair() = default;

void TSQLiteRepair::SQLiteRepair(TSQLite3Driver *SQLite3Driver, const QString &SourceFileName,
                                 const QString &DestFileName, const QByteArray &EncryptionKey, bool InPlace)
{
    FAborted = false;
    FLosses = 0;
    FTableCounts.clear();
    FRowsCopied.clear();
    FLostObjects.clear();
    FUnclaimed = {};
    FSchemaDamaged = false;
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
        if (SwapInPlace(SourceFileName, copy, EncryptionKey, KeepOriginal || FLosses > 0))
            ReportOutcome();
        return;
    }
    if (SameFile(SourceFileName, DestFileName))
        throw Exception(QStringLiteral("The repaired database cannot replace its source: %1").arg(DestFileName));
    RepairInto(SourceFileName, DestFileName, EncryptionKey);
    ReportOutcome();
}

void TSQLiteRepair::ReportOutcome()
{
    if (FAborted) {
        ReportProgress(QStringLiteral("Repair aborted!"));
        return;
    }
    const auto rows = [](qint64 Count) {
        return QStringLiteral("%1 %2").arg(Count).arg(Count == 1 ? QStringLiteral("row") : QStringLiteral("rows"));
    };
    QStringList lost;
    for (const TTableCount &table : FTableCounts) {
        if (table.Before < 0) {
            ReportProgress(QStringLiteral("Table %1: %2 recovered; how many rows it held is unknown")
                               .arg(table.Table, rows(table.After)));
            lost << QStringLiteral("an unknown number of rows of table %1").arg(table.Table);
            continue;
        }
        ReportProgress(QStringLiteral("Table %1: %2 of %3 recovered").arg(table.Table).arg(table.After).arg(rows(table.Before)));
        if (table.After < table.Before)
            lost << QStringLiteral("%1 of table %2").arg(rows(table.Before - table.After), table.Table);
    }
    lost << FLostObjects;
    if (FUnclaimed.second > 0)
        lost << QStringLiteral("%1 whose table is not known (kept in table %2)").arg(rows(FUnclaimed.second), FUnclaimed.first);
    if (lost.isEmpty())
        ReportProgress(QStringLiteral("Repair successful!"));
    else
        ReportProgress(QStringLiteral("Repair finished with losses: %1 could not be recovered").arg(lost.join(QStringLiteral(", "))));
}

bool TSQLiteRepair::SwapInPlace(const QString &Source, const QString &Copy, const QByteArray &EncryptionKey,
                                bool KeepOriginal)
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
    // Another connection of this program (another alias, an attached file) takes no lock while
    // idle, and the lock below would not see it: it would be left on the old file.
    bool heldHere = false;
    try {
        CheckFileFreeToReplace(Source);
    } catch (const EFileError &) {
        heldHere = true;
    }
    // On this system a rename succeeds under a program that has the file open, and that
    // program would go on writing into the old file: only a file nobody holds is swapped.
    auto lock = heldHere ? nullptr : std::make_unique<TFileLock>(*FSQLite3Driver, Source, EncryptionKey);
    if (!lock || !lock->Held() || !QFile::rename(Source, backup)) {
        ReportProgress(QStringLiteral("Error renaming source database."));
        ReportProgress(heldHere ? QStringLiteral("The source database is open elsewhere in this program.")
                                : QStringLiteral("The source database might be locked."));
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
    if (KeepOriginal) {
        // The original is all that still holds rows that could not be copied, and the user
        // may have asked to keep it anyway.
        ReportProgress(QStringLiteral("The original database has been kept as \"%1\"").arg(name(backup)));
        return true;
    }
    ReportProgress(QStringLiteral("Deleting old database \"%1\"").arg(name(backup)));
    if (!QFile::remove(backup)) {
        ReportProgress(QStringLiteral("Error deleting old database."));
        return false;
    }
    return true;
}

namespace {

// Changes that have not reached the file itself: its pages alone do not tell the truth.
bool HasPendingLog(const QString &FileName)
{
    return QFileInfo(FileName + QStringLiteral("-wal")).size() > 0 || QFileInfo(FileName + QStringLiteral("-journal")).size() > 0;
}

qint64 PragmaNumber(TDLSQLiteDatabase &Database, const char *Pragma)
{
    return Database.GetStringValue(QStringLiteral("pragma main.%1").arg(QLatin1String(Pragma))).toLongLong();
}

} // namespace

namespace {

// A copy of the file and of its journal or write-ahead log in a folder of its own. A file whose
// last transactions still wait in its journal (a program stopped mid-write, or a connection of
// this program in a transaction) or in its log is only read right once SQLite has undone or
// applied them, which it cannot do read-only ("attempt to write a readonly database"); done to
// the copy, the file the user repairs stays untouched. The file is read through SQLite's own
// descriptor, its journal and log through one the process holds where it holds one: closing a
// descriptor of its own would drop the locks of the program's other connections to the file.
class TStagedCopy
{
public:
    bool Make(TSQLite3Driver &Driver, const QString &Source)
    {
        if (!FFolder.isValid())
            return false;
        FFileName = FFolder.filePath(QFileInfo(Source).fileName());
        TSQLiteFileDevice file(Driver, Source);
        if (!file.isOpen() || !CopyDevice(file, FFileName))
            return false;
        for (const QString &suffix : {QStringLiteral("-journal"), QStringLiteral("-wal")}) {
            if (!QFileInfo::exists(Source + suffix))
                continue;
            try {
                const std::unique_ptr<QIODevice> log = OpenFileForReading(Source + suffix);
                if (!CopyDevice(*log, FFileName + suffix))
                    return false;
            } catch (const EFileError &) {
                return false;
            }
        }
        return true;
    }
    const QString &FileName() const { return FFileName; }

private:
    QTemporaryDir FFolder;
    QString FFileName;
};

} // namespace

bool TSQLiteRepair::RepairInto(const QString &Source, const QString &Dest, const QByteArray &EncryptionKey)
{
    QString readFrom = Source;
    std::unique_ptr<TStagedCopy> staged;
    if (HasPendingLog(Source)) {
        staged = std::make_unique<TStagedCopy>();
        if (!staged->Make(*FSQLite3Driver, Source))
            throw Exception(QStringLiteral("Could not copy the database and its journal to a temporary folder: %1").arg(Source));
        readFrom = staged->FileName();
        ReportProgress(QStringLiteral("The database has a journal of unfinished changes; reading a copy with them undone"));
    }
    // Read-only: a repair into a new file never changes the file it repairs. A staged copy is
    // opened for writing, so that SQLite settles its journal.
    auto source = std::make_unique<TDLSQLiteDatabase>(FSQLite3Driver);
    source->SetFileName(readFrom);
    source->SetOpenReadOnly(!staged);
    source->SetEncryptionKeys(QStringLiteral("main"), EncryptionKey);
    std::vector<TSchemaRow> schema;
    std::exception_ptr sourceError;
    try {
        source->Open();
        const QString sql = QStringLiteral("select type, name, tbl_name, rootpage, sql from main.sqlite_master");
        TSQLite3Driver &d = *FSQLite3Driver;
        TStatement master(*source, sql);
        int rc;
        while ((rc = d.sqlite3_step(*master)) == SQLITE_ROW)
            schema.push_back({ColumnText(d, *master, 0), ColumnText(d, *master, 1), ColumnText(d, *master, 2),
                              ColumnText(d, *master, 4), d.sqlite3_column_int(*master, 3)});
        if (rc != SQLITE_DONE)
            source->CheckResult(rc, sql);
    } catch (const std::exception &) {
        // SQLite reads nothing of a file whose schema it cannot read; its pages may still be read.
        sourceError = std::current_exception();
        source.reset();
        schema.clear();
    }
    if (source && staged) {
        // The log's changes go into the copy's file, where its pages are read.
        try {
            source->Execute(QStringLiteral("pragma main.wal_checkpoint(truncate)"));
        } catch (const std::exception &) {
        }
    }
    FPages.reset();
    // Once SQLite has read the staged copy, it has undone the journal it takes for one a
    // program left behind; a journal it leaves (one of a transaction still running, not yet
    // written to) is none it would play, and the pages are what it reads.
    const bool settled = staged && source && QFileInfo(readFrom + QStringLiteral("-wal")).size() == 0;
    if (EncryptionKey.isEmpty() && (settled || !HasPendingLog(readFrom))) {
        auto pages = std::make_unique<TPages>(*FSQLite3Driver, readFrom);
        if (pages->File.isOpen() && pages->Reader.Open(pages->File)) {
            pages->Reader.Proceed = [this] { return Proceed(); };
            FPages = std::move(pages);
        }
    }
    if (!source) {
        if (!FPages)
            std::rethrow_exception(sourceError);
        ReportProgress(QStringLiteral("The schema cannot be read; reading the pages of the file one by one"));
        ReadPagedSchema(schema);
    }

    int autoVacuum = 0;
    int pageSize = 4096;
    QString encoding = QStringLiteral("UTF-8");
    qint64 userVersion = 0;
    qint64 applicationID = 0;
    bool wal = false;
    if (source) {
        TSQLiteDatabaseParams &params = source->DatabaseParams();
        autoVacuum = params.AutoVacuum();
        pageSize = params.PageSize();
        encoding = params.Encoding();
        userVersion = PragmaNumber(*source, "user_version");
        applicationID = PragmaNumber(*source, "application_id");
        wal = SameTextAscii(source->GetStringValue(QStringLiteral("pragma main.journal_mode")), QLatin1String("wal"));
    } else {
        // The header: the values SQLite would have answered.
        const QByteArray header = FPages->Reader.Header();
        const auto at = [&](int offset) { return qFromBigEndian<quint32>(header.constData() + offset); };
        pageSize = FPages->Reader.PageSize();
        encoding = QStringList{QStringLiteral("UTF-8"), QStringLiteral("UTF-16le"), QStringLiteral("UTF-16be")}
                       .value(FPages->Reader.TextEncoding() - 1);
        autoVacuum = at(52) == 0 ? 0 : at(64) != 0 ? 2 : 1;
        userVersion = qint32(at(60));
        applicationID = qint32(at(68));
        wal = header[18] == 2;
    }

    ReportProgress(QStringLiteral("Creating database ") + Dest);
    auto dest = std::make_unique<TDLSQLiteDatabase>(FSQLite3Driver);
    dest->SetFileName(Dest);
    dest->CreateDatabase(autoVacuum, pageSize, encoding, EncryptionKey);
    dest->Execute(QStringLiteral("pragma main.user_version = %1").arg(userVersion));
    dest->Execute(QStringLiteral("pragma main.application_id = %1").arg(applicationID));

    ReportProgress(QStringLiteral("Opening transaction"));
    dest->Execute(QStringLiteral("PRAGMA foreign_keys=OFF;"));
    dest->Execute(QStringLiteral("BEGIN TRANSACTION"));
    bool complete = false;
    try {
        CopySchema(source.get(), *dest, schema);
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
    // complete, and the failure reaches the caller. A Stop that interrupted the build of an
    // index may have rolled it back too; the copy of a stopped repair is not kept anyway.
    // Writing the file is not interrupted once begun: it runs to its end with the window served.
    if (!FAborted || dest->InTransaction())
        ExecuteServed(*dest, QStringLiteral("COMMIT TRANSACTION"), false);
    if (wal)
        dest->Execute(QStringLiteral("pragma main.journal_mode = wal"));
    dest.reset();
    source.reset();
    FPages.reset();
    // The copy is to stand in for the source: whoever could read or write it still can.
    QFile::setPermissions(Dest, QFile::permissions(Source));
    return complete;
}

void TSQLiteRepair::ReadPagedSchema(std::vector<TSchemaRow> &Rows)
{
    TSQLitePageReader &reader = FPages->Reader;
    const auto take = [&](const TStoredRow &Row) {
        if (!LooksLikeSchemaRow(Row))
            return false;
        const QString type = reader.DecodeText(Row.Values[0].Bytes);
        if (type != u"table" && type != u"index" && type != u"view" && type != u"trigger")
            return false;
        Rows.push_back({type, reader.DecodeText(Row.Values[1].Bytes), reader.DecodeText(Row.Values[2].Bytes),
                        reader.DecodeText(Row.Values[4].Bytes), int(Row.Values[3].Int)});
        return true;
    };
    qint64 unreadable = 0;
    const TSQLitePageReader::TTree tree = reader.WalkTree(1);
    for (int page : tree.Leaves)
        reader.ReadEntries(page, take, unreadable);
    if (!tree.Damaged() && unreadable == 0)
        return;
    // Leaves of the schema whose inner page is lost are found among the pages nobody reaches.
    FLosses += tree.UnreadablePages + unreadable;
    FSchemaDamaged = true;
    // Which objects the lost pages of the schema described, no page tells.
    if (tree.UnreadablePages + unreadable > 0)
        FLostObjects << QStringLiteral("an unknown number of objects of the schema");
    for (int page : reader.UnreachedLeaves(TSQLitePageReader::pkTableLeaf)) {
        bool schemaPage = false;
        reader.ReadEntries(page, [&](const TStoredRow &Row) { schemaPage = take(Row) || schemaPage; }, unreadable);
        if (schemaPage)
            reader.Claim(page);
    }
}

void TSQLiteRepair::CopySchema(TDLSQLiteDatabase *Source, TDLSQLiteDatabase &Dest, const std::vector<TSchemaRow> &Rows)
{
    const auto create = [&](const TSchemaRow &Row) {
        try {
            // An index is built over every row copied, in one statement of SQLite. Over a few
            // rows it takes less than a call back's interval, and handing each of thousands
            // of small tables' builds to another thread would cost more than the builds.
            const qint64 rows = FRowsCopied.value(LowerCaseAscii(Row.TableName), -1);
            if (SameTextAscii(Row.Type, QLatin1String("index")) && (rows < 0 || rows >= kServedIndexRows))
                ExecuteServed(Dest, Row.SQL, true);
            else
                Dest.Execute(Row.SQL);
            return true;
        } catch (const std::exception &) {
            // Stopped: nothing is lost, nothing is kept.
            if (FAborted)
                return false;
            // Made already by another object (the tables of a virtual table), or lost.
            if (!Dest.ObjectExists(Row.Name)) {
                ++FLosses;
                FLostObjects << QStringLiteral("%1 %2").arg(Row.Type, Row.Name);
                ReportProgress(QStringLiteral("Could not create %1 %2").arg(Row.Type, Row.Name));
            }
            return false;
        }
    };
    // Triggers come last, so that none of them fires while rows are copied.
    std::vector<const TSchemaRow *> triggers;
    for (const TSchemaRow &row : Rows) {
        if (SameTextAscii(row.TableName.left(7), QLatin1String("sqlite_")))
            continue;
        if (SameTextAscii(row.Type, QLatin1String("trigger"))) {
            triggers.push_back(&row);
            continue;
        }
        if (!row.SQL.isEmpty() && !create(row)) {
            if (FAborted)
                return;
            continue;
        }
        if (SameTextAscii(row.Type, QLatin1String("table"))) {
            try {
                CopyTable(Source, Dest, row, Rows);
            } catch (const std::exception &) {
                ++FLosses;
            }
        }
        if (FAborted)
            return;
    }
    if (FPages) {
        WalkPages(Rows);
        CopyUnclaimedPages(Dest);
        if (FAborted)
            return;
    }
    CopySequences(Source, Dest, Rows);
    for (const TSchemaRow *row : triggers)
        if (!row->SQL.isEmpty())
            create(*row);
}

void TSQLiteRepair::CopySequences(TDLSQLiteDatabase *Source, TDLSQLiteDatabase &Dest, const std::vector<TSchemaRow> &Schema)
{
    // AUTOINCREMENT counters may stand above every rowid still present; without them the copy
    // would hand out the numbers of deleted rows again.
    std::vector<std::pair<QString, qint64>> sequences;
    try {
        if (Source) {
            if (!Source->TableExists(QStringLiteral("sqlite_sequence")))
                return;
            TSQLite3Driver &d = *FSQLite3Driver;
            TStatement read(*Source, QStringLiteral("select name, seq from sqlite_sequence"));
            while (d.sqlite3_step(*read) == SQLITE_ROW)
                sequences.emplace_back(ColumnText(d, *read, 0), d.sqlite3_column_int64(*read, 1));
        } else {
            const auto table = std::find_if(Schema.begin(), Schema.end(), [](const TSchemaRow &r) {
                return SameTextAscii(r.Name, QLatin1String("sqlite_sequence")) && r.RootPage > 0;
            });
            if (table == Schema.end())
                return;
            qint64 unreadable = 0;
            TSQLitePageReader &reader = FPages->Reader;
            for (int page : reader.WalkTree(table->RootPage).Leaves)
                reader.ReadEntries(page, [&](const TStoredRow &Row) {
                    if (Row.Values.size() == 2 && Row.Values[1].Kind == TStoredValue::Integer)
                        sequences.emplace_back(reader.DecodeText(Row.Values[0].Bytes), Row.Values[1].Int);
                }, unreadable);
        }
    } catch (const std::exception &) {
    }
    if (sequences.empty() || !Dest.TableExists(QStringLiteral("sqlite_sequence")))
        return;
    for (const auto &[name, seq] : sequences) {
        try {
            Dest.Execute(QStringLiteral("update sqlite_sequence set seq = max(seq, ?) where name = ?"), {Value(seq), Value(name)});
            if (Dest.GetChanges() == 0)
                Dest.Execute(QStringLiteral("insert into sqlite_sequence(name, seq) values(?, ?)"), {Value(name), Value(seq)});
        } catch (const std::exception &) {
        }
    }
}

void TSQLiteRepair::CopyTable(TDLSQLiteDatabase *Source, TDLSQLiteDatabase &Dest, const TSchemaRow &Row,
                              const std::vector<TSchemaRow> &Schema)
{
    ReportProgress(QStringLiteral("Copying table ") + Row.TableName);
    if (FAborted)
        return;
    qint64 rowsRead = 0;
    qint64 rowsCopied = 0;
    qint64 rowsSkipped = 0;
    int pagesLost = 0;
    int window = kLargestWindow;
    int goodWindows = 0;
    struct ReportAtEnd
    {
        TSQLiteRepair *self;
        const qint64 &copied;
        const qint64 &skipped;
        const int &pages;
        const QString &table;
        ~ReportAtEnd()
        {
            try {
                self->FLosses += skipped + pages;
                self->ReportProgress(QStringLiteral("Records copied: %1, skipped: %2").arg(copied).arg(skipped));
                if (pages > 0)
                    self->ReportProgress(QStringLiteral("Pages that could not be read: %1").arg(pages));
            } catch (...) {
            }
        }
    } reportAtEnd{this, rowsCopied, rowsSkipped, pagesLost, Row.TableName};

    std::unique_ptr<TTableCopier> copier;
    bool damaged = !Source;
    // Counted on every way out, also when the copy of the table failed half way.
    struct CountAtEnd
    {
        TSQLiteRepair *self;
        TDLSQLiteDatabase &dest;
        const TSchemaRow &row;
        const std::vector<TSchemaRow> &schema;
        const bool &damaged;
        ~CountAtEnd()
        {
            try {
                self->NoteTableCount(dest, row, schema, !damaged);
            } catch (...) {
            }
        }
    } countAtEnd{this, Dest, Row, Schema, damaged};
    if (Source && FPages && Row.RootPage > 0) {
        // Where the file ends inside a page of the table, SQLite reads the missing cells as rows
        // of zeros: the table is read from its pages alone, which hold every cell that is left.
        WalkPages(Schema);
        if (FAborted)
            return;
        // A leaf holding another page's rows reads through SQLite as rows of this table.
        damaged = FPages->Trees[Row.RootPage].CutPages > 0 || FPages->Trees[Row.RootPage].MisplacedPages > 0;
    }
    if (Source && !damaged) {
        try {
            copier = std::make_unique<TTableCopier>(*Source, Dest, Row.TableName, PreserveRowID);
        } catch (const std::exception &) {
            damaged = true;
        }
    }
    ReportProgress(QStringLiteral(" "));
    const auto onRow = [&] {
        ++rowsRead;
        ++rowsCopied;
        if (rowsCopied % 100 == 0)
            ReportProgress(QStringLiteral("\bCopied %1 records.").arg(rowsCopied));
        return !FAborted;
    };
    for (; copier;) {
        int copied = 0;
        try {
            copied = copier->CopyWindow(window, onRow);
            ++goodWindows;
        } catch (const std::exception &) {
            if (window < 4) {
                const qint64 given = copier->Skip(onRow);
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
            if (FAborted || copier->Exhausted())
                break;
            continue;
        }
        if (FAborted || copier->Exhausted() || copied < window)
            break;
        if (goodWindows >= kGoodWindowsToGrow && window < kLargestWindow) {
            window *= 4;
            goodWindows = 0;
        }
    }
    damaged = damaged || (copier && copier->Damaged());
    if (FAborted)
        return;
    // SQLite reads some damage without a word: a pointer of an inner page turned to another
    // leaf gives that leaf's rows twice and leaves the rows of the one it pointed to unread,
    // and a leaf that holds a copy of another's cells hides the rows it held. The table's
    // pages tell: by their walk, and by holding more entries than reached the copy.
    if (!damaged && FPages && Row.RootPage > 0) {
        WalkPages(Schema);
        damaged = FPages->Trees[Row.RootPage].Damaged() || RowsNotCopied(Dest, Row) > 0;
    }
    if (!damaged)
        return;
    if (!FPages || Row.RootPage <= 0) {
        // Nothing else to read the table from: what was given up is lost, whether or not the
        // count of it could be told.
        if (rowsSkipped == 0) {
            ++FLosses;
            ReportProgress(QStringLiteral("Some records of the table could not be read"));
        }
        return;
    }
    // The pages tell exactly which rows were lost: the positions given up above only tell
    // where reading failed.
    rowsSkipped = 0;
    CopyTablePages(Dest, Row, Schema, copier.get(), rowsCopied, rowsSkipped, pagesLost);
    if (FAborted)
        return;
    // Entries the pages hold that did not reach the copy are lost, also where no single read
    // failed (a duplicated leaf reads as the rows of another); the count is never told smaller
    // than the rows given up on the way.
    rowsSkipped = std::max(rowsSkipped, RowsNotCopied(Dest, Row));
}

qint64 TSQLiteRepair::StoredEntries(const TSchemaRow &Row)
{
    TSQLitePageReader &reader = FPages->Reader;
    qint64 stored = 0;
    for (const auto *pages : {&FPages->Trees[Row.RootPage].Leaves, &FPages->Adopted[Row.RootPage]})
        for (int page : *pages) {
            // Stopped, the count is not used.
            if (!Proceed())
                return stored;
            stored += reader.EntryCount(page);
        }
    return stored;
}

qint64 TSQLiteRepair::RowsStored(const TSchemaRow &Row)
{
    // A page of the tree that cannot be read held an unknown number of rows, or led to them;
    // so did a leaf written over with another page's rows, and one no pointer leads to any more
    // unless a lost leaf took its place.
    const TSQLitePageReader::TTree &tree = FPages->Trees[Row.RootPage];
    if (tree.UnreadablePages > 0 || tree.MisplacedPages > 0 || (tree.RevisitedPages > 0 && FPages->Adopted[Row.RootPage].empty()))
        return -1;
    return StoredEntries(Row);
}

bool TSQLiteRepair::KeysStoredTwice(const TSchemaRow &Row)
{
    TSQLitePageReader &reader = FPages->Reader;
    std::vector<int> pages = FPages->Trees[Row.RootPage].Leaves;
    const std::vector<int> &adopted = FPages->Adopted[Row.RootPage];
    pages.insert(pages.end(), adopted.begin(), adopted.end());
    // A row is known by its rowid; an entry of a table without rowid by all its values, which a
    // copied page repeats byte for byte.
    std::unordered_set<qint64> rowids;
    std::unordered_set<std::string> records;
    bool twice = false;
    qint64 unreadable = 0;
    for (int page : pages) {
        const bool table = reader.PageKind(page) == TSQLitePageReader::pkTableLeaf;
        reader.ReadEntries(page, [&](const TStoredRow &Stored) {
            if (twice)
                return;
            if (table) {
                twice = !rowids.insert(Stored.RowID).second;
                return;
            }
            std::string record;
            for (const TStoredValue &value : Stored.Values) {
                record += char(value.Kind);
                record.append(reinterpret_cast<const char *>(&value.Int), sizeof value.Int);
                record.append(reinterpret_cast<const char *>(&value.Real), sizeof value.Real);
                record += std::to_string(value.Bytes.size()) + ':';
                record.append(value.Bytes.constData(), size_t(value.Bytes.size()));
            }
            twice = !records.insert(std::move(record)).second;
        }, unreadable);
        if (twice)
            return true;
        if (!Proceed())
            return false;
    }
    return false;
}

void TSQLiteRepair::NoteTableCount(TDLSQLiteDatabase &Dest, const TSchemaRow &Row,
                                   const std::vector<TSchemaRow> &Schema, bool ReadWhole)
{
    if (FAborted)
        return;
    qint64 after = 0;
    try {
        after = Dest.GetStringValue(QStringLiteral("select count(*) from main.") + QuoteName(Row.TableName)).toLongLong();
    } catch (const std::exception &) {
    }
    qint64 before = -1;
    if (FPages && Row.RootPage > 0) {
        WalkPages(Schema);
        before = RowsStored(Row);
        // A page holding a copy of another's entries (a write that went to the wrong page)
        // counts that page's entries, not the rows it held, which nothing tells any more.
        if (before > after && KeysStoredTwice(Row))
            before = -1;
    } else if (ReadWhole) {
        // SQLite read the table to its end without an error: that is what it held.
        before = after;
    }
    FTableCounts.push_back({Row.TableName, before, after});
    FRowsCopied.insert(LowerCaseAscii(Row.TableName), after);
}

qint64 TSQLiteRepair::RowsNotCopied(TDLSQLiteDatabase &Dest, const TSchemaRow &Row)
{
    const qint64 stored = StoredEntries(Row);
    const qint64 copied = Dest.GetStringValue(QStringLiteral("select count(*) from main.") + QuoteName(Row.TableName)).toLongLong();
    return std::max<qint64>(stored - copied, 0);
}

void TSQLiteRepair::WalkPages(const std::vector<TSchemaRow> &Schema)
{
    TSQLitePageReader &reader = FPages->Reader;
    if (FPages->Walked)
        return;
    FPages->Walked = true;
    // Every tree of the file is followed first: what none of them reaches is what a lost
    // inner page used to lead to.
    reader.WalkTree(1);
    for (const TSchemaRow &object : Schema) {
        // A walk cut short by a Stop knows only part of its trees: nothing is told from them.
        if (FAborted)
            return;
        if (object.RootPage > 1 && FPages->Trees.find(object.RootPage) == FPages->Trees.end())
            FPages->Trees[object.RootPage] = reader.WalkTree(object.RootPage);
    }
    if (FAborted)
        return;
    reader.MarkFreePages();
    // Two leaves of the same bytes: a page written over with a copy of another, and which of
    // them holds the rows of its tree no page tells. Neither tree gets their rows; they are
    // kept once among the rows whose table is not known. Two tables filled with the same rows
    // in the same order have all their leaves alike: those are no damage.
    if (!reader.TwinLeaves().empty()) {
        std::map<int, int> treeOf; // leaf page -> root
        for (const auto &[root, tree] : FPages->Trees)
            for (int page : tree.Leaves)
                treeOf[page] = root;
        std::map<std::pair<int, int>, int> twinsOfTrees;
        for (const auto &[first, second] : reader.TwinLeaves())
            ++twinsOfTrees[{treeOf[first], treeOf[second]}];
        const auto wholeCopy = [&](int A, int B) {
            const int twins = twinsOfTrees[{A, B}] + (A != B ? twinsOfTrees[{B, A}] : 0);
            return A != B && size_t(twins) == FPages->Trees[A].Leaves.size() && size_t(twins) == FPages->Trees[B].Leaves.size();
        };
        std::vector<std::pair<int, int>> twins;
        for (const auto &pair : reader.TwinLeaves())
            if (!wholeCopy(treeOf[pair.first], treeOf[pair.second]))
                twins.push_back(pair);
        for (const auto &[first, second] : twins) {
            for (const int page : {first, second}) {
                TSQLitePageReader::TTree &tree = FPages->Trees[treeOf[page]];
                if (const auto at = std::find(tree.Leaves.begin(), tree.Leaves.end(), page); at != tree.Leaves.end()) {
                    tree.Leaves.erase(at);
                    ++tree.MisplacedPages;
                }
            }
            if (std::find(FPages->Unclaimed.begin(), FPages->Unclaimed.end(), first) == FPages->Unclaimed.end())
                FPages->Unclaimed.push_back(first);
        }
    }
    // The leaves no tree reaches that hold records, by kind, with the number of values their
    // records hold: on a sound file there are none, and nothing below (the record layout of
    // every table and index, a few statements each) is read at all.
    using TKind = TSQLitePageReader::TPageKind;
    struct TLostPage
    {
        int Page;
        int Values;
    };
    std::map<TKind, std::vector<TLostPage>> unreached;
    for (const TKind kind : {TSQLitePageReader::pkTableLeaf, TSQLitePageReader::pkIndexLeaf,
                             TSQLitePageReader::pkIndexInterior})
        for (int page : reader.UnreachedLeaves(kind))
            if (const int values = reader.ValueCount(page); values > 0)
                unreached[kind].push_back({page, values});
    // Rows whose table no page tells keep a table of their own rather than go to a wrong one.
    struct KeepTheRest
    {
        TPages &pages;
        std::map<TKind, std::vector<TLostPage>> &unreached;
        ~KeepTheRest()
        {
            for (const TLostPage &lost : unreached[TSQLitePageReader::pkTableLeaf])
                pages.Unclaimed.push_back(lost.Page);
        }
    } keepTheRest{*FPages, unreached};
    // With pages of the schema lost, the tables they described are not known, and a lost leaf
    // may be any of theirs.
    if (unreached.empty() || FSchemaDamaged)
        return;
    struct TClaimant
    {
        int Root;
        int Stored;
        bool Table;
        bool Keyed; // the leaves are index pages: of a WITHOUT ROWID table or an index
        bool Damaged;
    };
    // The layout of every object that owns pages, read from its own statement in a scratch
    // database: the copy does not hold every table yet while the first one is copied, and a
    // lost page goes to a table only when no other of the file could have held its records.
    std::vector<TClaimant> claimants;
    {
        TDLSQLiteDatabase scratch(FSQLite3Driver);
        scratch.SetFileName(QStringLiteral(":memory:"));
        scratch.Open();
        // SQLite's own tables cannot be made under their names; their columns can.
        const auto scratchName = [](const TSchemaRow &Object) {
            return SameTextAscii(Object.Type, QLatin1String("table")) && SameTextAscii(Object.Name.left(7), QLatin1String("sqlite_"))
                       ? QStringLiteral("scratch_") + Object.Name
                       : Object.Name;
        };
        for (const bool tables : {true, false})
            for (const TSchemaRow &object : Schema) {
                if (object.SQL.isEmpty() || SameTextAscii(object.Type, QLatin1String("table")) != tables)
                    continue;
                QString sql = object.SQL;
                if (scratchName(object) != object.Name)
                    sql = QStringLiteral("create table %1%2").arg(QuoteName(scratchName(object)), sql.mid(sql.indexOf(u'(')));
                try {
                    scratch.Execute(sql);
                } catch (const std::exception &) {
                }
            }
        for (const TSchemaRow &object : Schema) {
            const auto tree = FPages->Trees.find(object.RootPage);
            if (object.RootPage <= 1 || tree == FPages->Trees.end())
                continue;
            const QString name = scratchName(object);
            const bool damaged = tree->second.Damaged();
            try {
                if (SameTextAscii(object.Type, QLatin1String("table")) && scratch.TableExists(name)) {
                    const TRecordLayout layout = ReadRecordLayout(scratch, name);
                    claimants.push_back({object.RootPage, layout.Stored, true, layout.WithoutRowID, damaged});
                    continue;
                }
                if (SameTextAscii(object.Type, QLatin1String("index")) && scratch.ObjectExists(name)) {
                    const int count = int(QueryRows(scratch, QStringLiteral("select cid from pragma_index_xinfo(?1, 'main')"), name).size());
                    claimants.push_back({object.RootPage, count, false, true, damaged});
                    continue;
                }
            } catch (const std::exception &) {
            }
            // An object whose layout is not known could own any page: none is given away.
            return;
        }
    }
    // The rowids of a lost leaf of a table.
    const auto rowidsOf = [&](int Page) {
        std::vector<qint64> rowids;
        qint64 unreadable = 0;
        reader.ReadEntries(Page, [&](const TStoredRow &Row) { rowids.push_back(Row.RowID); }, unreadable);
        return rowids;
    };
    // Whether the records of a page could be a claimant's: its full records, or those written
    // before columns were added to it.
    const auto fits = [](const TClaimant &C, int Values, bool Exact) { return Exact ? C.Stored == Values : C.Stored >= Values; };
    const auto give = [&](TKind Kind, const std::function<const TClaimant *(const TLostPage &)> &Owner) {
        const auto pages = unreached.find(Kind);
        if (pages == unreached.end())
            return;
        std::erase_if(pages->second, [&](const TLostPage &lost) {
            const TClaimant *owner = Owner(lost);
            if (!owner)
                return false;
            FPages->Adopted[owner->Root].push_back(lost.Page);
            return true;
        });
    };
    // A leaf of a table goes to the one table whose records it can hold and whose tree lacks
    // the range of rowids it holds (an inner page that cannot be read, a pointer turned to
    // another page). What only one table of the whole file could hold goes to that one: a
    // leaf written over a root or an inner page leaves a smaller tree that looks sound.
    for (const bool byRange : {true, false})
        give(TSQLitePageReader::pkTableLeaf, [&](const TLostPage &Lost) -> const TClaimant * {
            const std::vector<qint64> rowids = byRange ? rowidsOf(Lost.Page) : std::vector<qint64>();
            const TClaimant *owner = nullptr;
            int owners = 0;
            for (const TClaimant &c : claimants) {
                if (!c.Table || c.Keyed || !fits(c, Lost.Values, false))
                    continue;
                if (byRange) {
                    const auto &ranges = FPages->Trees[c.Root].MissingRanges;
                    if (!std::any_of(ranges.begin(), ranges.end(), [&](const TSQLitePageReader::TKeyRange &range) {
                            return std::all_of(rowids.begin(), rowids.end(), [&](qint64 id) { return range.Contains(id); });
                        }))
                        continue;
                }
                owner = &c;
                ++owners;
            }
            return owners == 1 ? owner : nullptr;
        });
    // The entries of a table without rowid and of an index are told apart by their number of
    // values alone: a lost page goes to a table without rowid only when no other table or
    // index of the file has that number, first to a damaged one.
    for (const bool damagedOnly : {true, false})
        for (const TKind kind : {TSQLitePageReader::pkIndexLeaf, TSQLitePageReader::pkIndexInterior})
            give(kind, [&](const TLostPage &Lost) -> const TClaimant * {
                const TClaimant *owner = nullptr;
                int owners = 0;
                for (const TClaimant &c : claimants)
                    if (c.Keyed && fits(c, Lost.Values, true)) {
                        owner = &c;
                        ++owners;
                    }
                return owners == 1 && owner->Table && (owner->Damaged || !damagedOnly) ? owner : nullptr;
            });
}

void TSQLiteRepair::CopyUnclaimedPages(TDLSQLiteDatabase &Dest)
{
    TSQLitePageReader &reader = FPages->Reader;
    const std::vector<int> &pages = FPages->Unclaimed;
    if (pages.empty())
        return;
    int values = 0;
    for (int page : pages)
        values = std::max(values, reader.ValueCount(page));
    // The columns the sqlite3 shell's recovery gives the rows it cannot place: where the row
    // was found, its rowid and its values in storage order.
    QString name = QStringLiteral("lost_and_found");
    for (int i = 0; Dest.ObjectExists(name); ++i)
        name = QStringLiteral("lost_and_found_%1").arg(i);
    QStringList columns{QStringLiteral("rootpgno INTEGER"), QStringLiteral("pgno INTEGER"), QStringLiteral("nfield INTEGER"),
                        QStringLiteral("id INTEGER")};
    QStringList marks{QStringLiteral("NULL"), QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?")};
    for (int i = 0; i < values; ++i) {
        columns << QStringLiteral("c%1").arg(i);
        marks << QStringLiteral("?");
    }
    ReportProgress(QStringLiteral("Reading the pages whose table is not known"));
    Dest.Execute(QStringLiteral("create table main.%1(%2)").arg(QuoteName(name), columns.join(QStringLiteral(", "))));
    TSQLite3Driver &d = *FSQLite3Driver;
    TStatement insert(Dest, QStringLiteral("insert into main.%1 values(%2)").arg(QuoteName(name), marks.join(QStringLiteral(", "))));
    qint64 kept = 0, unreadable = 0;
    for (int page : pages) {
        reader.ReadEntries(page, [&](const TStoredRow &Stored) {
            d.sqlite3_bind_int64(*insert, 1, page);
            d.sqlite3_bind_int64(*insert, 2, qint64(Stored.Values.size()));
            d.sqlite3_bind_int64(*insert, 3, Stored.RowID);
            for (int i = 0; i < values; ++i)
                BindValue(d, *insert, i + 4, i < int(Stored.Values.size()) ? Stored.Values[size_t(i)] : TStoredValue(), &reader);
            const int rc = d.sqlite3_step(*insert);
            d.sqlite3_reset(*insert);
            if (rc == SQLITE_DONE)
                ++kept;
            else
                ++unreadable;
        }, unreadable);
        if (!Proceed())
            return;
    }
    FLosses += kept + unreadable;
    FUnclaimed = {name, kept};
    ReportProgress(QStringLiteral("Rows whose table is not known: %1, kept in table %2").arg(kept).arg(name));
}

void TSQLiteRepair::CopyTablePages(TDLSQLiteDatabase &Dest, const TSchemaRow &Row, const std::vector<TSchemaRow> &Schema,
                                   const TTableCopier *Copied, qint64 &RowsCopied, qint64 &RowsSkipped, int &PagesLost)
{
    WalkPages(Schema);
    TSQLitePageReader &reader = FPages->Reader;
    ReportProgress(QStringLiteral("Reading the pages of table ") + Row.TableName);
    const TRecordLayout layout = ReadRecordLayout(Dest, Row.TableName);
    TRecordWriter writer(Dest, Row.TableName, layout, PreserveRowID, reader);
    std::vector<int> pages = FPages->Trees[Row.RootPage].Leaves;
    PagesLost = FPages->Trees[Row.RootPage].UnreadablePages;
    const std::vector<int> &adopted = FPages->Adopted[Row.RootPage];
    pages.insert(pages.end(), adopted.begin(), adopted.end());
    qint64 unreadable = 0;
    for (int page : pages) {
        reader.ReadEntries(page, [&](const TStoredRow &Stored) {
            if (FAborted || (!layout.WithoutRowID && Copied && Copied->Copied(Stored.RowID)))
                return;
            const int written = writer.Write(Stored);
            if (written < 0) {
                ++RowsSkipped;
            } else if (written > 0 && ++RowsCopied % 100 == 0) {
                ReportProgress(QStringLiteral("\bCopied %1 records.").arg(RowsCopied));
            }
        }, unreadable);
        if (!Proceed())
            return;
    }
    RowsSkipped += unreadable;
}

} // namespace vmx
