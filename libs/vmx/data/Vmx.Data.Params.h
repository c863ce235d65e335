#pragma once
// Named parameters of a statement: what a query binds before it runs.
#include "Vmx.Data.Fields.h"
#include "Vmx.Data.NamedList.h"

#include <memory>
#include <vector>

namespace vmx {

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam
{
public:
    QString Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = ptInput;
    int Size = 0; // the data size of the field the value came from

    const Value &GetValue() const { return m_value; }
    // Takes the value; an unknown data type is taken from the value's kind.
    void SetValue(const Value &value);
    bool IsNull() const { return m_value.isEmpty(); }
    void Clear() { m_value = Value::null(); }
    // True once a value was given (Unassigned is "not bound"); a value taken from a master
    // record is marked unbound again, so that it follows the master on every fetch.
    bool Bound() const { return m_bound && !m_value.isUnassigned(); }
    void SetBound(bool bound) { m_bound = bound; }
    QString AsString() const { return m_value.toString(); }

private:
    Value m_value;
    bool m_bound = true;
};

class TParams : public TNamedItemList<TParam>
{
public:
    TParam *CreateParam(TFieldType type, const QString &name, TParamType paramType = ptInput);
    // Nullptr when absent.
    TParam *FindParam(const QString &name) const { return FindItem(name); }
    // Raises "Parameter '%s' not found" when absent.
    TParam *ParamByName(const QString &name) const;
};

} // namespace vmx
