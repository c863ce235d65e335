/*
 * Writes the rows of a query to a CSV, TSV, JSON or SQL file, and reads delimited or JSON files
 * into a table. For the export, WriteRowsToFile steps a statement and TRowWriter appends each row
 * to one buffer that goes to the file in chunks. For the import, ScanRowsFile reads the whole file
 * to count rows, keep the first ones and collect the column readings; ReadRowsFileIntoTable reads
 * it again on a second thread and inserts on the calling one, inside a savepoint. Stop is polled
 * throughout and ends either job with an exception.
 */
#include "Vmx.Data.RowsFile.h"

#include "Vmx.ClipData.h"
#include "Vmx.ClipRows.h"
#include "Vmx.Data.DataSetExporter.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Data.ExportToJSON.h"
#include "Vmx.Data.ImportFromJSON.h"
#include "Vmx.Data.ValueRows.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.System.DataConversion.h"

#include <QFile>
#include <QSaveFile>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace vmx {

namespace {

// Call it right after the failing SQLite call: the message belongs to the connection and the next
// call on it may replace it.
[[noreturn]] void RaiseSQLite(TSQLite3Driver &d, sqlite3 *db, const QString &sql)
{
    throw Exception(QString::fromUtf8(d.sqlite3_errmsg(db)) + u'\n' + sql);
}

// Deleter for the unique_ptr in WriteRowsToFile, so that the statement is finalized on every way
// out, exceptions included.
struct TStatementCloser
{
    TSQLite3Driver *Driver;
    void operator()(sqlite3_stmt *statement) const { Driver->sqlite3_finalize(statement); }
};

bool IsAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// The text of a column as UTF-8 bytes; false for bytes that are no UTF-8.
bool ValidUtf8(QByteArrayView bytes)
{
    if (IsAscii(bytes))
        return true;
    // Only the verdict is wanted; the decoded text is thrown away. Pure ASCII was answered above
    // and skips this cost.
    QString ignored;
    return DecodeUtf8Exactly(bytes, ignored);
}

// The program's comma-separated rules on the UTF-8 of a text, without a round through UTF-16
// for the texts that cannot read as anything but text.
bool NeedsQuotes(QByteArrayView bytes, char delimiter)
{
    // Empty text has to be quoted: TRowWriter writes NULL as nothing between delimiters, and the
    // quotes are what tells the two apart.
    if (bytes.isEmpty())
        return true;
    for (const char c : bytes)
        if (c == delimiter || c == '"' || c == '\r' || c == '\n' || c == '\0')
            return true;
    // Only these first characters start a literal that reads as something other than text.
    const char first = bytes.front();
    // "hello" is settled here without a conversion, while "12" and "cat" begin like a number or a
    // cast and are left to CSVTextNeedsQuotes.
    if (first == '(' || first == 'c' || first == 'x' || first == 'X' || first == '-' || (first >= '0' && first <= '9'))
        return CSVTextNeedsQuotes(QString::fromUtf8(bytes), QChar::fromLatin1(delimiter));
    return false;
}

void AppendQuoted(QByteArray &out, QByteArrayView bytes)
{
    out.append('"');
    for (const char c : bytes) {
        // A quote inside is doubled: a"b is written as "a""b".
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

void AppendDelimitedText(QByteArray &out, QByteArrayView bytes, char delimiter)
{
    if (NeedsQuotes(bytes, delimiter))
        AppendQuoted(out, bytes);
    else
        out.append(bytes);
}

class TRowWriter
{
public:
    // The statement stays with the caller, who must keep it alive as long as the writer. The order
    // of calls is Begin, then Row after each successful step, then End; Row relies on the m_keys
    // that Begin fills for JSON.
    TRowWriter(TSQLite3Driver &driver, sqlite3_stmt *statement, const TRowsToFile &rows)
        : d(driver), m_statement(statement), m_format(rows.Format)
    {
        const int count = d.sqlite3_column_count(statement);
        for (int i = 0; i < count; ++i)
            m_names << QString::fromUtf8(d.sqlite3_column_name(statement, i));
        QStringList quoted;
        for (const QString &name : m_names)
            quoted << QuoteName(name);
        // The part that every INSERT shares is built once. Both values go into a single arg call,
        // so a "%2" within the table name is not taken for a placeholder.
        m_insert = QStringLiteral("INSERT INTO %1(%2) VALUES(").arg(QuoteName(rows.TableName), quoted.join(u',')).toUtf8();
    }

    void Begin(QByteArray &out)
    {
        switch (m_format) {
        case TRowsFileFormat::CSV:
        case TRowsFileFormat::TSV:
            for (qsizetype i = 0; i < m_names.size(); ++i) {
                if (i > 0)
                    out.append(delimiter());
                AppendDelimitedText(out, m_names.at(i).toUtf8(), delimiter());
            }
            out.append("\r\n");
            break;
        case TRowsFileFormat::JSON:
            out.append("{\"columns\":[");
            for (qsizetype i = 0; i < m_names.size(); ++i) {
                if (i > 0)
                    out.append(',');
                out.append("{\"name\":");
                AppendJSONString(out, m_names.at(i));
                // The values carry their storage class; the column's type says nothing more.
                out.append(",\"type\":\"text\",\"size\":0}");
                // The escaped name with its colon is kept, so that Row does not escape the same
                // names again for each row.
                QByteArray key;
                AppendJSONString(key, m_names.at(i));
                key.append(':');
                m_keys.push_back(key);
            }
            out.append("],\"rows\":[");
            break;
        case TRowsFileFormat::SQL:
            // One transaction: a reader of the script writes the rows in one go.
            out.append("BEGIN TRANSACTION;\n");
            break;
        }
    }

    void Row(QByteArray &out, qint64 index)
    {
        const int count = int(m_names.size());
        // The comma goes before every row but the first, so index has to be the number of rows
        // already written.
        if (m_format == TRowsFileFormat::JSON)
            out.append(index > 0 ? ",{" : "{");
        else if (m_format == TRowsFileFormat::SQL)
            out.append(m_insert);
        // Counts members actually written, not columns: if the first column is NULL and skipped,
        // the second must not start with a comma.
        bool firstMember = true;
        for (int i = 0; i < count; ++i) {
            // Asked before the value is fetched, because SQLite leaves the type undefined once a
            // column function has converted the value.
            const int type = d.sqlite3_column_type(m_statement, i);
            if (m_format == TRowsFileFormat::JSON) {
                // NULL is an absent member.
                if (type == SQLITE_NULL)
                    continue;
                if (!firstMember)
                    out.append(',');
                firstMember = false;
                out.append(m_keys[size_t(i)]);
            } else if (i > 0) {
                out.append(m_format == TRowsFileFormat::SQL ? ',' : delimiter());
            }
            switch (type) {
            case SQLITE_NULL:
                // In CSV and TSV a NULL leaves its place empty, with only the delimiters around
                // it.
                if (m_format == TRowsFileFormat::SQL)
                    out.append("NULL");
                break;
            case SQLITE_INTEGER:
                AppendInteger(out, d.sqlite3_column_int64(m_statement, i));
                break;
            case SQLITE_FLOAT:
                AppendReal(out, d.sqlite3_column_double(m_statement, i));
                break;
            case SQLITE_TEXT: {
                // The text is fetched before its length: sqlite3_column_bytes then counts the
                // bytes of this UTF-8 form. The pointer is good only until the next step, so the
                // view is used at once.
                const auto *text = reinterpret_cast<const char *>(d.sqlite3_column_text(m_statement, i));
                const QByteArrayView bytes(text, d.sqlite3_column_bytes(m_statement, i));
                Text(out, bytes);
                break;
            }
            default: {
                // A blob of no bytes comes back as a null pointer with size 0, which makes an
                // empty array.
                const QByteArray bytes(static_cast<const char *>(d.sqlite3_column_blob(m_statement, i)),
                                       d.sqlite3_column_bytes(m_statement, i));
                if (m_format == TRowsFileFormat::JSON) {
                    out.append("{\"blob\":\"");
                    out.append(bytes.toBase64());
                    out.append("\"}");
                } else {
                    AppendBlobLiteral(out, bytes);
                }
                break;
            }
            }
        }
        switch (m_format) {
        case TRowsFileFormat::CSV:
        case TRowsFileFormat::TSV:
            out.append("\r\n");
            break;
        case TRowsFileFormat::JSON:
            out.append('}');
            break;
        case TRowsFileFormat::SQL:
            out.append(");\n");
            break;
        }
    }

    void End(QByteArray &out)
    {
        // Closes what Begin opened. Without the COMMIT a script would leave its transaction open.
        if (m_format == TRowsFileFormat::JSON)
            out.append("]}");
        else if (m_format == TRowsFileFormat::SQL)
            out.append("COMMIT;\n");
    }

private:
    char delimiter() const { return m_format == TRowsFileFormat::TSV ? '\t' : ','; }

    void Text(QByteArray &out, QByteArrayView bytes)
    {
        // Bytes that are no UTF-8 cannot stand in the file as text, so each format takes a form
        // that keeps them. In JSON the bytes 61 FF become {"textBytes":"Yf8="}, which
        // ImportJSONRows turns back into the same two bytes.
        const bool valid = ValidUtf8(bytes);
        switch (m_format) {
        case TRowsFileFormat::CSV:
        case TRowsFileFormat::TSV:
            if (valid) {
                AppendDelimitedText(out, bytes, delimiter());
            } else {
                // Written without quotes so that it stands as an expression. Ordinary text that
                // begins with "c" is checked in NeedsQuotes for the same reason.
                out.append("cast(");
                AppendBlobLiteral(out, bytes.toByteArray());
                out.append(" as text)");
            }
            break;
        case TRowsFileFormat::JSON:
            if (valid) {
                AppendJSONString(out, QString::fromUtf8(bytes));
            } else {
                out.append("{\"textBytes\":\"");
                out.append(bytes.toByteArray().toBase64());
                out.append("\"}");
            }
            break;
        case TRowsFileFormat::SQL:
            // Readers of scripts read lines: a line break in a literal goes as a marker.
            out.append((valid ? TextToScriptSQLLiteral(QString::fromUtf8(bytes)) : Utf8TextToSQLLiteral(bytes.toByteArray()))
                           .toUtf8());
            break;
        }
    }

    TSQLite3Driver &d;
    sqlite3_stmt *m_statement;
    TRowsFileFormat m_format;
    QStringList m_names;
    std::vector<QByteArray> m_keys;
    QByteArray m_insert;
};

constexpr qsizetype WriteChunk = 1 << 20;

void WriteOut(QSaveFile &file, QByteArray &out)
{
    // A short write counts as a failure just like an error result.
    if (file.write(out) != out.size())
        throw Exception(QStringLiteral("Could not write %1: %2").arg(file.fileName(), file.errorString()));
    // Resized and not cleared, so the buffer keeps its memory for the next chunk.
    out.resize(0);
}

} // namespace

qint64 WriteRowsToFile(TDLSQLiteDatabase &Connection, const TRowsToFile &Rows, const std::atomic<bool> &Stop,
                       const std::function<void(qint64)> &Progress)
{
    // The return value is the number of rows written. On a stop or any failure the function
    // raises, and a file that already had the chosen name stays as it was.
    TSQLite3Driver &d = *Connection.SQLite3Driver();
    sqlite3 *db = Connection.Handle();
    const QByteArray sql = Rows.SQL.toUtf8();
    sqlite3_stmt *raw = nullptr;
    // No tail is asked for, so only the first statement of the SQL is compiled and run.
    if (d.sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        RaiseSQLite(d, db, Rows.SQL);
    // SQLite reports success with a null statement for text that is empty or only a comment.
    if (!raw)
        throw Exception(QStringLiteral("There are no rows to export: the statement is empty."));
    const std::unique_ptr<sqlite3_stmt, TStatementCloser> statement(raw, TStatementCloser{&d});

    // Written beside the chosen name and renamed over it only at the end.
    QSaveFile file(Rows.FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Could not create %1: %2").arg(Rows.FileName, file.errorString()));
    TRowWriter writer(d, raw, Rows);
    QByteArray out;
    // The size is tested after a row has been appended, so the buffer can pass the chunk of 1 MiB.
    // The extra 64 KiB take that last row without a new allocation unless the row is larger.
    out.reserve(WriteChunk + (1 << 16));
    writer.Begin(out);
    qint64 written = 0;
    for (;;) {
        if (Stop.load(std::memory_order_relaxed)) {
            file.cancelWriting();
            throw Exception(QStringLiteral("The export was stopped."));
        }
        const int rc = d.sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            file.cancelWriting();
            // Stop may have been set while the step was running. The user then reads that the
            // export was stopped, not the SQLite error it ended with.
            if (Stop.load())
                throw Exception(QStringLiteral("The export was stopped."));
            RaiseSQLite(d, db, Rows.SQL);
        }
        writer.Row(out, written);
        ++written;
        if (out.size() >= WriteChunk)
            WriteOut(file, out);
        if (Progress && written % RowsFileProgressStep == 0)
            Progress(written);
    }
    writer.End(out);
    // Writes what is left below a full chunk; for a query without rows that is just the opening
    // and closing parts.
    WriteOut(file, out);
    if (!file.commit())
        throw Exception(QStringLiteral("Could not write %1: %2").arg(Rows.FileName, file.errorString()));
    // Reported once more after the commit, since the total is rarely a multiple of the step.
    if (Progress)
        Progress(written);
    return written;
}

namespace {

// Rows read into memory at a time: a batch is a few hundred kilobytes of values.
constexpr qint64 ImportBatchRows = 4096;
// Lines read between two looks at Stop.
constexpr int LinesPerStopLook = 256;
// Savepoint, release and rollback have to use the same name.
const QString ImportSavepoint = QStringLiteral("taviro_import");

QString ImportStoppedText()
{
    return QStringLiteral("The import was stopped: the table is as it was.");
}

// A JSON document starts with "{" (after a byte-order mark and blanks); delimited text cannot
// be told from it otherwise.
bool HoldsJSON(QFile &file)
{
    // peek leaves the position alone, so the reader that follows starts at the first byte. A file
    // with nothing but blanks in these 4096 bytes, or an empty one, counts as delimited text.
    QByteArray start = file.peek(4096);
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    for (const char c : start) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '{';
    }
    return false;
}

// The file's rows in batches, the first of FirstBatchRows rows, each handed to OnBatch with its
// index. A JSON document is one batch: its reader takes the document whole.
void ReadFileBatches(const QString &fileName, const QStringList &targetNames, qint64 firstBatchRows,
                     const std::atomic<bool> &stop, const std::function<void(TValueRows &, qint64)> &onBatch)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Could not open %1: %2").arg(fileName, file.errorString()));
    int sinceLook = 0;
    // Handed to both kinds of reader. Most calls only count; every 256th looks at stop, and the
    // exception it raises then leaves through the reader.
    const auto step = [&] {
        if (++sinceLook < LinesPerStopLook)
            return;
        sinceLook = 0;
        if (stop.load(std::memory_order_relaxed))
            throw Exception(ImportStoppedText());
    };
    if (HoldsJSON(file)) {
        TValueRows rows;
        ImportJSONRows(file.readAll(), rows, step);
        onBatch(rows, 0);
        return;
    }
    TDelimitedRowsReader reader(file, targetNames, step);
    // Ends at the first Read that returns false, so onBatch may not be called at all. Each pass
    // has a fresh TValueRows because onBatch may move the batch away.
    for (qint64 index = 0;; ++index) {
        TValueRows rows;
        if (!reader.Read(rows, index == 0 ? firstBatchRows : ImportBatchRows))
            break;
        onBatch(rows, index);
    }
}

// The batches of the file read on a thread of their own, at most two ahead of the one OnBatch
// (on this thread) works on: reading the text and writing the rows take about the same time,
// and go on side by side. What either raises ends both; the reader's failure is raised here.
void ReadBatchesAhead(const QString &fileName, const QStringList &targetNames, const std::atomic<bool> &stop,
                      const std::function<void(TValueRows &, qint64)> &onBatch)
{
    // Bounds the memory: with two batches waiting, one held by the blocked reader and one being
    // worked on, at most four exist at a time.
    constexpr size_t Ahead = 2;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<TValueRows, qint64>> ready;
    bool readerDone = false;
    bool cancelled = false;
    std::exception_ptr readFailure;
    std::thread reader([&] {
        try {
            ReadFileBatches(fileName, targetNames, ImportBatchRows, stop, [&](TValueRows &rows, qint64 index) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return ready.size() < Ahead || cancelled; });
                // This exception only serves to leave ReadFileBatches. The function is already on
                // its way out when cancelled is set, so nobody sees the text.
                if (cancelled)
                    throw Exception(ImportStoppedText());
                ready.emplace_back(std::move(rows), index);
                changed.notify_all();
            });
        } catch (...) {
            // An exception that left the thread's function would end the program, so it is stored
            // for the other thread. This lock is released with the handler, before the next one is
            // taken.
            std::lock_guard lock(mutex);
            readFailure = std::current_exception();
        }
        // Set after readFailure, on success as well as on failure: whoever sees readerDone also
        // sees the failure.
        std::lock_guard lock(mutex);
        readerDone = true;
        changed.notify_all();
    });
    // The reader ends before its batches and this frame go, whatever ends the loop.
    struct TJoin
    {
        std::thread &Reader;
        std::mutex &Mutex;
        std::condition_variable &Changed;
        bool &Cancelled;
        ~TJoin()
        {
            {
                std::lock_guard lock(Mutex);
                // Changed under the mutex, so that the reader cannot test the old value and then
                // sleep through the notification.
                Cancelled = true;
            }
            Changed.notify_all();
            // Destroying a thread that was not joined would end the program, and the reader still
            // uses the variables of this frame.
            Reader.join();
        }
    } join{reader, mutex, changed, cancelled};
    for (;;) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !ready.empty() || readerDone; });
        // Empty here means the reader is done. Batches queued before a reading failure are still
        // handed out first, and the failure is raised after them.
        if (ready.empty())
            break;
        std::pair<TValueRows, qint64> batch = std::move(ready.front());
        ready.pop_front();
        changed.notify_all();
        // onBatch runs without the lock, otherwise the reader could not queue the next batch while
        // the rows are written.
        lock.unlock();
        onBatch(batch.first, batch.second);
    }
    // Released before join is destroyed, since locals go in reverse order; the destructor can then
    // take the same mutex.
    std::lock_guard lock(mutex);
    if (readFailure)
        std::rethrow_exception(readFailure);
}

} // namespace

