/*
 * Master activation and whole-record changes both end in one close-and-open of the detail dataset,
 * which is skipped while the detail is closed.
 */
#include "Vmx.SQLite3.DataLink.h"

namespace vmx {

void TDLDataLink::ReopenDetail()
{
    if (!FDetailDataSet->Active())
        return;
    FDetailDataSet->DisableControls();
    try {
        TDataSource *source = DataSource();
        TDataSet *master = source ? source->DataSet() : nullptr;
        // With no open master, or one in dsSetKey, the detail stays open on the rows it has.
        if (master && master->Active() && source->State() != dsSetKey) {
            FDetailDataSet->Close();
            FDetailDataSet->Open();
        }
    } catch (...) {
        // Otherwise a failed reopen would leave the controls disabled.
        FDetailDataSet->EnableControls();
        throw;
    }
    FDetailDataSet->EnableControls();
}

void TDLDataLink::ActiveChanged()
{
    ReopenDetail();
}

void TDLDataLink::CheckBrowseMode()
{
    if (FDetailDataSet->Active())
        FDetailDataSet->CheckBrowseMode();
}

void TDLDataLink::RecordChanged(TField *field)
{
    // A single field's change within the master's record leaves the parameters as they were.
    if (!field)
        ReopenDetail();
}

} // namespace vmx
