// Importing a table of 1,000,000 rows from PostgreSQL into a new SQLite file through the import
// service (the road the data-transfer wizard takes: the catalogue read, the table created, the
// rows read through ODBC and inserted), beside a raw loop in the same run that reads the same
// rows with SQLFetch/SQLGetData and writes them with one prepared INSERT in one transaction.
// The server is a throwaway cluster of the benchmark's own, filled from the shared eight-column
// fixture (integers, reals, texts, NULLs, blobs).
#include "BenchHome.h"
#include "BenchSQLite.h"

#include "../tests/support/ThrowawayPostgres.h"

#include "Taviro.DataMigration.ADOToSQLiteDb.h"
#include "Vmx.ADODatabase.h"
#include "Vmx.ADOMetadata.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.UiModel.h"

#include <sql.h>
#include <sqlext.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using testing_support::odbc::ThrowawayPostgres;

// The text form of COPY: tab-separated, \N for NULL, backslashes escaped, bytea in hex.
QByteArray copyText(vmx::TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    // The case follows the stored value's own type, not the column's declaration, and it is asked
    // before any value is fetched because SQLite leaves it undefined after a conversion. Integers
    // and reals take the default branch, where SQLite renders them as text.
    switch (d.sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return "\\N";
    case SQLITE_BLOB: {
        // QByteArray copies the bytes, since SQLite's pointer lasts only until the next step. A
        // zero-length blob gives an empty array and so a bare hex prefix, which keeps it distinct
        // from NULL.
        const QByteArray bytes(static_cast<const char *>(d.sqlite3_column_blob(stmt, column)),
                               d.sqlite3_column_bytes(stmt, column));
        // The literal puts two backslashes in the file: COPY removes one level of escaping and
        // bytea input needs the other. The bytes 00 FF are written as \\x00ff and reach the column
        // as \x00ff.
        return "\\\\x" + bytes.toHex();
    }
    default: {
        QByteArray text(reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, column)));
        // Backslashes are doubled first. Done last, this would also double the ones added for tabs
        // and newlines, and a tab would arrive as a backslash followed by the letter t.
        text.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n");
        return text;
    }
    }
}

