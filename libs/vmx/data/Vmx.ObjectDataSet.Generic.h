#pragma once
// An object dataset over an observable object list that it does not own. It follows the list's
// notices (objects added, removed, moved) and the property-change notices of the objects, and
// forgets the list when the list is destroyed.
#include "Vmx.ObjectDataSet.h"
#include "Vmx.ObjectList.h"

namespace vmx {

class TDLObjectListDataSet : public TBaseObjectDataSet
{
public:
    explicit TDLObjectListDataSet(QObject *owner = nullptr);
    ~TDLObjectListDataSet() override;

    TVmxObjectListBase *ItemList() const { return FItems; }
    // Only while the dataset is closed (nothing happens for the list already set).
    void SetItemList(TVmxObjectListBase *list);

    QObject *GetCurrent() override;
    const QMetaObject *GetItemClass() override;
    void SetItemClass(const QMetaObject *) override {}
    void AddItem(std::unique_ptr<QObject> item) override;
    void InsertItem(int index, std::unique_ptr<QObject> item) override;
    void DeleteItem(int index) override;
    QObject *GetItem(int index) override;
    int GetItemCount() override;
    void Exchange(int recNo1, int recNo2) override;

protected:
    void InternalOpen() override;

private:
    void CheckItems() const;
    void Follow(QObject *item, bool on);
    void ListChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);
    void ItemChanged(QObject *sender, const QString &propertyName);
    void ObjectDestroyed(QObject *sender);

    TVmxObjectListBase *FItems = nullptr;
    // True while the dataset itself changes the list, so that its notices are not followed.
    bool FLocked = false;
};

template <class T>
class TDLObjectDataSet : public TDLObjectListDataSet
{
public:
    using TDLObjectListDataSet::TDLObjectListDataSet;
    TVmxObjectList<T> *Items() const { return static_cast<TVmxObjectList<T> *>(ItemList()); }
    void SetItems(TVmxObjectList<T> *list) { SetItemList(list); }
    T *Current() { return static_cast<T *>(GetCurrent()); }
};

} // namespace vmx
