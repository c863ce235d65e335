/*
 * Implements the observable schema objects (columns, indexes, triggers, tables, views) and the
 * sorting of lists of them. A plain setter hands its value and property name to Assign, while list
 * changes arrive at the holder's "...Changed" handler, which updates the item's owner and
 * announces the list property. A column rename travels from the column through a hook to its
 * table, which carries the new name into its indexes; removing a column takes the indexes that use
 * it along. Objects with a pending read fill themselves on first access with announcements muted,
 * and DDL text is cached. The sort ranks items by comparison first and then lets dependencies
 * override that rank.
 */
#include "Vmx.DbCommon.BaseMetadata.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.DbCommon.MetadataSetters.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"

#include <algorithm>
#include <queue>
#include <unordered_map>
#include <utility>

namespace vmx {

using enum TVmxCollectionNotification;

using metadata::Assign;
using metadata::BeforeBeginUpdate;
using metadata::FollowOwner;
using metadata::IsRemoval;

// ---- TCloneableItem ------------------------------------------------------------------------

TCloneableItem::TCloneableItem(QObject *parent) : TNotifyPropertyChanged(parent) {}

void TCloneableItem::SetOwner(QObject *owner)
{
    // The owner is a weak pointer that reads as null once the owner is destroyed, so clearing it
    // after that counts as no change and announces nothing.
    if (m_owner.data() == owner)
        return;
    m_owner = owner;
    NotifyPropertyChanged(QStringLiteral("Owner"));
}

void TCloneableItem::CopyProperties(const QObject *source)
{
    // A null source, or one that is not a TCloneableItem, leaves the present owner in place.
    if (const auto *item = qobject_cast<const TCloneableItem *>(source))
        m_owner = item->m_owner;
}

// ---- TBaseConstraintInfo -------------------------------------------------------------------

TBaseConstraintInfo::TBaseConstraintInfo(QObject *parent) : TCloneableItem(parent) {}

void TBaseConstraintInfo::SetConstraintName(const QString &value)
{
    Assign(*this, m_constraintName, value, QStringLiteral("ConstraintName"));
}

// ---- TBaseFieldInfo ------------------------------------------------------------------------

TBaseFieldInfo::TBaseFieldInfo(QObject *parent) : TCloneableItem(parent) {}

void TBaseFieldInfo::SetFieldName(const QString &value)
{
    // The comparison is exact, so changing "id" to "ID" goes on as a real rename. The clash test
    // skips the column itself and therefore does not refuse it.
    if (value == m_fieldName)
        return;
    // A working copy outside the list (the column dialog's) takes every name: it is written
    // at each keystroke, and "rating" on the way to "rating2" is no clash. Its name is judged
    // when the user leaves its field, and when the dialog's OK writes it to the column.
    if (const QString clash = nameClash(value); !clash.isEmpty())
        throw Exception(clash);
    // The clash test has already thrown if it was going to, so a refused name changes nothing. The
    // new name is stored before the hook runs, so handlers read it from the column, and the hook
    // runs before the announcement, so observers of "FieldName" find the table's indexes already
    // following the new name.
    const QString oldName = m_fieldName;
    m_fieldName = value;
    FieldRenamed(oldName, value);
    NotifyPropertyChanged(QStringLiteral("FieldName"));
}

QString TBaseFieldInfo::nameClash(const QString &value) const
{
    // Only columns owned by a table are judged; with a view or nothing as owner the cast gives
    // null and any name passes. Owner alone does not prove membership, because CopyProperties
    // gives a copy the same owner, hence the additional search for this very object in the list.
    const auto *table = qobject_cast<const TBaseTableInfo *>(Owner());
    if (!table || table->Fields().IndexOf(this) < 0)
        return QString();
    for (int i = 0; i < table->Fields().Count(); ++i) {
        const TBaseFieldInfo *other = table->Fields().Items(i);
        if (other != this && SameIdentifier(other->FieldName(), value))
            return QStringLiteral("Duplicate column names: ") + value;
    }
    return QString();
}

QString TBaseFieldInfo::JudgePropertyValue(const QString &PropertyName, const QVariant &Value) const
{
    // Other properties have no rule here, so the empty answer means the value is acceptable. The
    // property name is matched without regard to case.
    if (PropertyName.compare(QLatin1String("FieldName"), Qt::CaseInsensitive) != 0)
        return QString();
    // FieldName is declared as TIdentString, so the value may arrive wrapped in that type. It is
    // unwrapped explicitly, and toString serves the values that come in another form, such as a
    // plain string.
    return nameClash(Value.metaType() == QMetaType::fromType<TIdentString>() ? Value.value<TIdentString>().Value
                                                                               : Value.toString());
}

void TBaseFieldInfo::FieldRenamed(const QString &oldName, const QString &newName)
{
    // The hook is set by a table when the column joins its list and emptied when it leaves, so a
    // free column renames without telling anyone.
    if (m_onRename)
        m_onRename(this, oldName, newName);
}

void TBaseFieldInfo::SetSQLType(const QString &value)
{
    Assign(*this, m_sqlType, value, QStringLiteral("SQLType"));
}

void TBaseFieldInfo::SetSize(const QString &value)
{
    Assign(*this, m_size, value, QStringLiteral("Size"));
}

void TBaseFieldInfo::SetPrecision(const QString &value)
{
    Assign(*this, m_precision, value, QStringLiteral("Precision"));
}

void TBaseFieldInfo::SetScale(const QString &value)
{
    Assign(*this, m_scale, value, QStringLiteral("Scale"));
}

void TBaseFieldInfo::SetDefaultValue(const QString &value)
{
    Assign(*this, m_defaultValue, value, QStringLiteral("DefaultValue"));
}

void TBaseFieldInfo::SetNotNull(bool value)
{
    Assign(*this, m_notNull, value, QStringLiteral("NotNull"));
}

QString TBaseFieldInfo::FullSQLType() const
{
    // Type "DECIMAL" with size "10" and scale "2" gives "DECIMAL(10, 2)"; without a scale it gives
    // "DECIMAL(10)". A scale without a size is left out, and Precision takes no part in the text.
    QString result = m_sqlType;
    if (!m_size.isEmpty()) {
        result += QLatin1Char('(') + m_size;
        if (!m_scale.isEmpty())
            result += QLatin1String(", ") + m_scale;
        result += QLatin1Char(')');
    }
    return result;
}

// ---- TBaseIndexFieldInfo -------------------------------------------------------------------

TBaseIndexFieldInfo::TBaseIndexFieldInfo(QObject *parent) : TCloneableItem(parent) {}

void TBaseIndexFieldInfo::SetFieldName(const QString &value)
{
    Assign(*this, m_fieldName, value, QStringLiteral("FieldName"));
}

void TBaseIndexFieldInfo::SetSortOrder(const QString &value)
{
    Assign(*this, m_sortOrder, value, QStringLiteral("SortOrder"));
}

// ---- TMetadataBaseItem ---------------------------------------------------------------------

TMetadataBaseItem::TMetadataBaseItem(QObject *parent) : TCloneableItem(parent)
{
    m_references.AddHolderObserver(TVmxCollectionNotifyEvent(this, &TMetadataBaseItem::referencesChanged));
}

TMetadataBaseItem::~TMetadataBaseItem()
{
    // An object may reference itself, and its own destroyed signal comes after this part of it
    // is gone: no referenced object may call back into it any more.
    for (int i = 0; i < m_references.Count(); ++i)
        QObject::disconnect(m_references.Item(i), &QObject::destroyed, this, &TMetadataBaseItem::referenceDestroyed);
}

const QString &TMetadataBaseItem::DDL() const
{
    // The pending read goes first because it may itself call RefreshDDL and mark the text stale.
    // The stale flag starts out false with an empty text, so an object for which RefreshDDL has
    // not run returns an empty string. The result refers to the cache, which a later refresh
    // overwrites: copy it to keep it.
    EnsureRead();
    if (m_ddlStale) {
        m_ddl = GetDDLText();
        m_ddlStale = false;
    }
    return m_ddl;
}

void TMetadataBaseItem::RefreshDDL()
{
    if (ObserverCount() == 0) {
        m_ddlStale = true;
        return;
    }
    const QString text = GetDDLText();
    // A text nobody read cannot be compared: the change is told.
    if (!m_ddlStale && text == m_ddl)
        return;
    // The cache is updated before the announcement, so an observer that reads DDL while handling
    // it gets the new text without building it again.
    m_ddl = text;
    m_ddlStale = false;
    NotifyPropertyChanged(QStringLiteral("DDL"));
}

void TMetadataBaseItem::Clear()
{
    // A read left pending would refill the object at the next access, after it had been cleared.
    CancelPendingRead();
    m_references.Clear();
}

void TMetadataBaseItem::NotifyPropertyChanged(const QString &propertyName)
{
    // Only the announcement is dropped while this object's read runs; the change itself stands and
    // is not announced afterwards. The flag belongs to this one object and does not mute others.
    if (!m_reading)
        TCloneableItem::NotifyPropertyChanged(propertyName);
}

void TMetadataBaseItem::runPendingRead() const
{
    // The read runs once: whatever it asks of the object itself finds nothing pending.
    auto *self = const_cast<TMetadataBaseItem *>(this);
    // The callable is moved into a local so that it stays alive while it runs, even if it clears
    // the object or sets another read. A moved-from std::function has an unspecified state, so the
    // member is emptied explicitly; otherwise an accessor used inside the read could start it
    // again.
    const std::function<void(TMetadataBaseItem &)> read = std::move(self->m_pendingRead);
    self->m_pendingRead = nullptr;
    // A read may set and trigger another read on the same object. Only the outermost call, which
    // found the flag false, resets it, so the end of an inner read does not bring announcements
    // back too early.
    const bool outer = !std::exchange(self->m_reading, true);
    try {
        read(*self);
    } catch (...) {
        // A failed read is not tried again, since nothing is pending any more; the object keeps
        // whatever was filled in before the error.
        HandleCurrentException();
    }
    if (outer)
        self->m_reading = false;
}

void TMetadataBaseItem::referencesChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    if (action == vnAdded && item) {
        // An item may be listed more than once, but the unique connection means one destroyed
        // signal leads to one call. That single connection must last until the final occurrence
        // goes.
        QObject::connect(item, &QObject::destroyed, this, &TMetadataBaseItem::referenceDestroyed,
                         Qt::UniqueConnection);
    } else if (IsRemoval(action) && item) {
        // The item is still in the list while it is being removed: one occurrence left means
        // none after the removal.
        int occurrences = 0;
        // For an item listed twice, the first removal counts 2 and keeps the connection; the
        // second counts 1 and cuts it.
        for (int i = 0; i < m_references.Count(); ++i)
            occurrences += m_references.Item(i) == item;
        if (occurrences <= 1)
            QObject::disconnect(item, &QObject::destroyed, this, &TMetadataBaseItem::referenceDestroyed);
    }
    // An observer told about "References" may change the list again and lead back here. The nested
    // call has done its connection work above and skips only the announcement, which stops endless
    // recursion.
    if (m_notifyingReferences)
        return;
    m_notifyingReferences = true;
    try {
        NotifyPropertyChanged(QStringLiteral("References"));
    } catch (...) {
        // Without this reset, one throwing observer would silence "References" for the rest of the
        // object's life.
        m_notifyingReferences = false;
        throw;
    }
    m_notifyingReferences = false;
}

