#include "Vmx.SQLParser.h"

#include <QMetaEnum>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vmx::sqlparser {

namespace {

using K = TSQLTokenType;
using enum TSQLTokenType;

// "No condition" in a context rule.
constexpr K Any = K(-1);

// A context rule: it applies to a token when the command so far, the current section, a "."
// right after the token, and the kinds of the two tokens before it match; applying sets the
// token's kind.
struct Rule
{
    K command;
    K section;
    K given;
    bool nextIsDot;
    K previous;
    K beforePrevious;
};

constexpr bool Dot = true;
constexpr bool NoDot = false;

// Group A: a table name right after CREATE TABLE wins over a keyword of the same spelling.
constexpr Rule GroupA[] = {
    {Any, Any, stOnConflictClause, NoDot, stOnConflict, Any},
    {stCreateTable, stCreateTable, stTableName, NoDot, stCreateTable, Any},
    {stCreateTable, stCreateTable, stTableName, NoDot, stIfNotExists, Any},
    {stCreateTable, stCreateTable, stConstraintName, NoDot, stConstraint, Any},
};

constexpr Rule GroupD[] = {
    {stCreateVirtualTable, stCreateVirtualTable, stModuleName, NoDot, stUsing, Any},
    {stCreateTable, Any, stOnDeleteAction, NoDot, stOnDelete, Any},
    {stCreateTable, Any, stOnUpdateAction, NoDot, stOnUpdate, Any},
    {stCreateTable, Any, stFieldName, NoDot, stPrimaryKey, stConstraintName},
};

// Column names of a column definition list, even when spelt like a keyword (KEY, ACTION).
constexpr Rule GroupE[] = {
    {stCreateTable, stCreateTable, stFieldName, NoDot, stOpenParen, Any},
    {stCreateTable, stCreateTable, stFieldName, NoDot, stComma, Any},
    {stCreateTable, Any, stParentFieldName, NoDot, stOpenParen, stParentTableName},
    {stCreateTable, Any, stParentFieldName, NoDot, stComma, stParentFieldName},
};

constexpr Rule GroupF[] = {
    {stCreateTable, Any, stPrimaryKeyFieldName, NoDot, stOpenParen, stPrimaryKey},
    {stCreateTable, Any, stPrimaryKeyFieldName, NoDot, stComma, stPrimaryKeyFieldName},
    {stCreateTable, Any, stUniqueFieldName, NoDot, stOpenParen, stUnique},
    {stCreateTable, Any, stUniqueFieldName, NoDot, stComma, stUniqueFieldName},
    {stAttach, Any, stFileName, NoDot, stAttach, Any},
    {stAttach, Any, stFileName, NoDot, stDatabase, stAttach},
    {stCreateTable, Any, stChildFieldName, NoDot, stOpenParen, stForeignKey},
    {stCreateTable, Any, stChildFieldName, NoDot, stComma, stChildFieldName},
    // The arguments of load_extension are literals, which the chain below never sees.
    {stSelect, Any, stFileName, NoDot, stOpenParen, stLoadExtension},
    {stSelect, stLoadExtension, stEntryPoint, NoDot, stComma, stFileName},
};

// For words no earlier step claimed; the first rule that applies decides. A rule that gives
// stUnknown ends the chain on purpose (the words of a CHECK expression, a view's body).
constexpr Rule ChainG[] = {
    {stSelect, stSelect, stExpression, NoDot, stOperator, Any},
    {Any, Any, stTableName, Dot, stComma, stFieldName},
    {Any, Any, stFieldName, NoDot, stComma, stFieldName},
    {Any, Any, stDatabaseName, Dot, stComma, stTableName},
    {Any, Any, stTableName, NoDot, stComma, stTableName},
    {Any, Any, stValue, NoDot, stComma, stValue},
    {Any, Any, stCollateOption, NoDot, stCollate, Any},
    {Any, Any, stDatabaseName, Dot, stFrom, Any},
    {Any, Any, stTableName, NoDot, stFrom, Any},
    {Any, Any, stTableName, NoDot, stOn, Any},
    {Any, Any, stDatabaseName, Dot, stOn, Any},
    {Any, Any, stIndexName, NoDot, stBy, stIndexed},
    {Any, Any, stIndexName, NoDot, stIndexedBy, Any},
    {Any, Any, stFieldName, NoDot, stDot, stTableName},
    {stAlterTable, Any, stDatabaseName, Dot, stAlterTable, Any},
    {stAlterTable, Any, stTableName, NoDot, stAlterTable, Any},
    {stAlterTable, Any, stTableName, NoDot, stTo, stRename},
    // ADD COLUMN is one token by now; COLUMN may be left out.
    {stAlterTable, Any, stFieldName, NoDot, stAddColumn, Any},
    {stAlterTable, Any, stFieldName, NoDot, stAdd, Any},
    {stAnalyze, Any, stTableName, Dot, stAnalyze, Any},
    {stAnalyze, Any, stDatabaseName, NoDot, stAnalyze, Any},
    {stAttach, Any, stDatabaseName, NoDot, stAs, stFileName},
    {stCreateTable, Any, stParentTableName, NoDot, stReferences, Any},
    {stCreateTable, Any, stMatchIdentifier, NoDot, stMatch, Any},
    {stCreateTable, stCreateTable, stFieldType, NoDot, stFieldName, Any},
    {stCreateTable, Any, stDefaultValue, NoDot, stDefault, Any},
    {stCreateTable, stCreateTable, stFieldSize, NoDot, stOpenParen, stFieldType},
    {stCreateTable, stCreateTable, stFieldScale, NoDot, stComma, stFieldSize},
    {stCreateTable, stCreateTable, stUnknown, NoDot, stOpenParen, stCheck},
    {stCreateIndex, stCreateIndex, stDatabaseName, Dot, stCreateIndex, Any},
    {stCreateIndex, stCreateIndex, stDatabaseName, Dot, stIfNotExists, stCreateIndex},
    {stCreateIndex, stCreateIndex, stIndexName, NoDot, stDot, stDatabaseName},
    {stCreateIndex, stCreateIndex, stIndexName, NoDot, stCreateIndex, Any},
    {stCreateIndex, stCreateIndex, stIndexName, NoDot, stIfNotExists, stCreateIndex},
    {stCreateIndex, Any, stFieldName, NoDot, stOpenParen, Any},
    {stCreateIndex, Any, stFieldName, NoDot, stComma, Any},
    {stCreateView, stCreateView, stDatabaseName, Dot, stCreateView, Any},
    {stCreateView, stCreateView, stDatabaseName, Dot, stIfNotExists, Any},
    {stCreateView, stCreateView, stViewName, NoDot, stDot, stDatabaseName},
    {stCreateView, stCreateView, stViewName, NoDot, stCreateView, Any},
    {stCreateView, stCreateView, stViewName, NoDot, stIfNotExists, Any},
    {stCreateView, stCreateView, stUnknown, NoDot, stAs, Any},
    {stCreateView, stCreateView, stViewName, NoDot, Any, Any},
    {stCreateTrigger, stOn, stTableName, NoDot, stDot, stDatabaseName},
    {stCreateTrigger, Any, stDatabaseName, Dot, stCreateTrigger, Any},
    {stCreateTrigger, Any, stDatabaseName, Dot, stIfNotExists, Any},
    {stCreateTrigger, Any, stTriggerName, NoDot, stDot, stDatabaseName},
    {stCreateTrigger, Any, stTriggerName, NoDot, stCreateTrigger, Any},
    {stCreateTrigger, Any, stTriggerName, NoDot, stIfNotExists, stCreateTrigger},
    {stCreateTrigger, Any, stFieldName, NoDot, stUpdateOf, Any},
    {stCreateTrigger, Any, stFieldName, NoDot, stFieldName, Any},
    {stDelete, stDelete, stDatabaseName, Dot, stFrom, stDelete},
    {stDelete, stDelete, stTableName, NoDot, stFrom, stDelete},
    {stDelete, stDelete, stTableName, NoDot, stDot, stDatabaseName},
    {stDetach, Any, stDatabaseName, NoDot, stDetach, Any},
    {stInsert, stInsert, stDatabaseName, Dot, stInto, Any},
    {stInsert, stInsert, stTableName, NoDot, stDot, stDatabaseName},
    {stInsert, stInsert, stTableName, NoDot, stInto, Any},
    {stInsert, stValues, stValue, NoDot, stValues, Any},
    {stInsert, stInsert, stFieldName, NoDot, stOpenParen, Any},
    {stPragma, Any, stPragmaName, NoDot, stPragma, Any},
    {stReindex, Any, stDatabaseName, Dot, Any, Any},
    {stReindex, Any, stTableName, NoDot, stDot, stDatabaseName},
    {stReindex, Any, stTableName, NoDot, stReindex, Any},
    {stReplace, stReplace, stDatabaseName, Dot, stInto, Any},
    {stReplace, stReplace, stTableName, NoDot, stInto, Any},
    {stReplace, stValues, stValue, NoDot, stValues, Any},
    {stReplace, stReplace, stFieldName, NoDot, stOpenParen, Any},
    {stRollback, Any, stSavepointName, NoDot, stSavepoint, Any},
    {stRollback, Any, stSavepointName, NoDot, stTo, Any},
    {stSelect, stFrom, stDatabaseName, Dot, Any, Any},
    {stSelect, stJoin, stDatabaseName, Dot, Any, Any},
    {stSelect, stFrom, stTableName, NoDot, stDot, stDatabaseName},
    {stSelect, stJoin, stTableName, NoDot, stDot, stDatabaseName},
    {stSelect, Any, stFieldAlias, NoDot, stAs, stFieldName},
    {stSelect, Any, stTableAlias, NoDot, stAs, stTableName},
    {stSelect, stFrom, stTableAlias, NoDot, stTableName, Any},
    {stSelect, stJoin, stTableAlias, NoDot, stTableName, Any},
    {stSelect, stFrom, stTableName, NoDot, Any, Any},
    {stSelect, stJoin, stTableName, NoDot, Any, Any},
    {stSelect, Any, stFieldAlias, NoDot, stFieldName, Any},
    {stSelect, stSelect, stTableName, Dot, Any, Any},
    {stSelect, stSelect, stFieldName, NoDot, Any, Any},
    {stSelect, stOrderBy, stTableName, Dot, stOrderBy, Any},
    {stSelect, stOrderBy, stFieldName, NoDot, stOrderBy, Any},
    {stSelect, stGroupBy, stTableName, Dot, stGroupBy, Any},
    {stSelect, stGroupBy, stFieldName, NoDot, stGroupBy, Any},
    {stUpdate, stUpdate, stDatabaseName, Dot, Any, Any},
    {stUpdate, stUpdate, stTableName, NoDot, stDot, stDatabaseName},
    {stUpdate, stUpdate, stTableName, NoDot, Any, Any},
    {stUpdate, Any, stFieldName, NoDot, stSet, Any},
    {stUpdate, Any, stFieldName, NoDot, stComma, Any},
    {stSavepoint, Any, stSavepointName, NoDot, stSavepoint, Any},
    {stRelease, Any, stSavepointName, NoDot, stSavepoint, Any},
    {stRelease, Any, stSavepointName, NoDot, Any, Any},
    {stDropTable, Any, stDatabaseName, Dot, Any, Any},
    {stDropTable, Any, stTableName, NoDot, stDot, stDatabaseName},
    {stDropTable, Any, stTableName, NoDot, Any, Any},
    {stDropView, Any, stDatabaseName, Dot, Any, Any},
    {stDropView, Any, stViewName, NoDot, stDot, stDatabaseName},
    {stDropView, Any, stViewName, NoDot, Any, Any},
    {stDropTrigger, Any, stDatabaseName, Dot, Any, Any},
    {stDropTrigger, Any, stTriggerName, NoDot, stDot, stDatabaseName},
    {stDropTrigger, Any, stTriggerName, NoDot, Any, Any},
    {stDropIndex, Any, stDatabaseName, Dot, Any, Any},
    {stDropIndex, Any, stIndexName, NoDot, stDot, stDatabaseName},
    {stDropIndex, Any, stIndexName, NoDot, Any, Any},
    {stCreateVirtualTable, Any, stDatabaseName, Dot, stCreateVirtualTable, Any},
    {stCreateVirtualTable, Any, stTableName, NoDot, stDot, stDatabaseName},
    {stCreateVirtualTable, Any, stTableName, NoDot, stCreateVirtualTable, Any},
    {Any, Any, stTableName, Dot, Any, Any},
};

// SET ends the part of an UPDATE that names its table: without its own section, every name
// of the assignments would read as a table.
constexpr std::array SectionStarters = {
    stCreateIndex, stCreateTable, stCreateVirtualTable, stFrom, stGroupBy, stInsert, stJoin,
    stLoadExtension, stOn, stOrderBy, stSelect, stSet, stUpdate, stValues, stWhere,
};

constexpr std::array CommandKinds = {
    stAlterTable, stAnalyze, stAttach, stBegin, stCommit, stCreateIndex, stCreateTable,
    stCreateTrigger, stCreateView, stCreateVirtualTable, stDelete, stDetach, stDropIndex,
    stDropTable, stDropTrigger, stDropView, stEnd, stExplain, stInsert, stPragma, stReindex,
    stRelease, stReplace, stRollback, stSavepoint, stSelect, stUpdate, stVacuum,
};

constexpr std::array ExpressionFollowers = {
    stAnd, stGlob, stIn, stIs, stLike, stMatch, stOperator, stOr, stRegexp,
};

constexpr size_t KindCount = size_t(stStrict) + 1;

// Membership of a kind in a set, by table instead of by search, since every token asks.
class KindSet
{
public:
    template <size_t N>
    constexpr explicit KindSet(const std::array<K, N> &kinds)
    {
        for (K k : kinds)
            m_member[size_t(k)] = true;
    }
    constexpr bool contains(K kind) const { return m_member[size_t(kind)]; }

private:
    std::array<bool, KindCount> m_member{};
};

constexpr KindSet SectionStarterSet(SectionStarters);
constexpr KindSet CommandKindSet(CommandKinds);
constexpr KindSet ExpressionFollowerSet(ExpressionFollowers);

struct PhraseDef
{
    const char *words; // upper case, single blanks
    K kind;
};

constexpr PhraseDef Phrases[] = {
    {"IF NOT EXISTS", stIfNotExists}, {"FOREIGN KEY", stForeignKey}, {"ON DELETE", stOnDelete},
    {"ON UPDATE", stOnUpdate}, {"SET NULL", stSetNull}, {"SET DEFAULT", stSetDefault},
    {"DEFAULT VALUES", stDefaultValues}, {"NO ACTION", stNoAction},
    {"NOT DEFERRABLE", stNotDeferrable}, {"INITIALLY DEFERRED", stInitiallyDeferred},
    {"INITIALLY IMMEDIATE", stInitiallyImmediate}, {"UPDATE OF", stUpdateOf},
    {"CREATE TABLE", stCreateTable}, {"CREATE TEMPORARY TABLE", stCreateTable},
    {"CREATE TEMP TABLE", stCreateTable}, {"CREATE VIRTUAL TABLE", stCreateVirtualTable},
    {"CREATE VIEW", stCreateView}, {"CREATE TEMPORARY VIEW", stCreateView},
    {"CREATE TEMP VIEW", stCreateView}, {"CREATE TRIGGER", stCreateTrigger},
    {"CREATE TEMPORARY TRIGGER", stCreateTrigger}, {"CREATE TEMP TRIGGER", stCreateTrigger},
    {"CREATE INDEX", stCreateIndex}, {"CREATE UNIQUE INDEX", stCreateIndex},
    {"INDEXED BY", stIndexedBy}, {"NOT INDEXED", stNotIndexed}, {"ALTER TABLE", stAlterTable},
    {"DETACH DATABASE", stDetach}, {"DROP TABLE", stDropTable}, {"DROP INDEX", stDropIndex},
    {"DROP VIEW", stDropView}, {"DROP TRIGGER", stDropTrigger}, {"ON CONFLICT", stOnConflict},
    {"IS NULL", stIsNull}, {"IS NOT NULL", stIsNotNull}, {"NOT NULL", stNotNull},
    {"IF EXISTS", stIfExists}, {"GROUP BY", stGroupBy}, {"ORDER BY", stOrderBy},
    {"FOR UPDATE", stForUpdate}, {"PRIMARY KEY", stPrimaryKey}, {"INSTEAD OF", stInsteadOf},
    {"FOR EACH ROW", stForEachRow}, {"FOR EACH STATEMENT", stForEachStatement},
    {"ADD COLUMN", stAddColumn}, {"RENAME TO", stRenameTo}, {"QUERY PLAN", stQueryPlan},
    {"WITHOUT ROWID", stWithoutRowid},
};

// Words whose kind is the enumeration's name for them ("st" and the word, letter case aside).
constexpr const char *SameNameWords[] = {
    "REFERENCES", "CASCADE", "RESTRICT", "MATCH", "DEFERRABLE", "SELECT", "UPDATE", "INSERT",
    "DELETE", "BEGIN", "COMMIT", "DATABASE", "TRANSACTION", "CREATE", "INDEX", "ALTER",
    "ANALYZE", "ATTACH", "TEMPORARY", "DETACH", "DROP", "ROLLBACK", "REPLACE", "REINDEX",
    "PRAGMA", "EXPLAIN", "VACUUM", "LIMIT", "OFFSET", "END", "DISTINCT", "ASCENDING",
    "DESCENDING", "AUTOINCREMENT", "AND", "OR", "ON", "AS", "LIKE", "FROM", "WHERE", "HAVING",
    "UNION", "PLAN", "COLLATE", "CONSTRAINT", "UNIQUE", "VALUES", "DEFAULT", "INTO", "ALL",
    "AVG", "COUNT", "MAX", "MIN", "SUM", "TOTAL", "CHECK", "BEFORE", "AFTER", "INTERSECT",
    "EXCEPT", "WHEN", "TO", "SAVEPOINT", "RELEASE", "TABLE", "VIEW", "TRIGGER", "VIRTUAL",
    "ABORT", "ACTION", "ADD", "BETWEEN", "BY", "CASE", "CAST", "COLUMN", "CONFLICT", "CROSS",
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "DEFERRED", "EACH", "ELSE", "ESCAPE",
    "EXCLUSIVE", "EXISTS", "FAIL", "FOR", "FOREIGN", "FULL", "GLOB", "GROUP", "IF", "IGNORE",
    "IMMEDIATE", "IN", "INDEXED", "INITIALLY", "INNER", "INSTEAD", "IS", "JOIN", "KEY", "LEFT",
    "NATURAL", "NO", "NOT", "NULL", "OF", "ORDER", "OUTER", "PRIMARY", "QUERY", "RAISE",
    "REGEXP", "RENAME", "RIGHT", "ROW", "SET", "THEN", "USING", "WITH", "STRICT", "WINDOW",
    "FILTER", "OVER", "PARTITION", "RANGE", "RECURSIVE", "UNBOUNDED", "PRECEDING", "FOLLOWING",
    "CURRENT",
};

// Words that are keywords only where SQL allows them as such and names everywhere else, since
// "rows", "groups", "first" or "last" name tables and columns often enough. Frame words count
// inside the parentheses of a window definition, NULLS after a sort term, FIRST and LAST after
// NULLS.
enum class WordPlace { WindowFrame, SortTerm, AfterNulls };

struct ContextWord
{
    std::string_view word;
    K kind;
    WordPlace place;
};

constexpr ContextWord ContextWords[] = {
    {"ROWS", stRows, WordPlace::WindowFrame},     {"GROUPS", stGroups, WordPlace::WindowFrame},
    {"EXCLUDE", stExclude, WordPlace::WindowFrame}, {"TIES", stTies, WordPlace::WindowFrame},
    {"OTHERS", stOthers, WordPlace::WindowFrame}, {"NULLS", stNulls, WordPlace::SortTerm},
    {"FIRST", stFirst, WordPlace::AfterNulls},    {"LAST", stLast, WordPlace::AfterNulls},
};

constexpr const char *OperatorWords[] = {
    "||", "/", "%", "+", "-", "<<", ">>", "&", "|", "<", "<=", ">", ">=", "=", "==", "!=", "<>",
};

// Longer than any word of the tables: such a token is never looked up.
constexpr qsizetype MaxWordLength = 24;

// A token's text in upper case for looking it up, without allocating: ASCII letters only are
// folded, so that no locale or Unicode case rule can make a word match a keyword (a dotless i
// is not an I). Empty when the token cannot be a table word: too long, or holding a character
// outside ASCII, which no table word has.
class UpperWord
{
public:
    explicit UpperWord(const QString &text)
    {
        if (text.size() > MaxWordLength)
            return;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c >= 0x80)
                return;
            m_text[size_t(i)] = char(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
        }
        m_size = size_t(text.size());
    }
    bool isEmpty() const { return m_size == 0; }
    std::string_view view() const { return {m_text.data(), m_size}; }

private:
    std::array<char, MaxWordLength> m_text;
    size_t m_size = 0;
};

