#include "Vmx.Data.Tools.h"

#include "Vmx.Data.DataSetBase.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace vmx {

namespace {

// The usual text of a number (ASCII, no blanks, at most 63 characters) parsed in place, without
// the copies the general path makes: a paste of a million rows types every value of them.
// nullopt where the general path decides.
std::optional<bool> parsePlainFloat(const QString &text, double &value, QChar decimalSeparator)
{
    char buffer[64];
    const qsizetype n = text.size();
    if (n == 0 || n >= qsizetype(sizeof buffer))
        return std::nullopt;
    const QChar *chars = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = chars[i].unicode();
        if (c == decimalSeparator.unicode())
            buffer[i] = '.';
        else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'e' || c == u'E')
            buffer[i] = char(c);
        else if (c >= 0x80 || c == u' ' || (c >= u'\t' && c <= u'\r'))
            return std::nullopt; // blanks around, digits of other scripts: the general path
        else
            return false; // a point that is not the separator, a letter: no number
    }
    // from_chars takes no plus sign, which the general path allows in front.
    const char *begin = buffer;
    if (*begin == '+') {
        ++begin;
        if (begin == buffer + n || *begin == '-' || *begin == '+')
            return false;
    }
    double parsed = 0;
    const auto [end, error] = std::from_chars(begin, buffer + n, parsed);
    if (error == std::errc::result_out_of_range)
        return std::nullopt;
    if (error != std::errc() || end != buffer + n || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// The platform's float parse: blanks around, the settings' decimal separator, no grouping.
bool parseFloat(const QString &text, double &value, const TFormatSettings &settings)
{
    if (const std::optional<bool> plain = parsePlainFloat(text, value, settings.DecimalSeparator))
        return *plain;
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (settings.DecimalSeparator != u'.') {
        if (t.contains(u'.'))
            return false;
        t.replace(settings.DecimalSeparator, u'.');
    }
    for (QChar c : t)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
            return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool parseInt(const QString &text, qint64 &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (qsizetype i = 0; i < t.size(); ++i)
        if (!(t[i].isDigit() || (i == 0 && (t[i] == u'-' || t[i] == u'+'))))
            return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (ok)
        value = v;
    return ok;
}

bool enclosedInParentheses(const QString &t)
{
    return t.size() >= 2 && t.front() == u'(' && t.back() == u')';
}

} // namespace

void GetFieldValues(const TDataSet &dataSet, const QString &fieldNames, std::vector<Value> &values)
{
    std::vector<TField *> fields;
    dataSet.GetFieldList(fields, fieldNames);
    values.clear();
    values.reserve(fields.size());
    for (TField *f : fields)
        values.push_back(f->AsVariant());
}

std::vector<Value> VariantToArray(const Value &value)
{
    if (value.isEmpty())
        return {};
    if (value.isArray())
        return value.items();
    return {value};
}

bool TryTextToInt64(const QString &text, qint64 &value, const TFormatSettings &settings)
{
    if (parseInt(text, value))
        return true;
    const QString t = text.trimmed();
    const QChar sep = settings.ThousandSeparator;
    qsizetype last = -1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != sep)
            continue;
        if (last >= 0 && i - last != 4)
            return false;
        last = i;
    }
    if (last < 0 || t.size() - last - 1 != 3)
        return false;
    QString plain = t;
    plain.remove(sep);
    return parseInt(plain, value);
}

bool TryTextToFloat(const QString &text, double &value, const TFormatSettings &settings)
{
    if (parseFloat(text, value, settings))
        return true;
    const QString t = text.trimmed();
    QString inner = enclosedInParentheses(t) ? t.mid(1, t.size() - 2) : t;
    const qsizetype point = inner.indexOf(settings.DecimalSeparator);
    // The integer part must be a plain integer or one grouped in threes; a misplaced
    // separator ("1,23" with "," grouping) is not silently read as another number.
    qint64 whole = 0;
    if (!TryTextToInt64(point >= 0 ? inner.left(point) : inner, whole, settings))
        return false;
    QString plain = t;
    plain.remove(settings.ThousandSeparator);
    if (parseFloat(plain, value, settings))
        return true;
    if (enclosedInParentheses(t)) {
        plain = inner;
        plain.remove(settings.ThousandSeparator);
        if (parseFloat(plain, value, settings)) {
            value = -value;
            return true;
        }
    }
    return false;
}

} // namespace vmx
