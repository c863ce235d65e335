// The expression productions of the SQL parser. An expression is a flat TExpr item list in
// text order; the part after a binary operator becomes one child TExpr, so a chain of n
// operators is n levels deep. Chains are built in a loop (Expr), never by recursion: only
// parentheses, calls, CASE, sub-queries, IN lists, the lower bound of BETWEEN and window
// definitions recurse, and each of those counts against the nesting limit.
#include "Vmx.SQLite3.ParserRules.h"

#include "Vmx.SQLite3.Scanner.h"
#include "Vmx.SQLite3.SelectStmt.h"

#include <initializer_list>
#include <vector>

namespace vmx {

namespace {

// The lookaheads that begin an operator tail of an operand.
bool startsOperatorTail(int sym)
{
    return IsSymbolOneOf(sym, {symNOT, symStar, symEqual, symMATCH, symISNULL, symNOTNULL, symIS,
                         symEqualEqual, symNotEqual, symLessGreater, symLIKE, symGLOB, symREGEXP,
                         symBETWEEN, symIN, symLess, symLessEqual, symGreater, symGreaterEqual,
                         symShiftLeft, symShiftRight, symAmpersand, symBar, symSlash, symPercent,
                         symConcat});
}

// Whether an expression goes on at this lookahead (so a COLLATE before it is part of it).
bool continuesExpression(int sym)
{
    return startsOperatorTail(sym)
           || IsSymbolOneOf(sym, {symCOLLATE, symAND, symOR, symPlus, symMinus});
}

bool isCurrentTimeKeyword(int sym)
{
    return sym == symCURRENT_TIME || sym == symCURRENT_DATE || sym == symCURRENT_TIMESTAMP;
}

} // namespace

void TSQLiteBaseParser::TRules::AddItem(TSQLList &list, TSQLToken token)
{
    list.Add(token, LexString());
}

bool TSQLiteBaseParser::TRules::ExpectItem(TSQLList &list, int sym, TSQLToken token)
{
    if (la() != sym) {
        Error(sym);
        return false;
    }
    Get();
    AddItem(list, token);
    return true;
}

std::unique_ptr<TExpr> TSQLiteBaseParser::TRules::Expr(bool betweenLowerBound)
{
    auto root = std::make_unique<TExpr>();
    TNestingGuard guard(*this);
    if (!guard)
        return root;
    TExpr *current = root.get();
    // Operands whose LIKE (or DISTINCT FROM) pattern is being read: each may still take an
    // ESCAPE clause when the chain of its pattern ends, innermost first.
    std::vector<TExpr *> escapeOwners;
    for (;;) {
        TTail tail = OperandInto(*current);
        if (m_stopped)
            break;
        if (tail == TTail::ChildWithEscape) {
            escapeOwners.push_back(current);
        } else if (tail == TTail::None) {
            if (!betweenLowerBound && (la() == symOR || la() == symAND)) {
                Get();
                AddItem(*current, stKeyword);
            } else if (AcceptSym(symPlus)) {
                AddItem(*current, stOperator);
            } else if (la() == symMinus) {
                // "->" and "->>" reach us as "-" directly followed by ">" or ">>".
                const int minusEnd = scanner().NextSymbol().Pos + 2;
                const TState saved = SaveState();
                Get();
                QString op = LexString();
                if ((la() == symGreater || la() == symShiftRight)
                    && scanner().NextSymbol().Pos == minusEnd) {
                    Get();
                    op += LexString();
                } else {
                    RestoreState(saved);
                    Get();
                }
                current->Add(stOperator, op);
            } else {
                bool resumed = false;
                while (!escapeOwners.empty()) {
                    TExpr *owner = escapeOwners.back();
                    escapeOwners.pop_back();
                    if (AcceptSym(symESCAPE)) {
                        AddItem(*owner, stKeyword);
                        current = owner;
                        resumed = true;
                        break;
                    }
                }
                if (!resumed)
                    break;
            }
        }
        auto child = std::make_unique<TExpr>();
        TExpr *next = child.get();
        current->Items().Add(std::move(child));
        current = next;
    }
    return root;
}

TSQLiteBaseParser::TRules::TTail TSQLiteBaseParser::TRules::OperandInto(TExpr &expr)
{
    // Prefix operators repeat freely: "NOT - 1", "- - 1", "NOT NOT x".
    for (;;) {
        if (la() == symPlus || la() == symMinus || la() == symTilde) {
            Get();
            AddItem(expr, stOperator);
        } else if (AcceptSym(symNOT)) {
            AddItem(expr, stKeyword);
        } else {
            break;
        }
    }
    if (OperandStartsWithName())
        IdentOperand(expr);
    else
        OperandInner(expr);
    // Tails that take no operand of their own (ISNULL, NOT NULL, IN (...), COLLATE x) may be
    // followed by any other tail: "a ISNULL = 1", "1 IN (1) = 1", "a COLLATE x COLLATE y".
    while (!m_stopped) {
        if (startsOperatorTail(la())) {
            const TTail tail = OperatorTail(expr);
            if (tail != TTail::None)
                return tail;
        } else if (la() == symCOLLATE
                   && (m_acceptCollation || continuesExpression(PeekSymbol(2)))) {
            // Where the switch is off the last COLLATE belongs to the ordering term, but one the
            // expression goes on after is still the expression's.
            Get();
            AddItem(expr, stKeyword);
            expr.Add(stCollateOption, IdentName());
        } else {
            break;
        }
    }
    return TTail::None;
}

TSQLiteBaseParser::TRules::TTail TSQLiteBaseParser::TRules::OperatorTail(TExpr &expr)
{
    switch (la()) {
    case symNOT:
    case symMATCH:
    case symLIKE:
    case symGLOB:
    case symREGEXP:
    case symBETWEEN:
    case symIN:
        if (AcceptSym(symNOT)) {
            AddItem(expr, stKeyword);
        }
        switch (la()) {
        case symNULL: // x NOT NULL
            Get();
            AddItem(expr, stKeyword);
            return TTail::None;
        case symLIKE:
        case symGLOB:
        case symMATCH:
        case symREGEXP:
            Get();
            AddItem(expr, stKeyword);
            return TTail::ChildWithEscape;
        case symBETWEEN: {
            Get();
            AddItem(expr, stKeyword);
            // The lower bound ends at the AND that belongs to BETWEEN.
            m_betweenCount = 1;
            expr.Items().Add(Expr(true));
            ExpectItem(expr, symAND, stKeyword);
            m_betweenCount = 0;
            return TTail::Child;
        }
        case symIN:
            Get();
            AddItem(expr, stKeyword);
            InList(expr);
            return TTail::None;
        default:
            Error(errOperandNot);
            return TTail::None;
        }
    case symStar:
    case symLess:
    case symLessEqual:
    case symGreater:
    case symGreaterEqual:
    case symShiftLeft:
    case symShiftRight:
    case symAmpersand:
    case symBar:
    case symSlash:
    case symPercent:
    case symConcat:
    case symEqual:
    case symEqualEqual:
    case symNotEqual:
    case symLessGreater:
        Get();
        AddItem(expr, stOperator);
        return TTail::Child;
    case symISNULL:
    case symNOTNULL:
        Get();
        AddItem(expr, stKeyword);
        return TTail::None;
    case symIS:
        Get();
        AddItem(expr, stKeyword);
        // IS [NOT] DISTINCT FROM
        if (la() == symNOT && PeekSymbol(1) == symDISTINCT) {
            Get();
            AddItem(expr, stKeyword);
        }
        if (AcceptSym(symDISTINCT)) {
            AddItem(expr, stKeyword);
            ExpectItem(expr, symFROM, stKeyword);
        }
        return TTail::Child;
    default:
        Error(errOperandArithmetic);
        return TTail::None;
    }
}

void TSQLiteBaseParser::TRules::InList(TExpr &expr)
{
    if (IdentLike()) {
        // x IN t, x IN main.t, or a table-valued function: x IN json_each('[1]').
        const bool qualified = PeekSymbol(1) == symPoint;
        const bool call = PeekSymbol(qualified ? 3 : 1) == symOpenParen;
        if (qualified) {
            expr.Add(stIdentifier, IdentName());
            AcceptSym(symPoint);
            AddItem(expr, stDot);
        }
        if (!call) {
            expr.Add(stIdentifier, IdentName());
            return;
        }
        expr.Add(stFunction, IdentName()); // its arguments are read as a list below
    }
    if (!ExpectItem(expr, symOpenParen, stOpenParen))
        return;
    TSwitchScope collation(m_acceptCollation, true);
    if (la() == symSELECT || la() == symVALUES || la() == symWITH)
        expr.Items().Add(QueryStmt());
    else if (la() != symCloseParen) // x IN () is an empty list
        ExprList(expr);
    ExpectItem(expr, symCloseParen, stCloseParen);
}

void TSQLiteBaseParser::TRules::ExprList(TSQLList &list)
{
    list.Items().Add(Expr());
    while (la() == symComma && !m_stopped) {
        Get();
        AddItem(list, stComma);
        list.Items().Add(Expr());
    }
}

bool TSQLiteBaseParser::TRules::OperandStartsWithName()
{
    // TRUE and FALSE are names to SQLite, the Boolean values only when nothing resolves them:
    // before "." they qualify a column.
    if ((la() == symTRUE || la() == symFALSE) && PeekSymbol(1) == symPoint)
        return true;
    // WITH is a name wherever no query can start: "with.a" after an alias "with". After "("
    // it starts a query, which the callers look for first.
    return IdentLike()
           && !IsSymbolOneOf(la(), {symSELECT, symVALUES, symALL, symCAST, symCASE, symDISTINCT,
                              symEXISTS, symNOT, symNULL, symRAISE, symTRUE, symFALSE});
}

void TSQLiteBaseParser::TRules::IdentOperand(TExpr &expr)
{
    if (PeekSymbol(1) == symOpenParen)
        FunctionCall(expr);
    else if (isCurrentTimeKeyword(la())) {
        Get();
        AddItem(expr, stKeyword);
    } else
        ColumnRef(expr);
}

void TSQLiteBaseParser::TRules::ColumnRef(TExpr &expr)
{
    expr.Add(stIdentifier, IdentName());
    for (int i = 0; i < 2 && la() == symPoint; ++i) {
        Get();
        AddItem(expr, stDot);
        expr.Add(stIdentifier, IdentName());
    }
}

void TSQLiteBaseParser::TRules::FunctionCall(TExpr &expr)
{
    expr.Add(stFunction, IdentName());
    ExpectItem(expr, symOpenParen, stOpenParen);
    FunctionArgs(expr);
    ExpectItem(expr, symCloseParen, stCloseParen);
    // FILTER and OVER are keywords only where a filter or a window follows: elsewhere they
    // are names ("max(a) OVER" is max(a) with the alias OVER).
    if (la() == symFILTER && PeekSymbol(1) == symOpenParen) {
        Get();
        AddItem(expr, stKeyword);
        ExpectItem(expr, symOpenParen, stOpenParen);
        ExpectItem(expr, symWHERE, stKeyword);
        TSwitchScope collation(m_acceptCollation, true);
        expr.Items().Add(Expr());
        ExpectItem(expr, symCloseParen, stCloseParen);
    }
    if (la() == symOVER && (PeekSymbol(1) == symOpenParen || PeekIdentLike(1))) {
        Get();
        AddItem(expr, stKeyword);
        // SQLite matches window names by their text as written, quotes included, so a window
        // name is never re-quoted.
        if (IdentLike())
            expr.Add(stUnknown, IdentName());
        else
            expr.Items().Add(WindowDefn());
    }
}

void TSQLiteBaseParser::TRules::FunctionArgs(TExpr &expr)
{
    if (AcceptSym(symStar)) {
        AddItem(expr, stAll);
        return;
    }
    TSwitchScope collation(m_acceptCollation, true);
    // ALL is the default SQLite accepts in place of DISTINCT: count(ALL a).
    if (AcceptSym(symDISTINCT) || AcceptSym(symALL)) {
        AddItem(expr, stKeyword);
    }
    if (la() != symCloseParen)
        ExprList(expr);
    if (AcceptSym(symORDER)) {
        AddItem(expr, stKeyword);
        ExpectItem(expr, symBY, stKeyword);
        expr.Items().Add(Expr());
    }
}

void TSQLiteBaseParser::TRules::OperandInner(TExpr &expr)
{
    switch (la()) {
    case symIntegerLiteral:
        Get();
        AddItem(expr, stIntegerLiteral);
        break;
    case symFloatingPointLiteral:
        Get();
        AddItem(expr, stFloatingPointLiteral);
        break;
    case symBindParam:
        Get();
        AddItem(expr, stBindParam);
        break;
    case symStringLiteral:
    case symBlobLiteral:
    case symNULL:
    case symCURRENT_TIME:
    case symCURRENT_DATE:
    case symCURRENT_TIMESTAMP:
        LiteralValue(expr);
        break;
    case symOpenParen:
        ParenthesizedExpr(expr);
        break;
    case symTRUE:
    case symFALSE:
        // Not keywords to SQLite: TRUE() is a call of a function named true. As values they
        // keep their letter case: SQLite merges equal constants only when written alike.
        if (PeekSymbol(1) == symOpenParen) {
            FunctionCall(expr);
            break;
        }
        Get();
        AddItem(expr, stUnknown);
        break;
    case symEXISTS: {
        Get();
        AddItem(expr, stKeyword);
        ExpectItem(expr, symOpenParen, stOpenParen);
        TSwitchScope collation(m_acceptCollation, true);
        expr.Items().Add(QueryStmt());
        ExpectItem(expr, symCloseParen, stCloseParen);
        break;
    }
    case symRAISE:
        expr.Items().Add(RaiseFunction());
        break;
    case symCAST:
        CastExpr(expr);
        break;
    case symCASE:
        CaseExpr(expr);
        break;
    default:
        Error(errOperandInner);
        break;
    }
}

void TSQLiteBaseParser::TRules::ParenthesizedExpr(TExpr &expr)
{
    Get();
    AddItem(expr, stOpenParen);
    TSwitchScope collation(m_acceptCollation, true);
    // One expression, a sub-query, or a row value of any number of elements. Only right after
    // "(" does a query start: after a comma WITH is a name ("(1, with.a)").
    for (bool first = true;; first = false) {
        if (first && (la() == symSELECT || la() == symVALUES || la() == symWITH))
            expr.Items().Add(QueryStmt());
        else
            expr.Items().Add(Expr());
        if (la() != symComma || m_stopped)
            break;
        Get();
        AddItem(expr, stComma);
    }
    ExpectItem(expr, symCloseParen, stCloseParen);
}

void TSQLiteBaseParser::TRules::CastExpr(TExpr &expr)
{
    Get();
    AddItem(expr, stKeyword);
    ExpectItem(expr, symOpenParen, stOpenParen);
    {
        TSwitchScope collation(m_acceptCollation, true);
        expr.Items().Add(Expr());
    }
    ExpectItem(expr, symAS, stKeyword);
    // SQLite takes a cast without a type name, CAST(x AS), as a cast to no affinity.
    if (la() == symCloseParen) {
        Get();
        AddItem(expr, stCloseParen);
        return;
    }
    // A type name of one or more words: CAST(x AS UNSIGNED BIG INT). The join words serve as
    // names, but never as words of a type.
    if (IsJoinKeyword(la()))
        Error(symIdent);
    QStringList words{IdentName()};
    while (IdentLike() && !IsJoinKeyword(la()) && !m_stopped)
        words << IdentName();
    // SQLite takes a quoted type name only up to its closing quote, so the words of a type of
    // several words stay as written: [UNSIGNED] [BIG] [INT] would be the type UNSIGNED.
    for (const QString &word : words)
        expr.Add(words.size() == 1 ? stIdentifier : stUnknown, word);
    // The size of the type: one or two signed numbers, as in a column definition.
    if (AcceptSym(symOpenParen)) {
        AddItem(expr, stOpenParen);
        for (int i = 0; i < 2; ++i) {
            if (la() == symPlus || la() == symMinus) {
                Get();
                AddItem(expr, stNumber);
            }
            if (la() == symIntegerLiteral || la() == symFloatingPointLiteral) {
                Get();
                AddItem(expr, stNumber);
            } else {
                Error(errSignedNumber);
            }
            if (i == 1 || !AcceptSym(symComma))
                break;
            AddItem(expr, stComma);
        }
        ExpectItem(expr, symCloseParen, stCloseParen);
    }
    ExpectItem(expr, symCloseParen, stCloseParen);
}

void TSQLiteBaseParser::TRules::CaseExpr(TExpr &expr)
{
    Get();
    AddItem(expr, stKeyword);
    TSwitchScope collation(m_acceptCollation, true);
    if (la() != symWHEN)
        expr.Items().Add(Expr());
    do {
        ExpectItem(expr, symWHEN, stKeyword);
        expr.Items().Add(Expr());
        ExpectItem(expr, symTHEN, stKeyword);
        expr.Items().Add(Expr());
    } while (la() == symWHEN && !m_stopped);
    if (AcceptSym(symELSE)) {
        AddItem(expr, stKeyword);
        expr.Items().Add(Expr());
    }
    ExpectItem(expr, symEND, stKeyword);
}

void TSQLiteBaseParser::TRules::LiteralValue(TExpr &expr)
{
    switch (la()) {
    case symStringLiteral:
        Get();
        AddItem(expr, stStringLiteral);
        break;
    case symBlobLiteral:
        Get();
        AddItem(expr, stBlobLiteral);
        break;
    case symNULL:
    case symCURRENT_TIME:
    case symCURRENT_DATE:
    case symCURRENT_TIMESTAMP:
        Get();
        AddItem(expr, stKeyword);
        break;
    default:
        Error(errLiteralValue);
        break;
    }
}

std::unique_ptr<TRaise> TSQLiteBaseParser::TRules::RaiseFunction()
{
    ExpectSym(symRAISE);
    auto raise = std::make_unique<TRaise>();
    ExpectSym(symOpenParen);
    if (AcceptSym(symIGNORE)) {
        raise->RaiseKind = LexString();
    } else if (la() == symROLLBACK || la() == symABORT || la() == symFAIL) {
        Get();
        raise->RaiseKind = LexString();
        ExpectSym(symComma);
        if (IdentLike()) {
            Get();
            raise->ErrorMessage = LexString();
        } else if (ExpectSym(symStringLiteral)) {
            raise->ErrorMessage = LexString();
        }
    } else {
        Error(errRaiseFunction);
    }
    ExpectSym(symCloseParen);
    return raise;
}

std::unique_ptr<TWindowDefn> TSQLiteBaseParser::TRules::WindowDefn()
{
    auto window = std::make_unique<TWindowDefn>();
    TNestingGuard guard(*this);
    if (!guard)
        return window;
    TSwitchScope collation(m_acceptCollation, true);
    ExpectItem(*window, symOpenParen, stOpenParen);
    if (IdentLike()
        && !IsSymbolOneOf(la(), {symPARTITION, symORDER, symRANGE, symROWS, symGROUPS}))
        window->Add(stUnknown, IdentName()); // a base window: matched as written
    if (AcceptSym(symPARTITION)) {
        AddItem(*window, stKeyword);
        ExpectItem(*window, symBY, stKeyword);
        ExprList(*window);
    }
    if (AcceptSym(symORDER)) {
        AddItem(*window, stKeyword);
        ExpectItem(*window, symBY, stKeyword);
        window->Items().Add(OrderingTerm());
        while (la() == symComma && !m_stopped) {
            Get();
            AddItem(*window, stComma);
            window->Items().Add(OrderingTerm());
        }
    }
    if (la() == symRANGE || la() == symROWS || la() == symGROUPS) {
        Get();
        AddItem(*window, stKeyword);
        if (AcceptSym(symBETWEEN)) {
            AddItem(*window, stKeyword);
            FrameLimit(*window);
            ExpectItem(*window, symAND, stKeyword);
        }
        FrameLimit(*window);
        if (AcceptSym(symEXCLUDE)) {
            AddItem(*window, stKeyword);
            switch (la()) {
            case symNO:
                Get();
                AddItem(*window, stKeyword);
                ExpectItem(*window, symOTHERS, stKeyword);
                break;
            case symCURRENT:
                Get();
                AddItem(*window, stKeyword);
                ExpectItem(*window, symROW, stKeyword);
                break;
            case symGROUP:
            case symTIES:
                Get();
                AddItem(*window, stKeyword);
                break;
            default:
                Error(errWindowDefn);
                break;
            }
        }
    }
    ExpectItem(*window, symCloseParen, stCloseParen);
    return window;
}

void TSQLiteBaseParser::TRules::FrameLimit(TWindowDefn &window)
{
    if (AcceptSym(symUNBOUNDED)) {
        AddItem(window, stKeyword);
        if (la() == symPRECEDING || la() == symFOLLOWING) {
            Get();
            AddItem(window, stKeyword);
        } else {
            Error(errFrameLimitNoExprUnbounded);
        }
    } else if (AcceptSym(symCURRENT)) {
        AddItem(window, stKeyword);
        ExpectItem(window, symROW, stKeyword);
    } else {
        window.Items().Add(Expr());
        if (la() == symPRECEDING || la() == symFOLLOWING) {
            Get();
            AddItem(window, stKeyword);
        } else {
            Error(errFrameLimitExpr);
        }
    }
}

// ---- error texts ---------------------------------------------------------------------------

QString TSQLiteBaseParser::ErrorStr(int errorCode, const QString &data) const
{
    if (errorCode >= 0 && errorCode < SQLTerminalCount) {
        const TSQLTerminal &terminal = SQLTerminals[size_t(errorCode)];
        const QString text = QString::fromUtf16(terminal.Text.data(), qsizetype(terminal.Text.size()));
        if (terminal.Kind == tkNamed)
            return text + QLatin1String(" expected");
        return QLatin1Char('"') + text + QLatin1String("\" expected");
    }
    static const char *const invalid[] = {
        "frame_limit_expr",      // 182
        "frame_limit_no_expr",   // 183
        "frame_limit_no_expr",   // 184
        "operand_inner",         // 185
        "expr_current_time",     // 186
        "operand",               // 187
        "operand",               // 188
        "operand",               // 189
        "window_defn",           // 190
        "select_core",           // 191
        "raise_function",        // 192
        "join_constraint",       // 193
        "join_op",               // 194
        "join_op",               // 195
        "deferrable_clause",     // 196
        "deferrable_clause",     // 197
        "foreign_key_rule",      // 198
        "foreign_key_rule",      // 199
        "foreign_key_rule",      // 200
        "foreign_key_rule",      // 201
        "upsert_clause",         // 202
        "table_constraint",      // 203
        "create_trigger_stmt",   // 204
        "create_table_stmt",     // 205
        "create_table_stmt",     // 206
        "compound_operator",     // 207
        "literal_value",         // 208
        "signed_number",         // 209
        "expr",                  // 210
        "expr",                  // 211
        "conflict_clause",       // 212
        "column_constraint",     // 213
        "column_constraint",     // 214
        "with_stmt",             // 215
        "update_stmt",           // 216
        "insert_stmt",           // 217
        "insert_stmt",           // 218
        "explain_stmt",          // 219
        "drop_stmt",             // 220
        "create_stmt",           // 221
        "create_stmt",           // 222
        "commit_stmt",           // 223
        "attach_stmt",           // 224
        "alter_table_stmt",      // 225
        "sql_stmt",              // 226
    };
    if (errorCode == errNotExpected)
        return QStringLiteral("not expected");
    if (errorCode >= errFrameLimitExpr && errorCode <= errSqlStmt)
        return QStringLiteral("invalid ") + QLatin1String(invalid[errorCode - errFrameLimitExpr]);
    if (errorCode == errNestingTooDeep)
        return QStringLiteral("nested too deeply (more than %1 levels)").arg(MaxNestingDepth);
    return TCocoRGrammar::ErrorStr(errorCode, data);
}

} // namespace vmx
