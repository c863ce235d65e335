#pragma once
// Reading the columns of a prepared statement, shared by the files of the data layer that step
// statements themselves. Internal to the data library.
#include "Vmx.AsciiCase.h"
#include "Vmx.SQLite3.Driver.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace vmx {

inline QString ColumnName(TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    const void *name = d.sqlite3_column_name16(stmt, column);
    return name ? QString::fromUtf16(static_cast<const char16_t *>(name)) : QString();
}

inline QString ColumnDeclType(TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    const void *type = d.sqlite3_column_decltype16(stmt, column);
    return type ? QString::fromUtf16(static_cast<const char16_t *>(type)) : QString();
}

// The column's value as text; NULL reads as an empty text. Every character is kept: a U+FEFF
// or U+FFFE at the start is part of the value (QString::fromUtf16 would take it for a byte-order
// mark).
inline QString ColumnText(TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    const void *text = d.sqlite3_column_text16(stmt, column);
    return text ? QString(static_cast<const QChar *>(text), d.sqlite3_column_bytes16(stmt, column) / 2) : QString();
}

// The names of the statement's result columns in order.
inline QStringList ColumnNames(TSQLite3Driver &d, sqlite3_stmt *stmt)
{
    QStringList names;
    for (int i = 0, count = d.sqlite3_column_count(stmt); i < count; ++i)
        names.append(ColumnName(d, stmt, i));
    return names;
}

// The first result column of the statement named Name (ASCII letters folded); -1 for none.
inline int ColumnIndex(TSQLite3Driver &d, sqlite3_stmt *stmt, const QString &Name)
{
    for (int i = 0, count = d.sqlite3_column_count(stmt); i < count; ++i)
        if (SameTextAscii(ColumnName(d, stmt, i), Name))
            return i;
    return -1;
}

// The names of the statement's parameters in order; an unnamed one ("?") has an empty name.
inline QStringList ParamNames(TSQLite3Driver &d, sqlite3_stmt *stmt)
{
    QStringList names;
    for (int i = 1, count = d.sqlite3_bind_parameter_count(stmt); i <= count; ++i) {
        const char *name = d.sqlite3_bind_parameter_name(stmt, i);
        names.append(name && QByteArrayView(name) != "?" ? QString::fromUtf8(name) : QString());
    }
    return names;
}

// Finalizes the statement it holds when it goes.
struct TStatementOwner
{
    TSQLite3Driver &d;
    sqlite3_stmt *stmt;
    ~TStatementOwner()
    {
        if (stmt)
            d.sqlite3_finalize(stmt);
    }
};

// Makes result column names unique as a dataset needs them: a repeated name (letter case
// ignored) gets "_1", "_2", ... until it is free.
class TUniqueNames
{
public:
    QString Take(const QString &name)
    {
        QString result = name;
        for (int i = 1; FUsed.contains(UpperCaseAscii(result)); ++i)
            result = QStringLiteral("%1_%2").arg(name).arg(i);
        FUsed.insert(UpperCaseAscii(result));
        return result;
    }

private:
    QSet<QString> FUsed;
};

} // namespace vmx
