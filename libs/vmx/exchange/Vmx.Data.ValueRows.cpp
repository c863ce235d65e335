#include "Vmx.Data.ValueRows.h"

#include "Vmx.Exceptions.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vmx {

namespace {

// Large enough that the blocks are few, small enough that the last one wastes little.
constexpr qsizetype BlockSize = 4 << 20;

// Lengths as 7-bit groups, low group first: a short text costs one byte of length.
constexpr int MaxLengthBytes = 10;

// How a text without a UTF-8 form is kept (a surrogate without its other half, as a file in
// UTF-16 may hold): its UTF-16 code units as they are. Read back as any other text.
constexpr quint8 Utf16TextTag = 0x80;

// Every character of the UTF-8, a U+FEFF at its start too, which QString::fromUtf8 would take
// for a byte-order mark and drop.
QString TextOfUtf8(const char *bytes, qsizetype size)
{
    if (size < 3 || std::memcmp(bytes, "\xEF\xBB\xBF", 3) != 0)
        return QString::fromUtf8(bytes, size);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes, size));
}

} // namespace

QString Utf8CellText(QByteArrayView utf8)
{
    return TextOfUtf8(utf8.data(), utf8.size());
}

qint64 TValueRows::LineOf(qint64 row) const
{
    const auto after = std::upper_bound(m_lineShifts.begin(), m_lineShifts.end(), row,
                                        [](qint64 r, const std::pair<qint64, qint64> &shift) { return r < shift.first; });
    return after == m_lineShifts.begin() ? 0 : row + std::prev(after)->second;
}

char *TValueRows::reserve(qsizetype size)
{
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < size) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(std::max(BlockSize, size));
    }
    QByteArray &block = m_blocks.back();
    const qsizetype at = block.size();
    block.resize(at + size);
    return block.data() + at;
}

void TValueRows::appendKind(TKind kind)
{
    *reserve(1) = char(kind);
    ++m_inRow;
}

namespace {

int EncodeLength(quint64 length, char *bytes)
{
    int n = 0;
    do {
        const quint8 group = quint8(length & 0x7F);
        length >>= 7;
        bytes[n++] = char(length ? group | 0x80 : group);
    } while (length);
    return n;
}

} // namespace

void TValueRows::appendSized(TKind kind, const char *data, qsizetype size)
{
    char length[MaxLengthBytes];
    const int lengthBytes = EncodeLength(quint64(size), length);
    // One reservation for the whole value, so that it lies in one block.
    char *at = reserve(1 + lengthBytes + size);
    *at = char(kind);
    std::memcpy(at + 1, length, size_t(lengthBytes));
    if (size > 0)
        std::memcpy(at + 1 + lengthBytes, data, size_t(size));
    ++m_inRow;
}

void TValueRows::AppendInteger(qint64 value)
{
    char *at = reserve(1 + sizeof value);
    *at = char(TKind::Integer);
    std::memcpy(at + 1, &value, sizeof value);
    ++m_inRow;
}

void TValueRows::AppendReal(double value)
{
    char *at = reserve(1 + sizeof value);
    *at = char(TKind::Real);
    std::memcpy(at + 1, &value, sizeof value);
    ++m_inRow;
}

void TValueRows::AppendText(QStringView text)
{
    // UTF-8 takes half the room of UTF-16 for the text that is most common; plain ASCII, most
    // common of all, is narrowed in place rather than converted into a text of its own.
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    qsizetype ascii = 0;
    while (ascii < size && units[ascii] < 0x80)
        ++ascii;
    if (ascii < size && !text.sliced(ascii).isValidUtf16()) {
        // UTF-8 would put "?" in place of the half.
        m_unpairedSurrogates = true;
        appendSized(TKind(Utf16TextTag), reinterpret_cast<const char *>(units), size * qsizetype(sizeof(char16_t)));
        return;
    }
    if (ascii < size) {
        const QByteArray utf8 = text.toUtf8();
        appendSized(TKind::Text, utf8.constData(), utf8.size());
        return;
    }
    char length[MaxLengthBytes];
    const int lengthBytes = EncodeLength(quint64(size), length);
    char *at = reserve(1 + lengthBytes + size);
    *at++ = char(TKind::Text);
    std::memcpy(at, length, size_t(lengthBytes));
    at += lengthBytes;
    for (qsizetype i = 0; i < size; ++i)
        at[i] = char(units[i]);
    ++m_inRow;
}