// Takes out each occurrence of a dying item. By the time destroyed is emitted the derived parts of
// the object are gone and it is a bare QObject, which is why the base list's Extract is called
// with the untyped pointer.
void TMetadataBaseItem::referenceDestroyed(QObject *item)
{
    // Called from the item's QObject destructor: only its address is used.
    while (m_references.IndexOf(item) >= 0)
        m_references.TVmxObjectListBase::Extract(item);
}

// ---- TBaseTableInfo ------------------------------------------------------------------------

TBaseTableInfo::TBaseTableInfo(QObject *parent) : TMetadataBaseItem(parent)
{
    m_fields.AddHolderObserver(TVmxCollectionNotifyEvent(this, &TBaseTableInfo::fieldsChanged));
    m_indexes.AddHolderObserver(TVmxCollectionNotifyEvent(this, &TBaseTableInfo::indexesChanged));
    m_triggers.AddHolderObserver(TVmxCollectionNotifyEvent(this, &TBaseTableInfo::triggersChanged));
}

TBaseTableInfo::~TBaseTableInfo()
{
    // Owned columns are freed by their list without notices; they must not call back into a
    // table that is half gone.
    for (int i = 0; i < m_fields.Count(); ++i)
        m_fields.Items(i)->SetOnRename({});
}

