#pragma once
// What the external-source modules share of the ODBC driver manager: handles that free
// themselves, errors raised with the driver's own diagnostics, and text passed as UTF-16
// (unixODBC's wide characters are 16-bit, as QString's are). Only the .cpp files of the external
// sources include it, so the driver manager's headers stay out of every other file.
#include <sql.h>
#include <sqlext.h>

#include "Vmx.Data.Value.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vmx::odbc {

// One handle of the driver manager, freed with it.
class THandle
{
public:
    THandle() = default;
    THandle(SQLSMALLINT type, SQLHANDLE handle) : m_type(type), m_handle(handle) {}
    ~THandle() { reset(); }
    THandle(const THandle &) = delete;
    THandle &operator=(const THandle &) = delete;
    THandle(THandle &&other) noexcept : m_type(other.m_type), m_handle(other.m_handle) { other.m_handle = SQL_NULL_HANDLE; }
    THandle &operator=(THandle &&other) noexcept;

    SQLHANDLE get() const { return m_handle; }
    SQLSMALLINT type() const { return m_type; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }
    void reset();

private:
    SQLSMALLINT m_type = SQL_HANDLE_ENV;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// An ODBC 3 environment.
THandle AllocEnvironment();
// A handle of that type under the parent; raises the parent's diagnostics on failure.
THandle AllocHandle(SQLSMALLINT type, SQLSMALLINT parentType, SQLHANDLE parent);
inline THandle AllocHandle(SQLSMALLINT type, const THandle &parent)
{
    return AllocHandle(type, parent.type(), parent.get());
}

// The diagnostic records of the handle, one line each, as the driver wrote them.
QString Diagnostics(SQLSMALLINT type, SQLHANDLE handle);
// Raises the handle's diagnostics unless Rc reports success (with or without information).
// A failure without any record raises Fallback with the return code.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char *fallback);
inline void Check(SQLRETURN rc, const THandle &handle, const char *fallback)
{
    Check(rc, handle.type(), handle.get(), fallback);
}
inline bool Succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Text to and from the driver manager's wide characters.
inline SQLWCHAR *Wide(const QString &text)
{
    return reinterpret_cast<SQLWCHAR *>(const_cast<ushort *>(text.utf16()));
}
// Every character, a leading U+FEFF or U+FFFE too: no byte-order mark is looked for in a value.
inline QString FromWide(const SQLWCHAR *text, qsizetype length)
{
    return QString(reinterpret_cast<const QChar *>(text), length);
}
// The length argument of a text that the driver must not read past.
inline SQLSMALLINT WideLength(const QString &text)
{
    return SQLSMALLINT(text.size());
}

// Text of a short string attribute or catalogue value that SQLGetInfoW answers.
QString GetInfoText(const THandle &connection, SQLUSMALLINT infoType);

} // namespace vmx::odbc

namespace vmx {

// The rows of an executed statement, one row ahead. Each row's columns are read in column
// order into values of the column's kind: integers as 64-bit, reals as double, binary data
// as bytes, everything else (decimals and dates included) as the driver's text, so that no
// digit of a decimal is rounded on the way.
class TOdbcRecordSet
{
public:
    enum class TKind { Integer, Real, Binary, Text };
    struct TColumn
    {
        QString Name;
        SQLSMALLINT SqlType = SQL_UNKNOWN_TYPE;
        SQLULEN Size = 0;
        SQLSMALLINT Digits = 0;
        TKind Kind = TKind::Text;
        // The source's name of the type (bool, timestamptz, ...), as the driver gives it.
        QString TypeName;
        // The values are the server's own texts of the type (PostgresTextToIso reads them).
        bool ServerText = false;
    };

    // Takes the statement once it has been executed, and reads its first row. Where
    // serverTypes names a column's type (the statement selected it cast to text), the column
    // takes that type name and its texts are read as the server writes that type.
    explicit TOdbcRecordSet(odbc::THandle statement, const QStringList &serverTypes = {});

    const std::vector<TColumn> &Columns() const { return m_columns; }
    const std::vector<Value> &Row() const { return m_row; }
    bool Bof() const { return m_position == 0 && !m_eof; }
    bool Eof() const { return m_eof; }
    // The 0-based number of the current row; -1 before the first.
    qint64 Position() const { return m_position; }
    void Next();

private:
    void fetch();
    void readValue(size_t column);

    odbc::THandle m_statement;
    std::vector<TColumn> m_columns;
    std::vector<Value> m_row;
    std::vector<SQLWCHAR> m_text;
    QByteArray m_bytes;
    qint64 m_position = -1;
    bool m_eof = false;
};

} // namespace vmx
