#pragma once
// The one place the program's file and folder dialogs are built.
#include <QString>

#include <memory>

class QFileDialog;

namespace vmx {

// A dialog that learns a file's type and icon from its name and whether it is a folder, never
// by opening it. The toolkit's dialog, while it lists a folder or completes a typed name, would
// open each file there to look at its first bytes, and closing that descriptor drops every
// POSIX lock the process holds on the file: SQLite's locks on a database open in the program
// would be gone, and another process could write into the program's transaction.
std::unique_ptr<QFileDialog> NewFileDialog(const QString &caption = QString(), const QString &directory = QString());

} // namespace vmx
