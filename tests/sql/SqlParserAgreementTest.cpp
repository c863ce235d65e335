// Random statements over SQLite's whole grammar, judged by the loaded SQLite library and by our
// parser. SQLite labels each text: valid (it compiles, or fails only on a name or another
// semantic fault) or invalid (a syntax error). Our verdict must agree, and for every text our
// parser accepts, the text it writes back must mean what the original meant to SQLite: the same
// bytecode for queries and data changes, the same resulting schema and behaviour for DDL, and a
// refusal by SQLite where the original was refused.
//
// The fixed seed runs in every build. For a longer run with other seeds:
//   TAVIRO_SQL_AGREEMENT_SEED=7 TAVIRO_SQL_AGREEMENT_COUNT=100000 vmx_sql_tests
//     --gtest_filter='SqlParserAgreement.*'
// TAVIRO_SQL_AGREEMENT_SHOW=n prints n examples of every kind of disagreement.
#include "SqlTestSupport.h"
#include "SqliteCheck.h"

#include "../../fuzz/SqlParserFuzzBody.h"
#include "Vmx.SQLite3.Parser.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

// ---- the generator ------------------------------------------------------------------------

struct Table
{
    // Raw name, before any quoting: writers pass it through name(). For a derived table or
    // table-valued function in source() it holds the alias as already written instead.
    QString name;
    // Raw column names in table order. insert() relies on that order, because it lists the first n
    // columns, and setList() uses the first two for a row assignment.
    QStringList columns;
};

// The schema every statement is judged against. Names that need quotes on purpose.
const char *const kSchema[] = {
    "CREATE TABLE t1(a INTEGER PRIMARY KEY, b TEXT, c REAL, \"key\" INT)",
    "CREATE TABLE \"t 2\"(\"x y\" INT, \"select\" TEXT, [end] BLOB, d NUMERIC)",
    "CREATE TABLE s(x)",
    "CREATE TABLE p(id INTEGER PRIMARY KEY, name TEXT UNIQUE)",
    "CREATE INDEX i1 ON t1(b)",
    "CREATE VIEW v1 AS SELECT a, b FROM t1",
};

// Looked up without regard to case by name(), which quotes every word found here, and drawn from
// by noise() to break statements. A word missing here could be written bare as a name and turn a
// sound statement into a syntax error.
const QStringList kReserved = QStringLiteral(
    "ADD ALL ALTER AND AS AUTOINCREMENT BETWEEN CASE CHECK COLLATE COMMIT CONSTRAINT CREATE "
    "DEFAULT DEFERRABLE DELETE DISTINCT DROP ELSE ESCAPE EXCEPT EXISTS FOREIGN FROM GROUP "
    "HAVING IN INDEX INSERT INTERSECT INTO IS ISNULL JOIN LIMIT NOT NOTHING NOTNULL NULL ON "
    "OR ORDER PRIMARY REFERENCES RETURNING SELECT SET TABLE THEN TO TRANSACTION UNION UNIQUE "
    "UPDATE USING VALUES WHEN WHERE").split(QLatin1Char(' '));

// Keywords SQLite also takes as names, and words that are keywords only in some places.
const QStringList kSoftWords = QStringLiteral(
    "abort action after asc before by cascade conflict database deferred desc do each end "
    "exclusive fail for ignore immediate initially instead key no of offset plan pragma query "
    "recursive release replace restrict row rows savepoint temp trigger vacuum view virtual "
    "without nulls first last current following partition preceding range unbounded exclude "
    "groups others ties generated always materialized reindex rename if true false filter "
    "over window rowid strict stored match like glob regexp cast raise analyze attach detach "
    "explain begin rollback with column left natural cross").split(QLatin1Char(' '));

using Tokens = std::vector<QString>;

// Writes one random statement at a time as a list of tokens. Statement() picks a kind and calls
// one writer, and the writers call each other, appending to the same list. While they run, m_scope
// holds the tables whose columns may be named, m_windows the window names, m_inTrigger the
// stricter rules of trigger bodies and m_depth the nesting. Names may still fail to resolve: that
// is a semantic fault, which leaves the syntax valid.
class Generator
{
public:
    // The seed decides the whole run, since statements, breakage, layout and writer settings all
    // draw from this one engine. An added or removed draw therefore changes every statement that
    // follows it.
    explicit Generator(quint64 seed) : m_rng(seed) {}

    // Clears the state of the previous statement but not the random engine, so that successive
    // calls give different statements. Each token is one element, which lets Mutate() break the
    // statement between tokens and joinTokens() choose what stands between them.
    Tokens Statement()
    {
        Tokens o;
        m_scope.clear();
        m_windows.clear();
        m_inTrigger = false;
        m_depth = 0;
        if (chance(6))
            explain(o);
        // Gives 0 to 99, so the limits in statement() read as percentages.
        statement(o, pick(100));
        if (chance(5))
            o.push_back(QStringLiteral(";"));
        return o;
    }

    // Breaks a statement at random; SQLite decides whether the result is still valid.
    void Mutate(Tokens &o)
    {
        // One change, or two in a third of the cases.
        const int count = 1 + int(pick(3) == 0);
        // The test for an empty list matters on the second round: the first may have erased the
        // only token of a statement such as BEGIN.
        for (int i = 0; i < count && !o.empty(); ++i) {
            const size_t at = pick(o.size());
            switch (pick(5)) {
            case 0: o.erase(o.begin() + qsizetype(at)); break;
            case 1: o.insert(o.begin() + qsizetype(at), noise()); break;
            // Doubles the token. Passing an element of the same vector is allowed here, as
            // insert() with a single value must cope with a reference into the vector itself.
            case 2: o.insert(o.begin() + qsizetype(at), o[at]); break;
            case 3:
                // On the last token there is nothing to swap with, so the statement stays as it
                // was. A mutated statement can thus still be valid, which is why run() asks SQLite
                // about it too.
                if (at + 1 < o.size())
                    std::swap(o[at], o[at + 1]);
                break;
            default: o[at] = noise(); break;
            }
        }
    }

    // True one time in oneIn on average; chance(1) is true each time.
    bool chance(int oneIn) { return pick(size_t(oneIn)) == 0; }
    // Uniform over 0 to n - 1. For n = 0 it returns 0 without a draw, because n - 1 would wrap
    // round to the largest size_t. Callers that index with the result must still make sure the
    // list has an element.
    size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(m_rng) : 0; }

