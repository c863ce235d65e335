#include "TestSupport.h"
#include "Vmx.Tokenizer.h"

#include <gtest/gtest.h>

#include <random>

using namespace vmx;

namespace {

QStringList split(const QString &text)
{
    QStringList list{QStringLiteral("stale")};
    SplitSQLStatements(text, list);
    return list;
}

struct Case
{
    const char *text;
    QStringList expected;
};

void runTable(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(split(QString::fromUtf8(c.text)), c.expected) << c.text;
}

} // namespace

// Scripts without a trigger: every character is kept, each statement runs through its ";".
TEST(SplitFast, Table)
{
    runTable({
        {"", {}},
        {"select 1", {"select 1"}},
        {"select 1; select 2;", {"select 1;", " select 2;"}},
        {"select 1;\n\n", {"select 1;", "\n\n"}},
        {"select ';' ; select \"a;b\"; select [c;d];",
         {"select ';' ;", " select \"a;b\";", " select [c;d];"}},
        {"select 'it''s;'; x", {"select 'it''s;';", " x"}},
        // Back quotes quote like double quotes; a doubled one continues the name.
        {"select `a;b`; select `c``;d`;", {"select `a;b`;", " select `c``;d`;"}},
        {"select 1 /* ; */; x", {"select 1 /* ; */;", " x"}},
        {"select 1 /* c */; x", {"select 1 /* c */;", " x"}},
        {"select 1 -- c; still comment\n; x", {"select 1 -- c; still comment\n;", " x"}},
        // A tab inside a line comment is comment text.
        {"select 1 -- c\t; still comment\n; x", {"select 1 -- c\t; still comment\n;", " x"}},
        // A line comment ends at a line feed, as SQLite ends it: a carriage return alone is
        // comment text, so what follows it on the line is no statement.
        {"select 1 -- c\t; still\r; x", {"select 1 -- c\t; still\r; x"}},
        // "//" is no comment: a division, here before a block comment.
        {"select 6//*x*/2; delete from t;", {"select 6//*x*/2;", " delete from t;"}},
        {"select 1 // c; x", {"select 1 // c;", " x"}},
        // A Tcl-style parameter takes everything up to its ")" (or white space) into its token.
        {"select @a(x;y); select $b::c(1;'2'); x", {"select @a(x;y);", " select $b::c(1;'2');", " x"}},
        // White space ends it as a token SQLite refuses, the ";" before it inside.
        {"select @a(x; y); select f(x;y); select :(1;2)", {"select @a(x; y);", " select f(x;", "y);", " select :(1;", "2)"}},
        {"select count(*) from t -- note\r; delete from t;", {"select count(*) from t -- note\r; delete from t;"}},
        {"select 1 -- c\r\n; x", {"select 1 -- c\r\n;", " x"}},
        {"select 4-3;select 4/2;", {"select 4-3;", "select 4/2;"}},
        {"select 1/**/;x", {"select 1/**/;", "x"}},
        {"select '1;", {"select '1;"}},
        {"/* open ; comment", {"/* open ; comment"}},
    });
}

