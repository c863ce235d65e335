#pragma once
// A dataset whose rows live only in memory: callers define fields or field definitions, open
// it, append and post records and hand it to code that reads datasets.
#include "Vmx.DataSet.h"

namespace vmx {

class TDLMemDataSet : public TDLDataSet
{
public:
    using TDLDataSet::TDLDataSet;
    ~TDLMemDataSet() override;

    // Adds a field definition for every existing field that has none; does not open.
    void CreateDataSet();
    bool Sortable() override { return true; }
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override;

protected:
    void InternalInitFieldDefs() override;
};

} // namespace vmx
