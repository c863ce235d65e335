#include "Vmx.System.FileTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmx {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Vmx.System.FileTools", text);
}

[[noreturn]] void throwFileError(const char *format, const QString &fileName, const QString &reason)
{
    throw EFileError(tr(format).arg(fileName, reason));
}

void writeAll(QIODevice &stream, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (stream.write(bytes.data(), bytes.size()) != bytes.size())
        throw EFileError(tr("Stream write error") + QStringLiteral(". ") + stream.errorString());
}

} // namespace

void OpenFileForReading(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly))
        throwFileError("Cannot open file \"%1\". %2", file.fileName(), file.errorString());
}

qint64 FileSizeByName(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.isFile() ? info.size() : 0;
}

namespace {

// A readable descriptor of the process on the file (device, inode), or -1.
int heldDescriptorOf(const struct stat &file)
{
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    const int own = ::dirfd(fds);
    int found = -1;
    while (const dirent *entry = ::readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || fd == own)
            continue;
        struct stat held{};
        if (::fstat(int(fd), &held) != 0 || held.st_dev != file.st_dev || held.st_ino != file.st_ino)
            continue;
        const int flags = ::fcntl(int(fd), F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY) {
            found = int(fd);
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// Reads from offset 0 without moving the descriptor's position.
bool readAt(int fd, QByteArray &bytes, qint64 size)
{
    bytes.resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return true;
}

} // namespace

QByteArray ReadFileBytes(const QString &fileName, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(fileName);
    struct stat info{};
    if (::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode)) {
        const qint64 size = maxBytes < 0 ? qint64(info.st_size) : std::min(maxBytes, qint64(info.st_size));
        const int held = heldDescriptorOf(info);
        QByteArray bytes;
        struct stat still{};
        // The descriptor is checked again after the read: another thread may have closed it and
        // opened another file under its number meanwhile.
        if (held >= 0 && readAt(held, bytes, size) && ::fstat(held, &still) == 0 && still.st_dev == info.st_dev
            && still.st_ino == info.st_ino)
            return bytes;
        if (held >= 0)
            throwFileError("Cannot open file \"%1\". %2", fileName, tr("The file is in use."));
    }
    QFile file(fileName);
    OpenFileForReading(file);
    return maxBytes < 0 ? file.readAll() : file.read(maxBytes);
}

void SaveStringToStream(const QString &text, QIODevice &stream, const TEncoding *encoding)
{
    if (!encoding)
        encoding = TEncoding::UTF8().get();
    const QByteArray bytes = encoding->GetBytes(text);
    if (bytes.isEmpty())
        return;
    writeAll(stream, encoding->GetPreamble());
    writeAll(stream, bytes);
}

void SaveStringToFile(const QString &text, const QString &fileName, const TEncoding *encoding)
{
    if (!encoding)
        encoding = TEncoding::UTF8().get();
    QByteArray bytes = encoding->GetBytes(text);
    if (!bytes.isEmpty())
        bytes.prepend(encoding->GetPreamble());
    SaveBytesToFile(bytes, fileName);
}

void SaveBytesToFile(const QByteArray &bytes, const QString &fileName, std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(fileName);
    // Unbuffered: a buffered write that the disk cuts short still commits, truncated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throwFileError("Cannot create file \"%1\". %2", fileName, file.errorString());
    const bool written = (!permissions || file.setPermissions(*permissions))
                         && file.write(bytes) == bytes.size() && file.size() == bytes.size();
    if (!written || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throwFileError("Cannot write file \"%1\". %2", fileName, reason);
    }
}

const TEncodingPtr &EncodingFromByteOrderMark(QByteArrayView bytes)
{
    static const TEncodingPtr none;
    for (const TEncodingPtr *candidate : {&TEncoding::UTF8(), &TEncoding::Unicode(), &TEncoding::BigEndianUnicode()}) {
        if (bytes.startsWith((*candidate)->GetPreamble()))
            return *candidate;
    }
    return none;
}

namespace {

QString textOfBytes(QByteArrayView body, const TEncoding *encoding)
{
    if (body.isEmpty())
        return QString();
    if (!encoding) {
        encoding = EncodingFromByteOrderMark(body).get();
        if (!encoding)
            encoding = TEncoding::Default().get();
    }
    const QByteArray &preamble = encoding->GetPreamble();
    if (!preamble.isEmpty() && body.startsWith(preamble))
        body = body.sliced(preamble.size());
    return encoding->GetString(body);
}

} // namespace

QString LoadStringFromStream(QIODevice &stream, const TEncoding *encoding)
{
    return textOfBytes(stream.readAll(), encoding);
}


QString LoadStringFromFile(const QString &fileName, TEncodingPtr &encoding)
{
    if (!encoding)
        encoding = GetFileEncoding(fileName);
    const QByteArray bytes = ReadFileBytes(fileName);
    return textOfBytes(bytes, encoding.get());
}

QString LoadEditableTextFile(const QString &fileName, TEncodingPtr &encoding)
{
    if (!encoding)
        encoding = GetFileEncoding(fileName);
    const QByteArray bytes = ReadFileBytes(fileName);
    const QString text = textOfBytes(bytes, encoding.get());
    QByteArrayView body(bytes);
    const QByteArray &preamble = encoding->GetPreamble();
    if (!preamble.isEmpty() && body.startsWith(preamble))
        body = body.sliced(preamble.size());
    if (text.contains(QChar(0)) || encoding->GetBytes(text) != body)
        throwFileError("The file \"%1\" cannot be opened as text: %2", fileName,
                       tr("its bytes are not text in the %1 encoding, and saving it would change them.")
                           .arg(QString::fromLatin1(encoding->Name())));
    return text;
}

QString LoadStringFromFile(const QString &fileName)
{
    TEncodingPtr encoding;
    return LoadStringFromFile(fileName, encoding);
}

void LoadStringsFromFile(QStringList &strings, const QString &fileName)
{
    const QString text = LoadStringFromFile(fileName);
    strings.clear();
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        strings.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        strings.append(text.mid(start));
}

} // namespace vmx
