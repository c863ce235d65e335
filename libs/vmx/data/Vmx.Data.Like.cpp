#include "Vmx.Data.Like.h"

#include "Vmx.AsciiCase.h"

#include <cstdint>

namespace vmx {

TLikeMatcher::TLikeMatcher(QStringView pattern, QChar escape, QChar singleWildcard,
                           QChar multiWildcard)
{
    m_items.reserve(size_t(pattern.size()));
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (!escape.isNull() && c == escape) {
            if (++i >= pattern.size())
                break; // a trailing escape makes nothing literal
            m_items.push_back({Item::Literal, AsciiUpper(pattern.at(i).unicode())});
        } else if (c == multiWildcard) {
            // Consecutive wildcards match what one does.
            if (m_items.empty() || m_items.back().kind != Item::Multi)
                m_items.push_back({Item::Multi, 0});
        } else if (c == singleWildcard) {
            m_items.push_back({Item::Single, 0});
        } else {
            m_items.push_back({Item::Literal, AsciiUpper(c.unicode())});
        }
    }
}

bool TLikeMatcher::Match(QStringView text) const
{
    const size_t m = m_items.size();
    const size_t n = size_t(text.size());
    size_t t = 0, p = 0;
    // Where to resume after a mismatch: the item after the last multi wildcard seen, and the
    // text position that wildcard is to swallow up to. Earlier wildcards never need revisiting:
    // whatever a later one cannot absorb, an earlier one could not either.
    size_t resumeItem = SIZE_MAX, resumeText = 0;
    while (t < n) {
        if (p < m && m_items[p].kind == Item::Multi) {
            resumeItem = ++p;
            resumeText = t;
            continue;
        }
        if (p < m
            && (m_items[p].kind == Item::Single
                || m_items[p].ch == AsciiUpper(text.at(qsizetype(t)).unicode()))) {
            ++p;
            ++t;
            continue;
        }
        if (resumeItem == SIZE_MAX)
            return false;
        p = resumeItem;
        t = ++resumeText;
    }
    while (p < m && m_items[p].kind == Item::Multi)
        ++p;
    return p == m;
}

bool MatchLikePattern(QStringView text, QStringView pattern, QChar escape, QChar singleWildcard,
                      QChar multiWildcard)
{
    return TLikeMatcher(pattern, escape, singleWildcard, multiWildcard).Match(text);
}

bool IsLike(const QString &value, const QString &pattern, QChar multiWildcard,
            QChar singleWildcard)
{
    QString unquoted = pattern;
    unquoted.replace(QLatin1String("''"), QLatin1String("'"));
    return MatchLikePattern(value, unquoted, QChar(0), singleWildcard, multiWildcard);
}

QString ReplaceSubstring(const QString &text, const QString &oldText, const QString &newText,
                         unsigned flags)
{
    if (oldText.isEmpty())
        return text;
    // Per-character upper case keeps positions equal between the copies and the text.
    auto upper = [](const QString &s) {
        QString result = s;
        for (QChar &c : result)
            c = c.toUpper();
        return result;
    };
    const bool ignoreCase = flags & rfIgnoreCase;
    const QString haystack = ignoreCase ? upper(text) : text;
    const QString needle = ignoreCase ? upper(oldText) : oldText;
    QString result;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = haystack.indexOf(needle, from);
        if (found < 0)
            break;
        result += QStringView(text).mid(from, found - from);
        result += newText;
        from = found + oldText.size();
        if (!(flags & rfReplaceAll))
            break;
    }
    result += QStringView(text).mid(from);
    return result;
}

} // namespace vmx