// Scripts that create a trigger: cut by tokens, text between statements dropped.
TEST(SplitTokens, Table)
{
    runTable({
        {"create trigger t after insert on a begin\n"
         "  update b set x = case when new.y > 0 then 1 else 2 end;\n"
         "  insert into c values(case new.y when 1 then 'a;' end);\n"
         "end;\n"
         "select 1;",
         {"create trigger t after insert on a begin\n"
          "  update b set x = case when new.y > 0 then 1 else 2 end;\n"
          "  insert into c values(case new.y when 1 then 'a;' end);\n"
          "end;",
          "select 1;"}},
        {"-- lead\nselect 1;  create temp trigger t before delete on a begin delete from b; end;"
         "CREATE TEMPORARY TRIGGER u AFTER UPDATE ON a BEGIN SELECT 1; END  ; -- tail",
         {"-- lead\nselect 1;", "create temp trigger t before delete on a begin delete from b; end;",
          "CREATE TEMPORARY TRIGGER u AFTER UPDATE ON a BEGIN SELECT 1; END  ;", " -- tail"}},
        // The word after CREATE must be TRIGGER (within the first three tokens).
        {"select 'create trigger'; select 2;", {"select 'create trigger';", "select 2;"}},
        {"create trigger t after insert on a begin select `x;y`; end; select [;]",
         {"create trigger t after insert on a begin select `x;y`; end;", "select [;]"}},
        {"create trigger t after insert on a begin select 1;", {"create trigger t after insert on a begin select 1;"}},
        {"/* create trigger */", {"/* create trigger */"}},
        // A body ends at an END right after a ";": a column, an alias or a CASE ending in the
        // word, a quoted "end", BEGIN and CASE in a body end nothing.
        {"create trigger tr after insert on e begin update e set note = new.end; delete from u; end;select 1;",
         {"create trigger tr after insert on e begin update e set note = new.end; delete from u; end;", "select 1;"}},
        {"create trigger tr after insert on e begin select 1 as end; select \"end\"; select case when 1 then 2 end;"
         " select new.begin; select [end]; end; x",
         {"create trigger tr after insert on e begin select 1 as end; select \"end\"; select case when 1 then 2 end;"
          " select new.begin; select [end]; end;", "x"}},
        {"create trigger tr after insert on e begin select 1; end /* c */\n; x",
         {"create trigger tr after insert on e begin select 1; end /* c */\n;", "x"}},
        // EXPLAIN before CREATE TRIGGER changes nothing.
        {"explain query plan create trigger tr after insert on e begin select 1; end; x",
         {"explain query plan create trigger tr after insert on e begin select 1; end;", "x"}},
        {"EXPLAIN CREATE TEMP TRIGGER tr AFTER INSERT ON e BEGIN SELECT 1; END; x",
         {"EXPLAIN CREATE TEMP TRIGGER tr AFTER INSERT ON e BEGIN SELECT 1; END;", "x"}},
        // A virtual table's module arguments hold any token.
        {"create virtual table v using m(a; (b;) ';)'); select 1; create virtual table w using m; x",
         {"create virtual table v using m(a; (b;) ';)');", "select 1;", "create virtual table w using m;", "x"}},
    });
}

TEST(SplitCache, SameTextOneEntry)
{
    ClearSplitCache();
    const QString text = QStringLiteral("select 1; select 2;");
    const QStringList first = split(text);
    EXPECT_EQ(split(text), first);
    EXPECT_EQ(SplitCacheCount(), 1);
    // Exact text: another letter case is another entry.
    split(QStringLiteral("SELECT 1; select 2;"));
    EXPECT_EQ(SplitCacheCount(), 2);
}

TEST(SplitCache, FirstInFirstOut)
{
    ClearSplitCache();
    auto text = [](int i) { return QStringLiteral("select %1; select 0;").arg(i); };
    for (int i = 0; i < SplitCacheCapacity; ++i)
        split(text(i));
    // A hit does not move an entry: text 0 stays the oldest.
    split(text(0));
    EXPECT_EQ(SplitCacheCount(), SplitCacheCapacity);
    split(text(SplitCacheCapacity));
    EXPECT_EQ(SplitCacheCount(), SplitCacheCapacity);
    EXPECT_FALSE(SplitCacheHolds(text(0)));
    EXPECT_TRUE(SplitCacheHolds(text(1)));
    EXPECT_TRUE(SplitCacheHolds(text(SplitCacheCapacity)));
    // The dropped text still splits correctly.
    EXPECT_EQ(split(text(0)), (QStringList{QStringLiteral("select 0;"), QStringLiteral(" select 0;")}));
}

TEST(SplitCache, LargeTextsAreNotPinned)
{
    ClearSplitCache();
    QString big;
    while (big.size() <= SplitCacheMaxTextLength)
        big += QStringLiteral("insert into t values(1);\n");
    const QStringList list = split(big);
    EXPECT_EQ(list.size(), big.count(u';') + 1);
    EXPECT_EQ(list.join(QString()), big);
    EXPECT_EQ(SplitCacheCount(), 0);
    EXPECT_FALSE(SplitCacheHolds(big));
}

