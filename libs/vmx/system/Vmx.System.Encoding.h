#pragma once
// Text encodings named by code page, and the one process-wide encoding detector.
// UTF-8/16/32 are converted by Qt, every other code page through iconv; the system's ANSI
// code page is UTF-8.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class QIODevice;

namespace vmx {

// Turns a byte stream into text chunk by chunk. A sequence cut at the end of one chunk is
// kept and completed by the next, so chunks may be cut anywhere; invalid bytes become U+FFFD.
class TTextDecoder
{
public:
    virtual ~TTextDecoder();
    // Appends the characters of bytes (and of whatever was kept from before) to out.
    virtual void Decode(QByteArrayView bytes, QString &out) = 0;
};

// An encoding is immutable once made, so one object may serve any number of readers and
// threads; it is shared through TEncodingPtr.
class TEncoding
{
public:
    virtual ~TEncoding();

    int CodePage() const { return m_codePage; }
    // The charset name, as iconv and uchardet spell it ("UTF-8", "WINDOWS-1251", ...).
    const QByteArray &Name() const { return m_name; }
    // The byte-order mark written before saved text; empty when the encoding has none.
    const QByteArray &GetPreamble() const { return m_preamble; }
    // Characters that cannot be written in the encoding become '?'.
    virtual QByteArray GetBytes(QStringView text) const = 0;
    // For text that must not change on the way: -1 with the bytes in out when every character
    // can be written, else the position of the first that cannot (a lone surrogate included),
    // out then undefined.
    virtual qsizetype GetBytesExact(QStringView text, QByteArray &out) const = 0;
    // A byte-order mark in bytes is decoded like any character (U+FEFF).
    virtual QString GetString(QByteArrayView bytes) const = 0;
    // Bytes that charCount characters can take at most, counting one character more for a
    // sequence left open: GetMaxByteCount(0) is the size of the longest character.
    int GetMaxByteCount(int charCount) const { return (charCount + 1) * m_maxCharSize; }
    virtual std::unique_ptr<TTextDecoder> CreateDecoder() const = 0;

    // Shared encodings. UTF8 writes the UTF-8 byte-order mark; Default is the system's ANSI
    // encoding, UTF-8 without a mark.
    static const std::shared_ptr<const TEncoding> &UTF8();
    static const std::shared_ptr<const TEncoding> &Default();
    static const std::shared_ptr<const TEncoding> &Unicode();          // UTF-16 little-endian
    static const std::shared_ptr<const TEncoding> &BigEndianUnicode(); // UTF-16 big-endian
    // UTF-8 (with its mark) for text that must give back the very bytes it was read from: each
    // byte that starts no well-formed sequence (always one of 0x80 and above) becomes the lone
    // surrogate U+DC00 + the byte, which well-formed UTF-8 never yields, and such a surrogate is
    // written back as that byte. See IsKeptByte.
    static const std::shared_ptr<const TEncoding> &UTF8KeepingBytes();

    // The encoding of a code page, or nullptr when this system cannot convert it.
    static std::shared_ptr<const TEncoding> GetEncoding(int codePage);

protected:
    TEncoding(int codePage, QByteArray name, QByteArray preamble, int maxCharSize);

private:
    int m_codePage;
    QByteArray m_name;
    QByteArray m_preamble;
    int m_maxCharSize;
};

using TEncodingPtr = std::shared_ptr<const TEncoding>;

// Whether the unit at index of text is a byte that UTF8KeepingBytes kept (a lone surrogate
// U+DC80..U+DCFF); the byte is then the unit's low eight bits.
bool IsKeptByte(QStringView text, qsizetype index);

// The encoding of a code page; one this system cannot convert gives the system's ANSI
// encoding.
TEncodingPtr CodePageToEncoding(int codePage);

// The code page of a charset name as detectors report it (case-insensitive); 0 when unknown.
// Names without a byte order ("UTF-16", "UTF-32") take it from the byte-order mark at the start
// of sample, else little-endian. Pure ASCII is read as UTF-8, so that text added later can be
// saved in the same encoding without loss.
int CharsetToCodePage(QByteArrayView charset, QByteArrayView sample = {});

// Names the encoding of a file, a stream or bytes. The base detector answers UTF-8 (without a
// byte-order mark) to every question; the program installs a real one at start-up. Detectors are stateless singletons.
class TEncodingDetector
{
public:
    virtual ~TEncodingDetector();

    // Looks at the stream from its current position and, unless it is sequential, leaves it
    // where it was.
    virtual TEncodingPtr GetStreamEncoding(QIODevice &stream) const;
    virtual TEncodingPtr GetFileEncoding(const QString &fileName) const;
    virtual TEncodingPtr GetBytesEncoding(const char *buffer, qint64 size) const;

    // The base detector.
    static const TEncodingDetector &Base();
};

// Installs the process-wide detector. The base detector may be replaced once; replacing the
// replacement raises "Encoding detector already assigned".
void SetEncodingDetector(const TEncodingDetector &detector);
// Puts the base detector back (start-up and shut-down only).
void ResetEncodingDetector();
const TEncodingDetector &EncodingDetector();

TEncodingPtr GetFileEncoding(const QString &fileName);
TEncodingPtr GetBytesEncoding(const char *buffer, qint64 size);

} // namespace vmx