qint64 ScanRowsFile(const QString &FileName, const QStringList &TargetNames, TValueRows &Head, qint64 HeadRows,
                    bool &HoldsEmpty, const std::atomic<bool> &Stop, const std::function<void(qint64)> &Progress)
{
    // Nothing is written here. The file is read to its end on the calling thread, but only the
    // first batch is kept, in Head.
    qint64 total = 0;
    HoldsEmpty = false;
    QStringList names;
    std::vector<quint8> readings, firstReadings;
    ReadFileBatches(FileName, TargetNames, HeadRows, Stop, [&](TValueRows &rows, qint64 index) {
        HoldsEmpty = HoldsEmpty || rows.HoldsEmpty();
        total += rows.RowCount();
        // Each batch overwrites the names and readings, so those of the last batch remain. They
        // are copied before the first batch is moved into Head, which leaves rows without its
        // content.
        names = rows.Names;
        readings = rows.ColumnReadings;
        firstReadings = rows.FirstRowReadings;
        if (index == 0)
            Head = std::move(rows);
        if (Progress)
            Progress(total);
    });
    // The columns a later line added, and what every row says of each column's numbers.
    if (Head.Names.size() < names.size())
        Head.Widen(names);
    Head.ColumnReadings = readings;
    Head.FirstRowReadings = firstReadings;
    return total;
}

