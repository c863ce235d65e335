#pragma once
// The rules of the SQL grammar and the state of one parse, internal to the SQL library: the
// parser makes one TRules for every text it reads and runs its script rule.
#include "Vmx.SQLite3.Parser.h"
#include "Vmx.SQLite3.Scanner.h"

namespace vmx {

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

// The words of a join operator. SQLite takes them as names, but not as words of a type.
inline bool IsJoinKeyword(int sym)
{
    return IsSymbolOneOf(sym, {symNATURAL, symCROSS, symINNER, symLEFT, symRIGHT, symFULL, symOUTER, symJOIN});
}

// Saves a parser switch and restores it when the scope ends.
class TSwitchScope
{
public:
    TSwitchScope(bool &value, bool newValue) : m_value(value), m_saved(value) { value = newValue; }
    ~TSwitchScope() { m_value = m_saved; }
    TSwitchScope(const TSwitchScope &) = delete;
    TSwitchScope &operator=(const TSwitchScope &) = delete;

private:
    bool &m_value;
    bool m_saved;
};

class TSQLiteBaseParser::TRules
{
public:
    explicit TRules(TSQLiteBaseParser &parser) : m_parser(parser), m_sqlList(parser.m_sqlList) {}
    TRules(const TRules &) = delete;
    TRules &operator=(const TRules &) = delete;

    void SqlScript();

private:
    // What the rules read through the parser.
    TSQLiteBaseParserScanner &scanner() const { return m_parser.scanner(); }
    int la() const { return m_parser.m_currentInputSymbol; }
    // Reads the next symbol; refuses a number that runs straight into a name, as SQLite does.
    void Get();
    void SynError(int code) { m_parser.SynError(code); }
    QString LexString() const { return m_parser.LexString(); }
    QString LexName() const { return m_parser.LexName(); }
    QString LookAheadName() const { return m_parser.LookAheadName(); }
    TCocoRGrammar::TState SaveState() const { return m_parser.SaveState(); }
    void RestoreState(const TCocoRGrammar::TState &state) { m_parser.RestoreState(state); }

    struct TPeek;
    // Counts one level of real nesting for as long as it lives.
    class TNestingGuard
    {
    public:
        explicit TNestingGuard(TRules &rules)
            : m_rules(rules), m_entered(rules.EnterNesting())
        {
        }
        ~TNestingGuard()
        {
            if (m_entered)
                m_rules.LeaveNesting();
        }
        TNestingGuard(const TNestingGuard &) = delete;
        TNestingGuard &operator=(const TNestingGuard &) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        TRules &m_rules;
        bool m_entered;
    };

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
    // The text from startPos up to the lookahead, as SQLite names a result column by it.
    QString NameSource(int startPos) const;
    // [AS] alias after a result column or a RETURNING term.
    void ResultAlias(QString &alias, bool &useAs);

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
    void CountPrimaryKey();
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

    TSQLiteBaseParser &m_parser;
    TSQLStmtList &m_sqlList;
    int m_betweenCount = 0;
    bool m_acceptCollation = true;
    int m_depth = 0;
    bool m_stopped = false;
    bool m_rightJoin = false; // the select core being read has a RIGHT or FULL join
    // Within a table definition: the primary keys read so far, and the REFERENCES clause read
    // last, which a DEFERRABLE clause standing on its own applies to.
    int m_primaryKeys = 0;
    TForeignKeyClause *m_lastForeignKey = nullptr;
    QString m_lastConstraintName; // of the column being read

};

} // namespace vmx
