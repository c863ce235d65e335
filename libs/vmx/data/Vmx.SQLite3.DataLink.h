#pragma once
// The link from a query to the master data source whose current record gives its parameter
// values: every move of the master reopens the query.
#include "Vmx.Data.DataSetBase.h"

namespace vmx {

class TDLDataLink : public TDataLink
{
public:
    explicit TDLDataLink(TDataSet *detail) : FDetailDataSet(detail) {}
    TDataSet *DetailDataSet() const { return FDetailDataSet; }

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void RecordChanged(TField *field) override;

private:
    void ReopenDetail();
    TDataSet *FDetailDataSet;
};

} // namespace vmx
