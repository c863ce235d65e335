/*
 * Converts between JSON text, a tree of values and objects with published properties. Text is read
 * by a strict recursive parser and written by writeValue. In the object form an object is {"Type":
 * class, "Value": {...}}: writing walks the published properties and recurses into nested objects,
 * lists and gadgets, and reading walks the same properties and looks each one up by name. A class
 * with IJSONObjectSerializer handles its own "Value", and a list adds its elements under "Items".
 * Faults in the object form raise, but JSONToObjectByProperty reports a property's fault and goes
 * on with the next.
 */
#include "Vmx.Json.h"

#include "Vmx.Exceptions.h"
#include "Vmx.ObjectList.h"
#include "Vmx.Rtti.h"
#include "Vmx.System.DataConversion.h"

#include <QLocale>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>

namespace vmx {

// ---- Values ------------------------------------------------------------------------------

TJsonValue::TJsonValue(TJsonArray value) : m_value(std::make_shared<const TJsonArray>(std::move(value)))
{
}

// The object sits behind a shared pointer to const, so copies of the pointer share it and none can
// change it under another.
TJsonValue::TJsonValue(TJsonObject value) : m_value(std::make_shared<const TJsonObject>(std::move(value)))
{
}

bool TJsonValue::toBool() const
{
    // No conversion: a number or a string reads as false.
    return isBool() && std::get<bool>(m_value);
}

qint64 TJsonValue::toInteger() const
{
    if (kind() == Kind::Integer)
        return std::get<qint64>(m_value);
    // The fraction is cut toward zero: 3.9 gives 3 and -3.9 gives -3.
    if (kind() == Kind::Double)
        return qint64(std::get<double>(m_value));
    return 0;
}

double TJsonValue::toDouble() const
{
    if (kind() == Kind::Double)
        return std::get<double>(m_value);
    // Beyond 2^53 the low digits may be lost: 9007199254740993 gives 9007199254740992.
    if (kind() == Kind::Integer)
        return double(std::get<qint64>(m_value));
    return 0;
}

QString TJsonValue::toString() const
{
    return isString() ? std::get<QString>(m_value) : QString();
}

const TJsonArray &TJsonValue::toArray() const
{
    // Handed out for any other kind, so a caller can iterate without checking the kind first.
    // Otherwise the reference points into the shared array and needs a value that keeps it alive.
    static const TJsonArray empty;
    return isArray() ? *std::get<std::shared_ptr<const TJsonArray>>(m_value) : empty;
}

const TJsonObject &TJsonValue::toObject() const
{
    static const TJsonObject empty;
    return isObject() ? *std::get<std::shared_ptr<const TJsonObject>>(m_value) : empty;
}

bool operator==(const TJsonValue &a, const TJsonValue &b)
{
    // Kinds are compared first, so the integer 1 and the double 1.0 differ although both are
    // numbers.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case TJsonValue::Kind::Null:
        return true;
    case TJsonValue::Kind::Bool:
        return a.toBool() == b.toBool();
    case TJsonValue::Kind::Integer:
        return a.toInteger() == b.toInteger();
    case TJsonValue::Kind::Double:
        return a.toDouble() == b.toDouble();
    case TJsonValue::Kind::String:
        return a.toString() == b.toString();
    case TJsonValue::Kind::Array:
        return a.toArray() == b.toArray();
    case TJsonValue::Kind::Object:
        return a.toObject() == b.toObject();
    }
    return false;
}

const TJsonValue *TJsonObject::Find(const QString &name) const
{
    // A linear search in stored order: with a repeated name the first pair wins. The pointer leads
    // into m_pairs and is good only while the object lives unchanged.
    for (const auto &pair : m_pairs)
        if (pair.first == name)
            return &pair.second;
    return nullptr;
}

// ---- Text --------------------------------------------------------------------------------

namespace {

// The result is pure ASCII, so it survives any encoding that contains ASCII. U+00E9 becomes a
// single escape, and a character beyond U+FFFF becomes two, one for each surrogate.
void writeString(QString &out, const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    out += u'"';
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'"': out += QLatin1StringView("\\\""); break;
        case u'\\': out += QLatin1StringView("\\\\"); break;
        case u'/': out += QLatin1StringView("\\/"); break;
        case u'\b': out += QLatin1StringView("\\b"); break;
        case u'\t': out += QLatin1StringView("\\t"); break;
        case u'\n': out += QLatin1StringView("\\n"); break;
        case u'\f': out += QLatin1StringView("\\f"); break;
        case u'\r': out += QLatin1StringView("\\r"); break;
        default:
            if (u < 32 || u > 127) {
                out += QLatin1StringView("\\u");
                // Four hexadecimal digits, highest first: 0x00E9 gives 0, 0, E and 9 at the shifts
                // 12, 8, 4 and 0.
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += QLatin1Char(hex[(u >> shift) & 0xF]);
            } else {
                out += ch;
            }
        }
    }
    out += u'"';
}

