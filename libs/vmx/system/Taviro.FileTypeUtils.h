#pragma once
// Questions about the desktop's file associations.
#include <QString>
#include <QStringList>

namespace vmx {

// The extensions (".ext") of the file type typeName whose files open with the program
// exeName: the type's globs, when the type's default application runs exeName with the file.
void GetAssociatedExtensions(QStringList &list, const QString &typeName, const QString &exeName);

} // namespace vmx
