#pragma once
// One table of stored values and declared column types that every exchange road is judged by:
// the clipboard forms, scripts, transfers, copies of records, typed edits. A road is exact for
// a value when typeof() and hex() of every column read the same on both sides. Only SQL text
// comes from here, so that each test reads the values through its own road.
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct TMatrixColumn
{
    const char *Name;
    const char *DeclaredType; // empty: no declared type
};

// Every affinity, the names that suggest dates, times, truth values, money and GUIDs, and
// sized and memo text: each column keeps every storage class.
inline const std::vector<TMatrixColumn> &MatrixColumns()
{
    static const std::vector<TMatrixColumn> columns = {
        {"c_none", ""},           {"c_int", "INTEGER"},         {"c_real", "REAL"},
        {"c_num", "NUMERIC"},     {"c_text", "TEXT"},           {"c_blob", "BLOB"},
        {"c_date", "DATE"},       {"c_dt", "DATETIME"},         {"c_bool", "BOOLEAN"},
        {"c_time", "TIME"},       {"c_vc", "VARCHAR(10)"},      {"c_dec", "DECIMAL(10,2)"},
        {"c_money", "MONEY"},     {"c_clob", "CLOB"},           {"c_guid", "GUID"},
        {"c_uid", "UNIQUEIDENTIFIER"}};
    return columns;
}

// "c_none, c_int INTEGER, ...": the column list of a CREATE TABLE.
inline QString MatrixColumnsDDL()
{
    QStringList parts;
    for (const TMatrixColumn &c : MatrixColumns())
        parts << (QString::fromLatin1(c.Name) + (*c.DeclaredType ? u' ' + QString::fromLatin1(c.DeclaredType) : QString()));
    return parts.join(QStringLiteral(", "));
}

inline QStringList MatrixColumnNames()
{
    QStringList names;
    for (const TMatrixColumn &c : MatrixColumns())
        names << QString::fromLatin1(c.Name);
    return names;
}

// The tables every road carries the values in: one column of each declared type, and one
// strict column of any type.
struct TMatrixTable
{
    QString Columns; // the column list of a CREATE TABLE
    QString Options; // after its closing parenthesis
    QStringList Names;
    QStringList Types; // the declared type of each, as the counts name it
};

inline std::vector<TMatrixTable> MatrixTables()
{
    QStringList declared;
    for (const TMatrixColumn &c : MatrixColumns())
        declared << QString::fromLatin1(c.DeclaredType);
    return {{MatrixColumnsDDL(), QString(), MatrixColumnNames(), declared},
            {QStringLiteral("a ANY"), QStringLiteral(" strict"), {QStringLiteral("a")}, {QStringLiteral("ANY STRICT")}}};
}

// The values as SQL expressions, each stored in every column of one row (in this order, so a
// row's rowid is its index + 1).
inline const std::vector<const char *> &MatrixValues()
{
    static const std::vector<const char *> values = {
        // Integers, the edges of 64 bits and of what a double holds exactly.
        "0", "1", "-1", "42", "9223372036854775807", "-9223372036854775808", "9007199254740993",
        "-9007199254740993", "45000", "1704164645",
        // Reals: shortest forms, zero's sign, subnormals, the largest, infinities, +-2^63.
        "0.1", "0.30000000000000004", "1.0", "-1.5", "-0.0", "1e-300", "4.9e-324", "2.2250738585072009e-308",
        "1.7976931348623157e308", "9e999", "-9e999", "9223372036854775808.0", "-9223372036854775808.0",
        "2460311.5", "3.141592653589793", "1e15", "123456789012345678901234.0",
        // BLOBs: empty, short, a GUID's 16 bytes, bytes that read as text, 100 KB.
        "x''", "x'00'", "x'00FF'", "x'68656C6C6F'", "x'A0EEBC999C0B4EF8BB6D6BB9BD380A11'", "x'EFBBBF78'",
        "x'3132'", "randomblob(102400)",
        "NULL",
        // Texts: empty, blanks, delimiters, quotes, line breaks, NUL anywhere.
        "''", "' '", "'hello'", "' lead'", "' 12 '", "'a,b'", "'a;b'", "'a' || char(9) || 'b'",
        "'caf\xC3\xA9'", "'\xF0\x9F\x98\x80'", "'a' || char(0) || 'b'", "char(0) || 'lead'", "'end' || char(0)",
        "'line 1' || char(13, 10) || 'line 2'", "'line' || char(10) || 'feed'", "'cr' || char(13)",
        "'say \"hi\"'", "'\"quoted\"'", "'\"'", "'12\" large'",
        // Texts that read like numbers, truth values, dates and times.
        "'1.10'", "'(5)'", "'TRUE'", "'true'", "'1e3'", "'3.14159265358979323846'", "'NaN'", "'007'", "'12'", "'1,000'",
        "'-0'", "'0x10'", "'2024-01-02'", "'2024-01-02 03:04:05'", "'2024-01-02T03:04:05.123'", "'12:30'",
        // Texts that read like the forms' own literals and placeholders.
        "'x''41'''", "'x''00'''", "'NULL'", "'9e999'", "'(BLOB)'", "'[BLOB_DATA]'", "'[INVALID_DATA]'",
        "'cast(x''FF'' as text)'", "'{\"blob\":\"AA==\"}'", "'AAAA'",
        // GUIDs as text, with and without braces, and text that is no GUID.
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "'{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}'",
        "'{00000000-0000-0000-0000-000000000000}'", "'not a guid'",
        // Byte-order marks and noncharacters: first, inside, last.
        "char(65279) || 'x'", "char(65534) || 'x'", "'x' || char(65535)", "'a' || char(65279) || 'b'",
        "char(65279)", "char(65535, 65534)",
        // A long text.
        "printf('%.*c', 300000, 'y')",
        // Text whose bytes are no valid UTF-8: a cut sequence, a byte no sequence starts with,
        // surrogates encoded on their own or as a pair, overlong forms, beyond U+10FFFF, bad
        // bytes inside ordinary text; and text that reads like the form such text is written in.
        "cast(x'C328' as text)", "cast(x'FF' as text)", "cast(x'EDA080' as text)", "cast(x'EDB080' as text)",
        "cast(x'EDA080EDB080' as text)", "cast(x'C080' as text)", "cast(x'E09FBF' as text)",
        "cast(x'F4908080' as text)", "cast(x'6F6BFF6F6B' as text)",
        "cast(x'6F6B' as text) || char(0) || cast(x'FE' as text)"};
    return values;
}

