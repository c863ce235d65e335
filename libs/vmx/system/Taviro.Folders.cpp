/*
 * Derives the data folders from one portable flag that initialize reads from the ini file, and
 * installs a folder object that consults the same flag as the free functions here.
 */
#include "Taviro.Folders.h"

#include "Vmx.IniFile.h"
#include "Vmx.System.AppFolders.h"

#include <atomic>

#ifndef TAVIRO_VERSION_MAJOR
#error "TAVIRO_VERSION_MAJOR is set by the build"
#endif

namespace vmx {

namespace {
// Set once at start-up, read afterwards.
std::atomic<bool> g_portable{false};
} // namespace

QString GetEditionFolder()
{
    // A pointer size of 8 bytes gives 8 * 8, so the name ends in "-64bit".
    return QStringLiteral("Standard-%1-%2bit").arg(TAVIRO_VERSION_MAJOR).arg(QT_POINTER_SIZE * 8);
}

QString GetProductAppDir()
{
    return QStringLiteral("Taviro/") + GetEditionFolder() + u'/';
}

bool ReadPortableSetting()
{
    return TIniFile(GetIniFileName()).ReadBool(QStringLiteral("Settings"), QStringLiteral("Portable"), false);
}

bool IsPortableMode()
{
    return g_portable.load();
}

QString GetCommonDataFolder()
{
    return IsPortableMode() ? GetProgramFolder() : GetCommonAppDataFolder() + GetProductAppDir();
}

QString GetUserDataFolder()
{
    return IsPortableMode() ? GetProgramFolder() : GetUserAppDataFolder() + GetProductAppDir();
}

bool TTaviroAppFolders::IsPortable() const
{
    return IsPortableMode();
}

QString TTaviroAppFolders::GetAppDir() const
{
    return GetProductAppDir();
}

namespace taviro_folders {

void initialize()
{
    // Stored before the object is installed, because its IsPortable reads this flag on each call
    // and would otherwise still see the default false.
    g_portable.store(ReadPortableSetting());
    SetAppFolders(std::make_shared<TTaviroAppFolders>());
}

void finalize()
{
    g_portable.store(false);
}

} // namespace taviro_folders

} // namespace vmx
