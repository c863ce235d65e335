/*
 * Checks the MD5 implementation against published digests and against Qt's own hash. The helpers
 * hash a block in one call, produce the reference digest and supply repeatable data. The tests
 * then vary how input arrives, as text, bytes, uneven chunks or files, and in which form the
 * digest is read. Reading a digest finishes the calculation, so a reused object goes through Init
 * before its next message.
 */
#include "MessageDigest_5.h"
#include "TestSupport.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.System.MD5.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

QString md5Of(QByteArrayView bytes)
{
    auto md5 = CreateMD5();
    md5->Update(bytes);
    return md5->AsString();
}

// Converted to uppercase because AsString gives uppercase hex digits.
QString referenceMd5(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

} // namespace

TEST(MD5, Rfc1321TestSuite)
{
    const std::pair<QByteArray, QString> suite[] = {
        {"", QStringLiteral("D41D8CD98F00B204E9800998ECF8427E")},
        {"a", QStringLiteral("0CC175B9C0F1B6A831C399E269772661")},
        {"abc", QStringLiteral("900150983CD24FB0D6963F7D28E17F72")},
        {"message digest", QStringLiteral("F96B697D7CB7938D525A2F31AAF161D0")},
        {"abcdefghijklmnopqrstuvwxyz", QStringLiteral("C3FCD3D76192E4007DFB496CCA67E13B")},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         QStringLiteral("D174AB98D277D9F5A5611C2C9F419D9F")},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         QStringLiteral("57EDF4A22BE3C955AC49DA2E2107B67A")},
    };
    // Each message goes through both overloads of Update, once as bytes and once as text; for
    // these ASCII messages the two must agree.
    for (const auto &[message, digest] : suite) {
        EXPECT_EQ(md5Of(message), digest) << message.constData();
        auto md5 = CreateMD5();
        md5->Update(QString::fromLatin1(message));
        EXPECT_EQ(md5->AsString(), digest) << message.constData();
    }
}

TEST(MD5, ChunksOfAnySizeGiveTheSameDigest)
{
    auto md5 = CreateMD5();
    for (const char c : QByteArray("abc"))
        md5->Update(QByteArrayView(&c, 1));
    EXPECT_EQ(md5->AsString(), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));

    // Every length around the padding boundaries, fed in uneven chunks, against Qt's MD5.
    const QByteArray data = randomBytes(300, 7);
    for (qsizetype length = 0; length <= data.size(); ++length) {
        const QByteArrayView message(data.constData(), length);
        // Clears the state left by the previous length, since one object serves the whole loop.
        md5->Init();
        // The chunk sizes run 1, 14, 27, 40, 53, 66, 79, 22 and so on, so chunks start at shifting
        // positions. The last chunk is cut to what remains.
        for (qsizetype at = 0, chunk = 1; at < length; at += chunk, chunk = chunk % 70 + 13)
            md5->Update(message.sliced(at, std::min(chunk, length - at)));
        ASSERT_EQ(md5->AsString(), referenceMd5(message)) << length;
    }
}

TEST(MD5, DigestForms)
{
    auto md5 = CreateMD5();
    // No Init or Update comes before this, so a new object is ready for use and gives the digest
    // of the empty message.
    const QByteArray raw = md5->Final();
    EXPECT_EQ(raw.toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));

    // The GUID form keeps digest byte order; no field is byte-swapped.
    md5->Init();
    EXPECT_EQ(md5->AsGUID(), QStringLiteral("{D41D8CD9-8F00-B204-E980-0998ECF8427E}"));
    md5->Init();
    md5->Update(QByteArrayView("abc"));
    EXPECT_EQ(md5->AsGUID(), QStringLiteral("{90015098-3CD2-4FB0-D696-3F7D28E17F72}"));

    // Text is hashed as its UTF-8 bytes; an empty text adds nothing.
    md5->Init();
    md5->Update(QStringLiteral("\u00e4"));
    md5->Update(QString());
    // The letter ä is the two bytes C3 A4 in UTF-8.
    EXPECT_EQ(md5->AsString(), md5Of(QByteArrayView("\xC3\xA4")));
}

TEST(MD5, FilesAcrossTheReadBlockSize)
{
    testing_support::TempDir dir;
    const QByteArray data = randomBytes(65537 * 2, 42);
    // Sizes one below, at and one above 65536 bytes, plus an empty file and one that runs a single
    // byte past two blocks.
    for (const qsizetype size : {qsizetype(0), qsizetype(65535), qsizetype(65536), qsizetype(65537),
                                 qsizetype(65536 * 2 + 1)}) {
        const QString path = dir.file(QStringLiteral("f%1.bin").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data.constData(), size);
        // Closing writes out the buffered data before FileMD5 opens the file by its path.
        file.close();
        const QByteArrayView content(data.constData(), size);
        EXPECT_EQ(FileMD5(path), md5Of(content)) << size;
        EXPECT_EQ(FileMD5(path), referenceMd5(content)) << size;
    }
    // A missing file must raise an error and not pass for an empty one.
    EXPECT_THROW(FileMD5(dir.file(QStringLiteral("missing.bin"))), EFileError);
}
