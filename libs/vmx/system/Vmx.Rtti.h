#pragma once
// Generic operations on objects through their published properties (Qt properties, declared
// with Q_PROPERTY, in declaration order with the ancestors' first; QObject's objectName is not
// one of them): creation by class name, copy, clone, comparison with per-type comparers, and
// plain comparison functions for scalar values, byte arrays, memory blocks and GUIDs.
#include "Vmx.Exceptions.h"

#include <QByteArray>
#include <QMetaProperty>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <type_traits>

namespace vmx {

// ---- Property kinds ----------------------------------------------------------------------

// The kinds of published property types. Qt types map onto them as follows: bool and Q_ENUM
// types are enumerations, Q_FLAG types are sets, 32-bit and smaller integers (and TColor) are
// integers, 64-bit integers are tkInt64, double, float and TDateTime are floating point,
// QChar is a wide character, QString and the string value types are Unicode strings, pointers
// to QObject classes, QStringList and registered gadgets (TFont) are classes, QVariant is a
// variant, QByteArray and QList types are dynamic arrays, QUuid and other gadgets are
// records, event types (Vmx.Events.h) are methods.
enum class TTypeKind {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray,
    tkUString,
    tkClassRef,
    tkPointer,
    tkProcedure,
};

// "tkInteger", "tkVariant", ...
QString TypeKindName(TTypeKind kind);
TTypeKind TypeKindOf(QMetaType type);
TTypeKind PropertyKind(const QMetaProperty &property);
// Integer, character, enumeration, floating point, string, set, variant and 64-bit kinds:
// the kinds that are read and written as variants.
bool IsValueKind(TTypeKind kind);
// Gives a meta type its kind; later subsystems register their own value types here during
// start-up. A class kind for a gadget type makes it a nested object of its own properties.
void RegisterTypeKind(QMetaType type, TTypeKind kind);

// Enumeration and set values as numbers whatever the size of their type.
qint64 EnumPropertyValue(const QVariant &value);
QVariant EnumPropertyVariant(QMetaType type, qint64 number);
// Set members are the single-bit keys, in declaration order, joined by ",".
QString SetToText(const QMetaEnum &meta, qint64 value);
// The value of a key compared without regard to letter case; raises "Invalid property
// element: <name>" for an unknown key.
qint64 EnumKeyValue(const QMetaEnum &meta, const QString &name);

// ---- Published properties ----------------------------------------------------------------

// The class name without namespace: the name objects are stored and registered under.
QString ClassName(const QMetaObject *metaObject);
QString ClassName(const QObject *obj);

// The published properties of a class, ancestors' first, objectName skipped.
QList<QMetaProperty> PublishedProperties(const QMetaObject *metaObject);
// The published property of that name, found without regard to letter case; invalid when none.
QMetaProperty FindProperty(const QMetaObject *metaObject, const QString &name);
// The meta type of Obj's published property Name; invalid (QMetaType()) when there is none.
QMetaType GetPropertyTypeInfo(const QObject *obj, const QString &propertyName);

// ---- Class registry ----------------------------------------------------------------------

// Classes that may be created by name register during start-up. Names compare without regard
// to letter case; registering a name twice keeps the first class.
void RegisterClass(const QMetaObject *metaObject);
template <class T>
void RegisterClass()
{
    RegisterClass(&T::staticMetaObject);
}
const QMetaObject *FindClass(const QString &className);
// As FindClass; raises "Class <name> not found" when the class is not registered.
const QMetaObject *GetClass(const QString &className);

// ---- Object operations -------------------------------------------------------------------

// A new object through the first invokable constructor, the class's own first and then each
// ancestor's, that takes no argument or only a QObject parent (given as nullptr). Raises
// "Constructor not found for class <name>".
std::unique_ptr<QObject> CreateObjectByRtti(const QMetaObject *metaObject);

// Copies every readable and writable published property except events; objects referred to by class-typed
// properties are shared, not copied. Then the target's ICopyProperties copies the rest.
void CopyObjectProperties(const QObject *source, QObject *target);

// A new object of Obj's class with Obj's properties. Raises "Error creating class: expected %s
// actual %s" when the class can only be created as an ancestor.
std::unique_ptr<QObject> CloneObject(const QObject *obj);
template <class T>
    requires std::is_base_of_v<QObject, T>
std::unique_ptr<T> CloneObject(const T *obj)
{
    std::unique_ptr<QObject> clone = CloneObject(static_cast<const QObject *>(obj));
    return std::unique_ptr<T>(static_cast<T *>(clone.release()));
}

// Compares every published property but the events.
bool SameObjectProperties(const QObject *a, const QObject *b);
// Appends the names of the published properties that differ ("ClassType" for objects of two
// classes); Names is not cleared.
void GetChangedProperties(const QObject *a, const QObject *b, QStringList &names);

// ---- Property comparers ------------------------------------------------------------------

// Decides whether one property of two objects holds the same value. The base compares values
// (floating point values equal also when both are NaN), referenced objects by their
// properties, and raises "Unsupported property type" for other kinds.
class TPropertyComparer
{
public:
    virtual ~TPropertyComparer();
    // The property type handled; invalid in the base class.
    virtual QMetaType GetTypeInfo() const;
    virtual bool SameProperty(const QObject *source, const QObject *target, const QString &propertyName) const;

    // Raises "Property comparer already registered" when a comparer for the type exists.
    static void RegisterComparer(std::unique_ptr<TPropertyComparer> comparer);
    // The comparer registered for the type, else the base comparer.
    static const TPropertyComparer &GetComparer(QMetaType type);
};

// ---- Value comparison --------------------------------------------------------------------
// Each returns a negative number, 0 or a positive number for less, equal, greater.

int CompareCardinal(quint32 a, quint32 b);
int CompareInteger(qint32 a, qint32 b);
int CompareInt64(qint64 a, qint64 b);
// The difference of the low 7 bits, first minus second.
int CompareBoolean(quint8 a, quint8 b);
// A strict weak order: NaN sorts after every number and equals NaN.
int CompareDouble(double a, double b);
// Fixed-point currency, the 64-bit count of ten-thousandths.
int CompareCurrency(qint64 a, qint64 b);
int CompareDateTime(double a, double b);
// Bytes compare unsigned; an empty array sorts after every non-empty one.
int CompareBytes(const QByteArray &a, const QByteArray &b);
int CompareMemory(const void *a, const void *b, qsizetype count);

// ---- GUID values -------------------------------------------------------------------------
// GUID values in variants compare by their 16 bytes as they lie in memory (the first three
// groups little-endian), and read and write as the registry text form with braces.

// The 16 bytes of the in-memory layout.
QByteArray GuidToBytes(const QUuid &guid);
int CompareGuid(const QUuid &a, const QUuid &b);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
QString GuidToString(const QUuid &guid);

QVariant VarFromGuid(const QUuid &guid);
bool VarIsGuid(const QVariant &value);
// A GUID variant from a GUID variant or from text in the registry form; other text raises
// "'<text>' is not a valid GUID value".
QVariant VarGuidCast(const QVariant &source);
// The text form with braces; for a value that is not a GUID its own text.
QString VarGuidToString(const QVariant &value);
// Raises "Invalid variant operation" unless both are GUID values.
int VarGuidCompare(const QVariant &a, const QVariant &b);

namespace rtti {
// Registers the value types' conversions and kinds; clears the registries at the end.
void initialize();
void finalize();
} // namespace rtti

} // namespace vmx
