#pragma once
// Valid objects: a marker inside each object that tells a live object from a destroyed or
// uninitialised one, and a validation that survives dangling references. Live objects are
// kept in a process-wide hash set, so a validation never reads the memory of a freed object.
#include "Vmx.Guid.h"

#include <QObject>
#include <QString>

#include <type_traits>

namespace vmx {

class IValidObject
{
public:
    static constexpr Guid IID{"{422017DB-4E5C-4548-813B-C84D33E242E4}"};

    // ErrorText is empty for a valid object; the two contexts label a failure.
    virtual bool IsValid(const QString &context1, const QString &context2, QString &errorText) const = 0;

protected:
    ~IValidObject() = default;
};

class TValidObject : public QObject, public IValidObject
{
    Q_OBJECT
public:
    static inline const QString SignatureValid = QStringLiteral("8876956587");
    static inline const QString SignatureDestroyed = QStringLiteral("9767956752");

    Q_INVOKABLE explicit TValidObject(QObject *parent = nullptr);
    ~TValidObject() override;

    bool IsValid(const QString &context1, const QString &context2, QString &errorText) const override;

    // The validation of a reference that may be nullptr.
    static bool IsValid(const TValidObject *obj, const QString &context1, const QString &context2,
                        QString &errorText);

    const QString &Signature() const { return m_signature; }

protected:
    // For descendants that mark themselves (and for tests of the marker texts).
    void SetSignature(const QString &signature) { m_signature = signature; }

private:
    QString m_signature;
};

// True from the start-up of this module for the rest of the run.
bool ValidationEnabled();

// Validates a reference of a type that derives from TValidObject: nullptr passes; a reference
// that is not a live object gives "Error 100224. Accessing destroyed object. [c1] [c2]"; a live
// one answers through IsValid. True when ErrorText is empty.
bool ValidateObject(const TValidObject *obj, const QString &context1, const QString &context2,
                    QString &errorText);
// Any other object: a live TValidObject answers through IsValid; nullptr and objects that are
// not TValidObject pass. A dangling reference of this static type can only be recognised when
// it was a TValidObject that is now gone from the live set and its address was not reused.
bool ValidateObject(const QObject *obj, const QString &context1, const QString &context2,
                    QString &errorText);

template <class T>
    requires std::is_base_of_v<TValidObject, T>
bool ValidateObject(const T *obj, const QString &context1, const QString &context2, QString &errorText)
{
    // An upcast along single non-virtual inheritance reads no memory of the object.
    return ValidateObject(static_cast<const TValidObject *>(obj), context1, context2, errorText);
}

// Writes a failed validation to the log (when logging is on); never raises.
void LogInvalidObject(const QString &errorText) noexcept;

// True at once while validation is off, else the outcome of ValidateObject; a failure is
// logged with its two contexts.
template <class T>
bool IsValidObject(const T *obj, const QString &context1, const QString &context2)
{
    if (!ValidationEnabled())
        return true;
    QString errorText;
    if (ValidateObject(obj, context1, context2, errorText))
        return true;
    LogInvalidObject(errorText);
    return false;
}

// Validates for the log's sake only: a failure is logged, the caller goes on.
template <class T>
void CheckValidObject(const T *obj, const QString &context1, const QString &context2)
{
    IsValidObject(obj, context1, context2);
}

// True when obj is the address of a live TValidObject.
bool IsLiveValidObject(const void *obj);

namespace validobjects {
void initialize();
void finalize();
} // namespace validobjects

} // namespace vmx
