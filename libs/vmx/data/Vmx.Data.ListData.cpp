/*
 * Keeps the records in a vector of owning pointers, so replacing or removing an entry destroys its
 * record and ends the life of pointers that GetItems gave out. Indexes are checked before the
 * vector is touched. Sort orders the records once; later insertions are not sorted in.
 */
#include "Vmx.Data.ListData.h"

#include <algorithm>

namespace vmx {

namespace {

[[noreturn]] void listIndexError(int index)
{
    throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

} // namespace

TDLListData::~TDLListData() = default;

TDLRecData *TDLListData::GetItems(int index)
{
    if (index < 0 || index >= GetCount())
        listIndexError(index);
    return FList[size_t(index)].get();
}

void TDLListData::SetItems(int index, std::unique_ptr<TDLRecData> item)
{
    if (!item)
        throw EDatabaseError(QStringLiteral("A store entry must be a record"));
    if (index < 0 || index >= GetCount())
        listIndexError(index);
    FList[size_t(index)] = std::move(item);
}

void TDLListData::Clear()
{
    FList.clear();
}

void TDLListData::Delete(int index)
{
    if (index < 0 || index >= GetCount())
        listIndexError(index);
    FList.erase(FList.begin() + index);
}

int TDLListData::Append(std::unique_ptr<TDLRecData> item)
{
    FList.push_back(std::move(item));
    // The new count, not the index: the first record appended returns 1 and sits at index 0.
    return GetCount();
}

void TDLListData::Insert(int index, std::unique_ptr<TDLRecData> item)
{
    // An index equal to the count is valid and adds at the end.
    if (index < 0 || index > GetCount())
        listIndexError(index);
    FList.insert(FList.begin() + index, std::move(item));
}

void TDLListData::Sort(const TField *field, bool ascending)
{
    if (!field)
        return;
    FSortField = field;
    FAscending = ascending;
    std::stable_sort(FList.begin(), FList.end(),
                     [field, ascending](const std::unique_ptr<TDLRecData> &a, const std::unique_ptr<TDLRecData> &b) {
                         // Strict comparison both ways: equal records give false, so a descending
                         // sort keeps their order too.
                         const int c = a->CompareTo(*b, field);
                         return ascending ? c < 0 : c > 0;
                     });
}

} // namespace vmx