private:
    // Returns a reference into the list, which must not be empty and must outlive the use of the
    // result.
    template <class T>
    const T &oneOf(const std::vector<T> &items) { return items[pick(items.size())]; }
    // Returns a copy, unlike the vector form above. The list must not be empty, so uses of
    // m_windows test that first.
    QString oneOf(const QStringList &items) { return items[qsizetype(pick(size_t(items.size())))]; }
    QString any(std::initializer_list<const char *> items)
    {
        // Every entry has the same chance, so writing a word twice in the list doubles its weight,
        // as LIKE does in tail().
        return QString::fromLatin1(*(items.begin() + pick(items.size())));
    }
    // Appends the words one time in oneIn and tells whether it did.
    bool optional(Tokens &o, int oneIn, const QString &words)
    {
        // Nothing is appended when the draw fails, so a caller can write the clause's operand
        // under the same if.
        if (!chance(oneIn))
            return false;
        kw(o, words);
        return true;
    }
    // Splits the words at blanks, so that "GROUP BY" becomes two tokens that can be parted by a
    // comment or broken by Mutate(). Letter case is drawn per word, which gives mixtures such as
    // GROUP by. Text with a blank that belongs to it, such as 'a b', must be pushed directly
    // instead.
    void kw(Tokens &o, const QString &words)
    {
        for (const QString &w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            o.push_back(chance(3) ? w.toLower() : w);
    }

    // A stray token for Mutate(): a reserved word, a soft word, an operator or punctuation mark,
    // an operand, or a keyword that belongs inside a clause. The five groups are equally likely
    // whatever their length.
    QString noise()
    {
        switch (pick(5)) {
        case 0: return oneOf(kReserved);
        case 1: return oneOf(kSoftWords);
        case 2: return any({"(", ")", ",", ".", "+", "-", "*", "=", "<>", "||", "~", "->"});
        case 3: return any({"1", "'x'", "NULL", "?", "a", "t1", "x'00'", "1.5"});
        default: return any({"NOT", "IS", "IN", "COLLATE", "ESCAPE", "AS", "ON", "USING", "OVER",
                               "FILTER", "DEFAULT", "DO", "END", "ISNULL", "BETWEEN"});
        }
    }

    // A name as SQLite would need it written: plain when it can be, quoted otherwise.
    QString name(const QString &n)
    {
        // Plain means ASCII letters, digits and underscores with no digit in front, so names such
        // as "1st" or "my tab" always go on to be quoted.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        const bool soft = kSoftWords.contains(n, Qt::CaseInsensitive);
        const bool reserved = kReserved.contains(n, Qt::CaseInsensitive);
        // An ordinary name stays bare seven times in eight. A soft word must also pass the draw of
        // one in two, so it stays bare 7 times in 16. Reserved words never get through here.
        if (plain.match(n).hasMatch() && !reserved && (!soft || chance(2)) && !chance(8))
            return n;
        // SQLite takes three ways of quoting a name. Double quotes and backquotes escape
        // themselves by doubling: a"b is written "a""b".
        switch (pick(3)) {
        case 0: return QLatin1Char('"') + QString(n).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        case 1:
            // Square brackets have no escape for a closing bracket, so a name such as x]y falls
            // through to backquotes.
            if (!n.contains(QLatin1Char(']')))
                return QLatin1Char('[') + n + QLatin1Char(']');
            [[fallthrough]];
        default: return QLatin1Char('`') + QString(n).replace(QLatin1Char('`'), QStringLiteral("``")) + QLatin1Char('`');
        }
    }
    // Returns the raw name, often one that needs quotes. Callers pass it through name(), or hand
    // it to columnDef(), which does so.
    QString newName()
    {
        switch (pick(4)) {
        case 0: return any({"n1", "n2", "zz", "new_t", "q"});
        case 1: return oneOf(kSoftWords);
        case 2: return any({"my tab", "select", "a\"b", "x]y", "order", "from", "1st", "ä b"});
        // Gives n0 to n8, a small set, so that names meet again within a statement now and then.
        default: return QStringLiteral("n%1").arg(pick(9));
        }
    }
    // The result is already quoted where needed and goes into the text as it is. Passing it
    // through name() again would make the quotes part of the name.
    QString alias() { return name(chance(2) ? newName() : oneOf(kSoftWords)); }

    const std::vector<Table> &tables()
    {
        // Mirrors kSchema and must change with it. Order counts too: the first four are real
        // tables, which baseTable() relies on, and index 4 is the view, which createTrigger()
        // picks by number. The list is static because writers keep references to its elements
        // while they generate the rest of a statement.
        static const std::vector<Table> all = {
            {QStringLiteral("t1"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("key")}},
            {QStringLiteral("t 2"), {QStringLiteral("x y"), QStringLiteral("select"), QStringLiteral("end"), QStringLiteral("d")}},
            {QStringLiteral("s"), {QStringLiteral("x")}},
            {QStringLiteral("p"), {QStringLiteral("id"), QStringLiteral("name")}},
            {QStringLiteral("v1"), {QStringLiteral("a"), QStringLiteral("b")}},
        };
        return all;
    }
    // Leaves out the view at index 4, as INSERT, UPDATE and DELETE need a real table.
    const Table &baseTable() { return tables()[pick(4)]; }

    // ---- expressions

    void literal(Tokens &o)
    {
        // Cases 0 to 8 take one draw in twelve each; the default takes the other three, so a
        // quarter of the literals are single digits.
        switch (pick(12)) {
        case 0: o.push_back(QString::number(pick(1000))); break;
        // Holds both sides of the 64-bit limit: 9223372036854775807 still fits a signed integer,
        // while the next number does not and SQLite reads it as a real. Leading zeros and both
        // spellings of the hex prefix must survive the round trip as well.
        case 1: o.push_back(any({"0x1F", "0XaB", "9223372036854775807", "9223372036854775808", "00012", "0x7fffffffffffffff"})); break;
        case 2: o.push_back(any({"1.5", ".5", "1.", "1e3", "2.5E-2", "1e+2", "0.0", "1.0e0"})); break;
        case 3: o.push_back(any({"'x'", "'it''s'", "''", "'a b'", "'select'", "'-- no'", "'[x]'"})); break;
        case 4: o.push_back(any({"x'0aFF'", "X''", "x'00'"})); break;
        case 5: kw(o, "NULL"); break;
        case 6: o.push_back(any({"TRUE", "FALSE", "true", "false"})); break;
        case 7: kw(o, any({"CURRENT_TIME", "CURRENT_DATE", "CURRENT_TIMESTAMP"})); break;
        // Bound parameters in each style SQLite reads: plain, numbered, and named with a colon, an
        // at sign or a dollar sign. The dollar form may go on with :: parts or a suffix in
        // parentheses, and all of it is one token.
        case 8: o.push_back(any({"?", "?2", ":p", "@p", "$p", "$a::b", "$c(d)", "$a::b::c", "?12"})); break;
        default: o.push_back(QString::number(pick(10))); break;
        }
    }

    // Writes a column of a random table in m_scope. With no table in scope it appends nothing and
    // returns false, and primary() writes a literal instead.
    bool columnRef(Tokens &o)
    {
        if (m_scope.empty())
            return false;
        // The qualifier is text ready to be written, while the column names are raw and still need
        // name(). The references point into m_scope, so nothing may change m_scope before the end
        // of this method.
        const auto &[qualifier, table] = m_scope[pick(m_scope.size())];
        const QString column = name(oneOf(table.columns));
        // With one table in scope the qualifier is written half of the time. With several it is
        // always written if there is one, since a bare name could be ambiguous. An empty qualifier
        // marks columns that can only be named bare, as in a CHECK.
        if (!qualifier.isEmpty() && (chance(2) || m_scope.size() > 1)) {
            // A schema name fits only in front of a table's own name, so an alias that differs
            // from it gets none.
            if (qualifier == table.name && chance(5))
                o.push_back(QStringLiteral("main"));
            // Looks at the last token to see whether the branch above has just written main, which
            // needs a dot before the qualifier.
            if (o.size() && o.back() == QStringLiteral("main"))
                o.push_back(QStringLiteral("."));
            o.push_back(qualifier);
            o.push_back(QStringLiteral("."));
        }
        o.push_back(column);
        return true;
    }

    // For a CAST only the first eight forms are drawn. The last three, with string literals or
    // words such as GENERATED and key inside the type, are left to column definitions.
    void typeName(Tokens &o, bool forCast)
    {
        switch (pick(forCast ? 8 : 11)) {
        case 0: kw(o, "INTEGER"); break;
        case 1: kw(o, "TEXT"); break;
        case 2: kw(o, "UNSIGNED BIG INT"); break;
        case 3: kw(o, "VARCHAR"), o.insert(o.end(), {QStringLiteral("("), QStringLiteral("10"), QStringLiteral(")")}); break;
        // The sign and the digits of -2 form one token, so no blank or comment comes between them
        // here.
        case 4: kw(o, "DECIMAL"), o.insert(o.end(), {QStringLiteral("("), QStringLiteral("10"), QStringLiteral(","), QStringLiteral("-2"), QStringLiteral(")")}); break;
        case 5: kw(o, "DOUBLE PRECISION"); break;
        case 6: o.push_back(name(any({"my type", "REAL", "blob", "key"}))); break;
        case 7: kw(o, "NUMERIC"), o.insert(o.end(), {QStringLiteral("("), QStringLiteral("+5"), QStringLiteral(")")}); break;
        case 8: kw(o, "DOUBLE PRECISION"), o.push_back(any({"'x'", "'a b'"})); break;
        // These words also have a meaning of their own in a column definition, so the reader has
        // to decide whether they still belong to the type.
        case 9: kw(o, "INT"), o.push_back(any({"GENERATED", "key", "always"})); break;
        default: o.push_back(QStringLiteral("'quoted'")), kw(o, "TYPE"); break;
        }
    }

    // Writes the parenthesized window, both for OVER and for the WINDOW clause. The parts must
    // keep this order: base window name, PARTITION BY, ORDER BY, frame. Each may be missing, so a
    // bare pair of parentheses is possible too.
    void windowDefn(Tokens &o)
    {
        o.push_back(QStringLiteral("("));
        // Entries of m_windows are stored as written, quotes included, so they are pushed without
        // name().
        if (!m_windows.empty() && chance(4))
            o.push_back(oneOf(m_windows));
        if (optional(o, 2, "PARTITION BY"))
            expr(o);
        if (optional(o, 2, "ORDER BY"))
            orderingTerm(o);
        if (chance(2)) {
            kw(o, any({"ROWS", "RANGE", "GROUPS"}));
            // Only the frames SQLite supports: a start no later than the end.
            auto bound = [&](bool start) {
                // Start bounds lie at or before the current row and end bounds at or after it, so
                // each pairing is in order, for example BETWEEN 2 PRECEDING AND CURRENT ROW. A
                // start such as 1 FOLLOWING would let a frame begin after its end.
                switch (pick(4)) {
                case 0: kw(o, start ? "UNBOUNDED PRECEDING" : "UNBOUNDED FOLLOWING"); break;
                case 1: kw(o, "CURRENT ROW"); break;
                default: o.push_back(QString::number(pick(3))), kw(o, start ? "PRECEDING" : "FOLLOWING"); break;
                }
            };
            if (chance(2)) {
                kw(o, "BETWEEN");
                bound(true);
                kw(o, "AND");
                bound(false);
            } else {
                // The short form names the start alone, and the frame then ends at the current
                // row. An end bound here, such as UNBOUNDED FOLLOWING, would be refused.
                bound(true);
            }
            if (chance(3))
                kw(o, any({"EXCLUDE NO OTHERS", "EXCLUDE CURRENT ROW", "EXCLUDE GROUP", "EXCLUDE TIES"}));
        }
        o.push_back(QStringLiteral(")"));
    }

    void functionCall(Tokens &o)
    {
        // Four special shapes take one draw in ten each: count(*), an aggregate, a window function
        // and a call without arguments. Six in ten are ordinary functions.
        switch (pick(10)) {
        case 0: o.push_back(any({"count", "COUNT", "Count"})), o.push_back(QStringLiteral("(")), o.push_back(QStringLiteral("*")), o.push_back(QStringLiteral(")")); break;
        case 1:
            o.push_back(any({"max", "sum", "group_concat", "total", "count"}));
            o.push_back(QStringLiteral("("));
            // DISTINCT can meet the OVER drawn further down. SQLite then stops with a message of
            // its own, which Judge::Undecided() knows.
            if (chance(3))
                kw(o, "DISTINCT");
            expr(o);
            o.push_back(QStringLiteral(")"));
            if (chance(3)) {
                kw(o, "FILTER");
                o.push_back(QStringLiteral("("));
                kw(o, "WHERE");
                expr(o);
                o.push_back(QStringLiteral(")"));
            }
            if (chance(3)) {
                kw(o, "OVER");
                // OVER takes either a bare window name or a definition in parentheses; the two are
                // different forms of the grammar.
                if (!m_windows.empty() && chance(2))
                    o.push_back(oneOf(m_windows));
                else
                    windowDefn(o);
            }
            break;
        case 2:
            o.push_back(any({"row_number", "rank", "dense_rank"}));
            o.insert(o.end(), {QStringLiteral("("), QStringLiteral(")")});
            // These functions exist only as window functions, so OVER is not optional here.
            kw(o, "OVER");
            windowDefn(o);
            break;
        // TRUE and false followed by parentheses must be read as function names and not as
        // literals.
        case 3: o.push_back(any({"TRUE", "false", "random", "changes"})), o.insert(o.end(), {QStringLiteral("("), QStringLiteral(")")}); break;
        default: {
            o.push_back(any({"abs", "coalesce", "ifnull", "length", "lower", "printf", "json_extract", "substr", "instr", "replace", "like", "glob", "iif", "min"}));
            // One to three arguments whatever the function takes. A wrong number, as in length(a,
            // b), is a semantic fault and leaves the text valid.
            parenthesizedList(o);
            break;
        }
        }
    }

    // Writes one operand without a trailing operator. From the third nesting level on only columns
    // and literals are drawn, which ends the recursion: expr() raises m_depth first, so an outer
    // expression runs at 1, one inside it at 2, and one inside that at 3.
    void primary(Tokens &o)
    {
        switch (pick(m_depth > 2 ? 3 : 16)) {
        case 0:
        case 1:
            if (!columnRef(o))
                literal(o);
            break;
        case 2: literal(o); break;
        case 3: functionCall(o); break;
        case 4:
            o.push_back(QStringLiteral("("));
            expr(o);
            o.push_back(QStringLiteral(")"));
            break;
        case 5:
            kw(o, "CAST");
            o.push_back(QStringLiteral("("));
            expr(o);
            kw(o, "AS");
            typeName(o, true);
            o.push_back(QStringLiteral(")"));
            break;
        case 6: {
            kw(o, "CASE");
            // Half of the CASE expressions compare a base value with each WHEN; the others test
            // each WHEN as a condition.
            if (chance(2))
                expr(o);
            const size_t n = 1 + pick(2);
            for (size_t i = 0; i < n; ++i) {
                kw(o, "WHEN");
                expr(o);
                kw(o, "THEN");
                expr(o);
            }
            if (optional(o, 2, "ELSE"))
                expr(o);
            kw(o, "END");
            break;
        }
        case 7:
            if (chance(2))
                kw(o, "NOT");
            kw(o, "EXISTS");
            subquery(o);
            break;
        case 8: subquery(o); break;
        case 9:
            // RAISE belongs in trigger bodies only, so elsewhere this case falls through to a row
            // value.
            if (m_inTrigger) {
                kw(o, "RAISE");
                o.push_back(QStringLiteral("("));
                // IGNORE stands alone, while the other three actions need a message after a comma.
                if (chance(3)) {
                    kw(o, "IGNORE");
                } else {
                    kw(o, any({"ABORT", "FAIL", "ROLLBACK"}));
                    o.push_back(QStringLiteral(","));
                    o.push_back(any({"'no'", "'it''s'"}));
                }
                o.push_back(QStringLiteral(")"));
                break;
            }
            [[fallthrough]];
        case 10:
            // A row value.
            o.push_back(QStringLiteral("("));
            // A pair is written wherever an operand may stand, even where SQLite wants a single
            // value. That misuse is a semantic fault, so the text still counts as valid.
            expr(o);
            o.push_back(QStringLiteral(","));
            expr(o);
            o.push_back(QStringLiteral(")"));
            break;
        // Takes cases 11 to 15, so about a third of the operands at shallow levels are literals.
        default: literal(o); break;
        }
    }

    // Writes a query in parentheses as an operand. select() clears m_scope and fills it with its
    // own tables, so scope and windows are put back afterwards; otherwise the outer expression
    // would go on with the inner query's columns. Raising m_depth makes the expressions inside
    // count as nested, which keeps the text short.
    void subquery(Tokens &o)
    {
        o.push_back(QStringLiteral("("));
        auto scope = m_scope;
        auto windows = m_windows;
        ++m_depth;
        select(o, 2);
        --m_depth;
        m_scope = scope;
        m_windows = windows;
        o.push_back(QStringLiteral(")"));
    }

    void unary(Tokens &o)
    {
        // Prefix operators can pile up, as in - ~ NOT a, each further one with a chance of one in
        // five. Two minus signs in a row stay apart because joinTokens() always puts something
        // between tokens.
        while (chance(5))
            o.push_back(any({"-", "+", "~", "NOT", "not"}));
        primary(o);
    }

    // Writes an operand and up to two operators with their right sides. m_depth goes up for the
    // whole expression and must come down again at its end, or later expressions of the same
    // statement would shrink to single operands.
    void expr(Tokens &o)
    {
        ++m_depth;
        unary(o);
        // From the third level on there are no operators, matching the limit in primary().
        const int tails = m_depth > 2 ? 0 : int(pick(3));
        for (int i = 0; i < tails; ++i)
            tail(o);
        --m_depth;
    }

    // "(" one to three expressions ")".
    void parenthesizedList(Tokens &o)
    {
        o.push_back(QStringLiteral("("));
        const size_t n = 1 + pick(3);
        for (size_t i = 0; i < n; ++i) {
            if (i)
                o.push_back(QStringLiteral(","));
            expr(o);
        }
        o.push_back(QStringLiteral(")"));
    }

    // Extends the expression already in the list by one operator. No parentheses are added, so a
    // second tail leaves the grouping to precedence: 1, then + 2, then * 3 reads as 1 + 2 * 3. If
    // our parser grouped it otherwise, the bytecode of the written text could differ.
    void tail(Tokens &o)
    {
        switch (pick(12)) {
        case 0:
        case 1:
            o.push_back(any({"||", "*", "/", "%", "+", "-", "<<", ">>", "&", "|", "<", "<=", ">", ">=", "=", "==", "!=", "<>", "->", "->>"}));
            unary(o);
            break;
        case 2:
            kw(o, any({"AND", "OR", "IS", "IS NOT", "IS DISTINCT FROM", "IS NOT DISTINCT FROM"}));
            unary(o);
            break;
        // These follow their operand and take no right side.
        case 3: kw(o, any({"ISNULL", "NOTNULL", "NOT NULL", "IS NULL", "IS NOT NULL", "IS TRUE", "IS NOT FALSE"})); break;
        case 4:
            if (chance(2))
                kw(o, "NOT");
            kw(o, any({"LIKE", "GLOB", "LIKE", "MATCH", "REGEXP"}));
            unary(o);
            // ESCAPE may follow any of the four operators drawn above, not only LIKE.
            if (chance(3)) {
                kw(o, "ESCAPE");
                o.push_back(any({"'\\'", "'!'"}));
            }
            break;
        case 5:
            if (chance(2))
                kw(o, "NOT");
            kw(o, "BETWEEN");
            // Both limits come from unary(), which adds no operator after its operand. With expr()
            // a limit could bring an AND of its own and blur which AND belongs to BETWEEN.
            unary(o);
            kw(o, "AND");
            unary(o);
            break;
        case 6:
            if (chance(2))
                kw(o, "NOT");
            kw(o, "IN");
            // The five right sides of IN: a query, a bare table name, a table-valued function, an
            // empty list, which SQLite allows, and a list of values.
            switch (pick(5)) {
            case 0: subquery(o); break;
            case 1: o.push_back(name(any({"s", "v1", "t1"}))); break;
            case 2: o.insert(o.end(), {QStringLiteral("json_each"), QStringLiteral("("), QStringLiteral("'[1,2]'"), QStringLiteral(")")}); break;
            case 3: o.insert(o.end(), {QStringLiteral("("), QStringLiteral(")")}); break;
            default: parenthesizedList(o); break;
            }
            break;
        case 7:
            kw(o, "COLLATE");
            o.push_back(name(any({"nocase", "rtrim", "BINARY", "NOCASE"})));
            break;
        default:
            // Four draws in twelve go to this short list, so common operators of different
            // strength meet more often within one expression.
            o.push_back(any({"+", "-", "*", "=", "AND", "OR", "||", "<"}));
            unary(o);
            break;
        }
    }

    // ---- queries

    void orderingTerm(Tokens &o)
    {
        // The expression may itself end in COLLATE, so two can follow each other. COLLATE,
        // direction and NULLS must come in this order.
        expr(o);
        if (chance(4)) {
            kw(o, "COLLATE");
            o.push_back(name(any({"nocase", "rtrim"})));
        }
        if (chance(3))
            kw(o, any({"ASC", "DESC"}));
        if (chance(5))
            kw(o, any({"NULLS FIRST", "NULLS LAST"}));
    }

    // Writes one item of a FROM clause and adds to m_scope what later expressions can name through
    // it. Derived tables, table functions and nested joins are drawn only while depth is at most
    // 1; deeper down a plain table is left, so the recursion ends.
    void source(Tokens &o, int depth)
    {
        switch (pick(depth > 1 ? 4 : 7)) {
        case 4: {
            o.push_back(QStringLiteral("("));
            // select() clears m_scope, and the tables already joined to the left must come back
            // afterwards. The inner tables are dropped by the same step, as they cannot be seen
            // outside the parentheses.
            auto scope = m_scope;
            select(o, depth + 1);
            m_scope = scope;
            o.push_back(QStringLiteral(")"));
            const QString a = alias();
            if (chance(2))
                kw(o, "AS");
            o.push_back(a);
            // The derived table is taken to have a single column a, whatever its query yields. A
            // reference that does not resolve is only a name fault.
            m_scope.emplace_back(a, Table{a, {QStringLiteral("a")}});
            break;
        }
        case 5: {
            if (chance(4))
                o.insert(o.end(), {QStringLiteral("main"), QStringLiteral(".")});
            o.insert(o.end(), {any({"json_each", "json_tree"}), QStringLiteral("("), any({"'[1,2]'", "'{\"a\":1}'"}), QStringLiteral(")")});
            QString a = QStringLiteral("j");
            if (chance(2)) {
                a = alias();
                if (chance(2))
                    kw(o, "AS");
                o.push_back(a);
            }
            m_scope.emplace_back(a, Table{a, {QStringLiteral("key"), QStringLiteral("value"), QStringLiteral("type")}});
            break;
        }
        case 6: {
            o.push_back(QStringLiteral("("));
            // Unlike a derived table, a join in parentheses keeps its tables visible outside, so
            // what the inner calls add to m_scope stays there.
            source(o, depth + 1);
            joinTail(o, depth + 1, 1);
            o.push_back(QStringLiteral(")"));
            break;
        }
        default: {
            const Table &t = tables()[pick(5)];
            if (chance(6))
                o.insert(o.end(), {QStringLiteral("main"), QStringLiteral(".")});
            o.push_back(name(t.name));
            // Drawn anew, so the table can be written as [t 2] in FROM and as "t 2" in front of a
            // column. Both are the same name to SQLite.
            QString qualifier = name(t.name);
            if (chance(3)) {
                qualifier = alias();
                if (chance(2))
                    kw(o, "AS");
                o.push_back(qualifier);
            }
            // The index i1 belongs to t1, so the hint is written for that table only. It has to
            // come after the alias.
            if (t.name == QLatin1String("t1") && chance(6))
                kw(o, chance(2) ? "NOT INDEXED" : "INDEXED BY i1");
            m_scope.emplace_back(qualifier, t);
        }
        }
    }

    // Adds up to max further sources to the one the caller has written. Each source joins m_scope
    // before its ON condition is made, so the condition can name the tables on both sides.
    void joinTail(Tokens &o, int depth, size_t max)
    {
        const size_t n = pick(max + 1);
        for (size_t i = 0; i < n; ++i) {
            const QString op = any({",", "JOIN", "LEFT JOIN", "LEFT OUTER JOIN", "INNER JOIN", "CROSS JOIN", "NATURAL JOIN", "NATURAL LEFT JOIN", "RIGHT JOIN", "FULL OUTER JOIN"});
            if (op == QLatin1String(","))
                o.push_back(op);
            else
                kw(o, op);
            source(o, depth);
            // A comma, NATURAL and CROSS joins are written without ON or USING; each other join
            // gets one of the two.
            if (op != QLatin1String(",") && !op.startsWith(QLatin1String("NATURAL")) && !op.startsWith(QLatin1String("CROSS"))) {
                if (chance(3)) {
                    kw(o, "USING");
                    o.insert(o.end(), {QStringLiteral("("), name(QStringLiteral("a")), QStringLiteral(")")});
                } else {
                    kw(o, "ON");
                    expr(o);
                }
            }
        }
    }

    // Writes count expressions so that the cores of a compound query and the columns of an INSERT
    // match in number. The caller must have filled m_scope before.
    void resultColumns(Tokens &o, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            if (i)
                o.push_back(QStringLiteral(","));
            // A star needs a table to expand. It is drawn only for a single result column, since
            // it can stand for any number of them.
            if (i == 0 && count == 1 && !m_scope.empty() && chance(6)) {
                o.push_back(QStringLiteral("*"));
                continue;
            }
            expr(o);
            if (chance(3)) {
                if (chance(2))
                    kw(o, "AS");
                o.push_back(alias());
            }
        }
    }

    // Returns whether the core is a VALUES list.
    bool selectCore(Tokens &o, size_t columns, int depth, bool first)
    {
        // Rows wider than three columns always become VALUES. An INSERT without a column list into
        // t1 or "t 2", with four columns each, thus gets plain rows.
        if (chance(8) || columns > 3) {
            kw(o, "VALUES");
            const size_t rows = 1 + pick(2);
            for (size_t r = 0; r < rows; ++r) {
                if (r)
                    o.push_back(QStringLiteral(","));
                o.push_back(QStringLiteral("("));
                for (size_t c = 0; c < columns; ++c) {
                    if (c)
                        o.push_back(QStringLiteral(","));
                    // Each row has the same number of values, as SQLite refuses VALUES rows of
                    // different lengths.
                    expr(o);
                }
                o.push_back(QStringLiteral(")"));
            }
            return true;
        }
        kw(o, "SELECT");
        if (chance(5))
            kw(o, any({"DISTINCT", "ALL"}));
        // The FROM clause is made first, in a list of its own, because the result columns need the
        // names it puts into m_scope. Its tokens are added after the columns, where the grammar
        // wants them.
        Tokens from;
        if (chance(4) || depth > 2) {
            // no FROM
        } else {
            kw(from, "FROM");
            source(from, depth);
            joinTail(from, depth, 2);
        }
        // The name is announced before the result columns are made so that their OVER clauses can
        // use it; the definition follows at the end of the core. Later cores of a compound query
        // announce none.
        if (chance(8) && first) {
            m_windows.push_back(name(newName()));
        }
        resultColumns(o, columns);
        o.insert(o.end(), from.begin(), from.end());
        if (optional(o, 3, "WHERE"))
            expr(o);
        if (chance(6)) {
            kw(o, "GROUP BY");
            expr(o);
            // HAVING is written only together with GROUP BY.
            if (optional(o, 2, "HAVING"))
                expr(o);
        }
        // Defines the name announced last. WINDOW must come after HAVING and before any ORDER BY,
        // which the caller adds.
        if (first && !m_windows.empty()) {
            kw(o, "WINDOW");
            o.push_back(m_windows.back());
            kw(o, "AS");
            windowDefn(o);
        }
        return false;
    }

    // Writes a whole query of one or two columns, with WITH in front one time in eight. It starts
    // from an empty scope, so a subquery does not name the columns of the query around it. A
    // caller that still needs its scope has to save it, as subquery() and source() do.
    void select(Tokens &o, int depth)
    {
        m_scope.clear();
        // The limit on depth keeps a WITH from nesting without end.
        if (depth < 3 && chance(8)) {
            kw(o, "WITH");
            if (chance(3))
                kw(o, "RECURSIVE");
            const QString cte = name(newName());
            o.push_back(cte);
            // The list holds one name because the body is made with exactly one column.
            if (chance(2))
                o.insert(o.end(), {QStringLiteral("("), QStringLiteral("a"), QStringLiteral(")")});
            kw(o, "AS");
            if (chance(4))
                kw(o, any({"MATERIALIZED", "NOT MATERIALIZED"}));
            o.push_back(QStringLiteral("("));
            // The body cannot see window names from outside, so they are hidden while it is
            // written and put back afterwards.
            auto windows = m_windows;
            m_windows.clear();
            select(o, depth + 1, 1);
            m_windows = windows;
            o.push_back(QStringLiteral(")"));
            m_scope.clear();
        }
        select(o, depth, 1 + pick(2));
    }

    // Writes one core and, one time in five each, further cores with the same number of columns.
    // It writes no WITH of its own, so callers that place the query after a WITH or an INSERT use
    // this form.
    void select(Tokens &o, int depth, size_t columns)
    {
        bool lastCoreValues = selectCore(o, columns, depth, true);
        // ORDER BY and LIMIT are written with the first core's tables in scope, so those are kept
        // while the later cores replace m_scope.
        const auto scope = m_scope;
        while (depth < 3 && chance(5)) {
            kw(o, any({"UNION", "UNION ALL", "INTERSECT", "EXCEPT"}));
            m_scope.clear();
            lastCoreValues = selectCore(o, columns, depth + 1, false);
        }
        m_scope = scope;
        // SQLite takes no ORDER BY or LIMIT after a VALUES core.
        if (lastCoreValues)
            return;
        if (optional(o, 4, "ORDER BY"))
            orderingTerm(o);
        if (chance(5)) {
            kw(o, "LIMIT");
            expr(o);
            if (chance(2)) {
                // The two forms read their numbers in opposite order: LIMIT 2, 5 skips two rows
                // and returns five, like LIMIT 5 OFFSET 2. A writer that changes the form must
                // swap them.
                o.push_back(chance(2) ? QStringLiteral(",") : QStringLiteral("OFFSET"));
                expr(o);
            }
        }
    }

    // ---- statements

    void explain(Tokens &o)
    {
        kw(o, chance(2) ? "EXPLAIN" : "EXPLAIN QUERY PLAN");
    }

    // Callers must set m_scope to the changed table first, and must not call this inside a trigger
    // body, where SQLite allows no RETURNING.
    void returning(Tokens &o)
    {
        if (!chance(5))
            return;
        kw(o, "RETURNING");
        if (chance(3)) {
            o.push_back(QStringLiteral("*"));
            return;
        }
        resultColumns(o, 1 + pick(2));
    }

    void setList(Tokens &o, const Table &t)
    {
        const size_t n = 1 + pick(2);
        for (size_t i = 0; i < n; ++i) {
            if (i)
                o.push_back(QStringLiteral(","));
            // A row assignment needs two columns, which table s does not have. Both sides have two
            // entries, so their numbers agree.
            if (chance(5) && t.columns.size() > 1) {
                o.insert(o.end(), {QStringLiteral("("), name(t.columns[0]), QStringLiteral(","), name(t.columns[1]), QStringLiteral(")"), QStringLiteral("=")});
                o.push_back(QStringLiteral("("));
                expr(o);
                o.push_back(QStringLiteral(","));
                expr(o);
                o.push_back(QStringLiteral(")"));
            } else {
                o.push_back(name(oneOf(t.columns)));
                o.push_back(QStringLiteral("="));
                expr(o);
            }
        }
    }

    // Writes an INSERT or REPLACE, both on its own and within a trigger body. There SQLite takes
    // no schema name, alias, DEFAULT VALUES or RETURNING, so each of these also tests m_inTrigger.
    void insert(Tokens &o)
    {
        const Table &t = baseTable();
        if (chance(5))
            kw(o, "REPLACE");
        else if (chance(3))
            kw(o, any({"INSERT OR REPLACE", "INSERT OR IGNORE", "INSERT OR ABORT", "INSERT OR FAIL", "INSERT OR ROLLBACK"}));
        else
            kw(o, "INSERT");
        kw(o, "INTO");
        if (chance(6) && !m_inTrigger)
            o.insert(o.end(), {QStringLiteral("main"), QStringLiteral(".")});
        o.push_back(name(t.name));
        if (chance(6) && !m_inTrigger) {
            kw(o, "AS");
            o.push_back(alias());
        }
        // The number of columns to list: all of them half of the time, otherwise one up to all.
        // Without a list n is not used and the row must fill the whole table. For t1 with n = 2
        // the list is a and b and the query gets two columns; with no list it gets four.
        const size_t n = chance(2) ? size_t(t.columns.size()) : 1 + pick(size_t(t.columns.size()));
        const bool columnList = chance(2);
        if (columnList) {
            o.push_back(QStringLiteral("("));
            for (size_t i = 0; i < n; ++i) {
                if (i)
                    o.push_back(QStringLiteral(","));
                o.push_back(name(t.columns[qsizetype(i)]));
            }
            o.push_back(QStringLiteral(")"));
        }
        if (chance(8) && !m_inTrigger) {
            kw(o, "DEFAULT VALUES");
        } else {
            // The rows to insert cannot name columns of the target table.
            m_scope.clear();
            const bool upsert = chance(4);
            if (upsert) {
                // After a query of its own an upsert would need WHERE to part it from a join.
                if (!selectCore(o, columnList ? n : size_t(t.columns.size()), 2, false))
                    o.insert(o.end(), {QStringLiteral("WHERE"), QStringLiteral("1")});
            } else {
                select(o, 1, columnList ? n : size_t(t.columns.size()));
            }
            if (upsert) {
                kw(o, "ON CONFLICT");
                // The conflict target may be left out. When given it is the first column, which is
                // a key in t1 and p only; for the other tables SQLite reports a missing
                // constraint, a semantic fault.
                if (chance(2)) {
                    o.insert(o.end(), {QStringLiteral("("), name(t.columns[0]), QStringLiteral(")")});
                    if (chance(3)) {
                        kw(o, "WHERE");
                        o.push_back(QStringLiteral("1"));
                    }
                }
                kw(o, "DO");
                if (chance(2)) {
                    kw(o, "NOTHING");
                } else {
                    kw(o, "UPDATE SET");
                    // In DO UPDATE a bare column means the row already stored and excluded the row
                    // that was refused. With two entries in scope columnRef() always writes the
                    // excluded qualifier, while the empty one leaves the column bare.
                    m_scope = {{QString(), t}, {QStringLiteral("excluded"), t}};
                    setList(o, t);
                    if (optional(o, 2, "WHERE"))
                        expr(o);
                }
            }
        }
        // RETURNING sees the target table alone, so the scope of the query or of the upsert is
        // replaced.
        m_scope = {{QString(), t}};
        if (!m_inTrigger)
            returning(o);
    }

    void update(Tokens &o)
    {
        const Table &t = baseTable();
        kw(o, chance(4) ? any({"UPDATE OR REPLACE", "UPDATE OR IGNORE", "UPDATE OR ABORT"}) : QStringLiteral("UPDATE"));
        o.push_back(name(t.name));
        m_scope = {{name(t.name), t}};
        if (chance(6) && !m_inTrigger) {
            kw(o, "AS");
            const QString a = alias();
            o.push_back(a);
            // Once a table has an alias its own name no longer works in the statement, so the
            // alias replaces it in scope.
            m_scope = {{a, t}};
        }
        kw(o, "SET");
        setList(o, t);
        if (chance(5)) {
            kw(o, "FROM");
            auto scope = m_scope;
            // Depth 2 allows only plain tables here. The assignments were written before this, so
            // they name the target's columns alone, while WHERE can use the added table too.
            source(o, 2);
            scope.insert(scope.end(), m_scope.begin(), m_scope.end());
            m_scope = scope;
        }
        if (optional(o, 2, "WHERE"))
            expr(o);
        if (!m_inTrigger)
            returning(o);
    }

    void deleteStmt(Tokens &o)
    {
        const Table &t = baseTable();
        kw(o, "DELETE FROM");
        o.push_back(name(t.name));
        m_scope = {{name(t.name), t}};
        // The hint fits t1 only and is not allowed in the statements of a trigger.
        if (t.name == QLatin1String("t1") && chance(5) && !m_inTrigger)
            kw(o, "INDEXED BY i1");
        if (optional(o, 2, "WHERE"))
            expr(o);
        if (!m_inTrigger)
            returning(o);
    }

    // Writes a column with an optional type and up to two constraints, for CREATE TABLE and ALTER
    // TABLE ADD. The name comes in raw. Constraints are drawn independently, so PRIMARY KEY can
    // appear twice; SQLite reports that while reading, and Judge::Undecided() sets such a text
    // aside.
    void columnDef(Tokens &o, const QString &column)
    {
        o.push_back(name(column));
        if (chance(4) == false)
            typeName(o, false);
        const size_t n = pick(3);
        for (size_t i = 0; i < n; ++i) {
            if (chance(5)) {
                kw(o, "CONSTRAINT");
                o.push_back(name(newName()));
            }
            switch (pick(10)) {
            case 0: kw(o, "NOT NULL"); if (chance(3)) kw(o, "ON CONFLICT IGNORE"); break;
            case 1: kw(o, "NULL"); break;
            case 2: kw(o, "UNIQUE"); break;
            case 3:
                kw(o, "CHECK");
                o.push_back(QStringLiteral("("));
                // Only this column can be named, and only bare, because the table's name is not
                // passed in.
                m_scope = {{QString(), Table{QString(), {column}}}};
                expr(o);
                m_scope.clear();
                o.push_back(QStringLiteral(")"));
                break;
            case 4:
                kw(o, "DEFAULT");
                switch (pick(5)) {
                // A signed number here is one token, whereas the next case writes sign and digits
                // as two, with a blank, a line break or a comment between them. Both must be read
                // as a signed number.
                case 0: o.push_back(any({"-1", "+2.5", "1", "'x'", "NULL", "TRUE", "x'00'", "CURRENT_TIMESTAMP"})); break;
                case 1: o.push_back(any({"-", "+"})), o.push_back(any({"1", "1.5"})); break;
                // SQLite also takes a bare word or a quoted name as a default and treats it as
                // text.
                case 2: o.push_back(any({"abc", "\"abc\"", "[x y]", "key"})); break;
                default:
                    o.push_back(QStringLiteral("("));
                    // A default has to be constant, so the expression must find no column in
                    // scope.
                    m_scope.clear();
                    expr(o);
                    o.push_back(QStringLiteral(")"));
                }
                break;
            case 5: kw(o, "COLLATE"); o.push_back(name(any({"nocase", "rtrim"}))); break;
            case 6:
                if (chance(2))
                    kw(o, "GENERATED ALWAYS");
                kw(o, "AS");
                o.push_back(QStringLiteral("("));
                // The expression starts with a constant and gets one operator from tail(), for
                // example 1 + 2, so it does not depend on other columns.
                o.push_back(QStringLiteral("1"));
                tail(o);
                o.push_back(QStringLiteral(")"));
                if (chance(2))
                    kw(o, any({"STORED", "VIRTUAL"}));
                break;
            case 7:
                kw(o, "REFERENCES");
                o.push_back(name(QStringLiteral("p")));
                if (chance(2))
                    o.insert(o.end(), {QStringLiteral("("), QStringLiteral("id"), QStringLiteral(")")});
                foreignKeyTail(o);
                break;
            case 8: kw(o, "PRIMARY KEY"); if (chance(2)) kw(o, any({"ASC", "DESC"})); break;
            default: kw(o, "DEFAULT"); literal(o); break;
            }
        }
    }

    // Adds at most one action and one deferral clause, in the order the grammar wants. Used for
    // both column and table constraints.
    void foreignKeyTail(Tokens &o)
    {
        if (chance(2))
            kw(o, any({"ON DELETE CASCADE", "ON UPDATE SET NULL", "ON DELETE SET DEFAULT", "ON UPDATE NO ACTION", "ON DELETE RESTRICT", "MATCH FULL"}));
        if (chance(3))
            kw(o, any({"DEFERRABLE INITIALLY DEFERRED", "NOT DEFERRABLE", "DEFERRABLE INITIALLY IMMEDIATE", "DEFERRABLE"}));
    }

    void createTable(Tokens &o)
    {
        kw(o, "CREATE");
        if (chance(5))
            kw(o, any({"TEMP", "TEMPORARY"}));
        kw(o, "TABLE");
        if (chance(5))
            kw(o, "IF NOT EXISTS");
        o.push_back(name(newName()));
        if (chance(8)) {
            kw(o, "AS");
            select(o, 1);
            // A table made from a query has no column list, constraints or options, so nothing
            // more may follow.
            return;
        }
        o.push_back(QStringLiteral("("));
        const size_t n = 1 + pick(3);
        QStringList columns;
        for (size_t i = 0; i < n; ++i) {
            // SQLite compares column names without regard to case and refuses duplicates, so
            // underscores are added until the name is new: drawing key three times gives key, key_
            // and key__.
            QString c = newName();
            while (columns.contains(c, Qt::CaseInsensitive))
                c += QLatin1Char('_');
            columns << c;
            if (i)
                o.push_back(QStringLiteral(","));
            columnDef(o, c);
        }
        // Table constraints must follow all column definitions.
        const size_t constraints = pick(3);
        for (size_t i = 0; i < constraints; ++i) {
            o.push_back(QStringLiteral(","));
            if (chance(4)) {
                kw(o, "CONSTRAINT");
                o.push_back(name(newName()));
            }
            switch (pick(4)) {
            case 0:
                kw(o, any({"PRIMARY KEY", "UNIQUE"}));
                o.insert(o.end(), {QStringLiteral("("), name(columns[0])});
                if (chance(3))
                    kw(o, any({"COLLATE nocase", "DESC"}));
                o.push_back(QStringLiteral(")"));
                if (chance(3))
                    kw(o, "ON CONFLICT REPLACE");
                break;
            case 1:
                kw(o, "CHECK");
                o.push_back(QStringLiteral("("));
                // A table CHECK can name every column, bare, unlike the column CHECK in
                // columnDef().
                m_scope = {{QString(), Table{QString(), columns}}};
                expr(o);
                m_scope.clear();
                o.push_back(QStringLiteral(")"));
                break;
            default:
                kw(o, "FOREIGN KEY");
                o.insert(o.end(), {QStringLiteral("("), name(columns.last()), QStringLiteral(")")});
                kw(o, "REFERENCES");
                o.insert(o.end(), {QStringLiteral("p"), QStringLiteral("("), QStringLiteral("id"), QStringLiteral(")")});
                foreignKeyTail(o);
                break;
            }
        }
        o.push_back(QStringLiteral(")"));
        if (chance(4)) {
            const QStringList options = {QStringLiteral("STRICT"), QStringLiteral("WITHOUT ROWID")};
            const size_t count = 1 + pick(2);
            // The first option is always STRICT, and WITHOUT ROWID joins it half of the time. One
            // time in ten a comma also stands before the first option, a form SQLite's grammar
            // takes.
            for (size_t i = 0; i < count; ++i) {
                if (i || chance(10))
                    o.push_back(QStringLiteral(","));
                kw(o, options[qsizetype(i)]);
            }
        }
    }

    // Writes a trigger with one or two statements in its body. The same writers serve the body as
    // serve whole statements; m_inTrigger tells them what to leave out.
    void createTrigger(Tokens &o)
    {
        kw(o, "CREATE");
        if (chance(6))
            kw(o, "TEMP");
        kw(o, "TRIGGER");
        if (chance(5))
            kw(o, "IF NOT EXISTS");
        o.push_back(name(newName()));
        // INSTEAD OF works on views only, and BEFORE and AFTER on tables only, so table and timing
        // are chosen together.
        const bool onView = chance(5);
        const Table &t = onView ? tables()[4] : baseTable();
        if (onView)
            kw(o, "INSTEAD OF");
        else if (chance(3) == false)
            kw(o, any({"BEFORE", "AFTER"}));
        const QString event = any({"INSERT", "UPDATE", "DELETE", "UPDATE OF"});
        kw(o, event);
        if (event == QLatin1String("UPDATE OF"))
            o.push_back(name(oneOf(t.columns)));
        kw(o, "ON");
        o.push_back(name(t.name));
        if (chance(3))
            kw(o, "FOR EACH ROW");
        const Table rowTable{t.name, t.columns};
        // A deleted row exists only as old and an inserted one only as new. An update has both,
        // and new is used for it.
        const QString rowName = event == QLatin1String("DELETE") ? QStringLiteral("old") : QStringLiteral("new");
        if (chance(3)) {
            kw(o, "WHEN");
            m_scope = {{rowName, rowTable}};
            expr(o);
        }
        kw(o, "BEGIN");
        // Set after the WHEN condition, so RAISE appears in the body only. It must be cleared
        // again before the method ends, or later parts of the run would be written under trigger
        // rules until Statement() resets it.
        m_inTrigger = true;
        const size_t n = 1 + pick(2);
        for (size_t i = 0; i < n; ++i) {
            switch (pick(4)) {
            case 0: insert(o); break;
            case 1: update(o); break;
            case 2: deleteStmt(o); break;
            default:
                m_scope.clear();
                select(o, 1);
                break;
            }
            // Each statement of the body needs its semicolon, the last one before END as well.
            o.push_back(QStringLiteral(";"));
        }
        m_inTrigger = false;
        kw(o, "END");
    }

    // Splits 0 to 99 among the kinds by rising limits, so the order of the branches matters: 30 of
    // 100 are queries, then 10 inserts, 7 updates, 5 deletes and so on. To change a share, move
    // the limits that follow it as well.
    void statement(Tokens &o, size_t kind)
    {
        if (kind < 30) {
            select(o, 1);
        } else if (kind < 40) {
            insert(o);
        } else if (kind < 47) {
            update(o);
        } else if (kind < 52) {
            deleteStmt(o);
        } else if (kind < 55) {
            // A data change under WITH.
            kw(o, "WITH");
            o.push_back(name(QStringLiteral("c")));
            kw(o, "AS");
            o.push_back(QStringLiteral("("));
            select(o, 2, 1);
            o.push_back(QStringLiteral(")"));
            // Gives 30 to 54, which covers the data changes above and this branch itself. The
            // recursion ends because 22 of the 25 values lead out of it.
            statement(o, 30 + pick(25));
        } else if (kind < 66) {
            createTable(o);
        } else if (kind < 70) {
            kw(o, "CREATE");
            if (chance(3))
                kw(o, "UNIQUE");
            kw(o, "INDEX");
            if (chance(5))
                kw(o, "IF NOT EXISTS");
            o.push_back(name(newName()));
            kw(o, "ON");
            const Table &t = baseTable();
            o.push_back(name(t.name));
            // Index expressions and the WHERE of a partial index name columns bare.
            m_scope = {{QString(), t}};
            o.push_back(QStringLiteral("("));
            // One or two terms. The index wraps round at the number of columns, so table s, with a
            // single column, gets the same one again instead of a read past the end.
            const size_t n = 1 + pick(2);
            for (size_t i = 0; i < n; ++i) {
                if (i)
                    o.push_back(QStringLiteral(","));
                if (chance(3))
                    expr(o);
                else
                    o.push_back(name(t.columns[qsizetype(i) % t.columns.size()]));
                if (chance(4))
                    kw(o, "COLLATE NOCASE");
                if (chance(4))
                    kw(o, any({"ASC", "DESC"}));
            }
            o.push_back(QStringLiteral(")"));
            if (optional(o, 3, "WHERE"))
                expr(o);
        } else if (kind < 74) {
            kw(o, "CREATE");
            if (chance(5))
                kw(o, "TEMP");
            kw(o, "VIEW");
            o.push_back(name(newName()));
            const bool columns = chance(3);
            // One name for the view's columns, matching the one-column query that follows.
            if (columns)
                o.insert(o.end(), {QStringLiteral("("), name(QStringLiteral("c 1")), QStringLiteral(")")});
            kw(o, "AS");
            select(o, 1, 1);
        } else if (kind < 80) {
            createTrigger(o);
        } else if (kind < 82) {
            kw(o, "CREATE VIRTUAL TABLE");
            o.push_back(name(newName()));
            kw(o, "USING");
            o.push_back(QStringLiteral("fts5"));
            o.insert(o.end(), {QStringLiteral("("), name(QStringLiteral("title")), QStringLiteral(","), QStringLiteral("body"), QStringLiteral(")")});
        } else if (kind < 86) {
            kw(o, "ALTER TABLE");
            const Table &t = tables()[pick(4)];
            o.push_back(name(t.name));
            switch (pick(4)) {
            case 0: kw(o, "RENAME TO"); o.push_back(name(newName())); break;
            case 1: kw(o, chance(2) ? "RENAME COLUMN" : "RENAME"); o.push_back(name(t.columns.last())); kw(o, "TO"); o.push_back(name(newName())); break;
            case 2: kw(o, chance(2) ? "ADD COLUMN" : "ADD"); columnDef(o, newName()); break;
            default: kw(o, chance(2) ? "DROP COLUMN" : "DROP"); o.push_back(name(t.columns.last())); break;
            }
        } else if (kind < 88) {
            kw(o, "DROP");
            switch (pick(4)) {
            case 0: kw(o, "TABLE"); break;
            case 1: kw(o, "VIEW"); break;
            case 2: kw(o, "INDEX"); break;
            default: kw(o, "TRIGGER"); break;
            }
            if (chance(2))
                kw(o, "IF EXISTS");
            // The name need not fit the kind drawn above: DROP VIEW p, or a trigger that does not
            // exist, is a semantic fault and still valid text.
            o.push_back(name(any({"t 2", "v1", "i1", "p", "tr"})));
        } else if (kind < 92) {
            switch (pick(9)) {
            case 0: kw(o, "BEGIN"); if (chance(2)) kw(o, any({"DEFERRED", "IMMEDIATE", "EXCLUSIVE"})); if (chance(2)) { kw(o, "TRANSACTION"); if (chance(2)) o.push_back(name(newName())); } break;
            case 1: kw(o, any({"COMMIT", "END"})); if (chance(2)) { kw(o, "TRANSACTION"); if (chance(2)) o.push_back(name(newName())); } break;
            case 2: kw(o, "ROLLBACK"); if (chance(2)) { kw(o, "TRANSACTION"); if (chance(3)) o.push_back(name(newName())); } if (chance(2)) { kw(o, "TO"); if (chance(2)) kw(o, "SAVEPOINT"); o.push_back(name(newName())); } break;
            case 3: kw(o, "SAVEPOINT"); o.push_back(name(newName())); break;
            case 4: kw(o, "RELEASE"); if (chance(2)) kw(o, "SAVEPOINT"); o.push_back(name(newName())); break;
            case 5: kw(o, "ATTACH"); if (chance(2)) kw(o, "DATABASE"); o.push_back(any({"':memory:'", "'x.db'", "'a' || 'b'"})); kw(o, "AS"); o.push_back(name(newName())); break;
            case 6: kw(o, "DETACH"); if (chance(2)) kw(o, "DATABASE"); o.push_back(name(newName())); break;
            case 7: kw(o, "VACUUM"); if (chance(2)) o.push_back(QStringLiteral("main")); if (chance(2)) { kw(o, "INTO"); o.push_back(QStringLiteral("'/nonexistent/x.db'")); } break;
            default: kw(o, any({"ANALYZE", "REINDEX"})); if (chance(3) == false) { if (chance(2)) o.insert(o.end(), {QStringLiteral("main"), QStringLiteral(".")}); o.push_back(name(any({"t1", "i1", "t 2", "nocase"}))); } break;
            }
        } else if (kind < 96) {
            kw(o, "PRAGMA");
            if (chance(4))
                o.insert(o.end(), {QStringLiteral("main"), QStringLiteral(".")});
            const QString pragma = any({"cache_size", "user_version", "table_info", "foreign_keys", "journal_mode", "encoding", "index_list"});
            o.push_back(pragma);
            const bool needsTable = pragma == QLatin1String("table_info") || pragma == QLatin1String("index_list");
            if (needsTable || chance(2)) {
                const QString value = needsTable ? name(QStringLiteral("t1")) : any({"-2000", "+5", "1", "on", "'utf-8'", "wal", "\"x\"", "NO", "DELETE", "FULL"});
                if (chance(2) || needsTable)
                    o.insert(o.end(), {QStringLiteral("("), value, QStringLiteral(")")});
                else
                    o.insert(o.end(), {QStringLiteral("="), value});
            }
        } else {
            m_scope.clear();
            select(o, 1);
        }
    }

    std::mt19937_64 m_rng;
    // The tables an expression may name, each with the text to put before its columns. An empty
    // text means the columns are written bare. Duplicates are allowed and merely make a table more
    // likely to be drawn.
    std::vector<std::pair<QString, Table>> m_scope;
    // Names of windows, already quoted where needed, that OVER clauses and window definitions may
    // refer to.
    QStringList m_windows;
    bool m_inTrigger = false;
    // Nesting of expressions and subqueries. It is separate from the depth argument of select()
    // and source(), which limits nested queries and FROM items.
    int m_depth = 0;
};

