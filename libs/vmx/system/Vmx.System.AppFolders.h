#pragma once
// Where the system keeps application data, and the facts about the running program that the
// folder rules need. Both come from an environment that tests replace.
#include <QString>

#include <functional>

namespace vmx {

struct AppEnvironment
{
    // The full path of the running program file.
    QString programPath;
    // The value of an environment variable; empty when it is not set.
    std::function<QString(const char *name)> variable;
};

// The real process: /proc/self/exe and the process environment.
AppEnvironment SystemAppEnvironment();
// The environment the folder functions read.
AppEnvironment CurrentAppEnvironment();
// Replaces it (one with an empty variable function restores the real one); returns the previous.
// Only while nothing else runs: at start-up or in a test.
AppEnvironment SetAppEnvironment(AppEnvironment environment);

// The program file's path, and the ini file beside it: that path plus ".ini".
QString GetProgramPath();
QString GetIniFileName();
// The program's folder with a trailing "/".
QString GetProgramFolder();

// The per-user data folder: $XDG_DATA_HOME, else $HOME/.local/share; with a trailing "/".
// Relative values are ignored, as the XDG rules say. Raises vmx::Exception when neither gives
// an absolute folder: data must never land in the current directory.
QString GetUserAppDataFolder();
// The all-users data folder: the first absolute entry of $XDG_DATA_DIRS, else /usr/local/share;
// with a trailing "/".
QString GetCommonAppDataFolder();

} // namespace vmx
