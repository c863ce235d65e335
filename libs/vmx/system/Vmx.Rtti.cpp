/*
 * Works on objects through Qt's meta-object data: it sorts property types into kinds, finds
 * classes by name, and creates, copies, clones and compares objects property by property. The kind
 * decides how a property is treated: CopyObjectProperties and TPropertyComparer both ask
 * PropertyKind and IsValueKind before they touch a value. CloneObject joins creation and copying,
 * and SameObjectProperties walks properties and list items through the registered comparers.
 * Kinds, classes and comparers sit in three process-wide registries, each under its own mutex.
 * initialize registers the converters and kinds of the value types, which float comparison relies
 * on; finalize empties the registries.
 */
#include "Vmx.Rtti.h"

#include "Vmx.Events.h"
#include "Vmx.ObjectList.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.ValueTypes.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace vmx {

namespace {

std::mutex g_kindMutex;
// Made on first use and not destroyed at exit, so that code running in static destructors can
// still reach it. Callers hold g_kindMutex while they use the reference; the two registries below
// follow the same pattern with their own mutexes.
QHash<int, TTypeKind> &customKinds()
{
    static auto *kinds = new QHash<int, TTypeKind>;
    return *kinds;
}

std::mutex g_classMutex;
QHash<QString, const QMetaObject *> &classRegistry()
{
    static auto *classes = new QHash<QString, const QMetaObject *>;
    return *classes;
}

std::mutex g_comparerMutex;
std::vector<std::unique_ptr<TPropertyComparer>> &comparers()
{
    static auto *list = new std::vector<std::unique_ptr<TPropertyComparer>>;
    return *list;
}

QString propertyName(const QMetaProperty &property)
{
    return QString::fromLatin1(property.name());
}

// Raises Message with the exception being handled as its inner exception.
[[noreturn]] void raiseNested(const QString &message)
{
    std::throw_with_nested(Exception(message));
}

template <class Converter>
void registerOnce(Converter converter, QMetaType from, QMetaType to)
{
    // Qt refuses a second converter for the same pair of types with a warning; the check lets
    // initialize run more than once.
    if (!QMetaType::hasRegisteredConverterFunction(from, to))
        converter();
}

template <class From, class To, class Fn>
void converter(Fn fn)
{
    registerOnce([&] { QMetaType::registerConverter<From, To>(fn); }, QMetaType::fromType<From>(),
                 QMetaType::fromType<To>());
}

} // namespace

// ---- Property kinds ----------------------------------------------------------------------

QString TypeKindName(TTypeKind kind)
{
    // Indexed by the number of the kind, without a range check: a kind added to TTypeKind needs
    // its name here at the same position.
    static const char *const names[] = {
        "tkUnknown", "tkInteger", "tkChar",   "tkEnumeration", "tkFloat",     "tkString",
        "tkSet",     "tkClass",   "tkMethod", "tkWChar",       "tkLString",   "tkWString",
        "tkVariant", "tkArray",   "tkRecord", "tkInterface",   "tkInt64",     "tkDynArray",
        "tkUString", "tkClassRef", "tkPointer", "tkProcedure",
    };
    return QString::fromLatin1(names[int(kind)]);
}

void RegisterTypeKind(QMetaType type, TTypeKind kind)
{
    std::lock_guard lock(g_kindMutex);
    // A later registration for the same type replaces the earlier one.
    customKinds().insert(type.id(), kind);
}

