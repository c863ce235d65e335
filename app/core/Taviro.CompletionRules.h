#pragma once
// What may follow the caret in an SQL editor. The statement that holds the caret is cut out of
// the script, the part before the caret is classified token by token, and the end of that token
// list is matched against an ordered table of rules; the first rule that matches names the
// kinds of token expected next. The completion list turns those kinds into entries.
#include "Vmx.SQLParser.h"

#include <QString>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

class QTextDocument;

namespace taviro {

using vmx::sqlparser::TSQLTokenType;

// A set over every token kind, usable in constant expressions so the rule table is built by
// the compiler.
class TSQLTokenTypes
{
public:
    static constexpr int KindCount = int(TSQLTokenType::stStrict) + 1;

    constexpr TSQLTokenTypes() = default;
    constexpr TSQLTokenTypes(std::initializer_list<TSQLTokenType> kinds)
    {
        for (TSQLTokenType kind : kinds)
            insert(kind);
    }
    static constexpr TSQLTokenTypes All()
    {
        TSQLTokenTypes all;
        for (int i = 0; i < KindCount; ++i)
            all.insert(TSQLTokenType(i));
        return all;
    }

    constexpr void insert(TSQLTokenType kind) { m_bits[size_t(kind) / 64] |= std::uint64_t(1) << (size_t(kind) % 64); }
    constexpr bool contains(TSQLTokenType kind) const
    {
        return (m_bits[size_t(kind) / 64] >> (size_t(kind) % 64)) & 1;
    }
    constexpr bool isEmpty() const { return !(m_bits[0] | m_bits[1] | m_bits[2] | m_bits[3]); }
    int count() const;
    constexpr bool operator==(const TSQLTokenTypes &) const = default;

private:
    std::array<std::uint64_t, 4> m_bits{};
};

// One token before the caret.
struct TSQLTokenItem
{
    TSQLTokenType Kind = TSQLTokenType::stUnknown;
    // The clause keyword the token stands under at the outer parenthesis level.
    TSQLTokenType Section = TSQLTokenType::stUnknown;
    QString Text;
};
using TSQLTokenItemArray = std::vector<TSQLTokenItem>;

// The commands that may begin a statement: what an empty statement expects.
TSQLTokenTypes EmptyStatementKinds();

// The classified tokens of Text, oldest first.
TSQLTokenItemArray TokenizeSQL(const QString &text);

// The kinds the first matching rule expects after Tokens; every kind when no rule matches,
// the commands when there is no token.
TSQLTokenTypes ExpectedKinds(const TSQLTokenItemArray &tokens);

struct TCompletionContext
{
    QString SQLBefore;  // the current statement before the caret
    QString SQLAfter;   // the current statement after the caret
    TSQLTokenItemArray TokensBefore; // without the word being typed
    TSQLTokenTypes Expected;
};

// The context of a caret between TextBefore and TextAfter, CurrentWord being the word typed
// right before the caret. The texts may be the whole script or any part of it that begins
// and ends at a statement boundary; the result is the same.
TCompletionContext CompletionContext(const QString &textBefore, const QString &textAfter,
                                     const QString &currentWord);

// The same at a position of a document. Only the statement holding the caret is read: where
// the statements of the document begin is remembered with the document and kept up to date
// as it is edited, so the work does not grow with the length of the script.
TCompletionContext CompletionContext(QTextDocument &document, int caretPosition,
                                     const QString &currentWord);

// Where the statement holding Position begins and ends in Document (end exclusive; a
// statement's end includes its semicolon). A position right after a semicolon begins the next
// statement.
struct TStatementBounds
{
    int Start = 0;
    int End = 0;
};
TStatementBounds StatementAt(QTextDocument &document, int position);

} // namespace taviro
