#include "Vmx.MemDataSet.h"

#include "Vmx.MemDataSet.Data.h"

#include <algorithm>

namespace vmx {

TDLMemDataSet::~TDLMemDataSet() = default;

void TDLMemDataSet::CreateDataSet()
{
    for (const auto &f : Fields()) {
        if (f->FieldKind() != fkData || FieldDefs().IndexOf(f->FieldName()) >= 0)
            continue;
        FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    }
}

void TDLMemDataSet::InternalInitFieldDefs()
{
    if (FieldDefs().Count() == 0)
        CreateDataSet();
}

void TDLMemDataSet::SortRecords(const QList<std::pair<QString, bool>> &fields)
{
    CheckBrowseMode();
    auto *store = static_cast<TDLListData *>(RecordStore());
    if (!store)
        return;
    // The sort is stable: sorting by the last field first leaves the records ordered by all.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        store->Sort(FieldByName(it->first), !it->second);
    First();
}

void TDLMemDataSet::DeleteFirstRecords(int count)
{
    CheckBrowseMode();
    auto *store = static_cast<TDLMemDataSetData *>(RecordStore());
    if (!store)
        return;
    if (FilteringActive()) {
        // The filter's account of the records that pass follows each delete.
        First();
        for (int i = 0; i < count && !IsEmpty(); ++i)
            Delete();
    } else if (count > 0) {
        store->DeleteFirst(std::min(count, store->Count()));
        NotifyRecordUpdated();
    }
    First();
}

std::unique_ptr<TDLDataSetData> TDLMemDataSet::CreateRecordStore()
{
    return std::make_unique<TDLMemDataSetData>(this);
}

} // namespace vmx
