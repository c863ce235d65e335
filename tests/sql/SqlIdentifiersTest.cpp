/*
 * Checks the functions that quote, unquote, split, join and compare SQL names, mostly through
 * tables of inputs and expected results. expectAll runs such a table through one function;
 * functions with several arguments or output parameters are called directly. Expected texts with
 * square brackets rely on brackets being the current quote pair, so a test that needs another pair
 * changes it for its own scope. The last test reaches the comparison through Qt properties, where
 * the property type decides whether two values are compared as names or as text.
 */
#include "SqlTestSupport.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.ValueTypes.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vmx;

namespace {

struct Pair
{
    QString in;
    QString out;
};

// Takes a plain function pointer, so only functions from one string to another fit. The input is
// added to the message because failures in the loop all report the same line.
void expectAll(const char *what, QString (*fn)(const QString &), const std::vector<Pair> &cases)
{
    for (const Pair &c : cases)
        EXPECT_EQ(fn(c.in), c.out) << what << "(" << c.in.toStdString() << ")";
}

// The opening and the closing quote character, in the form the quote setting takes.
const QString kDouble = QStringLiteral("\"\"");

} // namespace

// Text that is already well quoted in any of the four styles is returned as it is, and so is a
// star with blanks around it. Everything else counts as a raw name and is wrapped whole. For "a"b"
// the inner quote is not doubled, so the outer ones are treated as part of the name and the result
// is ["a"b"].
TEST(SqlIdentifiers, QuoteIdentifierWithBrackets)
{
    expectAll("QuoteIdentifier", QuoteIdentifier,
              {{"my table", "[my table]"},
               {"t", "[t]"},
               {"", "[]"},
               {"[x]", "[x]"},
               {"\"x\"", "\"x\""},
               {"`x`", "`x`"},
               {"'x'", "'x'"},
               {" * ", " * "},
               {"a]b", "\"a]b\""},
               {"a[b", "\"a[b\""},
               // Brackets switch to double quotes, whose inner quotes are then doubled.
               {"a[\"b", "\"a[\"\"b\""},
               // Not well formed: quoted as a raw name, so nothing can break out of it.
               {"[x] FROM t; DROP TABLE t; SELECT [y]", "\"[x] FROM t; DROP TABLE t; SELECT [y]\""},
               {"[a]b]", "\"[a]b]\""},
               {"\"a\"b\"", "[\"a\"b\"]"},
               {"\"", "[\"]"},
               {"\"a\"\"b\"", "\"a\"\"b\""}});
}

TEST(SqlIdentifiers, QuoteIdentifierWithDoubleQuotes)
{
    // With this pair a bracket inside a name needs no special treatment, while an inner double
    // quote is doubled. A name already in brackets keeps them even though the pair differs.
    ScopedQuotes quotes(kDouble);
    expectAll("QuoteIdentifier", QuoteIdentifier,
              {{"my table", "\"my table\""},
               {"a\"b", "\"a\"\"b\""},
               {"a]b", "\"a]b\""},
               {"[x]", "[x]"},
               {"x\" FROM t; --", "\"x\"\" FROM t; --\""}});
    // Quoting and unquoting must cancel out: a"b becomes "a""b" and then a"b again.
    EXPECT_EQ(UnquoteIdentifier(QuoteIdentifier(QStringLiteral("a\"b"))), QStringLiteral("a\"b"));
    // An empty pair switches quoting off, overriding the outer setting. The braces matter: with
    // round brackets the line would declare a function instead of an object.
    ScopedQuotes off{QString()};
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("my table")), QStringLiteral("my table"));
}

TEST(SqlIdentifiers, QuoteIfNeeded)
{
    // Existing quotes are removed first and put back only where the bare name needs them, so [abc]
    // becomes abc and "a b" becomes [a b]. A leading digit, a blank or a hyphen calls for quotes;
    // a keyword such as select does not.
    expectAll("QuoteIdentifierIfNeeded", QuoteIdentifierIfNeeded,
              {{"name", "name"},
               {"select", "select"},
               {"_a1\u00e9", "_a1\u00e9"},
               {"1abc", "[1abc]"},
               {"[abc]", "abc"},
               {"\"a b\"", "[a b]"},
               {"", "[]"},
               {"*", "*"},
               {"a-b", "[a-b]"},
               // A name that only looks quoted once unquoted keeps its quotes as part of it.
               {"[\"x\"]", "[\"x\"]"}});
    // This variant differs for empty names, which stay empty instead of becoming [].
    expectAll("QuoteIdentifierIfNeededKeepEmpty", QuoteIdentifierIfNeededKeepEmpty,
              {{"", ""}, {"[]", ""}, {"a b", "[a b]"}, {"ab", "ab"}});
}

