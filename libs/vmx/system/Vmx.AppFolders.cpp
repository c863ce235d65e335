/*
 * Builds the data paths from two overridable answers, IsPortable and GetAppDir, and holds the
 * shared folder object behind a mutex, where a later SetAppFolders replaces the earlier object and
 * finalize leaves null.
 */
#include "Vmx.AppFolders.h"

#include "Vmx.System.AppFolders.h"

#include <mutex>

namespace vmx {

namespace {
std::mutex g_foldersMutex;
std::shared_ptr<IAppFolders> g_folders;
} // namespace

IAppFolders::~IAppFolders() = default;

bool TAppFolders::IsPortable() const
{
    return false;
}

QString TAppFolders::GetAppDir() const
{
    return {};
}

QString TAppFolders::GetCommonDataPath()
{
    if (IsPortable())
        return GetProgramFolder();
    const QString appDir = GetAppDir();
    return GetCommonAppDataFolder() + appDir;
}

QString TAppFolders::GetUserDataPath()
{
    if (IsPortable())
        return GetProgramFolder();
    const QString appDir = GetAppDir();
    return GetUserAppDataFolder() + appDir;
}

std::shared_ptr<IAppFolders> AppFolders()
{
    std::lock_guard lock(g_foldersMutex);
    // The copy made under the lock shares ownership, so a caller's object stays alive after
    // another one is installed.
    return g_folders;
}

void SetAppFolders(std::shared_ptr<IAppFolders> folders)
{
    std::lock_guard lock(g_foldersMutex);
    g_folders = std::move(folders);
}

namespace app_folders {

void initialize()
{
    SetAppFolders(std::make_shared<TAppFolders>());
}

void finalize()
{
    SetAppFolders(nullptr);
}

} // namespace app_folders

} // namespace vmx
