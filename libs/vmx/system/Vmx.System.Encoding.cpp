/*
 * Converts text to and from bytes for a numbered code page and holds the detector that callers ask
 * for an encoding. A code page is first offered to Qt's converters, then looked up in a table
 * whose rows name an iconv converter. Encoding objects carry no conversion state: whole-text calls
 * make their own converter, while reading by chunks goes through a decoder object that remembers
 * cut sequences between calls. A second UTF-8 encoding turns undecodable bytes into lone
 * surrogates and back. Detection goes through one atomic pointer, with the base detector answering
 * while nothing is installed.
 */
#include "Vmx.System.Encoding.h"

#include "Vmx.Exceptions.h"
#include "Vmx.System.DataConversion.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace vmx {

namespace {

constexpr int kUtf8 = 65001;
constexpr int kUtf16LE = 1200;
constexpr int kUtf16BE = 1201;
constexpr int kUtf32LE = 12000;
constexpr int kUtf32BE = 12001;

// ---- UTF-8/16/32 through Qt ---------------------------------------------------------------

class TQtTextDecoder final : public TTextDecoder
{
public:
    // Without the Stateless flag the decoder remembers a sequence cut between two calls;
    // ConvertInitialBom makes a leading mark come out as U+FEFF instead of being dropped.
    explicit TQtTextDecoder(QStringConverter::Encoding encoding)
        : m_decoder(encoding, QStringConverter::Flag::ConvertInitialBom)
    {
    }

    void Decode(QByteArrayView bytes, QString &out) override
    {
        const qsizetype start = out.size();
        // requiredSpace is an upper bound on the units to come. It must be reserved first, since
        // appendToBuffer writes without checking for room; the surplus is cut off below.
        out.resize(start + m_decoder.requiredSpace(bytes.size()));
        QChar *end = m_decoder.appendToBuffer(out.data() + start, bytes);
        // Measured from the start of the string, so the text that was in out before the call is
        // kept.
        out.truncate(end - out.constData());
    }

private:
    QStringDecoder m_decoder;
};

// The position of the first surrogate of text that is no half of a pair, passing over the bytes
// UTF8KeepingBytes keeps when keptBytes; -1 when there is none.
qsizetype firstLoneSurrogate(QStringView text, bool keptBytes)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The kept-byte test comes before the pair test, so a lone U+DC80..U+DCFF is passed over
        // only when the caller will write it back as a byte.
        if (!c.isSurrogate() || (keptBytes && IsKeptByte(text, i)))
            continue;
        // Steps over the low half as well, or the next round would report it as lone. D83D DE00
        // passes as one character; DE00 without a high surrogate before it is returned.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else
            return i;
    }
    return -1;
}

class TQtEncoding final : public TEncoding
{
public:
    TQtEncoding(int codePage, QByteArray name, QStringConverter::Encoding encoding,
                QByteArray preamble, int maxCharSize)
        : TEncoding(codePage, std::move(name), std::move(preamble), maxCharSize)
        , m_encoding(encoding)
    {
    }

    QByteArray GetBytes(QStringView text) const override
    {
        // A fresh encoder for each call keeps this const object usable from several threads. No
        // WriteBom flag is given, so the mark is left to whoever writes GetPreamble().
        QStringEncoder encoder(m_encoding, QStringConverter::Flag::Stateless);
        return encoder.encode(text);
    }

    qsizetype GetBytesExact(QStringView text, QByteArray &out) const override
    {
        // Qt's encoders would write a '?' (or, for UTF-16, the unit itself) for a lone
        // surrogate; every other character has its bytes in each of these encodings.
        if (const qsizetype lone = firstLoneSurrogate(text, false); lone >= 0)
            return lone;
        out = GetBytes(text);
        return -1;
    }

    QString GetString(QByteArrayView bytes) const override
    {
        // Stateless because the bytes are the whole text: no later call will complete a sequence
        // cut at the end.
        QStringDecoder decoder(m_encoding, QStringConverter::Flag::ConvertInitialBom
                                               | QStringConverter::Flag::Stateless);
        return decoder.decode(bytes);
    }