// `upper` is an ASCII word in upper case.
bool asciiEqualsUpper(const QString &text, std::string_view upper)
{
    if (size_t(text.size()) != upper.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        if (c != char16_t(upper[size_t(i)]))
            return false;
    }
    return true;
}

struct Phrase
{
    std::vector<std::string_view> words; // upper case; words[0] is the key it is filed under
    K kind;
};

// What a word may begin or be. The keys view the tables' string literals.
struct WordEntry
{
    std::vector<Phrase> phrases;
    bool isWord = false;
    K kind = stUnknown;
};

// The rules of one table that may apply after a token of a given kind, in table order: the
// rules that name that kind as the previous token's, and those that name none. Each token
// then tries a few rules instead of the whole table.
class RuleTable
{
public:
    template <size_t N>
    explicit RuleTable(const Rule (&rules)[N]) : m_rules(rules), m_byPrevious(KindCount + 1)
    {
        for (size_t i = 0; i < N; ++i)
            for (size_t slot = 0; slot <= KindCount; ++slot)
                if (rules[i].previous == Any || (slot > 0 && size_t(rules[i].previous) == slot - 1))
                    m_byPrevious[slot].push_back(std::uint16_t(i));
    }

    template <class Fn>
    void forCandidates(const TSQLToken *previous, Fn &&fn) const
    {
        for (std::uint16_t i : m_byPrevious[previous ? size_t(previous->FSQLToken) + 1 : 0])
            if (!fn(m_rules[i]))
                return;
    }

private:
    const Rule *m_rules;
    std::vector<std::vector<std::uint16_t>> m_byPrevious; // slot 0: no token before
};

