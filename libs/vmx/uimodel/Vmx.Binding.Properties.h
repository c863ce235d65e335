#pragma once
// The property binder: a published property of a source object (a view model, the settings, a
// control) is bound by name to a published property of a target object, and the target follows
// whenever the source announces the property, through INotifyPropertyChanged or through a
// published TNotifyEvent of the source that the binder takes over. A variant persists a
// control's property as a name=value line of the settings and restores it when it is made.
//
// Names are checked when a binding is made; every misuse raises EBindingException there.
#include "Vmx.Binding.Base.h"
#include "Vmx.Events.h"

#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace vmx {

class TPropertyBinding;
class TPropertyConverter;
class TSourceValueCache;
struct TPropertyAccess;

// Copies a source property to a target property.
class TPropertyBindInfo : public TBindInfo
{
public:
    // The properties must exist on the two classes.
    TPropertyBindInfo(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                      const QMetaProperty &targetProperty, QString changeEvent);

    QObject *Target() const { return m_target; }
    QString TargetPropertyName() const { return QString::fromLatin1(m_targetProperty.name()); }

    bool References(const QObject *obj) const override;
    // The object the target shows is being destroyed: the target shows nothing.
    void ClearObjectReferences(QObject *obj) override;
    void UpdateTarget() override;
    // The same, reading the source through Cache: the bindings of one notice read each source
    // property once.
    void UpdateTarget(TSourceValueCache &cache);

private:
    QObject *m_target;
    QMetaProperty m_sourceProperty;
    QMetaProperty m_targetProperty;
    // The object last copied when the source property holds objects; watched, so that its
    // destruction reaches the binder.
    QObject *m_lastValue = nullptr;
    const TPropertyConverter *m_converter = nullptr;
    int m_converterGeneration = -1;
    // Both properties hold the same plain value type, so the base converter's copy is the
    // value itself: read, compare and write without the text round trip.
    bool m_sameValueType;
    // Besides, the value fits a buffer on the stack and compares by its type's ==: it is
    // copied through the meta-object calls without a variant.
    bool m_rawCopy;
    std::shared_ptr<const TPropertyAccess> m_sourceAccess;
    std::shared_ptr<const TPropertyAccess> m_targetAccess;
};

// Stores a source property under a key of the binder's persisted values.
class TPersistBindInfo : public TBindInfo
{
public:
    TPersistBindInfo(QObject *source, const QMetaProperty &sourceProperty, QString key, QString changeEvent,
                     TPropertyBinding *binding);

    const QString &Key() const { return m_key; }
    void UpdateTarget() override;

private:
    QMetaProperty m_sourceProperty;
    QString m_key;
    TPropertyBinding *m_binding;
};

class TPropertyBinding : public QObject
{
    Q_OBJECT

public:
    explicit TPropertyBinding(QObject *parent = nullptr);
    ~TPropertyBinding() override;

    // Binds and copies the current value at once; when that copy raises, nothing stays bound. ChangeEvent, when given, names a published
    // TNotifyEvent of the source that the binder takes over (several bindings may share it);
    // otherwise the source's INotifyPropertyChanged notices drive the binding.
    void Add(QObject *source, const QString &sourcePropertyName, QObject *target,
             const QString &targetPropertyName, const QString &changeEvent = QString());
    // Persists a property under Key and restores the stored value at once.
    void Persist(QObject *source, const QString &sourcePropertyName, const QString &key,
                 const QString &changeEvent = QString());
    // Undoes one Add. The source's other bindings keep working.
    void Remove(QObject *source, const QString &sourcePropertyName, QObject *target,
                const QString &targetPropertyName, const QString &changeEvent = QString());
    // Drops every binding whose source or target is Obj.
    void RemoveBindingsForObject(QObject *obj);

    // The handler the binder puts into a source's change event: updates all of Sender's bindings.
    Q_INVOKABLE void ComponentChange(QObject *Sender);

    // The persisted name=value lines.
    const QStringList &PersistedProperties() const { return m_persisted; }
    int BindingCount() const { return m_bindInfos.Count(); }

private:
    friend class TPersistBindInfo;

    void propertyChanged(QObject *sender, const QString &propertyName);
    void objectDestroyed(QObject *obj);
    void updateTargets(QObject *sender, const QString &propertyName);

    void observe(QObject *source);
    void hookChangeEvent(QObject *source, const QString &changeEvent);
    // Checks as the hook does; raises unless the event holds this binder's handler.
    void checkUnhook(QObject *source, const QString &changeEvent);
    // After Removed left the list: stops observing each live source that has no record left,
    // and frees the change events that no remaining record of it uses. Raises nothing.
    void released(const std::vector<TSourceBindInfoPtr> &removed, const QObject *dying = nullptr);

    void loadPersisted();
    void setPersistedValue(const QString &key, const QString &value);

    TBindInfoList m_bindInfos;
    // Notices running now; records removed meanwhile wait in the graveyard until the outermost
    // one is done, so that a notice may walk plain pointers.
    int m_notifying = 0;
    quint64 m_noticeSerial = 0;
    std::vector<TSourceBindInfoPtr> m_graveyard;
    QStringList m_persisted;
    bool m_persistedLoaded = false;
    TNotifyEvent m_componentChange;
};

// The one binder of the program, made by the UI model's start-up; nullptr before and after.
TPropertyBinding *PropertyBinding();

namespace property_binding {
void initialize();
void finalize();
} // namespace property_binding

} // namespace vmx