    std::unique_ptr<TTextDecoder> CreateDecoder() const override
    {
        return std::make_unique<TQtTextDecoder>(m_encoding);
    }

private:
    QStringConverter::Encoding m_encoding;
};

// ---- UTF-8 that keeps the bytes it cannot decode -------------------------------------------

// Appends the characters of bytes to out; a sequence cut at the end is left undecoded unless
// final, and its length returned.
qsizetype decodeKeepingBytes(QByteArrayView bytes, QString &out, bool final)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    // No byte gives more than one unit (a four-byte sequence gives two), so the units are
    // written in place, sparing a check of the room per character: scripts run to gigabytes.
    const qsizetype start = out.size();
    out.resize(start + n);
    // Taken after the resize, which may move the string's buffer.
    char16_t *const first = reinterpret_cast<char16_t *>(out.data()) + start;
    char16_t *o = first;
    qsizetype i = 0;
    qsizetype left = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most of a script is ASCII.
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            // The mask picks the top bit of each of the eight bytes, so one byte of 0x80 or above
            // sends the whole group to the slower path below. The test does not depend on byte
            // order.
            if (word & 0x8080808080808080ULL)
                break;
            for (int k = 0; k < 8; ++k)
                o[k] = char16_t(p[i + k]);
            o += 8;
            i += 8;
        }
        // The eight-byte loop may have used up the input exactly, and p[i] would then lie past its
        // end.
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            *o++ = char16_t(p[i++]);
            continue;
        }
        // A length of 0 is taken as a sequence cut off by the end of the bytes, a negative one as
        // malformed.
        const int length = Utf8SequenceLength(p + i, n - i);
        if (length == 0 && !final) {
            left = n - i;
            break;
        }
        // With final, a cut sequence lands here too. Only its first byte is kept and decoding
        // resumes at the next one, so a closing E2 82 becomes U+DCE2 U+DC82.
        if (length <= 0) {
            *o++ = char16_t(0xDC00 + p[i++]);
            continue;
        }
        // The shift strips the length bits from the lead byte and each later byte adds six bits.
        // For E2 82 AC the mask is 0x0F, and the code grows from 0x2 through 0x82 to 0x20AC.
        char32_t code = p[i] & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (p[i + k] & 0x3F);
        if (QChar::requiresSurrogates(code)) {
            *o++ = QChar::highSurrogate(code);
            *o++ = QChar::lowSurrogate(code);
        } else {
            *o++ = char16_t(code);
        }
        i += length;
    }
    out.truncate(start + (o - first));
    return left;
}

// Carries an unfinished sequence from one chunk to the next, so that its bytes are not mistaken
// for undecodable ones merely because the chunk ended there.
class TKeptBytesDecoder final : public TTextDecoder
{
public:
    void Decode(QByteArrayView bytes, QString &out) override
    {
        QByteArrayView input = bytes;
        if (!m_pending.isEmpty()) {
            m_pending.append(bytes);
            input = m_pending;
        }
        const qsizetype left = decodeKeepingBytes(input, out, false);
        // input may be a view of m_pending, so the tail is copied into a new array before the old
        // one is replaced.
        m_pending = QByteArray(input.data() + input.size() - left, left);
    }

private:
    QByteArray m_pending;
};

class TKeptBytesEncoding final : public TEncoding
{
public:
    // The size of 3 is per UTF-16 unit: a single unit needs at most three bytes, and a surrogate
    // pair needs four for its two units.
    TKeptBytesEncoding() : TEncoding(kUtf8, "UTF-8", "\xEF\xBB\xBF", 3) {}

