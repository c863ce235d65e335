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
        {"select 1 // c\t; still\r; x", {"select 1 // c\t; still\r; x"}},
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

// The trigger-aware cut written plainly over the public tokenizer: every token looked at.
QStringList splitByEveryToken(const QString &text)
{
    TTokenizer tk;
    tk.SetText(text);
    const int count = tk.TokenCount();
    auto word = [&](int k) -> QString {
        if (k < 0)
            return QString();
        const TToken *t = tk.GetTokens(k);
        if (t->FTokenType == TTokenType::ttSemicolon)
            return QStringLiteral(";");
        return t->FTokenType == TTokenType::ttUnknown && !t->FIsIdent ? t->FValue.toUpper() : QString();
    };
    QStringList out;
    int state = 0, depth = 0, first = 0;
    qsizetype start = 0, added = 0;
    for (int k = 0; k < count; ++k) {
        const TToken *t = tk.GetTokens(k);
        if (k == first && !out.isEmpty())
            start = t->FStartPos - 1;
        const QString w = word(k), prev = word(k - 1), prevPrev = word(k - 2);
        if (w == u"TRIGGER" && k - first < 3
            && (prev == u"CREATE" || ((prev == u"TEMP" || prev == u"TEMPORARY") && prevPrev == u"CREATE")))
            state = 1;
        bool ends = false;
        if (state == 0)
            ends = w == u";";
        else if (state == 1 && w == u"BEGIN")
            state = 2;
        else if (state == 2) {
            if (w == u"CASE")
                ++depth;
            if (prev == u"END") {
                if (w == u";" && depth == 0) {
                    ends = true;
                    state = 0;
                }
                if (depth > 0)
                    --depth;
            }
        }
        if (ends) {
            const qsizetype end = t->FStartPos - 1 + t->FSize;
            out << text.mid(start, end - start);
            added = end;
            first = k + 1;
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
        QStringLiteral("END;"), QStringLiteral(","), QStringLiteral("("),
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