// Three steps, from the specific to the general: registered kinds, then built-in types by id, then
// the type's flags. Registered kinds must come first, or a value type such as TColor would be
// judged by its general flags and could not count as an integer.
TTypeKind TypeKindOf(QMetaType type)
{
    if (!type.isValid())
        return TTypeKind::tkUnknown;
    {
        std::lock_guard lock(g_kindMutex);
        const auto it = customKinds().constFind(type.id());
        if (it != customKinds().cend())
            return *it;
    }
    switch (type.id()) {
    case QMetaType::Bool:
        return TTypeKind::tkEnumeration;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TTypeKind::tkInteger;
    case QMetaType::Long:
    case QMetaType::ULong:
        // long has 8 bytes on 64-bit Linux and 4 on Windows, so its kind depends on the platform.
        return sizeof(long) == 8 ? TTypeKind::tkInt64 : TTypeKind::tkInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TTypeKind::tkInt64;
    case QMetaType::Double:
    case QMetaType::Float:
        return TTypeKind::tkFloat;
    case QMetaType::Char:
        return TTypeKind::tkChar;
    case QMetaType::QChar:
    case QMetaType::Char16:
        return TTypeKind::tkWChar;
    case QMetaType::QString:
        return TTypeKind::tkUString;
    case QMetaType::QStringList:
        // Although it is a value, a string list counts as a class. The copy and the comparer
        // therefore let tkClass through and handle a string list by value there.
        return TTypeKind::tkClass;
    case QMetaType::QVariant:
        return TTypeKind::tkVariant;
    case QMetaType::QByteArray:
        return TTypeKind::tkDynArray;
    case QMetaType::QUuid:
        return TTypeKind::tkRecord;
    default:
        break;
    }
    const QMetaType::TypeFlags flags = type.flags();
    // Tested before IsPointer, because a pointer to a QObject carries both flags and would
    // otherwise end up as tkPointer, which cannot be copied.
    if (flags & QMetaType::PointerToQObject)
        return TTypeKind::tkClass;
    if (flags & QMetaType::IsPointer)
        return TTypeKind::tkPointer;
    if (flags & QMetaType::IsEnumeration)
        return TTypeKind::tkEnumeration;
    if (flags & QMetaType::IsGadget)
        return TTypeKind::tkRecord;
    if (QByteArray(type.name()).startsWith("QList<"))
        return TTypeKind::tkDynArray;
    return TTypeKind::tkUnknown;
}

TTypeKind PropertyKind(const QMetaProperty &property)
{
    // Asked of the property first, since the meta-object knows whether an enumeration is a set of
    // flags. Qt reports flags as enumerations too, hence the second question.
    if (property.isEnumType())
        return property.isFlagType() ? TTypeKind::tkSet : TTypeKind::tkEnumeration;
    return TypeKindOf(property.metaType());
}

// True for the kinds that are copied and compared as plain QVariant values. For the others the
// callers decide: they treat tkClass and tkMethod separately and raise on the rest.
bool IsValueKind(TTypeKind kind)
{
    switch (kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkFloat:
    case TTypeKind::tkString:
    case TTypeKind::tkSet:
    case TTypeKind::tkWChar:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkVariant:
    case TTypeKind::tkInt64:
    case TTypeKind::tkUString:
        return true;
    default:
        return false;
    }
}

// Reads the stored number straight from the variant's memory, in the width of the enumeration, and
// extends its sign: a one-byte 0xFF gives -1. The variant must hold an enumeration value, as the
// bytes are not checked.
qint64 EnumPropertyValue(const QVariant &value)
{
    switch (value.metaType().sizeOf()) {
    case 1: return *static_cast<const qint8 *>(value.constData());
    case 2: return *static_cast<const qint16 *>(value.constData());
    case 8: return *static_cast<const qint64 *>(value.constData());
    default: return *static_cast<const qint32 *>(value.constData());
    }
}

QVariant EnumPropertyVariant(QMetaType type, qint64 number)
{
    // Creates a default value of the enumeration's own type, whose bytes are then overwritten. A
    // number too wide for the type loses its upper bits: 300 in one byte becomes 44.
    QVariant result(type);
    switch (type.sizeOf()) {
    case 1: *static_cast<qint8 *>(result.data()) = qint8(number); break;
    case 2: *static_cast<qint16 *>(result.data()) = qint16(number); break;
    case 8: *static_cast<qint64 *>(result.data()) = number; break;
    default: *static_cast<qint32 *>(result.data()) = qint32(number); break;
    }
    return result;
}

QString SetToText(const QMetaEnum &meta, qint64 value)
{
    QStringList names;
    for (int i = 0; i < meta.keyCount(); ++i) {
        // Going through uint keeps a key with bit 31 a single bit; a negative int would otherwise
        // widen into many. The test below takes single-bit keys and leaves out zero and combined
        // masks: with A=1, B=2 and AB=3, the value 3 gives "A,B". Bits without a key are dropped.
        const quint64 bit = quint64(uint(meta.value(i)));
        if (bit != 0 && (bit & (bit - 1)) == 0 && (quint64(value) & bit) != 0)
            names << QString::fromLatin1(meta.key(i));
    }
    return names.join(u',');
}

qint64 EnumKeyValue(const QMetaEnum &meta, const QString &name)
{
    // Case is ignored and the first matching key wins, also when two keys differ in case alone.
    for (int i = 0; i < meta.keyCount(); ++i)
        if (QString::compare(QLatin1StringView(meta.key(i)), name, Qt::CaseInsensitive) == 0)
            return meta.value(i);
    throw Exception(QStringLiteral("Invalid property element: %1").arg(name));
}

