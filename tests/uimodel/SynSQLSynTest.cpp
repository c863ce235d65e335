#include "TestSupport.h"
#include "Vmx.SQLKeywords.h"
#include "Vmx.SynSQLSyn.h"

#include <QMetaEnum>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using namespace vmx;
using Syn = TVmxSynSQLSyn;

namespace {

QString kindName(int kind)
{
    return QString::fromLatin1(QMetaEnum::fromType<Syn::TtkTokenKind>().valueToKey(kind)).mid(2);
}

// The tokens of one line as "Kind:length" words, the closing end-of-line token left out; the
// range the line starts with is the highlighter's current one and the range it leaves stays.
QString scan(Syn &h, const QString &line)
{
    QStringList out;
    h.SetLine(line);
    int lastPos = -1;
    while (!h.GetEol()) {
        h.Next();
        EXPECT_GT(h.GetTokenPos(), lastPos) << "no progress in " << line.toStdString();
        lastPos = h.GetTokenPos();
        if (h.GetTokenKind() == Syn::tkNull && h.GetTokenPos() == line.size())
            break;
        out << kindName(h.GetTokenKind()) + u':' + QString::number(h.GetTokenLen());
    }
    EXPECT_TRUE(h.GetEol()) << line.toStdString();
    return out.join(u' ');
}

struct TokenCase
{
    Syn::TSQLDialect dialect;
    const char *line;
    const char *tokens;
};

} // namespace

TEST(SynSQLSyn, TokenStreams)
{
    const TokenCase cases[] = {
        {Syn::sqlSQLite, "SELECT [a b].c", "Key:6 Space:1 DelimitedIdentifier:5 Symbol:1 Identifier:1"},
        {Syn::sqlSQLite, "[a]]b]x", "DelimitedIdentifier:6 Identifier:1"},
        {Syn::sqlSQLite, "\"a\"\"b\" `c``d`", "DelimitedIdentifier:6 Space:1 DelimitedIdentifier:6"},
        {Syn::sqlSQLite, "\"abc", "DelimitedIdentifier:4"},
        {Syn::sqlStandard, "a--b", "Identifier:1 Comment:3"},
        {Syn::sqlStandard, "a-b", "Identifier:3"},
        {Syn::sqlSQLite, " / / ", "Space:1 Symbol:1 Space:1 Symbol:1 Space:1"},
        {Syn::sqlSQLite, "1..2", "Number:1 Symbol:1 Symbol:1 Number:1"},
        {Syn::sqlSQLite, "1-2 1.5 1e2", "Number:3 Space:1 Number:3 Space:1 Number:1 Identifier:2"},
        {Syn::sqlSQLite, "<> <<= <= != && || += => >= /= %", "Symbol:1 Symbol:1 Space:1 Symbol:3 Space:1 Symbol:2 Space:1 Symbol:2 Space:1 Symbol:2 Space:1 Symbol:2 Space:1 Symbol:2 Space:1 Symbol:2 Space:1 Symbol:2 Space:1 Symbol:2 Space:1 Symbol:1"},
        {Syn::sqlSQLite, "@ab :ab $ab ?1", "Variable:3 Space:1 Symbol:1 Identifier:2 Space:1 Unknown:1 Identifier:2 Space:1 Symbol:1 Number:1"},
        {Syn::sqlSQLite, "a\u00e9\u00e9b", "Identifier:1 Unknown:1 Unknown:1 Identifier:1"},
        {Syn::sqlSQLite, "'it''s'", "String:4 String:3"},
        {Syn::sqlSQLite, "INTEGER abs FROM x -- note", "Datatype:7 Space:1 Function:3 Space:1 Key:4 Space:1 Identifier:1 Space:1 Comment:7"},
        {Syn::sqlSQLite, "\t \tx/* c */y", "Space:3 Identifier:1 Comment:7 Identifier:1"},
        {Syn::sqlSQLite, "/*/ x", "Comment:5"},
        {Syn::sqlSQLite, "# [", "Unknown:1 Space:1 DelimitedIdentifier:1"},
        {Syn::sqlStandard, "[x] `y`", "Symbol:1 Identifier:1 Symbol:1 Space:1 Unknown:1 Identifier:1 Unknown:1"},
        {Syn::sqlMySQL, "@v # note", "Symbol:1 Identifier:1 Space:1 Comment:6"},
        {Syn::sqlMySQL, "/*!4 x */ 'a\\'b'", "ConditionalComment:9 Space:1 String:6"},
        {Syn::sqlMSSQL7, "@@error @x [a b]", "Function:7 Space:1 Variable:2 Space:1 DelimitedIdentifier:5"},
        {Syn::sqlOracle, "rem any text", "Comment:12"},
        {Syn::sqlOracle, ":x @y a#b", "Variable:2 Space:1 Symbol:1 Identifier:1 Space:1 Identifier:3"},
        {Syn::sqlIngres, ":x", "Variable:2"},
        {Syn::sqlNexus, "a // b", "Identifier:1 Space:1 Comment:4"},
    };
    for (const TokenCase &c : cases) {
        Syn h;
        h.SetSQLDialect(c.dialect);
        h.ResetRange();
        EXPECT_EQ(scan(h, QString::fromUtf8(c.line)), QString::fromUtf8(c.tokens)) << c.line;
    }
}

