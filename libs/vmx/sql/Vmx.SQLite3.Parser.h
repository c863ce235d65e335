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

// True when sym is one of the symbols listed.
inline bool IsSymbolOneOf(int sym, std::initializer_list<int> symbols)
{
    for (int s : symbols)
        if (s == sym)
            return true;
    return false;
}

class TSQLiteBaseParserScanner;
class TSelectStmt;
class TSelectCore;
class TResultColumn;
class TOrderingTerm;
class TWindowDefn;
class TJoinSource;
class TSingleSource;
class TQualifiedTableName;
class TUpdateItem;
class TUpsertClause;
class TReturningClause;
class TColumnDef;
class TCreateTableStmt;
class TForeignKeyClause;
class TIndexColumn;
class TRaise;
struct TForeignKeyRule;
template <class T> class TSQLOwningList;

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
    friend class TNestingGuard;
    struct TPeek;

    TSQLiteBaseParserScanner &scanner() const;
    int la() const { return m_currentInputSymbol; }

    // Error reporting that honours the stop after a nesting error.
    void Error(int code);
    bool ExpectSym(int n);
    // An optional symbol: read when it comes next; says whether it did.
    bool AcceptSym(int n);
    bool EnterNesting();
    void LeaveNesting() { --m_depth; }

    // Lookahead tests.
    bool IsIdentLike(int sym, const TSymbolPosition &position) const;
    bool IdentLike() const;
    int PeekSymbol(int distance);
    bool PeekIdentLike(int distance);
    // WINDOW is a keyword only where "WINDOW name AS" follows; elsewhere it is a name.
    bool WindowClauseFollows();
    TPeek Peek(int count);

    // Names.
    QString IdentName();
    void QualifiedName(QString &databaseName, QString &objectName);
    QString SourceText(int startPos, int endPos) const;
    int SymbolEnd(const TSymbolPosition &position) const;

    // Statements.
    void SqlScript();
    std::unique_ptr<TSQLStmt> SqlStmt(bool allowExplain);
    std::unique_ptr<TSQLStmt> ExplainStmt();
    std::unique_ptr<TSQLStmt> AlterTableStmt();
    std::unique_ptr<TSQLStmt> DropStmt();
    std::unique_ptr<TSQLStmt> AnalyzeStmt();
    std::unique_ptr<TSQLStmt> AttachStmt();
    std::unique_ptr<TSQLStmt> BeginStmt();
    std::unique_ptr<TSQLStmt> CommitStmt();
    QString TransactionName();
    std::unique_ptr<TSQLStmt> RollbackStmt();
    std::unique_ptr<TSQLStmt> InsertStmt();
    std::unique_ptr<TSQLStmt> CreateStmt();
    std::unique_ptr<TSQLStmt> CreateIndexStmt();
    std::unique_ptr<TSQLStmt> CreateViewStmt(bool temp, bool temporary);
    std::unique_ptr<TSQLStmt> CreateTriggerStmt(bool temp, bool temporary);
    std::unique_ptr<TSQLStmt> CreateVirtualTableStmt();
    std::unique_ptr<TSQLStmt> CreateTableStmt(bool temp, bool temporary);
    std::unique_ptr<TSQLStmt> WithStmt();
    std::unique_ptr<TSQLStmt> UpdateStmt();
    std::unique_ptr<TSQLStmt> DeleteStmt();
    template <class Stmt>
    void DataChangeTail(Stmt &stmt);
    std::unique_ptr<TSQLStmt> SelectStmt();
    std::unique_ptr<TSQLStmt> DetachStmt();
    std::unique_ptr<TSQLStmt> PragmaStmt();
    std::unique_ptr<TSQLStmt> ReindexStmt();
    std::unique_ptr<TSQLStmt> ReleaseStmt();
    std::unique_ptr<TSQLStmt> SavepointStmt();
    std::unique_ptr<TSQLStmt> VacuumStmt();
    std::unique_ptr<TSQLStmt> QueryStmt();
    // Reads an expression and returns its text as written in the source.
    QString ExpressionSource();

    // Queries and data changes.
    std::unique_ptr<TSelectCore> SelectCore();
    std::unique_ptr<TResultColumn> ResultColumn();
    std::unique_ptr<TOrderingTerm> OrderingTerm();
    void OrderingTerms(TSQLOwningList<TOrderingTerm> &terms);
    void LimitClause(QString &limit, QString &offset, std::unique_ptr<TExpr> &limitExpr,
                     std::unique_ptr<TExpr> &offsetExpr);
    std::unique_ptr<TJoinSource> JoinClause();
    QString JoinOp();
    std::unique_ptr<TSingleSource> TableOrSubquery();
    std::unique_ptr<TQualifiedTableName> QualifiedTableName();
    std::unique_ptr<TUpdateItem> UpdateItem();
    std::unique_ptr<TUpsertClause> UpsertClause();
    std::unique_ptr<TReturningClause> ReturningClause();
    QString ConflictAction(int errorCode);
    void NameList(QStringList &names);

    // Table definitions.
    std::unique_ptr<TColumnDef> ColumnDef();
    bool TypeNameContinues();
    void TypeName(TColumnDef &column);
    QString SignedNumber();
    void ColumnConstraint(TColumnDef &column);
    QString ConflictClause();
    void TableConstraint(TCreateTableStmt &table);
    std::unique_ptr<TForeignKeyClause> ForeignKeyClause();
    TForeignKeyRule ForeignKeyRule();
    void DeferrableClause(TForeignKeyClause &clause);
    std::unique_ptr<TIndexColumn> IndexedColumn();
    void IndexedColumns(TSQLOwningList<TIndexColumn> &columns);
    void ModuleArguments(QStringList &arguments);

    // Expressions.
    std::unique_ptr<TExpr> Expr(bool betweenLowerBound = false);
    enum class TTail { None, Child, ChildWithEscape };
    TTail OperandInto(TExpr &expr);
    TTail OperatorTail(TExpr &expr);
    void OperandInner(TExpr &expr);
    void IdentOperand(TExpr &expr);
    void ColumnRef(TExpr &expr);
    void FunctionCall(TExpr &expr);
    void FunctionArgs(TExpr &expr);
    void InList(TExpr &expr);
    // expr {"," expr}, each expression a child and each comma an item.
    void ExprList(TSQLList &list);
    void CastExpr(TExpr &expr);
    void CaseExpr(TExpr &expr);
    void ParenthesizedExpr(TExpr &expr);
    bool OperandStartsWithName();
    void LiteralValue(TExpr &expr);
    std::unique_ptr<TRaise> RaiseFunction();
    std::unique_ptr<TWindowDefn> WindowDefn();
    void FrameLimit(TWindowDefn &window);
    void AddItem(TSQLList &list, TSQLToken token);
    bool ExpectItem(TSQLList &list, int sym, TSQLToken token);

    TSQLStmtList m_sqlList;
    int m_betweenCount = 0;
    bool m_acceptCollation = true;
    int m_depth = 0;
    bool m_stopped = false;
};

// Counts one level of real nesting for as long as it lives.
class TNestingGuard
{
public:
    explicit TNestingGuard(TSQLiteBaseParser &parser)
        : m_parser(parser), m_entered(parser.EnterNesting())
    {
    }
    ~TNestingGuard()
    {
        if (m_entered)
            m_parser.LeaveNesting();
    }
    TNestingGuard(const TNestingGuard &) = delete;
    TNestingGuard &operator=(const TNestingGuard &) = delete;
    explicit operator bool() const { return m_entered; }

private:
    TSQLiteBaseParser &m_parser;
    bool m_entered;
};

// The grammar as the object model's text parser (expressions, trigger bodies).
TSQLParseResult ParseSQLWithGrammar(const QString &text);

// Module start-up and shut-down (from vmx::sql::initialize/finalize): installs the grammar as
// the object model's text parser.
void InitializeSQLParser();
void FinalizeSQLParser();

} // namespace vmx
