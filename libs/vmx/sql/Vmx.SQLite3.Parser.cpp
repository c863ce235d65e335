/*
 * Parses SQLite text by recursive descent and builds statement nodes. ParseSQL stores the text and
 * runs Execute; StartProduction then creates a new TRules, whose SqlScript reads statement after
 * statement into m_sqlList. A production decides by la(), the symbol not yet consumed, moves on
 * with Get, and returns a node that its caller takes over. LexString gives the text of the symbol
 * consumed last, so it has to follow its Get or AcceptSym directly. Productions go on after an
 * error, so nodes may be incomplete and callers check Successful.
 */
#include "Vmx.SQLite3.ParserRules.h"

#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.CreateTableStmt.h"
#include "Vmx.SQLite3.DataChangeStmts.h"
#include "Vmx.SQLite3.Scanner.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.SQLite3.SelectStmt.h"
#include "Vmx.SQLite3.UtilityStmts.h"

#include <algorithm>
#include <initializer_list>

namespace vmx {

namespace {

// Words after which a name is not an alias.
bool stopsResultAlias(int sym)
{
    // OFFSET and WINDOW are names here: OFFSET only follows LIMIT, and WINDOW starts a clause
    // only before "name AS" (TSQLiteBaseParser::WindowClauseFollows).
    return IsSymbolOneOf(sym, {symFROM, symLIMIT, symJOIN, symLEFT, symRIGHT, symFULL,
                         symCROSS, symINNER, symNATURAL, symOUTER, symWHERE, symGROUP, symORDER,
                         symON, symUNION, symEXCEPT, symINTERSECT,
                         // HAVING may follow FROM without GROUP BY; RETURNING may follow the
                         // FROM of UPDATE: neither names a source.
                         symHAVING, symRETURNING});
}

// The join words are not reserved, so IdentLike takes them for names. Without this list "FROM
// (SELECT 1) LEFT JOIN t" would give the subquery the alias LEFT and then miss the join. USING is
// here because it may follow a joined source.
bool stopsSubqueryAlias(int sym)
{
    return IsSymbolOneOf(sym, {symLIMIT, symJOIN, symLEFT, symRIGHT, symFULL, symCROSS,
                         symINNER, symNATURAL, symOUTER, symWHERE, symGROUP, symORDER, symON,
                         symUNION, symUSING, symEXCEPT, symINTERSECT, symHAVING,
                         symRETURNING});
}

// A table can also be followed by its index hint. INDEXED is not reserved, so "FROM t INDEXED BY
// i" would otherwise read INDEXED as the alias of t.
bool stopsTableAlias(int sym)
{
    return sym == symNOT || sym == symINDEXED || stopsSubqueryAlias(sym);
}

bool isConflictAction(int sym)
{
    return IsSymbolOneOf(sym, {symROLLBACK, symABORT, symFAIL, symIGNORE, symREPLACE});
}

// Must list the same symbols as the cases of SqlStmt. After a semicolon SqlScript goes on only for
// a symbol found here, so a statement added to SqlStmt alone would work as the first of a script
// and fail as the second.
bool startsStatement(int sym)
{
    return IsSymbolOneOf(sym, {symEXPLAIN, symALTER, symDROP, symANALYZE, symATTACH, symBEGIN, symCOMMIT,
                         symEND, symROLLBACK, symREPLACE, symCREATE, symWITH, symDELETE, symINSERT,
                         symUPDATE, symVALUES, symDETACH, symPRAGMA, symREINDEX, symRELEASE,
                         symSAVEPOINT, symSELECT, symVACUUM});
}

// The body loop of CreateTriggerStmt sends every symbol its switch does not name to SelectStmt, so
// a new entry here needs a case there unless it starts a SELECT or VALUES.
bool startsTriggerStatement(int sym)
{
    return IsSymbolOneOf(sym, {symREPLACE, symWITH, symDELETE, symINSERT, symUPDATE, symVALUES,
                         symSELECT});
}

// NOT stands for both NOT NULL and NOT DEFERRABLE, and DEFERRABLE is listed since the clause may
// stand apart from its REFERENCES. ColumnConstraint tells these cases apart.
bool startsColumnConstraint(int sym)
{
    return IsSymbolOneOf(sym, {symAS, symCONSTRAINT, symPRIMARY, symNOT, symNULL, symUNIQUE, symCHECK,
                         symDEFAULT, symCOLLATE, symGENERATED, symREFERENCES, symDEFERRABLE});
}

bool startsTableConstraint(int sym)
{
    return IsSymbolOneOf(sym, {symCONSTRAINT, symPRIMARY, symUNIQUE, symCHECK, symFOREIGN});
}

bool startsQuery(int sym)
{
    return sym == symSELECT || sym == symVALUES || sym == symWITH;
}

bool isNumber(int sym)
{
    return sym == symIntegerLiteral || sym == symFloatingPointLiteral;
}

// The keywords SQLite never takes as a name unless it is quoted.
bool isReservedWord(int sym)
{
    // IsIdentLike takes each keyword that is not in this list as a name. A word missing here could
    // therefore be swallowed as an alias or a type word where it should start the next clause.
    return IsSymbolOneOf(sym, {symADD, symALL, symALTER, symAND, symAS, symAUTOINCREMENT, symBETWEEN,
                         symCASE, symCHECK, symCOLLATE, symCOMMIT, symCONSTRAINT, symCREATE,
                         symDEFAULT, symDEFERRABLE, symDELETE, symDISTINCT, symDROP, symELSE,
                         symESCAPE, symEXCEPT, symEXISTS, symFOREIGN, symFROM, symGROUP, symHAVING,
                         symIN, symINDEX, symINSERT, symINTERSECT, symINTO, symIS, symISNULL, symJOIN,
                         symLIMIT, symNOT, symNOTHING, symNOTNULL, symNULL, symON, symOR, symORDER,
                         symPRIMARY, symREFERENCES, symRETURNING, symSELECT, symSET, symTABLE,
                         symTHEN, symTO, symTRANSACTION, symUNION, symUNIQUE, symUPDATE, symUSING,
                         symVALUES, symWHEN, symWHERE});
}

// The characters SQLite takes in a name that is not quoted. The scanner takes a few more
// ("#", "^", "@", "\\", braces), which SQLite refuses: such a name would be written back
// quoted, as a valid statement of another meaning.
bool isSQLiteNameChar(char16_t c)
{
    // The test works on UTF-16 units. Both halves of a surrogate pair are above 128, so characters
    // outside the basic plane pass as well.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || c == u'_' || c == u'$' || c >= 128;
}

// An empty name passes, since all_of is true for an empty range.
bool isSQLiteName(QStringView name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) { return isSQLiteNameChar(c.unicode()); });
}

} // namespace

// Slot i describes the symbol i + 1 places behind la(). The slots start as the end of the text, so
// looking beyond the last symbol reads as symEOF and as no name. The four slots are also the upper
// limit for the count given to Peek.
struct TSQLiteBaseParser::TRules::TPeek
{
    int sym[4] = {symEOF, symEOF, symEOF, symEOF};
    bool identLike[4] = {false, false, false, false};
};

TSQLiteBaseParser::TSQLiteBaseParser()
{
    // The scanner gets its owner while it is still held here by its own type; SetScanner then
    // takes it over.
    auto scanner = std::make_unique<TSQLiteBaseParserScanner>();
    scanner->SetOwner(this);
    SetScanner(std::move(scanner));
}

TSQLiteBaseParser::~TSQLiteBaseParser() = default;

// The cast is unchecked and relies on the constructor having installed a TSQLiteBaseParserScanner.
// Installing a scanner of another type would make it undefined.
TSQLiteBaseParserScanner &TSQLiteBaseParser::scanner() const
{
    return static_cast<TSQLiteBaseParserScanner &>(Scanner());
}

TCommentList *TSQLiteBaseParser::ScannerComments()
{
    return &scanner().Comments();
}

// Drops the statements of the previous run first, so one parser object can parse several texts
// without mixing their results.
void TSQLiteBaseParser::DoBeforeParse()
{
    m_sqlList.Clear();
    TCocoRGrammar::DoBeforeParse();
}

// SqlScript adds statements to the list as it reads them, so a false result does not imply an
// empty list.
bool TSQLiteBaseParser::ParseSQL(const QString &text)
{
    SourceStream() = text;
    Execute();
    return Successful();
}

// ---- errors, lookahead and names -----------------------------------------------------------

void TSQLiteBaseParser::TRules::Get()
{
    // Noted before the step, because afterwards la() is already the symbol behind it.
    const int consumed = la();
    m_parser.Get();
    // The scanner ends a number at the first character that does not fit, so "12ab" is 12 and
    // the name AB, which would be written back as "12 AB", a number with an alias. SQLite reads
    // a number that runs straight into a name as one illegal token.
    if (isNumber(consumed) && la() != symEOF) {
        const TSymbolPosition &number = scanner().CurrentSymbol();
        const TSymbolPosition &next = scanner().NextSymbol();
        // A hexadecimal number ends at its last digit for SQLite too: 0x1Fg is 0x1F AS g.
        const bool hexadecimal = number.Len > 1 && scanner().UpCaseCharAt(number.Pos + 2) == u'X';
        // Both conditions are needed: in "12 ab" the name does not touch the number, and in "12)"
        // the touching character cannot belong to a name. Only a case such as "12ab" is reported.
        if (!hexadecimal && next.Pos == SymbolEnd(number)
            && isSQLiteNameChar(scanner().CharAt(next.Pos).unicode()))
            Error(errNotExpected);
    }
}

// After a stop the lookahead is at the end of the text, and each production still open would
// report the symbol it misses. Dropping these leaves the nesting error as the one that explains
// the failure.
void TSQLiteBaseParser::TRules::Error(int code)
{
    if (!m_stopped)
        SynError(code);
}

bool TSQLiteBaseParser::TRules::AcceptSym(int n)
{
    if (la() != n)
        return false;
    Get();
    return true;
}

// The symbol number doubles as the error code for "this symbol expected". On a mismatch nothing is
// consumed, so the caller goes on with the same lookahead.
bool TSQLiteBaseParser::TRules::ExpectSym(int n)
{
    if (AcceptSym(n))
        return true;
    Error(n);
    return false;
}

// Counts one level of recursion, so that deeply nested text ends in an error and not in an
// exhausted stack. The productions in this unit hold a TNestingGuard and return an empty node when
// it is refused. Once m_stopped is set each further call fails, which lets the recursion unwind.
bool TSQLiteBaseParser::TRules::EnterNesting()
{
    if (m_stopped)
        return false;
    if (m_depth >= MaxNestingDepth) {
        // Reported whatever the error distance: it ends the parse, so nothing else would.
        m_parser.m_errDist = 2;
        SynError(errNestingTooDeep);
        // Set before the rest is skipped: Get itself reports a number that runs into a name, and
        // such reports about skipped text have to be dropped.
        m_stopped = true;
        // Every production now sees the end of the text and returns.
        while (la() != symEOF)
            Get();
        return false;
    }
    ++m_depth;
    return true;
}