void TValueRows::AppendUtf8Text(QByteArrayView utf8)
{
    for (const char c : utf8)
        if (uchar(c) >= 0x80) {
            AppendText(TextOfUtf8(utf8.data(), utf8.size()));
            return;
        }
    appendSized(TKind::Text, utf8.data(), utf8.size());
}

void TValueRows::AppendBlob(QByteArrayView bytes)
{
    appendSized(TKind::Blob, bytes.data(), bytes.size());
}

void TValueRows::AppendRawText(QByteArrayView bytes)
{
    appendSized(TKind::RawText, bytes.data(), bytes.size());
}

void TValueRows::Widen(const QStringList &names)
{
    if (names.size() <= Names.size())
        return;
    if (m_widths.empty())
        m_widths.emplace_back(0, Names.size());
    m_widths.emplace_back(m_rows, names.size());
    Names = names;
    m_holdsEmpty = m_holdsEmpty || (ShortRowCells == TKind::Empty && m_rows > 0);
}

void TValueRows::EndRow()
{
    while (m_inRow < Names.size())
        ShortRowCells == TKind::Empty ? AppendEmpty() : AppendNull();
    if (m_inRow > Names.size())
        throw Exception(QStringLiteral("A row holds more values than there are columns"));
    m_inRow = 0;
    ++m_rows;
}

bool TValueRows::TReader::Next(TKind &kind, Value &value, bool utf8Text)
{
    if (!m_rows.m_widths.empty()) {
        // A row read before the rows were widened holds fewer values than there are columns.
        if (m_row >= m_rows.m_rows)
            return false;
        if (m_column == 0) {
            while (m_nextWidth < m_rows.m_widths.size() && m_rows.m_widths[m_nextWidth].first <= m_row)
                m_width = m_rows.m_widths[m_nextWidth++].second;
        }
        const bool lacking = m_column >= m_width;
        if (++m_column == m_rows.Names.size()) {
            m_column = 0;
            ++m_row;
        }
        if (lacking) {
            kind = m_rows.ShortRowCells;
            value = Value::null();
            return true;
        }
    }
    while (m_block < m_rows.m_blocks.size() && m_offset >= m_rows.m_blocks[m_block].size()) {
        ++m_block;
        m_offset = 0;
    }
    if (m_block >= m_rows.m_blocks.size())
        return false;
    // A value never spans two blocks: reserve() starts a new block for one that does not fit.
    const QByteArray &block = m_rows.m_blocks[m_block];
    const char *p = block.constData() + m_offset;
    const quint8 tag = quint8(*p++);
    kind = tag == Utf16TextTag ? TKind::Text : TKind(tag);
    const auto length = [&p] {
        quint64 n = 0;
        for (int shift = 0;; shift += 7) {
            const quint8 group = quint8(*p++);
            n |= quint64(group & 0x7F) << shift;
            if (!(group & 0x80))
                return qsizetype(n);
        }
    };
    switch (kind) {
    case TKind::Null:
    case TKind::Empty:
        value = Value::null();
        break;
    case TKind::Integer: {
        qint64 n;
        std::memcpy(&n, p, sizeof n);
        p += sizeof n;
        value = Value(n);
        break;
    }
    case TKind::Real: {
        double d;
        std::memcpy(&d, p, sizeof d);
        p += sizeof d;
        value = Value(d);
        break;
    }
    case TKind::Text: {
        const qsizetype n = length();
        if (tag == Utf16TextTag) {
            QString text(n / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
            std::memcpy(text.data(), p, size_t(n));
            value = Value(std::move(text));
        } else if (utf8Text) {
            value = Value::rawText(QByteArray::fromRawData(p, n));
        } else {
            value = Value(TextOfUtf8(p, n));
        }
        p += n;
        break;
    }
    case TKind::Blob: {
        const qsizetype n = length();
        value = Value(QByteArray(p, n));
        p += n;
        break;
    }
    case TKind::RawText: {
        const qsizetype n = length();
        value = Value::rawText(QByteArray(p, n));
        p += n;
        break;
    }
    }
    m_offset = p - block.constData();
    return true;
}

} // namespace vmx
