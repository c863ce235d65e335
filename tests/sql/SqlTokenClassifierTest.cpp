/*
 * Feeds SQL text to TSQLParser and checks how it is cut into tokens, how each token is classified,
 * which section it belongs to and which command the text holds. SetText supplies the input; tokens
 * and SQLCommand() are read after it. The table-driven test flattens the token list to one string,
 * so a row states the complete result for a statement. The other tests cover token positions,
 * reuse of a parser, keyword matching by ASCII case, and random or cut-off input.
 */
#include "Vmx.SQLParser.h"

#include <QLocale>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vmx::sqlparser;
using K = TSQLTokenType;

namespace {

// Looks the name up in Qt's meta-object data, which requires the enum to be registered with Qt,
// and drops the first two letters: stSelect becomes "Select". A value without a name gives an
// empty text.
QString kindName(K kind)
{
    return QString::fromLatin1(QMetaEnum::fromType<K>().valueToKey(int(kind))).mid(2);
}

// Every token as "text|Kind|Section", kinds without their "st", joined by "; ".
QString describe(TSQLParser &parser)
{
    // Kind and section are values of the same enum, so one function names both. A merged phrase
    // counts as one part: "DROP INDEX ix" gives "DROP INDEX|DropIndex|Unknown;
    // ix|IndexName|Unknown".
    QStringList parts;
    for (int i = 0; i < parser.TokenCount(); ++i) {
        const TSQLToken *t = parser.GetTokens(i);
        parts << t->FValue + u'|' + kindName(t->FSQLToken) + u'|' + kindName(t->FSection);
    }
    return parts.join(u"; ");
}

// One row of the table: a statement and everything the parser is expected to report about it.
struct Case
{
    const char *sql;
    // Belongs to the whole text, not to the section reached last: EXPLAIN QUERY PLAN SELECT stays
    // stExplain although a SELECT section opens inside it.
    K command;
    // Must match the output of describe() exactly, separators included, so a missing, extra or
    // differently split token fails the row.
    const char *tokens;
};

} // namespace