    QByteArray GetBytes(QStringView text) const override
    {
        QByteArray out;
        out.reserve(text.size());
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A low surrogate that follows a high one is not a kept byte, so the text is never cut
            // through the middle of a pair.
            if (!IsKeptByte(text, i))
                continue;
            out += text.sliced(from, i - from).toUtf8();
            // The low eight bits are the byte itself: U+DCE2 gives back E2.
            out += char(text[i].unicode() & 0xFF);
            from = i + 1;
        }
        // The stretch after the last kept byte, or the whole text when there was none.
        out += text.sliced(from).toUtf8();
        return out;
    }

    qsizetype GetBytesExact(QStringView text, QByteArray &out) const override
    {
        if (const qsizetype lone = firstLoneSurrogate(text, true); lone >= 0)
            return lone;
        out = GetBytes(text);
        return -1;
    }

    QString GetString(QByteArrayView bytes) const override
    {
        QString out;
        // final is true as nothing follows these bytes: a sequence cut at the end is kept byte by
        // byte instead of being held back.
        decodeKeepingBytes(bytes, out, true);
        return out;
    }

    std::unique_ptr<TTextDecoder> CreateDecoder() const override { return std::make_unique<TKeptBytesDecoder>(); }
};

// ---- Every other code page through iconv ----------------------------------------------------

// iconv speaks UTF-16 in the machine's byte order when told the order explicitly.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char *kNativeUtf16 = "UTF-16LE";
#else
constexpr const char *kNativeUtf16 = "UTF-16BE";
#endif

// Owns one iconv descriptor and closes it once; a copy would close it a second time. A descriptor
// carries conversion state, so it must not be shared between two conversions at work.
class IconvHandle
{
public:
    IconvHandle(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (isValid())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle &) = delete;
    IconvHandle &operator=(const IconvHandle &) = delete;