namespace {

struct RangeCase
{
    Syn::TSQLDialect dialect;
    std::vector<const char *> lines;
    std::vector<const char *> tokens;
    std::vector<Syn::TRangeState> ranges; // at the end of each line
};

} // namespace

TEST(SynSQLSyn, RangesCarryAcrossLines)
{
    const RangeCase cases[] = {
        {Syn::sqlSQLite,
         {"SELECT /* open", "still", "*/ SELECT"},
         {"Key:6 Space:1 Comment:7", "Comment:5", "Comment:2 Space:1 Key:6"},
         {Syn::rsComment, Syn::rsComment, Syn::rsUnknown}},
        {Syn::sqlSQLite,
         {"x 'abc", "", "'y"},
         {"Identifier:1 Space:1 String:4", "", "String:1 Identifier:1"},
         {Syn::rsString, Syn::rsString, Syn::rsUnknown}},
        {Syn::sqlSQLite,
         {"'a", "b' c"},
         {"String:2", "String:2 Space:1 Identifier:1"},
         {Syn::rsString, Syn::rsUnknown}},
        {Syn::sqlMySQL,
         {"/*! cond", "z */ w"},
         {"ConditionalComment:8", "ConditionalComment:4 Space:1 Identifier:1"},
         {Syn::rsConditionalComment, Syn::rsUnknown}},
        // Names in double quotes and line comments end with their line.
        {Syn::sqlSQLite,
         {"\"ab", "-- /* x", "'/*' y"},
         {"DelimitedIdentifier:3", "Comment:7", "String:4 Space:1 Identifier:1"},
         {Syn::rsUnknown, Syn::rsUnknown, Syn::rsUnknown}},
    };
    for (const RangeCase &c : cases) {
        Syn h;
        h.SetSQLDialect(c.dialect);
        h.ResetRange();
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(scan(h, QString::fromUtf8(c.lines[i])), QString::fromUtf8(c.tokens[i])) << c.lines[i];
            EXPECT_EQ(h.GetRange(), c.ranges[i]) << c.lines[i];
        }
    }
}

namespace {

// The format the highlighter gave the character at Pos of line Line.
QTextCharFormat formatAt(const QTextDocument &doc, int line, int pos)
{
    const QTextBlock block = doc.findBlockByNumber(line);
    for (const QTextLayout::FormatRange &r : block.layout()->formats())
        if (pos >= r.start && pos < r.start + r.length)
            return r.format;
    return QTextCharFormat();
}

} // namespace