// Puts a line break, a comment or a blank between tokens, never nothing: without it two minus
// signs would become a comment, and neighbouring words would run together. The choice draws from
// the same generator, so the layout repeats with the seed.
QString joinTokens(const Tokens &tokens, Generator &g)
{
    QString text;
    for (const QString &t : tokens) {
        if (!text.isEmpty())
            text += g.chance(20) ? QStringLiteral("\n") : g.chance(60) ? QStringLiteral(" /* c */ ") : QStringLiteral(" ");
        text += t;
    }
    return text;
}

// ---- the judge ----------------------------------------------------------------------------

bool isSyntaxError(const QString &message)
{
    // Decides the verdict from the wording of SQLite's message. The last three are grammar faults
    // that SQLite reports without the words "syntax error". Any other message, such as a missing
    // column, counts as valid text, and so does no message at all.
    return message.contains(QLatin1String("syntax error")) || message.contains(QLatin1String("incomplete input"))
           || message.contains(QLatin1String("unrecognized token"))
           || message.startsWith(QLatin1String("unknown table option"))
           || message.startsWith(QLatin1String("unknown join type"))
           || message.contains(QLatin1String("clause should come after"));
}

// A schema change, also under EXPLAIN: its meaning is the schema it leaves (EXPLAIN would
// only show the text it stores). Returns the statement without EXPLAIN, or an empty text.
QString ddlStatement(const QString &text)
{
    // Comments and blanks may stand before and between the words, because joinTokens() puts them
    // there. For EXPLAIN QUERY PLAN DROP VIEW v1 the capture holds the part from the blank before
    // DROP to the end, line breaks included.
    static const QRegularExpression ddl(
        QStringLiteral("^\\s*(?:(?:/\\*.*?\\*/|\\s)*EXPLAIN(?:(?:/\\*.*?\\*/|\\s)+QUERY(?:/\\*.*?\\*/|\\s)+PLAN)?\\b)?"
                       "((?:/\\*.*?\\*/|\\s)*(CREATE|DROP|ALTER)\\b.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto match = ddl.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool isDdl(const QString &text)
{
    // A match captures at least the keyword, so an empty result can only mean that the text is no
    // schema change.
    return !ddlStatement(text).isEmpty();
}

QString quoted(const QString &name)
{
    // Always double quotes, unlike Generator::name(), so that the judge's own queries do not
    // depend on chance: a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Text that SQLite keeps as written (declared types, CHECK texts in messages), compared
// without the writer's liberties: comments, blanks, quotes and letter case.
QString looseText(const QString &text)
{
    // Literals and quoted names are matched too, so that "--" or "/*" inside one is kept as text.
    static const QRegularExpression literalsAndComments(
        QStringLiteral("'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|`(?:[^`]|``)*`|\\[[^\\]]*\\]|/\\*.*?\\*/|--[^\\n]*"));
    // Single quotes are not in this set, so a string literal keeps its marks, though it loses its
    // blanks and letter case like everything else.
    static const QRegularExpression decoration(QStringLiteral("[\\s\"`\\[\\]]+"));
    QString kept;
    qsizetype last = 0;
    for (auto it = literalsAndComments.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        kept += text.mid(last, match.capturedStart() - last);
        // A match can begin with a slash or a minus sign only if it is a comment; the other
        // patterns start with a quote or a bracket.
        if (!match.captured().startsWith(QLatin1Char('/')) && !match.captured().startsWith(QLatin1Char('-')))
            kept += match.captured();
        last = match.capturedEnd();
    }
    kept += text.mid(last);
    return kept.remove(decoration).toLower();
}

// Puts SQL texts to SQLite on a database built from kSchema and turns the outcome into strings
// that can be compared. A schema change is run for real and described by what it leaves, so the
// database is rebuilt around it. Other statements are compared through EXPLAIN in Meaning(). Two
// texts mean the same when their Meaning() strings are equal.
class Judge
{
public:
    Judge() { reset(); }

    // What the text means to SQLite: its error, or its bytecode, or (for DDL) the schema and
    // behaviour it leaves behind.
    QString Meaning(const QString &text)
    {
        if (isDdl(text)) {
            // An earlier check of a schema change may have left its result behind, so this one
            // starts from the plain schema.
            reset();
            const QString error = m_db.Query(ddlStatement(text));
            // run() recognizes a failure by the prefix "error: ", here and further down, so the
            // two must stay alike.
            const QString result = error.isEmpty() ? schemaSignature() : QStringLiteral("error: ") + error;
            // Rebuilds at once, since the next text may be a query, which does not reset the
            // database itself.
            reset();
            return result;
        }
        std::vector<QString> rows;
        static const QRegularExpression explained(QStringLiteral("^\\s*(/\\*.*?\\*/\\s*)*EXPLAIN\\b"),
                                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        // A text that already starts with EXPLAIN, perhaps after comments, is sent as it is; a
        // second EXPLAIN in front would be a syntax error.
        const QString error = m_db.Query(explained.match(text).hasMatch() ? text : QStringLiteral("EXPLAIN ") + text, &rows);
        if (!error.isEmpty())
            return QStringLiteral("error: ") + error;
        return bytecode(rows);
    }

    // Whether SQLite stopped at a fault it finds while still reading the text.
    bool Undecided(const QString &text)
    {
        // The comma expression rebuilds the schema first, so that a CREATE or DROP judged earlier
        // cannot change the answer.
        const QString error = isDdl(text) ? (reset(), m_db.Query(text, nullptr, false)) : m_db.Query(text, nullptr, false);
        // Parts of messages that SQLite gives from within its parser. After one of them the rest
        // of the text has not been read, so a syntax error further on would go unseen. run()
        // therefore asks this before SyntaxError(), which would take such a text for valid.
        static const char *const whileReading[] = {
            "unsupported frame", "element has", "DISTINCT is not supported for window functions",
            "RAISE() may only be used within a trigger-program", "too many arguments on",
            "has more than one primary key", "is not constant", "cannot use DEFAULT on a generated column",
            "trigger cannot use variables", "AUTOINCREMENT is only allowed", "error in generated column",
        };
        for (const char *message : whileReading)
            if (error.contains(QLatin1String(message)))
                return true;
        return false;
    }

    // SQLite's own verdict: empty when the text is valid, else its syntax error.
    QString SyntaxError(const QString &text)
    {
        // Asks SQLite on a fresh schema for a schema change, as Undecided() does, but keeps only
        // errors of the grammar. Failures on names or types come back empty, as valid text.
        const QString error = isDdl(text) ? (reset(), m_db.Query(text, nullptr, false)) : m_db.Query(text, nullptr, false);
        return isSyntaxError(error) ? error : QString();
    }

private:
    void reset()
    {
        // The statements of kSchema have no IF NOT EXISTS, so the database must be empty at this
        // point; anything left over would make the loop throw.
        m_db.Reopen();
        for (const char *sql : kSchema)
            if (const QString e = m_db.Query(QString::fromLatin1(sql)); !e.isEmpty())
                throw std::runtime_error(e.toStdString());
    }

    // Turns EXPLAIN rows into text that depends on the program and not on how the statement was
    // spelled. Fields that carry source text or addresses are cleared or loosened, so that equal
    // programs give equal strings.
    static QString bytecode(const std::vector<QString> &rows)
    {
        QString result;
        for (const QString &row : rows) {
            // A "|" inside p4 yields too many pieces. For 3|String8|0|1|0|a|b|0| there are nine:
            // the first five stay, the two in the middle are joined to a|b again, and the last two
            // are p5 and the comment.
            QStringList f = row.split(QLatin1Char('|'));
            if (f.size() < 8)
                continue;
            // addr|opcode|p1|p2|p3|p4|p5|comment: a "|" inside p4 (a text with the operator in
            // it) belongs to p4.
            if (f.size() > 8)
                f = f.mid(0, 5) + QStringList{f.mid(5, f.size() - 7).join(QLatin1Char('|'))} + f.mid(f.size() - 2);
            // The statement's own text, as written, rides along for tracing only.
            if (f[1] == QLatin1String("Init") || f[1] == QLatin1String("ParseSchema")
                || f[1] == QLatin1String("Trace"))
                f[5].clear();
            // The text of a failed CHECK: as written, with the writer's spacing and quotes.
            // SQLite's copy of an unnamed CHECK is a span of the text that quotes can cut short.
            if (f[1] == QLatin1String("Halt"))
                f[5] = f[2] == QLatin1String("275") ? QString() : looseText(f[5]);
            // A virtual table's address.
            if (f[5].startsWith(QLatin1String("vtab:")))
                f[5] = QStringLiteral("vtab");
            // A CREATE text carried as a string constant is the wording of the statement and not
            // part of its effect.
            if (f[1] == QLatin1String("String8") && f[5].startsWith(QLatin1String("CREATE "), Qt::CaseInsensitive))
                f[5].clear();
            // Keeps opcode to p5. The address is dropped because the order of the lines already
            // gives it, and the comment because it only describes the instruction.
            result += f.mid(1, 6).join(QLatin1Char('|')) + QLatin1Char('\n');
        }
        return result;
    }

    // Runs one query for the signature. A failure becomes part of the signature too, since the
    // original and the rewritten schema must fail in the same way. byteCode says that sql is an
    // EXPLAIN, whose rows need bytecode() to be comparable.
    QString rowsOf(const QString &sql, bool byteCode = false)
    {
        std::vector<QString> rows;
        const QString error = m_db.Query(sql, &rows);
        if (!error.isEmpty()) {
            // Messages quote names, types and CHECK texts as written.
            return QStringLiteral("error: ") + looseText(error) + QLatin1Char('\n');
        }
        if (byteCode)
            return bytecode(rows);
        QString text;
        // Rows written at different moments differ in their time stamps only.
        static const QRegularExpression times(QStringLiteral("\\d{4}-\\d\\d-\\d\\d|\\d\\d:\\d\\d:\\d\\d"));
        // Replaces each date and each time of day by a fixed mark, so that defaults such as
        // CURRENT_TIMESTAMP compare equal in both runs.
        for (const QString &r : rows)
            text += QString(r).replace(times, QStringLiteral("<time>")) + QLatin1Char('\n');
        return text;
    }

    // Describes the current database as text: first its structure and the programs compiled
    // against it, then the outcome of real writes, then the rows left. The writes change data, so
    // the parts must keep this order. It leaves the database changed, and Meaning() resets it
    // afterwards.
    QString schemaSignature()
    {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        QString sig;
        std::vector<QString> objects;
        // Both schemas are listed, as a TEMP table or trigger is stored apart from the others. The
        // sorting makes the result independent of the order of creation.
        m_db.Query(QStringLiteral("SELECT type || '|' || name || '|' || tbl_name FROM sqlite_temp_schema UNION ALL "
                                  "SELECT type || '|' || name || '|' || tbl_name FROM sqlite_schema ORDER BY 1"),
                   &objects);
        for (const QString &object : objects) {
            sig += object + QLatin1Char('\n');
            const QStringList f = object.split(QLatin1Char('|'));
            const QString &type = f[0];
            const QString q = quoted(f[1]);
            if (type == QLatin1String("table") || type == QLatin1String("view")) {
                std::vector<QString> columns;
                // A "|" in a derived name ("a || b") would split the row.
                m_db.Query(QStringLiteral("SELECT replace(name, '|', '/'), replace(type, '|', '/'), \"notnull\", pk, hidden "
                                          "FROM pragma_table_xinfo(%1)").arg(quoted(f[1])), &columns);
                for (QString c : columns) {
                    // Derived column names and declared types follow the writer's spacing, and
                    // derived names its letter case too.
                    QStringList parts = c.split(QLatin1Char('|'));
                    // Only the name and the declared type are loosened. The other three fields are
                    // numbers and must match exactly.
                    parts[0] = looseText(parts[0]);
                    parts[1] = looseText(parts[1]);
                    sig += QStringLiteral("  ") + parts.join(QLatin1Char('|')) + QLatin1Char('\n');
                }
                sig += rowsOf(QStringLiteral("SELECT * FROM pragma_foreign_key_list(%1)").arg(quoted(f[1])));
                // Index names are used for the order only and are left out of the result.
                sig += rowsOf(QStringLiteral("SELECT \"unique\", origin, partial FROM pragma_index_list(%1) ORDER BY name").arg(quoted(f[1])));
                // For a view this compiles its query, so a change in the view's body shows up
                // here.
                sig += rowsOf(QStringLiteral("EXPLAIN SELECT * FROM %1").arg(q), true);
                // SQLite's own tables cannot be written to by ordinary statements, so they are
                // only read.
                if (type == QLatin1String("table") && !f[1].startsWith(QLatin1String("sqlite_"))) {
                    // The program of an insert of defaults contains the default values, the checks
                    // and the insert triggers, so a change in any of them alters it even if no row
                    // would show it.
                    sig += rowsOf(QStringLiteral("EXPLAIN INSERT INTO %1 DEFAULT VALUES").arg(q), true);
                    sig += rowsOf(QStringLiteral("EXPLAIN DELETE FROM %1").arg(q), true);
                }
            } else if (type == QLatin1String("index")) {
                sig += rowsOf(QStringLiteral("SELECT seqno, cid, name, \"desc\", coll, key FROM pragma_index_xinfo(%1)").arg(q));
            }
        }
        // Behaviour: defaults, checks and triggers at work.
        for (const QString &object : objects) {
            const QStringList f = object.split(QLatin1Char('|'));
            if (f[0] != QLatin1String("table") && f[0] != QLatin1String("view"))
                continue;
            if (f[1].startsWith(QLatin1String("sqlite_")))
                continue;
            const QString q = quoted(f[1]);
            // Now the writes are really run, on views as well, where an INSTEAD OF trigger may
            // take them. Where a write is not possible, for example because a table has no rowid,
            // the error text goes into the signature.
            sig += rowsOf(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(q));
            sig += rowsOf(QStringLiteral("UPDATE %1 SET rowid = rowid").arg(q));
            sig += rowsOf(QStringLiteral("DELETE FROM %1 WHERE rowid > 100").arg(q));
        }
        // Reads the tables in a separate pass after all writes, because a trigger on one table may
        // have changed another.
        for (const QString &object : objects) {
            const QStringList f = object.split(QLatin1Char('|'));
            if (f[0] == QLatin1String("table") && !f[1].startsWith(QLatin1String("sqlite_")))
                sig += rowsOf(QStringLiteral("SELECT * FROM %1").arg(quoted(f[1])));
        }
        return sig;
    }

    testing_sql::SqliteCheck m_db;
};

// ---- the run --------------------------------------------------------------------------------

struct Figures
{
    // Counts every text that is not blank, so total equals valid plus invalid plus undecided.
    int total = 0;
    int valid = 0;
    int invalid = 0;
    // A part of valid: SQLite takes the text, our parser does not.
    int validRefused = 0;
    // A part of invalid: our parser takes a text that SQLite calls a syntax error. It is printed,
    // but the test sets no limit on it.
    int invalidAccepted = 0;
    // Texts our parser accepts whose written form means something else, or whose written form is
    // valid although the original was not.
    int roundTripFaults = 0;
    // Unbroken generator output that SQLite still refuses: the generator's own slips.
    int generatorSlips = 0;
    // Texts SQLite stopped reading at an error of its own before their end: their syntax is
    // unknown, so they count on neither side.
    int undecided = 0;
    // Each list stops growing at the keep argument of run(), while the counters go on.
    std::vector<QString> refusedExamples, acceptedExamples, faultExamples, slipExamples;
};

using testing_support::envNumber;

// Generates count statements and puts each to SQLite and to our parser. A text leaves the loop
// early when it is blank, undecided, or refused by our parser; the others are written back and
// compared. Disagreements are counted and returned, not asserted here, so one run reports all of
// them.
Figures run(quint64 seed, int count, size_t keep)
{
    Figures f;
    Judge judge;
    // One generator serves the statement, the breakage, the layout and the writer settings. A
    // statement can therefore be repeated only by running the same seed from the start.
    Generator g(seed);
    for (int i = 0; i < count; ++i) {
        Tokens tokens = g.Statement();
        const bool mutated = g.chance(4);
        if (mutated)
            g.Mutate(tokens);
        const QString text = joinTokens(tokens, g);
        // For the examples only, so that each fits on one line; the judge and the parser get the
        // text with its line breaks.
        const QString shown = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Mutate() can erase the only token, which leaves nothing to judge.
        if (text.trimmed().isEmpty())
            continue;
        ++f.total;
        if (judge.Undecided(text)) {
            ++f.undecided;
            continue;
        }
        const QString sqliteError = judge.SyntaxError(text);
        const bool sqliteAccepts = sqliteError.isEmpty();
        (sqliteAccepts ? f.valid : f.invalid)++;
        // The comma operator counts the slip and yields 1, so the comparison is really with keep.
        // The count rises even when the list is full, but only for an unbroken statement that
        // SQLite refuses, as the tests before it end the expression otherwise.
        if (!sqliteAccepts && !mutated && f.slipExamples.size() < keep * (++f.generatorSlips, 1))
            f.slipExamples.push_back(shown + QStringLiteral("\n    sqlite: ") + sqliteError);

        // Draws the letter case and the quoting style used when the statement is written back. The
        // object lives until the end of this pass and so covers the call to Text() below.
        ScopedWriterSettings settings(g.chance(2) ? vmx::csUpper : vmx::csLower,
                                      g.chance(2) ? QStringLiteral("[]") : QStringLiteral("\"\""));
        vmx::TSQLiteBaseParser parser;
        bool ours = false;
        QString thrown;
        try {
            // The text must also come out as exactly one statement. A parser that split it in two,
            // or found none, has not understood it.
            ours = parser.ParseSQL(text) && parser.SQLList().Count() == 1;
        } catch (const std::exception &e) {
            // An exception leaves ours false, so it counts as a refusal, and its message goes into
            // the example.
            thrown = QStringLiteral("parser threw: ") + QString::fromUtf8(e.what());
        }
        if (sqliteAccepts && !ours) {
            ++f.validRefused;
            // The start of SQLite's answer shows whether the refused text compiles or only fails
            // on a name.
            thrown += QStringLiteral("[sqlite: %1] ").arg(judge.Meaning(text).left(80));
            if (!parser.ErrorList().empty()) {
                // Where our parser stopped: the error and the text around it, for a summary.
                const auto &e = *parser.ErrorList().front();
                const QStringList lines = text.split(QLatin1Char('\n'));
                // Line and Col count from 1. The error may lie past the last line, in which case
                // there is no text to show.
                const QString line = e.Line - 1 < lines.size() ? lines[e.Line - 1] : QString();
                const int col = e.Col - 1;
                // Shows up to 40 characters before the fault and 30 after it. With col = 12 the
                // first part starts at 0 and is 12 long; with col = 55 it starts at 15 and is 40
                // long.
                thrown += QStringLiteral("[%1] ...%2 <HERE> %3... ").arg(parser.ErrorStr(e.ErrorCode, QString()), line.mid(qMax(0, col - 40), qMin(col, 40)), line.mid(col, 30));
            }
            if (f.refusedExamples.size() < keep)
                f.refusedExamples.push_back(shown + QStringLiteral("\n    ") + thrown + parser.ListStream().section(QLatin1String("*****"), 1, 1).trimmed());
            continue;
        }
        // Both sides refuse the text, which is agreement, and there is nothing to write back.
        if (!ours)
            continue;
        if (!sqliteAccepts) {
            ++f.invalidAccepted;
            if (f.acceptedExamples.size() < keep)
                f.acceptedExamples.push_back(shown + QStringLiteral("\n    sqlite: ") + sqliteError);
        }
        QString written;
        try {
            written = parser.SQLList().First()->Text();
        } catch (const std::exception &e) {
            // The message stands in for the written text. SQLite cannot read it, so for an
            // original that compiles it shows up below as a changed meaning.
            written = QStringLiteral("<cannot write: %1>").arg(QString::fromUtf8(e.what()));
        }
        QString fault;
        if (!sqliteAccepts) {
            // A refused text must still be refused after writing. If it became valid, our parser
            // has dropped or repaired something without a word.
            if (judge.SyntaxError(written).isEmpty())
                fault = QStringLiteral("invalid text written as valid SQL");
        } else {
            // A text SQLite cannot compile must stay so; one it compiles must compile the same.
            const QString before = judge.Meaning(text);
            const QString after = judge.Meaning(written);
            const bool failedBefore = before.startsWith(QLatin1String("error: "));
            const bool failedAfter = after.startsWith(QLatin1String("error: "));
            // SQLite can store a statement in a form it cannot read back ("CREATE TRIGGER if
            // ..."): the original then leaves a broken schema, with no meaning to keep.
            const bool brokenBefore = before.contains(QLatin1String("malformed database schema"));
            // Two failures count as equal whatever their messages say, since these quote names as
            // written. It is a fault if just one side fails, or if both compile and the results
            // differ.
            if (!brokenBefore && (failedBefore != failedAfter || (!failedBefore && before != after))) {
                const QStringList b = before.split(QLatin1Char('\n')), a = after.split(QLatin1Char('\n'));
                qsizetype at = 0;
                // Finds the first line that differs. If one result is merely shorter, the loop
                // stops at its end and value() gives an empty text for the missing line.
                while (at < b.size() && at < a.size() && b[at] == a[at])
                    ++at;
                // Both lines go into one arg() call, so a percent sign with a digit inside the
                // first is not taken for the place of the second.
                fault = QStringLiteral("meaning changed at line %1:\n--- before: %2\n--- after:  %3")
                            .arg(at)
                            .arg(b.value(at), a.value(at));
            }
        }
        if (!fault.isEmpty()) {
            ++f.roundTripFaults;
            if (f.faultExamples.size() < keep)
                f.faultExamples.push_back(shown + QStringLiteral("\n  written: ") + written + QStringLiteral("\n  ") + fault);
        }
    }
    return f;
}

void print(const Figures &f, quint64 seed)
{
    std::printf("seed %llu: %d statements, %d valid, %d invalid\n"
                "  valid refused:    %d (%.2f%% of valid)\n"
                "  invalid accepted: %d (%.2f%% of invalid)\n"
                "  round-trip faults: %d\n"
                "  (generator slips: %d, undecided: %d)\n",
                static_cast<unsigned long long>(seed), f.total, f.valid, f.invalid, f.validRefused,
                f.valid ? 100.0 * f.validRefused / f.valid : 0.0, f.invalidAccepted,
                f.invalid ? 100.0 * f.invalidAccepted / f.invalid : 0.0, f.roundTripFaults, f.generatorSlips, f.undecided);
    // Prints the examples after the figures, each with a fixed word in front that can be searched
    // for in the output.
    auto show = [](const char *title, const std::vector<QString> &examples) {
        for (const QString &e : examples)
            std::printf("%s: %s\n", title, qPrintable(e));
    };
    show("REFUSED", f.refusedExamples);
    show("ACCEPTED", f.acceptedExamples);
    show("FAULT", f.faultExamples);
    show("SLIP", f.slipExamples);
}

// Runs the comparison and sets the limits. By default seed and count are fixed, so a failure in a
// build can be repeated; the environment variables change both.
TEST(SqlParserAgreement, AgreesWithSqliteOnGeneratedStatements)
{
    const quint64 seed = envNumber("TAVIRO_SQL_AGREEMENT_SEED", 1);
    // A thousand statements reach every production of the generator many times over; a soak
    // run sets a larger count and other seeds (see the top of this file).
    const int count = int(envNumber("TAVIRO_SQL_AGREEMENT_COUNT", 1000));
    const size_t keep = size_t(envNumber("TAVIRO_SQL_AGREEMENT_SHOW", 3));
    const Figures f = run(seed, count, keep);
    // Printed before the checks, because a failing ASSERT leaves the test and the figures would be
    // lost.
    print(f, seed);
    // The generator must reach both sides of SQLite's verdict, or the figures say nothing.
    ASSERT_GT(f.valid, count / 2);
    // With the default count of 1000 there must be more than 500 valid and more than 50 invalid
    // texts.
    ASSERT_GT(f.invalid, count / 20);
    // Whole-number form of the limit: with 800 valid statements, 4 refusals give 800 and pass,
    // while 5 give 1000 and fail.
    EXPECT_LE(f.validRefused * 200, f.valid) << "more than 0.5% of valid statements refused";
    // There is no tolerance here: one statement whose meaning changes in writing fails the test.
    EXPECT_EQ(f.roundTripFaults, 0);
}

} // namespace