TEST(SqlIdentifiers, UnquoteIdentifier)
{
    // Brackets lose just the outer pair, so [a]b] gives a]b. The other styles turn doubled quotes
    // into one and stop at the first single one, so "a"b" gives a. A lone double quote gives an
    // empty name, but a lone bracket stays.
    expectAll("UnquoteIdentifier", UnquoteIdentifier,
              {{"x", "x"},
               {"[a b]", "a b"},
               {"[a]b]", "a]b"},
               {"\"a\"\"b\"", "a\"b"},
               {"`a``b`", "a`b"},
               {"'it''s'", "it's"},
               {"\"a\"b\"", "a"},
               {"\"", ""},
               {"[", "["},
               {"", ""}});
}

TEST(SqlIdentifiers, QualifiedNames)
{
    struct Split
    {
        QString text, schema, name;
    };
    // Only dots outside quotes separate parts. Of three parts the first two are taken, so a.b.c
    // gives a and b, and when nothing follows the dot, the part before it is the name and not the
    // schema.
    for (const Split &c : std::vector<Split>{{"t", "", "t"},
                                             {"main.t", "main", "t"},
                                             {"\"main\".\"my.table\"", "main", "my.table"},
                                             {"[a.b]", "", "a.b"},
                                             {"a.b.c", "a", "b"},
                                             {"main.", "", "main"},
                                             {"`x.y`.'z.w'", "x.y", "z.w"},
                                             {"", "", ""}}) {
        // Declared inside the loop so that no result of an earlier case can satisfy a later one.
        QString schema, name;
        SplitObjectName(c.text, schema, name);
        EXPECT_EQ(schema, c.schema) << c.text.toStdString();
        EXPECT_EQ(name, c.name) << c.text.toStdString();
    }
    // The form with three outputs fills them from the right: one part is a column, two are table
    // and column, three add the schema.
    QString s, t, col;
    SplitObjectName(QStringLiteral("c"), s, t, col);
    EXPECT_EQ(QStringList({s, t, col}), QStringList({"", "", "c"}));
    SplitObjectName(QStringLiteral("t.c"), s, t, col);
    EXPECT_EQ(QStringList({s, t, col}), QStringList({"", "t", "c"}));
    SplitObjectName(QStringLiteral("main.[t.1].c"), s, t, col);
    EXPECT_EQ(QStringList({s, t, col}), QStringList({"main", "t.1", "c"}));
    EXPECT_TRUE(IsQualifiedName(QStringLiteral("t.c")));
    EXPECT_FALSE(IsQualifiedName(QStringLiteral("[t.c]")));

    // Each part is quoted separately, and a third part is dropped as in SplitObjectName. In ["x"]
    // the inner quotes belong to the name, so the brackets have to stay.
    expectAll("QuoteQualifiedName", QuoteQualifiedName,
              {{"a.b.c", "[a].[b]"}, {"main.t", "[main].[t]"}, {"t", "[t]"},
               {"\"my.t\"", "[my.t]"}, {"[\"x\"]", "[\"x\"]"}, {"*", "*"}});
    expectAll("QuoteQualifiedNameIfNeeded", QuoteQualifiedNameIfNeeded,
              {{"main.t", "main.t"}, {"main.[my t]", "main.[my t]"}, {"[t]", "t"}});
    // A schema is added only where there is none, and the name keeps the quoting it came with.
    expectAll("QualifyWithMainSchema", QualifyWithMainSchema,
              {{"t", "main.t"}, {"[my t]", "main.[my t]"}, {"aux.t", "aux.t"}});
    // The reverse step. It recognises main in any letter case and leaves other schemas alone.
    expectAll("StripMainSchema", StripMainSchema,
              {{"main.t", "t"}, {"MAIN.[my t]", "[my t]"}, {"aux.t", "aux.t"}, {"t", "t"}});
    // A schema of [] is empty once unquoted, so it counts as no schema and no leading dot is
    // written.
    EXPECT_EQ(QuoteObjectName(QStringLiteral("[]"), QStringLiteral("t")), QStringLiteral("[t]"));
    EXPECT_EQ(QuoteObjectName(QStringLiteral("main"), QStringLiteral("t")), QStringLiteral("[main].[t]"));
    EXPECT_EQ(QuoteObjectName(QStringLiteral("main"), QStringLiteral("t"), QStringLiteral("c")),
              QStringLiteral("[main].[t].[c]"));
    EXPECT_EQ(QuoteObjectName(QString(), QStringLiteral("t"), QStringLiteral("c")), QStringLiteral("[t].[c]"));
    EXPECT_EQ(QuoteObjectNameIfNeeded(QStringLiteral("main"), QStringLiteral("my t")),
              QStringLiteral("main.[my t]"));
    EXPECT_EQ(DefaultSchemaName(QString()), QStringLiteral("main"));
    EXPECT_EQ(DefaultSchemaName(QStringLiteral("aux")), QStringLiteral("aux"));
}

