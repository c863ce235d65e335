/*
 * Keeps target properties and persisted settings in step with source properties. Add and Persist
 * check the names, hook the source's change event or observer list, and store a record; later
 * notices arrive through ComponentChange or propertyChanged and meet in updateTargets, which lets
 * each matching record update its target. Removed records pass through released, which undoes the
 * hooks that no remaining record needs and, during a notice, keeps the records alive until the
 * outermost notice ends. Pairs of equal value types can be copied through raw buffers without
 * QVariant. One global binder lives between initialize and finalize.
 */
#include "Vmx.Binding.Properties.h"

#include "Vmx.Assert.h"
#include "Vmx.Binding.Converters.h"
#include "Vmx.Binding.Exceptions.h"
#include "Vmx.DestroyObservers.h"
#include "Vmx.Logging.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.PersistedProperties.h"
#include "Vmx.Rtti.h"

#include <QSet>

#include <typeinfo>

namespace vmx {

namespace {

// Null before initialize() and again after finalize().
TPropertyBinding *g_binding = nullptr;

QMetaProperty publishedProperty(const QObject *obj, const QString &name)
{
    const QMetaProperty property = FindProperty(obj->metaObject(), name);
    if (!property.isValid())
        throw EBindingException(QStringLiteral("Property %1 does not exist in class %2").arg(name, ClassName(obj)));
    return property;
}

// The change event of Source by name, checked to be a published TNotifyEvent.
QMetaProperty changeEventProperty(const QObject *source, const QString &changeEvent)
{
    const QMetaProperty property = FindProperty(source->metaObject(), changeEvent);
    if (!property.isValid())
        throw EBindingException(ClassName(source) + u'.' + changeEvent + QStringLiteral(" is not published"));
    // The type must match exactly because hookChangeEvent stores a TNotifyEvent in this property.
    if (property.metaType() != QMetaType::fromType<TNotifyEvent>())
        throw EBindingException(ClassName(source) + u'.' + changeEvent + QStringLiteral(" is not TNotifyEvent"));
    return property;
}

bool isObjectPointer(const QMetaProperty &property)
{
    return (property.metaType().flags() & QMetaType::PointerToQObject) != 0;
}

// The value part of the first name=value line whose name equals Key without regard to case.
qsizetype indexOfName(const QStringList &lines, const QString &key)
{
    // Yields the index of the line, or -1 when no name matches. In "Width=120" the name is
    // "Width"; a line without an equals sign counts as a name in full.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        const QStringView name = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

// ---- Raw values --------------------------------------------------------------------------

namespace {

// Size in bytes of the stack buffer in TRawValue. Larger types are copied through QVariant
// instead.
constexpr qsizetype RawValueSize = 64;

// Checks what TRawValue relies on: the value fits the buffer in size and alignment, can be
// constructed without arguments, and can be compared. A type that fails any test takes the
// QVariant path.
bool rawCopyable(QMetaType type)
{
    return type.sizeOf() <= RawValueSize && type.alignOf() <= alignof(std::max_align_t)
           && type.iface()->defaultCtr && type.isEqualityComparable()
           && type != QMetaType::fromType<QVariant>();
}

} // namespace

// Where a property is read and written without looking it up again: the class that declares
// it and its index there. moc of Qt 6 serves properties from the static meta-call.
struct TPropertyAccess
{
    explicit TPropertyAccess(const QMetaProperty &property)
        : type(property.metaType()),
          enclosing(property.enclosingMetaObject()),
          relativeIndex(property.relativePropertyIndex()),
          absoluteIndex(property.propertyIndex())
    {
    }
    void call(QObject *obj, QMetaObject::Call call, void **argv) const
    {
        // The static call counts properties from the declaring class, the general one from the
        // root of the hierarchy. With three inherited properties, a class's first own property is
        // 0 for the former and 3 for the latter, so the two indexes must not be swapped.
        if (enclosing->d.static_metacall)
            enclosing->d.static_metacall(obj, call, relativeIndex, argv);
        else
            QMetaObject::metacall(obj, call, absoluteIndex, argv);
    }

    QMetaType type;
    const QMetaObject *enclosing;
    int relativeIndex;
    int absoluteIndex;
};

namespace {

// A value of one meta type on the stack.
class TRawValue
{
public:
    // The type must have passed rawCopyable, since nothing here checks that it fits. Constructing
    // the value first gives the property read a live object to assign to, and the destructor ends
    // it.
    explicit TRawValue(QMetaType type) : m_type(type) { m_type.construct(m_data); }
    ~TRawValue() { m_type.destruct(m_data); }
    // A bytewise copy of the buffer would let two destructors release the same contents.
    TRawValue(const TRawValue &) = delete;
    TRawValue &operator=(const TRawValue &) = delete;

    void read(const QObject *obj, const TPropertyAccess &property)
    {
        int status = -1;
        // Slot 0 is where the meta-call stores the value, so the result lands directly in the
        // buffer.
        void *argv[] = {m_data, nullptr, &status};
        property.call(const_cast<QObject *>(obj), QMetaObject::ReadProperty, argv);
    }
    void write(QObject *obj, const TPropertyAccess &property) const
    {
        // The four slots follow the layout QMetaProperty::write uses. No result is reported back,
        // which is why the binding requires a writable target before it chooses this path.
        int status = -1;
        int flags = 0;
        QVariant unused;
        void *argv[] = {const_cast<unsigned char *>(m_data), &unused, &status, &flags};
        property.call(obj, QMetaObject::WriteProperty, argv);
    }
    // The other buffer is judged by this object's type, so both must hold the same type.
    // TPropertyBindInfo ensures it by comparing the two property types.
    bool operator==(const TRawValue &other) const { return m_type.equals(m_data, other.m_data); }

private:
    QMetaType m_type;
    alignas(std::max_align_t) unsigned char m_data[RawValueSize];
};

} // namespace

// The source values read during one notice, by property; a notice touches few properties. A
// notice that runs in between (a target that changes the source and announces it) may have
// changed them: the values are read again after it.
class TSourceValueCache
{
public:
    // The serial is held by reference and its value at the last read in m_seen, so a notice that
    // starts later shows up as a difference between them.
    explicit TSourceValueCache(const quint64 &serial) : m_serial(serial), m_seen(serial) {}

    const TRawValue &value(const QObject *source, const TPropertyAccess &property)
    {
        // Suppose this notice is 7 and a target's write starts notice 8: the next call finds 7
        // against 8, drops the old values and continues with 8.
        if (m_seen != m_serial) {
            m_entries.clear();
            m_seen = m_serial;
        }
        for (const auto &entry : m_entries)
            if (entry.source == source && entry.index == property.absoluteIndex)
                return *entry.value;
        // Each value sits in its own allocation, so growth of the vector does not move it. A
        // returned reference holds until a later call clears the entries, not merely until a
        // nested notice begins.
        m_entries.push_back({source, property.absoluteIndex, std::make_unique<TRawValue>(property.type)});
        m_entries.back().value->read(source, property);
        return *m_entries.back().value;
    }

private:
    struct TEntry
    {
        const QObject *source;
        int index;
        std::unique_ptr<TRawValue> value;
    };
    const quint64 &m_serial;
    quint64 m_seen;
    std::vector<TEntry> m_entries;
};

// ---- Records -----------------------------------------------------------------------------

TPropertyBindInfo::TPropertyBindInfo(QObject *source, const QMetaProperty &sourceProperty, QObject *target,
                                     const QMetaProperty &targetProperty, QString changeEvent)
    : TBindInfo(source, QString::fromLatin1(sourceProperty.name()), std::move(changeEvent)),
      m_target(target),
      m_sourceProperty(sourceProperty),
      m_targetProperty(targetProperty),
      m_sameValueType(sourceProperty.metaType() == targetProperty.metaType()
                      && IsValueKind(PropertyKind(sourceProperty)) && !isObjectPointer(sourceProperty)),
      m_rawCopy(m_sameValueType && targetProperty.isWritable() && rawCopyable(sourceProperty.metaType()))
{
    // Looked up once per binding. Without m_rawCopy both stay null, and the cached UpdateTarget
    // must not touch them.
    if (m_rawCopy) {
        m_sourceAccess = std::make_shared<TPropertyAccess>(sourceProperty);
        m_targetAccess = std::make_shared<TPropertyAccess>(targetProperty);
    }
}

bool TPropertyBindInfo::References(const QObject *obj) const
{
    return obj == Source() || obj == m_target;
}

// Empties the target when the object it was last given dies, so that it does not keep a dangling
// pointer. The result of write is ignored here, so a refusal does not raise.
void TPropertyBindInfo::ClearObjectReferences(QObject *obj)
{
    if (!obj || obj != m_lastValue)
        return;
    m_lastValue = nullptr;
    m_targetProperty.write(m_target, ObjectVariant(nullptr, m_targetProperty));
}

void TPropertyBindInfo::UpdateTarget(TSourceValueCache &cache)
{
    // The order of the tests matters: after finalize() the kept converter is gone, and the
    // generation test must fail before typeid looks at it. The exact type is required because a
    // derived converter may compare or write differently. The slow path also chooses the converter
    // when there is none yet.
    if (!m_rawCopy || !m_converter || PropertyConverterGeneration() != m_converterGeneration
        || typeid(*m_converter) != typeid(TPropertyConverter)) {
        UpdateTarget();
        return;
    }
    const TRawValue &value = cache.value(Source(), *m_sourceAccess);
    // The target is read afresh for each record, while the source value is shared among the
    // records of one notice.
    TRawValue current(m_targetAccess->type);
    current.read(m_target, *m_targetAccess);
    if (!(current == value))
        value.write(m_target, *m_targetAccess);
}

void TPropertyBindInfo::UpdateTarget()
{
    // A class keeps its properties, so the converter chosen for the pair holds until another
    // converter is registered.
    const int generation = PropertyConverterGeneration();
    if (!m_converter || m_converterGeneration != generation) {
        m_converter = &FindPropertyConverter(m_sourceProperty, m_targetProperty);
        m_converterGeneration = generation;
    }
    // With equal types the plain base converter would only turn the value into text and back, so
    // it is copied as it is. A registered converter of another class still gets its say.
    if (m_sameValueType && typeid(*m_converter) == typeid(TPropertyConverter)) {
        const QVariant value = m_sourceProperty.read(Source());
        if (value != m_targetProperty.read(m_target))
            WritePropertyValue(m_target, m_targetProperty, value);
        return;
    }
    m_converter->UpdateProperty(Source(), m_sourceProperty, m_target, m_targetProperty);
    // The source's current object is remembered and watched, so that ClearObjectReferences can act
    // when it is destroyed.
    if (isObjectPointer(m_sourceProperty)) {
        m_lastValue = m_sourceProperty.read(Source()).value<QObject *>();
        if (m_lastValue)
            AddWatchedObject(m_lastValue);
    }
}

TPersistBindInfo::TPersistBindInfo(QObject *source, const QMetaProperty &sourceProperty, QString key,
                                   QString changeEvent, TPropertyBinding *binding)
    : TBindInfo(source, QString::fromLatin1(sourceProperty.name()), std::move(changeEvent)),
      m_sourceProperty(sourceProperty),
      m_key(std::move(key)),
      m_binding(binding)
{
}

void TPersistBindInfo::UpdateTarget()
{
    // Stored in text form, so a Boolean is kept as "True" or "False", the form SetPropertyVariant
    // reads back in Persist.
    m_binding->setPersistedValue(m_key, GetPropertyVariant(Source(), m_sourceProperty).toString());
}

// ---- Binder ------------------------------------------------------------------------------

TPropertyBinding::TPropertyBinding(QObject *parent) : QObject(parent)
{
    // This one handler value is put into every hooked event. Comparing an event with it tells the
    // binder's own hooks from foreign handlers.
    m_componentChange = TNotifyEvent(this, "ComponentChange");
    AddDestroyObserver(TDestroyNotifyEvent(this, &TPropertyBinding::objectDestroyed));
}

TPropertyBinding::~TPropertyBinding()
{
    RemoveDestroyObserver(TDestroyNotifyEvent(this, &TPropertyBinding::objectDestroyed));
    // Observer lists drop this binder's methods by themselves when it is destroyed.
    m_bindInfos.Clear();
}

void TPropertyBinding::Add(QObject *source, const QString &sourcePropertyName, QObject *target,
                           const QString &targetPropertyName, const QString &changeEvent)
{
    Assert(source && target);
    // Both names are resolved before anything is hooked or stored, so a wrong name raises with
    // nothing to undo.
    const QMetaProperty sourceProperty = publishedProperty(source, sourcePropertyName);
    const QMetaProperty targetProperty = publishedProperty(target, targetPropertyName);
    hookChangeEvent(source, changeEvent);
    observe(source);
    auto info = std::make_shared<TPropertyBindInfo>(source, sourceProperty, target, targetProperty, changeEvent);
    // The record is listed before the first copy, so a change that the copy itself sets off
    // already finds it.
    m_bindInfos.Add(info);
    try {
        info->UpdateTarget();
    } catch (...) {
        // A binding that cannot copy its first value would raise on every later change and,
        // never watched, outlive its target: it goes, with the hooks made for it.
        std::vector<TSourceBindInfoPtr> removed;
        // The first copy may already have led to the record's removal; then Extract gives nothing
        // and there is nothing left to release.
        if (TSourceBindInfoPtr extracted = m_bindInfos.Extract(info.get()))
            removed.push_back(std::move(extracted));
        released(removed);
        throw;
    }
    AddWatchedObject(source);
    AddWatchedObject(target);
}

void TPropertyBinding::Persist(QObject *source, const QString &sourcePropertyName, const QString &key,
                               const QString &changeEvent)
{
    Assert(source != nullptr);
    const QMetaProperty sourceProperty = publishedProperty(source, sourcePropertyName);
    loadPersisted();
    hookChangeEvent(source, changeEvent);
    observe(source);
    // Only the record is added; the current value is not stored. Without a saved line the key
    // first appears when the source next announces a change.
    m_bindInfos.Add(std::make_shared<TPersistBindInfo>(source, sourceProperty, key, changeEvent, this));
    // Watched like a bound source, so that the record never outlives it.
    AddWatchedObject(source);

    const qsizetype line = indexOfName(m_persisted, key);
    if (line < 0)
        return;
    const QString &text = m_persisted.at(line);
    // Everything after the first equals sign is the value, so "Filter=a=b" restores "a=b".
    const QString value = text.mid(text.indexOf(u'=') + 1);
    try {
        SetPropertyVariant(source, sourceProperty, value);
    } catch (const Exception &e) {
        // A stored value that no longer fits leaves the property as it is; the next change
        // stores a good one.
        TLogging::Log(QStringLiteral("Persisted value of %1 not restored: %2").arg(key, e.message()));
    }
}

void TPropertyBinding::Remove(QObject *source, const QString &sourcePropertyName, QObject *target,
                              const QString &targetPropertyName, const QString &changeEvent)
{
    if (!source)
        return;
    // Raises before any record is touched when the event is empty or holds someone else's handler.
    if (!changeEvent.isEmpty())
        checkUnhook(source, changeEvent);
    std::vector<TSourceBindInfoPtr> removed;
    for (const TSourceBindInfoPtr &info : m_bindInfos.Filter(source, sourcePropertyName)) {
        // Persist records fail the cast and are passed over. An empty source name removes nothing,
        // although as a filter it stands for all properties of the source.
        const auto *binding = dynamic_cast<const TPropertyBindInfo *>(info.get());
        if (!binding || binding->Target() != target
            || binding->TargetPropertyName().compare(targetPropertyName, Qt::CaseInsensitive) != 0
            || sourcePropertyName.isEmpty())
            continue;
        if (TSourceBindInfoPtr extracted = m_bindInfos.Extract(info.get()))
            removed.push_back(std::move(extracted));
    }
    // The change event named here goes with the binding even when the record was not found.
    if (!changeEvent.isEmpty() && removed.empty()) {
        // The event stays hooked while any record of this source still names it. Otherwise it can
        // be cleared directly, since checkUnhook has found the binder's own handler there.
        bool used = false;
        for (const TSourceBindInfoPtr &info : m_bindInfos.Filter(source, QString()))
            used = used || static_cast<const TBindInfo &>(*info).ChangeEvent().compare(changeEvent, Qt::CaseInsensitive) == 0;
        if (!used)
            SetEventHandler(source, FindProperty(source->metaObject(), changeEvent), TNotifyEvent());
    }
    released(removed);
}

void TPropertyBinding::RemoveBindingsForObject(QObject *obj)
{
    released(m_bindInfos.RemoveReference(obj));
}

void TPropertyBinding::ComponentChange(QObject *Sender)
{
    // The event does not say which property changed, so the empty name selects the sender's
    // records whatever their property.
    updateTargets(Sender, QString());
}

void TPropertyBinding::propertyChanged(QObject *sender, const QString &propertyName)
{
    updateTargets(sender, propertyName);
}

void TPropertyBinding::updateTargets(QObject *sender, const QString &propertyName)
{
    // Counts nested notices, since a target's write may set off another one. While it is above 0,
    // released parks removed records instead of letting them go.
    ++m_notifying;
    struct Leave
    {
        TPropertyBinding *binding;
        // Runs on exceptions as well. Only the outermost notice empties the graveyard: an inner
        // one goes from 2 to 1 and must leave records the outer loop may still point to.
        ~Leave()
        {
            if (--binding->m_notifying == 0)
                binding->m_graveyard.clear();
        }
    } leave{this};
    TSourceValueCache cache(++m_noticeSerial);
    // Newest first. A target's update may remove later records; those are skipped.
    for (TSourceBindInfo *info : m_bindInfos.FilterRaw(sender, propertyName)) {
        if (info->Removed())
            continue;
        // Only the exact class takes the cached path; any other record type goes through its
        // virtual UpdateTarget.
        if (typeid(*info) == typeid(TPropertyBindInfo))
            static_cast<TPropertyBindInfo *>(info)->UpdateTarget(cache);
        else
            static_cast<TBindInfo *>(info)->UpdateTarget();
    }
}

void TPropertyBinding::objectDestroyed(QObject *obj)
{
    // The object can play two roles: first it is cleared where it is the value held by a target,
    // then the records that have it as source or target go. It is passed on as dying so that its
    // own hooks are left alone.
    m_bindInfos.ClearObjectReferences(obj);
    released(m_bindInfos.RemoveReference(obj), obj);
}

void TPropertyBinding::observe(QObject *source)
{
    // A source without this interface is followed only through its change event, if one was named.
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(source))
        notify->AddObserver(TPropertyChangedEvent(this, &TPropertyBinding::propertyChanged));
}

void TPropertyBinding::hookChangeEvent(QObject *source, const QString &changeEvent)
{
    if (changeEvent.isEmpty())
        return;
    const QMetaProperty property = changeEventProperty(source, changeEvent);
    const TEventHandler current = GetEventHandler(source, property);
    // Finding the binder's own handler is fine, as several bindings may share one event. A foreign
    // handler raises and is not overwritten.
    if (current.Assigned() && current != m_componentChange)
        throw EBindingException(QStringLiteral("Change event handler already assigned"));
    SetEventHandler(source, property, m_componentChange);
}

// Only checks; the handler itself is cleared later by Remove or released.
void TPropertyBinding::checkUnhook(QObject *source, const QString &changeEvent)
{
    const TEventHandler current = GetEventHandler(source, changeEventProperty(source, changeEvent));
    if (!current.Assigned())
        throw EBindingException(QStringLiteral("Change event handler unassigned"));
    if (current != m_componentChange)
        throw EBindingException(QStringLiteral("Change event handler assigned to a different object"));
}

// Expects records already taken out of m_bindInfos, because whatever Filter still finds there
// counts as a reason to keep a hook.
void TPropertyBinding::released(const std::vector<TSourceBindInfoPtr> &removed, const QObject *dying)
{
    // updateTargets walks raw pointers, so the last owner of a record must not vanish while it
    // runs.
    if (m_notifying > 0)
        m_graveyard.insert(m_graveyard.end(), removed.begin(), removed.end());
    // Several removed records may share a source; its hooks are worked out once for all of them.
    QSet<QObject *> done;
    for (const TSourceBindInfoPtr &gone : removed) {
        QObject *source = gone->Source();
        // A dying source takes its observer list and its events with it.
        if (source == dying || done.contains(source))
            continue;
        done.insert(source);
        const std::vector<TSourceBindInfoPtr> remaining = m_bindInfos.Filter(source, QString());
        // The observer serves all properties of the source, so it goes only with the source's last
        // record.
        if (remaining.empty()) {
            if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(source))
                notify->RemoveObserver(TPropertyChangedEvent(this, &TPropertyBinding::propertyChanged));
        }
        QStringList freed;
        for (const TSourceBindInfoPtr &info : removed) {
            const QString &event = static_cast<const TBindInfo &>(*info).ChangeEvent();
            if (info->Source() != source || event.isEmpty())
                continue;
            bool used = false;
            for (const TSourceBindInfoPtr &other : remaining)
                used = used || static_cast<const TBindInfo &>(*other).ChangeEvent().compare(event, Qt::CaseInsensitive) == 0;
            // Names are compared without regard to case, as elsewhere, so "OnChange" and
            // "onchange" in two removed records are released once.
            if (used || freed.contains(event, Qt::CaseInsensitive))
                continue;
            freed.append(event);
            const QMetaProperty property = FindProperty(source->metaObject(), event);
            // A handler that someone else has put there since stays in place.
            if (GetEventHandler(source, property) == m_componentChange)
                SetEventHandler(source, property, TNotifyEvent());
        }
    }
}

// ---- Persisted values --------------------------------------------------------------------

void TPropertyBinding::loadPersisted()
{
    if (m_persistedLoaded)
        return;
    // Without a service the flag stays false, so the next Persist tries again. Once loaded,
    // m_persisted is the working copy and is not read anew.
    if (const std::shared_ptr<IPersistedProperties> service = GetPersistedProperties()) {
        m_persisted = service->GetStoredProperties();
        m_persistedLoaded = true;
    }
}

void TPropertyBinding::setPersistedValue(const QString &key, const QString &value)
{
    const qsizetype line = indexOfName(m_persisted, key);
    // The earlier list is kept to detect whether anything changes; QStringList shares its data
    // until one side is modified.
    const QStringList before = m_persisted;
    // An empty value deletes the key's line instead of storing "key=". A known key is replaced in
    // place, so "Width=120" becomes "Width=130" at the same position, and a new key goes to the
    // end.
    if (value.isEmpty()) {
        if (line >= 0)
            m_persisted.removeAt(line);
    } else if (line >= 0) {
        m_persisted[line] = key + u'=' + value;
    } else {
        m_persisted.append(key + u'=' + value);
    }
    // An unchanged list is not handed to the service again, for instance when a restored value is
    // announced by its source.
    if (m_persisted == before)
        return;
    if (const std::shared_ptr<IPersistedProperties> service = GetPersistedProperties())
        service->SetStoredProperties(m_persisted);
}

// ---- Start-up ----------------------------------------------------------------------------

TPropertyBinding *PropertyBinding()
{
    return g_binding;
}

namespace property_binding {

void initialize()
{
    // A second call keeps the existing binder and its bindings.
    if (!g_binding)
        g_binding = new TPropertyBinding;
}

void finalize()
{
    delete g_binding;
    // Reset so that PropertyBinding() returns null and a later initialize() can create a new
    // binder.
    g_binding = nullptr;
}

} // namespace property_binding

} // namespace vmx