// ---- Published properties ----------------------------------------------------------------

QString ClassName(const QMetaObject *metaObject)
{
    const QString name = QString::fromLatin1(metaObject->className());
    // Cuts off everything up to the last "::", so vmx::TFont becomes TFont. Messages and the class
    // registry use this short form.
    const qsizetype colon = name.lastIndexOf(QStringLiteral("::"));
    return colon < 0 ? name : name.mid(colon + 2);
}

QString ClassName(const QObject *obj)
{
    return ClassName(obj->metaObject());
}

QList<QMetaProperty> PublishedProperties(const QMetaObject *metaObject)
{
    QList<QMetaProperty> result;
    // Property indexes start with those of the base class, so skipping QObject's count leaves out
    // objectName and its like. Gadgets do not descend from QObject and start at 0.
    const int first = metaObject->inherits(&QObject::staticMetaObject)
                          ? QObject::staticMetaObject.propertyCount()
                          : 0;
    const int count = metaObject->propertyCount();
    result.reserve(count - first);
    for (int i = first; i < count; ++i)
        result.append(metaObject->property(i));
    return result;
}

QMetaProperty FindProperty(const QMetaObject *metaObject, const QString &name)
{
    const int index = FindPublishedProperty(metaObject, name);
    // An unknown name gives an invalid QMetaProperty, not an exception; callers test isValid.
    return index < 0 ? QMetaProperty() : metaObject->property(index);
}

QMetaType GetPropertyTypeInfo(const QObject *obj, const QString &propertyName)
{
    const QMetaProperty property = FindProperty(obj->metaObject(), propertyName);
    return property.isValid() ? property.metaType() : QMetaType();
}

// ---- Class registry ----------------------------------------------------------------------

void RegisterClass(const QMetaObject *metaObject)
{
    std::lock_guard lock(g_classMutex);
    const QString key = ClassName(metaObject).toLower();
    // The first registration of a name stays. Keys are lower-case and have no namespace, so
    // classes that differ just in these share one key.
    if (!classRegistry().contains(key))
        classRegistry().insert(key, metaObject);
}

const QMetaObject *FindClass(const QString &className)
{
    std::lock_guard lock(g_classMutex);
    return classRegistry().value(className.toLower(), nullptr);
}

const QMetaObject *GetClass(const QString &className)
{
    const QMetaObject *metaObject = FindClass(className);
    if (!metaObject)
        throw Exception(QStringLiteral("Class %1 not found").arg(className));
    return metaObject;
}

// ---- Object operations -------------------------------------------------------------------

std::unique_ptr<QObject> CreateObjectByRtti(const QMetaObject *metaObject)
{
    // Searches from the class itself up through its ancestors and takes the first constructor
    // without parameters or with a single QObject pointer. Qt lists constructors marked
    // Q_INVOKABLE, with a shorter form for each default argument: TVmxObjectListBase(bool,
    // QObject*) also appears with bool alone and with nothing, and that last form is used. The
    // result may be an ancestor's object, which CloneObject checks for.
    for (const QMetaObject *mo = metaObject; mo; mo = mo->superClass()) {
        for (int i = 0; i < mo->constructorCount(); ++i) {
            const QMetaMethod constructor = mo->constructor(i);
            QObject *created = nullptr;
            if (constructor.parameterCount() == 0) {
                created = mo->newInstance();
            } else if (constructor.parameterCount() == 1
                       && (constructor.parameterMetaType(0).flags() & QMetaType::PointerToQObject)) {
                QObject *noParent = nullptr;
                // Qt matches constructors by the parameter's type name, so the declared name is
                // passed, which may be that of a QObject descendant. The array must outlive the
                // call because QGenericArgument keeps a bare pointer to its text.
                const QByteArray typeName = constructor.parameterTypeName(0);
                created = mo->newInstance(QGenericArgument(typeName.constData(), &noParent));
            } else {
                continue;
            }
            if (!created)
                throw Exception(QStringLiteral("Invalid class typecast"));
            return std::unique_ptr<QObject>(created);
        }
    }
    throw Exception(QStringLiteral("Constructor not found for class ") + ClassName(metaObject));
}

