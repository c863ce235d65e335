#pragma once
// The observable base of settings, view models, schema objects and small models: observers are
// bound methods called with the sender and the name of a changed property.
#include "Vmx.Method.h"
#include "Vmx.ValidObject.h"

#include <memory>

namespace vmx {

// (Sender, PropertyName)
using TPropertyChangedEvent = TMethod<QObject *, const QString &>;

class INotifyPropertyChanged
{
public:
    static constexpr Guid IID{"{0ACCB905-CF8D-4E86-B0E5-552BC7D4DE4F}"};

    virtual void NotifyPropertyChanged(QObject *sender, const QString &propertyName) = 0;
    virtual void AddObserver(const TPropertyChangedEvent &observer) = 0;
    virtual void RemoveObserver(const TPropertyChangedEvent &observer) = 0;

protected:
    ~INotifyPropertyChanged() = default;
};

class TNotifyPropertyChanged : public TValidObject, public INotifyPropertyChanged
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TNotifyPropertyChanged(QObject *parent = nullptr);
    ~TNotifyPropertyChanged() override;

    // Whether the methods of an observer leave the list when the observer's object is
    // destroyed. A descendant returns false to opt out; the answer is taken when the first
    // observer is added and must not change afterwards.
    virtual bool WatchObserverLifetime() const { return true; }

    // Announces a change of the object's own property; calls nothing when nobody observes.
    virtual void NotifyPropertyChanged(const QString &propertyName);
    // Calls every observer in registration order. An observer that raises stops the call and
    // the exception reaches the caller.
    void NotifyPropertyChanged(QObject *sender, const QString &propertyName) override;

    // Appends Observer unless an equal one (same method, same object) is present.
    void AddObserver(const TPropertyChangedEvent &observer) override;
    // The same for an observer that outlives this object (the list that owns it): its
    // lifetime is not watched.
    void AddOwnerObserver(const TPropertyChangedEvent &observer);
    // Removes every equal observer; does nothing on an object that fails validation.
    void RemoveObserver(const TPropertyChangedEvent &observer) override;

    // Removes every observer whose object is Sender.
    void ObserverDestroyed(QObject *sender);

    int ObserverCount() const;
    bool HasObserver(const TPropertyChangedEvent &observer) const;

private:
    TMethodList<QObject *, const QString &> *observers();

    // Made on the first AddObserver, when the object is fully constructed and the virtual
    // WatchObserverLifetime answers for the real class.
    std::unique_ptr<TMethodList<QObject *, const QString &>> m_observers;
};

} // namespace vmx
