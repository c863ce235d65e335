#pragma once
// The scanner of the SQLite SQL grammar: UTF-16 source text -> terminal symbols of
// Vmx.SQLite3.Symbols.h. Blanks (codes 1 to 32) and comments ("--" to the end of the line,
// "/* */") are skipped; comments are collected in Comments() for the grammar. Letter case is
// ignored: the automaton reads every ASCII letter in upper case (GetName gives that form),
// GetString gives the text as written.
//
// Tokens, longest match:
//   names      letters, digits (not first), _ # $ @ \ ^ { } DEL and every code unit >= 128;
//              a name that is a keyword gives the keyword's symbol, otherwise symIdent
//   quoted     [..] (no LF, no "[" inside), ".." (no LF; "" continues the name) and `..`
//              (`` continues the name) give symIdent with the quotes kept in the text
//   literals   '..' with '' inside (symStringLiteral); X'hex digits' (symBlobLiteral);
//              integers, 0x hex integers, floats with "." and/or an exponent
//   parameters ?digits, :name, @name, $name (symBindParam)
//   operators  ; . ( ) , * = == + - ~ != <> < <= << > >= >> & | || / %
// "!" is only part of "!=", and "~" is always the operator, so a!=b is a, !=, b and ~x is ~, x.
// Anything else (a lone "]" or "!", an unterminated blob, "1e" without digits, ":" without a
// name, a quoted name broken by a line break) is symNoSym for the characters read so far. A
// token that runs into the end of the text (an unterminated string or quoted name) is symEOF.
#include "Vmx.CocoRGrammar.h"
#include "Vmx.SQLite3.Symbols.h"

namespace vmx {

class TSQLiteBaseParserScanner : public TCocoRScanner
{
public:
    TSQLiteBaseParserScanner();

    void Get(int &sym) override;
    void NextCh() override;

    // Comments read since the grammar last took them.
    TCommentList &Comments() { return m_comments; }

    // The keyword symbol of a name written in any ASCII letter case, or symIdent.
    static int KeywordSymbol(QStringView name);

private:
    // NextCh without the virtual call and the character reader: the hot path of every token.
    void advance();
    // Whether the character after the current one is c (as written, not upper-cased).
    bool nextCharIs(char16_t c) const;
    bool Comment();
    void CheckLiteral(int &sym) const;
    // Consumes the current character into the token; false when that ran past the end of the
    // text (the token then becomes symEOF).
    bool Step();
    void ScanToken(int &sym);

    TCommentList m_comments;
};

} // namespace vmx
