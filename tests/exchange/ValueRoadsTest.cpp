// The table of stored values of the clipboard test, carried by the other roads of the Data
// Transfer Wizard: written as a script and read back, and copied into another database, into
// files of either text encoding. Every value arrives as it was stored, or the road refuses the
// rows it cannot carry, naming them, and leaves nothing behind.
#include "ExchangeTestSupport.h"
#include "ValueMatrix.h"

#include "Taviro.DataMigration.Options.h"
#include "Taviro.DataMigration.SQLiteScriptToSQLite.h"
#include "Taviro.DataMigration.SQLiteToSQLiteDb.h"
#include "Taviro.DataMigration.SQLiteToSQLiteScript.h"
#include "Vmx.System.Encoding.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <functional>

using namespace vmx;
using testsupport::quotedTypedRows;

namespace {

// The values the script and transfer roads carry, each stored in every column of a row; the
// texts of bytes that are no UTF-8 stand at rows 45 to 49.
const char *const StoredValues[] = {
    "9223372036854775807", "-9223372036854775808", "0", "9007199254740993",
    "0.1", "0.30000000000000004", "1.7976931348623157e308", "-0.0", "9e999", "-9e999", "1e-300", "1.0",
    "x''", "x'00FF'", "x'68656C6C6F'",
    "NULL", "''", "'hello'", "' lead'", "'a,b'", "'caf\xC3\xA9'", "'a' || char(0) || 'b'",
    "'line 1' || char(13, 10) || 'line 2'", "'say \"hi\"'", "'x''41'''", "'1.10'", "'(5)'", "'TRUE'", "'1e3'",
    "' 12 '", "'3.14159265358979323846'", "'NaN'", "'(BLOB)'", "'[BLOB_DATA]'", "'007'", "'12'",
    "'2024-01-02'", "'2024-01-02 03:04:05'", "'2024-01-02T03:04:05.123'", "'12:30'", "45000", "2460311.5",
    "1704164645", "'\xF0\x9F\x98\x80'",
    // Text whose bytes are no valid UTF-8: a cut sequence, a byte no sequence starts with, a
    // surrogate encoded on its own, and bad bytes inside ordinary text; and text that reads
    // like the form such text is written in.
    "cast(x'C328' as text)", "cast(x'FF' as text)", "cast(x'EDA080' as text)", "cast(x'6F6BFF6F6B' as text)",
    "cast(x'6F6B' as text) || char(0) || cast(x'FE' as text)", "'cast(x''FF'' as text)'"};

} // namespace

namespace {

// Each value by its storage class and what SQLite hands out for it: numbers as their text,
// text as the hex of its UTF-8 form (the bytes themselves in a UTF-8 file, SQLite's conversion
// in a UTF-16 one), BLOBs as their hex. The same reading in files of either encoding.
QStringList storedValues(const TestDatabase &db, const QString &table, const QString &names)
{
    TSQLite3Driver &d = *db.db->SQLite3Driver();
    const QByteArray sql = QStringLiteral("select %1 from %2 order by rowid").arg(names, table).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (d.sqlite3_prepare_v2(db.db->Handle(), sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return {QStringLiteral("error: ") + QString::fromUtf8(d.sqlite3_errmsg(db.db->Handle()))};
    QStringList rows;
    while (d.sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < d.sqlite3_column_count(stmt); ++i) {
            switch (d.sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                row << QStringLiteral("integer %1").arg(d.sqlite3_column_int64(stmt, i));
                break;
            case SQLITE_FLOAT:
                row << QStringLiteral("real ") + QString::number(d.sqlite3_column_double(stmt, i), 'g', 17);
                break;
            case SQLITE_TEXT: {
                const auto *text = reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, i));
                row << QStringLiteral("text ")
                           + QString::fromLatin1(QByteArray(text, d.sqlite3_column_bytes(stmt, i)).toHex());
                break;
            }
            case SQLITE_BLOB: {
                const auto *blob = static_cast<const char *>(d.sqlite3_column_blob(stmt, i));
                row << QStringLiteral("blob ")
                           + QString::fromLatin1(QByteArray(blob, d.sqlite3_column_bytes(stmt, i)).toHex());
                break;
            }
            default:
                row << QStringLiteral("null");
                break;
            }
        }
        rows << row.join(QStringLiteral(" | "));
    }
    d.sqlite3_finalize(stmt);
    return rows;
}

struct ValueRoads : testing::Test
{
    // The wizard's "SQL Script" export into a stream, then its import of that stream.
    QString byScript(TestDatabase &from, TestDatabase &to)
    {
        QBuffer script;
        script.open(QIODevice::WriteOnly);
        TSQLiteToSQLiteScript writer;
        writer.InitGlobalOptions();
        writer.SetSourceMetadata(from.meta.get());
        writer.InitDetailOptions();
        writer.Options().Encoding = TEncoding::UTF8();
        writer.SetDestStream(&script);
        const QString written = testing_support::exceptionMessage([&] { writer.Execute(); });
        if (written != QLatin1String("<no exception>"))
            return written;
        script.close();
        script.open(QIODevice::ReadOnly);
        TSQLiteScriptToSQLite reader;
        reader.InitGlobalOptions();
        // The script opens its own transaction.
        reader.Options().UseTransaction = false;
        reader.Options().Encoding = TEncoding::UTF8();
        reader.SetSourceStream(&script);
        reader.SetDestDatabase(to.db.get());
        return testing_support::exceptionMessage([&] { reader.Execute(); });
    }