void CopyObjectProperties(const QObject *source, QObject *target)
{
    // The target must be of the source's class or a descendant, so that each property index of the
    // source means the same property in the target.
    if (!target->metaObject()->inherits(source->metaObject()))
        throw Exception(QStringLiteral("Cannot copy %1 to %2").arg(ClassName(source), ClassName(target)));
    for (const QMetaProperty &property : PublishedProperties(source->metaObject())) {
        // Passing over these is not an error; the comparer treats the same properties as equal, so
        // a copy still compares as the same.
        if (!property.isReadable() || !property.isWritable())
            continue;
        try {
            const TTypeKind kind = PropertyKind(property);
            // Events are wiring, not state: a copy starts without handlers.
            if (kind == TTypeKind::tkMethod)
                continue;
            // A class-typed property copies the reference (or the value of a string list or a
            // gadget), exactly as a value does.
            if (!IsValueKind(kind) && kind != TTypeKind::tkClass)
                throw Exception(QStringLiteral("Unsupported property type: ") + propertyName(property));
            // The write goes through the target's setter. When one property fails, those before it
            // stay copied, and the exception raised below names the property and carries the cause
            // inside.
            if (!property.write(target, property.read(source)))
                throw Exception(QStringLiteral("Invalid property value"));
        } catch (...) {
            raiseNested(QStringLiteral("Can not copy property ") + ClassName(source) + u'.'
                        + propertyName(property));
        }
    }
    // Runs last, when the properties are in place. An object list brings over its items here,
    // since they are not properties.
    if (auto *copier = dynamic_cast<ICopyProperties *>(target))
        copier->CopyProperties(source);
}

std::unique_ptr<QObject> CloneObject(const QObject *obj)
{
    std::unique_ptr<QObject> created = CreateObjectByRtti(obj->metaObject());
    // A class without a usable constructor of its own yields an ancestor's object, which would
    // lose the properties the class adds. If this check or the copy raises, the unique_ptr frees
    // the new object.
    if (created->metaObject() != obj->metaObject())
        throw Exception(QStringLiteral("Error creating class: expected %1 actual %2")
                            .arg(ClassName(obj), ClassName(created.get())));
    CopyObjectProperties(obj, created.get());
    return created;
}

namespace {

bool sameByComparers(const QObject *a, const QObject *b, const QMetaProperty &property)
{
    if (PropertyKind(property) == TTypeKind::tkMethod)
        return true; // events are wiring, not state
    try {
        // The comparer is chosen by the property's type, so a registered one replaces the standard
        // comparison for all properties of that type.
        return TPropertyComparer::GetComparer(property.metaType()).SameProperty(a, b, propertyName(property));
    } catch (...) {
        raiseNested(QStringLiteral("Can not compare property ") + ClassName(a) + u'.' + propertyName(property));
    }
}

} // namespace

bool SameObjectProperties(const QObject *a, const QObject *b)
{
    // Two nulls count as the same and a single null as different. The classes must match exactly;
    // a descendant with equal properties is not the same.
    if (a == b)
        return true;
    if (!a || !b || a->metaObject() != b->metaObject())
        return false;
    for (const QMetaProperty &property : PublishedProperties(a->metaObject()))
        if (!sameByComparers(a, b, property))
            return false;
    if (const auto *listA = dynamic_cast<const IObjectList *>(a)) {
        const auto *listB = dynamic_cast<const IObjectList *>(b);
        if (!listB || listA->GetCount() != listB->GetCount())
            return false;
        // Items are compared in pairs by position, and in depth, so two lists with the same items
        // in another order differ.
        for (int i = 0; i < listA->GetCount(); ++i)
            if (!SameObjectProperties(listA->GetItem(i), listB->GetItem(i)))
                return false;
    }
    return true;
}

void GetChangedProperties(const QObject *a, const QObject *b, QStringList &names)
{
    if (a == b || !a || !b)
        return;
    // Objects of different classes have no common set of properties to go through, so this one
    // name stands for the whole difference. Items of a list are not looked at here, unlike in
    // SameObjectProperties.
    if (a->metaObject() != b->metaObject()) {
        names.append(QStringLiteral("ClassType"));
        return;
    }
    for (const QMetaProperty &property : PublishedProperties(a->metaObject()))
        if (!sameByComparers(a, b, property))
            names.append(propertyName(property));
}

// ---- Property comparers ------------------------------------------------------------------

TPropertyComparer::~TPropertyComparer() = default;

QMetaType TPropertyComparer::GetTypeInfo() const
{
    // The invalid type marks the base comparer as bound to no type; a descendant returns the type
    // it is registered for.
    return {};
}

