/*
 * Pins down the text, capacity and error messages of two string builders. The larger part covers
 * TStringBuilder: growth, conversion of values, editing by index and the refusal of bad arguments,
 * where a failed call must leave the text as it was. Its replacement is also run on random input
 * against modelReplace(), a slower loop that is easy to check by eye. The last test covers the
 * growth and clearing of TFastStringBuilder. Error texts are compared literally, including the
 * number they report.
 */
#include "TestSupport.h"
#include "Vmx.System.FastStringBuilder.h"
#include "Vmx.System.StringBuilder.h"

#include <QLocale>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vmx;
using testing_support::exceptionMessage;

namespace {

// Gives the text as a list of characters, to reach the overloads that take such a list instead of
// a QString.
QList<QChar> chars(const QString &text)
{
    return QList<QChar>(text.begin(), text.end());
}

// The replacement as a plain loop that moves the text after every match and scans on after
// the inserted text: the model our single-pass replacement must agree with.
QString modelReplace(QString text, const QString &oldValue, const QString &newValue, int start, int count)
{
    // The exclusive end of the range, which moves with every change of length. The old value must
    // not be empty: it would match everywhere and end would move on as fast as pos, so the loop
    // would never finish.
    qsizetype end = start + count;
    // A match must lie wholly inside the range. For "aaaa" with "aa" to "b", start 1 and count 2,
    // the match at 1 fits because 1 + 2 <= 3. Then pos is 2 and end is 2, so the loop stops with
    // "aba".
    for (qsizetype pos = start; pos + oldValue.size() <= end;) {
        if (QStringView(text).sliced(pos, oldValue.size()) == oldValue) {
            text.replace(pos, oldValue.size(), newValue);
            // Steps over the inserted text. Otherwise replacing "a" with "aa" would find its own
            // output again without end.
            pos += newValue.size();
            end += newValue.size() - oldValue.size();
        } else {
            ++pos;
        }
    }
    return text;
}

// Stands for an arbitrary type with a ToString() method, which Append accepts.
struct Holder
{
    QString ToString() const { return QStringLiteral("holder"); }
};

} // namespace

// Follows the capacity through growth, the upper limit, shrinking and clearing.
TEST(StringBuilder, CapacityGrowsByDoublingAndStopsAtTheMaximum)
{
    TStringBuilder sb;
    EXPECT_EQ(sb.Capacity(), 16);
    EXPECT_EQ(sb.Length(), 0);
    EXPECT_EQ(sb.MaxCapacity(), INT_MAX);
    sb.Append(QString(17, u'a'));
    // 17 characters do not fit into 16, and one doubling to 32 is enough.
    EXPECT_EQ(sb.Capacity(), 32);

    TStringBuilder big;
    big.Append(QString(100, u'a'));
    // Doubling 16 gives 32, still too little for 100, so the capacity becomes twice the needed
    // length. The builder that starts at 0 takes the same path: 5 characters give 10.
    EXPECT_EQ(big.Capacity(), 200);

    TStringBuilder zero(0);
    zero.Append(QStringLiteral("abcde"));
    EXPECT_EQ(zero.Capacity(), 10);

    TStringBuilder bounded(16, 20);
    bounded.Append(QString(17, u'b'));
    // Doubling would give 32, but the maximum of 20 caps it.
    EXPECT_EQ(bounded.Capacity(), 20);
    EXPECT_EQ(exceptionMessage([&] { bounded.SetLength(21); }), QStringLiteral("List capacity out of bounds (21)"));
    // 17 + 4 = 21 is one more than the maximum, and the message reports the length that was
    // needed.
    EXPECT_EQ(exceptionMessage([&] { bounded.Append(QString(4, u'c')); }),
              QStringLiteral("List capacity out of bounds (21)"));
    // EnsureCapacity words the same excess as an index error, unlike SetLength and Append.
    EXPECT_EQ(exceptionMessage([&] { bounded.EnsureCapacity(21); }), QStringLiteral("List index out of bounds (21)"));
    // None of the three refused calls has changed the text.
    EXPECT_EQ(bounded.ToString(), QString(17, u'b'));
    // A smaller request does not shrink the buffer; the current capacity is returned.
    EXPECT_EQ(bounded.EnsureCapacity(5), 20);

    TStringBuilder shrinking(128);
    shrinking.Append(QString(100, u'x'));
    shrinking.Remove(0, 90);
    // Ten characters are left, but the capacity is halved from 128 and not cut down to the length.
    EXPECT_EQ(shrinking.Capacity(), 64);
    EXPECT_EQ(shrinking.Length(), 10);
    shrinking.Clear();
    EXPECT_EQ(shrinking.Capacity(), 16);
    EXPECT_EQ(shrinking.ToString(), QString());

    // Lengthening within the capacity brings back what the code units held.
    TStringBuilder kept(QStringLiteral("abc"));
    kept.SetLength(1);
    kept.SetLength(3);
    EXPECT_EQ(kept.ToString(), QStringLiteral("abc"));
    // The capacity may go down as far as the current length of 3, but not below it.
    kept.SetCapacity(3);
    EXPECT_EQ(kept.Capacity(), 3);
}