void writeValue(QString &out, const TJsonValue &value)
{
    switch (value.kind()) {
    case TJsonValue::Kind::Null:
        out += QLatin1StringView("null");
        break;
    case TJsonValue::Kind::Bool:
        out += value.toBool() ? QLatin1StringView("true") : QLatin1StringView("false");
        break;
    case TJsonValue::Kind::Integer:
        out += QString::number(value.toInteger());
        break;
    case TJsonValue::Kind::Double: {
        // Finite values get the shortest digits that read back to the same double: 0.1 stays 0.1,
        // and 1.0 is written as 1, which parses as an Integer. NaN and the infinities have no JSON
        // form and become null, which a float property reads back as NaN.
        const double d = value.toDouble();
        if (std::isfinite(d))
            out += QString::number(d, 'g', QLocale::FloatingPointShortest);
        else
            out += QLatin1StringView("null");
        break;
    }
    case TJsonValue::Kind::String:
        writeString(out, value.toString());
        break;
    case TJsonValue::Kind::Array: {
        out += u'[';
        bool first = true;
        for (const TJsonValue &item : value.toArray()) {
            if (!first)
                out += u',';
            first = false;
            writeValue(out, item);
        }
        out += u']';
        break;
    }
    case TJsonValue::Kind::Object: {
        const TJsonObject &object = value.toObject();
        out += u'{';
        for (int i = 0; i < object.Count(); ++i) {
            if (i > 0)
                out += u',';
            writeString(out, object.Name(i));
            out += u':';
            writeValue(out, object.Value(i));
        }
        out += u'}';
        break;
    }
    }
}

// A strict reader of RFC 8259 text; any fault makes the whole text unreadable.
class Parser
{
public:
    // EachValue, when given, outlives the parser.
    explicit Parser(const QString &text, const std::function<void()> *eachValue = nullptr)
        : m_text(text), m_eachValue(eachValue && *eachValue ? eachValue : nullptr)
    {
    }

    // The whole text must be one value: in "1 2" the 1 is read, but the leftover 2 makes the
    // document fail.
    std::optional<TJsonValue> parseDocument()
    {
        skipBlanks();
        std::optional<TJsonValue> value = parseValue(0);
        skipBlanks();
        if (!value || m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

    // Where reading stopped, for a message about text that did not parse.
    QString failure() const
    {
        // m_pos is left where reading gave up, past any blanks, and the message counts positions
        // from one.
        if (atEnd())
            return QStringLiteral("unexpected end of text");
        return QStringLiteral("unexpected character at position %1").arg(m_pos + 1);
    }

private:
    // Deeper nesting than any stored object needs; stops hostile text from exhausting the stack.
    static constexpr int MaxDepth = 512;

    // Gives 0 at the end of the text. No branch of the grammar accepts 0, so the parse methods
    // need not test for the end before each look.
    char16_t peek() const { return m_pos < m_text.size() ? m_text[m_pos].unicode() : 0; }
    bool atEnd() const { return m_pos >= m_text.size(); }

    void skipBlanks()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++m_pos;
        }
    }