    // iconv_open reports failure as (iconv_t)-1, not as a null pointer.
    bool isValid() const { return m_cd != iconv_t(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Decodes bytes into out with an open descriptor. Returns the number of bytes at the end that
// form an incomplete sequence (not consumed); invalid bytes become U+FFFD one by one.
qsizetype iconvDecode(iconv_t cd, QByteArrayView bytes, QString &out)
{
    // iconv's signature wants a non-const pointer, though it only advances it and does not write
    // to the input.
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    qsizetype used = out.size();
    // One byte gives at most one UTF-16 code unit in the common case; more room is made when
    // iconv asks for it.
    out.resize(used + bytes.size() + 16);
    while (inLeft > 0) {
        // Worked out anew in each round, because a resize in the previous one may have moved the
        // buffer.
        char *outPtr = reinterpret_cast<char *>(out.data() + used);
        size_t outLeft = size_t(out.size() - used) * sizeof(QChar);
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Updated before the result is looked at: iconv keeps what it converted ahead of an error,
        // and those units must not be overwritten.
        used = (outPtr - reinterpret_cast<char *>(out.data())) / qsizetype(sizeof(QChar));
        if (result != size_t(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() + qsizetype(inLeft) + 16);
        } else if (errno == EILSEQ) {
            // The bad byte may turn up just when the buffer is full, and U+FFFD needs a unit of
            // its own.
            if (used == out.size())
                out.resize(out.size() + qsizetype(inLeft) + 16);
            out[used++] = QChar(QChar::ReplacementCharacter);
            ++in;
            --inLeft;
        } else { // EINVAL: the sequence continues in the next chunk
            break;
        }
    }
    out.truncate(used);
    // Above zero only after the EINVAL exit; the other ways out of the loop have consumed all the
    // input.
    return qsizetype(inLeft);
}

class TIconvTextDecoder final : public TTextDecoder
{
public:
    // The descriptor stays open as long as the decoder lives, so the shift state of encodings such
    // as ISO-2022-JP carries over from chunk to chunk. m_kept holds only the bytes iconv has not
    // consumed.
    explicit TIconvTextDecoder(const QByteArray &name) : m_cd(kNativeUtf16, name.constData()) {}

    void Decode(QByteArrayView bytes, QString &out) override
    {
        if (!m_cd.isValid())
            return;
        QByteArrayView input = bytes;
        if (!m_kept.isEmpty()) {
            m_kept.append(bytes.data(), bytes.size());
            input = m_kept;
        }
        const qsizetype left = iconvDecode(m_cd.get(), input, out);
        // Copied out before m_kept is replaced, since input may be a view of it.
        m_kept = QByteArray(input.data() + input.size() - left, left);
    }

private:
    IconvHandle m_cd;
    QByteArray m_kept;
};

class TIconvEncoding final : public TEncoding
{
public:
    TIconvEncoding(int codePage, QByteArray name, int maxCharSize)
        : TEncoding(codePage, std::move(name), QByteArray(), maxCharSize)
    {
    }

    QByteArray GetBytes(QStringView text) const override
    {
        QByteArray out;
        encode(text, out, true);
        return out;
    }

    qsizetype GetBytesExact(QStringView text, QByteArray &out) const override
    {
        return encode(text, out, false);
    }

    QString GetString(QByteArrayView bytes) const override
    {
        QString out;
        // Opened for each call, as a descriptor kept in this const object would be shared by all
        // its users.
        IconvHandle cd(kNativeUtf16, Name().constData());
        if (cd.isValid() && iconvDecode(cd.get(), bytes, out) > 0)
            out += QChar(QChar::ReplacementCharacter); // the text ends inside a character
        return out;
    }

    std::unique_ptr<TTextDecoder> CreateDecoder() const override
    {
        return std::make_unique<TIconvTextDecoder>(Name());
    }

private:
    // A character the code page lacks (or a lone surrogate) is written as '?' with replace;
    // without, the conversion stops there and its position is returned. -1 when all went in.
    qsizetype encode(QStringView text, QByteArray &out, bool replace) const
    {
        IconvHandle cd(Name().constData(), kNativeUtf16);
        out.clear();
        if (!cd.isValid() || text.isEmpty())
            return -1;
        const char *begin = reinterpret_cast<const char *>(text.data());
        char *in = const_cast<char *>(begin);
        size_t inLeft = size_t(text.size()) * sizeof(QChar);
        qsizetype used = 0;
        out.resize(text.size() * 2 + 16);
        // Feeds input to iconv until it is consumed or refused, enlarging out whenever it is full.
        // It returns 0 or the errno of the refusal, and used goes on counting across calls, so the
        // text, each '?' and the closing reset follow one another in out.
        auto convert = [&](char **inPtr, size_t *inLeftPtr) {
            for (;;) {
                char *outPtr = out.data() + used;
                size_t outLeft = size_t(out.size() - used);
                const size_t result = iconv(cd.get(), inPtr, inLeftPtr, &outPtr, &outLeft);
                used = outPtr - out.data();
                if (result == size_t(-1) && errno == E2BIG) {
                    out.resize(out.size() * 2 + 16);
                    continue;
                }
                return result != size_t(-1) ? 0 : errno;
            }
        };
        while (inLeft > 0) {
            const int error = convert(&in, &inLeft);
            if (error == 0)
                break;
            // iconv stops with in at the character it refused, so the bytes passed give its index:
            // for "aЖ" into CP1252, in has moved by 2 and 1 is returned. A high surrogate at the
            // end of the text, refused as incomplete, is reported the same way.
            if (!replace)
                return qsizetype(in - begin) / qsizetype(sizeof(QChar));
            // The '?' goes through the same descriptor instead of being appended as a byte,
            // because in a shifted state, such as the two-byte mode of ISO-2022-JP, a bare 3F
            // would be read as part of another character.
            char16_t question = u'?';
            char *q = reinterpret_cast<char *>(&question);
            size_t qLeft = sizeof(question);
            convert(&q, &qLeft);
            const auto unit = *reinterpret_cast<const char16_t *>(in);
            // A surrogate pair is four bytes and yields one '?'. A high surrogate at the very end
            // has only two bytes left, and taking four would wrap the unsigned inLeft.
            const size_t skip = QChar::isHighSurrogate(unit) && inLeft >= 4 ? 4 : 2;
            in += skip;
            inLeft -= skip;
        }
        // Must come before the truncate, since the reset may itself write an escape sequence that
        // belongs to the text.
        convert(nullptr, nullptr); // back to the initial shift state
        out.truncate(used);
        return -1;
    }
};

// ---- Our table of charsets and code pages --------------------------------------------------

struct CharsetEntry
{
    const char *charset; // as detectors name it
    // Not unique: 65001 and 874 each stand in two rows, under different charset names.
    int codePage;
    const char *iconvName; // nullptr: converted by Qt
    // GetMaxByteCount multiplies by this: with 2, ten characters are given (10 + 1) * 2 = 22
    // bytes.
    int maxCharSize;
};

// Charset names must be in upper case, because CharsetToCodePage raises the name it is given
// before comparing. Rows without an iconv name serve that lookup only; GetEncoding has already
// answered for their code pages through makeQtEncoding.
constexpr CharsetEntry kCharsets[] = {
    {"UTF-8", kUtf8, nullptr, 3},
    {"ASCII", kUtf8, nullptr, 3},
    {"UTF-16LE", kUtf16LE, nullptr, 2},
    {"UTF-16BE", kUtf16BE, nullptr, 2},
    {"UTF-32LE", kUtf32LE, nullptr, 4},
    {"UTF-32BE", kUtf32BE, nullptr, 4},
    {"WINDOWS-1250", 1250, "CP1250", 1},
    {"WINDOWS-1251", 1251, "CP1251", 1},
    {"WINDOWS-1252", 1252, "CP1252", 1},
    {"WINDOWS-1253", 1253, "CP1253", 1},
    {"WINDOWS-1254", 1254, "CP1254", 1},
    {"WINDOWS-1255", 1255, "CP1255", 1},
    {"WINDOWS-1256", 1256, "CP1256", 1},
    {"WINDOWS-1257", 1257, "CP1257", 1},
    {"WINDOWS-1258", 1258, "CP1258", 1},
    {"ISO-8859-1", 28591, "ISO-8859-1", 1},
    {"ISO-8859-2", 28592, "ISO-8859-2", 1},
    {"ISO-8859-3", 28593, "ISO-8859-3", 1},
    {"ISO-8859-4", 28594, "ISO-8859-4", 1},
    {"ISO-8859-5", 28595, "ISO-8859-5", 1},
    {"ISO-8859-6", 28596, "ISO-8859-6", 1},
    {"ISO-8859-7", 28597, "ISO-8859-7", 1},
    {"ISO-8859-8", 28598, "ISO-8859-8", 1},
    {"ISO-8859-9", 28599, "ISO-8859-9", 1},
    {"ISO-8859-10", 28600, "ISO-8859-10", 1},
    {"ISO-8859-13", 28603, "ISO-8859-13", 1},
    {"ISO-8859-15", 28605, "ISO-8859-15", 1},
    {"ISO-8859-16", 28606, "ISO-8859-16", 1},
    {"TIS-620", 874, "CP874", 1},
    {"ISO-8859-11", 874, "CP874", 1},
    // Seven-bit ASCII by code page only: detectors that say "ASCII" mean UTF-8 (above), while a
    // user who asks for ASCII wants every other character refused.
    {"US-ASCII", 20127, "ASCII", 1},
    {"KOI8-R", 20866, "KOI8-R", 1},
    {"KOI8-U", 21866, "KOI8-U", 1},
    {"IBM852", 852, "CP852", 1},
    {"IBM855", 855, "CP855", 1},
    {"IBM866", 866, "CP866", 1},
    {"MAC-CYRILLIC", 10007, "MAC-CYRILLIC", 1},
    {"MAC-CENTRALEUROPE", 10029, "MAC-CENTRALEUROPE", 1},
    // Shift-JIS as the code page reads it: 5C is the backslash, not the yen sign.
    {"SHIFT_JIS", 932, "CP932", 2},
    {"EUC-JP", 51932, "EUC-JP", 3},
    {"ISO-2022-JP", 50220, "ISO-2022-JP", 5},
    {"GB18030", 54936, "GB18030", 4},
    {"GB2312", 936, "CP936", 2},
    {"HZ-GB-2312", 52936, "HZ", 5},
    {"ISO-2022-CN", 50227, "ISO-2022-CN", 5},
    {"BIG5", 950, "CP950", 2},
    {"EUC-TW", 51950, "EUC-TW", 4},
    {"EUC-KR", 949, "CP949", 2},
    {"ISO-2022-KR", 50225, "ISO-2022-KR", 5},
};

// The first row wins. For 874 it makes no difference, as both rows name the same converter and
// size.
const CharsetEntry *entryForCodePage(int codePage)
{
    for (const CharsetEntry &entry : kCharsets)
        if (entry.codePage == codePage)
            return &entry;
    return nullptr;
}

// Returns nullptr for a code page that is not one of the five Unicode forms, which sends
// GetEncoding on to the table. withPreamble matters for UTF-8 alone; the other four always carry
// their mark.
std::shared_ptr<const TEncoding> makeQtEncoding(int codePage, bool withPreamble)
{
    switch (codePage) {
    case kUtf8:
        return std::make_shared<TQtEncoding>(kUtf8, "UTF-8", QStringConverter::Utf8,
                                             withPreamble ? QByteArray("\xEF\xBB\xBF") : QByteArray(), 3);
    case kUtf16LE:
        return std::make_shared<TQtEncoding>(kUtf16LE, "UTF-16LE", QStringConverter::Utf16LE,
                                             QByteArray("\xFF\xFE"), 2);
    case kUtf16BE:
        return std::make_shared<TQtEncoding>(kUtf16BE, "UTF-16BE", QStringConverter::Utf16BE,
                                             QByteArray("\xFE\xFF"), 2);
    // The length is given because the mark contains zero bytes. Read as a C string, FF FE 00 00
    // would end after FF FE, which is the UTF-16LE mark; the big-endian one below would come out
    // empty.
    case kUtf32LE:
        return std::make_shared<TQtEncoding>(kUtf32LE, "UTF-32LE", QStringConverter::Utf32LE,
                                             QByteArray("\xFF\xFE\x00\x00", 4), 4);
    case kUtf32BE:
        return std::make_shared<TQtEncoding>(kUtf32BE, "UTF-32BE", QStringConverter::Utf32BE,
                                             QByteArray("\x00\x00\xFE\xFF", 4), 4);
    default:
        return nullptr;
    }
}

// The installed detector; written only at start-up and shut-down.
std::atomic<const TEncodingDetector *> g_detector{nullptr};

} // namespace

TTextDecoder::~TTextDecoder() = default;

TEncoding::TEncoding(int codePage, QByteArray name, QByteArray preamble, int maxCharSize)
    : m_codePage(codePage)
    , m_name(std::move(name))
    , m_preamble(std::move(preamble))
    , m_maxCharSize(maxCharSize)
{
}

TEncoding::~TEncoding() = default;

const std::shared_ptr<const TEncoding> &TEncoding::UTF8()
{
    // Built on the first call, which C++ makes thread-safe for a local static; later calls return
    // a reference to the same pointer.
    static const std::shared_ptr<const TEncoding> encoding = makeQtEncoding(kUtf8, true);
    return encoding;
}

const std::shared_ptr<const TEncoding> &TEncoding::Default()
{
    static const std::shared_ptr<const TEncoding> encoding = makeQtEncoding(kUtf8, false);
    return encoding;
}

const std::shared_ptr<const TEncoding> &TEncoding::Unicode()
{
    static const std::shared_ptr<const TEncoding> encoding = makeQtEncoding(kUtf16LE, true);
    return encoding;
}

const std::shared_ptr<const TEncoding> &TEncoding::BigEndianUnicode()
{
    static const std::shared_ptr<const TEncoding> encoding = makeQtEncoding(kUtf16BE, true);
    return encoding;
}

const std::shared_ptr<const TEncoding> &TEncoding::UTF8KeepingBytes()
{
    static const std::shared_ptr<const TEncoding> encoding = std::make_shared<TKeptBytesEncoding>();
    return encoding;
}

bool IsKeptByte(QStringView text, qsizetype index)
{
    const char16_t unit = text[index].unicode();
    // The index test comes first so that text[-1] is never read. The unit before decides the rest:
    // in D83D DC80, which is U+1F480, DC80 is half of a pair, while the same unit at the start or
    // after an ordinary letter is a kept byte. The index must lie inside the text.
    return unit >= 0xDC80 && unit <= 0xDCFF && (index == 0 || !text[index - 1].isHighSurrogate());
}

std::shared_ptr<const TEncoding> TEncoding::GetEncoding(int codePage)
{
    if (auto qt = makeQtEncoding(codePage, true))
        return qt;
    const CharsetEntry *entry = entryForCodePage(codePage);
    if (!entry || !entry->iconvName)
        return nullptr;
    // The C library may lack a converter (a trimmed installation, or HZ in glibc).
    IconvHandle probe(kNativeUtf16, entry->iconvName);
    // The probe only shows whether the converter exists and is closed on return; the encoding
    // opens descriptors of its own.
    if (!probe.isValid())
        return nullptr;
    // The iconv name becomes Name(), which the conversions pass to iconv_open. Each call makes a
    // new object, so callers should not compare encodings by pointer.
    return std::make_shared<TIconvEncoding>(entry->codePage, entry->iconvName, entry->maxCharSize);
}

// Never returns null, so the 0 that CharsetToCodePage gives for an unknown name can be passed
// straight in. That fallback is UTF-8 without a mark, whereas code page 65001 gives UTF-8 with
// one.
TEncodingPtr CodePageToEncoding(int codePage)
{
    if (auto encoding = TEncoding::GetEncoding(codePage))
        return encoding;
    return TEncoding::Default();
}

int CharsetToCodePage(QByteArrayView charset, QByteArrayView sample)
{
    const QByteArray name = charset.toByteArray().toUpper();
    if (name == "UTF-16")
        return sample.startsWith("\xFE\xFF") ? kUtf16BE : kUtf16LE;
    // The view has an explicit length because the mark begins with zero bytes. An empty or shorter
    // sample does not match and gives little-endian.
    if (name == "UTF-32")
        return sample.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)) ? kUtf32BE : kUtf32LE;
    for (const CharsetEntry &entry : kCharsets)
        if (name == entry.charset)
            return entry.codePage;
    return 0;
}