// Covers creation from text, from part of a text and with a given capacity, and the arguments that
// are refused.
TEST(StringBuilder, Constructors)
{
    EXPECT_EQ(TStringBuilder(QStringLiteral("abc")).ToString(), QStringLiteral("abc"));
    TStringBuilder withCapacity(QStringLiteral("abcdef"), 4);
    EXPECT_EQ(withCapacity.ToString(), QStringLiteral("abcdef"));
    // The requested 4 is too small for six characters, so it is doubled like any other growth.
    EXPECT_EQ(withCapacity.Capacity(), 8);
    // Only two characters follow index 4, so the length of 10 is cut to 2 and "ef" just fits the
    // capacity of 2.
    TStringBuilder part(QStringLiteral("abcdef"), 4, 10, 2);
    EXPECT_EQ(part.ToString(), QStringLiteral("ef"));
    EXPECT_EQ(part.Capacity(), 2);
    // A start beyond the end gives an empty text, whereas a negative start raises.
    EXPECT_EQ(TStringBuilder(QStringLiteral("abc"), 5, 1, 4).ToString(), QString());
    EXPECT_EQ(exceptionMessage([] { TStringBuilder(QStringLiteral("abc"), -1, 1, 4); }),
              QStringLiteral("Parameter StartIndex cannot be a negative value"));
    EXPECT_EQ(exceptionMessage([] { TStringBuilder(-1); }), QStringLiteral("List capacity out of bounds (-1)"));
}

// Covers the conversion of each kind of value that Append takes, and the line ends.
TEST(StringBuilder, ValuesBecomeText)
{
    TStringBuilder sb;
    sb.Append(true).Append(u'|').Append(false).Append(u'|');
    // The 8-bit integers must appear as numbers and not as characters.
    sb.Append(qint8(-5)).Append(u'|').Append(quint8(200)).Append(u'|');
    // The extremes of both 64-bit types. The magnitude of the smallest qint64 does not fit into a
    // qint64, so negating it first would overflow.
    sb.Append(std::numeric_limits<qint64>::min()).Append(u'|').Append(std::numeric_limits<quint64>::max());
    EXPECT_EQ(sb.ToString(),
              QStringLiteral("True|False|-5|200|-9223372036854775808|18446744073709551615"));

    TStringBuilder more;
    // The two bytes are the UTF-8 form of "ä". A repeat count of 0 adds nothing.
    more.Append("\xC3\xA4").Append(u'-', 3).Append(u'x', 0).Append(Holder()).Append(TStringBuilder(QStringLiteral("!")));
    // Appending a whole list stops at the first null character, so the "z" is missing from the
    // result.
    more.Append(chars(QStringLiteral("ab")) << QChar(0) << QChar(u'z'));
    more.Append(chars(QStringLiteral("wxyz")), 1, 2);
    more.AppendFormat(QStringLiteral("<%1:%2>"), 7, QStringLiteral("s"));
    EXPECT_EQ(more.ToString(), QStringLiteral("ä---holder!abxy<7:s>"));

    TStringBuilder line;
    line.AppendLine(QStringLiteral("x"));
    EXPECT_EQ(line.ToString(), QStringLiteral("x\r\n"));
    line.AppendLine();
    EXPECT_EQ(line.ToString(), QStringLiteral("x\r\n\r\n"));
}

