#pragma once
// The process-wide list of SQL keywords: the built-in SQLite words, or the loaded SQLite
// library's own list. The SQL writer quotes names found here; the highlighter shows them.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace vmx {

// Sorted, compared with ASCII-only case folding (as SQLite compares keywords), duplicates
// ignored. Not guarded: it is changed and read on the user-interface thread only.
class TSQLKeywordList
{
public:
    void Clear();
    // Adds the word at its sorted place unless it is there already in some letter case.
    void Add(const QString &word);
    void Assign(const QStringList &words);

    bool Contains(QStringView word) const;
    int Count() const { return int(m_words.size()); }
    const QStringList &Words() const { return m_words; }
    // The words joined by commas, for the highlighter's keyword list.
    QString CommaText() const;

private:
    // First position whose word is not below `word`.
    qsizetype lowerBound(QStringView word) const;

    QStringList m_words;
};

// The process-wide list; exists between vmx::sql::initialize() and finalize().
TSQLKeywordList &SQLKeywords();

// The 147 built-in words as one comma-separated text.
QString DefaultKeywordsText();
// SQLKeywords := the built-in words (the list is cleared first).
void LoadDefaultKeywords();
// Whether Word is in SQLKeywords, letter case ignored.
bool IsSQLKeyword(QStringView Word);

// Module start-up and shut-down (from vmx::sql::initialize/finalize).
void InitializeSQLKeywords();
void FinalizeSQLKeywords();

} // namespace vmx
