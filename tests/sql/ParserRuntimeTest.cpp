/*
 * Exercises the Coco/R parser base class through a tiny grammar that runs on the SQLite scanner. A
 * test sets hooks on the grammar, and parse() hands over the text, runs the parser and returns the
 * listing. The expectations cover error positions and caret lines, the suppression of follow-up
 * errors, the order of the hooks, bookmarks for looking ahead, and error texts. Listings are
 * compared as golden texts, so spaces and line breaks count.
 */
#include "Vmx.CocoRGrammar.h"
#include "Vmx.SQLite3.Scanner.h"

#include "SqlTestSupport.h"

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// A small language on the SQL scanner: "ident ;" repeated. Every iteration consumes one symbol,
// so faulty input cannot stall it.
class StatementsGrammar : public TCocoRGrammar
{
public:
    StatementsGrammar() { SetScanner(std::make_unique<TSQLiteBaseParserScanner>()); }

    // Codes inside the terminal table become "... expected": named terminals appear bare, fixed
    // ones in quotes, so a missing semicolon reads ";" expected. Other codes go to the base class,
    // which also consults OnCustomError.
    QString ErrorStr(int errorCode, const QString &data) const override
    {
        if (errorCode >= 0 && errorCode < SQLTerminalCount) {
            const auto &terminal = SQLTerminals[size_t(errorCode)];
            const QString text = QString::fromStdU16String(std::u16string(terminal.Text));
            return (terminal.Kind == tkNamed ? text : QLatin1Char('"') + text + QLatin1Char('"'))
                   + QStringLiteral(" expected");
        }
        return TCocoRGrammar::ErrorStr(errorCode, data);
    }

    // Looks k symbols ahead through a bookmark and comes back.
    QString PeekName(int k)
    {
        // Get() moves the scanner and the current symbol, so both must be restored before
        // returning. With the look-ahead on bee in "bee; Cee;", k = 2 passes bee and the semicolon
        // and reads CEE.
        const QString bookmark = GetBookmark();
        for (int i = 0; i < k; ++i)
            Get();
        const QString name = LookAheadName();
        GotoBookmark(bookmark);
        return name;
    }

    // Runs at the start of the production, when the first symbol is the look-ahead but has not
    // been consumed. The first Get() in a hook therefore consumes that symbol.
    std::function<void(StatementsGrammar &)> AfterFirstSymbol;
    using TCocoRGrammar::Get;
    using TCocoRGrammar::SemError;

protected:
    int MaxTerminal() const override { return SQLTerminalCount - 1; }
    TCommentList *ScannerComments() override
    {
        // The cast holds because the constructor installs exactly this scanner type.
        return &static_cast<TSQLiteBaseParserScanner &>(Scanner()).Comments();
    }
    void StartProduction() override
    {
        if (AfterFirstSymbol)
            AfterFirstSymbol(*this);
        while (CurrentInputSymbol() != symEOF) {
            if (CurrentInputSymbol() == symIdent)
                Get();
            else {
                // The unexpected symbol is reported and then skipped; without the Get() the loop
                // would meet the same symbol again.
                SynError(symIdent);
                Get();
            }
            Expect(symSemicolon);
        }
    }
};

// Returns the listing, which may be empty. A grammar can be used for several calls, as each one
// sets the source text again.
QString parse(StatementsGrammar &g, const QString &text)
{
    g.SourceStream() = text;
    g.Execute();
    return g.ListStream();
}

} // namespace

TEST(ParserRuntime, ListingWithOneErrorOnFirstLine)
{
    StatementsGrammar g;
    // The error stands at "1" (third character, Col 4); fExtra stays 1 without CR LF.
    const QString listing = parse(g, QStringLiteral("x 1;"));
    // The missing semicolon is reported at "1". The loop then finds that "1" is no identifier
    // either, but this second error stands too close to the first and is dropped.
    ASSERT_EQ(g.ErrorList().size(), 1u);
    EXPECT_EQ(g.ErrorList()[0]->Col, 4);
    // The summary for a single error ends without a line break, while the one for several errors,
    // or for none, ends with CR LF.
    EXPECT_EQ(listing, QStringLiteral("    1  x 1;\r\n"
                                      "*****     ^ \";\" expected\r\n"
                                      "\r\n"
                                      "    1 error"));
    EXPECT_FALSE(g.Successful());
}

