#include "Vmx.System.FileTools.h"

#include "Vmx.TaskPool.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <csignal>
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

qint64 FileSizeByName(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.isFile() ? info.size() : 0;
}

namespace {

// What the process holds of a file: a readable descriptor of it, or only descriptors that
// cannot be read through (write-only), or none.
struct THeldDescriptor
{
    bool held = false;
    int readable = -1;
};

THeldDescriptor heldDescriptorOf(const struct stat &file)
{
    THeldDescriptor result;
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return result;
    const int own = ::dirfd(fds);
    while (const dirent *entry = ::readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || fd == own)
            continue;
        struct stat held{};
        if (::fstat(int(fd), &held) != 0 || held.st_dev != file.st_dev || held.st_ino != file.st_ino)
            continue;
        result.held = true;
        const int flags = ::fcntl(int(fd), F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY) {
            result.readable = int(fd);
            break;
        }
    }
    ::closedir(fds);
    return result;
}

// Reads a file through a descriptor the process already holds, at its own offsets (pread), so
// that the descriptor's position, which its owner may rely on, never moves and the descriptor
// is never closed. Each read checks that the number still names the same file: its owner may
// have closed it and another file been opened under the number meanwhile.
class THeldFileReader : public QIODevice
{
public:
    THeldFileReader(int fd, const struct stat &file) : m_fd(fd), m_dev(file.st_dev), m_ino(file.st_ino) {}

    bool isSequential() const override { return false; }
    bool Failed() const { return m_failed; }
    qint64 size() const override
    {
        struct stat now{};
        return sameFile(now) ? qint64(now.st_size) : 0;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 n;
        do
            n = ::pread(m_fd, data, size_t(maxSize), off_t(pos()));
        while (n < 0 && errno == EINTR);
        struct stat now{};
        if (n < 0 || !sameFile(now)) {
            m_failed = true;
            setErrorString(tr("The file is in use."));
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool sameFile(struct stat &now) const
    {
        return ::fstat(m_fd, &now) == 0 && now.st_dev == m_dev && now.st_ino == m_ino;
    }

    int m_fd;
    dev_t m_dev;
    ino_t m_ino;
    bool m_failed = false;
};

} // namespace

std::unique_ptr<QIODevice> OpenFileForReading(const QString &fileName)
{
    const QByteArray native = QFile::encodeName(fileName);
    struct stat info{};
    if (::stat(native.constData(), &info) == 0) {
        const THeldDescriptor held = heldDescriptorOf(info);
        if (held.readable >= 0) {
            auto reader = std::make_unique<THeldFileReader>(held.readable, info);
            reader->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            return reader;
        }
        if (held.held)
            throwFileError("Cannot open file \"%1\". %2", fileName, tr("The file is in use."));
    }
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly))
        throwFileError("Cannot open file \"%1\". %2", fileName, file->errorString());
    return file;
}

bool FileHeldOpen(const QString &fileName)
{
    struct stat info{};
    return ::stat(QFile::encodeName(fileName).constData(), &info) == 0 && heldDescriptorOf(info).held;
}

void CheckFileNotHeldOpen(const QString &fileName)
{
    if (FileHeldOpen(fileName))
        throwFileError("Cannot open file \"%1\". %2", fileName, tr("The file is in use."));
}

QByteArray ReadFileBytes(const QString &fileName, qint64 maxBytes)
{
    const std::unique_ptr<QIODevice> file = OpenFileForReading(fileName);
    const QByteArray bytes = maxBytes < 0 ? file->readAll() : file->read(maxBytes);
    if (const auto *held = dynamic_cast<const THeldFileReader *>(file.get()); held && held->Failed())
        throwFileError("Cannot open file \"%1\". %2", fileName, file->errorString());
    return bytes;
}

