#pragma once
// The program's own folder rule: its data live in "Taviro/<edition folder>/" under the system
// data folders, or beside the program in portable mode ([Settings] Portable in the ini file).
#include "Vmx.AppFolders.h"

namespace vmx {

// One fixed name for the edition, the major version and the build's word size.
QString GetEditionFolder();
// "Taviro/" + the edition folder + "/".
QString GetProductAppDir();

// Reads [Settings] Portable from the ini file beside the program (default off).
bool ReadPortableSetting();
// The portable flag read at start-up.
bool IsPortableMode();

// The all-users and per-user data folders under the portable flag, ending in "/".
QString GetCommonDataFolder();
QString GetUserDataFolder();

class TTaviroAppFolders : public TAppFolders
{
public:
    bool IsPortable() const override;
    QString GetAppDir() const override;
};

namespace taviro_folders {
// Reads the portable flag and installs a TTaviroAppFolders as the folder object. Runs right
// after app_folders::initialize().
void initialize();
void finalize();
} // namespace taviro_folders

} // namespace vmx
