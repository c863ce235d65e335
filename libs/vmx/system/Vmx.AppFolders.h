#pragma once
// The folder object: where the program keeps data for this user and for all users. A descendant
// changes the rule by overriding IsPortable and GetAppDir alone.
#include "Vmx.Guid.h"
#include "Vmx.ServiceFactory.h"

#include <QString>

#include <memory>

namespace vmx {

class IAppFolders
{
public:
    static constexpr Guid IID{"{9E11EBD3-F901-4349-920E-CE48531CCDAB}"};
    virtual ~IAppFolders();
    // The all-users data folder, ending in "/".
    virtual QString GetCommonDataPath() = 0;
    // The per-user data folder, ending in "/".
    virtual QString GetUserDataPath() = 0;
};

class TAppFolders : public IAppFolders
{
public:
    using Interfaces = InterfaceList<IAppFolders>;

    // Portable: the program's folder. Otherwise the system data folder plus GetAppDir().
    // Nothing is created; callers create what they write into.
    QString GetCommonDataPath() override;
    QString GetUserDataPath() override;

    virtual bool IsPortable() const;
    // The relative folder under a system data folder, ending in "/" unless empty.
    virtual QString GetAppDir() const;
};

// The process-wide folder object, fixed once the foundation has started.
std::shared_ptr<IAppFolders> AppFolders();
void SetAppFolders(std::shared_ptr<IAppFolders> folders);

namespace app_folders {
// Installs a plain TAppFolders; finalize releases the folder object.
void initialize();
void finalize();
} // namespace app_folders

} // namespace vmx
