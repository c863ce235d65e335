/*
 * Presents a list of objects as the rows of a dataset and keeps the two in step. Changes made
 * through the dataset reach the list while FLocked is set, so the list's notification of them
 * starts no refresh; changes made elsewhere arrive in ListChanged or ItemChanged and refresh the
 * rows while browsing. The list has to be assigned while the dataset is closed, and opening
 * without one raises.
 */
#include "Vmx.ObjectDataSet.Generic.h"

#include "Vmx.DestroyObservers.h"
#include "Vmx.NotifyPropertyChanged.h"

namespace vmx {

namespace {

// Sets a flag for the lifetime of the guard.
class Lock
{
public:
    // The old value is put back rather than false, so a nested guard leaves the flag set until the
    // outermost one ends.
    explicit Lock(bool &flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~Lock() { m_flag = m_old; }

private:
    bool &m_flag;
    bool m_old;
};

} // namespace

TDLObjectListDataSet::TDLObjectListDataSet(QObject *owner) : TBaseObjectDataSet(owner)
{
    AddDestroyObserver(vmx::TDestroyNotifyEvent(this, &TDLObjectListDataSet::ObjectDestroyed));
}

TDLObjectListDataSet::~TDLObjectListDataSet()
{
    // Closing posts a pending edit into the list: it must happen while this part of the object
    // still exists.
    try {
        Close();
    } catch (...) {
        // An exception leaving a destructor would end the program; handled here, it also lets the
        // unsubscribing below run.
        HandleCurrentException();
    }
    RemoveDestroyObserver(vmx::TDestroyNotifyEvent(this, &TDLObjectListDataSet::ObjectDestroyed));
    if (FItems) {
        FItems->RemoveObserver(TVmxCollectionNotifyEvent(this, &TDLObjectListDataSet::ListChanged));
        for (int i = 0; i < FItems->Count(); ++i)
            Follow(FItems->Item(i), false);
    }
}

void TDLObjectListDataSet::ObjectDestroyed(QObject *sender)
{
    // Without the pointer, the destructor no longer touches the dead list, GetCurrent gives
    // nullptr and CheckItems raises.
    if (sender == FItems)
        FItems = nullptr;
}

void TDLObjectListDataSet::SetItemList(TVmxObjectListBase *list)
{
    if (list == FItems)
        return;
    // Checked after the comparison above, so assigning the same list again is accepted even while
    // open.
    CheckInactive();
    const TVmxCollectionNotifyEvent observer(this, &TDLObjectListDataSet::ListChanged);
    if (FItems)
        FItems->RemoveObserver(observer);
    FItems = list;
    if (FItems) {
        FItems->AddObserver(observer);
        AddWatchedObject(FItems);
    }
}

void TDLObjectListDataSet::CheckItems() const
{
    if (!FItems)
        throw EDatabaseError(QStringLiteral("Unassigned Items property of TDLObjectDataSet"));
}

QObject *TDLObjectListDataSet::GetCurrent()
{
    if (!FItems || FItems->Count() == 0)
        return nullptr;
    // Record numbers start at 1 and list indexes at 0: with 3 items, RecNo 3 reads item 2, while 0
    // or 4 gives nullptr.
    const int recNo = RecNo();
    if (recNo < 1 || recNo > FItems->Count())
        return nullptr;
    return FItems->Item(recNo - 1);
}

const QMetaObject *TDLObjectListDataSet::GetItemClass()
{
    return FItems ? FItems->GetItemClass() : nullptr;
}

void TDLObjectListDataSet::AddItem(std::unique_ptr<QObject> item)
{
    CheckItems();
    // The lock holds back only the refresh: ListChanged still follows the new item, as it does
    // that before testing FLocked.
    Lock lock(FLocked);
    FItems->AddCreated(std::move(item));
}

void TDLObjectListDataSet::InsertItem(int index, std::unique_ptr<QObject> item)
{
    CheckItems();
    Lock lock(FLocked);
    FItems->InsertCreated(index, std::move(item));
}

void TDLObjectListDataSet::DeleteItem(int index)
{
    CheckItems();
    Lock lock(FLocked);
    FItems->Delete(index);
}

QObject *TDLObjectListDataSet::GetItem(int index)
{
    CheckItems();
    return FItems->Item(index);
}

int TDLObjectListDataSet::GetItemCount()
{
    CheckItems();
    return FItems->Count();
}

void TDLObjectListDataSet::Exchange(int recNo1, int recNo2)
{
    CheckItems();
    {
        Lock lock(FLocked);
        FItems->Exchange(recNo1 - 1, recNo2 - 1);
    }
    // The lock kept ListChanged from refreshing, so the swapped rows are read again here, once the
    // lock is released.
    RefreshKeepPosition();
}

void TDLObjectListDataSet::InternalOpen()
{
    CheckItems();
    TBaseObjectDataSet::InternalOpen();
    for (int i = 0; i < FItems->Count(); ++i)
        Follow(FItems->Item(i), true);
}

void TDLObjectListDataSet::Follow(QObject *item, bool on)
{
    // Items without this interface are skipped, so changes to their properties start no refresh by
    // themselves.
    auto *observable = dynamic_cast<INotifyPropertyChanged *>(item);
    if (!observable)
        return;
    const TPropertyChangedEvent observer(this, &TDLObjectListDataSet::ItemChanged);
    if (on)
        observable->AddObserver(observer);
    else
        observable->RemoveObserver(observer);
}

void TDLObjectListDataSet::ListChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    switch (action) {
    case TVmxCollectionNotification::vnAdded:
        Follow(item, true);
        break;
    case TVmxCollectionNotification::vnRemoved:
    case TVmxCollectionNotification::vnExtracted:
        Follow(item, false);
        break;
    case TVmxCollectionNotification::vnBeginUpdate:
        DisableControls();
        // Leaves without a refresh; the controls stay disabled until the matching vnEndUpdate,
        // which goes on to the refresh below.
        return;
    case TVmxCollectionNotification::vnEndUpdate:
        EnableControls();
        break;
    default:
        break;
    }
    // Inside an update the list announces each object; one refresh when it ends is enough.
    if (FLocked || State() != dsBrowse || !FItems || FItems->UpdateLock() > 0)
        return;
    // Removals are announced while the object is still listed.
    const bool leaving = action == TVmxCollectionNotification::vnRemoved
                         || action == TVmxCollectionNotification::vnExtracted;
    RefreshKeepPosition(leaving ? item : nullptr);
}

void TDLObjectListDataSet::ItemChanged(QObject *sender, const QString &)
{
    // In other states the notice is dropped, so a row being edited is not refreshed halfway
    // through.
    if (State() == dsBrowse)
        RefreshItem(sender);
}

} // namespace vmx
