#pragma once
// Every kind of value SQLite stores, in columns of every affinity: what each road that carries
// values (copy and paste, cloning a record) must hand over as it was stored. A road is judged
// by the quote(), typeof() and hex() of each value on both sides.
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QString>
#include <QStringList>

#include <iterator>

namespace storedvalues {

// Every column keeps every storage class; the declared types cover each affinity and the
// names that suggest dates and truth values.
inline const char *const TypedColumns = "c_none, c_int INTEGER, c_real REAL, c_num NUMERIC, c_text TEXT, c_blob BLOB, "
                                        "c_date DATE, c_dt DATETIME, c_bool BOOLEAN";
inline const char *const TypedNames = "c_none, c_int, c_real, c_num, c_text, c_blob, c_date, c_dt, c_bool";

// Values as SQL literals, each stored in every column of a row.
inline const char *const StoredValues[] = {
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
inline constexpr qsizetype StoredValueCount = qsizetype(std::size(StoredValues));

// Each value's quote(), typeof() and hex(), one line per row of the table in rowid order (a
// WHERE clause may pick rows): read back as UTF-16, text of bytes that are no UTF-8 shows
// replacement characters, which hex() tells apart from the bytes.
inline QStringList QuotedTypedRows(vmx::TDLSQLiteDatabase &db, const QString &table, const QString &names,
                                   const QString &where = QString())
{
    QStringList columns;
    for (const QString &name : names.split(QStringLiteral(", ")))
        columns << QStringLiteral("quote(%1) || ' ' || typeof(%1) || ' ' || hex(%1)").arg(name);
    const QString sql = QStringLiteral("select %1 from %2 %3 order by rowid")
                            .arg(columns.join(QStringLiteral(" || ' | ' || ")), table, where);
    QStringList out;
    vmx::TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(sql);
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.Fields()[0]->AsString();
    return out;
}

} // namespace storedvalues
