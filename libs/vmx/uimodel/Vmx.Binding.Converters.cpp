/*
 * Copies single property values between two QObjects. FindPropertyConverter walks a mutex-guarded
 * list from its end and returns the converter that takes the pair; its UpdateProperty reads both
 * sides and writes when its comparison finds a difference. The base converter goes through
 * GetPropertyVariant, which prefers text, and ConvertToPropertyType, which builds the target's
 * type, while the others compare ordinals, object pointers, list texts or plain variants. Writes
 * end in WritePropertyValue, which raises on refusal. The list must be filled base first, and a
 * counter tells callers when a converter they kept has to be looked up again.
 */
#include "Vmx.Binding.Converters.h"

#include "Vmx.Assert.h"
#include "Vmx.Binding.Exceptions.h"
#include "Vmx.Rtti.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace vmx {

namespace {

// Guards the converter list. The generation counter is raised under it too but read without it.
std::mutex g_mutex;
// The vector is allocated on first use and not deleted, so it has no destructor run at exit.
// finalize() destroys the converters but leaves the empty vector usable.
std::vector<std::unique_ptr<TPropertyConverter>> &registry()
{
    static auto *list = new std::vector<std::unique_ptr<TPropertyConverter>>;
    return *list;
}
// Raised by each registration and by finalize(). Starting from 0 with no other registrations, it
// is 9 after initialize(), 10 after initializeLate() and 11 after finalize().
std::atomic<int> g_generation{0};

bool isStringKind(TTypeKind kind)
{
    return kind == TTypeKind::tkUString || kind == TTypeKind::tkString || kind == TTypeKind::tkLString
           || kind == TTypeKind::tkWString;
}

bool isStrings(const QMetaProperty &property)
{
    return property.metaType() == QMetaType::fromType<QStringList>();
}

bool isObjectPointer(const QMetaProperty &property)
{
    return (property.metaType().flags() & QMetaType::PointerToQObject) != 0;
}

QString typeName(const QMetaProperty &property)
{
    return QString::fromLatin1(property.typeName());
}

// Cuts one line break at most: "a\n\n" becomes "a\n". CR LF is tested first, otherwise "a\r\n"
// would lose only its LF and keep the CR.
QString withoutFinalLineBreak(const QString &text)
{
    if (text.endsWith(QStringLiteral("\r\n")))
        return text.chopped(2);
    if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        return text.chopped(1);
    return text;
}

// Cuts trailing characters up to and including the blank, so tabs and line breaks go too: "a \r\n"
// becomes "a". Leading blanks stay, and a text of blanks alone becomes empty.
QString rightTrimmed(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) <= QChar(u' '))
        --end;
    return text.left(end);
}

// Reads a property as a number so that enumerations, sets, Booleans and integers can be compared
// with one another. A Boolean counts as 0 or 1.
qint64 ordinalOf(const QObject *obj, const QMetaProperty &property)
{
    const QVariant value = property.read(obj);
    if (property.isEnumType())
        return EnumPropertyValue(value);
    if (property.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    return value.toLongLong();
}

// The way back from ordinalOf: builds a value of the property's own type. For a Boolean property
// every number other than 0 becomes true.
QVariant ordinalVariant(const QMetaProperty &property, qint64 number)
{
    if (property.isEnumType())
        return EnumPropertyVariant(property.metaType(), number);
    if (property.metaType().id() == QMetaType::Bool)
        return QVariant(number != 0);
    QVariant value = QVariant::fromValue(qlonglong(number));
    // convert() changes the variant in place, so after success value already has the property's
    // type.
    if (!value.convert(property.metaType()))
        throw Exception(QStringLiteral("Could not convert variant of type (qlonglong) into type (%1)")
                            .arg(typeName(property)));
    return value;
}

[[noreturn]] void notConvertible(const QVariant &value, const QMetaProperty &property)
{
    throw Exception(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                        .arg(QString::fromLatin1(value.metaType().name()), typeName(property)));
}

} // namespace