TEST(ParserRuntime, ListingWithTwoErrorsAndCrLf)
{
    StatementsGrammar g;
    const QString listing = parse(g, QStringLiteral("a;\r\nb c;\r\nd e;"));
    ASSERT_EQ(g.ErrorList().size(), 2u);
    // After the CR LF of line 1 the caret stands right under the symbol.
    EXPECT_EQ(listing, QStringLiteral("    1  a;\r\n"
                                      "    2  b c;\r\n"
                                      "*****    ^ \";\" expected\r\n"
                                      "    3  d e;\r\n"
                                      "*****    ^ \";\" expected\r\n"
                                      "\r\n"
                                      "    2 errors\r\n"));
}

TEST(ParserRuntime, ErrorOnTheLineAfterTheLast)
{
    StatementsGrammar g;
    const QString listing = parse(g, QStringLiteral("a;\nb\n"));
    ASSERT_EQ(g.ErrorList().size(), 1u);
    EXPECT_EQ(g.ErrorList()[0]->Line, 3);
    EXPECT_EQ(g.ErrorList()[0]->Col, 1);
    EXPECT_EQ(listing, QStringLiteral("    1  a;\r\n"
                                      "    2  b\r\n"
                                      "*****  ^ \";\" expected\r\n"
                                      "\r\n"
                                      "    1 error"));
}

TEST(ParserRuntime, TabsInTheSourceLineUpTheCaret)
{
    StatementsGrammar g;
    g.GenListWhen = TGenListType::glOnError;
    const QString listing = parse(g, QStringLiteral("a;\r\n\tb c;"));
    // The tab of the source line is repeated in the caret line, so the caret lines up whatever the
    // tab width.
    EXPECT_TRUE(listing.contains(QStringLiteral("*****  \t  ^ \";\" expected")));
}

// Each symbol here is wrong, yet one error is kept. A dropped error restarts the distance as well;
// otherwise "4", three terminals after the first error, would be reported too.
TEST(ParserRuntime, ErrorsWithinTwoTerminalsAreDropped)
{
    StatementsGrammar g;
    parse(g, QStringLiteral("1 2 3 4"));
    ASSERT_EQ(g.ErrorList().size(), 1u);
    EXPECT_EQ(g.ErrorList()[0]->ErrorCode, int(symIdent));
    EXPECT_EQ(g.ErrorList()[0]->Col, 2);
}

TEST(ParserRuntime, SuccessLeavesNoListingAndClearsTheSource)
{
    StatementsGrammar g;
    int successes = 0, failures = 0;
    g.OnSuccess = [&](TCocoRGrammar *) { ++successes; };
    g.OnFailure = [&](TCocoRGrammar *, int n) { failures += n; };
    EXPECT_TRUE(parse(g, QStringLiteral("a; b;")).isEmpty());
    EXPECT_TRUE(g.Successful());
    EXPECT_TRUE(g.SourceStream().isEmpty());
    EXPECT_EQ(successes, 1);

    // The next parse replaces the errors of the previous one.
    parse(g, QStringLiteral("a b"));
    EXPECT_EQ(failures, 1);
    parse(g, QStringLiteral("c;"));
    EXPECT_TRUE(g.ErrorList().empty());
    EXPECT_EQ(successes, 2);
}

TEST(ParserRuntime, ListingAlwaysAndCountHook)
{
    StatementsGrammar g;
    g.GenListWhen = TGenListType::glAlways;
    // Clearing print suppresses the summary after the source lines. Without the hook, even an
    // empty text gets its "0 errors" line.
    g.AfterGenList = [](TCocoRGrammar *, bool &print) { print = false; };
    EXPECT_EQ(parse(g, QStringLiteral("a;\nb;")), QStringLiteral("    1  a;\r\n    2  b;\r\n"));
    g.AfterGenList = nullptr;
    EXPECT_EQ(parse(g, QStringLiteral("")), QStringLiteral("\r\n    0 errors\r\n"));
}

