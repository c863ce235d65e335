#pragma once
// The descriptions of the extensions that matter to one database: the driver's automatic ones
// and those loaded into its connection. The list brings itself up to date in place and inspects
// an extension only when it first describes it, since each inspection loads the library again.
#include "Vmx.SQLite3.Extensions.h"

namespace vmx {
class TDLSQLiteDatabaseExt;
class TSQLite3DriverHackExtensionDetail;
} // namespace vmx

namespace vmx::taviro {

class TExtensionList : public TVmxObjectList<TSQLiteExtensionInfo>
{
    Q_OBJECT
public:
    explicit TExtensionList(QObject *parent = nullptr);

    // File names compare exactly, entry points ignoring letter case.
    TSQLiteExtensionInfo *FindInfo(const QString &FileName, const QString &EntryPoint) const;

    // From a connection: when its driver inspects, that driver's automatic extensions and then
    // the extensions loaded into the connection; otherwise (Database nullptr included) the
    // process driver's automatic extensions only. The process driver must then be an
    // inspecting one, else "Invalid class typecast". Whether anything changed.
    bool Update(const TDLSQLiteDatabaseExt *Database);
    // Drops what NewList lacks, copies Auto and Loaded, and describes (inspecting through
    // Driver) only what is new. Whether anything changed.
    bool MergeFrom(const TExtensionList &NewList, TSQLite3DriverHackExtensionDetail &Driver);
};

} // namespace vmx::taviro
