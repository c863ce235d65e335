#include "Vmx.Data.ExprFilter.h"

#include "Vmx.Data.Expr.h"
#include "Vmx.DataSet.h"

namespace vmx {

namespace {

TDLExprValue toExprValue(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Boolean:
        return TDLExprValue::fromBool(value.toBool());
    case Value::Type::Int32:
    case Value::Type::Int64:
        return TDLExprValue::fromInt(value.toInt64());
    case Value::Type::Double:
        return TDLExprValue::fromDouble(value.toDouble());
    case Value::Type::DateTime:
        return TDLExprValue::fromDateTime(value.toDateTime());
    case Value::Type::String:
    case Value::Type::Bytes:
        return TDLExprValue::fromString(value.toString());
    case Value::Type::Unassigned:
    case Value::Type::Null:
    case Value::Type::Array:
        break;
    }
    return TDLExprValue::null();
}

Value fromExprValue(const TDLExprValue &value)
{
    switch (value.kind) {
    case TDLExprValue::Boolean: return Value(value.boolean);
    case TDLExprValue::Integer: return Value(qint64(value.integer));
    case TDLExprValue::Double: return Value(value.real);
    case TDLExprValue::DateTime: return Value::fromDateTime(value.real);
    case TDLExprValue::String: return Value(value.text);
    case TDLExprValue::Null: break;
    }
    return Value::null();
}

class TDLExprFilter : public TDLFilterExpression
{
public:
    explicit TDLExprFilter(Hooks hooks) : m_hooks(std::move(hooks))
    {
        if (m_hooks.identifier)
            m_expr.OnGetIdentifier = [this](const QString &ident, TDLExprValue &value) {
                Value v;
                m_hooks.identifier(ident, v);
                value = toExprValue(v);
            };
        if (m_hooks.like)
            // The built-in answer stands unless the dataset's source decides otherwise.
            m_expr.OnCustomLike = [this](const TDLExprValue &source, const TDLExprValue &pattern,
                                         bool &result) {
                m_hooks.like(fromExprValue(source), fromExprValue(pattern), result);
            };
    }

    void SetText(const QString &text) override { m_expr.SetExpression(text); }
    Value Execute() override { return fromExprValue(m_expr.Execute()); }
    void SetCaseInsensitive(bool caseInsensitive) override { m_expr.CaseInsensitive = caseInsensitive; }
    void SetDateFormat(const QString &format) override { m_expr.SetDateFormat(format); }
    void SetTimeFormat(const QString &format) override { m_expr.SetTimeFormat(format); }
    void SetDecimalSeparator(QChar separator) override { m_expr.DecimalSeparator = separator; }

private:
    Hooks m_hooks;
    TDLExpr m_expr;
};

} // namespace

void RegisterFilterExpressionLanguage()
{
    SetFilterExpressionFactory([](TDLFilterExpression::Hooks hooks) {
        return std::make_unique<TDLExprFilter>(std::move(hooks));
    });
}

} // namespace vmx