TEST(SynSQLSyn, DocumentCarriesRangesAndFollowsAttributes)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("SELECT 1; /* open\nstill\n*/ SELECT 'x"));
    doc.documentLayout(); // as an editor's document has: edits are announced through it
    TVmxSynSQLiteSyn h;
    h.KeyAttri()->SetForeground(TColor::FromRgb(200, 0, 0));
    h.CommentAttri()->SetForeground(TColor::FromRgb(0, 128, 0));
    h.setDocument(&doc);
    testing_support::processPendingEvents(); // a document is first highlighted from the event loop

    EXPECT_EQ(doc.findBlockByNumber(0).userState(), Syn::rsComment);
    EXPECT_EQ(doc.findBlockByNumber(1).userState(), Syn::rsComment);
    EXPECT_EQ(doc.findBlockByNumber(2).userState(), Syn::rsString);
    EXPECT_EQ(formatAt(doc, 0, 0).foreground().color(), QColor(200, 0, 0));
    EXPECT_EQ(formatAt(doc, 0, 0).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(doc, 1, 2).foreground().color(), QColor(0, 128, 0));
    EXPECT_TRUE(formatAt(doc, 1, 2).fontItalic());
    EXPECT_EQ(formatAt(doc, 2, 3).foreground().color(), QColor(200, 0, 0));

    // Closing the comment on the first line gives the second line back to the scanner.
    QTextCursor cursor(doc.findBlockByNumber(0));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral(" */"));
    EXPECT_EQ(doc.findBlockByNumber(0).userState(), Syn::rsUnknown);
    EXPECT_NE(formatAt(doc, 1, 2).foreground().color(), QColor(0, 128, 0));

    // A changed attribute is shown at once.
    h.KeyAttri()->SetForeground(TColor::FromRgb(0, 0, 255));
    EXPECT_EQ(formatAt(doc, 0, 0).foreground().color(), QColor(0, 0, 255));
}

namespace {

// Counts the lines the highlighter scans.
class CountingHighlighter : public TVmxSynSQLiteSyn
{
public:
    int lines = 0;

protected:
    void highlightBlock(const QString &text) override
    {
        ++lines;
        TVmxSynSQLiteSyn::highlightBlock(text);
    }
};

// Leaves the process-wide list empty for the next test.
struct FunctionListGuard
{
    ~FunctionListGuard() { FunctionList()->Clear(); }
};

} // namespace

TEST(SynSQLSyn, BatchedFunctionListChangeRehighlightsOnce)
{
    FunctionListGuard guard;
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("SELECT myfunc(1)\nFROM t\nWHERE b LIKE 'x'\n"));
    const int blocks = doc.blockCount();
    CountingHighlighter h;
    h.setDocument(&doc);
    testing_support::processPendingEvents();
    h.lines = 0;

    int changes = 0;
    FunctionList()->OnChange = [&](TFunctionList *) { ++changes; };
    FunctionList()->BeginUpdate();
    FunctionList()->Add(QStringLiteral("myfunc"));
    FunctionList()->Add(QStringLiteral("like"));
    FunctionList()->Add(QStringLiteral("nocase"));
    EXPECT_EQ(h.lines, 0);
    FunctionList()->EndUpdate();
    FunctionList()->OnChange = nullptr;

    EXPECT_EQ(changes, 1);
    EXPECT_EQ(h.lines, blocks);
    EXPECT_EQ(h.FunctionNames(), FunctionList()->Strings());
    h.ResetRange();
    // A function named like a reserved word stays a reserved word.
    EXPECT_EQ(scan(h, QStringLiteral("MyFunc like nocase")), QStringLiteral("Function:6 Space:1 Key:4 Space:1 Function:6"));

    // A highlighter made later starts with the list; one freed leaves it.
    {
        TVmxSynSQLiteSyn later;
        EXPECT_EQ(later.FunctionNames(), FunctionList()->Strings());
    }
    FunctionList()->Add(QStringLiteral("again"));
    EXPECT_EQ(h.lines, 2 * blocks);
}

