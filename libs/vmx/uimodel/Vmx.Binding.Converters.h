#pragma once
// Converters copy one published property of a source object to one of a target object. The
// registry is searched from the last registered converter to the first and the first that
// handles the pair of property types wins, so a later registration overrides earlier ones for
// the pairs it handles; the base converter handles every pair and is registered first.
//
// Every converter writes the target only when the value differs, which keeps a change from
// echoing back through a target that is itself observed.
#include <QMetaProperty>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace vmx {

class TPropertyConverter
{
public:
    virtual ~TPropertyConverter();
    // The base handles every pair.
    virtual bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const;
    // Target class-typed: the target takes the source object unless both objects have the same
    // published values. Otherwise the values, read as variants with enumerations and sets as
    // their names, are compared after conversion to the target's type and copied when they
    // differ.
    virtual void UpdateProperty(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                                const QMetaProperty &targetProperty) const;

protected:
    // Raises EBindingException "Unhandled conversion from <type> to <type>" when Handles is
    // false for the pair.
    void CheckTypes(const QMetaProperty &sourceType, const QMetaProperty &targetType) const;
};

// Enumeration (Boolean included) to integer, integer to enumeration, set to integer and
// integer to set: ordinal copies.
class TPropertyConverterEnumToOrdinal : public TPropertyConverter
{
public:
    bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const override;
    void UpdateProperty(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                        const QMetaProperty &targetProperty) const override;
};
class TPropertyConverterOrdinalToEnum : public TPropertyConverterEnumToOrdinal
{
public:
    bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const override;
};
class TPropertyConverterSetToInteger : public TPropertyConverterEnumToOrdinal
{
public:
    bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const override;
};
class TPropertyConverterIntegerToSet : public TPropertyConverterEnumToOrdinal
{
public:
    bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const override;
};

// Class to class: the target takes the source object when it is another one. A string list
// source fails an assertion: string lists go through the strings converters.
class TPropertyConverterObject : public TPropertyConverter
{
public:
    bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const override;
    void UpdateProperty(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                        const QMetaProperty &targetProperty) const override;
};

// String list to string list: copied when the texts differ after trailing blanks and line
// breaks are cut.
class TPropertyConverterStrings : public TPropertyConverter
{
public:
    bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const override;
    void UpdateProperty(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                        const QMetaProperty &targetProperty) const override;
};

// String list to string: the list's text without its final line break.
class TPropertyConverterStringsToString : public TPropertyConverter
{
public:
    bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const override;
    void UpdateProperty(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                        const QMetaProperty &targetProperty) const override;
};

// String to string list: the list takes the string as its text, split at line breaks.
class TPropertyConverterStringToStrings : public TPropertyConverter
{
public:
    bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const override;
    void UpdateProperty(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                        const QMetaProperty &targetProperty) const override;
};

// Interface to interface: the target takes the source's reference when they differ.
class TPropertyConverterInterface : public TPropertyConverter
{
public:
    bool Handles(const QMetaProperty &sourceType, const QMetaProperty &targetType) const override;
    void UpdateProperty(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                        const QMetaProperty &targetProperty) const override;
};

// Appends a converter to the registry (start-up only).
void RegisterPropertyConverter(std::unique_ptr<TPropertyConverter> converter);
template <class C>
void RegisterPropertyConverter()
{
    RegisterPropertyConverter(std::make_unique<C>());
}
// The last registered converter that handles the pair; the base when the registry is empty.
const TPropertyConverter &FindPropertyConverter(const QMetaProperty &sourceType, const QMetaProperty &targetType);
// Changes whenever a converter is registered, so that a choice made earlier can be kept.
int PropertyConverterGeneration();

// ---- Values as the binders read and write them ------------------------------------------

// A string list's text: each line followed by a line break.
QString StringsText(const QStringList &lines);
// Lines of a text split at CR LF, LF or CR; a final line break ends the last line.
QStringList TextToStrings(const QString &text);

// A published property as a variant, strings preferred: enumerations (Boolean included) as
// their names, sets as their member names joined by ",", string types as QString.
QVariant GetPropertyVariant(const QObject *obj, const QMetaProperty &property);
// Value converted to the property's type: names or numbers for enumerations and sets, "True"
// or "False" for Booleans, numbers from their text. Raises "Could not convert variant of type
// (<type>) into type (<type>)" when the value does not convert.
QVariant ConvertToPropertyType(const QVariant &value, const QMetaProperty &property);
// Writes Value as it is; raises "Property <name> of class <class> cannot be written" when the
// property refuses it (read-only, or a value it does not take).
void WritePropertyValue(QObject *obj, const QMetaProperty &property, const QVariant &value);
// Obj as a value of an object-typed property; a null pointer of the property's own type for
// nullptr.
QVariant ObjectVariant(QObject *obj, const QMetaProperty &property);
// Writes Value converted to the property's type.
void SetPropertyVariant(QObject *obj, const QMetaProperty &property, const QVariant &value);

namespace converters {
// Registers the base and the value converters in their fixed order; the interface converter
// is registered by initializeLate(). finalize() empties the registry.
void initialize();
void initializeLate();
void finalize();
} // namespace converters

} // namespace vmx