struct KeywordTables
{
    std::unordered_map<std::string_view, WordEntry> entries;
    RuleTable groupA{GroupA}, groupD{GroupD}, groupE{GroupE}, groupF{GroupF}, chainG{ChainG};

    KeywordTables()
    {
        for (const PhraseDef &phrase : Phrases) {
            std::vector<std::string_view> words;
            std::string_view rest(phrase.words);
            for (size_t blank; (blank = rest.find(' ')) != std::string_view::npos; rest.remove_prefix(blank + 1))
                words.push_back(rest.substr(0, blank));
            words.push_back(rest);
            entries[words.front()].phrases.push_back({std::move(words), phrase.kind});
        }
        QHash<QString, K> byName;
        const QMetaEnum meta = QMetaEnum::fromType<K>();
        for (int i = 0; i < meta.keyCount(); ++i)
            byName.insert(QString::fromLatin1(meta.key(i)).mid(2).toUpper(), K(meta.value(i)));
        for (const char *word : SameNameWords)
            addWord(word, byName.value(QString::fromLatin1(word), stUnknown));
        addWord("TEMP", stTemporary);
        addWord("ASC", stAscending);
        addWord("DESC", stDescending);
        addWord("LOAD_EXTENSION", stLoadExtension);
        addWord("*", stAllFields);
        for (const char *op : OperatorWords)
            addWord(op, stOperator);
    }

