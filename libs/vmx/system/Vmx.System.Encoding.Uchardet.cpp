#include "Vmx.System.Encoding.Uchardet.h"

#include "Vmx.System.FileTools.h"

#include <QFile>
#include <QFileInfo>

#include <uchardet/uchardet.h>

#include <memory>

namespace vmx {

namespace {

constexpr int kWindows1252 = 1252;

// uchardet names UTF-16 for text that merely starts like it; real UTF-16 puts a zero byte
// beside nearly every carriage return, so text whose carriage returns mostly follow
// other low bytes is single-byte text after all.
bool looksLikeFalseUtf16(const char *buffer, qint64 size)
{
    qint64 zeros = 0;
    qint64 lowBytes = 0;
    for (qint64 k = 0; k + 1 < size; ++k) {
        if (buffer[k + 1] != 13)
            continue;
        const auto byte = quint8(buffer[k]);
        if (byte == 0)
            ++zeros;
        if (byte < 0x50)
            ++lowBytes;
    }
    return 10 * zeros < lowBytes;
}

// UTF-16 without a byte-order mark, by where its zero bytes stand: text of the Latin scripts
// has a zero high byte in most of its code units, while text in any 8-bit encoding holds no
// zero byte at all. 1200 for little-endian, 1201 for big-endian, 0 for neither.
int utf16WithoutBom(const char *buffer, qint64 size)
{
    if (size < 4 || size % 2 != 0)
        return 0;
    qint64 evenZeros = 0;
    qint64 oddZeros = 0;
    for (qint64 k = 0; k < size; k += 2) {
        evenZeros += buffer[k] == 0;
        oddZeros += buffer[k + 1] == 0;
    }
    const qint64 units = size / 2;
    if (2 * oddZeros >= units && evenZeros * 10 < oddZeros)
        return 1200;
    if (2 * evenZeros >= units && oddZeros * 10 < evenZeros)
        return 1201;
    return 0;
}

// True for bytes that hold at least one multi-byte UTF-8 character and nothing that is not
// UTF-8 (a character cut at the end of the sample is allowed). uchardet guesses a single-byte
// code page for short UTF-8 text; reading UTF-8 that way, and saving it back, loses characters.
bool isMultiByteUtf8(const char *buffer, qint64 size)
{
    const auto *p = reinterpret_cast<const quint8 *>(buffer);
    bool multiByte = false;
    qint64 i = 0;
    while (i < size) {
        const quint8 lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length;
        quint8 low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if (i + k >= size)
                return multiByte; // cut by the end of the sample
            const quint8 byte = p[i + k];
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF))
                return false;
        }
        multiByte = true;
        i += length;
    }
    return multiByte;
}

int detectCodePage(const char *buffer, qint64 size)
{
    if (!buffer)
        return 65001;
    // uchardet takes such text for a single-byte code page, whose zero characters then stop
    // every reader.
    if (const int utf16 = utf16WithoutBom(buffer, size))
        return utf16;
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                       uchardet_delete);
    uchardet_handle_data(detector.get(), buffer, size_t(size));
    uchardet_data_end(detector.get());
    const char *charset = uchardet_get_charset(detector.get());
    const QByteArrayView sample(buffer, size);
    const int codePage = CharsetToCodePage(charset ? charset : "", sample);
    if (codePage != 65001 && isMultiByteUtf8(buffer, size))
        return 65001;
    if ((codePage == 1200 || codePage == 1201) && looksLikeFalseUtf16(buffer, size))
        return kWindows1252;
    return codePage;
}

// UTF-8 text keeps a byte-order mark only when it came with one, so that saving a plain file
// back does not put three stray bytes in front of it.
TEncodingPtr encodingForSample(const char *buffer, qint64 size)
{
    const int codePage = detectCodePage(buffer, size);
    if (codePage == 65001 && !QByteArrayView(buffer, size).startsWith("\xEF\xBB\xBF"))
        return TEncoding::Default();
    return CodePageToEncoding(codePage);
}

} // namespace

TEncodingPtr TEncodingDetectorUchardet::GetStreamEncoding(QIODevice &stream) const
{
    const qint64 size = stream.size();
    if (size <= 0)
        return TEncoding::Default();
    const qint64 position = stream.pos();
    const QByteArray sample = stream.read(std::min(size, MaxSampleSize));
    if (!stream.isSequential())
        stream.seek(position);
    return encodingForSample(sample.constData(), sample.size());
}

TEncodingPtr TEncodingDetectorUchardet::GetFileEncoding(const QString &fileName) const
{
    if (!QFileInfo::exists(fileName))
        return TEncodingDetector::GetFileEncoding(fileName);
    const QByteArray sample = ReadFileBytes(fileName, MaxSampleSize);
    if (sample.isEmpty())
        return TEncoding::Default();
    return encodingForSample(sample.constData(), sample.size());
}

TEncodingPtr TEncodingDetectorUchardet::GetBytesEncoding(const char *buffer, qint64 size) const
{
    if (size <= 0)
        return TEncoding::Default();
    TEncodingPtr encoding = encodingForSample(buffer, size);
    if (encoding->GetMaxByteCount(0) == 4)
        return TEncoding::Unicode();
    return encoding;
}

const TEncodingDetectorUchardet &TEncodingDetectorUchardet::Instance()
{
    static const TEncodingDetectorUchardet detector;
    return detector;
}

void InstallUchardetEncodingDetector()
{
    SetEncodingDetector(TEncodingDetectorUchardet::Instance());
}

} // namespace vmx
