#include "Vmx.System.FileTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

QString LoadStringFromStream(QIODevice &stream, const TEncoding *encoding)
{
    const QByteArray bytes = stream.readAll();
    if (bytes.isEmpty())
        return QString();
    QByteArrayView body(bytes);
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

QString LoadStringFromFile(const QString &fileName, TEncodingPtr &encoding)
{
    if (!encoding)
        encoding = GetFileEncoding(fileName);
    QFile file(fileName);
    OpenFileForReading(file);
    return LoadStringFromStream(file, encoding.get());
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
