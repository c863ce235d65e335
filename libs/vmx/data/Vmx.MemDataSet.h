#pragma once
// A dataset whose rows live only in memory: callers define fields or field definitions, open
// it, append and post records and hand it to code that reads datasets.
#include "Vmx.DataSet.h"

#include <QList>
#include <QString>

#include <utility>

namespace vmx {

class TDLMemDataSet : public TDLDataSet
{
public:
    using TDLDataSet::TDLDataSet;
    ~TDLMemDataSet() override;

    // Adds a field definition for every existing field that has none; does not open.
    void CreateDataSet();
    bool Sortable() override { return true; }
    // Orders the records by the named fields, each ascending or (second true) descending, and
    // goes to the first; records equal in all of them keep their order. Records appended later
    // go to the end.
    void SortRecords(const QList<std::pair<QString, bool>> &fields);
    // Deletes the first Count records it shows (all, when it shows fewer), as that many deletes
    // of the first record would but without their events, and goes to the first record left.
    // Unfiltered, the store drops them in one move: one by one, every delete would move all the
    // records after it.
    void DeleteFirstRecords(int count);
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override;

protected:
    void InternalInitFieldDefs() override;
};

} // namespace vmx
