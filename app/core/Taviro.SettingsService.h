#pragma once
// The life of the one settings object: made and registered as the service of every settings
// interface at start-up, filled from the settings file and repaired, written back at the end.
//
// The file may hold months of a user's set-up and keys, so: it is replaced atomically and
// readable by its owner only; a file that cannot be read in full is copied aside as
// "Settings.json.<yyyyMMdd-HHmmss>.damaged" (never replacing an earlier copy) before anything
// else happens; one member or list item that cannot be read costs only itself.
#include <QString>

namespace taviro {

class TTaviroSettings;

// The settings object; exists between taviro::core::initialize() and finalize().
TTaviroSettings &GetSettings();

// "<user data folder>Settings/Settings.json" and the all-users one.
QString UserSettingsFileName();
QString CommonSettingsFileName();

// Fills the object from the file; false when there is no such file. Problems are logged.
bool ReadSettingsFile(TTaviroSettings &settings, const QString &fileName);
// Writes the object as one line of ASCII JSON and a line feed, replacing the file at once and
// creating its folder. Raises "Failed to create folder: <folder>/" or the file error; the old
// file is then left as it was.
void WriteSettingsFile(const TTaviroSettings &settings, const QString &fileName);

// The per-user file, else the all-users file, then the repairs a file may need.
void LoadSettings();
// The same for any object and files. An error in the per-user file ends the reading: the
// all-users file is read only when there is no per-user file.
void LoadSettings(TTaviroSettings &settings, const QString &userFileName, const QString &commonFileName);
// Writes the per-user file; raises as WriteSettingsFile.
void SaveSettings();
// The same on the writer thread, that the window need not wait for the disk; a failure is
// logged.
void QueueSaveSettings();
// For the end of the program: a failure is logged, never raised. Whether the file was written.
bool SaveSettingsAtExit(const TTaviroSettings &settings, const QString &fileName) noexcept;

namespace settings_service {
void initialize();
// Saves (a failure is logged, never raised) and frees the object.
void finalize();
} // namespace settings_service

} // namespace taviro