// A pending read would overwrite what is assigned now: it runs first.
void TBaseTableInfo::SetFields(TVmxObjectListBase *source)
{
    // A null source is ignored and leaves the present columns as they are; it does not clear them.
    if (source)
        Fields().CopyFrom(*source);
}

void TBaseTableInfo::SetIndexes(TVmxObjectListBase *source)
{
    if (source)
        Indexes().CopyFrom(*source);
}

void TBaseTableInfo::SetTriggers(TVmxObjectListBase *source)
{
    if (source)
        Triggers().CopyFrom(*source);
}

bool TBaseTableInfo::HoldsList(const QObject *list) const
{
    return list == &m_fields || list == &m_indexes || list == &m_triggers;
}

void TBaseTableInfo::SetTableName(const QString &value)
{
    Assign(*this, m_tableName, value, QStringLiteral("TableName"));
}

void TBaseTableInfo::SetIsSystemTable(bool value)
{
    Assign(*this, m_isSystemTable, value, QStringLiteral("IsSystemTable"));
}

void TBaseTableInfo::SetIsTemporary(bool value)
{
    Assign(*this, m_isTemporary, value, QStringLiteral("IsTemporary"));
}

void TBaseTableInfo::SetSQL(const QString &value)
{
    Assign(*this, m_sql, value, QStringLiteral("SQL"));
}

