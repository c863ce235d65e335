/*
 * Turns the SQL around the caret into completion entries: the kinds of token expected there become
 * fixed words, or names fetched through events. Both Execute calls end in run, which makes the
 * context, lets build walk the expected kinds and returns the entries sorted and without doubles.
 * The proposal asks no database itself: TCompletionNames, tied to it by Attach, answers the events
 * from the schema model of the open-database list, or from the connection when that model has
 * nothing. One shared proposal is kept until completion::finalize.
 */
#include "Taviro.CompletionProposal.h"

#include "Taviro.MetadataList.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Assert.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Logging.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DDLCache.h"
#include "Vmx.SQLite3.DatabaseExt.h"

#include <QMetaEnum>

#include <algorithm>
#include <exception>
#include <memory>

namespace taviro {

namespace {

using K = TSQLTokenType;
using enum TSQLTokenType;

// The entries' words, filed by kind.
struct KindWords
{
    K kind;
    std::initializer_list<const char *> words;
};

// The words of a kind spelled as its name says: "st" dropped, split at the capitals, upper
// case (stAlterTable: ALTER TABLE); a name with an underscore is a word already.
QString kindText(K kind)
{
    const QString name = QString::fromLatin1(QMetaEnum::fromType<K>().valueToKey(int(kind))).mid(2);
    // stAddColumn becomes ADD COLUMN, but stCURRENT_DATE has to leave here, since the loop would
    // put a space before each capital after the first.
    if (name.contains(u'_'))
        return name;
    QString text;
    for (QChar c : name) {
        if (c.isUpper() && !text.isEmpty())
            text += u' ';
        text += c.toUpper();
    }
    return text;
}

// Kinds whose entry is just the spelled-out name. A new kind shows up in the popup only once it is
// filed in one of these tables or has a branch of its own in build or addNames.
constexpr K CommandKinds[] = {
    stAlterTable, stAnalyze, stBegin, stCommit, stCreateIndex, stCreateVirtualTable, stDelete,
    stDropIndex, stDropTable, stDropTrigger, stDropView, stEnd, stExplain, stInsert, stPragma,
    stReindex, stRelease, stReplace, stRollback, stSavepoint, stSelect, stUpdate, stVacuum, stWith,
};

// The name of the kind cannot spell these: stAttach would give ATTACH alone, and stCreateTable
// stands for two forms. The word lists last as long as the table, which is static; a KindWords
// built locally and returned would refer to an array that is gone.
const KindWords CommandExceptions[] = {
    {stAttach, {"ATTACH DATABASE"}},
    {stDetach, {"DETACH DATABASE"}},
    {stCreateTable, {"CREATE TABLE", "CREATE TEMPORARY TABLE"}},
    {stCreateTrigger, {"CREATE TRIGGER", "CREATE TEMPORARY TRIGGER"}},
    {stCreateView, {"CREATE VIEW", "CREATE TEMPORARY VIEW"}},
};

// ABORT, AFTER, CONFLICT, PRECEDING, RECURSIVE and UNBOUNDED are expected by the rules too.
constexpr K KeywordKinds[] = {
    stAbort, stAdd, stAddColumn, stAfter, stAll, stAlter, stAnd, stAs, stAutoincrement, stAvg,
    stBefore, stBetween, stBy, stCascade, stCase, stCast, stCheck, stCollate, stColumn, stConflict,
    stConstraint, stCount, stCreate, stCross, stCurrent, stCURRENT_DATE, stCURRENT_TIME,
    stCURRENT_TIMESTAMP, stDatabase, stDefault, stDefaultValues, stDeferrable, stDeferred,
    stDistinct, stDrop, stEach, stElse, stEscape, stExcept, stExclude, stExclusive, stExists,
    stFail, stFilter, stFirst, stFollowing, stFor, stForEachRow, stForEachStatement, stForeign,
    stForeignKey, stForUpdate, stFrom, stFull, stGlob, stGroup, stGroupBy, stGroups, stHaving,
    stIf, stIfExists, stIfNotExists, stIgnore, stImmediate, stIn, stIndex, stIndexed, stIndexedBy,
    stInitially, stInitiallyDeferred, stInitiallyImmediate, stInner, stInstead, stInsteadOf,
    stIntersect, stInto, stIs, stIsNotNull, stIsNull, stJoin, stKey, stLast, stLeft, stLike,
    stLimit, stMatch, stMaterialized, stMax, stMin, stNatural, stNo, stNoAction, stNot,
    stNotDeferrable, stNotIndexed, stNotMaterialized, stNotNull, stNull, stNulls, stOf, stOffset,
    stOn, stOnConflict, stOnDelete, stOnUpdate, stOr, stOrder, stOrderBy, stOthers, stOuter,
    stPlan, stPreceding, stPrimary, stPrimaryKey, stQuery, stQueryPlan, stRaise, stRecursive,
    stReferences, stRegexp, stRename, stRenameTo, stRestrict, stRight, stRow, stRows, stSet,
    stSetDefault, stSetNull, stSum, stTable, stTemp, stTemporary, stThen, stTies, stTo, stTotal,
    stTransaction, stTrigger, stUnbounded, stUnion, stUnique, stUpdateOf, stUsing, stValues,
    stView, stVirtual, stWhen, stWhere, stWindow, stWithoutRowid,
};

// Some words come from several kinds, such as NULL from stNull and stValue, or CASCADE from
// stCascade and both action kinds. When these are expected together, sortedUnique keeps one.
const KindWords KeywordExceptions[] = {
    {stAscending, {"ASC"}},
    {stDescending, {"DESC"}},
    {stComma, {","}},
    {stDot, {"."}},
    {stLoadExtension, {"LOAD_EXTENSION"}},
    {stValue, {"NULL"}},
    {stOnConflictClause, {"ROLLBACK", "ABORT", "FAIL", "IGNORE", "REPLACE"}},
    {stOnDeleteAction, {"SET NULL", "SET DEFAULT", "CASCADE", "RESTRICT", "NO ACTION"}},
    {stOnUpdateAction, {"SET NULL", "SET DEFAULT", "CASCADE", "RESTRICT", "NO ACTION"}},
};

// Suggestions only: SQLite accepts other type names too, and nothing is checked against this list.
// Its order does not matter, as the entries are sorted later.
constexpr const char *FieldTypes[] = {
    "AUTOINC", "BIGINT", "BINARY", "BLOB", "BLOB_TEXT", "BOOL", "BOOLEAN", "CHAR", "CLOB",
    "CURRENCY", "DATE", "DATETEXT", "DATETIME", "DEC", "DECIMAL", "DOUBLE", "DOUBLE PRECISION",
    "FLOAT", "GRAPHIC", "GUID", "INT", "INT64", "INTEGER", "LARGEINT", "MEMO", "MONEY", "NCHAR",
    "NTEXT", "NUMBER", "NUMERIC", "NVARCHAR", "NVARCHAR2", "RAW", "REAL", "SMALLINT", "SMALLMONEY",
    "TEXT", "TIME", "TIMESTAMP", "TINYINT", "VARBINARY", "VARCHAR", "VARCHAR2", "WORD",
};

constexpr const char *PragmaNames[] = {
    "auto_vacuum", "cache_size", "case_sensitive_like", "collation_list", "count_changes",
    "empty_result_callbacks", "encoding", "foreign_keys", "freelist_count", "full_column_names",
    "fullfsync", "journal_mode", "journal_size_limit", "legacy_file_format", "locking_mode",
    "max_page_count", "page_count", "page_size", "read_uncommitted", "recursive_triggers",
    "reverse_unordered_selects", "schema_version", "short_column_names", "synchronous",
    "temp_store", "temp_store_directory", "user_version",
};

template <size_t N>
bool listed(const K (&kinds)[N], K kind)
{
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// Returns a pointer into a static table, good for the program's whole run, or nullptr, which sends
// build on to its next branch.
template <size_t N>
const KindWords *findWords(const KindWords (&table)[N], K kind)
{
    for (const KindWords &entry : table)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

// Group 5 puts the fixed words behind databases (0), schema objects (1), columns (3) and
// savepoints (4). Collations share the 5 and are kept apart by their category. The text is
// inserted as shown, because none of these is an identifier to quote.
void addFixed(QList<TCompletionEntry> &out, const QString &category, const QString &name)
{
    out.append({category, name, name, 5});
}

// The entries sorted by group, category and name, letter case aside, each kept once.
QList<TCompletionEntry> sortedUnique(QList<TCompletionEntry> entries)
{
    // Sorting moves these small records and leaves the entries in place; index finds the entry
    // again for the result.
    struct Keyed
    {
        QString key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TCompletionEntry &e = entries.at(i);
        // The separators sort before printable characters, so the name "user" comes before "user
        // name" and the parts cannot run together. The group is compared as text, which gives
        // number order only while it has one digit: 10 would sort before 2.
        keyed.push_back({QString::number(e.Group) + e.Category + u'\x02' + e.Name + u'\x01' + e.InsertText, i});
    }
    const auto less = [](const Keyed &a, const Keyed &b) {
        return QString::compare(a.key, b.key, Qt::CaseInsensitive) < 0;
    };
    // Stable, so that of entries differing only in letter case the one added first stays in front
    // and is the one kept.
    std::stable_sort(keyed.begin(), keyed.end(), less);
    QList<TCompletionEntry> result;
    result.reserve(entries.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
        // Compares the keys, since the entry before may already have been moved away. InsertText
        // is part of the key, so a name with a different text to insert remains an entry of its
        // own.
        if (i > 0 && QString::compare(keyed[i - 1].key, keyed[i].key, Qt::CaseInsensitive) == 0)
            continue;
        result.append(std::move(entries[keyed[i].index]));
    }
    return result;
}

} // namespace

TCompletionProposal::TCompletionProposal(QObject *parent) : QObject(parent) {}

QList<TCompletionEntry> TCompletionProposal::Execute(QTextDocument &document, int caretPosition,
                                                     const QString &currentWord)
{
    // Both overloads pass run a function instead of a finished context: a disabled proposal then
    // builds none, and a failure while building it is caught there. Capturing by reference works
    // because run calls the function before it returns.
    return run(currentWord, [&] { return CompletionContext(document, caretPosition, currentWord); });
}

QList<TCompletionEntry> TCompletionProposal::Execute(const QString &textBefore, const QString &textAfter,
                                                     const QString &currentWord)
{
    return run(currentWord, [&] { return CompletionContext(textBefore, textAfter, currentWord); });
}

// The popup's OnExecute handler, tied by its name as text in BindCompletionPopup, so a rename has
// to be made there too. Group is not passed on; the popup gets it only as the order of the items.
void TCompletionProposal::CompletionProposalExecute(QObject *, QTextDocument *Document, int CaretPosition,
                                                    const QString &CurrentInput, vmx::TSynCompletionItems &Items)
{
    // Done before the document is checked, so that a call without one does not leave the items of
    // an earlier opening.
    Items.clear();
    if (!Document)
        return;
    for (const TCompletionEntry &e : Execute(*Document, CaretPosition, CurrentInput))
        Items.append({e.Category, e.Name, e.InsertText});
}

// A failure, such as a name query of a closed or damaged database, shows nothing this time;
// the next opening starts afresh.
QList<TCompletionEntry> TCompletionProposal::run(const QString &currentWord,
                                                 const std::function<TCompletionContext()> &context)
{
    if (!m_enabled)
        return {};
    // Set before build runs, because columnTable reads it to decide whether the gap at the caret
    // must be filled.
    m_currentInput = currentWord;
    try {
        m_context = context();
        m_entries = build(m_context);
    } catch (const std::exception &e) {
        vmx::TLogging::Log(this, QStringLiteral("Completion failed: ") + QString::fromUtf8(e.what()));
        m_entries.clear();
    }
    return m_entries;
}

QList<TCompletionEntry> TCompletionProposal::build(const TCompletionContext &context)
{
    const TSQLTokenItemArray &tokens = context.TokensBefore;
    QString typedSchema;
    // When the database name aux and a dot end the tokens before the caret, typedSchema is aux and
    // addNames offers the objects of that schema alone. With another ending it stays empty and
    // nothing is filtered.
    if (tokens.size() >= 2 && tokens[tokens.size() - 2].Kind == stDatabaseName && tokens.back().Kind == stDot)
        typedSchema = tokens[tokens.size() - 2].Text;

    QList<TCompletionEntry> entries;
    bool columnsAdded = false;
    // Goes through the kinds by number, which relies on each being below KindCount. The branches
    // are tried in order, and only the first that matches adds entries.
    for (int i = 0; i < TSQLTokenTypes::KindCount; ++i) {
        const K kind = K(i);
        if (!context.Expected.contains(kind))
            continue;
        if (listed(CommandKinds, kind)) {
            addFixed(entries, QStringLiteral("command"), kindText(kind));
        } else if (const KindWords *words = findWords(CommandExceptions, kind)) {
            for (const char *w : words->words)
                addFixed(entries, QStringLiteral("command"), QString::fromLatin1(w));
        } else if (listed(KeywordKinds, kind)) {
            addFixed(entries, QStringLiteral("keyword"), kindText(kind));
        } else if (const KindWords *words = findWords(KeywordExceptions, kind)) {
            for (const char *w : words->words)
                addFixed(entries, QStringLiteral("keyword"), QString::fromLatin1(w));
        } else if (kind == stAllFields) {
            addFixed(entries, QStringLiteral("field"), QStringLiteral("*"));
        } else if (kind == stEntryPoint) {
            // The quotes belong to the entry, since LOAD_EXTENSION takes the entry point as a
            // string.
            addFixed(entries, QStringLiteral("entry point"), QStringLiteral("'sqlite3_extension_init'"));
        } else if (kind == stFieldType) {
            for (const char *type : FieldTypes)
                addFixed(entries, QStringLiteral("type"), QString::fromLatin1(type));
        } else if (kind == stPragmaName) {
            for (const char *pragma : PragmaNames)
                addFixed(entries, QStringLiteral("pragma"), QString::fromLatin1(pragma));
        } else if (kind == stFieldName || kind == stChildFieldName || kind == stParentFieldName) {
            // The three kinds name the same columns.
            if (!columnsAdded)
                addColumns(entries);
            // sortedUnique would drop the doubles anyway; this spares reading the columns from the
            // database again.
            columnsAdded = true;
        } else {
            addNames(entries, kind, typedSchema);
        }
    }
    return sortedUnique(std::move(entries));
}

QStringList TCompletionProposal::names(const TStringsEvent &event)
{
    // Starts empty for each request, because handlers such as GetTableNames append to what they
    // are given.
    QStringList list;
    event.Invoke(this, list);
    return list;
}

// Databases, savepoints and collations belong to the connection and ignore typedSchema; tables,
// views, indexes and triggers are filtered by it. Kinds not named here add nothing. Parent tables
// share the event of tables, so where both are expected the names come twice until sortedUnique.
void TCompletionProposal::addNames(QList<TCompletionEntry> &out, TSQLTokenType kind, const QString &typedSchema)
{
    const auto listedNames = [&](const TStringsEvent &event, const QString &category, int group) {
        for (const QString &name : names(event))
            out.append({category, name, vmx::QuoteIdentifierIfNeeded(name), group});
    };
    switch (kind) {
    case stDatabaseName:
        listedNames(m_onGetDatabases, QStringLiteral("database"), 0);
        return;
    case stSavepointName:
        listedNames(m_onGetSavepoints, QStringLiteral("savepoint"), 4);
        return;
    case stCollateOption:
        listedNames(m_onGetCollations, QStringLiteral("collation"), 5);
        return;
    default:
        break;
    }

    const TStringsEvent *event = nullptr;
    switch (kind) {
    case stTableName:
    case stParentTableName: event = &m_onGetTableNames; break;
    case stViewName: event = &m_onGetViewNames; break;
    case stIndexName: event = &m_onGetIndexNames; break;
    case stTriggerName: event = &m_onGetTriggerNames; break;
    default: return;
    }
    // Views, indexes and triggers are filed under this category too, so they sort among the tables
    // by name.
    const QString table = QStringLiteral("table");
    // A bare name counts as one of main, which fits appendModelNames: it writes the schema only
    // for the others. After "main." a listed users is offered; after "aux." a listed aux.users is,
    // shortened to users.
    const bool typedMain = vmx::SameIdentifier(typedSchema, QStringLiteral("main"));
    for (const QString &listedName : names(*event)) {
        QString schema, name;
        vmx::SplitObjectName(listedName, schema, name);
        if (!typedSchema.isEmpty()) {
            // After "schema." only that schema's names, without the schema; the name still
            // has to be written so that it reads back as one name.
            if (vmx::SameIdentifier(schema, typedSchema) || (schema.isEmpty() && typedMain))
                out.append({table, name, vmx::QuoteIdentifierIfNeeded(name), 1});
            continue;
        }
        // Inserted as listed, without quoting: appendModelNames has already quoted the parts that
        // need it, and quoting aux.users again would make it a single name.
        out.append({table, listedName, listedName, 1});
        // A listed main.users is offered as plain users as well, so that either form can be
        // chosen.
        if (!schema.isEmpty() && vmx::SameIdentifier(schema, QStringLiteral("main")))
            out.append({table, name, vmx::QuoteIdentifierIfNeeded(name), 1});
    }
}

// The table whose columns may follow the caret, quoted as an object name; empty for none.
QString TCompletionProposal::columnTable() const
{
    // Works in three steps: rule out the places in CREATE TABLE that do not name another table's
    // columns, take the nearest table name before the caret, then replace it by the real table if
    // it is an alias.
    const TSQLTokenItemArray &tokens = m_context.TokensBefore;
    if (tokens.empty())
        return {};
    const K first = tokens.front().Kind;
    if (first == stCreateTable) {
        // Inside CREATE TABLE only the parentheses after REFERENCES and a table name name
        // columns of another table.
        int depth = 0;
        // In "create table a (b int references c(" the walk back reaches depth 1 at the last
        // parenthesis, passes c and stops at REFERENCES, so the columns of c are offered. In
        // "create table a (b int," it stops at CREATE TABLE, and none are. A finished "references
        // c(id)" is passed at depth 0.
        K stop = stUnknown;
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
            if (it->Kind == stCloseParen)
                --depth;
            else if (it->Kind == stOpenParen)
                ++depth;
            if (depth == 1
                && (it->Kind == stConstraint || it->Kind == stCreateTable || it->Kind == stReferences
                    || it->Kind == stUnique)) {
                stop = it->Kind;
                break;
            }
        }
        // stop is still stUnknown when no such word was met at depth 1, as inside an unnamed
        // CHECK; that offers no columns either.
        if (stop != stReferences)
            return {};
    }

    QString table, schema;
    // Searches backwards, so with several tables the one nearest the caret wins. The index is
    // lowered inside the condition because an unsigned one cannot go below zero.
    for (size_t i = tokens.size(); i-- > 0;) {
        if (tokens[i].Kind == stTableName || tokens[i].Kind == stParentTableName) {
            table = tokens[i].Text;
            // With the tokens SELECT, main, dot, users, the table is at 3 and its schema at 1; a
            // smaller index leaves no room for a leading word, a schema and a dot.
            if (i >= 3 && tokens[i - 1].Kind == stDot && tokens[i - 2].Kind == stDatabaseName)
                schema = tokens[i - 2].Text;
            break;
        }
    }
    if (table.isEmpty())
        return {};

    // A name written with its schema cannot be an alias and needs no lookup.
    if (first == stSelect && schema.isEmpty()) {
        // The name may be an alias that the FROM clause, maybe after the caret, declares.
        const QString statement = m_context.SQLBefore + (m_currentInput.isEmpty() ? QStringLiteral("x") : QString())
                                  + m_context.SQLAfter;
        // With no word typed yet, the x fills the gap at the caret: "select u. from users u" is
        // read as "select u.x from users u", where u has a column after its dot.
        const TSQLTokenItemArray all = TokenizeSQL(statement);
        for (size_t i = 0; i < all.size(); ++i) {
            const TSQLTokenItem &alias = all[i];
            if (alias.Kind != stTableAlias || (alias.Section != stFrom && alias.Section != stJoin)
                || !vmx::SameIdentifier(alias.Text, table) || i == 0)
                continue;
            // For "users as u" t steps from u over AS to users; for "users u" it is there at once.
            // The alias of a subquery follows a closing parenthesis instead of a table name and is
            // passed over.
            size_t t = i - 1;
            if (all[t].Kind == stAs && t > 0)
                --t;
            if (all[t].Kind != stTableName)
                continue;
            table = all[t].Text;
            if (t >= 2 && all[t - 1].Kind == stDot && all[t - 2].Kind == stDatabaseName)
                schema = all[t - 2].Text;
            break;
        }
    }
    // Quoted here because GetFieldNames puts the text into a select unchanged.
    return vmx::QuoteObjectName(schema, table);
}

void TCompletionProposal::addColumns(QList<TCompletionEntry> &out)
{
    const QString table = columnTable();
    if (table.isEmpty())
        return;
    QStringList columns;
    m_onGetFieldNames.Invoke(this, table, columns);
    for (const QString &column : columns)
        out.append({QStringLiteral("field"), column, vmx::QuoteIdentifierIfNeeded(column), 3});
}

namespace {
// Created by the first GetCompletionProposal and freed by completion::finalize, which ends the
// references handed out. A later call would make a new proposal, to which the names have to be
// attached again.
std::unique_ptr<TCompletionProposal> g_proposal;
}

TCompletionProposal &GetCompletionProposal()
{
    if (!g_proposal)
        g_proposal = std::make_unique<TCompletionProposal>();
    return *g_proposal;
}

// The popup is known only through its meta-object, so a property renamed there is noticed when
// this runs, not when it is compiled. The property binder has to exist before the call.
void BindCompletionPopup(QObject &settings, TCompletionProposal &content, QObject &popup)
{
    vmx::TPropertyBinding *binding = vmx::PropertyBinding();
    vmx::Assert(binding != nullptr, QStringLiteral("The property binder is not running"));
    const int onExecute = vmx::FindPublishedProperty(popup.metaObject(), QStringLiteral("OnExecute"));
    const bool assigned = onExecute >= 0
                          && vmx::SetEventHandler(&popup, popup.metaObject()->property(onExecute),
                                                  vmx::TEventHandler(&content, "CompletionProposalExecute"));
    vmx::Assert(assigned, QStringLiteral("The completion popup has no OnExecute event"));
    binding->Add(&settings, QStringLiteral("CodeCompletionAutoInvoke"), &popup, QStringLiteral("AutoInvoke"));
    binding->Add(&settings, QStringLiteral("CodeCompletionDelay"), &popup, QStringLiteral("TimerInterval"));
}

// ---- Names of one connection ----------------------------------------------------------------

TCompletionNames::TCompletionNames(QObject *parent) : QObject(parent) {}

// Ties the proposal's eight name events to the methods below. Both sides are given as text, so
// renaming an event or a method needs its string changed here.
void TCompletionNames::Attach(TCompletionProposal &proposal)
{
    const auto assign = [&](const char *event, const char *method) {
        const int index = vmx::FindPublishedProperty(proposal.metaObject(), QString::fromLatin1(event));
        vmx::SetEventHandler(&proposal, proposal.metaObject()->property(index), vmx::TEventHandler(this, method));
    };
    assign("OnGetDatabases", "GetDatabases");
    assign("OnGetSavepoints", "GetSavepoints");
    assign("OnGetCollations", "GetCollations");
    assign("OnGetTableNames", "GetTableNames");
    assign("OnGetViewNames", "GetViewNames");
    assign("OnGetIndexNames", "GetIndexNames");
    assign("OnGetTriggerNames", "GetTriggerNames");
    assign("OnGetFieldNames", "GetFieldNames");
}

// A list, once set, takes precedence and the single database is ignored. The lookup is made at
// each call, so the names follow the list when another database becomes current.
vmx::TDLSQLiteDatabase *TCompletionNames::Database() const
{
    if (m_list) {
        const auto *list = static_cast<const TMetadataList *>(m_list.data());
        return list->Database(list->CurrentMetadata());
    }
    return static_cast<vmx::TDLSQLiteDatabase *>(m_database.data());
}

// Passing nullptr goes back to the database given to SetDatabase.
void TCompletionNames::SetMetadataList(TMetadataList *list)
{
    m_list = list;
}

void TCompletionNames::SetDatabase(vmx::TDLSQLiteDatabase *database)
{
    m_database = database;
}

// The handlers' common gate: nullptr stands for no database and for a closed one alike.
vmx::TDLSQLiteDatabase *TCompletionNames::connected() const
{
    vmx::TDLSQLiteDatabase *database = Database();
    return database && database->Connected() ? database : nullptr;
}

// The schema model of the open-database list already holds every object of the current
// database, kept fresh as the schema changes; asking the connection instead would scan the
// master tables and read a virtual table's text for each table at every opening, which on a
// big schema costs many times the popup's own work. Nullptr when the model has read nothing.
const vmx::TDDLInternalCache *TCompletionNames::schemaRows() const
{
    // The connection is tested too, so that a model still filled after a disconnect offers
    // nothing.
    if (!m_list || !connected())
        return nullptr;
    const vmx::TDLSQLiteMetadata *metadata = static_cast<const TMetadataList *>(m_list.data())->CurrentMetadata();
    if (!metadata)
        return nullptr;
    const vmx::TDDLInternalCache &rows = metadata->DDLCache().Current();
    // Without a schema in the model, nullptr sends the callers to the connection's own queries.
    // The pointer leads into the metadata's cache, so it is for use at once and not for keeping.
    return rows.Schemas().empty() ? nullptr : &rows;
}

namespace {

bool isSystemName(const QString &rawName)
{
    // SQLite reserves this prefix of seven characters for its own objects: sqlite_sequence is a
    // system name, while a table called sqlite, with six, is not.
    return rawName.size() >= 7 && vmx::SameTextAscii(QStringView(rawName).left(7), QLatin1StringView("sqlite_"));
}

// The names of one type of object as the connection's own schema queries list them: schema by
// schema in the connection's order, those of main bare and the others schema.name, each
// schema's sorted by name in the user's language, letter case aside, virtual tables after the
// others; system tables and indexes and the shadow tables of full-text and R*Tree tables are
// left out.
void appendModelNames(const vmx::TDDLInternalCache &rows, const QString &type, QStringList &list)
{
    // The shadow and virtual tests concern tables, the system-name test tables and indexes; views
    // and triggers are chosen by their type alone.
    const bool tables = type == QLatin1String("table");
    const bool withoutSystem = tables || type == QLatin1String("index");
    struct Name
    {
        bool isVirtual;
        QString key; // compared in the user's language
        // Points into the row, so the model must not change until the names are written out.
        const QString *raw;
    };
    std::vector<Name> names;
    for (const auto &[schema, ddl] : rows.Schemas()) {
        // Emptied for each schema, so that each is sorted by itself while the vector's memory is
        // used again.
        names.clear();
        for (const auto &row : ddl->Rows()) {
            if (row->ItemType != type || (withoutSystem && isSystemName(row->RawName))
                || (tables && (row->IsFtsShadow || row->IsRtreeShadow)))
                continue;
            names.push_back({tables && row->IsVirtual, row->RawName.toLower(), &row->RawName});
        }
        std::sort(names.begin(), names.end(), [](const Name &a, const Name &b) {
            // An ordinary users comes before a virtual docs, although d sorts before u. The popup
            // does not show this order, as sortedUnique sorts once more.
            if (a.isVirtual != b.isVirtual)
                return !a.isVirtual;
            return QString::localeAwareCompare(a.key, b.key) < 0;
        });
        // An items of aux is written aux.items, one of main just items; addNames reads the schema
        // back from this form.
        const bool qualify = !vmx::SameIdentifier(schema, QStringLiteral("main"));
        for (const Name &name : names)
            list.append(qualify ? vmx::QuoteNamesIfNeeded(schema, *name.raw) : vmx::QuoteNameIfNeeded(*name.raw));
    }
}

} // namespace

void TCompletionNames::GetDatabases(QObject *, QStringList &List)
{
    if (auto *db = connected())
        db->GetDatabaseNames(List);
}

// Cleared even without a database: no savepoint of an earlier one may be offered.
void TCompletionNames::GetSavepoints(QObject *, QStringList &List)
{
    List.clear();
    if (auto *db = connected())
        for (int i = 0; i < db->SavepointCount(); ++i)
            List.append(db->Savepoints(i));
}

void TCompletionNames::GetCollations(QObject *, QStringList &List)
{
    if (auto *db = connected())
        db->GetCollationNames(List);
}

void TCompletionNames::GetTableNames(QObject *, QStringList &List)
{
    // The model comes first and the connection is asked only when schemaRows has nothing; views,
    // indexes and triggers below do the same. With neither, the list stays as it came.
    if (const vmx::TDDLInternalCache *rows = schemaRows())
        appendModelNames(*rows, QStringLiteral("table"), List);
    else if (auto *db = connected())
        db->GetTableNames(List, false);
}

void TCompletionNames::GetViewNames(QObject *, QStringList &List)
{
    if (const vmx::TDDLInternalCache *rows = schemaRows())
        appendModelNames(*rows, QStringLiteral("view"), List);
    else if (auto *db = connected())
        db->GetViewNames(List);
}

void TCompletionNames::GetIndexNames(QObject *, QStringList &List)
{
    if (const vmx::TDDLInternalCache *rows = schemaRows())
        appendModelNames(*rows, QStringLiteral("index"), List);
    else if (auto *db = connected())
        db->GetIndexNames(List, false);
}

void TCompletionNames::GetTriggerNames(QObject *, QStringList &List)
{
    if (const vmx::TDDLInternalCache *rows = schemaRows())
        appendModelNames(*rows, QStringLiteral("trigger"), List);
    else if (auto *db = connected())
        db->GetTriggerNames(List);
}

void TCompletionNames::GetFieldNames(QObject *, const QString &TableName, QStringList &List)
{
    // TableName goes into the statement as it is and has to arrive quoted, as columnTable returns
    // it. An exception from here is caught in run, which then offers nothing for this opening, not
    // even keywords.
    if (auto *db = connected())
        db->GetFieldNamesFromSQL(QStringLiteral("select * from ") + TableName, List);
}

namespace completion {

void initialize()
{
    vmx::RegisterEventType<TStringsEvent>(QStringLiteral("TStringsEvent"));
    vmx::RegisterEventType<TGetFieldNamesEvent>(QStringLiteral("TGetFieldNamesEvent"));
}

void finalize()
{
    // Frees the shared proposal at a chosen moment instead of leaving it to the destruction of
    // static objects at program exit.
    g_proposal.reset();
}

} // namespace completion

} // namespace taviro
