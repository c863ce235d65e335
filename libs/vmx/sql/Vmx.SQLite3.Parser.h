#pragma once
// The recursive-descent parser of SQLite SQL: a text of one or more statements becomes one node
// of the statement object model per statement, collected in SQLList() in text order.
//
// How it reads:
//   * one symbol of lookahead; where that cannot decide, the parser looks a few symbols further
//     (through a saved scanner state) and compares their kinds and texts;
//   * names are stored as written (quotes and letter case kept); any symbol whose text is a
//     valid SQL name may serve as a name, keywords and string literals included;
//   * errors are collected, never raised: the first fault of a stretch is reported (at most one
//     error per two terminals read), nothing is skipped, and every statement begun still
//     yields its node;
//   * expressions are flat item lists (TExpr) whose operators nest to the right; chains of
//     operators are read in a loop, so only real nesting (parentheses, sub-queries, function
//     arguments) recurses, and that stops with errNestingTooDeep after MaxNestingDepth levels.
//     The parse then ends at once: nothing after that point is read.
//
// Callers write the text into SourceStream(), call Execute(), then read Successful(),
// ListStream() and SQLList(); or use ParseSQL().
#include "Vmx.CocoRGrammar.h"
#include "Vmx.SQLite3.SQLClasses.h"
#include "Vmx.SQLite3.Symbols.h"

#include <initializer_list>
#include <memory>

namespace vmx {

class TSQLiteBaseParserScanner;

// True when sym is one of the symbols listed.
inline bool IsSymbolOneOf(int sym, std::initializer_list<int> symbols)
{
    for (int s : symbols)
        if (s == sym)
            return true;
    return false;
}

// Error codes of the grammar beyond the "<terminal> expected" codes 0 to 180.
enum TSQLParserError : int {
    errNotExpected = 181,
    errFrameLimitExpr = 182,
    errFrameLimitNoExprUnbounded = 183,
    errFrameLimitNoExpr = 184,
    errOperandInner = 185,
    errExprCurrentTime = 186,
    errOperandEquality = 187,
    errOperandNot = 188,
    errOperandArithmetic = 189,
    errWindowDefn = 190,
    errSelectCore = 191,
    errRaiseFunction = 192,
    errJoinConstraint = 193,
    errJoinOpNatural = 194,
    errJoinOp = 195,
    errDeferrable = 196,
    errDeferrableInitially = 197,
    errForeignKeyRuleOn = 198,
    errForeignKeyRuleSet = 199,
    errForeignKeyRuleAction = 200,
    errForeignKeyRule = 201,
    errUpsertClause = 202,
    errTableConstraint = 203,
    errCreateTriggerForEach = 204,
    errCreateTableOption = 205,
    errCreateTableBody = 206,
    errCompoundOperator = 207,
    errLiteralValue = 208,
    errSignedNumber = 209,
    errExpr = 210,
    errExpr2 = 211,
    errConflictClause = 212,
    errColumnConstraintDefault = 213,
    errColumnConstraint = 214,
    errWithStmt = 215,
    errUpdateStmt = 216,
    errInsertStmtOr = 217,
    errInsertStmt = 218,
    errExplainStmt = 219,
    errDropStmt = 220,
    errCreateStmtTemp = 221,
    errCreateStmt = 222,
    errCommitStmt = 223,
    errAttachStmt = 224,
    errAlterTableStmt = 225,
    errSqlStmt = 226,
    // Parentheses, sub-queries or calls nested deeper than SQLite itself allows.
    errNestingTooDeep = 227,
};

class TSQLiteBaseParser : public TCocoRGrammar
{
public:
    // SQLite's own limit on the depth of an expression tree.
    static constexpr int MaxNestingDepth = 1000;

    TSQLiteBaseParser();
    ~TSQLiteBaseParser() override;

    // The statements of the last parse; they belong to the list until a caller takes them.
    TSQLStmtList &SQLList() { return m_sqlList; }
    const TSQLStmtList &SQLList() const { return m_sqlList; }

    QString ErrorStr(int errorCode, const QString &data) const override;

    // Sets the source, parses it and tells whether it parsed without error.
    bool ParseSQL(const QString &text);

    // Terminal numbers for callers that inspect symbols.
    static constexpr int IdentSymbol() { return symIdent; }
    static constexpr int BindParamSymbol() { return symBindParam; }
    static constexpr int UnionSymbol() { return symUNION; }
    static constexpr int DistinctSymbol() { return symDISTINCT; }
    static constexpr int JoinSymbol() { return symJOIN; }
    static constexpr int GroupSymbol() { return symGROUP; }
    static constexpr int IntersectSymbol() { return symINTERSECT; }
    static constexpr int ExceptSymbol() { return symEXCEPT; }
    static constexpr int SelectSymbol() { return symSELECT; }
    static constexpr int FromSymbol() { return symFROM; }
    static constexpr int PointSymbol() { return symPoint; }
    static constexpr int StarSymbol() { return symStar; }
    static constexpr int StringLiteralSymbol() { return symStringLiteral; }
    static constexpr int EqualSymbol() { return symEqual; }
    static constexpr int LessGreaterSymbol() { return symLessGreater; }
    static constexpr int NullSymbol() { return symNULL; }

protected:
    int MaxTerminal() const override { return SQLNoSymbol; }
    void StartProduction() override;
    TCommentList *ScannerComments() override;
    void DoBeforeParse() override;

private:
    // The grammar's rules and the state of one parse (Vmx.SQLite3.ParserRules.h).
    class TRules;
    TSQLiteBaseParserScanner &scanner() const;

    TSQLStmtList m_sqlList;
};

// The grammar as the object model's text parser (expressions, trigger bodies).
TSQLParseResult ParseSQLWithGrammar(const QString &text);

// Module start-up and shut-down (from vmx::sql::initialize/finalize): installs the grammar as
// the object model's text parser.
void InitializeSQLParser();
void FinalizeSQLParser();

} // namespace vmx