// ---- Values ------------------------------------------------------------------------------

QString StringsText(const QStringList &lines)
{
    // The lines "a" and "b" give "a\nb\n". An empty list gives an empty text while a list of one
    // empty line gives "\n", so the two stay distinct.
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += u'\n';
    }
    return text;
}

// Undoes StringsText for lines that hold no line breaks themselves: "a\nb\n" gives "a" and "b". An
// empty text gives an empty list, and "\n\n" gives two empty lines.
QStringList TextToStrings(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF is one break. Without skipping the LF, "a\r\nb" would give an extra empty line
        // between "a" and "b".
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // Only a text that does not end in a break has a rest here. For "a\n" start is 2, equal to the
    // size, so no empty line is added.
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

QVariant GetPropertyVariant(const QObject *obj, const QMetaProperty &property)
{
    const QVariant value = property.read(obj);
    if (property.isEnumType()) {
        const QMetaEnum meta = property.enumerator();
        const qint64 number = EnumPropertyValue(value);
        if (property.isFlagType())
            return SetToText(meta, number);
        const char *key = meta.valueToKey(int(number));
        // A number without a declared name travels as qlonglong. ConvertToPropertyType then sees
        // that it is no text and takes its numeric branch.
        return key ? QVariant(QString::fromLatin1(key)) : QVariant(qlonglong(number));
    }
    if (property.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // A property of string kind may be declared with another C++ type. Turning it into QString
    // here lets ConvertToPropertyType recognise it as text.
    if (isStringKind(PropertyKind(property)) && value.metaType().id() != QMetaType::QString)
        return value.toString();
    return value;
}

// Enumerations and Booleans are settled first because they accept both names and numbers; other
// types go through QVariant's own conversion. Whether the value is a QString decides if it is
// parsed or taken as a number.
QVariant ConvertToPropertyType(const QVariant &value, const QMetaProperty &property)
{
    const bool isText = value.metaType().id() == QMetaType::QString;
    if (property.isEnumType()) {
        const QMetaEnum meta = property.enumerator();
        if (!isText)
            return EnumPropertyVariant(property.metaType(), value.toLongLong());
        QString text = value.toString().trimmed();
        if (property.isFlagType()) {
            // The brackets around a set are optional. "[]" leaves an empty text, which yields no
            // names and so the empty set, 0.
            if (text.startsWith(u'[') && text.endsWith(u']'))
                text = text.mid(1, text.size() - 2);
            qint64 bits = 0;
            // Each name adds its bits: with a = 1 and b = 4, "[a, b]" gives 5. Blanks around a
            // name are cut, and empty pieces such as in "a,,b" are skipped.
            for (const QString &name : text.split(u',', Qt::SkipEmptyParts))
                bits |= EnumKeyValue(meta, name.trimmed());
            return EnumPropertyVariant(property.metaType(), bits);
        }
        return EnumPropertyVariant(property.metaType(), EnumKeyValue(meta, text));
    }
    if (property.metaType().id() == QMetaType::Bool) {
        if (!isText)
            return QVariant(value.toLongLong() != 0);
        // The words count in any letter case, then a whole number is tried: "2" gives true, "0"
        // gives false, and "yes" raises.
        const QString text = value.toString().trimmed();
        if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
            return QVariant(true);
        if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
            return QVariant(false);
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok);
        if (!ok)
            notConvertible(value, property);
        return QVariant(number != 0);
    }
    // An equal type needs no conversion. Enumerations and Booleans have returned before this
    // point, so their texts are not affected.
    if (value.metaType() == property.metaType())
        return value;
    QVariant converted = value;
    if (isText && PropertyKind(property) == TTypeKind::tkInteger) {
        // An integer property receives the number the text spells, and nothing else.
        bool ok = false;
        // Surrounding blanks are allowed, so " 42 " gives 42. An empty text or "4.5" is not a
        // whole number and raises instead of being rounded or read as 0.
        const qlonglong number = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            notConvertible(value, property);
        converted = QVariant(number);
    }
    // The last step brings the value to the exact declared type, for instance the qlonglong parsed
    // above to int.
    if (!converted.convert(property.metaType()))
        notConvertible(value, property);
    return converted;
}

void WritePropertyValue(QObject *obj, const QMetaProperty &property, const QVariant &value)
{
    if (!property.write(obj, value))
        throw Exception(QStringLiteral("Property %1 of class %2 cannot be written")
                            .arg(QString::fromLatin1(property.name()), ClassName(obj)));
}

QVariant ObjectVariant(QObject *obj, const QMetaProperty &property)
{
    return obj ? QVariant::fromValue(obj) : QVariant(property.metaType());
}

void SetPropertyVariant(QObject *obj, const QMetaProperty &property, const QVariant &value)
{
    WritePropertyValue(obj, property, ConvertToPropertyType(value, property));
}

// ---- Base converter ----------------------------------------------------------------------

TPropertyConverter::~TPropertyConverter() = default;

bool TPropertyConverter::Handles(const QMetaProperty &, const QMetaProperty &) const
{
    return true;
}

// Handles is called virtually, so a class that overrides only Handles and inherits UpdateProperty
// is still checked against its own pair of types.
void TPropertyConverter::CheckTypes(const QMetaProperty &sourceType, const QMetaProperty &targetType) const
{
    if (!Handles(sourceType, targetType))
        throw EBindingException(
            QStringLiteral("Unhandled conversion from %1 to %2").arg(typeName(sourceType), typeName(targetType)));
}

void TPropertyConverter::UpdateProperty(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                                        const QMetaProperty &targetProperty) const
{
    // Object pointers cannot pass through the text form used below, so they are handled apart.
    if (PropertyKind(targetProperty) == TTypeKind::tkClass && isObjectPointer(targetProperty)) {
        // A source that does not hold an object pointer reads as nullptr here.
        QObject *sourceObject = sourceProperty.read(source).value<QObject *>();
        QObject *targetObject = targetProperty.read(target).value<QObject *>();
        // The comparison is by content, so the target keeps its own object when that one has equal
        // published values. TPropertyConverterObject compares the pointers instead.
        if (!SameObjectProperties(sourceObject, targetObject))
            WritePropertyValue(target, targetProperty, ObjectVariant(sourceObject, targetProperty));
        return;
    }
    // The value is converted before the comparison so that both sides have the target's type. An
    // integer 5 bound to a string property becomes "5" and is compared with the target's text.
    const QVariant value = ConvertToPropertyType(GetPropertyVariant(source, sourceProperty), targetProperty);
    if (value != targetProperty.read(target))
        WritePropertyValue(target, targetProperty, value);
}

// ---- Ordinal converters ------------------------------------------------------------------

namespace {

bool isEnumeration(const QMetaProperty &p)
{
    return PropertyKind(p) == TTypeKind::tkEnumeration;
}
bool isInteger(const QMetaProperty &p)
{
    return PropertyKind(p) == TTypeKind::tkInteger;
}
bool isSet(const QMetaProperty &p)
{
    return PropertyKind(p) == TTypeKind::tkSet;
}

} // namespace

bool TPropertyConverterEnumToOrdinal::Handles(const QMetaProperty &s, const QMetaProperty &t) const
{
    return isEnumeration(s) && isInteger(t);
}

// Serves the four ordinal converters; the three derived ones change only Handles. For example, a
// source of true has ordinal 1, an integer target of 0 differs, and ordinalVariant builds the 1
// that is written.
void TPropertyConverterEnumToOrdinal::UpdateProperty(QObject *source, const QMetaProperty &sourceProperty,
                                                     QObject *target, const QMetaProperty &targetProperty) const
{
    CheckTypes(sourceProperty, targetProperty);
    const qint64 value = ordinalOf(source, sourceProperty);
    if (value != ordinalOf(target, targetProperty))
        WritePropertyValue(target, targetProperty, ordinalVariant(targetProperty, value));
}

bool TPropertyConverterOrdinalToEnum::Handles(const QMetaProperty &s, const QMetaProperty &t) const
{
    return isInteger(s) && isEnumeration(t);
}

bool TPropertyConverterSetToInteger::Handles(const QMetaProperty &s, const QMetaProperty &t) const
{
    return isSet(s) && isInteger(t);
}

bool TPropertyConverterIntegerToSet::Handles(const QMetaProperty &s, const QMetaProperty &t) const
{
    return isInteger(s) && isSet(t);
}

// ---- Object converter --------------------------------------------------------------------

bool TPropertyConverterObject::Handles(const QMetaProperty &s, const QMetaProperty &t) const
{
    return PropertyKind(s) == TTypeKind::tkClass && PropertyKind(t) == TTypeKind::tkClass;
}

void TPropertyConverterObject::UpdateProperty(QObject *source, const QMetaProperty &sourceProperty,
                                              QObject *target, const QMetaProperty &targetProperty) const
{
    CheckTypes(sourceProperty, targetProperty);
    // Handles looks only at the kinds and does not rule out a string list. Pairs of two string
    // lists reach TPropertyConverterStrings first because it is registered after this class.
    Assert(!isStrings(sourceProperty));
    const QVariant sourceValue = sourceProperty.read(source);
    const QVariant targetValue = targetProperty.read(target);
    if (isObjectPointer(sourceProperty) && isObjectPointer(targetProperty)) {
        // Only identity counts: another object with equal contents is still assigned. nullptr is a
        // value like any other and empties a target that holds an object.
        QObject *object = sourceValue.value<QObject *>();
        if (object != targetValue.value<QObject *>())
            WritePropertyValue(target, targetProperty, ObjectVariant(object, targetProperty));
        return;
    }
    // Gadget values (fonts) are their own objects: the same value is the same object.
    if (sourceValue != targetValue)
        WritePropertyValue(target, targetProperty, sourceValue);
}

// ---- String-list converters --------------------------------------------------------------

bool TPropertyConverterStrings::Handles(const QMetaProperty &s, const QMetaProperty &t) const
{
    return isStrings(s) && isStrings(t);
}

// The comparison ignores blanks and breaks at the end: "a" alone and "a" followed by an empty line
// both reduce to "a", so nothing is written. When a write does happen, the untrimmed text is used
// and trailing empty lines arrive in the target.
void TPropertyConverterStrings::UpdateProperty(QObject *source, const QMetaProperty &sourceProperty,
                                               QObject *target, const QMetaProperty &targetProperty) const
{
    CheckTypes(sourceProperty, targetProperty);
    const QString text = StringsText(sourceProperty.read(source).toStringList());
    if (rightTrimmed(StringsText(targetProperty.read(target).toStringList())) != rightTrimmed(text))
        WritePropertyValue(target, targetProperty, TextToStrings(text));
}

bool TPropertyConverterStringsToString::Handles(const QMetaProperty &s, const QMetaProperty &t) const
{
    return isStrings(s) && isStringKind(PropertyKind(t));
}

void TPropertyConverterStringsToString::UpdateProperty(QObject *source, const QMetaProperty &sourceProperty,
                                                       QObject *target, const QMetaProperty &targetProperty) const
{
    CheckTypes(sourceProperty, targetProperty);
    // The lines "a" and "b" become "a\nb". Only the last break goes, so "a" followed by an empty
    // line becomes "a\n".
    const QString value = withoutFinalLineBreak(StringsText(sourceProperty.read(source).toStringList()));
    // Written through SetPropertyVariant because the target's string type need not be QString.
    if (value != targetProperty.read(target).toString())
        SetPropertyVariant(target, targetProperty, value);
}

bool TPropertyConverterStringToStrings::Handles(const QMetaProperty &s, const QMetaProperty &t) const
{
    return isStringKind(PropertyKind(s)) && isStrings(t);
}

void TPropertyConverterStringToStrings::UpdateProperty(QObject *source, const QMetaProperty &sourceProperty,
                                                       QObject *target, const QMetaProperty &targetProperty) const
{
    CheckTypes(sourceProperty, targetProperty);
    const QString value = sourceProperty.read(source).toString();
    // The list is brought to the same form that TPropertyConverterStringsToString produces. A text
    // that came from this very list therefore compares equal on its way back and does not replace
    // the list.
    if (value != withoutFinalLineBreak(StringsText(targetProperty.read(target).toStringList())))
        WritePropertyValue(target, targetProperty, TextToStrings(value));
}

// ---- Interface converter -----------------------------------------------------------------

bool TPropertyConverterInterface::Handles(const QMetaProperty &s, const QMetaProperty &t) const
{
    return PropertyKind(s) == TTypeKind::tkInterface && PropertyKind(t) == TTypeKind::tkInterface;
}

// The variant is passed on unconverted. Handles compares only the kinds, so the property's own
// write decides whether the target takes this reference, and a refusal raises.
void TPropertyConverterInterface::UpdateProperty(QObject *source, const QMetaProperty &sourceProperty,
                                                 QObject *target, const QMetaProperty &targetProperty) const
{
    CheckTypes(sourceProperty, targetProperty);
    const QVariant value = sourceProperty.read(source);
    if (value != targetProperty.read(target))
        WritePropertyValue(target, targetProperty, value);
}

// ---- Registry ----------------------------------------------------------------------------

void RegisterPropertyConverter(std::unique_ptr<TPropertyConverter> converter)
{
    std::lock_guard lock(g_mutex);
    registry().push_back(std::move(converter));
    // Raised after the insertion and before the lock is released, so a caller that sees the new
    // number and searches again waits for the lock and finds the new converter.
    ++g_generation;
}

// Handles runs while the mutex is held, and std::mutex is not recursive, so a Handles override
// must not register or look up converters itself.
const TPropertyConverter &FindPropertyConverter(const QMetaProperty &sourceType, const QMetaProperty &targetType)
{
    // Static, because a reference to it is returned when no registered converter takes the pair.
    static const TPropertyConverter base;
    std::lock_guard lock(g_mutex);
    // Converters are never removed before shut-down, so the reference outlives the lock.
    for (auto it = registry().rbegin(); it != registry().rend(); ++it)
        if ((*it)->Handles(sourceType, targetType))
            return **it;
    return base;
}

int PropertyConverterGeneration()
{
    // Relaxed order is enough for a stamp that is only compared with an earlier one; the list
    // itself is read under the mutex.
    return g_generation.load(std::memory_order_relaxed);
}

namespace converters {

void initialize()
{
    // The base takes every pair and the search runs backwards, so a converter registered before it
    // would not be reached.
    RegisterPropertyConverter<TPropertyConverter>();
    RegisterPropertyConverter<TPropertyConverterEnumToOrdinal>();
    RegisterPropertyConverter<TPropertyConverterOrdinalToEnum>();
    RegisterPropertyConverter<TPropertyConverterSetToInteger>();
    RegisterPropertyConverter<TPropertyConverterIntegerToSet>();
    // Must stay ahead of the string-list converters, which are then asked before it.
    RegisterPropertyConverter<TPropertyConverterObject>();
    RegisterPropertyConverter<TPropertyConverterStrings>();
    RegisterPropertyConverter<TPropertyConverterStringsToString>();
    RegisterPropertyConverter<TPropertyConverterStringToStrings>();
}

// Run after initialize(), this puts the interface converter at the end of the list, where it is
// asked first. Until then the base serves interface pairs.
void initializeLate()
{
    RegisterPropertyConverter<TPropertyConverterInterface>();
}

void finalize()
{
    std::lock_guard lock(g_mutex);
    // Destroys the converters, so references handed out earlier become invalid. Raising the
    // counter makes holders look again, and they then get the static base.
    registry().clear();
    ++g_generation;
}

} // namespace converters

} // namespace vmx
