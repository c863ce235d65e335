#pragma once
// LIKE as the filter language evaluates it when no data source decides it: a multi-character
// and a single-character wildcard, an optional escape character, and letter case folded for
// the ASCII letters only (as SQLite does). Matching keeps a single resume point for the last
// multi-character wildcard, so it runs in time proportional to text length times pattern
// length however many wildcards the pattern holds.
#include <QChar>
#include <QString>
#include <QStringView>

#include <vector>

namespace vmx {

// A pattern prepared once and matched against many texts. escape is QChar(0) for none.
class TLikeMatcher
{
public:
    TLikeMatcher(QStringView pattern, QChar escape = QChar(0), QChar singleWildcard = u'_',
                 QChar multiWildcard = u'%');
    bool Match(QStringView text) const;

private:
    struct Item
    {
        enum Kind : unsigned char { Literal, Single, Multi } kind;
        char16_t ch; // literal, ASCII letters upper-cased
    };
    std::vector<Item> m_items;
};

// escape is QChar(0) for none.
bool MatchLikePattern(QStringView text, QStringView pattern, QChar escape = QChar(0),
                      QChar singleWildcard = u'_', QChar multiWildcard = u'%');

// Every "''" of the pattern stands for "'"; no escape character.
bool IsLike(const QString &value, const QString &pattern, QChar multiWildcard = u'%',
            QChar singleWildcard = u'_');

enum TReplaceFlag : unsigned {
    rfReplaceAll = 1,  // every occurrence, else only the first
    rfIgnoreCase = 2,  // find by comparing upper-cased characters; the rest keeps its case
};
QString ReplaceSubstring(const QString &text, const QString &oldText, const QString &newText,
                         unsigned flags);

} // namespace vmx
