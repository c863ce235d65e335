#pragma once
// Declared column types and the field types they stand for. Each connection holds its own
// list, copied from the process-wide default list.
#include "Vmx.Data.Fields.h"

#include <QString>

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
    // A declared type already present is a fault of the caller.
    void AddTypeMapping(const QString &DeclaredType, TFieldType DataType);
    void Assign(const TDLTypeMappings &Source) { FItems = Source.FItems; }
    void Clear() { FItems.clear(); }
    void Sort();
    int Count() const { return int(FItems.size()); }
    const TDLTypeMapping &Items(int Index) const { return FItems.at(size_t(Index)); }

    bool SupportsDataType(TFieldType DataType) const;
    QString DataTypeToSQLStr(TFieldType DataType) const;
    QString DataTypeToSQLStr(TFieldType DataType, int Size, int Scale) const;
    // "NUMERIC(10,2)" -> "NUMERIC", "10", "2". A size part that does not read as one or two
    // numbers ("INT(11) UNSIGNED", "NUMERIC(10.5)") gives no size: the type still opens.
    static void SplitDeclaredType(const QString &DeclaredType, QString &TypeName, QString &Size, QString &Scale);
    void SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, QString &Size, QString &Scale) const;
    void SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, int &Size, int &Scale) const;

private:
    const TDLTypeMapping *Find(const QString &DeclaredType) const;
    std::vector<TDLTypeMapping> FItems;
};

// The process-wide default list (exists between vmx::data::initialize() and finalize()).
const TDLTypeMappings &DefaultTypeMappings();
void InitializeDefaultTypeMappings();
void FinalizeDefaultTypeMappings();

} // namespace vmx