TEST(SqlIdentifiers, Lists)
{
    QStringList list;
    // Blanks around items are trimmed, and separators inside quotes do not split. A separator at
    // the end adds no empty item, but one at the start does. The same list is passed each time,
    // which shows that a call replaces its contents.
    SplitIdentifierList(QStringLiteral(" a , \"b,c\" ,[d,e],"), list, QLatin1Char(','));
    EXPECT_EQ(list, QStringList({"a", "b,c", "d,e"}));
    SplitIdentifierList(QStringLiteral(",x"), list, QLatin1Char(','));
    EXPECT_EQ(list, QStringList({"", "x"}));
    SplitIdentifierList(QString(), list, QLatin1Char(','));
    EXPECT_TRUE(list.isEmpty());
    // index is both input and output. The item [a;b] takes positions 0 to 4 and the separator
    // position 5, so 6 is where the next item starts.
    qsizetype index = 0;
    EXPECT_EQ(ExtractListItem(QStringLiteral("[a;b];c"), index, QLatin1Char(';')), QStringLiteral("a;b"));
    EXPECT_EQ(index, 6);
    // A "[" inside a quoted name opens nothing: the name ends at its own closing character.
    SplitIdentifierList(QStringLiteral("[br[ack];\"x[y\";z"), list, QLatin1Char(';'));
    EXPECT_EQ(list, QStringList({"br[ack", "x[y", "z"}));

    const QStringList items{"a", "b c"};
    // The flag chooses between quoting each item and quoting only where needed. A comma is
    // followed by a blank, a semicolon is not.
    EXPECT_EQ(JoinIdentifierList(items, false, QLatin1Char(',')), QStringLiteral("a, [b c]"));
    EXPECT_EQ(JoinIdentifierList(items, false, QLatin1Char(';')), QStringLiteral("a;[b c]"));
    EXPECT_EQ(JoinIdentifierList(items, true, QLatin1Char(',')), QStringLiteral("[a], [b c]"));
    EXPECT_EQ(items, QStringList({"a", "b c"}));

    // These functions change the list in place. Quoting leaves [b] as it is instead of adding a
    // second pair, so a mixed list is handled correctly.
    QStringList editable{"a", "[b]", "c d"};
    QuoteIdentifiers(editable);
    EXPECT_EQ(editable, QStringList({"[a]", "[b]", "[c d]"}));
    UnquoteIdentifiers(editable);
    EXPECT_EQ(editable, QStringList({"a", "b", "c d"}));
    QuoteIdentifiersIfNeeded(editable);
    EXPECT_EQ(editable, QStringList({"a", "b", "[c d]"}));
}