// Decides whether a symbol may stand where a name is expected. The position must belong to the
// same symbol as sym, since the answer depends on the spelling as well as on the kind.
bool TSQLiteBaseParser::TRules::IsIdentLike(int sym, const TSymbolPosition &position) const
{
    switch (sym) {
    case symEOF:
    case symBindParam: // @name and $name are parameters, not names
    case symNoSym:
        return false;
    case symIdent: {
        // A quoted name may hold characters that an unquoted one may not, so the first character
        // selects the check: "[a#b]" goes to IsValidSQLName, while a bare a#b fails isSQLiteName
        // at the "#".
        const QChar first = scanner().CharAt(position.Pos);
        if (first == u'[' || first == u'"' || first == u'`' || first == u'\'')
            return IsValidSQLName(scanner().GetString(position));
        return isSQLiteName(scanner().GetString(position));
    }
    case symStringLiteral:
        // SQLite also takes a string literal as a name, as in CREATE TABLE 't' (a).
        return IsValidSQLName(scanner().GetString(position));
    default:
        // Keywords that are not reserved serve as names, so KEY passes and TABLE does not. The
        // kind test keeps out operators and punctuation, which are in the same table.
        return SQLTerminals[size_t(sym)].Kind == tkKeyword && !isReservedWord(sym);
    }
}

bool TSQLiteBaseParser::TRules::IdentLike() const
{
    return IsIdentLike(la(), scanner().NextSymbol());
}

// Looks past la() by really reading on and then restoring the saved state. With la() at a in
// "a.b(", Peek(3) gives the point, b and the opening parenthesis, and marks just b as a possible
// name. The symbol at la() itself is not part of the result.
TSQLiteBaseParser::TRules::TPeek TSQLiteBaseParser::TRules::Peek(int count)
{
    TPeek result;
    const TState saved = SaveState();
    for (int i = 0; i < count; ++i) {
        Get();
        result.sym[i] = la();
        result.identLike[i] = IsIdentLike(la(), scanner().NextSymbol());
        // The slots behind the end keep their initial value, so the loop may stop early.
        if (la() == symEOF)
            break;
    }
    RestoreState(saved);
    return result;
}

// Distance 1 is the symbol right after la(). Distance 0 has no slot; use la() for it.
int TSQLiteBaseParser::TRules::PeekSymbol(int distance)
{
    return Peek(distance).sym[distance - 1];
}

// Three symbols are needed to tell the clause from a name: "FROM t WINDOW w AS (...)" starts the
// clause, while in "FROM t window WHERE ..." the word is the alias of t.
bool TSQLiteBaseParser::TRules::WindowClauseFollows()
{
    return la() == symWINDOW && PeekIdentLike(1) && PeekSymbol(2) == symAS;
}

bool TSQLiteBaseParser::TRules::PeekIdentLike(int distance)
{
    return Peek(distance).identLike[distance - 1];
}

// Consumes first and checks afterwards. A wrong symbol is reported, yet it is skipped and its text
// returned, so the parse moves forward; callers that must not lose a symbol test IdentLike before
// the call.
QString TSQLiteBaseParser::TRules::IdentName()
{
    const int sym = la();
    Get();
    const TSymbolPosition &symbol = scanner().CurrentSymbol();
    if (!IsIdentLike(sym, symbol))
        Error(symIdent);
    return scanner().GetString(symbol);
}

// The first name is an object name until a point proves it to be a schema: "main.t" puts main into
// objectName and then moves it over. Without a point databaseName is left as the caller passed it.
void TSQLiteBaseParser::TRules::QualifiedName(QString &databaseName, QString &objectName)
{
    objectName = IdentName();
    if (AcceptSym(symPoint)) {
        databaseName = objectName;
        objectName = IdentName();
    }
}

// Pos counts two per UTF-16 character while Len counts characters: a symbol at position 10 with 3
// characters ends at 16.
int TSQLiteBaseParser::TRules::SymbolEnd(const TSymbolPosition &position) const
{
    return position.Pos + 2 * position.Len;
}

// Takes positions and converts them to character indexes, so 10 to 16 yields the three characters
// from index 5. An empty or reversed range gives an empty string, which also covers the -1, -1
// that ModuleArguments passes for an empty argument.
QString TSQLiteBaseParser::TRules::SourceText(int startPos, int endPos) const
{
    if (endPos <= startPos)
        return QString();
    return scanner().SrcStream().mid(startPos / 2, (endPos - startPos) / 2);
}

