#pragma once
// The clause that names a dataset's record in its table by its key as it was read, and the
// parameters taken from field values that it and the write-back's statements bind. Record
// loading reads a deferred value by the same clause the write-back writes by, so both use it
// from here.
#include "Vmx.Data.Params.h"

#include <QString>

#include <optional>
#include <vector>

namespace vmx {

class TDataSet;
class TDLDataSet;
class TField;

// A dataset that reads its rows through the connection knows the value SQLite holds for a
// field, whatever the field's type makes of it; parameters built from its fields carry that
// value, so that a key compares equal to what is stored.
class ISQLiteActualValues
{
public:
    virtual ~ISQLiteActualValues() = default;
    virtual Value GetActualValue(const TField *Field) = 0;
    // The same for the record as it is stored, before the pending edit.
    virtual Value GetActualOldValue(const TField *Field) = 0;
    // The values of the record as it was read, before the pending edit, for each field whose
    // value was read whole; a value read only in part (a long one left for later) gives none.
    // By default every value counts as read whole.
    virtual void GetWholeOldValues(const std::vector<const TField *> &Fields, std::vector<std::optional<Value>> &Values);
};

class TSQLiteFieldParams
{
public:
    // "where [a] = ? and [b] is ?" over the dataset's OriginKeyFieldNames, IS where the old key
    // value is NULL, with its parameters, the old key values; empty without a key.
    static QString KeyWhereClause(TDLDataSet *DataSet, TParams &KeyParams);
    // The clause over Columns, each matched with IS when its parameter holds NULL, and compared
    // with its collation from Collations where one is given: the key's own, with which SQLite
    // tells its rows apart, rather than the column's ('a' and 'A' are two rows of a key that
    // compares them as BINARY, one value of its NOCASE column).
    static QString KeyClause(const QStringList &Columns, const TParams &KeyParams, const QStringList &Collations = {});
    // "a;[b c]" -> {"a", "b c"}.
    static QStringList ListItems(const QString &Text);

    static void AssignParamFromField(const TField *Field, TParam *Param);
    // The same with the field's dataset already taken as ISQLiteActualValues (nullptr when it
    // is none): a record's fields share one dataset, so the caller looks it up once.
    static void AssignParamFromField(const TField *Field, ISQLiteActualValues *Source, TParam *Param);
    static void AssignParamFromOldValue(const TField *Field, TParam *Param);
    static void AssignParamFromOldValue(const TField *Field, ISQLiteActualValues *Source, TParam *Param);
    static void AddFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params);
    static void AddOldFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params);
    static TFieldType VariantToFieldType(const Value &V);
    // Dates, times and GUIDs as the storage settings write them.
    static void ApplyStorageFormat(const TField *Field, TParam *Param);
    // The same for a value of that type that comes from no dataset.
    static void ApplyStorageFormat(TFieldType Type, TParam *Param);
};

} // namespace vmx
