/*
 * Exercises the way from bytes to text and back: reading a stream block by block, detecting an
 * encoding, converting by code page, and loading and saving whole files. Many expected values come
 * from outside the tested code, from iconv, from Qt or from bytes written out by hand, so that an
 * encoder and a decoder sharing one mistake cannot confirm each other. The detection tests count
 * on the uchardet detector being installed for the whole process; the test that removes it has to
 * put it back. The file-size limit and signal handler changed by one save test are process-wide
 * too and are restored there.
 */
#include "TestSupport.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.System.Encoding.Uchardet.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.System.TextBuffers.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>

using namespace vmx;
using testing_support::exceptionMessage;

namespace {

const QString kRussian = QStringLiteral(
    "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"
    "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.\r\n");
const QString kJapanese = QStringLiteral(
    "いろはにほへと ちりぬるを わかよたれそ つねならむ うゐのおくやま けふこえて\r\n"
    "日本語の文章です。東京都に住んでいます。C:\\path\r\n");
const QString kChinese = QStringLiteral(
    "中华人民共和国是工人阶级领导的、以工农联盟为基础的人民民主专政的社会主义国家。"
    "社会主义制度是中华人民共和国的根本制度。");

// The bytes of text in a charset, made by the system's iconv program, not by our own code.
QByteArray iconvBytes(const QString &text, const char *charset)
{
    QProcess process;
    process.start(QStringLiteral("iconv"),
                  {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QString::fromLatin1(charset)});
    process.write(text.toUtf8());
    // iconv reads its input to the end, so without this it would keep waiting and the wait below
    // would run into its ten seconds.
    process.closeWriteChannel();
    // Covers a missing iconv program as well as a charset or text it refuses; an empty array
    // stands for failure.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

QString writeFile(const testing_support::TempDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.file(name);
    QFile file(path);
    // WriteOnly truncates, so a test can use the same name again for its next sample.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened from passing for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Everything a TBuffer reads from bytes, character by character.
QString readAllChars(const QByteArray &bytes, TEncodingPtr encoding, qint64 startAt = 0)
{
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    // The position is set before the reader exists, so to the reader a start inside the stream is
    // simply where it begins.
    stream.seek(startAt);
    TBuffer reader(&stream, std::move(encoding));
    // Room for two code units a byte, more than any encoding here can give.
    QString text(2 * bytes.size() + 2, Qt::Uninitialized);
    // data() detaches the string, so the pointer stays valid while the loop writes, and its
    // distance from the start is the length to keep.
    QChar *out = text.data();
    QChar c;
    while (reader.GetChar(c))
        *out++ = c;
    text.truncate(out - text.constData());
    return text;
}

} // namespace

TEST(TextBuffer, CharactersAcrossTheBlockBoundaryAreReadOnce)
{
    constexpr qsizetype block = TBuffer::BlockSize;
    const QByteArray euro = "\xE2\x82\xAC";
    const QByteArray emoji = "\xF0\x9F\x98\x80"; // a surrogate pair in UTF-16
    const QByteArray sjis = iconvBytes(QStringLiteral("日本"), "SHIFT_JIS");
    // Two bytes for each of the two characters; if iconv failed, the test stops here rather than
    // comparing against nothing.
    ASSERT_EQ(sjis.size(), 4);

    // A case becomes head, a filler of 'a' and tail, laid out so that the first `cut` bytes of
    // tail end one block and the rest begin the next.
    struct Case
    {
        const char *name;
        TEncodingPtr encoding;
        QByteArray head; // before the filler
        QByteArray tail; // starts `cut` bytes before the block boundary
        qsizetype cut;
        QString headText;
        QString tailText;
    };
    // C3 opens a two-byte sequence but 28 cannot continue it, so C3 alone is replaced and 28 is
    // still read as "(". The four bytes thus give four characters.
    const QByteArray invalid = "\xFF\xC3\x28\x80"; // an invalid byte, a broken pair, a stray
    const Case cases[] = {
        {"euro cut after 1", TEncoding::UTF8(), "", euro + "z", 1, QString(), QStringLiteral("€z")},
        {"euro cut after 2", TEncoding::UTF8(), "", euro + "z", 2, QString(), QStringLiteral("€z")},
        {"four bytes cut after 3", TEncoding::Default(), "", emoji + "z", 3, QString(), QStringLiteral("😀z")},
        {"after invalid bytes", TEncoding::UTF8(), invalid, euro + "z", 1, QStringLiteral("\uFFFD\uFFFD(\uFFFD"),
         QStringLiteral("€z")},
        {"shift-jis pair cut", CodePageToEncoding(932), "\xFF", sjis + "z", 1, QStringLiteral("\uFFFD"),
         QStringLiteral("日本z")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For the case after invalid bytes, head is 4 and cut is 1, so the filler is block - 5 and
        // the euro sign starts at block - 1: one byte before the boundary, two after it.
        const qsizetype filler = block - c.cut - c.head.size();
        const QByteArray bytes = c.head + QByteArray(filler, 'a') + c.tail;
        const QString text = readAllChars(bytes, c.encoding);
        EXPECT_TRUE(text == c.headText + QString(filler, u'a') + c.tailText);
        // Decoding everything in one call knows no blocks, so agreement shows that the boundary
        // left no trace.
        EXPECT_TRUE(text == c.encoding->GetString(bytes));
    }
}

TEST(TextBuffer, ByteOrderMarkIsSkippedOnlyAtTheStart)
{
    // The literal is split because A is a hex digit and would otherwise be taken into the \xBF
    // escape.
    EXPECT_EQ(readAllChars("\xEF\xBB\xBF" "A", TEncoding::UTF8()), QStringLiteral("A"));
    // The size is passed because the text holds a zero byte, at which a plain C string would end.
    EXPECT_EQ(readAllChars(QByteArray("\xFF\xFE" "A\0", 4), TEncoding::Unicode()), QStringLiteral("A"));
    EXPECT_EQ(readAllChars("\xFF\xFE", TEncoding::Unicode()), QString());
    EXPECT_EQ(readAllChars(QByteArray(), TEncoding::UTF8()), QString());
    // An encoding without a mark reads the mark as a character.
    EXPECT_EQ(readAllChars("\xEF\xBB\xBF" "A", TEncoding::Default()), QStringLiteral("\uFEFFA"));
    // A reader that starts inside the stream takes what it finds as text.
    EXPECT_EQ(readAllChars("xy\xEF\xBB\xBF" "A", TEncoding::UTF8(), 2), QStringLiteral("\uFEFFA"));
    // A sequence left open at the end of the stream is dropped.
    EXPECT_EQ(readAllChars("ab\xE2\x82", TEncoding::UTF8()), QStringLiteral("ab"));
}

TEST(TextBuffer, ReadBufferFillsWhatItCan)
{
    // The two bytes of ä lie on either side of the block boundary: C3 is the last byte of the
    // first block and A4 the first of the second.
    const QByteArray bytes = QByteArray(TBuffer::BlockSize - 1, 'x') + "\xC3\xA4" "end";
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    TStringBuffer reader(&stream, TEncoding::UTF8());

    QString chunk(int(TBuffer::BlockSize) - 3, u'-');
    EXPECT_EQ(reader.ReadBuffer(chunk), chunk.size());
    EXPECT_EQ(chunk.count(u'x'), chunk.size());
    QString rest(10, u'-');
    // Two x, ä and "end" are left, six characters for ten places. The count tells how many are
    // valid; the places behind them keep their old content.
    EXPECT_EQ(reader.ReadBuffer(rest), 6);
    EXPECT_EQ(rest, QStringLiteral("xx\u00e4end----"));
    EXPECT_EQ(reader.ReadBuffer(rest), 0);
}

TEST(EncodingDetection, SamplesMadeByIconvAreDetectedAndDecoded)
{
    testing_support::TempDir dir;
    struct Case
    {
        const char *charset;
        const QString *text;
        int codePage;
    };
    const Case cases[] = {
        {"CP1251", &kRussian, 1251},
        {"SHIFT_JIS", &kJapanese, 932},
        {"GB18030", &kChinese, 54936},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        // Detection is statistical for these charsets, as none of the samples carries a mark; the
        // text itself has to give the charset away.
        const QByteArray bytes = iconvBytes(*c.text, c.charset);
        ASSERT_FALSE(bytes.isEmpty());
        const QString path = writeFile(dir, QString::fromLatin1(c.charset), bytes);

        TEncodingPtr encoding = GetFileEncoding(path);
        EXPECT_EQ(encoding->CodePage(), c.codePage);
        EXPECT_TRUE(encoding->GetPreamble().isEmpty());

        // Passed in as null and handed back set to the encoding that was found, which the save
        // below then uses.
        TEncodingPtr chosen;
        EXPECT_EQ(LoadStringFromFile(path, chosen), *c.text);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->CodePage(), c.codePage);
        EXPECT_EQ(readAllChars(bytes, encoding), *c.text);
        // Saved back in the same encoding, the file is byte for byte what it was.
        SaveStringToFile(*c.text, path, chosen.get());
        EXPECT_EQ(readFile(path), bytes);
    }
}

TEST(EncodingDetection, UnicodeAsciiEmptyAndMissing)
{
    testing_support::TempDir dir;
    const QString text = QStringLiteral("select 'ä€😀';\r\n");
    // GetBytes writes no mark, so the test puts one in front by hand.
    const QByteArray utf16 = QByteArray("\xFF\xFE") + TEncoding::Unicode()->GetBytes(text);
    TEncodingPtr chosen;
    EXPECT_EQ(LoadStringFromFile(writeFile(dir, QStringLiteral("u16"), utf16), chosen), text);
    EXPECT_EQ(chosen->CodePage(), 1200);

    const QByteArray utf32be = QByteArray("\x00\x00\xFE\xFF", 4) + CodePageToEncoding(12001)->GetBytes(text);
    // Still holds the UTF-16 encoding of the previous load; cleared so that this load has to find
    // its own.
    chosen.reset();
    EXPECT_EQ(LoadStringFromFile(writeFile(dir, QStringLiteral("u32"), utf32be), chosen), text);
    EXPECT_EQ(chosen->CodePage(), 12001);

    // UTF-8 keeps its mark only when the file had one.
    EXPECT_EQ(GetFileEncoding(writeFile(dir, QStringLiteral("bom"), "\xEF\xBB\xBF" "abc"))->GetPreamble(),
              QByteArray("\xEF\xBB\xBF"));
    // Short UTF-8 text is easily taken for a single-byte code page; valid UTF-8 wins.
    for (const QByteArray &plain : {QByteArray("abc"), QByteArray("\xC3\xA4\xC3\xB6 utf-8 text"),
                                    QByteArray("caf\xC3\xA9"), QByteArray()}) {
        TEncodingPtr encoding = GetFileEncoding(writeFile(dir, QStringLiteral("plain"), plain));
        EXPECT_EQ(encoding->CodePage(), 65001) << plain.constData();
        EXPECT_TRUE(encoding->GetPreamble().isEmpty()) << plain.constData();
    }
    // Asking for the encoding of a missing file gives UTF-8, whereas loading such a file throws
    // EFileError.
    EXPECT_EQ(GetFileEncoding(dir.file(QStringLiteral("missing")))->CodePage(), 65001);
}

TEST(EncodingDetection, OnlyTheFirstMillionBytesAreExamined)
{
    const QByteArray russian = iconvBytes(kRussian.repeated(50), "CP1251");
    ASSERT_FALSE(russian.isEmpty());
    // Examined whole, these bytes would not pass for UTF-8.
    QBuffer late;
    // The filler takes up the whole sample, so the first Russian byte is the first one not
    // examined, and what is examined is plain ASCII, which counts as UTF-8.
    late.setData(QByteArray(TEncodingDetectorUchardet::MaxSampleSize, 'a') + russian);
    late.open(QIODevice::ReadOnly);
    EXPECT_EQ(EncodingDetector().GetStreamEncoding(late)->CodePage(), 65001);

    QBuffer early;
    early.setData("12345" + russian);
    early.open(QIODevice::ReadOnly);
    // Detection starts at the current position, not at the start of the stream, and afterwards
    // puts the position back, so the caller can go on to read the text.
    early.seek(5);
    EXPECT_EQ(EncodingDetector().GetStreamEncoding(early)->CodePage(), 1251);
    EXPECT_EQ(early.pos(), 5);
}

TEST(EncodingDetection, BytesEncodingRules)
{
    // Neither a null pointer with size 0 nor a negative size is an error; both give UTF-8.
    EXPECT_EQ(GetBytesEncoding(nullptr, 0)->CodePage(), 65001);
    EXPECT_EQ(GetBytesEncoding("x", -1)->CodePage(), 65001);

    // Marked as UTF-16, but the carriage returns follow ordinary low bytes: single-byte text.
    const QByteArray fake = "\xFF\xFE" "ab)\r\nselect 1;\r\nselect 2;\r\n";
    EXPECT_EQ(GetBytesEncoding(fake.constData(), fake.size())->CodePage(), 1252);
    const QByteArray real = QByteArray("\xFF\xFE") + TEncoding::Unicode()->GetBytes(u"ab)\r\nselect 1;\r\n");
    EXPECT_EQ(GetBytesEncoding(real.constData(), real.size())->CodePage(), 1200);
    const QByteArray realBig = QByteArray("\xFE\xFF") + TEncoding::BigEndianUnicode()->GetBytes(u"a;\r\nb;\r\n");
    EXPECT_EQ(GetBytesEncoding(realBig.constData(), realBig.size())->CodePage(), 1201);

    // An encoding that may take four bytes a character gives UTF-16 for bytes, not for files.
    const QByteArray chinese = iconvBytes(kChinese, "GB18030");
    ASSERT_FALSE(chinese.isEmpty());
    // Compares the encoding object itself, not just its code page. The same bytes in a file are
    // detected as 54936.
    EXPECT_EQ(GetBytesEncoding(chinese.constData(), chinese.size()), TEncoding::Unicode());
    const QByteArray russian = iconvBytes(kRussian, "CP1251");
    EXPECT_EQ(GetBytesEncoding(russian.constData(), russian.size())->CodePage(), 1251);
}

TEST(EncodingDetection, DetectorIsReplacedOnlyOnce)
{
    const QString message = QStringLiteral("Encoding detector already assigned");
    // The test needs the uchardet detector in place on entry, since the refusals below depend on
    // it.
    EXPECT_EQ(&EncodingDetector(), &TEncodingDetectorUchardet::Instance());
    EXPECT_EQ(exceptionMessage([] { InstallUchardetEncodingDetector(); }), message);
    // Even the base detector is refused while another one is assigned; ResetEncodingDetector() has
    // to come first.
    EXPECT_EQ(exceptionMessage([] { SetEncodingDetector(TEncodingDetector::Base()); }), message);

    ResetEncodingDetector();
    EXPECT_EQ(GetBytesEncoding("\xFF\xFE" "a\0", 4)->CodePage(), 65001); // the base answers UTF-8
    // Setting the base detector does not count as an assignment, or the install that follows would
    // throw.
    SetEncodingDetector(TEncodingDetector::Base());
    InstallUchardetEncodingDetector();
    // Later tests in the process detect through this instance; left with the base detector, they
    // would get UTF-8 even for marked UTF-16.
    EXPECT_EQ(&EncodingDetector(), &TEncodingDetectorUchardet::Instance());
}

TEST(Encoding, CodePagesAndConversions)
{
    EXPECT_EQ(CharsetToCodePage("windows-1251"), 1251);
    // ASCII is a subset of UTF-8, so text reported as ASCII is read as UTF-8. Code page 20127,
    // asked for by number, stays seven-bit and writes "?" for é.
    EXPECT_EQ(CharsetToCodePage("ASCII"), 65001);
    EXPECT_EQ(CodePageToEncoding(20127)->GetBytes(u"a\u00e9"), QByteArray("a?"));
    // The name alone leaves the byte order open, so the first bytes decide: FE FF means
    // big-endian, and without a mark little-endian is assumed.
    EXPECT_EQ(CharsetToCodePage("UTF-16", "\xFE\xFF"), 1201);
    EXPECT_EQ(CharsetToCodePage("UTF-16", "ab"), 1200);
    EXPECT_EQ(CharsetToCodePage(""), 0);

    // Code pages the system cannot convert fall back to the ANSI encoding, UTF-8.
    EXPECT_EQ(TEncoding::GetEncoding(0), nullptr);
    EXPECT_EQ(CodePageToEncoding(0), TEncoding::Default());
    EXPECT_EQ(CodePageToEncoding(424242)->CodePage(), 65001);

    const TEncodingPtr cp1251 = CodePageToEncoding(1251);
    // The emoji is two UTF-16 units but one character, so it becomes a single "?", not two.
    EXPECT_EQ(cp1251->GetBytes(u"Ёж 😀"), QByteArray("\xA8\xE6 ?"));
    EXPECT_EQ(cp1251->GetString("\xA8\xE6"), QStringLiteral("Ёж"));
    // 82 is the first half of a pair with nothing after it. Decoding whole bytes replaces it,
    // whereas TBuffer drops a sequence left open at the end of its stream.
    EXPECT_EQ(CodePageToEncoding(932)->GetString("\x5C\x82"), QStringLiteral("\\\uFFFD"));
    // ISO-2022-JP switches character sets with escape sequences, so the "a" after the Japanese
    // text also checks the switch back to ASCII.
    EXPECT_EQ(CodePageToEncoding(50220)->GetBytes(u"日本a"), iconvBytes(QStringLiteral("日本a"), "ISO-2022-JP"));

    // These bounds fit one character more than asked for, times the widest character: (0 + 1) * 3,
    // (1 + 1) * 2 and (0 + 1) * 4. A buffer for no characters thus still has room.
    EXPECT_EQ(TEncoding::UTF8()->GetMaxByteCount(0), 3);
    EXPECT_EQ(TEncoding::Unicode()->GetMaxByteCount(1), 4);
    EXPECT_EQ(CodePageToEncoding(54936)->GetMaxByteCount(0), 4);
}

TEST(Encoding, ExactBytesStopAtTheFirstCharacterThatCannotBeWritten)
{
    const QString pair = QString::fromUcs4(U"\U0001F600");
    // Half of a surrogate pair is no character, so even the Unicode encodings, which can write
    // everything else, have to refuse it.
    const QString loneHigh(1, QChar(0xD83D));
    const struct
    {
        int codePage;
        QString text;
        // Index in UTF-16 units of the first character that cannot be written, or -1 if all can.
        // In "café 日本" é exists in 1252 and 日 does not, which gives 5.
        qsizetype failedAt;
    } cases[] = {
        {1251, QStringLiteral("Ёж"), -1},
        {1251, QStringLiteral("Ёж ") + pair, 3},
        {1252, QStringLiteral("café 日本"), 5},
        {50220, QStringLiteral("日本a"), -1},
        {65001, QStringLiteral("a") + pair + QStringLiteral("b"), -1},
        {65001, QStringLiteral("ab") + loneHigh + QStringLiteral("c"), 2},
        {1200, loneHigh, 0},
        {1200, QStringLiteral("x") + QChar(0xDE00), 1},
        // Seven-bit ASCII, asked for by code page, refuses what it cannot hold.
        {20127, QStringLiteral("plain"), -1},
        {20127, QStringLiteral("caf\u00e9"), 3},
    };
    for (const auto &c : cases) {
        const TEncodingPtr encoding = CodePageToEncoding(c.codePage);
        QByteArray bytes;
        EXPECT_EQ(encoding->GetBytesExact(c.text, bytes), c.failedAt) << c.codePage << " " << c.text.toStdString();
        // Where nothing had to be replaced, the exact conversion and the replacing one must give
        // the same bytes. After a failure the content of bytes is left open.
        if (c.failedAt < 0)
            EXPECT_EQ(bytes, encoding->GetBytes(c.text)) << c.codePage;
    }
}

// Bytes of every kind in runs: long ASCII runs, whole sequences of two to four bytes, bytes no
// UTF-8 holds, and sequences cut short or overlong.
QByteArray mixedBytes(std::mt19937 &random, int pieces)
{
    // The first four are valid, U+FFFF included. The others are an impossible byte, a stray
    // continuation, an overlong slash, an encoded surrogate, cut sequences and a value above
    // U+10FFFF. Neighbours may combine: E6 97 followed by 80 is a whole character again.
    static const char *const sequences[] = {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF",
                                            "\xFF", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xE6\x97",
                                            "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\xC2"};
    QByteArray bytes;
    for (int i = 0; i < pieces; ++i) {
        if (random() % 2 == 0) {
            const int run = int(random() % 40);
            // Runs of 0 to 39 printable characters, from 0x20 to 0x7E.
            for (int k = 0; k < run; ++k)
                bytes += char(0x20 + random() % 0x5F);
        } else {
            bytes += sequences[random() % std::size(sequences)];
        }
    }
    return bytes;
}

TEST(Encoding, KeptBytesDecodeTheSameWholeOrInPiecesAndWriteBackEveryByte)
{
    // A fixed seed gives the same bytes on each run, and with the round in the message a failing
    // input can be made again.
    const unsigned seed = 20261214u;
    std::mt19937 random(seed);
    const TEncodingPtr kept = TEncoding::UTF8KeepingBytes();
    for (int round = 0; round < 300; ++round) {
        const QByteArray bytes = mixedBytes(random, 1 + int(random() % 60));
        const QString whole = kept->GetString(bytes);
        EXPECT_EQ(kept->GetBytes(whole), bytes) << "seed " << seed << " round " << round;
        // Valid UTF-8 reads as Qt reads it; every other byte stands for itself.
        if (IsValidUtf8(bytes.constData(), bytes.size())) {
            EXPECT_EQ(whole, QString::fromUtf8(bytes)) << "seed " << seed << " round " << round;
        }
        // One decoder serves all pieces of a round, because it carries the cut sequence from one
        // call to the next.
        const std::unique_ptr<TTextDecoder> decoder = kept->CreateDecoder();
        QString pieces;
        for (qsizetype at = 0; at < bytes.size();) {
            // Pieces of 1 to 24 bytes, shortened at the end, so cuts fall inside sequences as well
            // as between them.
            const qsizetype size = std::min<qsizetype>(bytes.size() - at, 1 + random() % 24);
            decoder->Decode(QByteArrayView(bytes).sliced(at, size), pieces);
            at += size;
        }
        // A decoder keeps a sequence cut at the end of a piece for the next one; the one cut by
        // the end of the bytes is left undecoded.
        EXPECT_TRUE(whole.startsWith(pieces)) << "seed " << seed << " round " << round;
        // The longest sequence that can stay open is three bytes of a four-byte one, and decoded
        // whole, each of them stands for itself as one unit.
        EXPECT_LE(whole.size() - pieces.size(), 3) << "seed " << seed << " round " << round;
    }
}

TEST(FileText, SaveWritesTheMarkOnlyBeforeText)
{
    testing_support::TempDir dir;
    const QString path = dir.file(QStringLiteral("script.sql"));
    SaveStringToFile(QString(), path);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(readFile(path), QByteArray());
    // An encoding with a mark changes nothing for empty text: the file exists and has no bytes.
    SaveStringToFile(QString(), path, TEncoding::Unicode().get());
    EXPECT_EQ(readFile(path), QByteArray());

    // Without an encoding the text is saved as UTF-8 with its mark; TEncoding::Default() below
    // writes UTF-8 without one.
    SaveStringToFile(QStringLiteral("ä"), path);
    EXPECT_EQ(readFile(path), QByteArray("\xEF\xBB\xBF\xC3\xA4"));
    SaveStringToFile(QStringLiteral("A"), path, TEncoding::BigEndianUnicode().get());
    EXPECT_EQ(readFile(path), QByteArray("\xFE\xFF\x00" "A", 4));
    SaveStringToFile(QStringLiteral("a"), path, TEncoding::Default().get());
    EXPECT_EQ(readFile(path), QByteArray("a"));
    EXPECT_EQ(FileSizeByName(path), 1);
    // A missing file has size 0 here rather than raising an error, so 0 does not prove that the
    // file exists.
    EXPECT_EQ(FileSizeByName(dir.file(QStringLiteral("missing"))), 0);

    // Saving does not create missing directories.
    EXPECT_THROW(SaveStringToFile(QStringLiteral("x"), dir.file(QStringLiteral("no/such/dir/f.sql"))), EFileError);
    EXPECT_THROW(LoadStringFromFile(dir.file(QStringLiteral("missing"))), EFileError);
}

// A disk that takes only part of the text (here the file-size limit, as a full disk would)
// fails the save and leaves the old file whole: a buffered write would commit it truncated.
TEST(FileText, ASaveCutShortKeepsTheOldFile)
{
    testing_support::TempDir dir;
    const QString path = dir.file(QStringLiteral("script.sql"));
    SaveStringToFile(QStringLiteral("select 1;"), path);
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers just the soft limit; the hard one stays, so the old value can be set again without
    // privileges. The 12 bytes already saved fit into 100, the 1000 to come do not.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString message = testing_support::exceptionMessage(
        [&] { SaveStringToFile(QString(1000, u'x'), path, TEncoding::Default().get()); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are both back before the expectations, so a failing one does not leave
    // later tests with a limit of 100 bytes.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot write file"))) << message.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("\xEF\xBB\xBFselect 1;"));
}

TEST(FileText, LoadFindsTheByteOrderMark)
{
    struct Case
    {
        QByteArray bytes;
        // Null leaves the choice to detection by mark or content; otherwise the bytes are read in
        // the given encoding.
        const TEncoding *encoding;
        QString text;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" "a\xC3\xA4", nullptr, QStringLiteral("aä")},
        {QByteArray("\xFF\xFE" "a\0", 4), nullptr, QStringLiteral("a")},
        {QByteArray("\xFE\xFF\0a", 4), nullptr, QStringLiteral("a")},
        {"a\xC3\xA4", nullptr, QStringLiteral("aä")},
        {"", nullptr, QString()},
        {"\xEF\xBB\xBF", nullptr, QString()},
        // A given encoding recognises only its own mark.
        {QByteArray("\xFF\xFE" "a\0", 4), TEncoding::UTF8().get(), QString::fromUtf8("\xFF\xFE" "a\0", 4)},
        {"\xEF\xBB\xBF" "a", TEncoding::Default().get(), QStringLiteral("\uFEFFa")},
        {"\xEF\xBB\xBF" "a", TEncoding::UTF8().get(), QStringLiteral("a")},
    };
    for (const Case &c : cases) {
        QBuffer stream;
        stream.setData(c.bytes);
        stream.open(QIODevice::ReadOnly);
        EXPECT_EQ(LoadStringFromStream(stream, c.encoding), c.text) << c.bytes.toHex().constData();
    }

    testing_support::TempDir dir;
    // Loading replaces the list, so "old" must be gone afterwards.
    QStringList lines{QStringLiteral("old")};
    // CR LF, LF and a lone CR each end a line, so the two CRs after "three" leave an empty line
    // between them. The line end after "five" adds no empty last line.
    LoadStringsFromFile(lines, writeFile(dir, QStringLiteral("lines"), "one\r\ntwo\nthree\r\rfive\r\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                                  QString(), QStringLiteral("five")}));
}

// Texts of many megabytes are read whole: every character arrives, and a stream already partly
// read gives only what is left of it.
TEST(FileText, LargeTextIsReadWhole)
{
    QString text;
    // The running number makes the lines differ, so a block lost, doubled or swapped shows up in
    // the comparison.
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += QStringLiteral("INSERT INTO t VALUES (%1, 'ä€😀');\n").arg(i);
    const QByteArray utf8 = text.toUtf8();
    testing_support::TempDir dir;
    TEncodingPtr chosen = TEncoding::UTF8();
    EXPECT_EQ(LoadStringFromFile(writeFile(dir, QStringLiteral("big"), "\xEF\xBB\xBF" + utf8), chosen), text);

    QBuffer stream;
    stream.setData(utf8);
    stream.open(QIODevice::ReadOnly);
    // The end of the first line is looked up separately in bytes and in text, as the offsets
    // differ: "ä€😀" takes 9 bytes but 4 UTF-16 units. In UTF-8 the byte 0A occurs only as a line
    // feed, so the search cannot land inside a character.
    const qsizetype skipped = utf8.indexOf('\n') + 1;
    stream.seek(skipped);
    EXPECT_EQ(LoadStringFromStream(stream, TEncoding::UTF8().get()), text.mid(text.indexOf(u'\n') + 1));
}