QString TSQLiteBaseParser::TRules::NameSource(int startPos) const
{
    // The text from the expression's start up to the symbol after it, comments included,
    // without the blanks at either end: the name SQLite gives a result column without alias.
    QString text = SourceText(startPos, scanner().NextSymbol().Pos);
    // For "SELECT a+b , c" the raw text runs up to the comma and is "a+b "; trimming leaves "a+b".
    // The call has to come right after Expr, while the lookahead is still the symbol behind the
    // expression.
    qsizetype first = 0, last = text.size();
    auto isBlank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (first < last && isBlank(text.at(first)))
        ++first;
    while (last > first && isBlank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

void TSQLiteBaseParser::TRules::ResultAlias(QString &alias, bool &useAs)
{
    // The alias is optional, with or without AS. After AS a string literal is the alias
    // whatever it holds: the writer names a column so when its name spans lines.
    if (AcceptSym(symAS)) {
        useAs = true;
        if (AcceptSym(symStringLiteral))
            alias = LexString();
        else
            alias = IdentName();
    } else if (IdentLike() && !stopsResultAlias(la()) && !WindowClauseFollows()) {
        alias = IdentName();
    }
}

// Reads an expression for its text only; the node Expr returns is discarded. The text ends with
// the last consumed symbol, so blanks and comments behind it are left out, unlike in NameSource.
QString TSQLiteBaseParser::TRules::ExpressionSource()
{
    const int start = scanner().NextSymbol().Pos;
    Expr();
    return SourceText(start, SymbolEnd(scanner().CurrentSymbol()));
}

// At least one name is required. The loop needs no test of m_stopped, because at the end of the
// text AcceptSym finds no comma.
void TSQLiteBaseParser::TRules::NameList(QStringList &names)
{
    names << IdentName();
    while (AcceptSym(symComma)) {
        names << IdentName();
    }
}

// ---- statements ----------------------------------------------------------------------------

void TSQLiteBaseParser::StartProduction()
{
    // Every parse starts from a fresh state.
    TRules(*this).SqlScript();
}

void TSQLiteBaseParser::TRules::SqlScript()
{
    for (;;) {
        // The result is null when no statement could be recognised; an empty text therefore ends
        // here with an error and adds nothing.
        std::unique_ptr<TSQLStmt> stmt = SqlStmt(true);
        if (stmt)
            m_sqlList.Add(std::move(stmt));
        // Collations are accepted again for the next statement, whatever state this one left
        // behind.
        m_acceptCollation = true;
        if (la() != symSemicolon)
            break;
        Get();
        // A semicolon may end the script, so "SELECT 1;" stops here without an error. Whatever
        // else follows the semicolon is caught by the test for the end below.
        if (!startsStatement(la()))
            break;
    }
    if (la() != symEOF)
        Error(symEOF);
    // The comments of the whole script are handed over in one call, after errors too. They are
    // cleared afterwards, so the handler has to copy what it wants to keep.
    if (TCommentList *comments = m_parser.ScannerComments(); comments && comments->Count() > 0) {
        if (m_parser.OnComment)
            m_parser.OnComment(&m_parser, *comments);
        comments->Clear();
    }
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::SqlStmt(bool allowExplain)
{
    // State that holds for one statement. Were m_lastForeignKey kept, a DEFERRABLE clause standing
    // alone in the next statement would change a foreign key of the one before; were m_primaryKeys
    // kept, the second CREATE TABLE with a key would be refused.
    m_betweenCount = 0;
    m_primaryKeys = 0;
    m_lastForeignKey = nullptr;
    switch (la()) {
    case symEXPLAIN:
        // ExplainStmt calls back with false, so in "EXPLAIN EXPLAIN SELECT 1" the second EXPLAIN
        // falls through to the error at the end.
        if (allowExplain)
            return ExplainStmt();
        break;
    case symALTER: return AlterTableStmt();
    case symDROP: return DropStmt();
    case symANALYZE: return AnalyzeStmt();
    case symATTACH: return AttachStmt();
    case symBEGIN: return BeginStmt();
    case symCOMMIT:
    case symEND: return CommitStmt();
    case symROLLBACK: return RollbackStmt();
    case symREPLACE:
    case symINSERT: return InsertStmt();
    case symCREATE: return CreateStmt();
    case symWITH: return WithStmt();
    case symDELETE: return DeleteStmt();
    case symUPDATE: return UpdateStmt();
    case symVALUES:
    case symSELECT: return SelectStmt();
    case symDETACH: return DetachStmt();
    case symPRAGMA: return PragmaStmt();
    case symREINDEX: return ReindexStmt();
    case symRELEASE: return ReleaseStmt();
    case symSAVEPOINT: return SavepointStmt();
    case symVACUUM: return VacuumStmt();
    default: break;
    }
    Error(allowExplain ? errSqlStmt : errExplainStmt);
    return nullptr;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::ExplainStmt()
{
    auto stmt = std::make_unique<TExplainStmt>();
    ExpectSym(symEXPLAIN);
    if (AcceptSym(symQUERY)) {
        ExpectSym(symPLAN);
        stmt->QueryPlan = true;
    }
    // The explained statement may be null when it could not be read; the error has been reported
    // by then.
    stmt->SetStatement(SqlStmt(false));
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::AlterTableStmt()
{
    auto stmt = std::make_unique<TAlterTableStmt>();
    stmt->UseColumn = false;
    ExpectSym(symALTER);
    ExpectSym(symTABLE);
    QualifiedName(stmt->DatabaseName, stmt->TableName);
    switch (la()) {
    case symRENAME:
        Get();
        stmt->IsRename = true;
        // TO is reserved and cannot be a column name, so one symbol separates "RENAME TO u" from
        // "RENAME a TO b" and "RENAME COLUMN a TO b".
        if (AcceptSym(symTO)) {
            stmt->NewTableName = IdentName();
        } else {
            // UseColumn records whether the optional word COLUMN was written, here and in the two
            // branches below.
            stmt->UseColumn = AcceptSym(symCOLUMN);
            stmt->OldColumnName = IdentName();
            ExpectSym(symTO);
            stmt->NewColumnName = IdentName();
        }
        break;
    case symADD:
        Get();
        stmt->IsAddColumn = true;
        stmt->UseColumn = AcceptSym(symCOLUMN);
        // Reads the same definition as CREATE TABLE does, constraints included.
        stmt->SetColumnDef(ColumnDef());
        break;
    case symDROP:
        Get();
        stmt->IsDropColumn = true;
        stmt->UseColumn = AcceptSym(symCOLUMN);
        stmt->ColumnName = IdentName();
        break;
    default:
        Error(errAlterTableStmt);
        break;
    }
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::DropStmt()
{
    ExpectSym(symDROP);
    std::unique_ptr<TDropStmt> stmt;
    // Points at the name field of the concrete statement, which the base type TDropStmt does not
    // offer to the shared code below. It stays valid when s is moved into stmt, since the move
    // passes on ownership and leaves the object in place.
    QString *name = nullptr;
    switch (la()) {
    case symINDEX: {
        auto s = std::make_unique<TDropIndexStmt>();
        name = &s->IndexName;
        stmt = std::move(s);
        break;
    }
    case symTABLE: {
        auto s = std::make_unique<TDropTableStmt>();
        name = &s->TableName;
        stmt = std::move(s);
        break;
    }
    case symTRIGGER: {
        auto s = std::make_unique<TDropTriggerStmt>();
        name = &s->TriggerName;
        stmt = std::move(s);
        break;
    }
    case symVIEW: {
        auto s = std::make_unique<TDropViewStmt>();
        name = &s->ViewName;
        stmt = std::move(s);
        break;
    }
    default:
        Error(errDropStmt);
        return nullptr;
    }
    // Consumes INDEX, TABLE, TRIGGER or VIEW; the cases above only looked at it.
    Get();
    if (AcceptSym(symIF)) {
        ExpectSym(symEXISTS);
        stmt->IfExists = true;
    }
    QualifiedName(stmt->DatabaseName, *name);
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::AnalyzeStmt()
{
    auto stmt = std::make_unique<TAnalyzeStmt>();
    ExpectSym(symANALYZE);
    // Without a name every attached database is analysed.
    if (IdentLike()) {
        // A name alone goes to DatabaseName, even where it is a table: "ANALYZE t" stores t there
        // and leaves TableName empty, while "ANALYZE main.t" fills both. The text alone does not
        // show which kind of object a single name means.
        stmt->DatabaseName = IdentName();
        if (AcceptSym(symPoint)) {
            stmt->TableName = IdentName();
        }
    }
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::AttachStmt()
{
    auto stmt = std::make_unique<TAttachStmt>();
    ExpectSym(symATTACH);
    stmt->FullForm = AcceptSym(symDATABASE);
    // The file may be any expression: a literal, a parameter, a concatenation.
    stmt->FileName = ExpressionSource();
    ExpectSym(symAS);
    // The alias and the key are expressions to SQLite, in which a bare name stands for its own
    // text. A name alone is kept as a name; anything else (a parameter, a concatenation, CAST
    // or RAISE) as the text of the expression, since quoting it would make it a name.
    if (IdentLike() && !IsSymbolOneOf(la(), {symCAST, symRAISE})
        && IsSymbolOneOf(PeekSymbol(1), {symEOF, symSemicolon, symKEY})) {
        stmt->DatabaseName = IdentName();
    } else {
        stmt->DatabaseName = ExpressionSource();
        stmt->NameIsExpression = true;
    }
    if (AcceptSym(symKEY)) {
        if (la() == symStringLiteral || la() == symBlobLiteral) {
            Get();
            stmt->SetEncryptionKey(LexString());
        } else {
            // Has to be decided before ExpressionSource consumes the symbols. The source text is
            // kept in either case; only for a name alone is its own text also the key, so "KEY
            // abc" stores abc unquoted as UTF-8, while a parameter or a concatenation leaves
            // EncryptionKey alone.
            const bool name = IdentLike() && !IsSymbolOneOf(la(), {symCAST, symRAISE})
                              && IsSymbolOneOf(PeekSymbol(1), {symEOF, symSemicolon});
            stmt->KeyExpression = ExpressionSource();
            if (name)
                stmt->EncryptionKey = UnquoteIdentifier(stmt->KeyExpression).toUtf8();
        }
    }
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::BeginStmt()
{
    auto stmt = std::make_unique<TBeginStmt>();
    ExpectSym(symBEGIN);
    if (IsSymbolOneOf(la(), {symDEFERRED, symIMMEDIATE, symEXCLUSIVE})) {
        Get();
        stmt->TransactionKind = LexString();
    }
    stmt->FullForm = AcceptSym(symTRANSACTION);
    // A name is looked for only after the word TRANSACTION: "BEGIN IMMEDIATE TRANSACTION t1" gives
    // the kind IMMEDIATE, FullForm and the name t1.
    if (stmt->FullForm)
        stmt->TransactionName = TransactionName();
    return stmt;
}

// The name is optional, and its absence is no error; the caller gets an empty string.
QString TSQLiteBaseParser::TRules::TransactionName()
{
    return IdentLike() ? IdentName() : QString();
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::CommitStmt()
{
    std::unique_ptr<TCommitStmt> stmt;
    // COMMIT and END mean the same to SQLite but are kept as two statement kinds, so the node
    // still tells which word was read.
    if (la() == symCOMMIT)
        stmt = std::make_unique<TCommitStmt>(scCommit);
    else if (la() == symEND)
        stmt = std::make_unique<TCommitStmt>(scEnd);
    else {
        Error(errCommitStmt);
        return nullptr;
    }
    Get();
    stmt->FullForm = AcceptSym(symTRANSACTION);
    if (stmt->FullForm)
        stmt->TransactionName = TransactionName();
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::RollbackStmt()
{
    auto stmt = std::make_unique<TRollbackStmt>();
    ExpectSym(symROLLBACK);
    stmt->FullForm = AcceptSym(symTRANSACTION);
    // ROLLBACK TRANSACTION TO ...: TO is reserved, so it never reads as the name.
    if (stmt->FullForm)
        stmt->TransactionName = TransactionName();
    if (AcceptSym(symTO)) {
        stmt->FullSavepoint = AcceptSym(symSAVEPOINT);
        stmt->SavepointName = IdentName();
    }
    return stmt;
}

// Returns the action as the user spelled it. On failure the symbol is reported with the caller's
// code but not consumed, and the empty result tells InsertStmt and UpdateStmt to append nothing.
QString TSQLiteBaseParser::TRules::ConflictAction(int errorCode)
{
    if (isConflictAction(la())) {
        Get();
        return LexString();
    }
    Error(errorCode);
    return QString();
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::InsertStmt()
{
    auto stmt = std::make_unique<TInsertStmt>();
    if (AcceptSym(symREPLACE)) {
        stmt->InsertKind = LexString();
    } else if (AcceptSym(symINSERT)) {
        stmt->InsertKind = LexString();
        if (AcceptSym(symOR)) {
            // LexString is OR at this point, as AcceptSym has just consumed it. InsertKind grows
            // word by word in the user's spelling, from "INSERT" over "INSERT OR" to "INSERT OR
            // IGNORE".
            stmt->InsertKind += QLatin1Char(' ') + LexString();
            const QString action = ConflictAction(errInsertStmtOr);
            if (!action.isEmpty())
                stmt->InsertKind += QLatin1Char(' ') + action;
        }
    } else {
        Error(errInsertStmt);
    }
    ExpectSym(symINTO);
    QualifiedName(stmt->DatabaseName, stmt->TableName);
    // The alias needs its AS here; a bare word after the table name is not taken for one.
    if (AcceptSym(symAS)) {
        stmt->Alias = IdentName();
    }
    if (AcceptSym(symOpenParen)) {
        NameList(stmt->Columns);
        ExpectSym(symCloseParen);
    }
    if (AcceptSym(symDEFAULT)) {
        ExpectSym(symVALUES);
        stmt->DefaultValues = true;
    } else {
        stmt->SetSelectStmt(QueryStmt());
    }
    // SQLite accepts several upsert clauses in a row, and their order is kept because it matters
    // when they are applied. RETURNING can only come after all of them.
    while (la() == symON && !m_stopped)
        stmt->UpsertClauses.Add(UpsertClause());
    if (la() == symRETURNING)
        stmt->SetReturningClause(ReturningClause());
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::CreateStmt()
{
    ExpectSym(symCREATE);
    switch (la()) {
    case symUNIQUE:
    // UNIQUE is not consumed here; CreateIndexStmt reads it to set its flag.
    case symINDEX:
        return CreateIndexStmt();
    case symVIRTUAL:
        return CreateVirtualTableStmt();
    case symTEMP:
    case symTEMPORARY:
    case symTABLE:
    case symTRIGGER:
    case symVIEW: {
        bool temp = false;
        bool temporary = false;
        if (AcceptSym(symTEMP)) {
            temp = true;
        } else if (AcceptSym(symTEMPORARY)) {
            temporary = true;
        }
        // A second look is needed because TEMP may have been consumed. It refuses "CREATE TEMP
        // INDEX", which reaches this point with INDEX as the lookahead.
        switch (la()) {
        case symTABLE: return CreateTableStmt(temp, temporary);
        case symTRIGGER: return CreateTriggerStmt(temp, temporary);
        case symVIEW: return CreateViewStmt(temp, temporary);
        default: Error(errCreateStmtTemp); return nullptr;
        }
    }
    default:
        Error(errCreateStmt);
        return nullptr;
    }
}

// Reads the optional IF NOT EXISTS into any statement class with an IfNotExists member. It expands
// to a complete if statement, so it is used without a semicolon, and it is undefined again after
// the last CREATE rule.
#define VMX_READ_IF_NOT_EXISTS(stmt)                                                             \
    if (la() == symIF) {                                                                         \
        Get();                                                                                   \
        ExpectSym(symNOT);                                                                       \
        ExpectSym(symEXISTS);                                                                    \
        (stmt)->IfNotExists = true;                                                              \
    }

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::CreateIndexStmt()
{
    auto stmt = std::make_unique<TCreateIndexStmt>();
    stmt->Unique = AcceptSym(symUNIQUE);
    ExpectSym(symINDEX);
    VMX_READ_IF_NOT_EXISTS(stmt)
    QualifiedName(stmt->DatabaseName, stmt->IndexName);
    ExpectSym(symON);
    // The table takes no schema in this statement: SQLite expects the schema on the index name,
    // and index and table share it.
    stmt->TableName = IdentName();
    ExpectSym(symOpenParen);
    IndexedColumns(stmt->Columns);
    ExpectSym(symCloseParen);
    if (AcceptSym(symWHERE)) {
        // The condition of a partial index.
        stmt->SetWhere(Expr());
    }
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::CreateViewStmt(bool temp, bool temporary)
{
    auto stmt = std::make_unique<TCreateViewStmt>();
    ExpectSym(symVIEW);
    VMX_READ_IF_NOT_EXISTS(stmt)
    QualifiedName(stmt->DatabaseName, stmt->ViewName);
    if (AcceptSym(symOpenParen)) {
        NameList(stmt->Columns);
        ExpectSym(symCloseParen);
    }
    ExpectSym(symAS);
    stmt->SetSelectStmt(QueryStmt());
    // Two flags, not one, so that the node remembers which spelling, TEMP or TEMPORARY, was used.
    stmt->Temp = temp;
    stmt->Temporary = temporary;
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::CreateTriggerStmt(bool temp, bool temporary)
{
    auto stmt = std::make_unique<TCreateTriggerStmt>();
    // Emptied first, so that a trigger that names no time keeps an empty clause and SQLite's
    // default applies.
    stmt->WhenClause.clear();
    ExpectSym(symTRIGGER);
    VMX_READ_IF_NOT_EXISTS(stmt)
    QualifiedName(stmt->DatabaseName, stmt->TriggerName);
    // SQLite refuses a schema on the name of a temporary trigger: it lives in temp.
    if ((temp || temporary) && !stmt->DatabaseName.isEmpty())
        Error(errNotExpected);
    if (la() == symBEFORE || la() == symAFTER) {
        Get();
        stmt->WhenClause = LexString();
    } else if (AcceptSym(symINSTEAD)) {
        stmt->WhenClause = LexString();
        if (ExpectSym(symOF))
            stmt->WhenClause += QLatin1Char(' ') + LexString();
    }
    if (la() == symDELETE || la() == symINSERT) {
        Get();
        stmt->DatabaseEvent = LexString();
    } else if (AcceptSym(symUPDATE)) {
        stmt->DatabaseEvent = LexString();
        // "UPDATE OF a, b" is split: DatabaseEvent becomes "UPDATE OF" and the names go to
        // Columns.
        if (AcceptSym(symOF)) {
            stmt->DatabaseEvent += QLatin1Char(' ') + LexString();
            NameList(stmt->Columns);
        }
    }
    ExpectSym(symON);
    // The table may name its schema: a temporary trigger on a table of another database. Any
    // other trigger keeps it where it was written: SQLite refuses a table of a schema other
    // than the trigger's own, and moving the schema to the trigger's name would hide that.
    QString tableSchema;
    // Read into a local variable because its destination depends on whether the trigger is
    // temporary. For a temporary one DatabaseName is still free here, as a schema on the trigger's
    // own name was reported above.
    QualifiedName(tableSchema, stmt->TableName);
    if (temp || temporary)
        stmt->DatabaseName = tableSchema;
    else
        stmt->TableDatabaseName = tableSchema;
    if (AcceptSym(symFOR)) {
        stmt->TriggerAction = LexString();
        if (ExpectSym(symEACH))
            stmt->TriggerAction += QLatin1Char(' ') + LexString();
        if (la() == symROW || la() == symSTATEMENT) {
            Get();
            stmt->TriggerAction += QLatin1Char(' ') + LexString();
        } else {
            Error(errCreateTriggerForEach);
        }
    }
    if (AcceptSym(symWHEN)) {
        stmt->SetWhenExpression(Expr());
    }
    ExpectSym(symBEGIN);
    while (startsTriggerStatement(la()) && !m_stopped) {
        std::unique_ptr<TSQLStmt> body;
        switch (la()) {
        case symUPDATE: body = UpdateStmt(); break;
        case symREPLACE:
        case symINSERT: body = InsertStmt(); break;
        case symDELETE: body = DeleteStmt(); break;
        case symWITH: body = WithStmt(); break;
        default: body = SelectStmt(); break;
        }
        stmt->Statements.Add(std::move(body));
        // Inside the body every statement needs its semicolon, the last one too; it also separates
        // the body from END.
        ExpectSym(symSemicolon);
    }
    ExpectSym(symEND);
    stmt->Temp = temp;
    stmt->Temporary = temporary;
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::CreateVirtualTableStmt()
{
    auto stmt = std::make_unique<TCreateVirtualTableStmt>();
    ExpectSym(symVIRTUAL);
    ExpectSym(symTABLE);
    VMX_READ_IF_NOT_EXISTS(stmt)
    QualifiedName(stmt->DatabaseName, stmt->TableName);
    ExpectSym(symUSING);
    stmt->ModuleName = IdentName();
    // The parentheses are optional. What is inside follows the rules of the module, not of SQL, so
    // it is collected as text and not parsed.
    if (AcceptSym(symOpenParen)) {
        ModuleArguments(stmt->Arguments);
        ExpectSym(symCloseParen);
    }
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::CreateTableStmt(bool temp, bool temporary)
{
    auto stmt = std::make_unique<TCreateTableStmt>();
    ExpectSym(symTABLE);
    VMX_READ_IF_NOT_EXISTS(stmt)
    QualifiedName(stmt->DatabaseName, stmt->TableName);
    if (AcceptSym(symOpenParen)) {
        stmt->ColumnDefs.Add(ColumnDef());
        bool constraints = false;
        // In "(a INT, PRIMARY KEY (a), b INT)" the second comma sets constraints, so b is then
        // handed to TableConstraint, which reports it.
        while (la() == symComma && !m_stopped) {
            Get();
            // No column follows the first table constraint: SQLite refuses the text, and the
            // writer would move the column before the constraints.
            if (constraints || startsTableConstraint(la())) {
                constraints = true;
                TableConstraint(*stmt);
                // SQLite lets table constraints follow each other without a comma, as in "CHECK (a
                // > 0) UNIQUE (a)".
                while (startsTableConstraint(la()) && !m_stopped)
                    TableConstraint(*stmt);
            } else {
                stmt->ColumnDefs.Add(ColumnDef());
            }
        }
        ExpectSym(symCloseParen);
        auto option = [&] {
            if (AcceptSym(symSTRICT)) {
                stmt->Strict = true;
            } else if (AcceptSym(symWITHOUT)) {
                ExpectSym(symROWID);
                stmt->WithoutRowid = true;
            } else {
                Error(errCreateTableOption);
            }
        };
        // SQLite also takes a comma before the first option: "(a INT), STRICT".
        if (la() == symSTRICT || la() == symWITHOUT
            || (la() == symComma && IsSymbolOneOf(PeekSymbol(1), {symSTRICT, symWITHOUT}))) {
            if (la() == symComma)
                Get();
            option();
            while (AcceptSym(symComma)) {
                option();
            }
        }
    } else if (AcceptSym(symAS)) {
        stmt->SetAsSelectStmt(QueryStmt());
    } else {
        Error(errCreateTableBody);
    }
    stmt->Temp = temp;
    stmt->Temporary = temporary;
    return stmt;
}

#undef VMX_READ_IF_NOT_EXISTS

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::WithStmt()
{
    auto stmt = std::make_unique<TWithStmt>();
    // A table expression holds a query that may start with WITH again, so this rule recurses and
    // has to count its depth.
    TNestingGuard guard(*this);
    if (!guard)
        return stmt;
    ExpectSym(symWITH);
    stmt->Recursive = AcceptSym(symRECURSIVE);
    for (;;) {
        auto cte = std::make_unique<TCte>();
        // The name and its column list form a node of their own, which is handed to the table
        // expression only once it is complete.
        auto name = std::make_unique<TCteTableName>();
        name->TableName = IdentName();
        if (AcceptSym(symOpenParen)) {
            NameList(name->Columns);
            ExpectSym(symCloseParen);
        }
        cte->SetCteTableName(std::move(name));
        ExpectSym(symAS);
        if (AcceptSym(symMATERIALIZED)) {
            cte->Materialized = true;
        }
        if (AcceptSym(symNOT)) {
            ExpectSym(symMATERIALIZED);
            cte->NotMaterialized = true;
        }
        ExpectSym(symOpenParen);
        cte->SetSelectStmt(QueryStmt());
        ExpectSym(symCloseParen);
        stmt->Ctes.Add(std::move(cte));
        // A comma announces another table expression; anything else must start the main statement.
        // m_stopped ends the loop after a nesting error.
        if (la() != symComma || m_stopped)
            break;
        Get();
    }
    switch (la()) {
    case symDELETE: stmt->SetMainStmt(DeleteStmt()); break;
    case symUPDATE: stmt->SetMainStmt(UpdateStmt()); break;
    case symREPLACE:
    case symINSERT: stmt->SetMainStmt(InsertStmt()); break;
    // No WITH here: SQLite refuses "WITH a AS (...) WITH b AS (...) SELECT ...".
    case symVALUES:
    case symSELECT: stmt->SetMainStmt(SelectStmt()); break;
    default: Error(errWithStmt); break;
    }
    return stmt;
}

// Reads a query wherever one may bring its own WITH: the source of INSERT, the body of a view or
// table expression, CREATE TABLE AS and a subquery in FROM.
std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::QueryStmt()
{
    if (la() == symWITH)
        return WithStmt();
    return SelectStmt();
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::DetachStmt()
{
    auto stmt = std::make_unique<TDetachStmt>();
    ExpectSym(symDETACH);
    stmt->FullForm = AcceptSym(symDATABASE);
    // A name alone, or any expression that gives one (a parameter, 'a' || 'b'). CAST and
    // RAISE start an expression.
    if (IdentLike() && !IsSymbolOneOf(la(), {symCAST, symRAISE})
        && IsSymbolOneOf(PeekSymbol(1), {symEOF, symSemicolon})) {
        stmt->DatabaseName = IdentName();
    } else {
        stmt->DatabaseName = ExpressionSource();
        stmt->NameIsExpression = true;
    }
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::PragmaStmt()
{
    auto stmt = std::make_unique<TPragmaStmt>();
    ExpectSym(symPRAGMA);
    QualifiedName(stmt->DatabaseName, stmt->PragmaName);
    auto value = [&] {
        // A signed number is one value: cache_size = -2000.
        if ((la() == symPlus || la() == symMinus) && isNumber(PeekSymbol(1))) {
            Get();
            const QString sign = LexString();
            Get();
            stmt->Value = sign + LexString();
        } else if (isNumber(la()) || IdentLike() || la() == symStringLiteral || la() == symON
                   || la() == symDELETE || la() == symDEFAULT) {
            Get();
            stmt->Value = LexString();
        } else {
            // SQLite takes only a number, a name, a string or one of these three keywords here;
            // anything else would be written back quoted, as a valid statement of other meaning.
            Error(symIdent);
        }
    };
    if (AcceptSym(symEqual)) {
        value();
    } else if (AcceptSym(symOpenParen)) {
        // Remembers which of the two forms was used, "name = value" or "name(value)".
        stmt->UseParen = true;
        value();
        ExpectSym(symCloseParen);
    }
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::ReindexStmt()
{
    auto stmt = std::make_unique<TReindexStmt>();
    ExpectSym(symREINDEX);
    // Without a name every index is rebuilt.
    if (IdentLike())
        QualifiedName(stmt->DatabaseName, stmt->ObjectName);
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::ReleaseStmt()
{
    auto stmt = std::make_unique<TReleaseStmt>();
    ExpectSym(symRELEASE);
    stmt->FullForm = AcceptSym(symSAVEPOINT);
    stmt->SavepointName = IdentName();
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::SavepointStmt()
{
    auto stmt = std::make_unique<TSavepointStmt>();
    ExpectSym(symSAVEPOINT);
    stmt->SavepointName = IdentName();
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::VacuumStmt()
{
    auto stmt = std::make_unique<TVacuumStmt>();
    ExpectSym(symVACUUM);
    // "VACUUM main INTO 'copy.db'" names the schema first. INTO directly after VACUUM starts the
    // file clause and is never taken as the schema.
    if (IdentLike() && la() != symINTO)
        stmt->SchemaName = IdentName();
    if (AcceptSym(symINTO)) {
        stmt->FileName = ExpressionSource();
    }
    return stmt;
}

// ---- queries and data changes --------------------------------------------------------------

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::SelectStmt()
{
    auto stmt = std::make_unique<TSelectStmt>();
    // Subqueries lead back to this rule through Expr and TableOrSubquery, so each SELECT counts as
    // one level.
    TNestingGuard guard(*this);
    if (!guard)
        return stmt;
    stmt->SetSelectCore(SelectCore());
    while (IsSymbolOneOf(la(), {symUNION, symINTERSECT, symEXCEPT}) && !m_stopped) {
        QString op;
        Get();
        op = LexString();
        // ALL belongs only to UNION; after INTERSECT or EXCEPT it is left unread and SelectCore
        // reports it. The operator is kept as text, for instance "UNION ALL".
        if (LexName() == QLatin1String("UNION") && la() == symALL) {
            Get();
            op += QLatin1Char(' ') + LexString();
        }
        stmt->CompoundSelectCores.Add(std::make_unique<TCompoundSelectCore>(op, SelectCore()));
    }
    // ORDER BY and LIMIT apply to the whole compound, so they are read after the last core and
    // stored in the statement, not in a core.
    OrderingTerms(stmt->OrderingTerms);
    std::unique_ptr<TExpr> limitExpr, offsetExpr;
    LimitClause(stmt->Limit, stmt->Offset, limitExpr, offsetExpr);
    stmt->SetLimitExpr(std::move(limitExpr));
    stmt->SetOffsetExpr(std::move(offsetExpr));
    return stmt;
}

void TSQLiteBaseParser::TRules::OrderingTerms(TSQLOwningList<TOrderingTerm> &terms)
{
    if (la() != symORDER)
        return;
    Get();
    ExpectSym(symBY);
    terms.Add(OrderingTerm());
    while (la() == symComma && !m_stopped) {
        Get();
        terms.Add(OrderingTerm());
    }
}

void TSQLiteBaseParser::TRules::LimitClause(QString &limit, QString &offset,
                                    std::unique_ptr<TExpr> &limitExpr,
                                    std::unique_ptr<TExpr> &offsetExpr)
{
    if (la() != symLIMIT)
        return;
    Get();
    // Despite their names, limit and offset receive the words themselves: "LIMIT", and "OFFSET" or
    // a comma. The values are in the two expressions, in the order written. The separator matters,
    // because SQLite reads "LIMIT 5, 10" as offset 5 and limit 10 but "LIMIT 5 OFFSET 10" the
    // other way round.
    limit = LexString();
    limitExpr = Expr();
    if (la() == symOFFSET || la() == symComma) {
        Get();
        offset = LexString();
        offsetExpr = Expr();
    }
}

std::unique_ptr<TSelectCore> TSQLiteBaseParser::TRules::SelectCore()
{
    auto core = std::make_unique<TSelectCore>();
    // Every core starts without a RIGHT or FULL join; JoinOp sets the flag while the FROM clause
    // is read.
    TSwitchScope rightJoin(m_rightJoin, false);
    if (AcceptSym(symSELECT)) {
        if (AcceptSym(symALL)) {
            core->All = true;
        } else if (AcceptSym(symDISTINCT)) {
            core->Distinct = true;
        }
        core->Columns.Add(ResultColumn());
        while (la() == symComma && !m_stopped) {
            Get();
            core->Columns.Add(ResultColumn());
        }
        if (AcceptSym(symFROM)) {
            core->SetJoinSource(JoinClause());
        }
        // A column reference is named after the column it reads, however it is spelled, so it
        // may be written in the usual form. Not so a name that a RIGHT or FULL join merges
        // from both sides: SQLite reads it as a function of the two, named as written.
        for (auto &column : core->Columns)
            if (column->Expr() && IsColumnReference(*column->Expr(), m_rightJoin))
                column->ExprSource.clear();
        if (AcceptSym(symWHERE)) {
            core->SetWhere(Expr());
        }
        if (AcceptSym(symGROUP)) {
            ExpectSym(symBY);
            core->GroupByTerms.Add(Expr());
            while (la() == symComma && !m_stopped) {
                Get();
                core->GroupByTerms.Add(Expr());
            }
        }
        // HAVING without GROUP BY makes the whole result one group.
        if (AcceptSym(symHAVING)) {
            core->SetHaving(Expr());
        }
        if (WindowClauseFollows()) {
            Get();
            for (;;) {
                // The name precedes the definition in the text, but WindowDefn creates the node,
                // so the name is held until the node exists.
                const QString name = IdentName();
                ExpectSym(symAS);
                std::unique_ptr<TWindowDefn> window = WindowDefn();
                window->Name = name;
                core->WindowDefns.Add(std::move(window));
                if (la() != symComma || m_stopped)
                    break;
                Get();
            }
        }
    } else if (AcceptSym(symVALUES)) {
        for (;;) {
            core->Values.emplace_back();
            // The reference stays valid while the row is filled, as the next row is appended only
            // in the next turn of the loop.
            TExprList &row = core->Values.back();
            ExpectSym(symOpenParen);
            row.Add(Expr());
            while (la() == symComma && !m_stopped) {
                Get();
                row.Add(Expr());
            }
            ExpectSym(symCloseParen);
            if (la() != symComma || m_stopped)
                break;
            Get();
        }
    } else {
        Error(errSelectCore);
    }
    return core;
}

std::unique_ptr<TResultColumn> TSQLiteBaseParser::TRules::ResultColumn()
{
    auto column = std::make_unique<TResultColumn>();
    const int start = scanner().NextSymbol().Pos;
    // Reports the missing column of "SELECT FROM t" at FROM itself, before Expr tries to read it.
    if (la() == symFROM)
        Error(symIdent);
    if (AcceptSym(symStar)) {
        column->All = true;
        return column;
    }
    bool tableStar = false;
    if (IdentLike()) {
        // "t.*" and "t.a" differ only at the third symbol, so two symbols behind the name are
        // examined before one of the two forms is chosen.
        const TPeek peek = Peek(2);
        tableStar = peek.sym[0] == symPoint && peek.sym[1] == symStar;
    }
    if (tableStar) {
        column->TableName = IdentName();
        Get(); // "."
        Get(); // "*"
        column->All = true;
    } else {
        column->SetExpr(Expr());
        // Taken before ResultAlias, which moves the lookahead past the alias; the alias would then
        // become part of the text.
        column->ExprSource = NameSource(start);
    }
    ResultAlias(column->ColumnAlias, column->UseAs);
    // An explicit alias already names the column, so the source text is not needed to preserve its
    // name.
    if (!column->ColumnAlias.isEmpty())
        column->ExprSource.clear();
    return column;
}

std::unique_ptr<TOrderingTerm> TSQLiteBaseParser::TRules::OrderingTerm()
{
    auto term = std::make_unique<TOrderingTerm>();
    // While the flag is off, Expr leaves a COLLATE behind the expression unread, and it is stored
    // as the collation of the term. The old value is put back because ordering terms also occur
    // inside expressions, as in a window definition.
    const bool accept = m_acceptCollation;
    m_acceptCollation = false;
    term->SetExpr(Expr());
    m_acceptCollation = accept;
    if (AcceptSym(symCOLLATE)) {
        term->Collate = IdentName();
    }
    if (la() == symASC || la() == symDESC) {
        Get();
        term->OrderDir = LexString();
    }
    // NULLS FIRST / NULLS LAST: plain words, not keywords of the grammar.
    if (la() == symIdent && LookAheadName() == QLatin1String("NULLS")) {
        Get();
        QString nulls = LexString();
        if (la() == symIdent
            && (LookAheadName() == QLatin1String("FIRST") || LookAheadName() == QLatin1String("LAST"))) {
            Get();
            nulls += QLatin1Char(' ') + LexString();
        } else {
            Error(symIdent);
        }
        term->Nulls = nulls;
    }
    return term;
}

std::unique_ptr<TJoinSource> TSQLiteBaseParser::TRules::JoinClause()
{
    auto source = std::make_unique<TJoinSource>();
    // A join constraint relates a source to those before it, so ON and USING are looked for only
    // from the second source on.
    source->SetSingleSource(TableOrSubquery());
    // The joins form a flat list in reading order. Grouping by parentheses shows up as a nested
    // TJoinSource inside a single source.
    while ((la() == symComma || IsJoinKeyword(la())) && !m_stopped) {
        const QString op = JoinOp();
        std::unique_ptr<TSingleSource> single = TableOrSubquery();
        std::unique_ptr<TJoinConstraint> constraint;
        if (la() == symON || la() == symUSING) {
            constraint = std::make_unique<TJoinConstraint>();
            Get();
            constraint->Kind = LexString();
            // The word just consumed decides: ON takes one expression, USING a list of names in
            // parentheses.
            if (LexName() == QLatin1String("ON")) {
                constraint->SetExpr(Expr());
            } else {
                ExpectSym(symOpenParen);
                NameList(constraint->Columns);
                ExpectSym(symCloseParen);
            }
        }
        source->Joins.Add(std::make_unique<TJoinItem>(op, std::move(constraint), std::move(single)));
    }
    return source;
}

QString TSQLiteBaseParser::TRules::JoinOp()
{
    if (AcceptSym(symComma)) {
        return QStringLiteral(",");
    }
    if (!IsJoinKeyword(la())) {
        Error(errJoinOp);
        return QString();
    }
    // Up to three join words in any order, as SQLite reads them ("LEFT NATURAL JOIN"), then
    // refused as SQLite refuses them: INNER or CROSS with an outer join, or OUTER alone.
    enum { Inner = 1, Natural = 2, Left = 4, Right = 8, Outer = 16 };
    QStringList words;
    int kind = 0;
    while (la() != symJOIN && IsJoinKeyword(la()) && words.size() < 3) {
        switch (la()) {
        case symNATURAL: kind |= Natural; break;
        case symLEFT: kind |= Left | Outer; break;
        case symRIGHT: kind |= Right | Outer; break;
        case symFULL: kind |= Left | Right | Outer; break;
        case symOUTER: kind |= Outer; break;
        default: kind |= Inner; break; // INNER, CROSS
        }
        Get();
        words << LexString();
    }
    // FULL sets this bit as well. SelectCore uses the flag to keep the written name of columns
    // merged from both sides.
    if (kind & Right)
        m_rightJoin = true;
    // LEFT gives 4 + 16 = 20 and passes. INNER LEFT gives 21, which holds both Inner and Outer and
    // is refused. OUTER alone gives 16, without a Left or Right bit, and is refused too. NATURAL
    // adds 2, which neither test looks at.
    if (la() != symJOIN || (kind & (Inner | Outer)) == (Inner | Outer)
        || (kind & (Left | Right | Outer)) == Outer)
        Error(errJoinOpNatural);
    if (ExpectSym(symJOIN))
        words << LexString();
    return words.join(QLatin1Char(' '));
}

// Reads one source of a FROM clause: a parenthesised query or join, a table function, or a table
// with its hint. It returns a node even after an error, so JoinClause can store the result without
// a null check.
std::unique_ptr<TSingleSource> TSQLiteBaseParser::TRules::TableOrSubquery()
{
    TNestingGuard guard(*this);
    if (!guard)
        return std::make_unique<TSingleSourceTable>();
    // The stops function differs per kind of source, since a table may be followed by INDEXED BY
    // or NOT INDEXED and a subquery may not.
    auto readAlias = [&](QString &alias, bool &useAs, bool (*stops)(int)) {
        if (AcceptSym(symAS)) {
            useAs = true;
            alias = IdentName();
        } else if (IdentLike() && !stops(la()) && !WindowClauseFollows()) {
            alias = IdentName();
        }
    };
    if (AcceptSym(symOpenParen)) {
        auto source = std::make_unique<TSingleSourceSelect>();
        // A second parenthesis or a name starts a join in parentheses, as in "((SELECT 1) JOIN b)"
        // or "(a JOIN b)"; SELECT, VALUES and WITH start a subquery.
        if (la() == symOpenParen || startsQuery(la())) {
            if (la() == symOpenParen)
                source->SetJoinSource(JoinClause());
            else
                source->SetSelectStmt(QueryStmt());
        } else if (IdentLike() && !IsJoinKeyword(la())) {
            source->SetJoinSource(JoinClause());
        } else {
            Error(symIdent);
            return source;
        }
        ExpectSym(symCloseParen);
        readAlias(source->SelectAlias, source->UseAs, stopsSubqueryAlias);
        return source;
    }
    if (IdentLike()) {
        // Three symbols behind the name separate "t", "main.t", "f(" and "main.f(". For "main.f("
        // they are the point, a name and the opening parenthesis.
        const TPeek peek = Peek(3);
        const bool call = peek.sym[0] == symOpenParen;
        const bool qualifiedCall = peek.sym[0] == symPoint && peek.identLike[1]
                                   && peek.sym[2] == symOpenParen;
        if (call || qualifiedCall) {
            auto source = std::make_unique<TSingleSourceFunction>();
            if (qualifiedCall) {
                source->DatabaseName = IdentName();
                Get(); // "."
            }
            // The call alone: a word after it is its alias, also one that is an operator
            // elsewhere ("json_each('[1]') like").
            auto call = std::make_unique<TExpr>();
            FunctionCall(*call);
            source->SetExpr(std::move(call));
            readAlias(source->FunctionAlias, source->UseAs, stopsTableAlias);
            return source;
        }
        auto source = std::make_unique<TSingleSourceTable>();
        QualifiedName(source->DatabaseName, source->TableName);
        readAlias(source->TableAlias, source->UseAs, stopsTableAlias);
        if (AcceptSym(symINDEXED)) {
            ExpectSym(symBY);
            source->IndexedBy = IdentName();
        } else if (AcceptSym(symNOT)) {
            ExpectSym(symINDEXED);
            source->NotIndexed = true;
        }
        return source;
    }
    Error(symIdent);
    return std::make_unique<TSingleSourceTable>();
}

// The target of UPDATE and DELETE is stricter than a source in FROM: neither a subquery nor a
// function call is read, and the alias requires AS.
std::unique_ptr<TQualifiedTableName> TSQLiteBaseParser::TRules::QualifiedTableName()
{
    auto name = std::make_unique<TQualifiedTableName>();
    QualifiedName(name->DatabaseName, name->TableName);
    if (AcceptSym(symAS)) {
        name->Alias = IdentName();
    }
    if (AcceptSym(symINDEXED)) {
        ExpectSym(symBY);
        name->IndexedBy = IdentName();
    } else if (AcceptSym(symNOT)) {
        ExpectSym(symINDEXED);
        name->NotIndexed = true;
    }
    return name;
}

// [WHERE expr] [RETURNING ...] [ORDER BY ...] [LIMIT ...]: the end of UPDATE and DELETE.
template <class Stmt>
void TSQLiteBaseParser::TRules::DataChangeTail(Stmt &stmt)
{
    // Stmt is TUpdateStmt or TDeleteStmt. Both declare these members themselves, without a common
    // base for them, so the rule is a template that relies on equal names.
    if (AcceptSym(symWHERE)) {
        stmt.SetWhereExpression(Expr());
    }
    if (la() == symRETURNING)
        stmt.SetReturningClause(ReturningClause());
    OrderingTerms(stmt.OrderingTerms);
    std::unique_ptr<TExpr> limitExpr, offsetExpr;
    LimitClause(stmt.Limit, stmt.Offset, limitExpr, offsetExpr);
    stmt.SetLimitExpr(std::move(limitExpr));
    stmt.SetOffsetExpr(std::move(offsetExpr));
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::UpdateStmt()
{
    auto stmt = std::make_unique<TUpdateStmt>();
    if (ExpectSym(symUPDATE))
        stmt->UpdateKind = LexString();
    if (AcceptSym(symOR)) {
        // The action is appended as in InsertStmt, giving for instance "UPDATE OR IGNORE".
        stmt->UpdateKind += QLatin1Char(' ') + LexString();
        const QString action = ConflictAction(errUpdateStmt);
        if (!action.isEmpty())
            stmt->UpdateKind += QLatin1Char(' ') + action;
    }
    stmt->SetQualifiedTableName(QualifiedTableName());
    ExpectSym(symSET);
    stmt->UpdateList.Add(UpdateItem());
    while (la() == symComma && !m_stopped) {
        Get();
        stmt->UpdateList.Add(UpdateItem());
    }
    // FROM comes after the assignments and before WHERE, so it is read before the tail that UPDATE
    // shares with DELETE.
    if (AcceptSym(symFROM)) {
        stmt->SetJoinSource(JoinClause());
    }
    DataChangeTail(*stmt);
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::TRules::DeleteStmt()
{
    auto stmt = std::make_unique<TDeleteStmt>();
    ExpectSym(symDELETE);
    ExpectSym(symFROM);
    stmt->SetQualifiedTableName(QualifiedTableName());
    DataChangeTail(*stmt);
    return stmt;
}

std::unique_ptr<TUpdateItem> TSQLiteBaseParser::TRules::UpdateItem()
{
    auto item = std::make_unique<TUpdateItem>();
    if (AcceptSym(symOpenParen)) {
        NameList(item->Columns);
        ExpectSym(symCloseParen);
        item->UseColumnList = true;
    } else {
        item->Columns << IdentName();
        item->UseColumnList = false;
    }
    ExpectSym(symEqual);
    // One expression covers the right side in both forms: in "(a, b) = (1, 2)" the parenthesised
    // list is a single row value. Items read here thus hold exactly one value, which is what the
    // writer demands of an item without a column list.
    item->Values.Add(Expr());
    return item;
}

std::unique_ptr<TUpsertClause> TSQLiteBaseParser::TRules::UpsertClause()
{
    auto clause = std::make_unique<TUpsertClause>();
    ExpectSym(symON);
    ExpectSym(symCONFLICT);
    if (AcceptSym(symOpenParen)) {
        IndexedColumns(clause->IndexedColumns);
        ExpectSym(symCloseParen);
        // Conditions can stand in two places. "ON CONFLICT (a) WHERE b > 0 DO UPDATE SET c = 1
        // WHERE d = 2" puts b > 0 here, where it helps to pick a partial index, and d = 2 into
        // UpdateWhereExpr, where it filters the rows to update.
        if (AcceptSym(symWHERE)) {
            clause->SetConflictWhereExpr(Expr());
        }
    }
    ExpectSym(symDO);
    if (AcceptSym(symNOTHING)) {
        clause->Nothing = true;
    } else if (AcceptSym(symUPDATE)) {
        clause->Nothing = false;
        ExpectSym(symSET);
        clause->UpdateList.Add(UpdateItem());
        while (la() == symComma && !m_stopped) {
            Get();
            clause->UpdateList.Add(UpdateItem());
        }
        if (AcceptSym(symWHERE)) {
            clause->SetUpdateWhereExpr(Expr());
        }
    } else {
        Error(errUpsertClause);
    }
    return clause;
}

std::unique_ptr<TReturningClause> TSQLiteBaseParser::TRules::ReturningClause()
{
    auto clause = std::make_unique<TReturningClause>();
    ExpectSym(symRETURNING);
    for (;;) {
        auto term = std::make_unique<TReturningTerm>();
        if (AcceptSym(symStar)) {
            term->All = true;
        } else {
            const int start = scanner().NextSymbol().Pos;
            term->SetExpr(Expr());
            // Taken before the alias is read, as in ResultColumn, but stored only if the term
            // turns out to have no alias and to be more than a plain column.
            const QString source = NameSource(start);
            ResultAlias(term->ColumnAlias, term->UseAs);
            if (term->ColumnAlias.isEmpty() && !IsColumnReference(*term->Expr(), false))
                term->ExprSource = source;
        }
        clause->ReturningTerms.Add(std::move(term));
        if (la() != symComma || m_stopped)
            break;
        Get();
    }
    return clause;
}

// ---- table definitions ---------------------------------------------------------------------

std::unique_ptr<TColumnDef> TSQLiteBaseParser::TRules::ColumnDef()
{
    auto column = std::make_unique<TColumnDef>();
    // The last constraint name counts within one column; kept longer, it would name an unnamed
    // CHECK of the next column.
    m_lastConstraintName.clear();
    column->ColumnName = IdentName();
    // SQLite allows a column without a type, as in "id PRIMARY KEY", so the type is read only if a
    // word that can belong to one follows.
    if (TypeNameContinues())
        TypeName(*column);
    while (startsColumnConstraint(la()) && !m_stopped)
        ColumnConstraint(*column);
    return column;
}

// Called for a key on a column and for a key of the table, so "(a PRIMARY KEY, PRIMARY KEY (b))"
// is caught as well. SqlStmt sets the counter back to zero.
void TSQLiteBaseParser::TRules::CountPrimaryKey()
{
    // SQLite refuses a table with more than one primary key; the model holds only one, so a
    // second would be merged into the first or dropped when written back.
    if (++m_primaryKeys > 1)
        Error(errNotExpected);
}

bool TSQLiteBaseParser::TRules::TypeNameContinues()
{
    // The join words serve as names, but never as words of a type.
    if (IsJoinKeyword(la()))
        return false;
    // "a INT GENERATED ALWAYS AS (1)" ends the type before GENERATED, while in "a INT GENERATED"
    // the word becomes part of it.
    if (la() == symGENERATED) // a word of the type unless GENERATED ALWAYS AS follows
        return PeekSymbol(1) != symALWAYS;
    return IdentLike()
           && !IsSymbolOneOf(la(), {symCONSTRAINT, symREFERENCES, symUNIQUE, symNOT, symNULL, symPRIMARY,
                              symCHECK, symDEFAULT, symCOLLATE, symAS});
}

void TSQLiteBaseParser::TRules::TypeName(TColumnDef &column)
{
    TTypeName &type = column.TypeName();
    const int start = scanner().NextSymbol().Pos;
    type.Names << IdentName();
    while (TypeNameContinues())
        type.Names << IdentName();
    // SQLite takes a trailing "ALWAYS", and then "GENERATED", off a declared type of 16 or more
    // characters as written (so that "INT GENERATED ALWAYS AS (...)" declares INT), counting
    // blanks and comments between the words. The words are written back one blank apart, so
    // the type keeps only what SQLite keeps of it.
    if (la() != symOpenParen) {
        auto isSpace = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
        auto dropWord = [&](QString &raw, QLatin1String word) {
            // At least one word of the type always stays. Both the source text and the last name
            // must match: a quoted "always" ends in its quote in the source text and is kept.
            if (type.Names.size() < 2 || raw.size() < qsizetype(word.size())
                || !raw.endsWith(word, Qt::CaseInsensitive)
                || type.Names.last().compare(word, Qt::CaseInsensitive) != 0)
                return false;
            raw.chop(word.size());
            // The blanks before the dropped word go too, so that the next comparison sees the
            // preceding word at the end of the text.
            while (!raw.isEmpty() && isSpace(raw.back()))
                raw.chop(1);
            type.Names.removeLast();
            return true;
        };
        QString raw = SourceText(start, SymbolEnd(scanner().CurrentSymbol()));
        // "LONG VARCHAR ALWAYS" has 19 characters and becomes LONG VARCHAR; "INT ALWAYS" has 10
        // and stays as it is. The second limit, 9, is the length of "generated".
        if (raw.size() >= 16 && dropWord(raw, QLatin1String("always")) && raw.size() >= 9)
            dropWord(raw, QLatin1String("generated"));
    }
    if (AcceptSym(symOpenParen)) {
        // "DECIMAL(10, -2)" stores the size 10 and the scale -2 as text, signs included.
        type.Size = SignedNumber();
        type.Precision = type.Size;
        if (AcceptSym(symComma)) {
            type.Scale = SignedNumber();
        }
        ExpectSym(symCloseParen);
    }
}

// Sign and digits are joined without the blank that may separate them, so "- 5" becomes "-5".
// Without a number the error is reported and the text holds the sign at most.
QString TSQLiteBaseParser::TRules::SignedNumber()
{
    QString text;
    if (la() == symPlus || la() == symMinus) {
        Get();
        text = LexString();
    }
    if (isNumber(la())) {
        Get();
        text += LexString();
    } else {
        Error(errSignedNumber);
    }
    return text;
}

// ON is mandatory here, so callers with an optional clause test la() for it first.
QString TSQLiteBaseParser::TRules::ConflictClause()
{
    ExpectSym(symON);
    ExpectSym(symCONFLICT);
    return ConflictAction(errConflictClause);
}

void TSQLiteBaseParser::TRules::ColumnConstraint(TColumnDef &column)
{
    QString name;
    if (AcceptSym(symCONSTRAINT)) {
        name = IdentName();
        // Remembered even when a constraint follows, so in "a CONSTRAINT c1 NOT NULL CHECK (a >
        // 0)" the CHECK is named c1 as well.
        m_lastConstraintName = name;
        // A name may stand alone ("a CONSTRAINT c1"): it names nothing itself.
        if (!startsColumnConstraint(la()) || la() == symCONSTRAINT
            || la() == symDEFERRABLE || (la() == symNOT && PeekSymbol(1) == symDEFERRABLE))
            return;
    }
    // SQLite gives an unnamed CHECK the last name read in its column, also one that stood alone.
    if (la() == symCHECK && name.isEmpty())
        name = m_lastConstraintName;
    // A DEFERRABLE clause of its own applies to the REFERENCES clause read last in the table,
    // whichever column it belongs to; without one SQLite ignores it.
    if (la() == symDEFERRABLE || (la() == symNOT && PeekSymbol(1) == symDEFERRABLE)) {
        // Takes up the clause when the statement has had no REFERENCES yet: it must still be
        // consumed and checked, but its result is thrown away.
        TForeignKeyClause ignored;
        DeferrableClause(m_lastForeignKey ? *m_lastForeignKey : ignored);
        return;
    }
    switch (la()) {
    case symPRIMARY:
        CountPrimaryKey();
        Get();
        ExpectSym(symKEY);
        column.ConstraintOrder << TConstraintKind::PrimaryKey;
        column.PrimaryKey = true;
        column.PrimaryKeyConstraintName = name;
        if (la() == symASC || la() == symDESC) {
            Get();
            column.PrimaryKeyOrderDir = LexString();
        }
        if (la() == symON)
            column.PrimaryKeyConflictClause = ConflictClause();
        if (AcceptSym(symAUTOINCREMENT)) {
            column.PrimaryKeyAutoincrement = true;
        }
        break;
    case symNOT:
        Get();
        ExpectSym(symNULL);
        column.ConstraintOrder << TConstraintKind::Null;
        column.NotNull = true;
        column.NotNullConstraintName = name;
        // The parser never leaves both flags set. NOT NULL clears Null here, and the NULL case
        // below sets it only without NOT NULL, so NOT NULL prevails in either order.
        column.Null = false;
        // The last NOT NULL decides how a conflict is handled, also when it names none.
        column.NotNullConflictClause = la() == symON ? ConflictClause() : QString();
        break;
    case symNULL: {
        Get();
        column.ConstraintOrder << TConstraintKind::Null;
        // Its name still names an unnamed CHECK after it.
        if (!column.NotNull && !name.isEmpty())
            column.NotNullConstraintName = name;
        column.Null = !column.NotNull;
        // SQLite ignores the conflict clause of NULL; it is kept only while there is no
        // NOT NULL whose clause it would overwrite.
        const QString conflict = la() == symON ? ConflictClause() : QString();
        if (!column.NotNull)
            column.NotNullConflictClause = conflict;
        break;
    }
    case symUNIQUE:
        Get();
        column.ConstraintOrder << TConstraintKind::Unique;
        column.Unique = true;
        column.UniqueConstraintName = name;
        if (la() == symON)
            column.UniqueConflictClause = ConflictClause();
        break;
    case symCHECK: {
        Get();
        auto check = std::make_unique<TCheckConstraint>(name);
        ExpectSym(symOpenParen);
        // The parentheses are consumed around the expression and are not part of it.
        check->SetExpr(Expr());
        ExpectSym(symCloseParen);
        column.ConstraintOrder << TConstraintKind::Check;
        column.CheckConstraints.Add(std::move(check));
        break;
    }
    case symDEFAULT:
        Get();
        column.ConstraintOrder << TConstraintKind::Default;
        column.DefaultConstraintName = name;
        switch (la()) {
        case symPlus:
        case symMinus:
            // SQLite takes a sign before any literal term, not only a number: DEFAULT -'hello',
            // DEFAULT +NULL, DEFAULT -x'01'.
            if (IsSymbolOneOf(PeekSymbol(1), {symStringLiteral, symBlobLiteral, symNULL, symCURRENT_TIME,
                                              symCURRENT_DATE, symCURRENT_TIMESTAMP})) {
                Get();
                const QString sign = LexString();
                TExpr literal;
                LiteralValue(literal);
                column.DefaultValue = sign + literal.Text();
                break;
            }
            column.DefaultValue = SignedNumber();
            break;
        case symIntegerLiteral:
        case symFloatingPointLiteral:
            column.DefaultValue = SignedNumber();
            break;
        case symStringLiteral:
        case symBlobLiteral:
        case symNULL:
        case symCURRENT_TIME:
        case symCURRENT_DATE:
        case symCURRENT_TIMESTAMP: {
            // LiteralValue fills a temporary node of which only the text is kept, since a default
            // is stored as a value and not as an expression.
            TExpr literal;
            LiteralValue(literal);
            column.DefaultValue = literal.Text();
            break;
        }
        case symOpenParen: {
            Get();
            // Inside its parentheses a COLLATE can only belong to the default value.
            const bool accept = m_acceptCollation;
            m_acceptCollation = true;
            std::unique_ptr<TExpr> expr = Expr();
            m_acceptCollation = accept;
            ExpectSym(symCloseParen);
            // A parenthesised signed literal keeps its form "(-1)", "(-'x')", the form in which
            // the writer wraps a signed default, so writing and reading back agree.
            const TSQLBaseItemList &items = expr->Items();
            // Exactly two items, a sign and a literal, count as a signed literal. An item of
            // another class makes the cast null, and "(1 - 2)" fails on its number of items; both
            // take the general path.
            const auto *sign = items.Count() == 2 ? dynamic_cast<const TSQLItem *>(items[0]) : nullptr;
            const auto *literal = sign ? dynamic_cast<const TSQLItem *>(items[1]) : nullptr;
            const auto isLiteral = [](const TSQLItem &item) {
                switch (item.SQLToken) {
                case stIntegerLiteral:
                case stFloatingPointLiteral:
                case stStringLiteral:
                case stBlobLiteral:
                    return true;
                case stIdentifier: // a string where a name may stand is read as one
                    return item.Value.startsWith(QLatin1Char('\''));
                case stKeyword:
                    for (const char *word : {"NULL", "CURRENT_TIME", "CURRENT_DATE", "CURRENT_TIMESTAMP"})
                        if (item.Value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
                            return true;
                    return false;
                default:
                    return false;
                }
            };
            // For "(-1)" the items are the operator "-" and the integer 1, which are joined to
            // "(-1)" with no blank between them.
            if (sign && literal && sign->SQLToken == stOperator
                && (sign->Value == QLatin1String("-") || sign->Value == QLatin1String("+")) && isLiteral(*literal))
                column.DefaultValue = QLatin1Char('(') + sign->Value + literal->Text() + QLatin1Char(')');
            else
                column.DefaultValue = QLatin1Char('(') + expr->Text() + QLatin1Char(')');
            break;
        }
        case symTRUE:
        case symFALSE:
            Get();
            // Stored as a bool, unlike the other defaults, which are text. Whoever reads
            // DefaultValue can thus tell TRUE from the string 'TRUE'.
            column.DefaultValue = (LexName() == QLatin1String("TRUE"));
            break;
        default:
            // A bare word, also one that is a keyword elsewhere (DEFAULT key): SQLite stores it
            // as a text value, written as it stands.
            if (la() != symStringLiteral && IdentLike()) {
                Get();
                column.DefaultValue = LexString();
            } else {
                Error(errColumnConstraintDefault);
            }
            break;
        }
        break;
    case symCOLLATE:
        Get();
        column.ConstraintOrder << TConstraintKind::Collate;
        column.CollateConstraintName = name;
        column.CollateValue = IdentName();
        break;
    case symGENERATED:
    case symAS: {
        // SQLite fails on a second generated clause; one kept alone would succeed.
        if (!column.GeneratedExpr.isEmpty())
            Error(errColumnConstraint);
        if (AcceptSym(symGENERATED)) {
            ExpectSym(symALWAYS);
        }
        ExpectSym(symAS);
        ExpectSym(symOpenParen);
        std::unique_ptr<TExpr> expr = Expr();
        ExpectSym(symCloseParen);
        column.ConstraintOrder << TConstraintKind::Generated;
        column.GeneratedConstraintName = name;
        // Only the text is kept, without its parentheses, so the writer has to add them again.
        column.GeneratedExpr = expr->Text();
        // Any word here is the storage to SQLite, GENERATED too ("AS (1) GENERATED ALWAYS ..."
        // is refused at ALWAYS); one other than STORED or VIRTUAL fails the column, and is
        // kept so that the written text fails too.
        if (la() != symStringLiteral && IdentLike()) {
            Get();
            column.GeneratedStorage = LexString();
        }
        break;
    }
    case symREFERENCES: {
        auto foreignKey = std::make_unique<TForeignKeyColumnConstraint>(name);
        // ForeignKeyClause also records the clause in m_lastForeignKey. Moving the constraint into
        // the list leaves the clause object where it is, so that pointer stays usable.
        foreignKey->SetForeignKeyClause(ForeignKeyClause());
        column.ConstraintOrder << TConstraintKind::ForeignKey;
        column.ForeignKeys.Add(std::move(foreignKey));
        break;
    }
    default:
        Error(errColumnConstraint);
        break;
    }
}

void TSQLiteBaseParser::TRules::TableConstraint(TCreateTableStmt &table)
{
    QString name;
    if (AcceptSym(symCONSTRAINT)) {
        name = IdentName();
        // A name alone names nothing: "CREATE TABLE q(a, CONSTRAINT c1)".
        if (IsSymbolOneOf(la(), {symComma, symCloseParen, symCONSTRAINT}))
            return;
    }
    switch (la()) {
    case symPRIMARY:
        // Called before PRIMARY is consumed, so a second key is reported with PRIMARY as the
        // lookahead.
        CountPrimaryKey();
        Get();
        ExpectSym(symKEY);
        table.ConstraintOrder << TConstraintKind::PrimaryKey;
        table.PrimaryKeyConstraintName = name;
        ExpectSym(symOpenParen);
        IndexedColumns(table.PrimaryKeyColumns);
        // SQLite takes AUTOINCREMENT after the columns of a table's key too.
        table.PrimaryKeyAutoincrement = AcceptSym(symAUTOINCREMENT);
        ExpectSym(symCloseParen);
        if (la() == symON)
            table.PrimaryKeyConflictClause = ConflictClause();
        break;
    case symUNIQUE: {
        Get();
        auto unique = std::make_unique<TUniqueTableConstraint>(name);
        ExpectSym(symOpenParen);
        IndexedColumns(unique->Columns);
        ExpectSym(symCloseParen);
        if (la() == symON)
            unique->ConflictClause = ConflictClause();
        table.ConstraintOrder << TConstraintKind::Unique;
        table.UniqueConstraints.Add(std::move(unique));
        break;
    }
    case symCHECK: {
        Get();
        auto check = std::make_unique<TCheckConstraint>(name);
        ExpectSym(symOpenParen);
        check->SetExpr(Expr());
        ExpectSym(symCloseParen);
        table.ConstraintOrder << TConstraintKind::Check;
        table.CheckConstraints.Add(std::move(check));
        break;
    }
    case symFOREIGN: {
        Get();
        ExpectSym(symKEY);
        auto foreignKey = std::make_unique<TForeignKeyTableConstraint>(name);
        ExpectSym(symOpenParen);
        // The number of child columns is not compared with the number of parent columns here.
        NameList(foreignKey->Columns);
        ExpectSym(symCloseParen);
        foreignKey->SetForeignKeyClause(ForeignKeyClause());
        table.ConstraintOrder << TConstraintKind::ForeignKey;
        table.ForeignKeys.Add(std::move(foreignKey));
        break;
    }
    default:
        Error(errTableConstraint);
        break;
    }
}

std::unique_ptr<TForeignKeyClause> TSQLiteBaseParser::TRules::ForeignKeyClause()
{
    auto clause = std::make_unique<TForeignKeyClause>();
    ExpectSym(symREFERENCES);
    clause->ParentTable = IdentName();
    // The parent columns are optional; an empty list refers to the primary key of the parent
    // table.
    if (AcceptSym(symOpenParen)) {
        NameList(clause->ParentColumns);
        ExpectSym(symCloseParen);
    }
    // The rules may come in any order and number. ProcessRule files each under its kind, so a
    // repeated ON DELETE replaces the earlier one.
    while ((la() == symON || la() == symMATCH) && !m_stopped)
        clause->ProcessRule(ForeignKeyRule());
    clause->Deferrable.clear();
    clause->Initially.clear();
    // NOT alone decides nothing: in "REFERENCES p NOT NULL" it starts the next column constraint
    // and must stay unread.
    if (la() == symDEFERRABLE || (la() == symNOT && PeekSymbol(1) == symDEFERRABLE))
        DeferrableClause(*clause);
    // A plain pointer to a node that the returned unique_ptr owns. It lets a DEFERRABLE clause
    // that stands apart reach this clause, and it holds until SqlStmt clears it or the next
    // REFERENCES replaces it.
    m_lastForeignKey = clause.get();
    return clause;
}

TForeignKeyRule TSQLiteBaseParser::TRules::ForeignKeyRule()
{
    TForeignKeyRule rule;
    // A MATCH rule keeps this value; it carries an identifier and no action.
    rule.When = fkwUnknown;
    if (AcceptSym(symON)) {
        if (AcceptSym(symDELETE)) {
            rule.When = fkwOnDelete;
        } else if (AcceptSym(symUPDATE)) {
            rule.When = fkwOnUpdate;
        } else {
            Error(errForeignKeyRuleOn);
        }
        switch (la()) {
        case symSET:
            Get();
            if (AcceptSym(symNULL)) {
                // The actions are stored in fixed upper case, so "on delete set null" gives "SET
                // NULL" whatever the spelling was.
                rule.Action = QStringLiteral("SET NULL");
            } else if (AcceptSym(symDEFAULT)) {
                rule.Action = QStringLiteral("SET DEFAULT");
            } else {
                Error(errForeignKeyRuleSet);
            }
            break;
        case symCASCADE:
            Get();
            rule.Action = QStringLiteral("CASCADE");
            break;
        case symRESTRICT:
            Get();
            rule.Action = QStringLiteral("RESTRICT");
            break;
        case symNO:
            Get();
            ExpectSym(symACTION);
            rule.Action = QStringLiteral("NO ACTION");
            break;
        default:
            Error(errForeignKeyRuleAction);
            break;
        }
    } else if (AcceptSym(symMATCH)) {
        rule.MatchIdentifier = IdentName();
    } else {
        Error(errForeignKeyRule);
    }
    return rule;
}

void TSQLiteBaseParser::TRules::DeferrableClause(TForeignKeyClause &clause)
{
    if (AcceptSym(symNOT)) {
        ExpectSym(symDEFERRABLE);
        clause.Deferrable = QStringLiteral("NOT DEFERRABLE");
    } else if (AcceptSym(symDEFERRABLE)) {
        clause.Deferrable = QStringLiteral("DEFERRABLE");
    } else {
        Error(errDeferrable);
    }
    // INITIALLY is optional. Without it clause.Initially keeps its value, which matters when a
    // separate clause is applied to an earlier REFERENCES.
    if (AcceptSym(symINITIALLY)) {
        if (AcceptSym(symDEFERRED)) {
            clause.Initially = QStringLiteral("DEFERRED");
        } else if (AcceptSym(symIMMEDIATE)) {
            clause.Initially = QStringLiteral("IMMEDIATE");
        } else {
            Error(errDeferrableInitially);
        }
    }
}

std::unique_ptr<TIndexColumn> TSQLiteBaseParser::TRules::IndexedColumn()
{
    bool plainName = false;
    // CURRENT_TIMESTAMP and the like, TRUE and FALSE are values here, not columns; CAST and
    // RAISE start an expression.
    if (OperandStartsWithName()
        && !IsSymbolOneOf(la(), {symCURRENT_TIME, symCURRENT_DATE, symCURRENT_TIMESTAMP, symTRUE, symFALSE})) {
        // name [COLLATE x] [ASC|DESC] ("," | ")" | AUTOINCREMENT); anything else after
        // COLLATE x makes the column an expression: "a COLLATE nocase NOT NULL". A table's key
        // "PRIMARY KEY (id AUTOINCREMENT)" names its column like "PRIMARY KEY (id)".
        const TPeek peek = Peek(3);
        const int next = peek.sym[0] == symCOLLATE ? peek.sym[2] : peek.sym[0];
        plainName = IsSymbolOneOf(next, {symASC, symDESC, symCloseParen, symComma, symAUTOINCREMENT});
    }
    std::unique_ptr<TIndexColumn> column;
    if (plainName) {
        // A plain name is stored as ColumnName and leaves the expression unset, so users of the
        // node have to handle both forms.
        column = std::make_unique<TIndexColumn>();
        column->ColumnName = IdentName();
    } else {
        column = std::make_unique<TIndexColumn>(Expr(), QString(), QString(), QString());
    }
    if (AcceptSym(symCOLLATE)) {
        column->Collation = IdentName();
    }
    if (la() == symASC || la() == symDESC) {
        Get();
        column->OrderDir = LexString();
    }
    return column;
}

void TSQLiteBaseParser::TRules::IndexedColumns(TSQLOwningList<TIndexColumn> &columns)
{
    columns.Add(IndexedColumn());
    while (la() == symComma && !m_stopped) {
        Get();
        columns.Add(IndexedColumn());
    }
}

// Splits by commas at depth 0: "a, b(1, 2)" gives "a" and "b(1, 2)". Each argument runs from its
// first symbol to the end of its last, so inner comments and blanks survive and outer ones do not.
// Empty parentheses give one empty argument.
void TSQLiteBaseParser::TRules::ModuleArguments(QStringList &arguments)
{
    // Each argument reaches the module as its source text; only commas outside parentheses
    // separate arguments. The end of the text ends the list (the caller then misses ")").
    int depth = 0;
    int start = -1;
    int end = -1;
    for (;;) {
        const int sym = la();
        if (sym == symEOF || (sym == symCloseParen && depth == 0))
            break;
        if (sym == symComma && depth == 0) {
            arguments << SourceText(start, end);
            // Marks the next argument as not started; if no symbol follows before the next comma
            // or the end, SourceText turns the pair into an empty string.
            start = end = -1;
            Get();
            continue;
        }
        const TSymbolPosition &symbol = scanner().NextSymbol();
        if (start < 0)
            start = symbol.Pos;
        end = SymbolEnd(symbol);
        if (sym == symOpenParen)
            ++depth;
        else if (sym == symCloseParen)
            --depth;
        Get();
    }
    // The last argument has no comma behind it, so it is added after the loop.
    arguments << SourceText(start, end);
}

// ---- the object model's text parser --------------------------------------------------------

TSQLParseResult ParseSQLWithGrammar(const QString &text)
{
    // A new parser for each call, so one parse leaves nothing behind for the next.
    TSQLiteBaseParser parser;
    TSQLParseResult result;
    result.Successful = parser.ParseSQL(text);
    result.Listing = parser.ListStream();
    // The statements are taken out of the parser's list, from the front to keep their order,
    // because the parser and all it still owns end with this function. After an error the
    // statements read so far are passed on as well.
    while (!parser.SQLList().IsEmpty())
        result.Statements.Add(parser.SQLList().Extract(0));
    return result;
}

void InitializeSQLParser()
{
    // Registers the grammar as the object model's text parser. Model code that parses text depends
    // on it, so this has to run before such code is used, and FinalizeSQLParser takes the
    // registration back.
    SetSQLTextParser(ParseSQLWithGrammar);
}

void FinalizeSQLParser()
{
    SetSQLTextParser(nullptr);
}

} // namespace vmx
