/*
 * Works out the program's own paths and the data folders from one replaceable AppEnvironment kept
 * behind a mutex. The path and folder functions take a copy of it through CurrentAppEnvironment,
 * so the lock is already released when a variable function runs. Folder results end in a slash, so
 * a caller can append a name directly.
 */
#include "Vmx.System.AppFolders.h"

#include "Vmx.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <optional>

namespace vmx {

namespace {

std::mutex g_environmentMutex;
// Filled on first use: nothing here runs before main().
std::optional<AppEnvironment> g_environment;

QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

AppEnvironment SystemAppEnvironment()
{
    AppEnvironment env;
    env.programPath = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    env.variable = [](const char *name) { return qEnvironmentVariable(name); };
    return env;
}

AppEnvironment CurrentAppEnvironment()
{
    std::lock_guard lock(g_environmentMutex);
    if (!g_environment)
        g_environment = SystemAppEnvironment();
    return *g_environment;
}

AppEnvironment SetAppEnvironment(AppEnvironment environment)
{
    std::lock_guard lock(g_environmentMutex);
    // When nothing was stored yet, the real environment is returned, so the result can be handed
    // back later to restore this state. The move leaves the stored object unusable until the next
    // line refills it under the same lock.
    AppEnvironment previous = g_environment ? std::move(*g_environment) : SystemAppEnvironment();
    g_environment = environment.variable ? std::move(environment) : SystemAppEnvironment();
    return previous;
}

QString GetProgramPath()
{
    return CurrentAppEnvironment().programPath;
}

QString GetIniFileName()
{
    return GetProgramPath() + QLatin1String(".ini");
}

QString GetProgramFolder()
{
    return withTrailingSlash(QFileInfo(GetProgramPath()).absolutePath());
}

QString GetUserAppDataFolder()
{
    // One copy serves both lookups, so a replacement in between cannot mix two environments.
    const AppEnvironment env = CurrentAppEnvironment();
    const QString dataHome = env.variable("XDG_DATA_HOME");
    // An unset variable reads as empty, which is not absolute, and so falls through to HOME.
    if (QDir::isAbsolutePath(dataHome))
        return withTrailingSlash(dataHome);
    const QString home = env.variable("HOME");
    if (QDir::isAbsolutePath(home))
        return withTrailingSlash(home) + QLatin1String(".local/share/");
    throw Exception(QStringLiteral(
        "Cannot find the per-user data folder: neither XDG_DATA_HOME nor HOME names an absolute folder"));
}

QString GetCommonAppDataFolder()
{
    const QString dirs = CurrentAppEnvironment().variable("XDG_DATA_DIRS");
    // For "share::/opt/data" the relative and the empty entries are passed over and the result is
    // "/opt/data/".
    for (const QString &dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            return withTrailingSlash(dir);
    }
    return QStringLiteral("/usr/local/share/");
}

} // namespace vmx