TEST(SqlIdentifiers, Comparing)
{
    EXPECT_TRUE(SameIdentifier(QStringLiteral("[Order]"), QStringLiteral("ORDER")));
    EXPECT_TRUE(SameIdentifier(QStringLiteral("\"NAME\""), QStringLiteral("[name]")));
    EXPECT_FALSE(SameIdentifier(QStringLiteral("a"), QStringLiteral("b")));
    // ASCII-only folding: accented letters of different case are different names.
    EXPECT_FALSE(SameIdentifier(QStringLiteral("\u00e9"), QStringLiteral("\u00c9")));
    // The last argument makes letter case count; quotes are ignored either way.
    EXPECT_TRUE(SameObjectName(QStringLiteral("main.t"), QStringLiteral("[main].[T]"), false));
    EXPECT_FALSE(SameObjectName(QStringLiteral("main.t"), QStringLiteral("[main].[T]"), true));
    EXPECT_TRUE(SameObjectName(QStringLiteral("main.t"), QStringLiteral("[main].[t]"), true));
    EXPECT_TRUE(SameQualifiedName(QStringLiteral("\"x\".y"), QStringLiteral("X.[Y]")));
    EXPECT_TRUE(ListContainsIdentifier({"a", "[B]"}, QStringLiteral("b")));
    EXPECT_FALSE(ListContainsIdentifier({"a"}, QStringLiteral("c")));
    EXPECT_TRUE(ListContainsObjectName({"main.t"}, QStringLiteral("[MAIN].t")));

    QStringList names{"[b]", "A", "\"c\"", "_"};
    // Positions are sorted, not the names, because the comparison takes the list and two indexes
    // into it. The underscore comes last, as it does when letters compare in upper case: C is 67
    // and _ is 95, while a small c would be 99.
    std::vector<int> order{0, 1, 2, 3};
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return CompareUnquotedNames(names, x, y) < 0; });
    EXPECT_EQ(order, (std::vector<int>{1, 0, 2, 3}));
}

TEST(SqlIdentifiers, NameChecks)
{
    // sqlName is the expected answer of IsValidSQLName, which accepts well-quoted names; valid is
    // that of IsValidIdentifier, which accepts only plain unquoted ones. In this table each valid
    // name is an SQL name too, but a$b and a~b are SQL names only.
    struct Check
    {
        QString name;
        bool sqlName;
        bool valid;
    };
    for (const Check &c : std::vector<Check>{{"[a b]", true, false},
                                             {"[a]b]", false, false},
                                             {"[br[ack]", true, false},
                                             {"1a", false, false},
                                             {"a$b", true, false},
                                             {"a-b", false, false},
                                             {"[]", true, false},
                                             {"[", false, false},
                                             {"", false, false},
                                             {"abc_1", true, true},
                                             {"\u00e9t\u00e9", true, true},
                                             {"\"a\nb\"", false, false},
                                             {"\"a\"\"b\"", true, false},
                                             {"\"a\"b\"", false, false},
                                             {"`a`", true, false},
                                             {"'a'", true, false},
                                             {"a b", false, false},
                                             {"a~b", true, false}}) {
        EXPECT_EQ(IsValidSQLName(c.name), c.sqlName) << c.name.toStdString();
        EXPECT_EQ(IsValidIdentifier(c.name), c.valid) << c.name.toStdString();
    }
    // A lone quote character counts as quoted but not as well quoted, so the two checks are not
    // interchangeable.
    EXPECT_TRUE(IsQuotedIdentifier(QStringLiteral("\"")));
    EXPECT_FALSE(IsWellQuotedIdentifier(QStringLiteral("\"")));
    EXPECT_TRUE(IsWellQuotedIdentifier(QStringLiteral("[a[b]")));
}

namespace {

// Two properties that differ only in type, so that the effect of the type can be seen. MEMBER ties
// them to the fields without accessors, and the type is written with its namespace because moc
// records it as spelled here.
class TNamedThing : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString Name MEMBER m_name)
    Q_PROPERTY(QString Caption MEMBER m_caption)

public:
    vmx::TIdentString m_name;
    QString m_caption;
};

} // namespace

TEST(SqlIdentifiers, IdentifierPropertiesCompareAsNames)
{
    TNamedThing a, b;
    // The two texts differ but name the same object, so the objects must compare as equal.
    a.m_name = TIdentString(QStringLiteral("[main].[t]"));
    b.m_name = TIdentString(QStringLiteral("main.t"));
    EXPECT_TRUE(SameObjectProperties(&a, &b));
    b.m_name = TIdentString(QStringLiteral("main.T"));
    EXPECT_FALSE(SameObjectProperties(&a, &b)); // letter case counts for identifier properties
    QStringList changed;
    // Lists the names of the properties that differ. Both captions are still empty, so only Name
    // appears.
    GetChangedProperties(&a, &b, changed);
    EXPECT_EQ(changed, QStringList{"Name"});
    // Plain strings still compare as text.
    b.m_name = a.m_name;
    // The names were made equal first, so only Caption can cause a difference. As names [x] and x
    // would match; as plain text they do not.
    a.m_caption = QStringLiteral("[x]");
    b.m_caption = QStringLiteral("x");
    EXPECT_FALSE(SameObjectProperties(&a, &b));
}

#include "SqlIdentifiersTest.moc"