TEST(ParserRuntime, HooksRunInOrder)
{
    StatementsGrammar g;
    QStringList events;
    g.BeforeParse = [&](TCocoRGrammar *) { events << "before"; };
    g.AfterParse = [&](TCocoRGrammar *) { events << "after"; };
    g.SetOnStatusUpdate([&](TCocoRGrammar *sender, TCocoStatusType type, const QString &, int line) {
        EXPECT_EQ(sender, &g);
        events << QStringLiteral("status%1:%2").arg(int(type)).arg(line);
    });
    g.OnError = [&](TCocoRGrammar *, const TCocoError &e) { events << QStringLiteral("error%1").arg(e.ErrorCode); };
    g.BeforeGenList = [&](TCocoRGrammar *) { events << "list"; };
    parse(g, QStringLiteral("a;\nb"));
    // The error is raised inside the parse, between the status updates, and has the code of the
    // missing semicolon after b. The listing is built last, after AfterParse, so BeforeGenList
    // already sees the finished error list.
    EXPECT_EQ(events, (QStringList{"before", "status1:-1", "status3:2", "error7", "status2:-1",
                                   "after", "list"}));
}

TEST(ParserRuntime, ColumnsFollowTheLineStart)
{
    StatementsGrammar g;
    std::vector<TSymbolPosition> seen;
    // AfterGet sees the symbol just read as look-ahead. The text yields names at even indexes and
    // semicolons at odd ones, so 0, 2, 4 and 6 are the first symbols of the four lines.
    g.AfterGet = [&](TCocoRGrammar *self, int &) { seen.push_back(self->Scanner().NextSymbol()); };
    parse(g, QStringLiteral("ab;\ncd;\r\nef;\rgh;"));
    ASSERT_GE(seen.size(), 7u);
    // First symbol of the text: Col 2; after LF: 1; after CR LF: 2; after a lone CR: 1.
    EXPECT_EQ((std::vector<int>{seen[0].Line, seen[0].Col, seen[0].Pos, seen[0].Len}),
              (std::vector<int>{1, 2, 0, 2}));
    EXPECT_EQ((std::vector<int>{seen[2].Line, seen[2].Col}), (std::vector<int>{2, 1}));
    EXPECT_EQ((std::vector<int>{seen[4].Line, seen[4].Col}), (std::vector<int>{3, 2}));
    // Pos is a byte offset into UTF-16 text: gh starts at character 13, hence 26. Len counts
    // characters, as the 2 for ab shows.
    EXPECT_EQ((std::vector<int>{seen[6].Line, seen[6].Col, seen[6].Pos}),
              (std::vector<int>{4, 1, 2 * 13}));
    EXPECT_EQ(g.LineCount(), 4);
}

TEST(ParserRuntime, BookmarkRestoresEverySymbol)
{
    StatementsGrammar g;
    QString peek2, lexBefore, lexAfter;
    TSymbolPosition lastBefore, nextBefore;
    QStringList comments;
    g.OnComment = [&](TCocoRGrammar *, TCommentList &list) { comments << list.Text(); };
    g.AfterFirstSymbol = [&](StatementsGrammar &self) {
        self.Get(); // a
        self.Get(); // ;
        lexBefore = self.LexString();
        lastBefore = self.Scanner().LastSymbol();
        nextBefore = self.Scanner().NextSymbol();
        const QString look = self.LookAheadName();
        const int distance = self.ErrDist();
        peek2 = self.PeekName(2);
        // Terminals read while looking ahead count for the error distance.
        EXPECT_EQ(self.ErrDist(), distance + 2);
        // Every value saved before the look-ahead must come back: the consumed text, the last and
        // next symbols with their positions, and the current symbol. The error distance alone
        // keeps what it gained.
        lexAfter = self.LexString();
        EXPECT_EQ(self.LookAheadName(), look);
        EXPECT_EQ(self.Scanner().LastSymbol(), lastBefore);
        EXPECT_EQ(self.Scanner().NextSymbol(), nextBefore);
        EXPECT_EQ(self.CurrentInputSymbol(), int(symIdent));
    };
    g.GenListWhen = TGenListType::glNever;
    parse(g, QStringLiteral("a; -- one\nbee; /* two */ Cee;"));
    EXPECT_EQ(peek2, QStringLiteral("CEE"));
    EXPECT_EQ(lexBefore, QStringLiteral(";"));
    EXPECT_EQ(lexAfter, lexBefore);
    EXPECT_TRUE(g.Successful());
    EXPECT_TRUE(comments.join(QLatin1Char('|')).contains(QStringLiteral("/* two */")));
}

