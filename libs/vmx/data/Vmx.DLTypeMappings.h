#pragma once
// Declared column types and the field types they stand for. Each connection holds its own
// list, copied from the process-wide default list.
#include "Vmx.Data.Fields.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vmx {

struct TDLTypeMapping
{
    QString DeclaredType; // upper case
    TFieldType DataType = ftUnknown;
};

class TDLTypeMappings
{
public:
    // Appends the name in upper case. A name already mapped (letter case ignored) raises
    // "Assertion failure".
    void AddTypeMapping(const QString &DeclaredType, TFieldType DataType);
    // Appends the name as it is: a copy of another list keeps its names.
    void AppendTypeMapping(const QString &DeclaredType, TFieldType DataType);
    void Assign(const TDLTypeMappings &Source) { FItems = Source.FItems; }
    void Clear() { FItems.clear(); }
    void Sort();
    int Count() const { return int(FItems.size()); }
    const TDLTypeMapping &Items(int Index) const { return FItems.at(size_t(Index)); }

    // The first mapping of that name (ASCII letter case ignored), or of that field type.
    const TDLTypeMapping *FindDeclaredType(const QString &DeclaredType) const;
    const TDLTypeMapping *FindDataType(TFieldType DataType) const;
    // Appends every declared type in list order.
    void GetDeclaredTypes(QStringList &Values) const;
    // The field types that have a mapping.
    TFieldTypes GetDataTypes() const;
    // True for a mapped type, and for a memo type whose string type is mapped.
    bool SupportsDataType(TFieldType DataType) const;
    // The name a field type prefers: "CHAR", "INTEGER", "FLOAT", ...
    static QString DefaultDataTypeToSQLStr(TFieldType DataType);
    QString DataTypeToSQLStr(TFieldType DataType) const;
    QString DataTypeToSQLStr(TFieldType DataType, int Size, int Scale) const;
    // "NUMERIC(10,2)" -> "NUMERIC", "10", "2". A size part that does not read as one or two
    // numbers ("INT(11) UNSIGNED", "NUMERIC(10.5)") gives no size: the type still opens.
    static void SplitDeclaredType(const QString &DeclaredType, QString &TypeName, QString &Size, QString &Scale);
    // "DECIMAL(10,2)" -> "DECIMAL", "10", "2"; text after ")" joins the name, so
    // "INT(11) UNSIGNED" -> "INT UNSIGNED", "11"; the size is kept as written ("VARCHAR(MAX)"
    // -> "MAX"). A "(" without ")" raises "Error reading field size".
    static void SQLStrToDataType(const QString &DeclaredType, QString &DataType, QString &Size, QString &Scale);
    // The field type of a declared type, by its name or, for a name not in the list, by the
    // name it contains (INT, CHAR, TEXT, CLOB, BLOB, REAL, FLOA, DOUB, else TEXT). DataType
    // keeps the caller's value when nothing maps. Texts longer than 8000 become memos; the
    // result is never ftString or ftMemo.
    void SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, QString &Size, QString &Scale) const;
    // Sizes as numbers: 0 and -1 when absent; a size or scale that is not a number reads as
    // 0 (respectively -1) instead of raising.
    void SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, int &Size, int &Scale) const;

private:
    std::vector<TDLTypeMapping> FItems;
};

// The affinity SQLite gives a column of that declared type, by its rules: INT makes INTEGER;
// else CHAR, CLOB or TEXT make TEXT; else BLOB or no type make BLOB; else REAL, FLOA or DOUB
// make REAL; anything else is NUMERIC.
enum class TColumnAffinity { Integer, Text, Blob, Real, Numeric };
TColumnAffinity ColumnAffinity(const QString &declaredType);

// The process-wide default list (exists between vmx::data::initialize() and finalize()).
const TDLTypeMappings &DefaultTypeMappings();
void InitializeDefaultTypeMappings();
void FinalizeDefaultTypeMappings();

} // namespace vmx