    bool consume(QLatin1StringView word)
    {
        // A mismatch moves nothing, so failure() points at the word's first letter.
        if (QStringView(m_text).mid(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    std::optional<TJsonValue> parseValue(int depth)
    {
        // The document itself is depth 0, so 513 nested levels pass and the next one fails.
        if (depth > MaxDepth)
            return std::nullopt;
        // Called before the value is read, so an array is counted before its items. An exception
        // thrown by the callback leaves through every level and reaches the caller of ParseJSON.
        if (m_eachValue)
            (*m_eachValue)();
        switch (peek()) {
        case u'{':
            return parseObject(depth);
        case u'[':
            return parseArray(depth);
        case u'"': {
            std::optional<QString> s = parseString();
            if (!s)
                return std::nullopt;
            return TJsonValue(*s);
        }
        case u't':
            if (consume(QLatin1StringView("true")))
                return TJsonValue(true);
            return std::nullopt;
        case u'f':
            if (consume(QLatin1StringView("false")))
                return TJsonValue(false);
            return std::nullopt;
        case u'n':
            if (consume(QLatin1StringView("null")))
                return TJsonValue();
            return std::nullopt;
        // Everything else, the end of the text included, must be a number; parseNumber refuses the
        // rest.
        default:
            return parseNumber();
        }
    }

    // Entered at the opening brace and left just after the closing one. This method and parseValue
    // call each other, with depth growing by one for each level.
    std::optional<TJsonValue> parseObject(int depth)
    {
        ++m_pos; // {
        TJsonObject object;
        skipBlanks();
        // The empty object is settled here, so that inside the loop a name is compulsory and
        // {"a":1,} fails after its comma.
        if (peek() == u'}') {
            ++m_pos;
            return TJsonValue(std::move(object));
        }
        for (;;) {
            skipBlanks();
            if (peek() != u'"')
                return std::nullopt;
            std::optional<QString> name = parseString();
            if (!name)
                return std::nullopt;
            skipBlanks();
            if (peek() != u':')
                return std::nullopt;
            ++m_pos;
            skipBlanks();
            std::optional<TJsonValue> value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            object.Add(*name, std::move(*value));
            skipBlanks();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u'}') {
                ++m_pos;
                return TJsonValue(std::move(object));
            }
            return std::nullopt;
        }
    }

    // The same shape as parseObject, without the names. After a comma parseValue must succeed, so
    // [1,] fails at the bracket.
    std::optional<TJsonValue> parseArray(int depth)
    {
        ++m_pos; // [
        TJsonArray array;
        skipBlanks();
        if (peek() == u']') {
            ++m_pos;
            return TJsonValue(std::move(array));
        }
        for (;;) {
            skipBlanks();
            std::optional<TJsonValue> value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            array.append(std::move(*value));
            skipBlanks();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u']') {
                ++m_pos;
                return TJsonValue(std::move(array));
            }
            return std::nullopt;
        }
    }

    static int hexValue(QChar c)
    {
        // A raise from HexDigitValue becomes -1, so that a bad escape ends as text that does not
        // parse rather than as an exception.
        try {
            return HexDigitValue(c);
        } catch (const Exception &) {
            return -1;
        }
    }

    // Entered at the opening quote; returns the decoded text with m_pos just after the closing
    // quote. Running out of text before that quote is a fault.
    std::optional<QString> parseString()
    {
        ++m_pos; // opening quote
        QString result;
        while (!atEnd()) {
            // Characters that stand for themselves are taken as one run: strings are mostly
            // made of them, and a character appended at a time costs more than reading it.
            const qsizetype start = m_pos;
            while (m_pos < m_text.size()) {
                const char16_t c = m_text[m_pos].unicode();
                if (c == u'"' || c == u'\\' || c < 0x20)
                    break;
                ++m_pos;
            }
            if (m_pos > start)
                result.append(QStringView(m_text).sliced(start, m_pos - start));
            if (atEnd())
                break;
            // The run above stopped at a quote, a backslash or a control character. The quote ends
            // the string, and a raw control character is not allowed in one.
            const char16_t c = m_text[m_pos++].unicode();
            if (c == u'"')
                return result;
            if (c < 0x20)
                return std::nullopt;
            // A backslash: an escape follows.
            if (atEnd())
                return std::nullopt;
            const char16_t e = m_text[m_pos++].unicode();
            switch (e) {
            case u'"': result += u'"'; break;
            case u'\\': result += u'\\'; break;
            case u'/': result += u'/'; break;
            case u'b': result += u'\b'; break;
            case u'f': result += u'\f'; break;
            case u'n': result += u'\n'; break;
            case u'r': result += u'\r'; break;
            case u't': result += u'\t'; break;
            case u'u': {
                // Checked once for all four digits, so the loop can index without testing for the
                // end.
                if (m_pos + 4 > m_text.size())
                    return std::nullopt;
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(m_text[m_pos++]);
                    if (h < 0)
                        return std::nullopt;
                    // For 00E9 the code runs through 0, 0, 14 and 233.
                    code = code * 16 + h;
                }
                result += QChar(char16_t(code)); // surrogate halves pair up as UTF-16 units
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<TJsonValue> parseNumber()
    {
        const qsizetype start = m_pos;
        auto digits = [&] {
            const qsizetype from = m_pos;
            while (!atEnd() && peek() >= u'0' && peek() <= u'9')
                ++m_pos;
            return m_pos - from;
        };
        if (peek() == u'-')
            ++m_pos;
        // A leading zero stands alone: in 012 the number ends after the 0, and the leftover 12
        // makes the caller fail.
        if (peek() == u'0')
            ++m_pos;
        else if (digits() == 0)
            return std::nullopt;
        bool integral = true;
        if (peek() == u'.') {
            ++m_pos;
            integral = false;
            if (digits() == 0)
                return std::nullopt;
        }
        if (peek() == u'e' || peek() == u'E') {
            ++m_pos;
            integral = false;
            if (peek() == u'+' || peek() == u'-')
                ++m_pos;
            if (digits() == 0)
                return std::nullopt;
        }
        const QByteArray text = QStringView(m_text).mid(start, m_pos - start).toLatin1();
        bool ok = false;
        if (integral) {
            // A whole number too large for 64 bits, such as 9223372036854775808, falls through and
            // becomes a double.
            const qint64 value = text.toLongLong(&ok);
            if (ok)
                return TJsonValue(value);
        }
        double value = text.toDouble(&ok); // C locale, like the text itself
        if (!ok && !std::isinf(value)) {
            // A number beyond the range of a double is infinite: 9e999 is how JSON writes an
            // infinity where it must stay a number.
            const qsizetype exponent = std::max(text.lastIndexOf('e'), text.lastIndexOf('E'));
            if (exponent < 0 || text.at(exponent + 1) == '-')
                return std::nullopt;
            value = text.startsWith('-') ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();
        }
        return TJsonValue(value);
    }

    // A reference, so the text must outlive the parser.
    const QString &m_text;
    const std::function<void()> *m_eachValue;
    qsizetype m_pos = 0;
};

} // namespace

QString JSONToText(const TJsonValue &value)
{
    QString out;
    writeValue(out, value);
    return out;
}

std::optional<TJsonValue> ParseJSON(const QString &text)
{
    return Parser(text).parseDocument();
}

std::optional<TJsonValue> ParseJSON(const QString &text, QString &error)
{
    return ParseJSON(text, error, {});
}

std::optional<TJsonValue> ParseJSON(const QString &text, QString &error, const std::function<void()> &eachValue)
{
    Parser parser(text, &eachValue);
    // error is written only on failure; on success it keeps what the caller had in it.
    std::optional<TJsonValue> value = parser.parseDocument();
    if (!value)
        error = parser.failure();
    return value;
}

// ---- The object form ---------------------------------------------------------------------

namespace {

// The fixed names of the object form. Writing and reading share them, so a changed name makes data
// already stored unreadable.
const QString TypeName = QStringLiteral("Type");
const QString ValueName = QStringLiteral("Value");
const QString ItemsName = QStringLiteral("Items");
const QString StringListClass = QStringLiteral("TStringList");

[[noreturn]] void invalidCast()
{
    throw Exception(QStringLiteral("Invalid class typecast"));
}

// The properties of a QObject or of a gadget value, read and written alike.
struct Instance
{
    const QMetaObject *metaObject = nullptr;
    QObject *object = nullptr;   // a QObject, or
    void *gadget = nullptr;      // the data of a gadget value
    // One of the two const pointers is set by each factory below and serves read(). object and
    // gadget stay null when the instance was made from const data, so write() needs one made from
    // a non-const pointer.
    const QObject *constObject = nullptr;
    const void *constGadget = nullptr;

    static Instance of(const QObject *obj)
    {
        Instance i;
        i.metaObject = obj->metaObject();
        i.constObject = obj;
        return i;
    }
    static Instance of(QObject *obj)
    {
        // The cast picks the const overload; without it this function would call itself forever.
        Instance i = of(static_cast<const QObject *>(obj));
        i.object = obj;
        return i;
    }
    static Instance ofGadget(const QMetaObject *metaObject, const void *data)
    {
        Instance i;
        i.metaObject = metaObject;
        i.constGadget = data;
        return i;
    }
    static Instance ofGadget(const QMetaObject *metaObject, void *data)
    {
        Instance i = ofGadget(metaObject, static_cast<const void *>(data));
        i.gadget = data;
        return i;
    }

    QVariant read(const QMetaProperty &p) const
    {
        return constObject ? p.read(constObject) : p.readOnGadget(constGadget);
    }
    bool write(const QMetaProperty &p, const QVariant &value) const
    {
        return object ? p.write(object, value) : p.writeOnGadget(gadget, value);
    }
    QString className() const { return ClassName(metaObject); }
};

QString unsupportedText(const Instance &instance, const QMetaProperty &p, TTypeKind kind)
{
    return QStringLiteral("TSerializer: Unsupported property type: ") + instance.className() + u'.'
           + QString::fromLatin1(p.name()) + QStringLiteral(" :") + TypeKindName(kind);
}

// The integer behind an enumeration or set value, whatever type the variant holds.
TJsonObject stringListToJSON(const QStringList &list)
{
    // The strings a and b give {"Type":"TStringList","Value":{"Items":["a","b"]}}, the shape that
    // stringListFromJSON expects.
    TJsonArray items;
    for (const QString &s : list)
        items.append(s);
    TJsonObject value;
    value.Add(ItemsName, std::move(items));
    TJsonObject result;
    result.Add(TypeName, StringListClass);
    result.Add(ValueName, std::move(value));
    return result;
}

TJsonObject propertiesToJSON(const Instance &instance, TJsonObject value);

TJsonObject gadgetToJSON(const QMetaObject *metaObject, const void *data)
{
    TJsonObject result;
    result.Add(TypeName, ClassName(metaObject));
    // The properties are read straight from data, which must hold a value of the type that
    // metaObject describes.
    result.Add(ValueName, propertiesToJSON(Instance::ofGadget(metaObject, data), {}));
    return result;
}

// The kind chooses the JSON form. A kind or type without one breaks out of the switch and raises,
// with the class, the property and the kind in the message.
TJsonValue propertyToJSON(const Instance &instance, const QMetaProperty &p, TTypeKind kind)
{
    const QVariant v = instance.read(p);
    switch (kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
        // Values above the signed range wrap: 18446744073709551615 is written as -1, and
        // propertyFromJSON turns -1 back into it.
        if (p.metaType().id() == QMetaType::ULongLong || p.metaType().id() == QMetaType::ULong)
            return TJsonValue(qint64(v.toULongLong()));
        return TJsonValue(qint64(v.toLongLong()));
    case TTypeKind::tkFloat:
        return TJsonValue(v.toDouble());
    case TTypeKind::tkEnumeration:
        // bool has the enumeration kind as well and is settled before the enum test.
        if (p.metaType().id() == QMetaType::Bool)
            return TJsonValue(v.toBool());
        if (p.isEnumType()) {
            const qint64 number = EnumPropertyValue(v);
            const char *key = p.enumerator().valueToKey(int(number));
            // A value with no key is written as its number in a string; reading tries a number
            // before it looks for a key.
            return TJsonValue(key ? QString::fromLatin1(key) : QString::number(number));
        }
        break;
    case TTypeKind::tkSet:
        return TJsonValue(SetToText(p.enumerator(), EnumPropertyValue(v)));
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
        return TJsonValue(v.toString());
    case TTypeKind::tkClass:
        // Pointers come first because their meta type also reports a meta-object, and the gadget
        // branch would then take the pointer itself for the data.
        if (p.metaType().flags() & QMetaType::PointerToQObject)
            return TJsonValue(ObjectToJSON(v.value<QObject *>()));
        if (p.metaType().id() == QMetaType::QStringList)
            return TJsonValue(stringListToJSON(v.toStringList()));
        if (const QMetaObject *gadget = p.metaType().metaObject())
            return TJsonValue(gadgetToJSON(gadget, v.constData()));
        break;
    default:
        break;
    }
    throw Exception(unsupportedText(instance, p, kind));
}

TJsonObject propertiesToJSON(const Instance &instance, TJsonObject value)
{
    // Adds to the value passed in, so a list keeps its "Items" ahead of its properties.
    for (const QMetaProperty &p : PublishedProperties(instance.metaObject)) {
        // Methods have no JSON form and would otherwise raise as unsupported.
        const TTypeKind kind = PropertyKind(p);
        if (kind == TTypeKind::tkMethod)
            continue;
        value.Add(QString::fromLatin1(p.name()), propertyToJSON(instance, p, kind));
    }
    return value;
}

TJsonObject valueOf(const QObject *obj)
{
    // A class that writes itself does so completely: neither items nor properties are added to its
    // result.
    if (const auto *serializer = dynamic_cast<const IJSONObjectSerializer *>(obj))
        return serializer->ToJSON();
    TJsonObject value;
    if (const auto *list = dynamic_cast<const IObjectList *>(obj)) {
        TJsonArray items;
        // Each element carries its own "Type", so one list can mix classes.
        for (int i = 0; i < list->GetCount(); ++i)
            items.append(ObjectToJSON(list->GetItem(i)));
        value.Add(ItemsName, std::move(items));
    }
    return propertiesToJSON(Instance::of(obj), std::move(value));
}

// ---- Reading -----------------------------------------------------------------------------

bool acceptsAnyType(const QString &className)
{
    // For these classes a different "Type" is accepted; the field itself and a "Value" object are
    // still required.
    return className == QLatin1StringView("TDLTypeMappingsExt")
           || className == QLatin1StringView("TDLTypeMappingExt")
           || className == QLatin1StringView("TExtensionListExt");
}

// Checks "Type" against the class and returns "Value".
const TJsonObject &valuePart(const TJsonObject &json, const QString &className)
{
    const TJsonValue *type = json.Find(TypeName);
    if (!type)
        throw Exception(QStringLiteral("Field [Type] not found in JSONToObject"));
    if (QString::compare(className, type->toString(), Qt::CaseInsensitive) != 0 && !acceptsAnyType(className))
        throw Exception(QStringLiteral("Class type mismatch in JSONToObject"));
    const TJsonValue *value = json.Find(ValueName);
    if (!value)
        throw Exception(QStringLiteral("Field [Value] not found in JSONToObject"));
    if (!value->isObject())
        invalidCast();
    // A reference into json, which must outlive its use.
    return value->toObject();
}

QString jsonText(const TJsonValue &value)
{
    // Lets text be read from any kind of value: the string "5" and the number 5 both give 5.
    return value.isString() ? value.toString() : JSONToText(value);
}

QStringList stringListFromJSON(const TJsonValue &pair)
{
    if (!pair.isObject())
        invalidCast();
    const TJsonObject &value = valuePart(pair.toObject(), StringListClass);
    QStringList list;
    // A missing "Items", or one that is not an array, gives an empty list.
    if (const TJsonValue *items = value.Find(ItemsName))
        for (const TJsonValue &item : items->toArray())
            list << jsonText(item);
    return list;
}

qint64 integerFromJSON(const TJsonValue &pair)
{
    if (pair.kind() == TJsonValue::Kind::Integer)
        return pair.toInteger();
    if (pair.kind() == TJsonValue::Kind::Double) {
        const double d = pair.toDouble();
        // A double passes only if it is whole and fits 64 bits: 1e3 gives 1000, while 2.5 raises.
        // The upper bound is excluded because it is 2^63, one more than the largest qint64.
        if (std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return qint64(d);
    }
    throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(jsonText(pair)));
}

void checkRange(qint64 value, qint64 low, qint64 high)
{
    if (value < low || value > high)
        throw Exception(QStringLiteral("Range check error"));
}

// Told of a list item that cannot be read (which item, why); the item is then left out and the
// rest of its list read. Without one, such an item raises and the whole read fails.
using TItemErrorHandler = std::function<void(const QString &, const QString &)>;

void fillProperties(const Instance &instance, const TJsonObject &value, const TItemErrorHandler *onItemError);
void readObject(const TJsonObject &json, QObject *obj, const TItemErrorHandler *onItemError);
std::unique_ptr<QObject> createObject(const TJsonObject &json, const TItemErrorHandler *onItemError);

// Turns a refused write into an exception, since QMetaProperty reports it only through its result.
void writeOrRaise(const Instance &instance, const QMetaProperty &p, const QVariant &value)
{
    if (!instance.write(p, value))
        throw Exception(QStringLiteral("Invalid property value"));
}

// The counterpart of propertyToJSON: the declared kind of the property, not the kind of the JSON
// value, decides how pair is read.
void propertyFromJSON(const Instance &instance, const QMetaProperty &p, TTypeKind kind, const TJsonValue &pair,
                      const TItemErrorHandler *onItemError)
{
    const QMetaType type = p.metaType();
    // A class-typed property is filled in place and needs no write access; a value property
    // that cannot be written is computed, and its stored value is ignored.
    if (kind != TTypeKind::tkClass && !p.isWritable())
        return;
    switch (kind) {
    case TTypeKind::tkInteger: {
        // The range is checked on the 64-bit number, before the narrowing below: 4294967296 would
        // otherwise arrive in an int property as 0.
        const qint64 number = integerFromJSON(pair);
        switch (type.id()) {
        case QMetaType::UInt: checkRange(number, 0, std::numeric_limits<quint32>::max()); break;
        case QMetaType::Short: checkRange(number, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()); break;
        case QMetaType::UShort: checkRange(number, 0, std::numeric_limits<quint16>::max()); break;
        case QMetaType::SChar: checkRange(number, std::numeric_limits<qint8>::min(), std::numeric_limits<qint8>::max()); break;
        case QMetaType::UChar: checkRange(number, 0, std::numeric_limits<quint8>::max()); break;
        default: checkRange(number, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()); break;
        }
        // Types narrower than int travel as int, and the property write converts them; the check
        // above has made sure that they fit.
        QVariant v = type.id() == QMetaType::UInt ? QVariant(uint(number)) : QVariant(int(number));
        writeOrRaise(instance, p, v);
        return;
    }
    case TTypeKind::tkInt64: {
        const qint64 number = integerFromJSON(pair);
        const bool isUnsigned = type.id() == QMetaType::ULongLong || type.id() == QMetaType::ULong;
        // Mirrors the writer: for an unsigned property -1 becomes 18446744073709551615 again.
        writeOrRaise(instance, p, isUnsigned ? QVariant(qulonglong(number)) : QVariant(qlonglong(number)));
        return;
    }
    case TTypeKind::tkFloat: {
        // null stands for NaN and the infinities, which JSON cannot express.
        if (!pair.isNumber() && !pair.isNull())
            invalidCast();
        writeOrRaise(instance, p, pair.isNull() ? std::numeric_limits<double>::quiet_NaN() : pair.toDouble());
        return;
    }
    case TTypeKind::tkEnumeration:
        // As in propertyToJSON, bool shares the enumeration kind and is handled first. Only true
        // and false are taken, not 0 and 1.
        if (type.id() == QMetaType::Bool) {
            if (!pair.isBool())
                invalidCast();
            writeOrRaise(instance, p, pair.toBool());
            return;
        }
        if (p.isEnumType()) {
            const QString name = jsonText(pair);
            bool isNumber = false;
            // Accepts the number 3 and the string "3" as well as a key name.
            qint64 number = name.toLongLong(&isNumber);
            if (!isNumber)
                number = EnumKeyValue(p.enumerator(), name);
            writeOrRaise(instance, p, EnumPropertyVariant(type, number));
            return;
        }
        break;
    case TTypeKind::tkSet: {
        // The named bits are combined: two names worth 1 and 4 give 5, and empty text gives 0, the
        // empty set.
        qint64 bits = 0;
        for (const QString &name : jsonText(pair).split(u',', Qt::SkipEmptyParts))
            bits |= EnumKeyValue(p.enumerator(), name.trimmed());
        writeOrRaise(instance, p, EnumPropertyVariant(type, bits));
        return;
    }
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString: {
        QVariant v(jsonText(pair));
        // Keeps the first UTF-16 unit of the text; empty text gives the null character.
        if (type.id() == QMetaType::QChar) {
            const QString text = v.toString();
            v = QVariant::fromValue(text.isEmpty() ? QChar() : text.front());
        }
        writeOrRaise(instance, p, v);
        return;
    }
    case TTypeKind::tkClass: {
        if (type.flags() & QMetaType::PointerToQObject) {
            if (!pair.isObject())
                invalidCast();
            // The object already there is filled; the pointer itself is never replaced.
            QObject *nested = instance.read(p).value<QObject *>();
            if (!nested) {
                if (pair.toObject().IsEmpty())
                    return; // nothing stored, nothing there
                throw Exception(QStringLiteral("Can not read property %1.%2: it refers to no object")
                                    .arg(instance.className(), QString::fromLatin1(p.name())));
            }
            readObject(pair.toObject(), nested, onItemError);
            return;
        }
        if (type.id() == QMetaType::QStringList) {
            writeOrRaise(instance, p, stringListFromJSON(pair));
            return;
        }
        if (const QMetaObject *gadget = type.metaObject()) {
            if (!pair.isObject())
                invalidCast();
            // A gadget is read as a copy, filled and written back. Properties absent from the JSON
            // keep their present values, and if filling raises, nothing is written back.
            QVariant current = instance.read(p);
            const TJsonObject &value = valuePart(pair.toObject(), ClassName(gadget));
            fillProperties(Instance::ofGadget(gadget, current.data()), value, onItemError);
            writeOrRaise(instance, p, current);
            return;
        }
        break;
    }
    default:
        break;
    }
    throw Exception(unsupportedText(instance, p, kind));
}

void fillProperties(const Instance &instance, const TJsonObject &value, const TItemErrorHandler *onItemError)
{
    // Led by the class, not by the text: unknown names in the JSON are ignored, and properties
    // without an entry keep their value. Nothing is rolled back when a later property raises.
    for (const QMetaProperty &p : PublishedProperties(instance.metaObject)) {
        const TJsonValue *pair = value.Find(QString::fromLatin1(p.name()));
        if (!pair)
            continue;
        propertyFromJSON(instance, p, PropertyKind(p), *pair, onItemError);
    }
}

void addListItem(IObjectList &list, const TJsonValue &item, const TItemErrorHandler *onItemError)
{
    if (!item.isObject())
        invalidCast();
    std::unique_ptr<QObject> created = createObject(item.toObject(), onItemError);
    // A list that does not own its items must still give the ones made here an owner.
    if (auto *observable = dynamic_cast<TVmxObjectListBase *>(&list)) {
        observable->AddCreated(std::move(created));
    } else {
        // Released only after Add has returned: if Add raises, created still owns the object and
        // deletes it.
        list.Add(created.get());
        created.release(); // the list owns it now
    }
}

// Fills obj in place. A class that reads itself takes the whole "Value" and nothing more is done;
// otherwise list items come first and the published properties after them.
void readObject(const TJsonObject &json, QObject *obj, const TItemErrorHandler *onItemError)
{
    const TJsonObject &value = valuePart(json, ClassName(obj));
    if (auto *serializer = dynamic_cast<IJSONObjectSerializer *>(obj)) {
        serializer->FromJSON(value);
        return;
    }
    if (auto *list = dynamic_cast<IObjectList *>(obj)) {
        // The old items go before the new ones are read, so a raise part-way leaves only the items
        // read so far. JSONToObjectByProperty shields nested objects from this by reading into a
        // copy.
        list->Clear();
        if (const TJsonValue *items = value.Find(ItemsName)) {
            const TJsonArray &array = items->toArray();
            for (qsizetype i = 0; i < array.size(); ++i) {
                // Without a handler the first bad item ends the whole read. With one, each item
                // has its own try, and the handler is passed down so that lists inside an item are
                // treated alike.
                if (!onItemError) {
                    addListItem(*list, array.at(i), nullptr);
                    continue;
                }
                try {
                    addListItem(*list, array.at(i), onItemError);
                } catch (const Exception &e) {
                    (*onItemError)(QStringLiteral("item %1 of %2").arg(i + 1).arg(ClassName(obj)), e.message());
                } catch (const std::exception &e) {
                    (*onItemError)(QStringLiteral("item %1 of %2").arg(i + 1).arg(ClassName(obj)),
                                   QString::fromUtf8(e.what()));
                }
            }
        }
    }
    fillProperties(Instance::of(obj), value, onItemError);
}

std::unique_ptr<QObject> createObject(const TJsonObject &json, const TItemErrorHandler *onItemError)
{
    const TJsonValue *type = json.Find(TypeName);
    if (!type)
        throw Exception(QStringLiteral("Field [Type] not found in JSONToObject"));
    // The class to create comes from the text. readObject then compares "Type" with the class of
    // the created object, and obj is deleted if reading raises.
    std::unique_ptr<QObject> obj = CreateObjectByRtti(GetClass(type->toString()));
    readObject(json, obj.get(), onItemError);
    return obj;
}

} // namespace

TJsonObject ObjectToJSON(const QObject *obj)
{
    // A null object gives the empty object {}, which propertyFromJSON accepts for a property that
    // is null as well.
    TJsonObject result;
    if (!obj)
        return result;
    TJsonObject value = valueOf(obj); // built first: a failure leaves nothing half made
    result.Add(TypeName, ClassName(obj));
    result.Add(ValueName, std::move(value));
    return result;
}

QString ObjectToJSONText(const QObject *obj)
{
    return JSONToText(ObjectToJSON(obj));
}

void JSONToObject(const TJsonObject *json, QObject *obj)
{
    // A null json leaves obj as it is.
    if (json)
        readObject(*json, obj, nullptr);
}

// Reads as much as it can: a fault in one property goes to onError and the next property is tried.
// A wrong or missing "Type" or "Value" at the top still raises, before anything is changed.
void JSONToObjectByProperty(const TJsonObject &json, QObject *obj,
                            const std::function<void(const QString &, const QString &)> &onError)
{
    const TJsonObject &value = valuePart(json, ClassName(obj));
    const Instance instance = Instance::of(obj);
    for (const QMetaProperty &p : PublishedProperties(obj->metaObject())) {
        const TJsonValue *pair = value.Find(QString::fromLatin1(p.name()));
        if (!pair)
            continue;
        // Turns a skipped list item into an error of the property that holds it, in the form "item
        // 2 of <class> left out: <reason>".
        const TItemErrorHandler skipItem = [&](const QString &item, const QString &reason) {
            onError(QString::fromLatin1(p.name()), item + QStringLiteral(" left out: ") + reason);
        };
        try {
            const TTypeKind kind = PropertyKind(p);
            QObject *nested = kind == TTypeKind::tkClass && (p.metaType().flags() & QMetaType::PointerToQObject)
                                  ? p.read(obj).value<QObject *>()
                                  : nullptr;
            // A nested object is read into a clone and copied over only after that has succeeded,
            // so a fault while reading leaves the existing one as it was. Other cases, among them
            // a null pointer or an empty {}, take the ordinary path.
            if (nested && pair->isObject() && !pair->toObject().IsEmpty()) {
                const std::unique_ptr<QObject> copy = CloneObject(nested);
                readObject(pair->toObject(), copy.get(), &skipItem);
                CopyObjectProperties(copy.get(), nested);
            } else {
                propertyFromJSON(instance, p, kind, *pair, &skipItem);
            }
        } catch (const Exception &e) {
            onError(QString::fromLatin1(p.name()), e.message());
        } catch (const std::exception &e) {
            onError(QString::fromLatin1(p.name()), QString::fromUtf8(e.what()));
        }
    }
}

std::unique_ptr<QObject> CreateObjectFromJSON(const TJsonObject &json)
{
    // No item handler: one unreadable item fails the whole read, and the partly filled object is
    // freed.
    return createObject(json, nullptr);
}

namespace {

// Nothing for empty text or text that does not parse; a value that is not an object raises.
std::optional<TJsonValue> parseObjectText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::optional<TJsonValue> parsed = ParseJSON(text);
    if (parsed && !parsed->isObject())
        invalidCast();
    return parsed;
}

// The meta-object of a value type with published properties; nullptr for any other type.
const QMetaObject *gadgetOf(const QVariant &value)
{
    // A pointer type also has a meta-object, so it must be ruled out before asking for one.
    if (value.metaType().flags() & QMetaType::PointerToQObject)
        return nullptr;
    return value.metaType().metaObject();
}

} // namespace

void JSONTextToObject(const QString &text, QObject *obj)
{
    // parsed lives for the whole statement, which keeps the address of its object valid during the
    // call. Text that does not parse leaves obj unchanged.
    if (const std::optional<TJsonValue> parsed = parseObjectText(text))
        JSONToObject(&parsed->toObject(), obj);
}

QString GadgetToJSONText(const QVariant &value)
{
    const QMetaObject *gadget = gadgetOf(value);
    // A value for which gadgetOf finds nothing gives {}.
    return JSONToText(gadget ? gadgetToJSON(gadget, value.constData()) : TJsonObject());
}

void JSONTextToGadget(const QString &text, QVariant &value)
{
    const QMetaObject *gadget = gadgetOf(value);
    if (!gadget)
        return;
    // Fills the variant's own data in place, so when a property raises, the ones before it are
    // already set. valuePart checks "Type" and "Value" before anything is written.
    if (const std::optional<TJsonValue> parsed = parseObjectText(text))
        fillProperties(Instance::ofGadget(gadget, value.data()), valuePart(parsed->toObject(), ClassName(gadget)), nullptr);
}

} // namespace vmx