// "insert into <table> values (...)": one statement per value, the value in every column.
inline QStringList MatrixInserts(const QString &table, int columns = int(MatrixColumns().size()))
{
    QStringList statements;
    for (const char *value : MatrixValues()) {
        QStringList literals;
        for (int i = 0; i < columns; ++i)
            literals << QString::fromUtf8(value);
        statements << QStringLiteral("insert into %1 values (%2)").arg(table, literals.join(QStringLiteral(", ")));
    }
    return statements;
}

// A query giving, per row in rowid order, one column per name: typeof() and hex() of the value
// (quote() of a real: its hex() is that of a text of 15 digits). hex() tells the bytes of text
// that is no UTF-8 apart from the replacement characters it reads as.
inline QString MatrixJudgeQuery(const QString &table, const QStringList &names)
{
    QStringList columns;
    for (const QString &name : names)
        columns << QStringLiteral("typeof(%1) || ' ' || iif(typeof(%1) = 'real', quote(%1), hex(%1))").arg(name);
    return QStringLiteral("select %1 from %2 order by rowid").arg(columns.join(QStringLiteral(", ")), table);
}

// Each value by its storage class and what SQLite hands out for it: numbers as their text,
// text as the hex of its UTF-8 form (the bytes themselves in a UTF-8 file, SQLite's conversion
// in a UTF-16 one), BLOBs as their hex. The same reading in files of either encoding.
inline QStringList MatrixStoredValues(vmx::TDLSQLiteDatabase &db, const QString &table, const QString &names)
{
    vmx::TSQLite3Driver &d = *db.SQLite3Driver();
    const QByteArray sql = QStringLiteral("select %1 from %2 order by rowid").arg(names, table).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (d.sqlite3_prepare_v2(db.Handle(), sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return {QStringLiteral("error: ") + QString::fromUtf8(d.sqlite3_errmsg(db.Handle()))};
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

// A short, readable description of a judged value for messages.
inline std::string MatrixShort(const QString &judged)
{
    return (judged.size() > 80 ? judged.left(80) + QStringLiteral("...") : judged).toStdString();
}

// exact / changed / refused per road and declared type.
struct TMatrixTally
{
    struct TCounts
    {
        int Exact = 0;
        int Changed = 0;
        int Refused = 0;
    };
    std::map<std::string, std::map<std::string, TCounts>> Counts; // road -> declared type

    void Add(const std::string &road, const std::string &type, bool refused, bool exact)
    {
        TCounts &c = Counts[road][type.empty() ? std::string("(none)") : type];
        if (refused)
            ++c.Refused;
        else if (exact)
            ++c.Exact;
        else
            ++c.Changed;
    }
    std::string Report() const
    {
        std::string out;
        for (const auto &[road, types] : Counts) {
            out += road + ":";
            for (const auto &[type, c] : types)
                out += " " + type + " " + std::to_string(c.Exact) + "/" + std::to_string(c.Changed) + "/"
                       + std::to_string(c.Refused) + ";";
            out += "\n";
        }
        return out;
    }
};

// The columns of the first clipboard matrix, one per affinity and the names that suggest dates
// and truth values.
inline const char *const TypedColumns = "c_none, c_int INTEGER, c_real REAL, c_num NUMERIC, c_text TEXT, c_blob BLOB, "
                                        "c_date DATE, c_dt DATETIME, c_bool BOOLEAN";
inline const char *const TypedNames = "c_none, c_int, c_real, c_num, c_text, c_blob, c_date, c_dt, c_bool";

// Each value's quote(), typeof() and hex() through the program's dataset: read back as UTF-16,
// text of bytes that are no UTF-8 shows replacement characters, which hex() tells apart.
inline QStringList quotedTypedRows(vmx::TDLSQLiteDatabase &db, const QString &table, const QString &names,
                                   const QString &where = QString())
{
    // One result column per value: joined in SQL, a row of long values is copied once per `||`.
    QStringList columns;
    for (const QString &name : names.split(QStringLiteral(", ")))
        columns << QStringLiteral("quote(%1) || ' ' || typeof(%1) || ' ' || hex(%1)").arg(name);
    const QString sql =
        QStringLiteral("select %1 from %2 %3 order by rowid").arg(columns.join(QStringLiteral(", ")), table, where);
    QStringList out;
    vmx::TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(sql);
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList row;
        for (int i = 0; i < ds.FieldCount(); ++i)
            row << ds.Fields()[i]->AsString();
        out << row.join(QStringLiteral(" | "));
    }
    return out;
}

} // namespace testsupport