// ---- Detectors ---------------------------------------------------------------------------

TEncodingDetector::~TEncodingDetector() = default;

// Leaves the stream unread, so its position does not move.
TEncodingPtr TEncodingDetector::GetStreamEncoding(QIODevice &) const
{
    return TEncoding::Default();
}

TEncodingPtr TEncodingDetector::GetFileEncoding(const QString &) const
{
    return TEncoding::Default();
}

TEncodingPtr TEncodingDetector::GetBytesEncoding(const char *, qint64) const
{
    return TEncoding::Default();
}

const TEncodingDetector &TEncodingDetector::Base()
{
    static const TEncodingDetector base;
    return base;
}

// Keeps only the address, so the detector must outlive its use here. Any detector other than the
// base blocks a further call, even one with the same object, until ResetEncodingDetector is
// called.
void SetEncodingDetector(const TEncodingDetector &detector)
{
    const TEncodingDetector *current = g_detector.load();
    if (current && current != &TEncodingDetector::Base())
        throw Exception(QCoreApplication::translate("Vmx.System.Encoding",
                                                    "Encoding detector already assigned"));
    g_detector.store(&detector);
}

void ResetEncodingDetector()
{
    g_detector.store(&TEncodingDetector::Base());
}

const TEncodingDetector &EncodingDetector()
{
    const TEncodingDetector *current = g_detector.load();
    // The pointer is null until something is installed or reset, so questions asked early in
    // start-up still get an answer.
    return current ? *current : TEncodingDetector::Base();
}

TEncodingPtr GetFileEncoding(const QString &fileName)
{
    return EncodingDetector().GetFileEncoding(fileName);
}

TEncodingPtr GetBytesEncoding(const char *buffer, qint64 size)
{
    return EncodingDetector().GetBytesEncoding(buffer, size);
}

} // namespace vmx