TEST(ParserRuntime, BadBookmarksRaise)
{
    StatementsGrammar g;
    // A bookmark is a run of integers followed by characters. These cases fail on a word in place
    // of a number, on too few numbers, and on 19 numbers with nothing after them.
    EXPECT_THROW(g.GotoBookmark(QStringLiteral("x 1 2")), ECocoBookmark);
    EXPECT_THROW(g.GotoBookmark(QStringLiteral("1 1 2 3")), ECocoBookmark);
    QString full = QStringLiteral("1 ");
    for (int i = 0; i < 18; ++i)
        full += QStringLiteral("0 ");
    EXPECT_THROW(g.GotoBookmark(full), ECocoBookmark); // no characters after the integers
    EXPECT_NO_THROW(g.GotoBookmark(full + QStringLiteral("AB")));
}

TEST(ParserRuntime, ErrorTextsAndXml)
{
    StatementsGrammar g;
    EXPECT_EQ(g.ErrorStr(999, QString()), QStringLiteral("Error: 999"));
    EXPECT_EQ(g.ErrorStr(999, QStringLiteral("  ")), QStringLiteral("Error: 999"));
    EXPECT_EQ(g.ErrorStr(999, QStringLiteral("d")), QStringLiteral("Error: 999 (d)"));
    g.OnCustomError = [](TCocoRGrammar *, int code, const QString &) {
        return QStringLiteral("custom %1").arg(code);
    };
    EXPECT_EQ(g.ErrorStr(999, QString()), QStringLiteral("custom 999"));

    TCocoError e;
    e.ErrorCode = 7;
    e.Line = 2;
    e.Col = 5;
    e.ErrorType = 1;
    e.Data = QStringLiteral("&lt;a\"b>");
    // Description, text and data are escaped, the severity is inserted as given. Escaping does not
    // look for existing entities, so "&lt;" in the data becomes "&amp;lt;".
    EXPECT_EQ(e.ExportToXMLFragment(QStringLiteral("Syn<tax>"), QStringLiteral("a & b"),
                                    QStringLiteral("<raw>")),
              QStringLiteral("<Error Severity=\"<raw>\" Type=\"1\" Description=\"Syn&lt;tax&gt;\" "
                             "Code=\"7\" Text=\"a &amp; b\" Line=\"2\" Col=\"5\" "
                             "Data=\"&amp;lt;a&quot;b&gt;\" />"));
}

TEST(ParserRuntime, SemanticErrorsCarryData)
{
    StatementsGrammar g;
    // A semantic error is placed at the symbol already consumed, whereas a syntax error is placed
    // at the look-ahead.
    g.AfterFirstSymbol = [](StatementsGrammar &self) {
        self.Get();
        self.SemError(300, QStringLiteral("why"));
    };
    parse(g, QStringLiteral("ab;"));
    ASSERT_EQ(g.ErrorList().size(), 1u);
    EXPECT_EQ(g.ErrorList()[0]->ErrorType, 1);
    EXPECT_EQ(g.ErrorList()[0]->Data, QStringLiteral("why"));
    EXPECT_EQ(g.ErrorList()[0]->Col, 2); // the symbol just consumed
}

TEST(ParserRuntime, CommentList)
{
    TCommentList list;
    list.Add(QStringLiteral("-- a\r\n"), 1, 2);
    list.Add(QStringLiteral("/* b */"), 3, 4);
    // Text() joins the comments without a separator; the line break in the result belongs to the
    // first comment. Indexes start at 0, so Line(1) is that of the second comment.
    EXPECT_EQ(list.Text(), QStringLiteral("-- a\r\n/* b */"));
    EXPECT_EQ(list.Line(1), 3);
    EXPECT_EQ(list.Column(0), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}
