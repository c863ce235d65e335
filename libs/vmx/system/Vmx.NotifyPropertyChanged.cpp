/*
 * Keeps the bound methods that want to hear of property changes and calls them in registration
 * order. The first add makes the list that holds them, and until then the other methods read the
 * null pointer as an empty list. A change announced by name alone goes on to the two-argument
 * overload with this object as sender.
 */
#include "Vmx.NotifyPropertyChanged.h"

namespace vmx {

TNotifyPropertyChanged::TNotifyPropertyChanged(QObject *parent) : TValidObject(parent)
{
}

TNotifyPropertyChanged::~TNotifyPropertyChanged() = default;

TMethodList<QObject *, const QString &> *TNotifyPropertyChanged::observers()
{
    if (!m_observers)
        m_observers = std::make_unique<TMethodList<QObject *, const QString &>>(WatchObserverLifetime());
    return m_observers.get();
}

void TNotifyPropertyChanged::NotifyPropertyChanged(const QString &propertyName)
{
    // Without observers the virtual two-argument overload is not entered at all, so an override of
    // it does not see such a change.
    if (m_observers && !m_observers->IsEmpty())
        NotifyPropertyChanged(this, propertyName);
}

void TNotifyPropertyChanged::NotifyPropertyChanged(QObject *sender, const QString &propertyName)
{
    if (m_observers)
        m_observers->Call(sender, propertyName);
}

void TNotifyPropertyChanged::AddObserver(const TPropertyChangedEvent &observer)
{
    observers()->Add(observer);
}

void TNotifyPropertyChanged::AddOwnerObserver(const TPropertyChangedEvent &observer)
{
    observers()->Add(observer, false);
}

void TNotifyPropertyChanged::RemoveObserver(const TPropertyChangedEvent &observer)
{
    if (!IsValidObject(this, QString(), QStringLiteral("TNotifyPropertyChanged.RemoveObserver")))
        return;
    try {
        if (m_observers)
            m_observers->Remove(observer);
    } catch (...) {
        // Removal only drops entries; nothing here is worth reporting to a caller that is
        // usually tearing itself down.
    }
}

void TNotifyPropertyChanged::ObserverDestroyed(QObject *sender)
{
    // While a notification runs, the list only blanks the entries, so an observer may drop out
    // from inside one.
    if (m_observers)
        m_observers->RemoveObject(sender);
}

int TNotifyPropertyChanged::ObserverCount() const
{
    return m_observers ? m_observers->Count() : 0;
}

bool TNotifyPropertyChanged::HasObserver(const TPropertyChangedEvent &observer) const
{
    return m_observers && m_observers->Contains(observer);
}

} // namespace vmx
