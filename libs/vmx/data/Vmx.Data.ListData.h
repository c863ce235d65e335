#pragma once
// A record store that keeps every record of its dataset in memory, in list order.
#include "Vmx.DataSet.Data.h"

#include <memory>
#include <vector>

namespace vmx {

class TDLListData : public TDLDataSetData
{
public:
    using TDLDataSetData::TDLDataSetData;
    ~TDLListData() override;

    TDLRecData *GetItems(int index) override;
    void SetItems(int index, std::unique_ptr<TDLRecData> item) override;
    int GetCount() override { return int(FList.size()); }
    void Clear() override;
    void Delete(int index) override;
    int Append(std::unique_ptr<TDLRecData> item) override;
    void Insert(int index, std::unique_ptr<TDLRecData> item) override;
    bool Sortable() override { return false; }
    // Orders the records by one field; records that compare equal keep their order.
    virtual void Sort(const TField *field, bool ascending);

    const TField *SortField() const { return FSortField; }
    bool Ascending() const { return FAscending; }

protected:
    std::vector<std::unique_ptr<TDLRecData>> FList;
    const TField *FSortField = nullptr;
    bool FAscending = true;
};

} // namespace vmx
