#include "Vmx.SQLiteParser.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Parser.h"
#include "Vmx.SQLite3.CreateTableStmt.h"
#include "Vmx.SQLite3.SelectStmt.h"
#include "Vmx.SQLite3.UtilityStmts.h"
#include "Vmx.Tokenizer.h"

#include <algorithm>
#include <optional>
#include <mutex>
#include <utility>

namespace vmx {

namespace {

// ---- the cache -----------------------------------------------------------------------------

// One lock for the slots and the replacement index. Parsing happens outside it: a statement
// run on one thread must not wait for another thread's long script to parse.
std::mutex g_cacheMutex;
std::vector<std::shared_ptr<TSQLiteParser>> g_cache;
int g_replaceIndex = 0;
bool g_cacheActive = false;

std::shared_ptr<TSQLiteParser> findCached(const QString &text)
{
    for (const auto &parser : g_cache)
        if (parser->GetSQL() == text)
            return parser;
    return nullptr;
}

// Characters up to code 32 (blanks, line breaks, other control characters) off both ends.
QString trimControl(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

// ---- walking statements --------------------------------------------------------------------

const TSQLItem *leafItem(const TSQLBase *item)
{
    return dynamic_cast<const TSQLItem *>(item);
}

bool isLeafOf(const TSQLBase *item, std::initializer_list<TSQLToken> kinds)
{
    const TSQLItem *leaf = leafItem(item);
    return leaf && std::find(kinds.begin(), kinds.end(), leaf->SQLToken) != kinds.end();
}

// A result column whose value is a column of a source as it stands: nothing, or only names,
// dots and stars.
bool isPlainColumn(const TResultColumn &column)
{
    const TExpr *expr = column.Expr();
    if (!expr)
        return true;
    for (const auto &item : expr->Items())
        if (!isLeafOf(item.get(), {stIdentifier, stDot, stAll}))
            return false;
    return true;
}

void addSelectTables(const TSelectStmt &select, QStringList &list);

void addJoinSourceTables(const TJoinSource *join, QStringList &list);

void addSingleSourceTables(const TSingleSource *source, QStringList &list)
{
    if (auto *table = dynamic_cast<const TSingleSourceTable *>(source)) {
        list.append(QuoteObjectNameIfNeeded(table->DatabaseName, table->TableName));
    } else if (auto *sub = dynamic_cast<const TSingleSourceSelect *>(source)) {
        if (sub->JoinSource())
            addJoinSourceTables(sub->JoinSource(), list);
        else if (auto *inner = dynamic_cast<const TSelectStmt *>(sub->SelectStmt()))
            addSelectTables(*inner, list);
    } else if (auto *join = dynamic_cast<const TSingleSourceJoin *>(source)) {
        addJoinSourceTables(join->JoinSource(), list);
    }
}

void addJoinSourceTables(const TJoinSource *join, QStringList &list)
{
    if (!join)
        return;
    addSingleSourceTables(join->SingleSource(), list);
    for (const auto &item : join->Joins)
        addSingleSourceTables(item->SingleSource(), list);
}

void addSelectCoreTables(const TSelectCore *core, QStringList &list)
{
    if (!core)
        return;
    addJoinSourceTables(core->JoinSource(), list);
    if (const TExpr *where = core->Where())
        for (const auto &item : where->Items())
            if (auto *sub = dynamic_cast<const TSelectStmt *>(item.get()))
                addSelectTables(*sub, list);
}

void addSelectTables(const TSelectStmt &select, QStringList &list)
{
    addSelectCoreTables(select.SelectCore(), list);
    for (const auto &compound : select.CompoundSelectCores)
        addSelectCoreTables(compound->SelectCore(), list);
}

void addSelectCoreTableInfos(const TSelectCore *core, TTableInfoRecs &infos);

void addJoinSourceTableInfos(const TJoinSource *join, TTableInfoRecs &infos);

void addSingleSourceTableInfos(const TSingleSource *source, TTableInfoRecs &infos)
{
    if (auto *table = dynamic_cast<const TSingleSourceTable *>(source)) {
        TTableInfoRec info;
        info.DatabaseName = QuoteIdentifierIfNeededKeepEmpty(table->DatabaseName);
        info.TableName = QuoteIdentifierIfNeeded(table->TableName);
        if (!table->TableAlias.isEmpty())
            info.TableAlias = QuoteIdentifierIfNeeded(table->TableAlias);
        infos.push_back(std::move(info));
    } else if (auto *sub = dynamic_cast<const TSingleSourceSelect *>(source)) {
        if (auto *inner = dynamic_cast<const TSelectStmt *>(sub->SelectStmt()))
            addSelectCoreTableInfos(inner->SelectCore(), infos);
        addJoinSourceTableInfos(sub->JoinSource(), infos);
    } else if (auto *join = dynamic_cast<const TSingleSourceJoin *>(source)) {
        addJoinSourceTableInfos(join->JoinSource(), infos);
    }
}

void addJoinSourceTableInfos(const TJoinSource *join, TTableInfoRecs &infos)
{
    if (!join)
        return;
    addSingleSourceTableInfos(join->SingleSource(), infos);
    for (const auto &item : join->Joins)
        addSingleSourceTableInfos(item->SingleSource(), infos);
}

void addSelectCoreTableInfos(const TSelectCore *core, TTableInfoRecs &infos)
{
    if (core)
        addJoinSourceTableInfos(core->JoinSource(), infos);
}

int findTableInfo(const TTableInfoRecs &infos, const QString &schema, const QString &table)
{
    if (infos.size() == 1)
        return 0;
    if (table.isEmpty())
        return -1;
    const int count = int(infos.size());
    if (schema.isEmpty()) {
        for (int i = 0; i < count; ++i)
            if (SameIdentifier(infos[size_t(i)].TableAlias, table))
                return i;
        for (int i = 0; i < count; ++i)
            if (SameIdentifier(infos[size_t(i)].TableName, table))
                return i;
    }
    for (int i = 0; i < count; ++i)
        if (SameIdentifier(infos[size_t(i)].TableName, table)
            && SameIdentifier(infos[size_t(i)].DatabaseName, schema))
            return i;
    return -1;
}

// SQLite takes a quoted name before "(" as a function name too: "load_extension"('x.so').
bool isLoadExtensionName(const TTokenInfo &token)
{
    return token.InputSymbol == symIdent
           && SameTextAscii(UnquoteIdentifier(token.CurrentString), QLatin1StringView("load_extension"));
}

template <class Stmt>
const Stmt *stmtAs(const TSQLStmt *stmt)
{
    return dynamic_cast<const Stmt *>(stmt);
}

} // namespace

int AddFieldInfoRec(TFieldInfoRecs &recs)
{
    recs.emplace_back();
    return int(recs.size()) - 1;
}

// ---- the parser ----------------------------------------------------------------------------

class TSQLiteParser::TGrammar : public TSQLiteBaseParser
{
public:
    explicit TGrammar(TSQLiteParser &owner) : FOwner(owner) {}

protected:
    void Get() override;
    void DoBeforeParse() override;

private:
    TSQLiteParser &FOwner;
};

TSQLiteParser::TSQLiteParser() : FGrammar(std::make_unique<TGrammar>(*this)) {}

TSQLiteParser::~TSQLiteParser() = default;

TSQLiteParserRef TSQLiteParser::GetParser(const QString &SQL)
{
    const QString text = trimControl(SQL);
    {
        std::lock_guard lock(g_cacheMutex);
        if (auto parser = findCached(text))
            return parser;
    }
    auto parser = std::make_shared<TSQLiteParser>();
    parser->SetSQL(text);
    std::shared_ptr<TSQLiteParser> replaced; // freed after the lock is given back
    std::lock_guard lock(g_cacheMutex);
    if (!g_cacheActive)
        return parser;
    // Another thread may have parsed the same text meanwhile: one slot per text.
    if (auto cached = findCached(text))
        return cached;
    if (int(g_cache.size()) < CacheCapacity) {
        g_cache.push_back(parser);
    } else {
        g_replaceIndex = (g_replaceIndex + 1) % int(g_cache.size());
        // A new object in the slot: whoever holds the old one keeps its answers.
        replaced = std::exchange(g_cache[size_t(g_replaceIndex)], parser);
    }
    return parser;
}

void TSQLiteParser::TGrammar::DoBeforeParse()
{
    TSQLiteBaseParser::DoBeforeParse();
    FOwner.FLastPosition = -1;
    FOwner.FTokens.clear();
}

void TSQLiteParser::TGrammar::Get()
{
    TSQLiteBaseParser::Get();
    if (m_currentInputSymbol == symEOF)
        return;
    // Lookahead reads tokens and steps back; each is recorded the first time only.
    const TCocoRScanner &scanner = Scanner();
    const TSymbolPosition &symbol = scanner.NextSymbol();
    const int position = symbol.Pos / 2;
    if (position <= FOwner.FLastPosition)
        return;
    FOwner.FTokens.push_back({m_currentInputSymbol, scanner.GetName(symbol), scanner.GetString(symbol),
                              position, symbol.Len});
    FOwner.FLastPosition = position;
}

const TSQLStmtList &TSQLiteParser::SQLList() const
{
    return FGrammar->SQLList();
}

const TSQLStmtList &TSQLiteParser::GetSQLList() const
{
    return SQLList();
}

bool TSQLiteParser::GetSuccessful() const
{
    return FGrammar->GetSuccessful();
}

void TSQLiteParser::SetSQL(const QString &Value)
{
    if (Value == FSQL)
        return;
    FSQL = Value;
    FPreprocessedSQL = Value;
    FGrammar->ParseSQL(Value);
    if (FGrammar->Successful())
        return;
    // Shown to the user in place of a text that does not parse; the listing then numbers
    // the lines of the text the questions answer from.
    const QString rejoined = RejoinTokens(Value);
    if (rejoined == Value)
        return;
    FPreprocessedSQL = rejoined;
    FGrammar->ParseSQL(rejoined);
}

bool TSQLiteParser::IsBlank() const
{
    for (QChar c : FSQL)
        if (c.unicode() > 32)
            return false;
    return true;
}

const TSQLStmt *TSQLiteParser::FirstStmt() const
{
    if (IsBlank() || SQLList().IsEmpty())
        return nullptr;
    return SQLList().First();
}

QString TSQLiteParser::GetErrorMessage() const
{
    return FGrammar->ListStream();
}

QString TSQLiteParser::GetFriendlyErrorMessage() const
{
    return FriendlyErrorMessage(FGrammar->ListStream());
}

const TSQLStmt *TSQLiteParser::GetMainStmt() const
{
    const TSQLStmt *stmt = FirstStmt();
    while (auto *with = stmtAs<TWithStmt>(stmt))
        stmt = with->MainStmt();
    return stmt;
}

TSQLCommand TSQLiteParser::GetMainSQLCommand() const
{
    const TSQLStmt *stmt = GetMainStmt();
    return stmt ? stmt->SQLCommand : scUnknown;
}

TSQLCommand TSQLiteParser::GetSQLCommand() const
{
    const TSQLStmt *stmt = FirstStmt();
    return stmt ? stmt->SQLCommand : scUnknown;
}

bool TSQLiteParser::IsSelectSQL() const
{
    return GetMainSQLCommand() == scSelect;
}

bool TSQLiteParser::IsRollbackSQL() const
{
    return GetMainSQLCommand() == scRollback;
}

bool TSQLiteParser::IsAlterSQL() const
{
    return GetMainSQLCommand() == scAlterTable;
}

bool TSQLiteParser::IsExplainSQL() const
{
    return GetMainSQLCommand() == scExplain;
}

QString TSQLiteParser::GetOrderBy() const
{
    const auto *select = stmtAs<TSelectStmt>(FirstStmt());
    if (!select)
        return QString();
    QStringList terms;
    for (const auto &term : select->OrderingTerms)
        terms.append(term->Text());
    return terms.join(QLatin1String(", "));
}

bool TSQLiteParser::HasOrderBy() const
{
    if (IsBlank())
        return false;
    for (const auto &stmt : SQLList())
        if (auto *select = stmtAs<TSelectStmt>(stmt.get()); select && !select->OrderingTerms.IsEmpty())
            return true;
    return false;
}

bool TSQLiteParser::HasExpressionColumns() const
{
    if (IsBlank())
        return false;
    for (const auto &stmt : SQLList()) {
        auto *select = stmtAs<TSelectStmt>(stmt.get());
        if (!select || !select->SelectCore())
            continue;
        for (const auto &column : select->SelectCore()->Columns)
            if (!isPlainColumn(*column))
                return true;
    }
    return false;
}

void TSQLiteParser::GetTableNames(QStringList &List) const
{
    if (IsBlank())
        return;
    for (const auto &stmt : SQLList())
        if (auto *select = stmtAs<TSelectStmt>(stmt.get()))
            addSelectTables(*select, List);
}

QString TSQLiteParser::GetFirstTableName() const
{
    QStringList names;
    GetTableNames(names);
    return names.isEmpty() ? QString() : names.first();
}

int TSQLiteParser::GetTableCount() const
{
    QStringList names;
    GetTableNames(names);
    return int(names.size());
}

QString TSQLiteParser::GetSavepointName() const
{
    const TSQLStmt *stmt = FirstStmt();
    if (auto *savepoint = stmtAs<TSavepointStmt>(stmt))
        return savepoint->SavepointName;
    if (auto *release = stmtAs<TReleaseStmt>(stmt))
        return release->SavepointName;
    if (auto *rollback = stmtAs<TRollbackStmt>(stmt))
        return rollback->SavepointName;
    return QString();
}

QString TSQLiteParser::GetDatabaseName() const
{
    const TSQLStmt *stmt = FirstStmt();
    if (auto *attach = stmtAs<TAttachStmt>(stmt))
        return attach->DatabaseName;
    if (auto *detach = stmtAs<TDetachStmt>(stmt))
        return detach->DatabaseName;
    return QString();
}

QByteArray TSQLiteParser::GetEncryptionKey() const
{
    auto *attach = stmtAs<TAttachStmt>(FirstStmt());
    return attach ? attach->EncryptionKey : QByteArray();
}

bool TSQLiteParser::IsWithoutRowID() const
{
    auto *create = stmtAs<TCreateTableStmt>(FirstStmt());
    return create && create->WithoutRowid;
}

bool TSQLiteParser::IsStrict() const
{
    auto *create = stmtAs<TCreateTableStmt>(FirstStmt());
    return create && create->Strict;
}

bool TSQLiteParser::IsLoadExtension() const
{
    return std::any_of(FTokens.begin(), FTokens.end(), isLoadExtensionName);
}

bool TSQLiteParser::IsSimpleSelect() const
{
    if (IsBlank() || GetSQLCommand() != scSelect || HasExpressionColumns())
        return false;
    for (size_t i = 0; i < FTokens.size(); ++i) {
        const int sym = FTokens[i].InputSymbol;
        if (IsSymbolOneOf(sym, {TSQLiteBaseParser::UnionSymbol(), TSQLiteBaseParser::DistinctSymbol(), TSQLiteBaseParser::GroupSymbol(), TSQLiteBaseParser::IntersectSymbol(),
                                TSQLiteBaseParser::ExceptSymbol()}))
            return false;
        if (i > 0 && sym == TSQLiteBaseParser::SelectSymbol())
            return false;
    }
    return true;
}

void TSQLiteParser::SplitSelectStatement(QString &SelectClause, QString &SQLTail) const
{
    SelectClause.clear();
    SQLTail.clear();
    if (IsBlank() || GetSQLCommand() != scSelect)
        return;
    SelectClause = FPreprocessedSQL;
    for (const TTokenInfo &token : FTokens) {
        if (token.InputSymbol == TSQLiteBaseParser::FromSymbol()) {
            SelectClause = FPreprocessedSQL.left(token.Position);
            SQLTail = FPreprocessedSQL.mid(token.Position);
            return;
        }
    }
}

QString TSQLiteParser::PostProcessBuilderOutput() const
{
    // Cached parsers never change, so the removals are parsed by a parser of our own.
    TSQLiteParser parser;
    parser.SetSQL(FSQL);
    if (!parser.IsBlank() && parser.GetSQLCommand() == scSelect) {
        for (;;) {
            const TTokenInfoList &tokens = parser.FTokens;
            size_t found = tokens.size();
            for (size_t i = 0; i + 4 < tokens.size(); ++i) {
                if (tokens[i].InputSymbol == TSQLiteBaseParser::IdentSymbol()
                    && tokens[i + 1].InputSymbol == TSQLiteBaseParser::PointSymbol()
                    && tokens[i + 2].InputSymbol == TSQLiteBaseParser::IdentSymbol()
                    && tokens[i + 3].InputSymbol == TSQLiteBaseParser::PointSymbol()
                    && tokens[i + 4].InputSymbol == TSQLiteBaseParser::StarSymbol()) {
                    found = i;
                    break;
                }
            }
            if (found == tokens.size())
                break;
            QString text = parser.FPreprocessedSQL;
            text.remove(tokens[found].Position, tokens[found + 2].Position - tokens[found].Position);
            parser.SetSQL(text);
        }
    }
    return FormatSQLText(parser.FSQL);
}

void TSQLiteParser::GetParams(QStringList &Params) const
{
    if (IsBlank())
        return;
    for (const TTokenInfo &token : FTokens)
        if (token.InputSymbol == TSQLiteBaseParser::BindParamSymbol())
            Params.append(token.CurrentString);
}

void TSQLiteParser::GetFieldInfo(TFieldInfoRecs &FieldInfoRecs, TTableInfoRecs &TableInfoRecs) const
{
    FieldInfoRecs.clear();
    TableInfoRecs.clear();
    if (IsBlank() || SQLList().Count() != 1)
        return;
    auto *select = stmtAs<TSelectStmt>(SQLList().First());
    const TSelectCore *core = select ? select->SelectCore() : nullptr;
    if (!core)
        return;
    addSelectCoreTableInfos(core, TableInfoRecs);

    for (const auto &column : core->Columns) {
        QString columnName, tableName, schemaName;
        const TExpr *expr = column->Expr();
        const int count = expr ? expr->Items().Count() : 0;
        auto text = [&](int index) { return expr->Items()[index]->Text(); };
        auto nameAt = [&](int index) { return isLeafOf(expr->Items()[index], {stIdentifier}); };
        auto dotAt = [&](int index) { return isLeafOf(expr->Items()[index], {stDot}); };
        auto lastAt = [&](int index) {
            return isLeafOf(expr->Items()[index], {stIdentifier, stAll});
        };
        if (count == 0) {
            columnName = column->All ? QStringLiteral("*") : column->ColumnName;
            tableName = column->TableName;
            schemaName = column->DatabaseName;
        } else if (count == 1 && lastAt(0)) {
            columnName = text(0);
        } else if (count == 3 && nameAt(0) && dotAt(1) && lastAt(2)) {
            tableName = text(0);
            columnName = text(2);
        } else if (count == 5 && nameAt(0) && dotAt(1) && nameAt(2) && dotAt(3) && lastAt(4)) {
            schemaName = text(0);
            tableName = text(2);
            columnName = text(4);
        }
        // Any other expression still gets its record, with no column name: the records stand
        // for the result columns by position, and a missing one would shift every column
        // after it onto the wrong source column.
        TFieldInfoRec &rec = FieldInfoRecs[size_t(AddFieldInfoRec(FieldInfoRecs))];
        rec.FieldName = UnquoteIdentifier(columnName);
        rec.FieldAlias = UnquoteIdentifier(column->ColumnAlias);
        rec.TableIndex = findTableInfo(TableInfoRecs, schemaName, tableName);
    }
}

QString TSQLiteParser::GetPrimaryKeyColumns() const
{
    auto *create = stmtAs<TCreateTableStmt>(FirstStmt());
    if (!create)
        return QString();
    for (const auto &column : create->ColumnDefs)
        if (column->PrimaryKey)
            return column->ColumnName;
    QStringList names;
    for (const auto &column : create->PrimaryKeyColumns)
        names.append(QuoteIdentifierIfNeeded(column->ColumnName));
    return names.join(QLatin1Char(';'));
}

void TSQLiteParser::GetExtensionInfo(std::vector<TLoadExtensionCall> &Extensions) const
{
    const size_t count = FTokens.size();
    auto symAt = [&](size_t index) { return index < count ? FTokens[index].InputSymbol : -1; };
    for (size_t i = 0; i + 2 < count; ++i) {
        if (!isLoadExtensionName(FTokens[i]) || FTokens[i + 1].InputSymbol != symOpenParen
            || FTokens[i + 2].InputSymbol != TSQLiteBaseParser::StringLiteralSymbol())
            continue;
        TLoadExtensionCall info;
        info.FileName = UnquoteIdentifier(FTokens[i + 2].CurrentString);
        if (symAt(i + 3) == symComma && symAt(i + 4) == TSQLiteBaseParser::StringLiteralSymbol()
            && symAt(i + 5) == symCloseParen)
            info.EntryPoint = UnquoteIdentifier(FTokens[i + 4].CurrentString);
        if (std::find(Extensions.begin(), Extensions.end(), info) == Extensions.end())
            Extensions.push_back(std::move(info));
    }
}

// ---- module operations ---------------------------------------------------------------------

std::unique_ptr<TSQLStmt> TryParseSingleStatement(const QString &Text)
{
    TSQLiteBaseParser parser;
    if (!parser.ParseSQL(Text) || parser.SQLList().Count() != 1)
        return nullptr;
    return parser.SQLList().Extract(0);
}

std::unique_ptr<TSQLStmt> ParseSingleStatement(const QString &Text)
{
    TSQLiteBaseParser parser;
    if (!parser.ParseSQL(Text) || parser.SQLList().Count() != 1)
        throw Exception(QStringLiteral("Parsing unsuccessful: ") + parser.ListStream());
    return parser.SQLList().Extract(0);
}

QString FormatSQLText(const QString &Text)
{
    TSQLiteBaseParser parser;
    if (!parser.ParseSQL(Text))
        throw Exception(parser.ListStream());
    QString result;
    for (const auto &stmt : parser.SQLList())
        result += stmt->Text() + QLatin1String(";\r\n\r\n");
    return result;
}

QString AddStatementTerminator(const QString &Text)
{
    if (Text.endsWith(QLatin1Char(';')))
        return Text;
    return Text + QLatin1Char(';');
}

namespace {

// The value of a literal token, as SQLite reads it; nothing for a number that stays in the text
// as written. A real stays so: SQLite's own reading of 17 or more significant digits (or of a
// value past the range of a double) is not always the correctly rounded double a conversion
// here would bind, and a filter must find the rows SQLite's WHERE finds. So does a number that
// does not convert, where SQLite reports it as it would have.
std::optional<TFilterValue::TValue> filterLiteralValue(const TTokenInfo &token)
{
    const QString &text = token.CurrentString;
    bool ok = false;
    switch (token.InputSymbol) {
    case symStringLiteral:
        return text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    case symBlobLiteral: {
        const QByteArray hex = text.mid(2, text.size() - 3).toLatin1();
        return QByteArray::fromHex(hex);
    }
    case symIntegerLiteral: {
        const QString digits = QString(text).remove(u'_');
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            // 64 bits of two's complement, as SQLite reads a hexadecimal literal.
            const quint64 bits = digits.mid(2).toULongLong(&ok, 16);
            return ok ? std::optional(TFilterValue::TValue(qint64(bits))) : std::nullopt;
        }
        if (const qint64 number = digits.toLongLong(&ok); ok)
            return number;
        // Too large for 64 bits: SQLite reads it as a real.
        if (IsDecimalNumberLiteral(text))
            return std::nullopt;
        const double real = digits.toDouble(&ok);
        return ok ? std::optional(TFilterValue::TValue(real)) : std::nullopt;
    }
    case symFloatingPointLiteral: {
        if (IsDecimalNumberLiteral(text))
            return std::nullopt;
        const double real = QString(text).remove(u'_').toDouble(&ok);
        return ok ? std::optional(TFilterValue::TValue(real)) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// A function whose call reaches outside the database: loading code, writing or editing files,
// handing SQLite a tokenizer by its address. A filter runs none of them.
bool isOutsideEffectFunction(const TTokenInfo &token)
{
    static const QLatin1StringView names[] = {QLatin1StringView("load_extension"), QLatin1StringView("writefile"),
                                              QLatin1StringView("edit"), QLatin1StringView("fts3_tokenizer")};
    if (token.InputSymbol != symIdent && SQLTerminals[size_t(token.InputSymbol)].Kind != tkKeyword)
        return false;
    const QString name = UnquoteIdentifier(token.CurrentString);
    return std::any_of(std::begin(names), std::end(names), [&](QLatin1StringView n) { return SameTextAscii(name, n); });
}

// What may follow a term of an ORDER BY or GROUP BY list when the term is one token.
bool endsOrderingTerm(const TTokenInfo &token)
{
    switch (token.InputSymbol) {
    case symComma:
    case symASC:
    case symDESC:
    case symCOLLATE:
    case symCloseParen:
    case symEOF:
    case symLIMIT:
    case symHAVING:
    case symWINDOW:
    case symORDER:
    case symUNION:
    case symEXCEPT:
    case symINTERSECT:
        return true;
    case symIdent:
        return SameTextAscii(token.CurrentString, QLatin1StringView("NULLS"));
    default:
        return false;
    }
}

} // namespace

void ConvertFilterExpression(const QString &Expression, const QStringList &ExcludedNames,
                             QString &Result, TFilterValues &Values)
{
    static const QString prefix = QStringLiteral("select * from mytable where ");
    Result.clear();
    Values.clear();
    TSQLiteParser parser;
    parser.SetSQL(prefix + Expression);
    // The result is put into a statement that runs: a text that is not one whole condition
    // (a second statement, a terminator, a compound part, an ORDER BY or LIMIT of its own)
    // stays on the client side. So does one read only after its tokens were joined anew.
    if (!parser.GetSuccessful() || parser.GetSQLList().Count() != 1 || parser.GetPreprocessedSQL() != prefix + Expression)
        return;
    auto *select = stmtAs<TSelectStmt>(parser.GetSQLList().First());
    const TSelectCore *core = select ? select->SelectCore() : nullptr;
    if (!core || !core->Where() || !select->CompoundSelectCores.IsEmpty()
        || !select->OrderingTerms.IsEmpty() || !select->Limit.isEmpty()
        || !core->GroupByTerms.IsEmpty() || core->Having() || !core->WindowDefns.IsEmpty())
        return;

    // The condition is written anew from its tokens: comments are left out (the statement
    // splitter ends them where SQLite does not, and one left open at the end would swallow the
    // clauses after the condition), and a token that replaces one of the text stands apart
    // from its neighbours, which it might otherwise merge with ("'x'is" read as ":p1is").
    const auto hasEndMark = [](const QString &t) { return t.contains(QChar(0)) || t.contains(QChar(26)); };
    QString text;
    int previousEnd = -1;
    bool previousReplaced = false;
    const auto wordChar = [](QChar c) { return c.unicode() >= 128 || c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    const auto append = [&](const TTokenInfo &token, const QString &written, bool replaced) {
        if (!text.isEmpty() && !written.isEmpty()) {
            const bool apart = token.Position != previousEnd;
            const bool merges = (replaced || previousReplaced) && wordChar(text.back()) && wordChar(written.front());
            if (apart || merges)
                text += u' ';
        }
        text += written;
        previousEnd = token.Position + token.Len;
        previousReplaced = replaced;
    };
    TFilterValues values;
    // Per open parenthesis: 0, or 1 for a CAST's, which becomes 2 after its AS: the type name
    // that follows takes numbers as written, never parameters.
    std::vector<char> parens;
    // Per depth of parentheses, the condition's own first: whether an ORDER BY or GROUP BY
    // list is read there. An integer standing alone as a term of one names a result column
    // to SQLite; it stays as written, where a bound value would be a constant.
    std::vector<char> ordering{0};
    bool termStart = false;
    const TTokenInfoList &tokens = parser.GetTokens();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const TTokenInfo &token = tokens[i];
        if (token.Position < int(prefix.size()))
            continue;
        const int sym = token.InputSymbol;
        if (sym == symEOF)
            continue;
        const int previous = tokens[i - 1].InputSymbol;
        const int next = i + 1 < tokens.size() ? tokens[i + 1].InputSymbol : symEOF;
        // Keywords serve as names too (a field called "key"); excluding too much only keeps
        // the filter on the client.
        const bool nameLike = sym == symIdent || SQLTerminals[size_t(sym)].Kind == tkKeyword;
        if (nameLike && ListContainsObjectName(ExcludedNames, token.CurrentString))
            return;
        // A parameter of the user's own would go unbound: nothing gives it a value. A call that
        // reaches outside the database is no filter's business.
        if (sym == symSemicolon || sym == symBindParam || (next == symOpenParen && isOutsideEffectFunction(token)))
            return;
        const bool startsTerm = std::exchange(termStart, false);
        if (sym == symBY && (previous == symORDER || previous == symGROUP)) {
            ordering.back() = 1;
            termStart = true;
        } else if ((sym == symComma && ordering.back()) || ((sym == symPlus || sym == symMinus) && startsTerm)) {
            termStart = true;
        } else if (sym == symLIMIT || sym == symHAVING || sym == symWINDOW || sym == symUNION || sym == symEXCEPT
                   || sym == symINTERSECT) {
            ordering.back() = 0;
        }
        const bool columnNumber = sym == symIntegerLiteral && startsTerm
                                  && endsOrderingTerm(i + 1 < tokens.size() ? tokens[i + 1] : tokens.back());
        if (sym == symOpenParen) {
            parens.push_back(previous == symCAST ? 1 : 0);
            ordering.push_back(0);
        } else if (sym == symCloseParen) {
            if (!parens.empty())
                parens.pop_back();
            if (ordering.size() > 1)
                ordering.pop_back();
        } else if (sym == symAS && !parens.empty() && parens.back() == 1) {
            parens.back() = 2;
        } else if (columnNumber) {
            // Kept as written below.
        } else if (sym == symTRUE) {
            append(token, QStringLiteral("(not 0)"), true);
            continue;
        } else if (sym == symFALSE) {
            // Not "0": as a term of an ORDER BY that would name a column, and no column 0 exists.
            append(token, QStringLiteral("(not 1)"), true);
            continue;
        } else if (sym == symEqual && next == symNULL) {
            append(token, QStringLiteral("IS"), true);
            continue;
        } else if (sym == symLessGreater && next == symNULL) {
            append(token, QStringLiteral("IS NOT"), true);
            continue;
        } else {
            // A text also names a collation, or a table or column beside a dot, where no
            // parameter may stand.
            const bool named = previous == symCOLLATE || previous == symPoint || next == symPoint;
            const bool typeName = std::find(parens.begin(), parens.end(), 2) != parens.end();
            if (!named && !typeName) {
                if (auto value = filterLiteralValue(token)) {
                    const QString name = QStringLiteral(":taviro_filter_%1").arg(values.size() + 1);
                    append(token, name, true);
                    values.push_back({name, std::move(*value)});
                    continue;
                }
            }
        }
        // The reader ends the text at a NUL (or ^Z), as SQLite does, and so does the condition
        // written from its tokens; a token kept as written must not hold one, where the
        // statement splitter would read on.
        if (hasEndMark(token.CurrentString))
            return;
        append(token, token.CurrentString, false);
    }
    Result = text;
    Values = std::move(values);
}

// ---- cache start-up and shut-down ----------------------------------------------------------

void InitializeSQLiteParserCache()
{
    std::lock_guard lock(g_cacheMutex);
    g_cache.clear();
    g_cache.reserve(TSQLiteParser::CacheCapacity);
    g_replaceIndex = 0;
    g_cacheActive = true;
}

void FinalizeSQLiteParserCache()
{
    std::vector<std::shared_ptr<TSQLiteParser>> parsers;
    std::lock_guard lock(g_cacheMutex);
    g_cacheActive = false;
    g_replaceIndex = 0;
    parsers.swap(g_cache);
}

TSQLiteParserRef SQLiteParserCacheSlot(int index)
{
    std::lock_guard lock(g_cacheMutex);
    if (index < 0 || index >= int(g_cache.size()))
        return nullptr;
    return g_cache[size_t(index)];
}

int SQLiteParserCacheCount()
{
    std::lock_guard lock(g_cacheMutex);
    return int(g_cache.size());
}

} // namespace vmx
