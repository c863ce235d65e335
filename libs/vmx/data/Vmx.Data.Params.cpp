/*
 * Creates parameters in a list that owns them, finds them by name, and derives a data type from
 * the value when none was declared.
 */
#include "Vmx.Data.Params.h"

namespace vmx {

namespace {

TFieldType fieldTypeOf(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Boolean: return ftBoolean;
    case Value::Type::Int32: return ftInteger;
    case Value::Type::Int64: return ftLargeint;
    case Value::Type::Double: return ftFloat;
    case Value::Type::DateTime: return ftDateTime;
    case Value::Type::String:
    case Value::Type::RawText: return ftWideString;
    case Value::Type::Bytes: return ftBlob;
    default: return ftUnknown;
    }
}

} // namespace

void TParam::SetValue(const Value &value)
{
    m_value = value;
    m_bound = true;
    // An Int32 turns an unknown type into ftInteger, and a later String leaves it so; a kind
    // without a mapping keeps it unknown for the next value to decide.
    if (DataType == ftUnknown)
        DataType = fieldTypeOf(value);
}

TParam *TParams::CreateParam(TFieldType type, const QString &name, TParamType paramType)
{
    auto param = std::make_unique<TParam>();
    param->Name = name;
    param->DataType = type;
    param->ParamType = paramType;
    // Duplicate names are accepted; a lookup then returns the first one added.
    return Append(std::move(param));
}

TParam *TParams::ParamByName(const QString &name) const
{
    TParam *p = FindParam(name);
    if (!p)
        throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    return p;
}

} // namespace vmx