TEST(SqlTokenClassifier, KindsAndSectionsPerStatementFamily)
{
    const Case cases[] = {
        // Column names (also a keyword such as KEY), types, sizes, and the columns of a table key.
        {"CREATE TABLE t (id INTEGER, key VARCHAR(10), PRIMARY KEY (id, key))", K::stCreateTable,
         "CREATE TABLE|CreateTable|CreateTable; t|TableName|CreateTable; (|OpenParen|CreateTable; "
         "id|FieldName|CreateTable; INTEGER|FieldType|CreateTable; ,|Comma|CreateTable; "
         "key|FieldName|CreateTable; VARCHAR|FieldType|CreateTable; (|OpenParen|CreateTable; "
         "10|Number|CreateTable; )|CloseParen|CreateTable; ,|Comma|CreateTable; "
         "PRIMARY KEY|PrimaryKey|CreateTable; (|OpenParen|CreateTable; "
         "id|PrimaryKeyFieldName|CreateTable; ,|Comma|CreateTable; "
         "key|PrimaryKeyFieldName|CreateTable; )|CloseParen|CreateTable; )|CloseParen|CreateTable"},
        // Schema-qualified table with an alias, result columns and their aliases.
        {"SELECT a, b AS x FROM main.t1 u WHERE a LIKE 'z%'", K::stSelect,
         "SELECT|Select|Select; a|FieldName|Select; ,|Comma|Select; b|FieldName|Select; "
         "AS|As|Select; x|FieldAlias|Select; FROM|From|From; main|DatabaseName|From; .|Dot|From; "
         "t1|TableName|From; u|TableAlias|From; WHERE|Where|Where; a|Unknown|Where; "
         "LIKE|Like|Where; 'z%'|Literal|Where"},
        // A name followed by an operator or LIKE is part of an expression.
        {"select a + 1, b like 'x', c from t", K::stSelect,
         "select|Select|Select; a|Expression|Select; +|Operator|Select; 1|Number|Select; "
         ",|Comma|Select; b|Expression|Select; like|Like|Select; 'x'|Literal|Select; "
         ",|Comma|Select; c|FieldName|Select; from|From|From; t|TableName|From"},
        // A quoted name is never a keyword.
        {"SELECT \"from\" FROM t", K::stSelect,
         "SELECT|Select|Select; \"from\"|FieldName|Select; FROM|From|From; t|TableName|From"},
        // The view's body starts a SELECT section, the command stays the view's.
        {"CREATE TEMP VIEW v AS SELECT a FROM t", K::stCreateView,
         "CREATE TEMP VIEW|CreateView|Unknown; v|Unknown|Unknown; AS|As|Unknown; "
         "SELECT|Select|Select; a|Unknown|Select; FROM|From|From; t|TableName|From"},
        // Inside parentheses the section does not change.
        {"SELECT a FROM (SELECT b FROM t)", K::stSelect,
         "SELECT|Select|Select; a|FieldName|Select; FROM|From|From; (|OpenParen|From; "
         "SELECT|Select|From; b|TableName|From; FROM|From|From; t|TableName|From; "
         ")|CloseParen|From"},
        {"INSERT INTO main.t (a, b) VALUES (1, 'x')", K::stInsert,
         "INSERT|Insert|Insert; INTO|Into|Insert; main|DatabaseName|Insert; .|Dot|Insert; "
         "t|TableName|Insert; (|OpenParen|Insert; a|FieldName|Insert; ,|Comma|Insert; "
         "b|FieldName|Insert; )|CloseParen|Insert; VALUES|Values|Values; (|OpenParen|Values; "
         "1|Number|Values; ,|Comma|Values; 'x'|Literal|Values; )|CloseParen|Values"},
        // SET starts a section of its own: the names assigned are columns, not tables.
        {"UPDATE t SET a = b, c = 1 WHERE id = 3", K::stUpdate,
         "UPDATE|Update|Update; t|TableName|Update; SET|Set|Set; a|FieldName|Set; "
         "=|Predicate|Set; b|Unknown|Set; ,|Comma|Set; c|FieldName|Set; =|Predicate|Set; "
         "1|Number|Set; WHERE|Where|Where; id|Unknown|Where; =|Predicate|Where; 3|Number|Where"},
        // The new column of ALTER TABLE, with and without the word COLUMN.
        {"ALTER TABLE t ADD COLUMN c INTEGER", K::stAlterTable,
         "ALTER TABLE|AlterTable|Unknown; t|TableName|Unknown; ADD COLUMN|AddColumn|Unknown; "
         "c|FieldName|Unknown; INTEGER|Unknown|Unknown"},
        {"ALTER TABLE t ADD c", K::stAlterTable,
         "ALTER TABLE|AlterTable|Unknown; t|TableName|Unknown; ADD|Add|Unknown; c|FieldName|Unknown"},
        {"DELETE FROM t WHERE a IS NOT NULL", K::stDelete,
         "DELETE|Delete|Unknown; FROM|From|From; t|TableName|From; WHERE|Where|Where; "
         "a|Unknown|Where; IS NOT NULL|IsNotNull|Where"},
        {"ATTACH 'f.db' AS aux", K::stAttach,
         "ATTACH|Attach|Unknown; 'f.db'|FileName|Unknown; AS|As|Unknown; aux|DatabaseName|Unknown"},
        {"DETACH DATABASE aux", K::stDetach, "DETACH DATABASE|Detach|Unknown; aux|DatabaseName|Unknown"},
        {"CREATE UNIQUE INDEX IF NOT EXISTS s.ix ON t (a, b DESC)", K::stCreateIndex,
         "CREATE UNIQUE INDEX|CreateIndex|CreateIndex; IF NOT EXISTS|IfNotExists|CreateIndex; "
         "s|DatabaseName|CreateIndex; .|Dot|CreateIndex; ix|IndexName|CreateIndex; ON|On|On; "
         "t|TableName|On; (|OpenParen|On; a|FieldName|On; ,|Comma|On; b|FieldName|On; "
         "DESC|Descending|On; )|CloseParen|On"},
        {"CREATE VIRTUAL TABLE ft USING fts5(body)", K::stCreateVirtualTable,
         "CREATE VIRTUAL TABLE|CreateVirtualTable|CreateVirtualTable; "
         "ft|TableName|CreateVirtualTable; USING|Using|CreateVirtualTable; "
         "fts5|ModuleName|CreateVirtualTable; (|OpenParen|CreateVirtualTable; "
         "body|Unknown|CreateVirtualTable; )|CloseParen|CreateVirtualTable"},
        {"CREATE TEMP TRIGGER tr AFTER UPDATE OF a, b ON t FOR EACH ROW BEGIN SELECT 1; END",
         K::stCreateTrigger,
         "CREATE TEMP TRIGGER|CreateTrigger|Unknown; tr|TriggerName|Unknown; AFTER|After|Unknown; "
         "UPDATE OF|UpdateOf|Unknown; a|FieldName|Unknown; ,|Comma|Unknown; b|FieldName|Unknown; "
         "ON|On|On; t|TableName|On; FOR EACH ROW|ForEachRow|On; BEGIN|Begin|On; "
         "SELECT|Select|Select; 1|Number|Select; ;|Semicolon|Select; END|End|Select"},
        {"DROP TABLE IF EXISTS main.t", K::stDropTable,
         "DROP TABLE|DropTable|Unknown; IF EXISTS|IfExists|Unknown; main|DatabaseName|Unknown; "
         ".|Dot|Unknown; t|TableName|Unknown"},
        {"DROP INDEX ix", K::stDropIndex, "DROP INDEX|DropIndex|Unknown; ix|IndexName|Unknown"},
        {"ALTER TABLE t RENAME TO u", K::stAlterTable,
         "ALTER TABLE|AlterTable|Unknown; t|TableName|Unknown; RENAME TO|RenameTo|Unknown; "
         "u|Unknown|Unknown"},
        // The file and entry point of load_extension, written as literals.
        {"SELECT load_extension('x.so', 'init')", K::stSelect,
         "SELECT|Select|Select; load_extension|LoadExtension|LoadExtension; (|OpenParen|LoadExtension; "
         "'x.so'|FileName|LoadExtension; ,|Comma|LoadExtension; 'init'|EntryPoint|LoadExtension; "
         ")|CloseParen|LoadExtension"},
        {"PRAGMA foreign_keys", K::stPragma, "PRAGMA|Pragma|Unknown; foreign_keys|PragmaName|Unknown"},
        {"RELEASE SAVEPOINT sp", K::stRelease,
         "RELEASE|Release|Unknown; SAVEPOINT|Savepoint|Unknown; sp|SavepointName|Unknown"},
        {"ROLLBACK TO sp", K::stRollback, "ROLLBACK|Rollback|Unknown; TO|To|Unknown; sp|SavepointName|Unknown"},
        {"EXPLAIN QUERY PLAN SELECT * FROM t", K::stExplain,
         "EXPLAIN|Explain|Unknown; QUERY PLAN|QueryPlan|Unknown; SELECT|Select|Select; "
         "*|AllFields|Select; FROM|From|From; t|TableName|From"},
        {"SELECT a FROM t INDEXED BY ix ORDER BY a", K::stSelect,
         "SELECT|Select|Select; a|FieldName|Select; FROM|From|From; t|TableName|From; "
         "INDEXED BY|IndexedBy|From; ix|IndexName|From; ORDER BY|OrderBy|OrderBy; "
         "a|FieldName|OrderBy"},
    };
    for (const Case &c : cases) {
        // A new parser for each row keeps the result of one statement from influencing the next.
        TSQLParser parser;
        parser.SetText(QString::fromUtf8(c.sql));
        // Compared as standard strings so that a failure prints readable text, with the statement
        // added to identify the row.
        EXPECT_EQ(describe(parser).toStdString(), c.tokens) << c.sql;
        // Comparing the names instead of the enum values makes a failure show words rather than
        // numbers.
        EXPECT_EQ(kindName(parser.SQLCommand()), kindName(c.command)) << c.sql;
    }
}