    // The wizard's "SQLite database" export.
    QString byTransfer(TestDatabase &from, TestDatabase &to)
    {
        TSQLiteToSQLiteDb transfer;
        transfer.InitGlobalOptions();
        transfer.SetSourceMetadata(from.meta.get());
        transfer.InitDetailOptions();
        transfer.SetDestDatabase(to.db.get());
        return testing_support::exceptionMessage([&] { transfer.Execute(); });
    }

    testing_support::TempDir dir;
};

} // namespace

TEST_F(ValueRoads, EveryStoredValueSurvivesScriptAndTransferIntoEitherEncoding)
{
    struct Table
    {
        const char *ddl; // %1: the typed columns
        const char *names;
    };
    const Table tables[] = {{"create table src(%1)", testsupport::TypedNames}, {"create table src(a ANY) strict", "a"}};
    struct Road
    {
        const char *name;
        QString (ValueRoads::*run)(TestDatabase &, TestDatabase &);
    };
    const Road roads[] = {{"script", &ValueRoads::byScript}, {"transfer", &ValueRoads::byTransfer}};
    // Text of bytes that are no UTF-8 has no UTF-16 form: its rows, from the 45th on.
    const QString refused = QStringLiteral("Text that is not valid UTF-8 cannot be stored in a UTF-16 database; "
                                           "not stored: row 45 of [src], row 46 of [src], row 47 of [src], row 48 of "
                                           "[src], row 49 of [src]");
    ASSERT_EQ(QString::fromLatin1(StoredValues[44]), QStringLiteral("cast(x'C328' as text)"));
    int made = 0;
    for (const Table &table : tables) {
        const QString names = QString::fromLatin1(table.names);
        const qsizetype columns = names.split(QStringLiteral(", ")).size();
        QStringList statements{QString::fromLatin1(table.ddl).arg(QString::fromLatin1(testsupport::TypedColumns))};
        for (const char *value : StoredValues) {
            QStringList literals;
            for (qsizetype i = 0; i < columns; ++i)
                literals << QString::fromUtf8(value);
            statements << QStringLiteral("insert into src values (%1)").arg(literals.join(QStringLiteral(", ")));
        }
        TestDatabase from(dir, QStringLiteral("from%1.db").arg(++made), statements);
        const QStringList expected = quotedTypedRows(*from.db, QStringLiteral("src"), names);
        ASSERT_EQ(expected.size(), qsizetype(std::size(StoredValues)));
        const QStringList expectedStored = storedValues(from, QStringLiteral("src"), names);
        QStringList carriedStored = expectedStored;
        for (int row = 49; row >= 45; --row)
            carriedStored.removeAt(row - 1);

        for (const Road &road : roads) {
            const std::string where = std::string(road.name) + ", " + table.names;
            TestDatabase utf8(dir, QStringLiteral("utf8_%1.db").arg(++made));
            EXPECT_EQ((this->*road.run)(from, utf8), QStringLiteral("<no exception>")) << where;
            const QStringList arrived = quotedTypedRows(*utf8.db, QStringLiteral("src"), names);
            EXPECT_EQ(arrived.size(), expected.size()) << where;
            for (qsizetype i = 0; i < std::min(arrived.size(), expected.size()); ++i)
                EXPECT_EQ(arrived.at(i), expected.at(i)) << where << ", value " << StoredValues[i];

            TestDatabase utf16(dir, QStringLiteral("utf16_%1.db").arg(++made), {QStringLiteral("create table other(x)")},
                               QStringLiteral("UTF-16le"));
            EXPECT_EQ((this->*road.run)(from, utf16), refused) << where;
            EXPECT_EQ(utf16.value(QStringLiteral("select count(*) from sqlite_master where name = 'src'")),
                      QStringLiteral("0"))
                << where;
        }
        // Without those rows, every other value arrives in a UTF-16 file as it was stored.
        from.db->Execute(QStringLiteral("delete from src where rowid between 45 and 49"));
        for (const Road &road : roads) {
            const std::string where = std::string(road.name) + ", " + table.names;
            TestDatabase utf16(dir, QStringLiteral("utf16_%1.db").arg(++made), {QStringLiteral("create table other(x)")},
                               QStringLiteral("UTF-16le"));
            EXPECT_EQ((this->*road.run)(from, utf16), QStringLiteral("<no exception>")) << where;
            const QStringList arrived = storedValues(utf16, QStringLiteral("src"), names);
            EXPECT_EQ(arrived.size(), carriedStored.size()) << where;
            for (qsizetype i = 0; i < std::min(arrived.size(), carriedStored.size()); ++i)
                EXPECT_EQ(arrived.at(i), carriedStored.at(i)) << where << ", row " << i + 1;
        }
    }
}
