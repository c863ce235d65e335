/*
 * Builds object-model statements from SQL text in two passes: parseForTests scans the whole text
 * into one token group per statement, then turns each group into a TSelectStmt or a TRawStmt.
 * tokenKind translates scanner symbols into expression tokens for both parseForTests and exprOf.
 * ScopedTestParser registers parseForTests with the object model for as long as it lives, while
 * exprOf goes straight from the scanner to an expression and needs nothing registered.
 */
#pragma once
// A small stand-in for the SQL grammar, enough to drive the parts of the object model that
// parse text (expressions, trigger bodies): statements split at ";", SELECT lists split into
// result columns (with FROM <table> and AS <alias>), everything else kept as a token list.
// Unrecognised characters make the parse fail with a one-error listing.
#include "Vmx.SQLite3.Scanner.h"
#include "Vmx.SQLite3.SelectStmt.h"

namespace testing_sql {

// A statement the stand-in does not model: its tokens, joined like an expression.
class TRawStmt : public vmx::TSQLStmt
{
public:
    TRawStmt() : TSQLStmt(vmx::scUnknown) {}
    QString Text() const override { return Tokens.Text(); }
    vmx::TExpr Tokens;
};

// The scanner reports one identifier symbol for names and functions alike, so the caller looks one
// token ahead: in "abs(x)", abs becomes stFunction and x stIdentifier.
inline vmx::TSQLToken tokenKind(int sym, bool beforeParen)
{
    using namespace vmx;
    switch (sym) {
    case symIdent: return beforeParen ? stFunction : stIdentifier;
    case symIntegerLiteral: return stIntegerLiteral;
    case symFloatingPointLiteral: return stFloatingPointLiteral;
    case symStringLiteral: return stStringLiteral;
    case symBlobLiteral: return stBlobLiteral;
    case symBindParam: return stBindParam;
    case symOpenParen: return stOpenParen;
    case symCloseParen: return stCloseParen;
    case symComma: return stComma;
    case symPoint: return stDot;
    default:
        // Symbols not listed above are settled by the terminal table, where whatever is not a
        // keyword counts as an operator. sym is the index, so it must be a valid terminal number.
        return SQLTerminals[size_t(sym)].Kind == tkKeyword ? stKeyword : stOperator;
    }
}

struct ScannedToken
{
    int sym;
    QString text;
};

inline vmx::TSQLParseResult parseForTests(const QString &text)
{
    using namespace vmx;
    TSQLParseResult result;
    TSQLiteBaseParserScanner scanner;
    scanner.SrcStream() = text;
    scanner._Reset();
    // Starts with one empty group, so that back() is valid before the first token.
    std::vector<std::vector<ScannedToken>> statements(1);
    for (;;) {
        int sym = 0;
        scanner.Get(sym);
        const QString written = scanner.GetString(scanner.NextSymbol());
        // The end symbol is a clean end only when it carries no text. Statements are built after
        // the scan, so a failing text adds none, even if earlier statements were fine.
        if (sym == symNoSym || (sym == symEOF && !written.isEmpty())) {
            result.Successful = false;
            // Both line prefixes are seven characters wide, so Col - 1 blanks put the caret under
            // the offending character of a one-line text: Col 5 gives four blanks. Passing both
            // values in one arg call keeps a "%2" inside the SQL from being taken as a
            // placeholder.
            result.Listing = QStringLiteral("    1  %1\r\n*****  %2^ not expected\r\n\r\n    1 error")
                                 .arg(text, QString(scanner.NextSymbol().Col - 1, QLatin1Char(' ')));
            return result;
        }
        if (sym == symEOF)
            break;
        if (sym == symSemicolon)
            statements.emplace_back();
        else
            statements.back().push_back({sym, written});
    }
    for (const auto &tokens : statements) {
        // A trailing ";" or a doubled one leaves an empty group: "a;;b" gives three groups and two
        // statements.
        if (tokens.empty())
            continue;
        // Works on the half-open range [from, to); the look-ahead stops at to, so a parenthesis
        // beyond the range never makes a function.
        auto toExpr = [](const std::vector<ScannedToken> &items, size_t from, size_t to) {
            auto expr = std::make_unique<TExpr>();
            for (size_t i = from; i < to; ++i) {
                const bool beforeParen = i + 1 < to && items[i + 1].sym == symOpenParen;
                expr->Add(tokenKind(items[i].sym, beforeParen), items[i].text);
            }
            return expr;
        };
        // Only the first token decides, so an INSERT that contains a SELECT is still kept raw.
        if (tokens.front().sym != symSELECT) {
            auto raw = std::make_unique<TRawStmt>();
            for (size_t i = 0; i < tokens.size(); ++i) {
                const bool beforeParen = i + 1 < tokens.size() && tokens[i + 1].sym == symOpenParen;
                raw->Tokens.Add(tokenKind(tokens[i].sym, beforeParen), tokens[i].text);
            }
            result.Statements.Add(std::move(raw));
            continue;
        }
        auto select = std::make_unique<TSelectStmt>();
        auto core = std::make_unique<TSelectCore>();
        // end is the index of FROM, or the token count when there is none; start is the first
        // token of the current column, just after SELECT.
        size_t end = tokens.size();
        int depth = 0;
        size_t start = 1;
        // Handles one column in [from, to). For "SELECT a + 1 AS n" it gets 1 and 6, finds AS at
        // index 4, takes n as alias and cuts to to 4, leaving "a + 1". The length test keeps to -
        // 2 inside the column.
        auto addColumn = [&](size_t from, size_t to) {
            auto column = std::make_unique<TResultColumn>();
            if (to >= from + 2 && tokens[to - 2].sym == symAS) {
                column->ColumnAlias = tokens[to - 1].text;
                column->UseAs = true;
                to -= 2;
            }
            if (to == from + 1 && tokens[from].sym == symStar)
                column->All = true;
            else
                column->SetExpr(toExpr(tokens, from, to));
            core->Columns.Add(std::move(column));
        };
        // Commas and FROM inside parentheses belong to the column. "SELECT f(a, b), c FROM t"
        // yields the columns [1, 7) and [8, 9), with end at 9.
        for (size_t i = 1; i < tokens.size(); ++i) {
            const int sym = tokens[i].sym;
            if (sym == symOpenParen)
                ++depth;
            else if (sym == symCloseParen)
                --depth;
            else if (depth == 0 && sym == symComma) {
                addColumn(start, i);
                start = i + 1;
            } else if (depth == 0 && sym == symFROM) {
                end = i;
                break;
            }
        }
        if (start < end)
            addColumn(start, end);
        // False both without FROM and when FROM is the last token. Only the token right after FROM
        // is used, as the table name.
        if (end + 1 < tokens.size()) {
            auto source = std::make_unique<TJoinSource>();
            auto table = std::make_unique<TSingleSourceTable>();
            table->TableName = tokens[end + 1].text;
            source->SetSingleSource(std::move(table));
            core->SetJoinSource(std::move(source));
        }
        select->SetSelectCore(std::move(core));
        result.Statements.Add(std::move(select));
    }
    // A text without statements also succeeds, with an empty list.
    result.Successful = true;
    return result;
}

// The expression of a text, built token by token in code (no parser involved).
inline std::unique_ptr<vmx::TExpr> exprOf(const QString &text)
{
    using namespace vmx;
    TSQLiteBaseParserScanner scanner;
    scanner.SrcStream() = text;
    scanner._Reset();
    std::vector<ScannedToken> tokens;
    // Unlike parseForTests, this loop does not split at ";": a semicolon becomes a token of the
    // expression.
    for (int sym = -1; sym != symEOF;) {
        scanner.Get(sym);
        if (sym != symEOF)
            tokens.push_back({sym, scanner.GetString(scanner.NextSymbol())});
    }
    auto expr = std::make_unique<TExpr>();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const bool beforeParen = i + 1 < tokens.size() && tokens[i + 1].sym == symOpenParen;
        expr->Add(tokenKind(tokens[i].sym, beforeParen), tokens[i].text);
    }
    return expr;
}

// Installs the stand-in for one test.
class ScopedTestParser
{
public:
    // The destructor clears the registered parser instead of restoring an earlier one, so two of
    // these must not be nested.
    ScopedTestParser() { vmx::SetSQLTextParser(parseForTests); }
    ~ScopedTestParser() { vmx::SetSQLTextParser(nullptr); }
};

} // namespace testing_sql