TEST(SqlTokenClassifier, MergedPhraseSpansItsWords)
{
    TSQLParser parser;
    // Irregular blanks, a line break and a comment stand between the words of one phrase, and the
    // leading blanks move its start away from the beginning of the text.
    const QString text = QStringLiteral("  create  temp\n-- why\nVIEW v");
    parser.SetText(text);
    // Stops the test on a wrong count, because the lines below fetch tokens 0 and 1.
    ASSERT_EQ(parser.TokenCount(), 2);
    const TSQLToken *t = parser.GetTokens(0);
    // The value joins the words with single blanks, leaves out the comment and keeps the case as
    // typed.
    EXPECT_EQ(t->FValue, QStringLiteral("create temp VIEW"));
    // Positions count from 1: after two blanks the phrase starts at 3.
    EXPECT_EQ(t->FStartPos, 3);
    // The size covers the source text from the first word to the last, comment included: 24
    // characters here, although the value has only 16. An editor must therefore use FSize, not the
    // length of FValue, to mark the phrase. The minus 1 converts to the zero-based index of mid().
    EXPECT_EQ(text.mid(t->FStartPos - 1, t->FSize), QStringLiteral("create  temp\n-- why\nVIEW"));
    // The last token is one character long, so its one-based start equals the length of the text.
    EXPECT_EQ(parser.GetTokens(1)->FStartPos, text.size());
}