TEST(SynSQLSyn, KeywordTableRules)
{
    Syn h;
    h.SetSQLDialect(Syn::sqlSQLite);
    EXPECT_EQ(h.GetKeyWords(Syn::tkDatatype), QStringLiteral("integer,real,text,blob"));
    EXPECT_EQ(h.GetKeyWords(Syn::tkKey), SQLKeywords().CommaText().toLower());
    EXPECT_TRUE(h.GetKeyWords(Syn::tkPLSQL).isEmpty());
    // Callers pass lower case: the table holds lower-case words.
    EXPECT_TRUE(h.IsKeyword(QStringLiteral("select")));
    EXPECT_TRUE(h.IsKeyword(QStringLiteral("abs")));
    EXPECT_FALSE(h.IsKeyword(QStringLiteral("SELECT")));
    EXPECT_FALSE(h.IsKeyword(QStringLiteral("orders")));

    // Table names never displace a dialect word; equal names are added once; a name holding a
    // blank is kept but never matches a single word.
    h.SetTableNames({QStringLiteral("Select"), QStringLiteral("orders"), QStringLiteral("ORDERS"),
                     QStringLiteral("my table")});
    h.ResetRange();
    EXPECT_EQ(scan(h, QStringLiteral("select Orders my table")),
              QStringLiteral("Key:6 Space:1 TableName:6 Space:1 Identifier:2 Space:1 Key:5"));
    EXPECT_FALSE(h.IsKeyword(QStringLiteral("orders")));

    // A dialect change rebuilds the table: "abs" is no word of the ANSI list.
    h.SetSQLDialect(Syn::sqlStandard);
    EXPECT_FALSE(h.IsKeyword(QStringLiteral("abs")));
    EXPECT_TRUE(h.IsKeyword(QStringLiteral("select")));
    // Table names survive the rebuild.
    h.ResetRange();
    EXPECT_EQ(scan(h, QStringLiteral("orders")), QStringLiteral("TableName:6"));
}

namespace {

// Qt's own highlighter driving the same scanner and attributes: a character per format, as Qt
// colours a line. The program's highlighter must leave every line as this one does.
class QtDrivenHighlighter : public QSyntaxHighlighter
{
public:
    QtDrivenHighlighter(QTextDocument *doc, Syn &scanner) : QSyntaxHighlighter(doc), m_scanner(scanner) {}

protected:
    void highlightBlock(const QString &text) override
    {
        if (previousBlockState() < 0)
            m_scanner.ResetRange();
        else
            m_scanner.SetRange(previousBlockState());
        m_scanner.SetLine(text);
        while (!m_scanner.GetEol()) {
            m_scanner.Next();
            if (const TSynHighlighterAttributes *attr = m_scanner.GetTokenAttribute())
                setFormat(m_scanner.GetTokenPos(), m_scanner.GetTokenLen(), attr->Format());
        }
        setCurrentBlockState(m_scanner.GetRange());
    }

private:
    Syn &m_scanner;
};

// Every line's state and format ranges, as text that a failure prints.
QString colouring(const QTextDocument &doc)
{
    QString out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        out += QString::number(b.blockNumber()) + u'/' + QString::number(b.userState()) + u':';
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            out += QStringLiteral(" %1+%2 %3%4%5").arg(r.start).arg(r.length).arg(r.format.foreground().color().name(),
                                                                                   r.format.fontItalic() ? QStringLiteral("i") : QString(),
                                                                                   r.format.fontWeight() == QFont::Bold ? QStringLiteral("b") : QString());
        out += u'\n';
    }
    return out;
}

} // namespace