TEST(StringBuilder, FloatsUseTheGeneralFormatAndTheLocale)
{
    // Numbers are rounded to 15 significant digits. The pairs around the limits show where the
    // notation changes: 999999999999999 is still plain and 1E15 is not; 0.0001 is still plain and
    // 1E-5 is not.
    const std::pair<double, QString> cases[] = {
        {0, QStringLiteral("0")},
        {1.5, QStringLiteral("1.5")},
        {100, QStringLiteral("100")},
        {-2.5e-10, QStringLiteral("-2.5E-10")},
        {1e20, QStringLiteral("1E20")},
        {1e15, QStringLiteral("1E15")},
        {999999999999999, QStringLiteral("999999999999999")},
        {0.0001, QStringLiteral("0.0001")},
        {0.00001, QStringLiteral("1E-5")},
        {1.0 / 3, QStringLiteral("0.333333333333333")},
        {123456789012345678.0, QStringLiteral("1.23456789012346E17")},
        {double(0.1f), QStringLiteral("0.100000001490116")},
        {std::nan(""), QStringLiteral("NAN")},
        {-HUGE_VAL, QStringLiteral("-INF")},
    };
    for (const auto &[value, text] : cases) {
        TStringBuilder sb;
        sb.Append(value);
        EXPECT_EQ(sb.ToString(), text) << value;
    }

    // A default-constructed QLocale is the current default, so this keeps the setting that is
    // restored below.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TStringBuilder german;
    german.Append(1.5).Append(u' ').Append(2.5e-7).Append(u' ').Insert(0, 0.25);
    // The default locale applies to the whole process. Left at German, it would put decimal commas
    // into the output of later tests.
    QLocale::setDefault(previous);
    EXPECT_EQ(german.ToString(), QStringLiteral("0,251,5 2,5E-7 "));
}

// Edits one text step by step, so each result is the starting point of the next step.
TEST(StringBuilder, InsertRemoveAndRead)
{
    TStringBuilder sb(QStringLiteral("abcd"));
    sb.Insert(1, chars(QStringLiteral("XY")));
    EXPECT_EQ(sb.ToString(), QStringLiteral("aXYbcd"));
    // Index 6 equals the length, which means inserting at the end. The count of 0 inserts nothing.
    sb.Insert(6, QStringLiteral("-"), 3).Insert(0, QStringLiteral("?"), 0).Insert(0, u'<');
    EXPECT_EQ(sb.ToString(), QStringLiteral("<aXYbcd---"));
    sb.Insert(1, chars(QStringLiteral("0123")), 1, 2).Insert(0, 42).Insert(0, true);
    EXPECT_EQ(sb.ToString(), QStringLiteral("True42<12aXYbcd---"));
    // Takes off the six characters of "True42"; a length of 0 removes nothing.
    sb.Remove(0, 6).Remove(3, 0);
    EXPECT_EQ(sb.ToString(), QStringLiteral("<12aXYbcd---"));
    EXPECT_EQ(sb.ToString(4, 2), QStringLiteral("XY"));
    // With a length of 0 the start is not checked against the text, so 40 is accepted.
    EXPECT_EQ(sb.ToString(40, 0), QString());

    QList<QChar> destination(5, QChar(u'.'));
    // Copies the three characters from index 4, "XYb", to positions 1 to 3 and leaves the dots
    // around them.
    sb.CopyTo(4, destination, 1, 3);
    EXPECT_EQ(QString(destination.constData(), destination.size()), QStringLiteral(".XYb."));
    // Nothing is copied, so a source index past the end and a target index equal to the size are
    // both accepted.
    sb.CopyTo(40, destination, 5, 0);

    sb.SetChars(0, u'>');
    EXPECT_EQ(sb.Chars(0), QChar(u'>'));
    // The second call covers positions 10 and 11 only, so the plus at 9 stays.
    sb.Replace(u'-', u'+').Replace(u'+', u'=', 10, 2);
    EXPECT_EQ(sb.ToString(), QStringLiteral(">12aXYbcd+=="));

    TStringBuilder other(QStringLiteral(">12aXYbcd+=="), 100);
    EXPECT_TRUE(sb.Equals(&other));
    EXPECT_FALSE(sb.Equals(nullptr));
    TStringBuilder bounded(16, 1000);
    bounded.Append(sb.ToString());
    // The text is equal but the maximum capacity is not, and that counts. The current capacity
    // does not, as the comparison with other shows.
    EXPECT_FALSE(sb.Equals(&bounded));
    other.Append(u'!');
    EXPECT_FALSE(sb.Equals(&other));
}

