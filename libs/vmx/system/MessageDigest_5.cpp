#include "MessageDigest_5.h"

#include "Vmx.System.DataConversion.h"

#include <cstring>

namespace vmx {

namespace {

// The per-step additive constants: the integer part of 2^32 * |sin(i + 1)|.
constexpr quint32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// 0x80 and zeros: whatever part of it the message needs to reach 56 bytes mod 64.
constexpr quint8 kPadding[64] = {0x80};

inline quint32 rotateLeft(quint32 x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline quint32 readLittleEndian(const quint8 *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

} // namespace

TMD5::TMD5()
{
    Init();
}

void TMD5::Init()
{
    FContextState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    FContextCount = {0, 0};
    FContextBuffer.fill(0);
}

// One round of 16 steps; unrolled, so that the message index, the constant and the rotation
// of every step are known when compiling.
template <int Round>
inline void md5Round(quint32 &a, quint32 &b, quint32 &c, quint32 &d, const quint32 *x)
{
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const int step = Round * 16 + i;
        quint32 f;
        int index;
        if constexpr (Round == 0) {
            f = d ^ (b & (c ^ d));
            index = i;
        } else if constexpr (Round == 1) {
            f = c ^ (d & (b ^ c));
            index = (5 * i + 1) % 16;
        } else if constexpr (Round == 2) {
            f = b ^ c ^ d;
            index = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            index = (7 * i) % 16;
        }
        const quint32 rotated = b + rotateLeft(a + f + kSine[step] + x[index], kShift[Round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
}

void TMD5::Transform(const quint8 *block)
{
    quint32 x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = readLittleEndian(block + 4 * i);

    quint32 a = FContextState[0], b = FContextState[1], c = FContextState[2], d = FContextState[3];
    md5Round<0>(a, b, c, d, x);
    md5Round<1>(a, b, c, d, x);
    md5Round<2>(a, b, c, d, x);
    md5Round<3>(a, b, c, d, x);
    FContextState[0] += a;
    FContextState[1] += b;
    FContextState[2] += c;
    FContextState[3] += d;
}

void TMD5::Update(QByteArrayView input)
{
    const auto *data = reinterpret_cast<const quint8 *>(input.data());
    quint64 remaining = quint64(input.size());
    if (remaining == 0)
        return;

    const quint32 pending = (FContextCount[0] >> 3) & 0x3F;
    const quint64 bits = (quint64(FContextCount[1]) << 32 | FContextCount[0]) + (remaining << 3);
    FContextCount[0] = quint32(bits);
    FContextCount[1] = quint32(bits >> 32);

    quint64 offset = 0;
    if (pending > 0) {
        const quint64 fill = std::min<quint64>(64 - pending, remaining);
        std::memcpy(FContextBuffer.data() + pending, data, fill);
        offset = fill;
        if (pending + fill < 64)
            return;
        Transform(FContextBuffer.data());
    }
    for (; offset + 64 <= remaining; offset += 64)
        Transform(data + offset);
    std::memcpy(FContextBuffer.data(), data + offset, remaining - offset);
}

void TMD5::Update(const QString &input)
{
    if (!input.isEmpty())
        Update(QByteArrayView(input.toUtf8()));
}

QByteArray TMD5::Final()
{
    quint8 length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = quint8(FContextCount[0] >> (8 * i));
        length[4 + i] = quint8(FContextCount[1] >> (8 * i));
    }
    const quint32 pending = (FContextCount[0] >> 3) & 0x3F;
    const quint32 padLength = pending < 56 ? 56 - pending : 120 - pending;
    Update(QByteArrayView(kPadding, padLength));
    Update(QByteArrayView(length, 8));

    QByteArray digest(16, Qt::Uninitialized);
    for (int word = 0; word < 4; ++word)
        for (int i = 0; i < 4; ++i)
            digest[4 * word + i] = char(FContextState[word] >> (8 * i));
    return digest;
}

QString TMD5::AsString()
{
    return BytesToHex(Final());
}

QString TMD5::AsGUID()
{
    const QString hex = AsString();
    // Dashes before bytes 4, 6, 8 and 10, which are hex positions 8, 12, 16 and 20.
    return u'{' + hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-'
           + hex.mid(16, 4) + u'-' + hex.mid(20, 12) + u'}';
}

std::shared_ptr<IMD5> CreateMD5()
{
    return std::make_shared<TMD5>();
}

} // namespace vmx