TEST(SqlTokenClassifier, TextChangeReclassifiesAndEmptyTextHasNoCommand)
{
    // One parser takes three texts in turn, and the command is read before each change, so a
    // result kept from the previous text would show up.
    TSQLParser parser;
    parser.SetText(QStringLiteral("SELECT 1"));
    EXPECT_EQ(parser.SQLCommand(), K::stSelect);
    // Setting an empty text also has to discard the tokens of the previous one.
    parser.SetText(QString());
    EXPECT_EQ(parser.TokenCount(), 0);
    EXPECT_EQ(parser.SQLCommand(), K::stUnknown);
    parser.SetText(QStringLiteral("vacuum"));
    // One lower-case word is enough to determine the command.
    EXPECT_EQ(parser.SQLCommand(), K::stVacuum);
}

// Keywords are ASCII words: the user's locale and Unicode case rules play no part.
TEST(SqlTokenClassifier, WordsMatchByAsciiCaseOnly)
{
    // A default-constructed QLocale takes the current default, which is put back at the end of the
    // test.
    const QLocale saved;
    // Turkish rules turn a lower-case i into a dotted capital, so a locale-aware comparison would
    // miss both "insert" and "into".
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    TSQLParser parser;
    parser.SetText(QStringLiteral("insert into t values (1)"));
    EXPECT_EQ(parser.SQLCommand(), K::stInsert);
    EXPECT_EQ(parser.GetTokens(1)->FSQLToken, K::stInto);
    // A dotless i upper-cases to I under Unicode rules, but "ınsert" is not a keyword.
    parser.SetText(QString::fromUtf8("\xC4\xB1nsert into t"));
    // Both the command and the token are checked: the word must not match when the statement is
    // identified, nor when the token is classified.
    EXPECT_EQ(parser.SQLCommand(), K::stUnknown);
    EXPECT_EQ(parser.GetTokens(0)->FSQLToken, K::stUnknown);
    // A long s upper-cases to S.
    parser.SetText(QString::fromUtf8("\xC5\xBFelect 1"));
    EXPECT_EQ(parser.SQLCommand(), K::stUnknown);
    // The checks above are EXPECT rather than ASSERT, so a mismatch does not leave the function
    // before this line. Otherwise later tests in the process would run under the Turkish locale.
    QLocale::setDefault(saved);
}