TBaseFieldInfo *TBaseTableInfo::FieldByName(const QString &fieldName) const
{
    EnsureRead();
    for (int i = 0; i < m_fields.Count(); ++i)
        if (SameIdentifier(m_fields.Items(i)->FieldName(), fieldName))
            return m_fields.Items(i);
    return nullptr;
}

void TBaseTableInfo::GetFieldNames(QStringList &list) const
{
    EnsureRead();
    list.clear();
    for (int i = 0; i < m_fields.Count(); ++i)
        list.append(m_fields.Items(i)->FieldName());
}

void TBaseTableInfo::Clear()
{
    // The base goes first so that the pending read is dropped before the steps below announce
    // anything. An observer that answered by calling Fields() would otherwise start the read in
    // the middle of the clearing.
    TMetadataBaseItem::Clear();
    SetTableName(QString());
    m_fields.Clear();
    m_indexes.Clear();
    m_triggers.Clear();
    SetIsSystemTable(false);
    SetIsTemporary(false);
}

void TBaseTableInfo::DoFieldRename(const QString &oldName, const QString &newName)
{
    if (m_onFieldRename)
        m_onFieldRename(this, oldName, newName);
}

void TBaseTableInfo::DoFieldDelete(const QString &fieldName)
{
    if (m_onFieldDelete)
        m_onFieldDelete(this, fieldName);
}

void TBaseTableInfo::RenameField(QObject *, const QString &oldName, const QString &newName)
{
    // The event is raised before the indexes are touched, so its handler still sees them under the
    // old column name. Afterwards, renaming v to x turns an index of (v, w) into one of (x, w).
    DoFieldRename(oldName, newName);
    // A column being named had no name to be referred to by; the terms without a name are
    // expressions.
    if (oldName.isEmpty())
        return;
    for (int i = 0; i < m_indexes.Count(); ++i) {
        TBaseIndexInfo *index = m_indexes.Items(i);
        for (int j = 0; j < index->IndexFields().Count(); ++j) {
            TBaseIndexFieldInfo *column = index->IndexFields().Items(j);
            if (SameTextAscii(column->FieldName(), oldName))
                column->SetFieldName(newName);
        }
    }
}

void TBaseTableInfo::DeleteField(const QString &fieldName)
{
    // The event comes first, while the indexes that use the column still exist for its handler to
    // look at.
    DoFieldDelete(fieldName);
    if (fieldName.isEmpty())
        return;
    // An index on the column goes with it, whole: without the column it would index nothing,
    // or other columns than were asked for (a UNIQUE index of (v, w) without v is a stricter
    // one of w).
    for (int i = m_indexes.Count() - 1; i >= 0; --i) {
        const auto &columns = m_indexes.Items(i)->IndexFields();
        for (int j = 0; j < columns.Count(); ++j)
            if (SameTextAscii(columns.Items(j)->FieldName(), fieldName)) {
                // The columns reference points into the index freed here, so the inner loop must
                // be left at once. Because the outer loop runs backwards, the deletion shifts only
                // entries already visited.
                m_indexes.Delete(i);
                break;
            }
    }
}

std::unique_ptr<TBaseIndexInfo> TBaseTableInfo::CreateIndex()
{
    throw Exception(QStringLiteral("Abstract error"));
}

