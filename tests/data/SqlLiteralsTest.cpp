/*
 * Pins down the exact SQL text written for field values, doubles, texts and blobs, then lets
 * SQLite confirm that such text stands for the same value. Field cases go through OneField, whose
 * dataset supplies the field given to FieldToSQLLiteral; the other cases call the literal
 * functions directly. The last test selects literals from an in-memory database and compares what
 * comes back with the C++ value.
 */
#include "DataTestSupport.h"
#include "TestSupport.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.Data.Value.h"
#include "Vmx.SQLite3.Driver.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vmx;

namespace {

// One row of a memory dataset holding one field of the given type and value.
struct OneField
{
    // The field must be defined before Open, and Append must come before a value is set, since it
    // supplies the row being edited. The row is never posted; the field is read while still in the
    // edit buffer.
    explicit OneField(TFieldType type, int size = 0)
    {
        ds.FieldDefs().Add(QStringLiteral("F"), type, size);
        ds.Open();
        ds.Append();
        field = ds.FieldByName(QStringLiteral("F"));
    }
    QString literal()
    {
        QString text;
        EXPECT_TRUE(FieldToSQLLiteral(*field, text));
        return text;
    }
    TDLMemDataSet ds;
    TField *field = nullptr;
};

TEST(SqlLiterals, FieldValues)
{
    {
        // Nothing has been assigned after Append, so the field is still null and gives the bare
        // word, without quotes.
        OneField f(ftInteger);
        EXPECT_EQ(f.literal(), "null");
        f.field->SetAsInteger(-42);
        EXPECT_EQ(f.literal(), "-42");
    }
    {
        OneField f(ftLargeint);
        // The lowest 64-bit value has no positive counterpart, so a writer that negates first and
        // adds the sign later would overflow here.
        f.field->SetAsLargeInt(std::numeric_limits<qint64>::min());
        EXPECT_EQ(f.literal(), "-9223372036854775808");
    }
    {
        OneField f(ftWideString, 20);
        f.field->SetAsString(QStringLiteral("O'Brien"));
        EXPECT_EQ(f.literal(), "'O''Brien'");
        f.field->SetAsString(QStringLiteral(""));
        EXPECT_EQ(f.literal(), "''") << "an empty text is not null";
    }
    {
        OneField f(ftMemo);
        // The closing three quotes are the text's own quote doubled, then the one that ends the
        // literal.
        f.field->SetAsString(QString::fromUtf8("a\xc3\xa9'"));
        EXPECT_EQ(f.literal(), QString::fromUtf8("'a\xc3\xa9'''"));
    }
    {
        OneField f(ftBoolean);
        f.field->SetAsBoolean(true);
        EXPECT_EQ(f.literal(), "1");
        f.field->SetAsBoolean(false);
        EXPECT_EQ(f.literal(), "0");
    }
    {
        OneField f(ftFloat);
        f.field->SetAsFloat(0.1);
        EXPECT_EQ(f.literal(), "0.1");
        f.field->SetAsFloat(1234567.5);
        EXPECT_EQ(f.literal(), "1234567.5") << "no thousands separator";
    }
    {
        OneField f(ftBlob);
        // The explicit length keeps the leading zero byte; without it QByteArray would stop there
        // and be empty.
        f.field->SetAsBytes(QByteArray("\x00\xab", 2));
        EXPECT_EQ(f.literal(), "x'00AB'");
        f.field->SetAsBytes(QByteArray(""));
        EXPECT_EQ(f.literal(), "x''");
    }
    {
        OneField f(ftDateTime);
        // The default locale is process-wide, so it is set to C again below. EXPECT_EQ does not
        // leave the test on failure, so that line is still reached.
        QLocale::setDefault(QLocale(QLocale::Finnish)); // time separator "."
        // The 7 milliseconds must come out padded as .007, since .7 would mean 700.
        f.field->SetAsDateTime(QDateTimeToDays(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9, 7), Qt::UTC)));
        EXPECT_EQ(f.literal(), "'2024-02-29 13:05:09.007'");
        QLocale::setDefault(QLocale::c());
    }
    {
        OneField f(ftDate);
        f.field->SetAsDateTime(QDateTimeToDays(QDateTime(QDate(1999, 12, 31), QTime(0, 0), Qt::UTC)));
        EXPECT_EQ(f.literal(), "'1999-12-31'");
    }
    {
        OneField f(ftTime);
        f.field->SetAsDateTime(QDateTimeToDays(QDateTime(QDate(1899, 12, 30), QTime(23, 59, 58, 500), Qt::UTC)));
        EXPECT_EQ(f.literal(), "'23:59:58.500'");
    }
}