// Random edits of a script (comment and string openers and closers among them), applied to two
// documents: the program's highlighter must colour every line as Qt's own highlighter does with
// the same scanner, with and without a bound on the lines coloured in one pass.
TEST(SynSQLSyn, ColoursEveryLineAsQtsHighlighterAfterRandomEdits)
{
    const quint64 seed = qEnvironmentVariableIsSet("TAVIRO_HIGHLIGHT_AGREEMENT_SEED")
                             ? qEnvironmentVariable("TAVIRO_HIGHLIGHT_AGREEMENT_SEED").toULongLong()
                             : 96;
    const int edits = qEnvironmentVariableIsSet("TAVIRO_HIGHLIGHT_AGREEMENT_COUNT")
                          ? qEnvironmentVariableIntValue("TAVIRO_HIGHLIGHT_AGREEMENT_COUNT")
                          : 150;
    std::printf("highlight agreement: seed %llu, %d edits\n", static_cast<unsigned long long>(seed), edits);
    std::mt19937_64 random(seed);
    const QStringList pieces = {QStringLiteral("SELECT "), QStringLiteral("x"),  QStringLiteral(" from t"),
                                QStringLiteral("/*"),      QStringLiteral("*/"), QStringLiteral("'"),
                                QStringLiteral("\n"),      QStringLiteral("-- c\n"), QStringLiteral("\"q"),
                                QStringLiteral("12.5"),    QStringLiteral("[a]"), QStringLiteral("\r\n"),
                                QStringLiteral("integer "), QStringLiteral("\u00e9")};
    auto pick = [&](size_t n) { return size_t(random() % n); };

    for (const int linesPerPass : {0, 7}) {
        SCOPED_TRACE(linesPerPass);
        QString start;
        for (int i = 0; i < 60; ++i)
            start += pieces[pick(size_t(pieces.size()))];
        QTextDocument ours, theirs;
        ours.setPlainText(start);
        theirs.setPlainText(start);
        ours.documentLayout();
        theirs.documentLayout();
        TVmxSynSQLiteSyn highlighter;
        highlighter.KeyAttri()->SetForeground(TColor::FromRgb(200, 0, 0));
        highlighter.StringAttri()->SetForeground(TColor::FromRgb(0, 0, 200));
        highlighter.CommentAttri()->SetForeground(TColor::FromRgb(0, 128, 0));
        highlighter.NumberAttri()->SetForeground(TColor::FromRgb(0, 128, 0)); // equal to comments: one run
        highlighter.SetLinesPerPass(linesPerPass);
        highlighter.setDocument(&ours);
        TVmxSynSQLiteSyn scanner;
        scanner.Assign(highlighter);
        QtDrivenHighlighter reference(&theirs, scanner);
        testing_support::processPendingEvents();
        highlighter.FinishHighlight();

        for (int e = 0; e < edits; ++e) {
            const int length = ours.characterCount() - 1;
            const int at = int(pick(size_t(length) + 1));
            const int removed = pick(3) == 0 ? int(pick(size_t(std::min(length - at, 12)) + 1)) : 0;
            QString inserted;
            for (size_t n = pick(3); n > 0; --n)
                inserted += pieces[pick(size_t(pieces.size()))];
            for (QTextDocument *doc : {&ours, &theirs}) {
                QTextCursor cursor(doc);
                cursor.setPosition(at);
                cursor.setPosition(at + removed, QTextCursor::KeepAnchor);
                cursor.insertText(inserted);
            }
            if (pick(10) == 0) { // a changed colour recolours everything
                highlighter.StringAttri()->SetForeground(TColor::FromRgb(0, 0, 100 + int(pick(100))));
                scanner.Assign(highlighter);
                reference.rehighlight();
            }
            highlighter.FinishHighlight();
            ASSERT_EQ(colouring(ours), colouring(theirs)) << "seed " << seed << ", edit " << e << " at " << at
                                                          << " removing " << removed << " inserting "
                                                          << inserted.toStdString();
        }
    }
}