namespace {

// How far the reading thread is; it lives while either it or its caller holds it, since a
// reading given up is not waited for.
struct TPieceReading
{
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{-1};
    QByteArray bytes;
};

// Small enough that a given-up reading or writing of a slow file ends soon, large enough that a
// local file is read or written at the disk's pace.
constexpr qint64 FilePieceBytes = qint64(1) << 20;

void readPieces(TPieceReading &reading, const QString &fileName, const TApartWork &work)
{
    const std::unique_ptr<QIODevice> file = OpenFileForReading(fileName);
    const qint64 total = file->isSequential() ? -1 : file->size();
    reading.total = total;
    QByteArray bytes;
    if (total > 0)
        bytes.reserve(total);
    qint64 done = 0;
    const auto failed = [&] {
        if (const auto *held = dynamic_cast<const THeldFileReader *>(file.get()); held && held->Failed())
            throwFileError("Cannot open file \"%1\". %2", fileName, file->errorString());
        throwFileError("Cannot read file \"%1\". %2", fileName, file->errorString());
    };
    while (!work.GivenUp()) {
        qint64 n;
        if (total >= 0 && done >= total) {
            // The size told is read; a file that grew meanwhile is read on, without first
            // growing the buffer by a whole piece for the end that is most likely there.
            char more[4096];
            n = file->read(more, sizeof more);
            if (n > 0)
                bytes.append(more, n);
        } else {
            const qint64 want = total >= 0 ? std::min(FilePieceBytes, total - done) : FilePieceBytes;
            bytes.resize(done + want);
            n = file->read(bytes.data() + done, want);
        }
        if (n < 0)
            failed();
        done += n;
        reading.done = done;
        if (n == 0)
            break;
    }
    bytes.resize(done);
    reading.bytes = std::move(bytes);
}

// A file that is no regular one (a named pipe, a device) is written into as it is: renaming a
// new file over it would put a plain file in its place.
bool isSpecialFile(const QString &fileName)
{
    struct stat info{};
    return ::stat(QFile::encodeName(fileName).constData(), &info) == 0 && !S_ISREG(info.st_mode)
           && !S_ISDIR(info.st_mode);
}

void writePieces(const QByteArray &bytes, const QString &fileName, std::atomic<qint64> &done, TApartWork &work)
{
    std::unique_ptr<QFileDevice> file;
    if (isSpecialFile(fileName)) {
        // A pipe whose reader went away makes the write fail, not end the process (the thread
        // is this work's own).
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        file = std::make_unique<QFile>(fileName);
    } else
        file = std::make_unique<QSaveFile>(fileName);
    auto *saving = dynamic_cast<QSaveFile *>(file.get());
    // Unbuffered: a buffered write that the disk cuts short still commits, truncated.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throwFileError("Cannot create file \"%1\". %2", fileName, file->errorString());
    // Stopped or failed, the temporary copy goes and the user's file stays as it was.
    auto cancel = qScopeGuard([saving] {
        if (saving)
            saving->cancelWriting();
    });
    while (done < bytes.size() && !work.GivenUp()) {
        const qint64 want = std::min(FilePieceBytes, bytes.size() - done.load());
        if (file->write(bytes.constData() + done, want) != want)
            throwFileError("Cannot write file \"%1\". %2", fileName, file->errorString());
        done += want;
    }
    if (!work.Commit())
        return;
    cancel.dismiss();
    if (saving && (saving->size() != bytes.size() || !saving->commit())) {
        const QString reason = saving->errorString();
        saving->cancelWriting();
        throwFileError("Cannot write file \"%1\". %2", fileName, reason);
    }
}

} // namespace

std::optional<QByteArray> ReadFileBytes(const QString &fileName, const std::function<bool(qint64, qint64)> &step)
{
    auto reading = std::make_shared<TPieceReading>();
    if (!RunApart([reading, fileName](TApartWork &work) { readPieces(*reading, fileName, work); },
                  [&] { return step(reading->done, reading->total); }))
        return std::nullopt;
    return std::move(reading->bytes);
}

bool SaveBytesToFile(const QByteArray &bytes, const QString &fileName, const std::function<bool(qint64, qint64)> &step)
{
    auto done = std::make_shared<std::atomic<qint64>>(0);
    return RunApart([bytes, fileName, done](TApartWork &work) { writePieces(bytes, fileName, *done, work); },
                    [&] { return step(*done, bytes.size()); });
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
    if (isSpecialFile(fileName)) {
        // A pipe whose reader went away makes the write fail, not end the process; a signal it
        // raised meanwhile is taken before the calling thread's mask is put back.
        sigset_t pipe;
        sigset_t before;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &before);
        auto restore = qScopeGuard([&] {
            const timespec now{};
            while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
            }
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        });
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throwFileError("Cannot create file \"%1\". %2", fileName, file.errorString());
        if (file.write(bytes) != bytes.size())
            throwFileError("Cannot write file \"%1\". %2", fileName, file.errorString());
        return;
    }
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
    return TextOfFileBytes(ReadFileBytes(fileName), encoding);
}

QString TextOfFileBytes(const QByteArray &bytes, TEncodingPtr &encoding)
{
    if (!encoding) {
        QBuffer stream;
        stream.setData(bytes);
        stream.open(QIODevice::ReadOnly);
        encoding = EncodingDetector().GetStreamEncoding(stream);
    }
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