    void addWord(const char *word, K kind)
    {
        WordEntry &entry = entries[word];
        entry.isWord = true;
        entry.kind = kind;
    }

    const WordEntry *find(const UpperWord &word) const
    {
        if (word.isEmpty())
            return nullptr;
        const auto it = entries.find(word.view());
        return it == entries.end() ? nullptr : &it->second;
    }
};

const KeywordTables &keywordTables()
{
    static const KeywordTables tables;
    return tables;
}

K firstKind(TTokenType type)
{
    switch (type) {
    case TTokenType::ttUnknown: return stUnknown;
    case TTokenType::ttPredicate: return stPredicate;
    case TTokenType::ttNumber: return stNumber;
    case TTokenType::ttComma: return stComma;
    case TTokenType::ttDot: return stDot;
    case TTokenType::ttOpenParen: return stOpenParen;
    case TTokenType::ttCloseParen: return stCloseParen;
    case TTokenType::ttSemicolon: return stSemicolon;
    case TTokenType::ttParam: return stParam;
    case TTokenType::ttLiteral: return stLiteral;
    }
    return stUnknown;
}

// The walk over the token list. Merged phrases leave their later words behind: the list is
// compacted as the walk goes (classified tokens at the front, the rest untouched behind
// them), so merging costs no shifting of the tail and the work stays linear in the text.
class Classifier
{
public:
    explicit Classifier(std::vector<std::unique_ptr<TToken>> &tokens) : m_tokens(tokens) {}

