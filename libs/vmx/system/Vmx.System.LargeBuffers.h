#pragma once
// Buffers of many megabytes that are filled once, right after they are made: a file read whole
// and its decoded text. Backed by ordinary 4 KB pages, every page costs a fault on that first
// write, and on a busy machine the faults cost more than the copy itself; where the system
// hands out huge pages on request, these buffers ask for them.
#include <QByteArray>
#include <QString>

namespace vmx {

// Uninitialised, Size bytes.
QByteArray NewLargeByteArray(qsizetype Size);
// Uninitialised, Size characters.
QString NewLargeString(qsizetype Size);

} // namespace vmx