bool TPropertyComparer::SameProperty(const QObject *source, const QObject *target,
                                     const QString &propertyName) const
{
    const QMetaProperty property = FindProperty(source->metaObject(), propertyName);
    if (!property.isValid() || !property.isReadable() || !property.isWritable())
        return true;
    const TTypeKind kind = PropertyKind(property);
    const QVariant a = property.read(source);
    // Reads the target through the source's property, which needs both objects to be of the same
    // class; SameObjectProperties and GetChangedProperties check that first.
    const QVariant b = property.read(target);
    if (kind == TTypeKind::tkFloat)
        return CompareDouble(a.toDouble(), b.toDouble()) == 0;
    if (IsValueKind(kind))
        return a == b;
    if (kind == TTypeKind::tkClass) {
        // Compares the contents of the two objects, while copying takes over the reference. Two
        // separate objects with equal properties therefore count as the same.
        if (property.metaType().flags() & QMetaType::PointerToQObject)
            return SameObjectProperties(a.value<QObject *>(), b.value<QObject *>());
        return a == b; // string lists and gadget values compare by value
    }
    throw Exception(QStringLiteral("Unsupported property type"));
}

void TPropertyComparer::RegisterComparer(std::unique_ptr<TPropertyComparer> comparer)
{
    std::lock_guard lock(g_comparerMutex);
    const QMetaType type = comparer->GetTypeInfo();
    // One comparer per type: a second one raises, and is freed with its unique_ptr.
    for (const auto &existing : comparers())
        if (existing->GetTypeInfo() == type)
            throw Exception(QStringLiteral("Property comparer already registered"));
    comparers().push_back(std::move(comparer));
}

const TPropertyComparer &TPropertyComparer::GetComparer(QMetaType type)
{
    // Serves the types without a comparer of their own. References to registered comparers stay
    // valid until finalize, as the lock is gone by the time the caller uses them.
    static const TPropertyComparer base;
    std::lock_guard lock(g_comparerMutex);
    for (const auto &comparer : comparers())
        if (comparer->GetTypeInfo() == type)
            return *comparer;
    return base;
}

// ---- Value comparison --------------------------------------------------------------------