namespace {

// The statement-end reading written plainly as SQLite's table of states over the public
// tokenizer's every token, with the virtual table's parenthesised arguments beside it.
QStringList splitByEveryToken(const QString &text)
{
    enum { Semi, Other, Explain, Create, Temp, Trigger, End };
    // Rows: 0 start, 1 normal, 2 explain, 3 create, 4 trigger, 5 semicolon in a trigger,
    // 6 END after it.
    static const int next[7][7] = {
        {0, 1, 2, 3, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1}, {0, 2, 1, 3, 1, 1, 1}, {0, 1, 1, 1, 3, 4, 1},
        {5, 4, 4, 4, 4, 4, 4}, {5, 4, 4, 4, 4, 4, 6}, {0, 4, 4, 4, 4, 4, 4},
    };
    TTokenizer tk;
    tk.SetText(text);
    const int count = tk.TokenCount();
    QStringList out;
    int state = 0, depth = -1, first = 0;
    qsizetype start = 0, added = 0;
    for (int k = 0; k < count; ++k) {
        const TToken *t = tk.GetTokens(k);
        if (k == first && !out.isEmpty())
            start = t->FStartPos - 1;
        const QString w = t->FTokenType == TTokenType::ttUnknown && !t->FIsIdent ? t->FValue.toUpper() : QString();
        int token = Other;
        if (t->FTokenType == TTokenType::ttSemicolon)
            token = Semi;
        else if (w == u"EXPLAIN")
            token = Explain;
        else if (w == u"CREATE")
            token = Create;
        else if (w == u"TEMP" || w == u"TEMPORARY")
            token = Temp;
        else if (w == u"TRIGGER")
            token = Trigger;
        else if (w == u"END")
            token = End;
        bool ends = false;
        if (depth >= 0) { // in a virtual table's statement
            depth += t->FTokenType == TTokenType::ttOpenParen ? 1 : t->FTokenType == TTokenType::ttCloseParen && depth > 0 ? -1 : 0;
            ends = token == Semi && depth == 0;
        } else if (state == 3 && w == u"VIRTUAL") {
            depth = 0;
        } else {
            state = next[state][token];
            ends = token == Semi && state == 0;
        }
        if (ends) {
            const qsizetype end = t->FStartPos - 1 + t->FSize;
            out << text.mid(start, end - start);
            added = end;
            first = k + 1;
            state = 0;
            depth = -1;
        }
    }
    if (first < count) {
        const TToken *last = tk.GetTokens(count - 1);
        const qsizetype end = last->FStartPos - 1 + last->FSize;
        out << text.mid(start, end - start);
        added = end;
    }
    if (added < text.size())
        out << text.mid(added);
    return out;
}

} // namespace

// The splitter jumps from semicolon to semicolon outside triggers; random scripts full of
// quotes, brackets, comments and trigger words must cut exactly as a walk over every token.
TEST(SplitTokens, SameAsWalkingEveryToken)
{
    const QStringList pieces = {
        QStringLiteral("create "), QStringLiteral("trigger "), QStringLiteral("temp "), QStringLiteral("begin "),
        QStringLiteral("case "), QStringLiteral("end"), QStringLiteral(";"), QStringLiteral(" "),
        QStringLiteral("\n"), QStringLiteral("'"), QStringLiteral("\""), QStringLiteral("`"),
        QStringLiteral("["), QStringLiteral("]"), QStringLiteral("--"), QStringLiteral("/*"),
        QStringLiteral("*/"), QStringLiteral("//"), QStringLiteral("x"), QStringLiteral("select 1"),
        QStringLiteral("-"), QStringLiteral("/"), QStringLiteral("$a"), QStringLiteral("''"),
        QStringLiteral("\t"), QStringLiteral("0x1."), QStringLiteral("CREATE TRIGGER t AFTER INSERT ON a BEGIN "),
        QStringLiteral("END;"), QStringLiteral(","), QStringLiteral("("), QStringLiteral("explain "),
        QStringLiteral("virtual "), QStringLiteral(")"), QStringLiteral("@p("), QStringLiteral("create virtual table v using m("),
    };
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        QString text = QStringLiteral("-- create trigger\n");
        const int length = int(random() % 40);
        for (int k = 0; k < length; ++k)
            text += pieces[int(random() % pieces.size())];
        ASSERT_EQ(split(text), splitByEveryToken(text)) << text.toStdString();
    }
}
