#pragma once
// The MD5 digest of a file.
#include <QString>

namespace vmx {

// 32 upper-case hexadecimal digits; the file is read in blocks of 65,536 bytes. A file that
// cannot be opened or read raises EFileError.
QString FileMD5(const QString &fileName);

} // namespace vmx