TEST(SqlLiterals, FloatTexts)
{
    // A whole number keeps its ".0" so that SQLite reads a real, not an integer. 0.1 + 0.2 needs
    // 17 digits to differ from 0.3. SQL has no word for infinity, so 9e999 relies on overflowing
    // the double range.
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {3.0, "3.0"},
        {-0.5, "-0.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "9e999"},
        {-std::numeric_limits<double>::infinity(), "-9e999"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FloatToSQLLiteral(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(SqlLiterals, TextWithNulIsJoinedWithCharZeroAndBytesThatAreNotUtf8AreCast)
{
    const QChar nul(0);
    EXPECT_EQ(TextToSQLLiteral(QStringLiteral("a") + nul + QStringLiteral("b")), "'a' || char(0) || 'b'");
    // Neighbouring zero characters share one char() call, and a text starting or ending with them
    // gets no empty '' piece.
    EXPECT_EQ(TextToSQLLiteral(nul + QStringLiteral("it's") + nul + nul), "char(0) || 'it''s' || char(0, 0)");
    EXPECT_EQ(TextToSQLLiteral(QString(nul)), "char(0)");
    EXPECT_EQ(Utf8TextToSQLLiteral(QByteArray("a\xC3\xA9", 3)), QString::fromUtf8("'a\xC3\xA9'"));
    // 0xFF never occurs in UTF-8, so the whole text goes out as hex, 61 being the "a", and the
    // cast makes it text again.
    EXPECT_EQ(Utf8TextToSQLLiteral(QByteArray("a\xFF", 2)), "cast(x'61FF' as text)");
}

TEST(SqlLiterals, StrictUtf8)
{
    const struct
    {
        const char *bytes;
        // Given separately because "\0" holds a zero byte, which strlen would count as length 0.
        int size;
        bool valid;
    } cases[] = {
        {"", 0, true},
        {"plain", 5, true},
        {"\0", 1, true},
        {"\xC3\xA9", 2, true},
        {"\xF0\x9F\x98\x80", 4, true},
        {"\xF4\x8F\xBF\xBF", 4, true},   // U+10FFFF
        {"\xC3", 1, false},                // cut short
        {"\xFF", 1, false},
        {"\xC0\xAF", 2, false},            // overlong
        {"\xE0\x80\xAF", 3, false},        // overlong
        {"\xED\xA0\x80", 3, false},        // a surrogate
        {"\xF4\x90\x80\x80", 4, false},    // beyond U+10FFFF
        {"\xE2\x82", 2, false},
        {"\xE2\x28\xA1", 3, false},
        // Well-formed, yet read by SQLite as U+FFFD: their bytes must be kept as they are.
        {"\xEF\xBF\xBE", 3, false},      // U+FFFE
        {"x\xEF\xBF\xBF", 4, false},     // U+FFFF
        {"\xEF\xBF\xBD", 3, true},       // U+FFFD itself
        {"\xEF\xBB\xBFx", 4, true},      // U+FEFF
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes, c.size), c.valid) << QByteArray(c.bytes, c.size).toHex().constData();
}

// The literals read back through SQLite to the very values they came from.
TEST(SqlLiterals, RoundTripThroughSQLite)
{
    TSQLite3Driver *d = SQLite3Driver();
    ASSERT_TRUE(d->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    sqlite3 *db = nullptr;
    ASSERT_EQ(d->sqlite3_open(":memory:", &db), SQLITE_OK);

    // NaN is left out: its literal is null, whose type is not "real". 1e-310 is subnormal, and 3.0
    // would come back as an integer if its ".0" were lost.
    const double doubles[] = {0.1 + 0.2, -1.0 / 3.0, 1e-310, 3.0, std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity()};
    const QByteArray blob("\x00\xff\x10", 3);
    const QString nulText = QStringLiteral("x") + QChar(0) + QString::fromUtf8("\xc3\xa9");

    // Column 0 is the value and column 1 its storage type. The check runs before finalize because
    // the column pointers die with the statement. A failing ASSERT leaves only this lambda, not
    // the test.
    auto withRow = [&](const QString &literal, auto check) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = ("select " + literal + ", typeof(" + literal + ")").toUtf8();
        // Length -1 makes SQLite read up to the first zero byte, so a literal may not contain one;
        // this is why nulText has to be written with char(0).
        ASSERT_EQ(d->sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr), SQLITE_OK) << sql.constData();
        ASSERT_EQ(d->sqlite3_step(stmt), SQLITE_ROW);
        check(stmt);
        d->sqlite3_finalize(stmt);
    };
    for (double v : doubles) {
        withRow(FloatToSQLLiteral(v), [&](sqlite3_stmt *stmt) {
            // Compared exactly, without tolerance: the decimal text must lead back to the
            // identical double.
            EXPECT_EQ(d->sqlite3_column_double(stmt, 0), v) << FloatToSQLLiteral(v).toStdString();
            EXPECT_STREQ(reinterpret_cast<const char *>(d->sqlite3_column_text(stmt, 1)), "real");
        });
    }
    withRow(BlobToSQLLiteral(blob), [&](sqlite3_stmt *stmt) {
        const QByteArray got(static_cast<const char *>(d->sqlite3_column_blob(stmt, 0)), d->sqlite3_column_bytes(stmt, 0));
        EXPECT_EQ(got, blob);
    });
    // SQLite returns a null pointer for a zero-length blob, so length and type are checked instead
    // of the bytes.
    withRow(BlobToSQLLiteral(QByteArray()), [&](sqlite3_stmt *stmt) {
        EXPECT_EQ(d->sqlite3_column_bytes(stmt, 0), 0);
        EXPECT_STREQ(reinterpret_cast<const char *>(d->sqlite3_column_text(stmt, 1)), "blob");
    });
    withRow(TextToSQLLiteral(nulText), [&](sqlite3_stmt *stmt) {
        const char *p = reinterpret_cast<const char *>(d->sqlite3_column_text(stmt, 0));
        // The length comes from SQLite because the text holds a zero byte: x, 00, C3, A9 make 4
        // bytes, while a C string would end after the x.
        const QString got = QString::fromUtf8(p, d->sqlite3_column_bytes(stmt, 0));
        EXPECT_EQ(got, nulText);
        EXPECT_STREQ(reinterpret_cast<const char *>(d->sqlite3_column_text(stmt, 1)), "text");
    });
    d->sqlite3_close(db);
}

} // namespace