TEST(StringBuilder, RefusalsNameTheOffendingArgument)
{
    TStringBuilder sb(QStringLiteral("abc"));
    QList<QChar> two(2);
    // When several arguments are bad, the expected text fixes which check comes first: Insert with
    // index 4 and start -1 complains about the 4. The reported number varies by method:
    // ToString(2, 2) names the last position needed, 2 + 2 - 1 = 3, while Append names the start.
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { sb.Chars(3); }, QStringLiteral("List index out of bounds (3)")},
        {[&] { sb.SetChars(-1, u'x'); }, QStringLiteral("List index out of bounds (-1)")},
        {[&] { sb.SetCapacity(2); }, QStringLiteral("List capacity out of bounds (2)")},
        {[&] { sb.SetLength(-1); }, QStringLiteral("Parameter Value cannot be a negative value")},
        {[&] { sb.Remove(-1, 1); }, QStringLiteral("Parameter StartIndex cannot be a negative value")},
        {[&] { sb.Remove(1, -1); }, QStringLiteral("Parameter RemLength cannot be a negative value")},
        {[&] { sb.Remove(3, 1); }, QStringLiteral("List index out of bounds (3)")},
        {[&] { sb.Remove(1, 5); }, QStringLiteral("List index out of bounds (5)")},
        {[&] { sb.ToString(-1, 1); }, QStringLiteral("Parameter StartIndex cannot be a negative value")},
        {[&] { sb.ToString(0, -1); }, QStringLiteral("Parameter StrLength cannot be a negative value")},
        {[&] { sb.ToString(2, 2); }, QStringLiteral("List index out of bounds (3)")},
        {[&] { sb.Insert(-1, QStringLiteral("x")); }, QStringLiteral("Parameter Index cannot be a negative value")},
        {[&] { sb.Insert(4, QStringLiteral("x")); }, QStringLiteral("List index out of bounds (4)")},
        {[&] { sb.Insert(4, two, -1, 1); }, QStringLiteral("List index out of bounds (4)")},
        {[&] { sb.Insert(0, two, -1, 1); }, QStringLiteral("Parameter StartIndex cannot be a negative value")},
        {[&] { sb.Insert(0, two, 0, -1); }, QStringLiteral("Parameter CharCount cannot be a negative value")},
        {[&] { sb.Insert(0, two, 1, 2); }, QStringLiteral("Input buffer exceeded for StartIndex = 1, CharCount = 2")},
        {[&] { sb.Append(QStringLiteral("xyz"), 2, 2); }, QStringLiteral("List index out of bounds (2)")},
        {[&] { sb.Append(QStringLiteral("xyz"), -1, 1); }, QStringLiteral("List index out of bounds (-1)")},
        {[&] { sb.Append(QStringLiteral("xyz"), 0, -1); }, QStringLiteral("Parameter Count cannot be a negative value")},
        {[&] { sb.Append(two, 1, 2); }, QStringLiteral("List index out of bounds (1)")},
        {[&] { sb.Replace(u'a', u'b', 1, 5); }, QStringLiteral("List index out of bounds (5)")},
        {[&] { sb.Replace(u'a', u'b', -1, 1); }, QStringLiteral("Parameter StartIndex cannot be a negative value")},
        {[&] { sb.Replace(QStringLiteral("b"), QStringLiteral("x"), 2, 5); },
         QStringLiteral("Input buffer exceeded for StartIndex = 2, Count = 5")},
        {[&] { sb.Replace(QStringLiteral("b"), QStringLiteral("x"), 0, -1); },
         QStringLiteral("Parameter Count cannot be a negative value")},
        {[&] { sb.Replace(QString(), QStringLiteral("x")); }, QStringLiteral("List index out of bounds (0)")},
        {[&] { sb.CopyTo(0, two, 1, 2); }, QStringLiteral("Input buffer exceeded for DestinationIndex = 1, Count = 2")},
        {[&] { sb.CopyTo(0, two, -1, 0); }, QStringLiteral("Parameter DestinationIndex cannot be a negative value")},
        {[&] { sb.CopyTo(2, two, 0, 2); }, QStringLiteral("List index out of bounds (3)")},
    };
    for (const auto &[call, message] : cases) {
        EXPECT_EQ(exceptionMessage(call), message);
        // One builder serves all cases, so a refused call that changed it would show up here at
        // once.
        EXPECT_EQ(sb.ToString(), QStringLiteral("abc")) << message.toStdString();
    }
    // The table compares messages alone; this checks the exception type as well.
    EXPECT_THROW(sb.Chars(3), ERangeError);
}

