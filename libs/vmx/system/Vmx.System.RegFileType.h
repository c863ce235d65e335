#pragma once
// Registration of a file type with the user's desktop (freedesktop.org layout), per user:
//   $XDG_DATA_HOME/mime/packages/<type>.xml   shared-MIME package: the type
//                                             "application/x-<type>", its comment and one glob
//                                             per extension
//   $XDG_DATA_HOME/applications/<type>.desktop  starts the command with the file
//   $XDG_CONFIG_HOME/mimeapps.list            our line "application/x-<type>=<type>.desktop"
//                                             in [Default Applications]; other lines untouched
// update-mime-database and update-desktop-database run after a change when they are present.
#include <QString>
#include <QStringList>

namespace vmx {

// "application/x-" + typeName
QString FileTypeMimeName(const QString &typeName);
// The file names of the three places above.
QString FileTypePackageFile(const QString &typeName);
QString FileTypeDesktopFile(const QString &typeName);
QString MimeAppsListFile();

// The extension without dots, checked: an empty one, or one holding * ? [ ] / or a blank or
// control character, raises vmx::Exception "Invalid file extension".
QString CheckedFileExtension(const QString &extension);

// The command of a desktop entry that starts program with arguments: the program in double
// quotes, escaped as the desktop-entry format asks.
QString DesktopExecProgram(const QString &program);

// Adds the extension's glob to the type and makes command (a desktop-entry Exec prefix, see
// DesktopExecProgram) the type's default application, "%f" appended. An empty extension or
// command does nothing; an empty type name becomes the extension followed by "_auto_file".
// Files are rewritten only when their content changes. icon, when given, is the desktop
// entry's icon (a theme name or an image file).
void RegisterFileType(const QString &extension, const QString &typeName, const QString &description,
                      const QString &command, const QString &icon);
// Removes the extension's glob from the type; the type itself stays.
void UnregisterFileType(const QString &extension, const QString &typeName);
// Removes the type: its package, its desktop entry and our line in mimeapps.list.
void UnregisterFileTypeName(const QString &typeName);

// The extensions (".ext") the type's packages hold, in the user's and the system's data
// folders; a package that cannot be read is skipped.
QStringList FileTypeExtensions(const QString &typeName);
// Whether a package of the type exists, per user or system-wide.
bool FileTypeExists(const QString &typeName);
// The Exec line (desktop-entry escapes undone) of the type's default application as the
// user's and the system's mimeapps.list name it; empty when there is none.
QString FileTypeDefaultCommand(const QString &typeName);

} // namespace vmx
