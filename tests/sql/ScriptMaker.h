#pragma once
// Generated SQL scripts whose statements SQLite ends where the program must: trigger bodies whose
// commands end in keyword-named columns and aliases, CASE ... END, every comment form, strings
// and names holding ";" and comment marks, "//" divisions, Tcl-style parameters, virtual tables
// with ";" in their arguments, CR LF and lone CR line ends, doubled and empty statements at line
// ends, byte-order marks between tokens and inside names and strings, and now and then a last
// statement without ";". With spaces of Unicode, they also hold U+00A0, U+3000, U+2028, U+2029
// and U+0085 and vertical tabs in every kind of place: in strings and comments, between tokens,
// after a ";" at a line's end, at the script's start and end. SQLite reads those as name
// characters (a vertical tab as a blank only after another blank), so such a script is often
// one SQLite refuses somewhere.
#include <QString>

#include <random>

namespace testing_sql {

constexpr char16_t kByteOrderMark = 0xFEFF;

inline const char *const kSchema = "create table e(id integer primary key, note, \"end\", \"begin\", \"case\", \"x;y\", "
                            "\"a/*b\", \"c--d\");"
                            "create table u(x, id, note, \"end\", \"begin\", \"case\", \"x;y\", \"a/*b\", \"c--d\");";

class ScriptMaker
{
public:
    explicit ScriptMaker(quint64 seed, bool unicodeSpaces = false) : m_random(seed), m_unicode(unicodeSpaces) {}

    // A script and, for each statement, where its first token starts.
    QString Script(std::vector<qsizetype> &codeStarts)
    {
        codeStarts.clear();
        QString script = chance(50) ? gap() : QString();
        if (chance(10))
            script.prepend(QChar(kByteOrderMark));
        const int count = 1 + pick(5);
        for (int k = 0; k < count; ++k) {
            codeStarts.push_back(script.size());
            script += statement();
            const bool last = k + 1 == count;
            if (!last || !chance(25))
                script += space() + u';';
            if (!last || chance(50))
                script += gap();
        }
        if (chance(10))
            script += QStringLiteral(" /* left open; select 1;");
        if (m_unicode && chance(15))
            script.prepend(unicodeSpace());
        if (m_unicode && chance(15))
            script += unicodeSpace();
        return script;
    }

