#pragma once
// A list of objects of one class shown as a dataset: one field per published property of the
// class (plus, optionally, a running record number "RecNo"), one record per object. Edits,
// inserts and deletes are written back into the objects and the list. Records are copies of
// the objects' values made at open and at each refresh.
#include "Vmx.DataSet.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct QMetaObject;

namespace vmx {

// What the description of an item class says about the column of one of its properties.
struct TColumnAttributes
{
    QString Title; // empty: the field's own name
    bool Visible = true;
};
// Keys are property names in lower case.
using TColumnAttributeMap = QHash<QString, TColumnAttributes>;
// The columns described for an item class, or nothing when the class has no description. The
// object editor supplies it, so that this library need not know how classes are described.
using TColumnAttributeSource = std::function<std::optional<TColumnAttributeMap>(const QMetaObject *itemClass)>;

class TBaseObjectDataSet : public TDLDataSet
{
public:
    explicit TBaseObjectDataSet(QObject *owner = nullptr);
    ~TBaseObjectDataSet() override;

    // Text properties become wide-string fields of this size, or wide memos when it is 0.
    int MaxStringSize() const { return FMaxStringSize; }
    // Only while the dataset is closed.
    void SetMaxStringSize(int value);
    bool ShowRecNo() const { return FShowRecNo; }
    void SetShowRecNo(bool value);
    QObject *Current() { return GetCurrent(); }
    const QMetaObject *ItemClass() { return GetItemClass(); }

    // ---- The list behind the dataset
    // The object of the current record; nullptr when there is none.
    virtual QObject *GetCurrent() = 0;
    virtual const QMetaObject *GetItemClass() = 0;
    virtual void SetItemClass(const QMetaObject *value) = 0;
    virtual void AddItem(std::unique_ptr<QObject> item) = 0;
    virtual void InsertItem(int index, std::unique_ptr<QObject> item) = 0;
    // Removes (and frees, as the list does) the object at a 0-based position.
    virtual void DeleteItem(int index) = 0;
    virtual QObject *GetItem(int index) = 0;
    virtual int GetItemCount() = 0;
    // Swaps the objects of two 1-based record numbers.
    virtual void Exchange(int recNo1, int recNo2) = 0;

    // A new object of the item class holding the active record's values; the caller owns it.
    std::unique_ptr<QObject> ActiveRecordToObject();
    // Reads one object into its record again; nothing for an object that is not in the list.
    void RefreshItem(QObject *item);
    // Reads every object again and returns to the current record number.
    void RefreshKeepPosition();
    // Only while the dataset is closed. Makes the fields anew from the item class and gives
    // them the described titles and visibility; fields of undescribed properties ("RecNo"
    // among them) are hidden. Nothing happens when the source describes nothing.
    void ApplyColumnAttributes(const TColumnAttributeSource &source);

    // Copies values between an object and a record, for the fields that name a published
    // property of the item class; other fields ("RecNo" among them) are left alone.
    void ObjectToRecord(TDLRecData *record, const QObject *obj);
    void RecordToObject(TDLRecData *record, QObject *obj);

    bool Sortable() override { return false; }

protected:
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override;
    void InternalInitFieldDefs() override;
    void InternalOpen() override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalRefresh() override;

    // Loads a record for every object of the list (except Skip, an object that is about to
    // leave the list) and numbers them.
    virtual void LoadItems(const QObject *skip = nullptr);
    // The same for a list that announced that Leaving is about to go (it is still listed).
    void RefreshKeepPosition(const QObject *leaving);

private:
    // Checks that the dataset is closed; when the setting changes, drops the field definitions.
    bool ChangeFieldLayout(bool differs);
    void NumberRecords();
    std::unique_ptr<QObject> NewItem();

    int FMaxStringSize = 0;
    bool FShowRecNo = true;
    const QObject *FLeavingItem = nullptr;
};

} // namespace vmx