    K run()
    {
        for (auto &token : m_tokens) {
            auto *t = static_cast<TSQLToken *>(token.get());
            t->FSQLToken = firstKind(t->FTokenType);
        }
        for (m_read = 0, m_write = 0; m_read < m_tokens.size(); ++m_read, ++m_write) {
            if (m_write != m_read)
                m_tokens[m_write] = std::move(m_tokens[m_read]);
            classifyCurrent();
        }
        m_tokens.resize(m_write);
        markExpressions();
        return m_command;
    }

private:
    TSQLToken *current() const { return static_cast<TSQLToken *>(m_tokens[m_write].get()); }

    // k-th token after the current one, or null.
    TSQLToken *next(size_t k) const
    {
        return m_read + k < m_tokens.size() ? static_cast<TSQLToken *>(m_tokens[m_read + k].get()) : nullptr;
    }

    // k-th token before the current one, or null.
    TSQLToken *previous(size_t k) const
    {
        return m_write >= k ? static_cast<TSQLToken *>(m_tokens[m_write - k].get()) : nullptr;
    }

    bool applies(const Rule &rule) const
    {
        if (rule.command != Any && rule.command != m_command)
            return false;
        if (rule.section != Any && rule.section != m_section)
            return false;
        if (rule.nextIsDot) {
            const TSQLToken *n = next(1);
            if (!n || n->FValue != u".")
                return false;
        }
        if (rule.previous != Any) {
            const TSQLToken *p = previous(1);
            if (!p || p->FSQLToken != rule.previous)
                return false;
        }
        if (rule.beforePrevious != Any) {
            const TSQLToken *p = previous(2);
            if (!p || p->FSQLToken != rule.beforePrevious)
                return false;
        }
        return true;
    }

