#pragma once
// Letter case as SQL sees it: only the ASCII letters A-Z and a-z have a case; every other
// character (accented letters included) compares as it is, the way SQLite compares names.
#include <QString>
#include <QStringView>
#include <QLatin1StringView>

#include <algorithm>

namespace vmx {

inline char16_t AsciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

inline char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Negative, zero or positive, comparing code units with ASCII letters folded to upper case.
inline int CompareTextAscii(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = AsciiUpper(a[i].unicode());
        const char16_t y = AsciiUpper(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool SameTextAscii(QStringView a, QStringView b)
{
    return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

// Against a Latin-1 literal, without building a QString for it.
inline bool SameTextAscii(QStringView a, QLatin1StringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i].unicode()) != AsciiUpper(char16_t(uchar(b[i].toLatin1()))))
            return false;
    return true;
}

// Whether text holds word anywhere, ASCII letters folded. Checks of every statement of a long
// script go through here: no lower-cased copy is made, and the text is read once, several
// characters at a time.
bool ContainsTextAscii(QStringView text, QLatin1StringView word);

inline QString UpperCaseAscii(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = QChar(AsciiUpper(text[i].unicode()));
    return result;
}

inline QString LowerCaseAscii(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = QChar(AsciiLower(text[i].unicode()));
    return result;
}

} // namespace vmx
