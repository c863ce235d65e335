#pragma once
// What every schema object's setters and list observers share (used inside the schema
// library only): store and announce on a real change, and keep an item's Owner in step with
// the list that holds it.
#include "Vmx.DbCommon.BaseMetadata.h"

namespace vmx::metadata {

// Stores Value and announces Name when it differs from Field.
template <class T>
void Assign(TNotifyPropertyChanged &object, T &field, const T &value, const QString &name)
{
    if (field == value)
        return;
    field = value;
    object.NotifyPropertyChanged(name);
}

inline bool IsRemoval(TVmxCollectionNotification action)
{
    return action == TVmxCollectionNotification::vnRemoved || action == TVmxCollectionNotification::vnExtracted;
}

// List notices about the items themselves, not the brackets of an update.
inline bool BeforeBeginUpdate(TVmxCollectionNotification action)
{
    return action < TVmxCollectionNotification::vnBeginUpdate;
}

// Sets the owner of an added item and clears it for one that leaves the list.
inline void FollowOwner(QObject *owner, QObject *item, TVmxCollectionNotification action)
{
    auto *cloneable = qobject_cast<TCloneableItem *>(item);
    if (!cloneable)
        return;
    if (action == TVmxCollectionNotification::vnAdded)
        cloneable->SetOwner(owner);
    else if (IsRemoval(action))
        cloneable->SetOwner(nullptr);
}

} // namespace vmx::metadata