    bool firstMatch(const RuleTable &rules)
    {
        bool matched = false;
        rules.forCandidates(previous(1), [&](const Rule &rule) {
            if (!applies(rule))
                return true;
            current()->FSQLToken = rule.given;
            matched = true;
            return false;
        });
        return matched;
    }

    void applyAll(const RuleTable &rules)
    {
        // Every rule sees the token's previous neighbour as it was: only the current token's
        // kind changes.
        rules.forCandidates(previous(1), [&](const Rule &rule) {
            if (applies(rule))
                current()->FSQLToken = rule.given;
            return true;
        });
    }

    // The current token and the ones after it spell the phrase: merge them into one token.
    bool matchPhrase(const Phrase &phrase)
    {
        for (size_t w = 1; w < phrase.words.size(); ++w) {
            const TSQLToken *t = next(w);
            if (!t || !asciiEqualsUpper(t->FValue, phrase.words[w]))
                return false;
        }
        TSQLToken *t = current();
        const size_t extra = phrase.words.size() - 1;
        const TSQLToken *last = next(extra);
        for (size_t w = 1; w <= extra; ++w)
            t->FValue += u' ' + next(w)->FValue;
        t->FSize = last->FStartPos + last->FSize - t->FStartPos;
        t->FSQLToken = phrase.kind;
        // The merged words stay behind the read position and are dropped as the list compacts.
        m_read += extra;
        return true;
    }