std::unique_ptr<TBaseFieldInfo> TBaseTableInfo::CreateField()
{
    return std::make_unique<TBaseFieldInfo>();
}

std::unique_ptr<TBaseTriggerInfo> TBaseTableInfo::CreateTrigger()
{
    return std::make_unique<TBaseTriggerInfo>();
}

void TBaseTableInfo::fieldsChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    auto *field = qobject_cast<TBaseFieldInfo *>(item);
    if (action == vnAdded && field) {
        field->SetOwner(this);
        field->SetOnRename(TRenameEvent(this, &TBaseTableInfo::RenameField));
    } else if (IsRemoval(action) && field) {
        // The column is cut loose before DeleteField runs, so a handler that renames it then can
        // no longer reach this table's indexes. Indexes that fall with it are gone before "Fields"
        // is announced below.
        field->SetOwner(nullptr);
        field->SetOnRename({});
        DeleteField(field->FieldName());
    }
    NotifyPropertyChanged(QStringLiteral("Fields"));
}

void TBaseTableInfo::indexesChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    FollowOwner(this, item, action);
    if (BeforeBeginUpdate(action))
        NotifyPropertyChanged(QStringLiteral("Indexes"));
}

void TBaseTableInfo::triggersChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    FollowOwner(this, item, action);
    if (BeforeBeginUpdate(action))
        NotifyPropertyChanged(QStringLiteral("Triggers"));
}

// ---- TBaseViewInfo -------------------------------------------------------------------------

TBaseViewInfo::TBaseViewInfo(QObject *parent) : TMetadataBaseItem(parent)
{
    m_fields.AddHolderObserver(TVmxCollectionNotifyEvent(this, &TBaseViewInfo::fieldsChanged));
}

TBaseViewInfo::~TBaseViewInfo() = default;

void TBaseViewInfo::SetSQL(const QString &value)
{
    Assign(*this, m_sql, value, QStringLiteral("SQL"));
}

void TBaseViewInfo::SetViewName(const QString &value)
{
    Assign(*this, m_viewName, value, QStringLiteral("ViewName"));
}

void TBaseViewInfo::SetIsTemporary(bool value)
{
    Assign(*this, m_isTemporary, value, QStringLiteral("IsTemporary"));
}

void TBaseViewInfo::SetFields(TVmxObjectListBase *source)
{
    // Unlike a table's lists, a view's column list is used directly, without running a pending
    // read.
    if (source)
        m_fields.CopyFrom(*source);
}

void TBaseViewInfo::GetFieldNames(QStringList &list) const
{
    list.clear();
    for (int i = 0; i < m_fields.Count(); ++i)
        list.append(m_fields.Items(i)->FieldName());
}

void TBaseViewInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetSQL(QString());
    SetViewName(QString());
    m_fields.Clear();
    SetIsTemporary(false);
}

std::unique_ptr<TBaseFieldInfo> TBaseViewInfo::CreateField()
{
    return std::make_unique<TBaseFieldInfo>();
}

void TBaseViewInfo::fieldsChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    FollowOwner(this, item, action);
    NotifyPropertyChanged(QStringLiteral("Fields"));
}

// ---- TBaseIndexInfo ------------------------------------------------------------------------

TBaseIndexInfo::TBaseIndexInfo(QObject *parent) : TMetadataBaseItem(parent)
{
    m_indexFields.AddHolderObserver(TVmxCollectionNotifyEvent(this, &TBaseIndexInfo::indexFieldsChanged));
}

TBaseIndexInfo::~TBaseIndexInfo() = default;

void TBaseIndexInfo::SetIndexFields(TVmxObjectListBase *source)
{
    if (source)
        m_indexFields.CopyFrom(*source);
}

void TBaseIndexInfo::SetIndexName(const QString &value)
{
    Assign(*this, m_indexName, value, QStringLiteral("IndexName"));
}

void TBaseIndexInfo::SetOptions(TIndexOptions value)
{
    Assign(*this, m_options, value, QStringLiteral("Options"));
}

void TBaseIndexInfo::SetSQL(const QString &value)
{
    Assign(*this, m_sql, value, QStringLiteral("SQL"));
}