namespace {
template <class T>
int threeWay(T a, T b)
{
    // Compares instead of subtracting, because a difference can overflow: the smallest int minus 1
    // does not fit, while this gives -1.
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

int CompareCardinal(quint32 a, quint32 b)
{
    return threeWay(a, b);
}

int CompareInteger(qint32 a, qint32 b)
{
    return threeWay(a, b);
}

int CompareInt64(qint64 a, qint64 b)
{
    return threeWay(a, b);
}

int CompareBoolean(quint8 a, quint8 b)
{
    // Ignores the top bit, so 0xFF and 0x7F are equal. The result is a difference and not limited
    // to -1, 0 and 1: 5 against 2 gives 3.
    return int(a & 0x7F) - int(b & 0x7F);
}

int CompareDouble(double a, double b)
{
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    // Places NaN after all numbers and equal to itself. Without this, threeWay would return 0 for
    // NaN against 5, since neither is less than the other, and sorting would have no consistent
    // order.
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    return threeWay(a, b);
}

int CompareCurrency(qint64 a, qint64 b)
{
    return threeWay(a, b);
}

int CompareDateTime(double a, double b)
{
    return CompareDouble(a, b);
}

int CompareMemory(const void *a, const void *b, qsizetype count)
{
    // Bytes are compared as unsigned, so 0x80 comes after 0x7F; the first difference decides.
    const auto *pa = static_cast<const unsigned char *>(a);
    const auto *pb = static_cast<const unsigned char *>(b);
    for (qsizetype i = 0; i < count; ++i)
        if (pa[i] != pb[i])
            return int(pa[i]) - int(pb[i]);
    return 0;
}

int CompareBytes(const QByteArray &a, const QByteArray &b)
{
    // An empty array sorts after a filled one, against the usual order: empty against "a" gives 1.
    // Two filled arrays are decided by their common part and then by length, so "ab" comes before
    // "abc".
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? 1 : -1);
    const qsizetype common = std::min(a.size(), b.size());
    if (const int diff = CompareMemory(a.constData(), b.constData(), common))
        return diff;
    // Sizes are 64-bit on 64-bit platforms; clamping keeps the sign of the difference when it is
    // narrowed to int.
    return int(std::clamp<qsizetype>(a.size() - b.size(), INT_MIN, INT_MAX));
}

// ---- GUID values -------------------------------------------------------------------------

QByteArray GuidToBytes(const QUuid &guid)
{
    return GUIDToBytes(guid);
}

int CompareGuid(const QUuid &a, const QUuid &b)
{
    // Orders by the byte layout of GUIDToBytes, which need not agree with QUuid's own operators.
    // Both temporary arrays live until the comparison has returned.
    return CompareMemory(GuidToBytes(a).constData(), GuidToBytes(b).constData(), 16);
}

QString GuidToString(const QUuid &guid)
{
    return guid.toString(QUuid::WithBraces).toUpper();
}

QVariant VarFromGuid(const QUuid &guid)
{
    return QVariant::fromValue(guid);
}

bool VarIsGuid(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<QUuid>();
}

QVariant VarGuidCast(const QVariant &source)
{
    if (VarIsGuid(source))
        return source;
    const QString text = source.toString();
    static const QRegularExpression registryForm(QStringLiteral(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    // Checked first because QUuid::fromString answers bad text with a null GUID instead of an
    // error, and also accepts forms without braces.
    if (!registryForm.match(text).hasMatch())
        throw Exception(QStringLiteral("'%1' is not a valid GUID value").arg(text));
    return VarFromGuid(QUuid::fromString(text));
}

QString VarGuidToString(const QVariant &value)
{
    return VarIsGuid(value) ? GuidToString(value.value<QUuid>()) : value.toString();
}

int VarGuidCompare(const QVariant &a, const QVariant &b)
{
    // Nothing is converted here: a GUID held as text must go through VarGuidCast first.
    if (!VarIsGuid(a) || !VarIsGuid(b))
        throw Exception(QStringLiteral("Invalid variant operation"));
    return CompareGuid(a.value<QUuid>(), b.value<QUuid>());
}

// ---- Start-up ----------------------------------------------------------------------------

void RegisterValueTypeConversions()
{
    converter<TIdentString, QString>([](const TIdentString &v) { return v.Value; });
    converter<QString, TIdentString>([](const QString &v) { return TIdentString(v); });
    converter<TFileName, QString>([](const TFileName &v) { return v.Value; });
    converter<QString, TFileName>([](const QString &v) { return TFileName(v); });
    converter<TDirectoryName, QString>([](const TDirectoryName &v) { return v.Value; });
    converter<QString, TDirectoryName>([](const QString &v) { return TDirectoryName(v); });
    converter<TDateTime, double>([](const TDateTime &v) { return v.Value; });
    converter<double, TDateTime>([](double v) { return TDateTime(v); });
    converter<TColor, int>([](const TColor &v) { return int(v.Value); });
    converter<TColor, qlonglong>([](const TColor &v) { return qlonglong(v.Value); });
    converter<int, TColor>([](int v) { return TColor(v); });
    converter<TShortCut, int>([](const TShortCut &v) { return int(v.Value); });
    converter<TShortCut, qlonglong>([](const TShortCut &v) { return qlonglong(v.Value); });
    // Keeps the lower 16 bits, so 65537 becomes 1.
    converter<int, TShortCut>([](int v) { return TShortCut(quint16(v)); });
}

namespace rtti {

void initialize()
{
    RegisterValueTypeConversions();
    RegisterTypeKind(QMetaType::fromType<TIdentString>(), TTypeKind::tkUString);
    RegisterTypeKind(QMetaType::fromType<TFileName>(), TTypeKind::tkUString);
    RegisterTypeKind(QMetaType::fromType<TDirectoryName>(), TTypeKind::tkUString);
    RegisterTypeKind(QMetaType::fromType<TDateTime>(), TTypeKind::tkFloat);
    RegisterTypeKind(QMetaType::fromType<TColor>(), TTypeKind::tkInteger);
    RegisterTypeKind(QMetaType::fromType<TShortCut>(), TTypeKind::tkInteger);
    RegisterTypeKind(QMetaType::fromType<TFont>(), TTypeKind::tkClass);
}

void finalize()
{
    {
        std::lock_guard lock(g_comparerMutex);
        // Frees the comparers, so references from GetComparer must no longer be in use. The
        // converters stay registered with Qt, and registerOnce skips them if initialize runs
        // again; classes and comparers then have to be registered anew.
        comparers().clear();
    }
    {
        std::lock_guard lock(g_classMutex);
        classRegistry().clear();
    }
    std::lock_guard lock(g_kindMutex);
    customKinds().clear();
}

} // namespace rtti

} // namespace vmx