    bool matchPhrases(const WordEntry *entry, bool onlyIfNotExists)
    {
        if (!entry)
            return false;
        for (const Phrase &phrase : entry->phrases) {
            if (onlyIfNotExists && phrase.kind != stIfNotExists)
                continue;
            if (matchPhrase(phrase))
                return true;
        }
        return false;
    }

    // What one parenthesis level holds, as far as the context words need to know.
    struct Level
    {
        bool window = false;       // a window definition: OVER ( or WINDOW name AS (
        bool ordering = false;     // after ORDER BY
        bool windowClause = false; // after WINDOW
    };

    Level &level() { return m_levels.back(); }

    void enterOrLeaveLevel(K kind)
    {
        if (kind == stOpenParen) {
            const TSQLToken *p = previous(1);
            const bool window = p && (p->FSQLToken == stOver || (p->FSQLToken == stAs && level().windowClause));
            m_levels.push_back({window, false, false});
        } else if (kind == stCloseParen && m_levels.size() > 1) {
            m_levels.pop_back();
        }
    }

    void followClauses(K kind)
    {
        Level &l = level();
        if (kind == stOrderBy) {
            l.ordering = true;
        } else if (kind == stWindow) {
            l.windowClause = true;
            l.ordering = false;
        } else if (kind == stLimit || SectionStarterSet.contains(kind)) {
            l.ordering = false;
            l.windowClause = false;
        }
    }