TEST(StringBuilder, ReplaceNeverSearchesWhatItInserted)
{
    struct Case
    {
        QString text, oldValue, newValue, result;
    };
    // The first two rows would give other results if inserted text were searched again: "aaaa"
    // would shrink to "a", and "aa" would grow without end.
    const Case cases[] = {
        {QStringLiteral("aaaa"), QStringLiteral("aa"), QStringLiteral("a"), QStringLiteral("aa")},
        {QStringLiteral("aa"), QStringLiteral("a"), QStringLiteral("aa"), QStringLiteral("aaaa")},
        {QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral("x"), QStringLiteral("ab")},
        {QStringLiteral("xAbAx"), QStringLiteral("A"), QString(), QStringLiteral("xbx")},
        {QStringLiteral("abab"), QStringLiteral("ab"), QStringLiteral("ba"), QStringLiteral("baba")},
    };
    for (const Case &c : cases) {
        TStringBuilder sb(c.text);
        sb.Replace(c.oldValue, c.newValue);
        EXPECT_EQ(sb.ToString(), c.result) << c.text.toStdString();
    }

    TStringBuilder ranged(QStringLiteral("abcabcabc"));
    // The range covers positions 3 to 8, so the first "abc" stays.
    ranged.Replace(QStringLiteral("abc"), QStringLiteral("X"), 3, 6);
    EXPECT_EQ(ranged.ToString(), QStringLiteral("abcXX"));
    TStringBuilder straddling(QStringLiteral("aaaa"));
    straddling.Replace(QStringLiteral("aa"), QStringLiteral("b"), 1, 2);
    EXPECT_EQ(straddling.ToString(), QStringLiteral("aba"));
    TStringBuilder empty;
    // An empty search text is accepted on an empty builder, although the same call on "abc"
    // raises, as the refusals above show.
    empty.Replace(QString(), QStringLiteral("x")).Replace(u'a', u'b');
    EXPECT_EQ(empty.ToString(), QString());

    // Random texts over a small alphabet, every range shape, against the plain model.
    QRandomGenerator random(1234);
    // Gives 0 to maxLength letters from a to c; bounded() excludes its limit, hence the + 1. So
    // small an alphabet makes matches and overlaps frequent, and the fixed seed lets a failure be
    // repeated.
    auto randomText = [&random](int maxLength) {
        QString text;
        for (int i = int(random.bounded(maxLength + 1)); i > 0; --i)
            text += QChar(u'a' + random.bounded(3));
        return text;
    };
    for (int round = 0; round < 2000; ++round) {
        const QString text = randomText(20);
        QString oldValue = randomText(3);
        // An empty search text would raise in the builder and never finish in the model.
        if (oldValue.isEmpty())
            oldValue = QStringLiteral("a");
        const QString newValue = randomText(4);
        // The start may equal the length and the count may be 0, so empty ranges are tested too,
        // but the range never leaves the text.
        const int start = int(random.bounded(text.size() + 1));
        const int count = int(random.bounded(text.size() - start + 1));
        TStringBuilder sb(text);
        sb.Replace(oldValue, newValue, start, count);
        // Stops at the first mismatch and prints the complete input, enough to repeat the round
        // alone.
        ASSERT_EQ(sb.ToString(), modelReplace(text, oldValue, newValue, start, count))
            << text.toStdString() << " " << oldValue.toStdString() << "->" << newValue.toStdString() << " "
            << start << "," << count;
    }

    // A result beyond the maximum capacity is refused with the text unchanged.
    TStringBuilder bounded(16, 8);
    bounded.Append(QStringLiteral("aaaa"));
    // Four matches of one character become three each, 12 in total against a maximum of 8. The
    // final length must therefore be known before the text is touched.
    EXPECT_EQ(exceptionMessage([&] { bounded.Replace(QStringLiteral("a"), QStringLiteral("bbb")); }),
              QStringLiteral("List capacity out of bounds (12)"));
    EXPECT_EQ(bounded.ToString(), QStringLiteral("aaaa"));
}

// Fills the builder past its first buffer, then checks that clearing returns it to the initial
// state.
TEST(FastStringBuilder, GrowsByDoublingAndClearStartsOver)
{
    TFastStringBuilder fb;
    EXPECT_EQ(fb.BufferSize(), 256);
    QString expected;
    for (int i = 0; i < 300; ++i) {
        // Cycling through the alphabet makes characters lost or shifted by the growth visible,
        // which one repeated letter would not.
        const QChar c(u'a' + i % 26);
        fb.AppendChar(c);
        expected += c;
    }
    // 300 characters exceed 256, so the buffer has doubled once.
    EXPECT_EQ(fb.BufferSize(), 512);
    EXPECT_EQ(fb.ToString(), expected);
    fb.Clear();
    EXPECT_EQ(fb.BufferSize(), 256);
    EXPECT_EQ(fb.ToString(), QString());
    // Appending after Clear() must start at the front again, with nothing left of the old text.
    fb.AppendChar(u'\u00e4');
    EXPECT_EQ(fb.ToString(), QStringLiteral("ä"));
}
