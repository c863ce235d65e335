#pragma once
// Whole-file text with an encoding and byte-order mark, and the size of a file.
#include "Vmx.Exceptions.h"
#include "Vmx.System.Encoding.h"

#include <QFileDevice>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vmx {

// A file could not be opened, created, read or written; the message names the file and the
// system's reason.
class EFileError : public Exception
{
public:
    using Exception::Exception;
};

// The one way to read a file named by the user. Closing any descriptor of a file drops every
// POSIX lock the process holds on it, SQLite's included, and another process may then write
// into a transaction in progress. So a file the process already has open (a database, its log
// or its shared memory) is read through a descriptor it holds, which is never closed; a file it
// holds only for writing is refused. Raises EFileError "Cannot open file "<name>". <reason>".
std::unique_ptr<QIODevice> OpenFileForReading(const QString &fileName);

// For what must open the file itself (the loader of a library): whether the process holds the
// file open, and the same EFileError, "The file is in use.", when it does.
bool FileHeldOpen(const QString &fileName);
void CheckFileNotHeldOpen(const QString &fileName);

// For what writes a file the user names: raises EFileError "Cannot write file "<name>". <reason>"
// when the file is one a database of the process holds open (of any connection, attached or not,
// read-write or read-only), its log or shared memory, or the rollback journal, log or shared
// memory of such a file. A file the process holds open for writing counts as such. A new file
// renamed over a database takes its name and SQLite refuses to write on; one renamed over its log
// cuts off the frames the log holds, and SQLite deletes it by name when it closes; a file put where
// its journal goes is taken for a journal a crash left and removed; writing into any of them would
// change them under SQLite's feet. Links and other names of the same file count as that file. A
// named pipe or a device is not judged.
void CheckFileFreeToReplace(const QString &fileName);

// 0 when there is no such file.
qint64 FileSizeByName(const QString &fileName);

// The first maxBytes bytes of the file (all of them when maxBytes is negative), read as
// OpenFileForReading does, or raises EFileError.
QByteArray ReadFileBytes(const QString &fileName, qint64 maxBytes = -1);
// The whole file, for one that may take seconds to read: it is opened and read on a thread of
// its own, and the calling thread calls Step every few milliseconds meanwhile with the bytes read
// so far and the file's size (-1 when a pipe or device cannot tell). When Step answers false
// the reading is given up (the thread ends at its next piece, or when its source gives one) and
// nothing is answered. Raises EFileError as ReadFileBytes does, and "Cannot read file "<name>".
// <reason>" for a read that fails midway.
std::optional<QByteArray> ReadFileBytes(const QString &fileName, const std::function<bool(qint64, qint64)> &step);

// No encoding: UTF-8 with its byte-order mark. Text that encodes to no bytes writes nothing,
// not even the mark.
void SaveStringToStream(const QString &text, QIODevice &stream, const TEncoding *encoding = nullptr);
// Replaces the file atomically: a failed save leaves the old file as it was. Both, and
// SaveBytesToFile, refuse a file as CheckFileFreeToReplace does, with nothing written.
void SaveStringToFile(const QString &text, const QString &fileName, const TEncoding *encoding = nullptr);
// The same for bytes. Permissions, when given, are those of the new file whatever the old
// file had. A named pipe or a device is written into as it is.
void SaveBytesToFile(const QByteArray &bytes, const QString &fileName,
                     std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Of a file the program writes in its own folders: settings, typed text and logs may hold what
// only their owner should read.
inline constexpr QFileDevice::Permissions PrivateFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The same for bytes that may take seconds to write: written in pieces on a thread of its own
// while the calling thread calls Step every few milliseconds with the bytes written so far and
// their number. When Step answers false the save is given up: the temporary copy is removed and
// the file stays as it was, and false is answered. A named pipe or a device is written into as
// it is. Raises "Cannot create file "<name>". <reason>" or "Cannot write file "<name>". <reason>"
// with the file as it was.
bool SaveBytesToFile(const QByteArray &bytes, const QString &fileName, const std::function<bool(qint64, qint64)> &step);

// The encoding whose byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE) begins bytes; null when none.
const TEncodingPtr &EncodingFromByteOrderMark(QByteArrayView bytes);

// Reads from the current position to the end. No encoding: a UTF-8, UTF-16 LE or UTF-16 BE
// byte-order mark chooses the encoding, else the system's ANSI encoding. The mark is skipped
// (with an encoding given, only that encoding's own mark).
QString LoadStringFromStream(QIODevice &stream, const TEncoding *encoding = nullptr);
// No encoding given (encoding is null): the installed detector chooses one and hands it back.
QString LoadStringFromFile(const QString &fileName, TEncodingPtr &encoding);
QString LoadStringFromFile(const QString &fileName);
// The same for the bytes of a file read before: the detector looks at their start as it looks at
// the file's.
QString TextOfFileBytes(const QByteArray &bytes, TEncodingPtr &encoding);
// The same for text a user edits and saves back: raises EFileError when the file's bytes are
// not text that the encoding gives back unchanged (a NUL, a sequence the encoding does not
// hold), since saving such a text would replace the bytes it could not show.
QString LoadEditableTextFile(const QString &fileName, TEncodingPtr &encoding);
// The text of the file split into lines at CR LF, LF or CR; a final line break adds no line.
void LoadStringsFromFile(QStringList &strings, const QString &fileName);

} // namespace vmx