// An editor holds half-typed SQL: every prefix and random token soup must classify quietly,
// with tokens in order inside the text.
TEST(SqlTokenClassifier, TruncatedAndRandomTextIsSafe)
{
    // Mixes parts of multi-word phrases, such as IF, NOT, EXISTS and FOR, EACH, with punctuation
    // and with openers of quotes and comments that may never be closed.
    const QStringList words = {
        QStringLiteral("CREATE"), QStringLiteral("TEMP"), QStringLiteral("TABLE"), QStringLiteral("IF"),
        QStringLiteral("NOT"), QStringLiteral("EXISTS"), QStringLiteral("SELECT"), QStringLiteral("FROM"),
        QStringLiteral("("), QStringLiteral(")"), QStringLiteral("."), QStringLiteral(","),
        QStringLiteral("a"), QStringLiteral("'x"), QStringLiteral("\"q"), QStringLiteral("FOR"),
        QStringLiteral("EACH"), QStringLiteral("PRIMARY"), QStringLiteral("KEY"), QStringLiteral("+"),
        QStringLiteral("ON"), QStringLiteral("CONFLICT"), QStringLiteral("/*"), QStringLiteral(";"),
    };
    // The fixed seed produces the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(42);
    // The first text is a valid statement rich in multi-word phrases; cutting it reaches the
    // states where a phrase has begun but its next word is missing.
    QStringList texts = {QStringLiteral("CREATE TABLE IF NOT EXISTS s.t (a PRIMARY KEY ON CONFLICT ABORT, "
                                        "b REFERENCES p(x, y) ON DELETE SET NULL MATCH FULL)")};
    for (int n = 0; n < 300; ++n) {
        QStringList soup;
        // The upper bound is exclusive, so a soup has 1 to 29 words.
        const int count = int(random.bounded(1, 30));
        for (int i = 0; i < count; ++i)
            soup << words.at(int(random.bounded(qsizetype(words.size()))));
        // Half of the soups, on average, are joined without blanks, which fuses neighbours into
        // new words: CREATE and TEMP become CREATETEMP.
        texts << soup.join(random.bounded(2) ? u" " : u"");
    }
    for (const QString &full : std::as_const(texts)) {
        // The valid statement is cut after each character, the 300 soups only at every seventh to
        // limit the work: a soup of 20 characters is tried at lengths 0, 7 and 14. Starting at 0
        // includes the empty text.
        for (qsizetype cut = 0; cut <= full.size(); cut += (texts.first() == full ? 1 : 7)) {
            const QString text = full.left(cut);
            TSQLParser parser;
            parser.SetText(text);
            // One-based position of the last character of the previous token; 0 means there was
            // none, so a first token may start at 1.
            int end = 0;
            for (int i = 0; i < parser.TokenCount(); ++i) {
                const TSQLToken *t = parser.GetTokens(i);
                // Strictly greater means that tokens neither overlap nor run backwards; gaps for
                // blanks and comments are allowed.
                ASSERT_GT(t->FStartPos, end) << text.toStdString();
                // Start and size give an inclusive end: a token at 3 with size 6 ends at 3 + 6 - 1
                // = 8.
                end = t->FStartPos + t->FSize - 1;
                // An unclosed quote or comment must not stretch a token beyond the end of the cut
                // text.
                ASSERT_LE(end, text.size()) << text.toStdString();
            }
            // The result is not compared, since random text has no expected command; the call just
            // has to return for each cut.
            parser.SQLCommand();
        }
    }
}