QString TBaseIndexInfo::OptionsStr() const
{
    // The primary flag is tested first, so an index with both flags reads "PRIMARY KEY". Other
    // options add nothing to the text.
    if (m_options.testFlag(ixPrimary))
        return QStringLiteral("PRIMARY KEY");
    if (m_options.testFlag(ixUnique))
        return QStringLiteral("UNIQUE");
    return QString();
}

void TBaseIndexInfo::Clear()
{
    TMetadataBaseItem::Clear();
    m_indexFields.Clear();
    SetIndexName(QString());
    SetOptions({});
    SetSQL(QString());
}

std::unique_ptr<TBaseIndexFieldInfo> TBaseIndexInfo::CreateIndexField()
{
    return std::make_unique<TBaseIndexFieldInfo>();
}

QString TBaseIndexInfo::GetIndexFieldsDisplay() const
{
    // Names appear in index order, without their sort order: columns a and b give "a, b".
    QStringList names;
    for (int i = 0; i < m_indexFields.Count(); ++i)
        names.append(QuoteIdentifierIfNeeded(m_indexFields.Items(i)->FieldName()));
    return names.join(QLatin1String(", "));
}

void TBaseIndexInfo::indexFieldsChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    FollowOwner(this, item, action);
    NotifyPropertyChanged(QStringLiteral("IndexFields"));
    // The display text is derived from the list and has no setter, so it must be announced along
    // with it or an editor showing it would go out of date.
    NotifyPropertyChanged(QStringLiteral("IndexFieldsDisplay"));
}

// ---- TBaseTriggerInfo ----------------------------------------------------------------------

TBaseTriggerInfo::TBaseTriggerInfo(QObject *parent) : TMetadataBaseItem(parent) {}

void TBaseTriggerInfo::SetSQL(const QString &value)
{
    Assign(*this, m_sql, value, QStringLiteral("SQL"));
}

void TBaseTriggerInfo::SetTriggerName(const QString &value)
{
    Assign(*this, m_triggerName, value, QStringLiteral("TriggerName"));
}

void TBaseTriggerInfo::SetIsTemporary(bool value)
{
    Assign(*this, m_isTemporary, value, QStringLiteral("IsTemporary"));
}

void TBaseTriggerInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetSQL(QString());
    SetTriggerName(QString());
    SetIsTemporary(false);
}

// ---- ordering ------------------------------------------------------------------------------

namespace {

// Without quotes, each part of a qualified name too: "temp.[b c]" sorts as "temp.b c", beside
// "temp.a" as "[b c]" sorts beside "a" in the main schema.
QString unquotedName(const QString &name)
{
    // A dot may also sit inside a quoted name, so its presence only sends the name to
    // SplitObjectName, which decides; when that finds no schema, the object name is used alone.
    if (!name.contains(u'.'))
        return UnquoteIdentifier(name);
    QString schema, object;
    SplitObjectName(name, schema, object);
    return schema.isEmpty() ? object : schema + u'.' + object;
}

} // namespace

int CompareMetadataItems(const QObject *a, const QObject *b)
{
    const auto *itemA = qobject_cast<const TMetadataBaseItem *>(a);
    const auto *itemB = qobject_cast<const TMetadataBaseItem *>(b);
    if (!itemA || !itemB)
        return 0;
    // Same class means the exact runtime class: a table and an instance of a table subclass are
    // compared by SortOrder, not by name. A table (1) against an index (3) gives -2, so the table
    // comes first.
    if (a->metaObject() == b->metaObject())
        return CompareTextAscii(unquotedName(itemA->Name()), unquotedName(itemB->Name()));
    return itemA->SortOrder() - itemB->SortOrder();
}

bool MetadataItemReferences(const QObject *a, const QObject *b)
{
    const auto *item = qobject_cast<const TMetadataBaseItem *>(a);
    return item && item->References().IndexOf(b) >= 0;
}