    // The kind of a context word standing where it is a keyword; stUnknown otherwise.
    K contextKeyword(const UpperWord &word)
    {
        if (word.isEmpty())
            return stUnknown;
        const auto it = std::find_if(std::begin(ContextWords), std::end(ContextWords),
                                     [&](const ContextWord &w) { return w.word == word.view(); });
        if (it == std::end(ContextWords))
            return stUnknown;
        const TSQLToken *p = previous(1);
        const K before = p ? p->FSQLToken : stUnknown;
        // Right after these a sort or partition term begins, which is a name.
        const bool termExpected = before == stOrderBy || before == stBy || before == stComma || before == stOperator;
        switch (it->place) {
        case WordPlace::WindowFrame:
            return level().window && !termExpected ? it->kind : stUnknown;
        case WordPlace::SortTerm:
            return (level().window || level().ordering) && !termExpected ? it->kind : stUnknown;
        case WordPlace::AfterNulls:
            return before == stNulls ? it->kind : stUnknown;
        }
        return stUnknown;
    }

    void classifyCurrent()
    {
        TSQLToken *t = current();
        if (t->FSQLToken == stOpenParen)
            ++m_depth;
        else if (t->FSQLToken == stCloseParen)
            --m_depth;
        enterOrLeaveLevel(t->FSQLToken);
        if (t->FSQLToken != stUnknown && t->FSQLToken != stLiteral) {
            t->FSection = m_section;
            return;
        }

        const KeywordTables &tables = keywordTables();
        // A quoted name is never a keyword.
        const UpperWord word(t->FIsIdent ? QString() : t->FValue);
        const WordEntry *entry = tables.find(word);
        bool matched = matchPhrases(entry, true);
        if (!matched)
            matched = firstMatch(tables.groupA);
        if (!matched && !matchPhrases(entry, false) && entry && entry->isWord)
            t->FSQLToken = entry->kind;
        if (!matched && !entry && t->FSQLToken == stUnknown)
            t->FSQLToken = contextKeyword(word);

        TSQLToken *n1 = next(1);
        TSQLToken *n3 = next(3);
        if (n1 && n3 && n1->FSQLToken == stDot && n3->FSQLToken == stDot) {
            t->FSQLToken = stDatabaseName;
            next(2)->FSQLToken = stTableName;
        }
        applyAll(tables.groupD);

        const K kind = t->FSQLToken;
        if (kind != stCheck && kind != stConstraint && kind != stForeignKey && kind != stPrimaryKey
            && kind != stUnique)
            applyAll(tables.groupE);
        applyAll(tables.groupF);
        if (t->FSQLToken == stUnknown)
            firstMatch(tables.chainG);

        followClauses(t->FSQLToken);
        if (m_depth == 0 && SectionStarterSet.contains(t->FSQLToken))
            m_section = t->FSQLToken;
        if (m_command == stUnknown && CommandKindSet.contains(t->FSQLToken))
            m_command = t->FSQLToken;
        t->FSection = m_section;
    }

    // In a SELECT list a name followed by an operator, IN, LIKE and the like is part of an
    // expression, not a column of its own.
    void markExpressions()
    {
        if (m_command != stSelect)
            return;
        for (size_t i = 1; i < m_tokens.size(); ++i) {
            const auto *t = static_cast<const TSQLToken *>(m_tokens[i].get());
            auto *before = static_cast<TSQLToken *>(m_tokens[i - 1].get());
            if (t->FSection == stSelect && ExpressionFollowerSet.contains(t->FSQLToken)
                && before->FSQLToken == stFieldName)
                before->FSQLToken = stExpression;
        }
    }

    std::vector<std::unique_ptr<TToken>> &m_tokens;
    size_t m_read = 0;
    size_t m_write = 0;
    K m_command = stUnknown;
    K m_section = stUnknown;
    int m_depth = 0;
    std::vector<Level> m_levels = std::vector<Level>(1);
};

} // namespace

TSQLTokenType TSQLParser::SQLCommand()
{
    TokenCount();
    return FSQLCommand;
}

TSQLToken *TSQLParser::GetTokens(int index)
{
    return static_cast<TSQLToken *>(TTokenizer::GetTokens(index));
}

void TSQLParser::Tokenize()
{
    TTokenizer::Tokenize();
    Classify();
}

std::unique_ptr<TToken> TSQLParser::CreateToken()
{
    return std::make_unique<TSQLToken>();
}

void TSQLParser::Reset()
{
    TTokenizer::Reset();
    FSQLCommand = TSQLTokenType::stUnknown;
}

void TSQLParser::Classify()
{
    FSQLCommand = Classifier(FTokens).run();
}

} // namespace vmx::sqlparser