qint64 ReadRowsFileIntoTable(TDLSQLiteDatabase &Connection, const TFileToTable &Import, const std::atomic<bool> &Stop,
                             const std::function<void(qint64)> &Progress)
{
    // Outside the try, so a savepoint that could not be set is not rolled back. Unlike BEGIN, a
    // savepoint also works inside a transaction that is already open.
    Connection.Execute(QStringLiteral("savepoint ") + ImportSavepoint);
    qint64 inserted = 0;
    try {
        // New columns mean that the table is to be created; without them it has to exist. The
        // creation lies within the savepoint, so a failed import removes the new table too.
        if (!Import.NewColumns.isEmpty()) {
            QStringList columns;
            for (const QString &name : Import.NewColumns)
                columns << QuoteName(name) + QStringLiteral(" TEXT");
            Connection.Execute(
                QStringLiteral("create table %1(%2)").arg(QuoteName(Import.TableName), columns.join(QStringLiteral(", "))));
        }
        TDLSQLDataSet target;
        target.SetDatabase(&Connection);
        target.SetSQLStr(QStringLiteral("select * from ") + QuoteName(Import.TableName));
        target.Open();
        // The readings of the whole file; the first row's count only where it is a row.
        const bool skipFirst = Import.Options.OfferFirstLine && Import.Options.FirstLineIsHeader;
        // A header line says nothing about how its column's numbers are written, so both flags are
        // set for every column in place of that line's own readings.
        const std::vector<quint8> firstReadings =
            skipFirst ? std::vector<quint8>(Import.ColumnReadings.size(), DotReading | CommaReading)
                      : Import.FirstRowReadings;
        // The callback runs on this thread; only the reading of the file happens on the other one,
        // and the connection is not used there.
        ReadBatchesAhead(Import.FileName, Import.TargetNames, Stop, [&](TValueRows &rows, qint64 index) {
            if (Stop.load())
                throw Exception(ImportStoppedText());
            // A batch read before a longer line turned up has fewer columns than the file as a
            // whole; it is widened so that all batches match Import.Names.
            if (rows.Names.size() < Import.Names.size())
                rows.Widen(Import.Names);
            // Batches are not judged apart: the readings of the whole file replace what these rows
            // alone would say. Without given readings each batch keeps its own.
            if (!Import.ColumnReadings.empty()) {
                rows.ColumnReadings = Import.ColumnReadings;
                rows.FirstRowReadings = firstReadings;
            }
            // A copy for each batch, because later batches differ from Import.Options in one
            // setting.
            TPasteOptions options = Import.Options;
            // The header line is the first batch's alone.
            if (index > 0)
                options.OfferFirstLine = false;
            inserted += InsertPasteRows(rows, target, Import.SourceFields, Import.DestFields, options);
            if (Progress)
                Progress(inserted);
        });
        target.Close();
        Connection.Execute(QStringLiteral("release savepoint ") + ImportSavepoint);
    } catch (...) {
        // What the user must see is why the import ended, not a failure of undoing it.
        try {
            // The dataset is already gone, as leaving the try block destroyed it. Rolling back
            // undoes the changes but keeps the savepoint itself, which is why the release has to
            // follow.
            Connection.Execute(QStringLiteral("rollback to savepoint ") + ImportSavepoint);
            Connection.Execute(QStringLiteral("release savepoint ") + ImportSavepoint);
        } catch (...) {
        }
        // A stop takes precedence over whatever error it caused on the way.
        if (Stop.load())
            throw Exception(ImportStoppedText());
        // The inner handler has ended, so this passes on the exception that broke off the import.
        throw;
    }
    return inserted;
}

} // namespace vmx