    // A position of the script where a NUL is put, or -1.
    qsizetype NulAt(const QString &script) { return chance(5) ? pick(int(script.size())) : -1; }

private:
    int pick(int n) { return int(m_random() % quint64(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <size_t N>
    QString oneOf(const char *const (&items)[N])
    {
        return QString::fromUtf8(items[pick(int(N))]);
    }

    QString unicodeSpace() { return oneOf({"\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85", "\n\xC2\xA0"}); }
    QString lineEnd() { return oneOf({"\n", "\r\n", "\r"}); }
    // A byte-order mark stands only where a token may begin: right after a name or a number it
    // would be part of it, as every character beyond ASCII.
    QString space()
    {
        if (m_unicode && chance(12))
            return oneOf({" \xC2\xA0", "\xC2\xA0", "\xE3\x80\x80 ", "\xE2\x80\xA8", "\n\xE2\x80\xA9", "\xC2\x85",
                          " \v", "\v", "\t\v\n"});
        return oneOf({" ", "  ", "\t", "\n", "\r\n", "\r", "", " /* ; */ ", "--;\n", " \xEF\xBB\xBF", "\n\xEF\xBB\xBF\xEF\xBB\xBF "});
    }

    // What may stand between statements: blanks, comments of every form, empty statements
    // (doubled ";" at a line's end among them), byte-order marks.
    QString gap()
    {
        QString out;
        for (int k = pick(4); k >= 0; --k)
            out += m_unicode && chance(25)
                       ? oneOf({"\xC2\xA0\n", "\xE3\x80\x80\r\n", "\xE2\x80\xA8", "\xE2\x80\xA9\n", "\xC2\x85\n",
                                ";\xC2\xA0\n", "; \xE3\x80\x80\n", ";\xE2\x80\xA8", "-- \xC2\xA0; \xE3\x80\x80\n",
                                "/* \xE2\x80\xA9; \xC2\x85 */", " \v\n", ";\v\n"})
                       : oneOf({" ", "\n", "\r\n", "\r", "\t", "-- note; 'x\n", "-- a\r; select 9; -- still comment\r\n",
                          "/* ; -- ' \" */", "/**/", ";", " ; ", "/* end; */\r", "--\n", "/*/ ;*/", ";\n", ";;\r\n",
                          "; ;\n", ";\t;\n", "; /* x */ ;\n", ";; -- c\n", ";;;\r", "\xEF\xBB\xBF", "\n\xEF\xBB\xBF"});
        return out;
    }

    QString literal()
    {
        if (m_unicode && chance(15))
            return oneOf({"'a\xC2\xA0;b'", "'\xE3\x80\x80'", "'x\xE2\x80\xA8y\xE2\x80\xA9z\xC2\x85'", "'\v;'",
                          "'\xC2\xA0'"});
        return oneOf({"'a;b'", "'it''s; --'", "'/* x'", "'x */ y'", "''", "'\xC3\xA9;\xF0\x9F\x98\x80'", "42", "-7",
                      "3.5e2", "x'0a3B'", "NULL", "'end'", "'--'", "'\r\n;'", "'case when'", "'\xEF\xBB\xBF;end'"});
    }

    // A column of e as a plain select reads it, or as a trigger body reads it (prefix "new." or
    // "old.").
    QString column(const QString &prefix)
    {
        const QString name = oneOf({"note", "end", "begin", "\"case\"", "\"x;y\"", "[a/*b]", "`c--d`", "\"end\"",
                                    "[end]", "id", "END", "Begin"});
        return prefix + name;
    }

    QString expr(const QString &prefix, int depth = 0)
    {
        const int kind = depth > 2 ? pick(2) : pick(10);
        switch (kind) {
        case 0:
            return literal();
        case 1:
            return column(prefix);
        case 2:
            return expr(prefix, depth + 1) + oneOf({" + ", " - ", " || ", " / ", "//*c*/", " * ", " = ", " and "})
                   + expr(prefix, depth + 1);
        case 3:
            return u'(' + expr(prefix, depth + 1) + u')';
        case 4:
            return QStringLiteral("case when ") + expr(prefix, depth + 1) + QStringLiteral(" then ")
                   + expr(prefix, depth + 1) + (chance(50) ? QStringLiteral(" else ") + expr(prefix, depth + 1) : QString())
                   + oneOf({" end", " END", "\nend", " End"});
        case 5:
            return QStringLiteral("case ") + column(prefix) + QStringLiteral(" when ") + literal()
                   + QStringLiteral(" then ") + expr(prefix, depth + 1) + QStringLiteral(" end");
        case 6: // parameters; a trigger may hold none
            if (!prefix.isEmpty())
                return literal();
            return oneOf({"@p(a;b)", "$v::w(1;'x')", ":name", "?", "?3", "@q", "$r(;)"});
        case 7:
            return QStringLiteral("abs(") + expr(prefix, depth + 1) + u')';
        case 8:
            return expr(prefix, depth + 1) + space() + oneOf({"/", "//**/", "/ /* ; */"}) + space() + QStringLiteral("2");
        default:
            return column(prefix) + QStringLiteral(" is not null");
        }
    }

    // A command that may stand in a trigger body (prefix "new." or "old.") or alone ("").
    QString command(const QString &prefix)
    {
        switch (pick(6)) {
        case 0:
            return QStringLiteral("select ") + expr(prefix)
                   + oneOf({" as end", " end", " as \"end\"", "", " as begin", " as \"\xEF\xBB\xBF;end\"", " as b\xEF\xBB\xBF"})
                   + (prefix.isEmpty() ? QStringLiteral(" from e") : QString());
        case 1:
            return QStringLiteral("insert into u(x) select ") + expr(prefix) + QStringLiteral(" from e");
        case 2:
            return QStringLiteral("update e set note = ") + expr(prefix)
                   + (chance(50) ? QStringLiteral(", end = ") + expr(prefix) : QString());
        case 3:
            return QStringLiteral("delete from u where x = ") + expr(prefix);
        case 4:
            return QStringLiteral("update e set note = ") + column(prefix);
        default:
            return QStringLiteral("select note from e where id = ") + column(prefix);
        }
    }

    QString trigger()
    {
        const int event = pick(3);
        const QString prefix = event == 1 ? QStringLiteral("old.") : QStringLiteral("new.");
        QString out = oneOf({"", "", "explain ", "explain query plan ", "EXPLAIN\r\n"});
        out += oneOf({"create trigger ", "CREATE TEMP TRIGGER ", "create temporary trigger ",
                      "create trigger if not exists "});
        out += QStringLiteral("tr%1 ").arg(++m_triggers);
        out += oneOf({"before ", "after "});
        out += event == 0 ? QStringLiteral("insert") : event == 1 ? QStringLiteral("delete") : QStringLiteral("update of note");
        out += QStringLiteral(" on e") + (chance(50) ? QStringLiteral(" for each row") : QString());
        if (chance(40))
            out += QStringLiteral(" when ") + expr(prefix);
        out += space() + QStringLiteral(" begin") + space() + u' ';
        for (int k = pick(4); k >= 0; --k)
            out += command(prefix) + space() + u';'
                   + oneOf({" ", "\n", "\r", "\r\n", " -- end;\n", " /* end; */ ", "", "\xEF\xBB\xBF", "\n\xEF\xBB\xBF"});
        out += oneOf({"end", "END", "End"});
        return out;
    }

    QString statement()
    {
        switch (pick(8)) {
        case 0:
        case 1:
            return trigger();
        case 2:
            return QStringLiteral("create virtual table if not exists v%1 using m").arg(++m_tables)
                   + oneOf({"(a; b)", "(x, '(;'; (y;z))", "", "(k = 'v;w', ;)"});
        case 3:
            return QStringLiteral("explain query plan ") + command(QString());
        default:
            return command(QString());
        }
    }

    std::mt19937_64 m_random;
    int m_triggers = 0;
    int m_tables = 0;
    bool m_unicode = false;
};

} // namespace testing_sql
