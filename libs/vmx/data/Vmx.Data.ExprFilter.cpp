/*
 * Plugs the expression language into the datasets' filter interface. The registered factory wraps
 * one TDLExpr per filter and installs only those events for which the dataset passed a hook.
 * Record values travel in through the identifier hooks as Value and are turned into TDLExprValue;
 * the result of Execute, and both operands of LIKE, travel back the other way. The setters pass
 * straight through to the expression.
 */
#include "Vmx.Data.ExprFilter.h"

#include "Vmx.Data.Expr.h"
#include "Vmx.DataSet.h"

#include <vector>

namespace vmx {

namespace {

// Writes into the filter's own value, which is reused for every record, so that no further
// value is built and moved for each identifier read.
void assignExprValue(const Value &value, TDLExprValue &out)
{
    switch (value.type()) {
    case Value::Type::Boolean:
        out.kind = TDLExprValue::Boolean;
        out.boolean = value.toBool();
        break;
    case Value::Type::Int32:
    case Value::Type::Int64:
        out.kind = TDLExprValue::Integer;
        out.integer = value.toInt64();
        break;
    case Value::Type::Double:
        out.kind = TDLExprValue::Double;
        out.real = value.toDouble();
        break;
    case Value::Type::DateTime:
        out.kind = TDLExprValue::DateTime;
        out.real = value.toDateTime();
        break;
    case Value::Type::String:
    case Value::Type::Bytes:
    case Value::Type::RawText:
        out.kind = TDLExprValue::String;
        out.text = value.toString();
        return;
    case Value::Type::Unassigned:
    case Value::Type::Null:
    case Value::Type::Array:
        out.kind = TDLExprValue::Null;
        break;
    }
    // The value is reused, so a text left by an earlier record is dropped here for every kind but
    // String, which has set its own text and returned above.
    if (!out.text.isNull())
        out.text = QString();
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

// The events installed in the constructor capture this, so the object has to stay at one address;
// the factory creates it on the heap.
class TDLExprFilter : public TDLFilterExpression
{
public:
    explicit TDLExprFilter(Hooks hooks) : m_hooks(std::move(hooks))
    {
        if (m_hooks.identifier)
            m_expr.OnGetIdentifier = [this](const QString &ident, TDLExprValue &value) {
                Value v;
                m_hooks.identifier(ident, v);
                assignExprValue(v, value);
            };
        // Binding needs both hooks, as the expression binds only when both events are assigned.
        // Otherwise identifiers go by name through OnGetIdentifier.
        if (m_hooks.bindIdentifier && m_hooks.boundIdentifier) {
            m_expr.OnBindIdentifier = [this](const QString &ident) { return m_hooks.bindIdentifier(ident); };
            m_expr.OnGetBoundIdentifier = [this](int position, TDLExprValue &value) {
                // Slots are made on demand up to the position asked for: position 4 on an empty
                // vector makes five. The cast relies on the expression reading only positions >= 0
                // this way.
                if (size_t(position) >= m_reads.size())
                    m_reads.resize(size_t(position) + 1);
                Value &read = m_reads[size_t(position)];
                m_hooks.boundIdentifier(position, read);
                assignExprValue(read, value);
            };
        }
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
    void UnbindIdentifiers() override { m_expr.UnbindIdentifiers(); }

private:
    Hooks m_hooks;
    TDLExpr m_expr;
    // Each bound identifier's last value, kept so that reading the next record into it reuses
    // its text buffer.
    std::vector<Value> m_reads;
};

} // namespace

// Has to run before a dataset asks the factory for a filter expression.
void RegisterFilterExpressionLanguage()
{
    SetFilterExpressionFactory([](TDLFilterExpression::Hooks hooks) {
        return std::make_unique<TDLExprFilter>(std::move(hooks));
    });
}

} // namespace vmx
