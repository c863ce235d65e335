#pragma once
// The names a shared library offers to the programs that load it, read from its ELF dynamic
// symbol table instead of loading it: loading runs the library's initialisers, and a file the
// user merely points at has not earned that yet.
#include <QSet>
#include <QString>

namespace vmx {

// Fills Exports with the defined global and weak symbols of the dynamic symbol table. False,
// Exports then empty, when the file cannot be read or is not a shared object this process could
// load: wrong word size, byte order or machine, damaged headers, or no dynamic symbol table.
bool ReadSharedLibraryExports(const QString &fileName, QSet<QString> &exports);

} // namespace vmx
