#pragma once
// Rows of an external data source, read forward only: the row-source interfaces that an SQLite
// destination inserts from, and their implementation over an ODBC result set. A result set is
// read one row ahead, each row's columns in column order (as drivers require of SQLGetData),
// so that the end of the data is known before the last row is consumed.
#include "Vmx.Data.Fields.h"
#include "Vmx.Data.Value.h"

#include <QString>

#include <memory>

namespace vmx {

// What describes one column of a row source.
class IVmxColumn
{
public:
    virtual ~IVmxColumn() = default;
    virtual TFieldType GetDataType() const = 0;
    virtual QString GetFieldName() const = 0;
    virtual int GetSize() const = 0;
    virtual int GetPrecision() const = 0;
    virtual int GetScale() const = 0;
    virtual bool GetRequired() const = 0;
};

// A column of the row source's current row.
class IVmxField : public IVmxColumn
{
public:
    // Null for an SQL NULL; read again after every move of the row source.
    virtual Value GetAsVariant() const = 0;
};

// A forward-only row source.
class IVmxDataSet
{
public:
    virtual ~IVmxDataSet() = default;
    // The first column of that name (ASCII letter case ignored); none when no column has it.
    virtual std::shared_ptr<IVmxField> FieldByName(const QString &fieldName) = 0;
    // A new field object for the column; none for an index out of range.
    virtual std::shared_ptr<IVmxField> GetFields(int index) = 0;
    virtual int GetFieldCount() const = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Bof() const = 0;
    virtual bool Eof() const = 0;
};

// The field type of a column of the given ODBC SQL type. Decimal and numeric columns are BCD
// kinds when BcdAllowed (the wider kind beyond 19 digits or 4 decimals), floats otherwise;
// types without a field type of their own give ftUnknown.
TFieldType MapAdoDataType(int sqlType, int precision, int scale, bool bcdAllowed);

// The SQL type a column is read as. A driver that hands booleans over as characters (the
// PostgreSQL driver does by default, BoolsAsChar=1) still names their type: such a column is a
// bit column whatever the driver's setting.
int EffectiveSqlType(int sqlType, const QString &typeName);

// A double keeps 15 significant digits. Decimal and numeric columns that may hold more (or do
// not say how many) are created without a declared type: a column of NUMERIC affinity would
// turn the exact text of a longer value into a REAL that drops digits, one of text affinity
// would keep every value as text that neither sorts nor compares as a number. Without an
// affinity each value keeps what the import binds: the number, or the exact text of a value no
// number keeps.
inline constexpr const char *kExactDecimalType = "";
bool ExactDecimal(int sqlType, qint64 precision);

// One result set of an ODBC statement; the statement is freed with it. The connection it was
// executed on must outlive it.
class TOdbcRecordSet;

// Whether values of a PostgreSQL type of that name are read as the server's own text: its
// driver's conversion drops the era of a date before year 1 and the zone of a time stamp.
bool IsPostgresServerTextType(const QString &typeName);
// A date or time as PostgreSQL writes it (DateStyle ISO) in ISO 8601: a year before 1 as the
// negative astronomical year (44 BC is -0043, 1 BC is 0000), a zone as +hh:mm after a "T"
// between date and time. typeName is the column's type; infinity and texts of other shapes
// stay as they are.
QString PostgresTextToIso(const QString &text, const QString &typeName);

class TVmxAdoDataSet : public IVmxDataSet
{
public:
    explicit TVmxAdoDataSet(std::shared_ptr<TOdbcRecordSet> recordSet);
    ~TVmxAdoDataSet() override;

    const std::shared_ptr<TOdbcRecordSet> &RecordSet() const { return FRecordSet; }
    void SetRecordSet(std::shared_ptr<TOdbcRecordSet> value) { FRecordSet = std::move(value); }

    std::shared_ptr<IVmxField> FieldByName(const QString &fieldName) override;
    std::shared_ptr<IVmxField> GetFields(int index) override;
    int GetFieldCount() const override;
    // A forward-only source can only stay on its first row: anywhere else raises.
    void First() override;
    void Next() override;
    bool Bof() const override;
    bool Eof() const override;

    // The current row's value of a column, without a field object: what a copy of many rows
    // reads.
    const Value &ValueAt(int index) const;

private:
    std::shared_ptr<TOdbcRecordSet> FRecordSet;
};

// A column of a TVmxAdoDataSet: it keeps no value of its own and reads the row the result set
// stands on.
class TVmxAdoField : public IVmxField
{
public:
    TVmxAdoField(std::shared_ptr<TOdbcRecordSet> recordSet, int index);

    TFieldType GetDataType() const override;
    QString GetFieldName() const override;
    int GetSize() const override;
    int GetPrecision() const override;
    int GetScale() const override;
    // Always false: a source's NOT NULL is read with its schema, not with its rows.
    bool GetRequired() const override { return false; }
    Value GetAsVariant() const override;

    int Index() const { return FIndex; }

private:
    std::shared_ptr<TOdbcRecordSet> FRecordSet;
    int FIndex;
};

} // namespace vmx