bool SortByDependencies(TVmxObjectListBase &list, const TMetadataCompare &compare,
                        const TMetadataDependencies &dependencies)
{
    const int count = list.Count();
    std::vector<QObject *> items(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        items[size_t(i)] = list.Item(i);
    // The rank of an item is its place in Compare order; equal items keep their list order.
    std::stable_sort(items.begin(), items.end(),
                     [&](const QObject *a, const QObject *b) { return compare(a, b) < 0; });

    // From here on items are handled by rank, a smaller number meaning earlier in Compare order.
    // An object listed twice is looked up by its lower rank, since emplace keeps the first entry.
    std::unordered_map<const QObject *, int> rankOf;
    rankOf.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        rankOf.emplace(items[size_t(i)], i);

    // Kahn's algorithm: an edge runs from a dependency to the item that needs it.
    std::vector<std::vector<int>> dependants(static_cast<size_t>(count));
    std::vector<int> pending(static_cast<size_t>(count), 0);
    std::vector<const QObject *> deps;
    for (int i = 0; i < count; ++i) {
        deps.clear();
        dependencies(items[size_t(i)], deps);
        // Sorting by address serves only to bring equal pointers together for unique, so a
        // dependency named twice makes one edge. It has no influence on the resulting order.
        std::sort(deps.begin(), deps.end());
        deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
        for (const QObject *dep : deps) {
            const auto found = rankOf.find(dep);
            // Counting either kind would leave a number that never falls to zero, and the item
            // would look as if it were caught in a cycle.
            if (found == rankOf.end() || found->second == i)
                continue;
            dependants[size_t(found->second)].push_back(i);
            ++pending[size_t(i)];
        }
    }

    // std::greater turns the queue into a min-heap that hands out the lowest rank. A plain queue
    // would still respect the dependencies but lose the Compare order among free items.
    std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
    for (int i = 0; i < count; ++i)
        if (pending[size_t(i)] == 0)
            ready.push(i);
    std::vector<int> order;
    order.reserve(size_t(count));
    std::vector<bool> emitted(static_cast<size_t>(count), false);
    while (!ready.empty()) {
        // With a, b, c ranked 0, 1, 2 and a needing c, the queue starts with 1 and 2. Taking b and
        // then c brings the count of a to zero, and the result is b, c, a.
        const int next = ready.top();
        ready.pop();
        order.push_back(next);
        emitted[size_t(next)] = true;
        for (int dependant : dependants[size_t(next)])
            if (--pending[size_t(dependant)] == 0)
                ready.push(dependant);
    }
    // Items in a cycle, or depending on one, never reach zero and are missing from the order. If a
    // and b need each other and c is free, c is placed first and the loop below adds a and b. The
    // order then holds each rank exactly once, which the write-back relies on.
    const bool acyclic = int(order.size()) == count;
    for (int i = 0; i < count && !acyclic; ++i)
        if (!emitted[size_t(i)])
            order.push_back(i);

    // Rearranged in place: a list that owned its items must not free the ones it replaces.
    const bool owns = list.OwnsObjects();
    // The items vector holds all the pointers, so overwriting a slot loses nothing. Ownership is
    // switched off only for the write-back and then restored to what it was.
    list.SetOwnsObjects(false);
    for (int i = 0; i < count; ++i)
        list.SetItem(i, items[size_t(order[size_t(i)])]);
    list.SetOwnsObjects(owns);
    return acyclic && count > 0;
}

bool SortMetadataItems(TVmxObjectListBase &list)
{
    // Names are unquoted once per item, not once per comparison.
    std::unordered_map<const QObject *, QString> names;
    names.reserve(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        if (const auto *item = qobject_cast<const TMetadataBaseItem *>(list.Item(i)))
            names.emplace(item, UnquoteIdentifier(item->Name()));
    // Only metadata items get past the null check, and each of those was entered in the map above,
    // so the lookups by pointer find their names. The map is captured by reference and must
    // outlive the sort.
    auto compare = [&](const QObject *a, const QObject *b) {
        const auto *itemA = qobject_cast<const TMetadataBaseItem *>(a);
        const auto *itemB = qobject_cast<const TMetadataBaseItem *>(b);
        if (!itemA || !itemB)
            return 0;
        if (a->metaObject() == b->metaObject())
            return CompareTextAscii(names[a], names[b]);
        return itemA->SortOrder() - itemB->SortOrder();
    };
    // Repeated references, outside objects and the item itself may all be passed on, because
    // SortByDependencies filters them. References does not run a pending read, so collecting them
    // leaves unread tables unread.
    auto references = [](const QObject *item, std::vector<const QObject *> &dependencies) {
        if (const auto *metadata = qobject_cast<const TMetadataBaseItem *>(item)) {
            const auto &refs = metadata->References();
            for (int i = 0; i < refs.Count(); ++i)
                dependencies.push_back(refs.Item(i));
        }
    };
    return SortByDependencies(list, compare, references);
}

} // namespace vmx
