#pragma once
// How a record store makes its records and their bookmarks, named without the stores: the
// connection tells its datasets which record class to use and needs to see no dataset for it.
#include <memory>

namespace vmx {

class TBookmarkData;
class TDLDataSetData;
class TDLRecData;

using TBookmarkDataClass = std::unique_ptr<TBookmarkData> (*)(TDLRecData *owner);
using TRecDataClass = std::unique_ptr<TDLRecData> (*)(TDLDataSetData *store, TBookmarkDataClass bookmarkClass);

} // namespace vmx
