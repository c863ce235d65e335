/*
 * Keeps one sorted list of SQL words that answers keyword lookups by binary search. Start-up
 * creates the list and fills it from a built-in comma-separated text. Adding and looking up share
 * one search, so both depend on the list staying in the order that search compares by.
 */
#include "Vmx.SQLKeywords.h"

#include "Vmx.AsciiCase.h"

#include <algorithm>
#include <memory>

namespace vmx {

namespace {

// Split at commas without trimming: a blank would become part of a word, and a piece lacking its
// final comma would fuse two words, as in BEFOREBEGIN.
const char *const kDefaultKeywords =
    "ABORT,ACTION,ADD,AFTER,ALL,ALTER,ALWAYS,ANALYZE,AND,AS,ASC,ATTACH,AUTOINCREMENT,BEFORE,"
    "BEGIN,BETWEEN,BY,CASCADE,CASE,CAST,CHECK,COLLATE,COLUMN,COMMIT,CONFLICT,CONSTRAINT,CREATE,"
    "CROSS,CURRENT,CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,DATABASE,DEFAULT,DEFERRABLE,"
    "DEFERRED,DELETE,DESC,DETACH,DISTINCT,DO,DROP,EACH,ELSE,END,ESCAPE,EXCEPT,EXCLUDE,EXCLUSIVE,"
    "EXISTS,EXPLAIN,FAIL,FILTER,FIRST,FOLLOWING,FOR,FOREIGN,FROM,FULL,GENERATED,GLOB,GROUP,"
    "GROUPS,HAVING,IF,IGNORE,IMMEDIATE,IN,INDEX,INDEXED,INITIALLY,INNER,INSERT,INSTEAD,INTERSECT,"
    "INTO,IS,ISNULL,JOIN,KEY,LAST,LEFT,LIKE,LIMIT,MATCH,MATERIALIZED,NATURAL,NO,NOT,NOTHING,"
    "NOTNULL,NULL,NULLS,OF,OFFSET,ON,OR,ORDER,OTHERS,OUTER,OVER,PARTITION,PLAN,PRAGMA,PRECEDING,"
    "PRIMARY,QUERY,RAISE,RANGE,RECURSIVE,REFERENCES,REGEXP,REINDEX,RELEASE,RENAME,REPLACE,"
    "RESTRICT,RETURNING,RIGHT,ROLLBACK,ROW,ROWS,SAVEPOINT,SELECT,SET,TABLE,TEMP,TEMPORARY,THEN,"
    "TIES,TO,TRANSACTION,TRIGGER,UNBOUNDED,UNION,UNIQUE,UPDATE,USING,VACUUM,VALUES,VIEW,VIRTUAL,"
    "WHEN,WHERE,WINDOW,WITH,WITHOUT";

std::unique_ptr<TSQLKeywordList> g_keywords;

} // namespace

void TSQLKeywordList::Clear()
{
    m_words.clear();
}

qsizetype TSQLKeywordList::lowerBound(QStringView word) const
{
    // The answer stays within lo..hi. With ADD, ALL, AS and "all": mid 1 is equal, so hi = 1; mid
    // 0 is below, so lo = 1, the result. A word above all others gives size().
    qsizetype lo = 0, hi = m_words.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (CompareTextAscii(m_words.at(mid), word) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void TSQLKeywordList::Add(const QString &word)
{
    const qsizetype at = lowerBound(word);
    // The first spelling stays: adding "select" after "SELECT" changes nothing.
    if (at < m_words.size() && CompareTextAscii(m_words.at(at), word) == 0)
        return;
    m_words.insert(at, word);
}

void TSQLKeywordList::Assign(const QStringList &words)
{
    // Emptied before words is read, so words must not be this list's own Words().
    m_words.clear();
    for (const QString &w : words)
        Add(w);
}

bool TSQLKeywordList::Contains(QStringView word) const
{
    const qsizetype at = lowerBound(word);
    return at < m_words.size() && CompareTextAscii(m_words.at(at), word) == 0;
}

QString TSQLKeywordList::CommaText() const
{
    return m_words.join(u',');
}

TSQLKeywordList &SQLKeywords()
{
    Q_ASSERT_X(g_keywords, "SQLKeywords", "vmx::sql::initialize() has not run");
    return *g_keywords;
}

QString DefaultKeywordsText()
{
    return QString::fromLatin1(kDefaultKeywords);
}

void LoadDefaultKeywords()
{
    SQLKeywords().Assign(DefaultKeywordsText().split(u','));
}

bool IsSQLKeyword(QStringView Word)
{
    return SQLKeywords().Contains(Word);
}

void InitializeSQLKeywords()
{
    // The list must exist first, since LoadDefaultKeywords reaches it through SQLKeywords().
    g_keywords = std::make_unique<TSQLKeywordList>();
    LoadDefaultKeywords();
}

void FinalizeSQLKeywords()
{
    // References obtained from SQLKeywords() dangle from here on.
    g_keywords.reset();
}

} // namespace vmx
