#pragma once
// The JSON form of objects: {"Type": class name, "Value": {one pair per published property}},
// lists with their "Items" first. This is how settings files, stored values and editor lists
// are kept, so the writer is our own and exact: compact, pure ASCII, pairs in the order they
// were added.
#include "Vmx.Guid.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace vmx {

class TJsonObject;
class TJsonValue;
using TJsonArray = QList<TJsonValue>;

// One JSON value. Numbers keep whether they were written as integers, so that 64-bit integers
// survive exactly.
class TJsonValue
{
public:
    enum class Kind { Null, Bool, Integer, Double, String, Array, Object };

    TJsonValue() = default;
    TJsonValue(std::nullptr_t) {}
    TJsonValue(bool value) : m_value(value) {}
    TJsonValue(int value) : m_value(qint64(value)) {}
    TJsonValue(qint64 value) : m_value(value) {}
    TJsonValue(double value) : m_value(value) {}
    TJsonValue(const char *value) : m_value(QString::fromUtf8(value)) {}
    TJsonValue(QString value) : m_value(std::move(value)) {}
    TJsonValue(TJsonArray value);
    TJsonValue(TJsonObject value);

    Kind kind() const { return Kind(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Double; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    // Each gives the value of its own kind, and a neutral value for another kind.
    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const;
    QString toString() const;
    const TJsonArray &toArray() const;
    const TJsonObject &toObject() const;

    friend bool operator==(const TJsonValue &a, const TJsonValue &b);

private:
    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<const TJsonArray>,
                 std::shared_ptr<const TJsonObject>>
        m_value;
};

// A JSON object: name/value pairs in the order they were added.
class TJsonObject
{
public:
    void Add(const QString &name, TJsonValue value) { m_pairs.append({name, std::move(value)}); }
    // The first pair of exactly that name; nullptr when there is none.
    const TJsonValue *Find(const QString &name) const;
    int Count() const { return int(m_pairs.size()); }
    bool IsEmpty() const { return m_pairs.isEmpty(); }
    const QString &Name(int index) const { return m_pairs[index].first; }
    const TJsonValue &Value(int index) const { return m_pairs[index].second; }

    friend bool operator==(const TJsonObject &a, const TJsonObject &b) { return a.m_pairs == b.m_pairs; }

private:
    QList<std::pair<QString, TJsonValue>> m_pairs;
};

// Compact text, pure ASCII: \" \\ \/ \b \t \n \f \r, and \uXXXX (upper-case hex, per UTF-16
// unit) for every other character below 32 or above 127. Doubles are written as the shortest
// text that reads back to the same value; NaN and infinities as null.
QString JSONToText(const TJsonValue &value);
// The whole text as one JSON value (blanks around it allowed); nothing when it does not parse.
std::optional<TJsonValue> ParseJSON(const QString &text);
// The same, with what went wrong in Error when the text does not parse.
std::optional<TJsonValue> ParseJSON(const QString &text, QString &error);
// The same, calling EachValue before each value it reads: a long text is read with the window
// served meanwhile, and what EachValue raises ends the reading.
std::optional<TJsonValue> ParseJSON(const QString &text, QString &error, const std::function<void()> &eachValue);

// An object that writes and reads its own "Value" in place of its published properties.
class IJSONObjectSerializer
{
public:
    static constexpr Guid IID{"{B7141623-5B07-4650-BF58-342F1C68D6AC}"};

    virtual TJsonObject ToJSON() const = 0;
    virtual void FromJSON(const TJsonObject &value) = 0;

protected:
    ~IJSONObjectSerializer() = default;
};

// {} for nullptr, else {"Type": class name, "Value": ...}.
TJsonObject ObjectToJSON(const QObject *obj);
QString ObjectToJSONText(const QObject *obj);

// Fills the existing Obj; nothing when Json is nullptr. Properties without a pair keep their
// values; nested objects are filled in place; lists are cleared and refilled.
void JSONToObject(const TJsonObject *json, QObject *obj);
// As JSONToObject, one published property at a time: a property whose pair cannot be read
// keeps its value and is reported to OnError (property name, reason), and the others are read
// all the same. An object-valued property is read into a copy first, so a failure halfway
// through a list leaves the list as it was. A list item that cannot be read (an unknown class,
// a bad member) is left out and reported as "<item N of class> left out: <reason>" under its
// property, and the rest of its list is kept. A foreign "Type" or a missing "Value" raises
// before anything is read, as JSONToObject does.
void JSONToObjectByProperty(const TJsonObject &json, QObject *obj,
                            const std::function<void(const QString &, const QString &)> &onError);
// A new object of the registered class named by "Type", filled from Json.
std::unique_ptr<QObject> CreateObjectFromJSON(const TJsonObject &json);
// Nothing for empty text; text that does not parse leaves Obj unchanged; a value that is not
// a JSON object raises "Invalid class typecast".
void JSONTextToObject(const QString &text, QObject *obj);

// The same forms for a value of a type with published properties of its own (TFont, say):
// {} for a value of any other type.
QString GadgetToJSONText(const QVariant &value);
// Fills Value in place as JSONTextToObject fills an object.
void JSONTextToGadget(const QString &text, QVariant &value);

} // namespace vmx
