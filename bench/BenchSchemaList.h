#pragma once
// What the schema-tree benchmarks share: a file's schema model read into an open-database list.
#include "Taviro.MetadataList.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <algorithm>
#include <memory>

namespace bench {

// Reads the database's schema into a new schema component that the list then owns, keeping in
// best the shortest read so far as Clock measures it (wall or CPU time).
template <class Clock>
vmx::TDLSQLiteMetadata *loadSchema(taviro::TMetadataList &list, vmx::TDLSQLiteDatabaseExt &database, double &best)
{
    auto owned = std::make_unique<vmx::TDLSQLiteMetadata>();
    vmx::TDLSQLiteMetadata *metadata = owned.get();
    Clock timer;
    metadata->SetDatabase(&database);
    metadata->Refresh();
    best = std::min(best, timer.seconds());
    list.Add(owned.release());
    return metadata;
}

} // namespace bench