// The fixture's rows as a COPY file.
bool writeCopyFile(vmx::TSQLite3Driver &d, const QString &fixture, const QString &file)
{
    sqlite3 *db = nullptr;
    if (d.sqlite3_open(QFile::encodeName(fixture).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_stmt *stmt = nullptr;
    // The select * relies on the fixture's column order matching the server table that main
    // creates, because COPY assigns fields by position.
    d.sqlite3_prepare_v2(db, "select * from t order by id", -1, &stmt, nullptr);
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    QByteArray line;
    while (d.sqlite3_step(stmt) == SQLITE_ROW) {
        line.clear();
        // COPY rejects a line with too few or too many fields, so this count must agree with the
        // eight columns of the server table. The tab goes before every field but the first.
        for (int c = 0; c < 8; ++c) {
            if (c)
                line += '\t';
            line += copyText(d, stmt, c);
        }
        line += '\n';
        out.write(line);
    }
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one open.
    d.sqlite3_finalize(stmt);
    d.sqlite3_close(db);
    return true;
}

// The raw loop: every column read as the import reads its type, written by one prepared insert.
double rawImport(vmx::TSQLite3Driver &d, const QString &connection, const QString &file, qint64 &rows)
{
    // Started before connecting, as the timer around the import service is, so both figures
    // include the cost of the connection.
    bench::Timer timer;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The version must be declared before a connection handle is allocated from this environment;
    // the driver manager refuses the allocation otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const QByteArray cs = connection.toUtf8();
    // On failure rows is left untouched, so the caller's count stays 0 and fails its comparison
    // with the expected number.
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.constData(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT)))
        return -1;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLExecDirect(stmt, (SQLCHAR *)"select * from t", SQL_NTS);
    sqlite3 *db = nullptr;
    d.sqlite3_open(QFile::encodeName(file).constData(), &db);
    // The begin holds all the inserts in one transaction until the commit after the loop. Without
    // it every row would be committed on its own, and the commits would dominate the time.
    d.sqlite3_exec(db,
                   "create table t(id integer, n integer, r float, name char, note char, opt char, data blob, "
                   "ratio float); begin",
                   nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    d.sqlite3_prepare_v2(db, "insert into t values (?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    std::vector<SQLWCHAR> text(32 * 1024);
    std::vector<char> bytes(64 * 1024);
    rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        // ODBC columns and SQLite parameters both count from 1, so c serves for both. Columns are
        // fetched in ascending order, which is all that a basic driver has to support.
        for (SQLUSMALLINT c = 1; c <= 8; ++c) {
            SQLLEN ind = 0;
            if (c == 1 || c == 2) {
                SQLBIGINT v = 0;
                SQLGetData(stmt, c, SQL_C_SBIGINT, &v, 0, &ind);
                // The indicator decides, not the value: for NULL the driver leaves v at 0, which
                // would otherwise be stored as a real zero.
                ind == SQL_NULL_DATA ? d.sqlite3_bind_null(insert, c) : d.sqlite3_bind_int64(insert, c, v);
            } else if (c == 3 || c == 8) {
                double v = 0;
                SQLGetData(stmt, c, SQL_C_DOUBLE, &v, 0, &ind);
                ind == SQL_NULL_DATA ? d.sqlite3_bind_null(insert, c) : d.sqlite3_bind_double(insert, c, v);
            } else if (c == 7) {
                SQLGetData(stmt, c, SQL_C_BINARY, bytes.data(), SQLLEN(bytes.size()), &ind);
                ind == SQL_NULL_DATA ? d.sqlite3_bind_null(insert, c)
                                     : d.sqlite3_bind_blob(insert, c, bytes.data(), int(ind), SQLITE_TRANSIENT);
            } else {
                SQLGetData(stmt, c, SQL_C_WCHAR, text.data(), SQLLEN(text.size() * 2), &ind);
                // The indicator is a length in bytes, which is what sqlite3_bind_text16 expects:
                // "abc" gives 6. SQLITE_TRANSIENT makes SQLite take a copy, needed because columns
                // 4, 5 and 6 share this buffer and the insert runs only after the last column.
                ind == SQL_NULL_DATA ? d.sqlite3_bind_null(insert, c)
                                     : d.sqlite3_bind_text16(insert, c, text.data(), int(ind), SQLITE_TRANSIENT);
            }
        }
        d.sqlite3_step(insert);
        // A reset statement can be bound again. Old bindings survive the reset, but each pass
        // binds all eight parameters anew, NULLs included.
        d.sqlite3_reset(insert);
        ++rows;
    }
    d.sqlite3_finalize(insert);
    d.sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    d.sqlite3_close(db);
    // Handles are released from the innermost outwards, and the connection must be disconnected
    // before its handle can be freed.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return timer.seconds();
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        bench::ExchangeLibraries libraries;
        int result = 0;
        {
            const qint64 rows = quick ? 20000 : 1000000;
            QTemporaryDir dir;
            QString error;
            if (!testing_support::odbc::installPrivateConfiguration(dir.path(), &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            ThrowawayPostgres server;
            const QString copyFile = dir.filePath(QStringLiteral("rows.copy"));
            // psql may run as another user than this program: it must read the file.
            QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
            // The chain stops at the first failure, and its order matters: the file must exist
            // before its permissions change, and must be readable before psql loads it. The
            // closing vacuum analyze settles the table before either side is timed.
            if (!server.start() || !writeCopyFile(driver, bench::rows8Fixture(driver, rows), copyFile)
                || !server.psql(QStringLiteral("create table t(id bigint primary key, n integer, r double precision, "
                                               "name text, note text, opt text, data bytea, ratio double precision)"))
                || !QFile::setPermissions(copyFile, QFile::permissions(copyFile) | QFile::ReadOther)
                || !server.psql(QStringLiteral("\\copy t from '%1'").arg(copyFile))
                || !server.psql(QStringLiteral("vacuum analyze t"))) {
                std::fprintf(stderr, "server: %s\n", qPrintable(server.error()));
                return 1;
            }
            const QString connection = server.connectionString();
            qint64 rawRows = 0;
            const double reference = rawImport(driver, connection, dir.filePath(QStringLiteral("raw.db")), rawRows);

            vmx::TDLSQLiteDatabase dest(&driver);
            dest.SetFileName(dir.filePath(QStringLiteral("ours.db")));
            dest.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
            vmx::TADODatabase source;
            source.Connection()->SetConnectionString(connection);
            // The destination file already exists here, so its creation is not counted, while
            // connecting, reading the catalogue and copying are.
            bench::Timer timer;
            source.SetConnected(true);
            vmx::TADOMetadata meta;
            meta.SetDatabase(&source);
            meta.SetTypeMappings(&dest.TypeMappings());
            meta.Refresh();
            vmx::TADOToSQLiteDb service;
            service.SetSourceMetadata(&meta);
            service.SetDestDatabase(&dest);
            service.InitGlobalOptions();
            service.InitDetailOptions();
            service.Execute();
            const double ours = timer.seconds();
            const QString copied = dest.GetStringValue(QStringLiteral("select count(*) from t"));
            // Both sides must deliver every row, 20000 in the quick form, for the times to be
            // comparable. A count that is not a number converts to 0 and fails too. The figures
            // are still reported, but the result becomes 1.
            if (copied.toLongLong() != rows || rawRows != rows) {
                std::fprintf(stderr, "copied %s and %lld of %lld rows\n", qPrintable(copied), rawRows, rows);
                result = 1;
            }
            bench::report(quick ? "odbc_import_20k" : "odbc_import_1m", ours, "s", reference, "<=1.5");
            // The metadata lets go of the source while both objects still exist.
            meta.SetDatabase(nullptr);
        }
        return result;
    });
}
