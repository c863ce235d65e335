/*
 * Splits SQL text into coloured tokens, one for each call of Next, which picks a scanning routine
 * by the first character and the current dialect. Words are looked up in a hashed table filled
 * with the dialect's own words first, then the table names, then the function names; changing the
 * dialect or setting either list rebuilds it. m_range carries an open comment or string from call
 * to call and line to line, so a line must be scanned with the range its predecessor ended in. A
 * process-wide function list pushes its names into the subscribed SQLite highlighters.
 */
#include "Vmx.SynSQLSyn.h"

#include "Vmx.Exceptions.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLKeywords.h"
#include "Vmx.SynSQLSyn.Words.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

namespace vmx {

// ---- The keyword table -------------------------------------------------------------------

// 256 chains of words in lower case, each in ascending length, so that a lookup stops at the
// first longer entry.
class TSynHashEntryList
{
public:
    struct Entry
    {
        QString word;
        qsizetype length;
        TVmxSynSQLSyn::TtkTokenKind kind;
    };

    void Clear()
    {
        for (auto &chain : m_buckets)
            chain.clear();
    }

    // The reference points into the table itself, so it must not be held across Add or Clear.
    const std::vector<Entry> &Chain(unsigned bucket) const { return m_buckets[bucket & 0xFF]; }

    void Add(unsigned bucket, const QString &word, TVmxSynSQLSyn::TtkTokenKind kind)
    {
        // Walks past every entry that is no longer than the new word, looking for an equal one on
        // the way. With lengths 2, 3, 3, 5 in the chain, a new word of length 3 goes in before the
        // 5. IdentKind stops at the first longer entry, so a word placed out of order could be
        // missed.
        std::vector<Entry> &chain = m_buckets[bucket & 0xFF];
        auto at = chain.begin();
        for (; at != chain.end() && at->length <= word.size(); ++at)
            if (at->length == word.size() && QString::compare(at->word, word, Qt::CaseInsensitive) == 0)
                throw Exception(QStringLiteral("Keyword \"%1\" already in list").arg(word));
        chain.insert(at, Entry{word, word.size(), kind});
    }

    // Compares the whole word, unlike IdentKind, which looks only at the leading identifier
    // characters.
    bool ContainsIgnoringCase(unsigned bucket, const QString &word) const
    {
        for (const Entry &e : m_buckets[bucket & 0xFF])
            if (e.length == word.size() && QString::compare(e.word, word, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

private:
    std::array<std::vector<Entry>, 256> m_buckets;
};

namespace {

using Syn = TVmxSynSQLSyn;

// The hash value of one character: "_" 1, letters 2 to 27, digits 2 to 11, and "@" 24 where
// it is an identifier character.
inline unsigned hashValue(char16_t c, bool atCounts)
{
    if (c == u'_')
        return 1;
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 2;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 2;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 2;
    if (c == u'@' && atCounts)
        return 24;
    // A character worth 0, such as "-" or "#", still counts by its position, because HashKey
    // doubles the sum for it.
    return 0;
}

// Declared ahead of its body because the IdentTables constructor calls it.
bool isMSSQL(Syn::TSQLDialect d);

// Identifier characters per dialect, ASCII only, and their hash values (-1 for the others).
struct IdentTables
{
    // The first index is the ordinal of TSQLDialect, so a new dialect means raising every 11 here
    // and in the constructor's loops.
    bool chars[11][128] = {};
    signed char hash[11][128] = {};
    IdentTables()
    {
        for (int d = 0; d < 11; ++d) {
            for (int c = 0; c < 128; ++c)
                chars[d][c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        }
        chars[Syn::sqlStandard]['-'] = true;
        for (int d : {Syn::sqlOracle, Syn::sqlNexus}) {
            chars[d]['#'] = true;
            chars[d]['$'] = true;
        }
        chars[Syn::sqlMSSQL7]['@'] = true;
        chars[Syn::sqlMSSQL2K]['@'] = true;
        for (char c : {'!', '^', '{', '}', '~'})
            chars[Syn::sqlNexus][int(c)] = true;
        // Runs after all the exceptions above are set, since a character left out of chars gets -1
        // and ends a word in HashKey. The largest real value is 27, which fits a signed char.
        for (int d = 0; d < 11; ++d)
            for (int c = 0; c < 128; ++c)
                hash[d][c] = chars[d][c] ? static_cast<signed char>(hashValue(char16_t(c), isMSSQL(Syn::TSQLDialect(d)))) : -1;
    }
};

const IdentTables &identTables()
{
    // Built on first use and kept until the process ends, so the row pointers that each
    // highlighter stores stay valid for its whole life.
    static const IdentTables tables;
    return tables;
}

bool isMSSQL(Syn::TSQLDialect d)
{
    return d == Syn::sqlMSSQL7 || d == Syn::sqlMSSQL2K;
}

// ASCII is enough here: HashKey ends a word at the first character from 128 up, so the compared
// text holds nothing else.
inline char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Owned by InitializeSynSQLSyn and FinalizeSynSQLSyn; everyone else reaches it through
// FunctionList and must expect nullptr.
TFunctionList *g_functionList = nullptr;

} // namespace

// ---- TVmxSynSQLSyn -------------------------------------------------------------------------

TVmxSynSQLSyn::TVmxSynSQLSyn(QObject *parent)
    : TSynCustomHighlighter(parent), m_keywords(std::make_unique<TSynHashEntryList>())
{
    // The first name of each attribute stays the same in every interface language; only the second
    // goes through tr.
    m_commentAttri = AddAttribute(QStringLiteral("Comment"), tr("Comment"), TFont::fsItalic);
    m_conditionalCommentAttri = AddAttribute(QStringLiteral("ConditionalComment"), tr("Conditional Comment"), TFont::fsItalic);
    m_dataTypeAttri = AddAttribute(QStringLiteral("DataType"), tr("Data Type"), TFont::fsBold);
    m_defaultPackageAttri = AddAttribute(QStringLiteral("DefaultPackages"), tr("Default Packages"), TFont::fsBold);
    m_delimitedIdentifierAttri = AddAttribute(QStringLiteral("DelimitedIdentifier"), tr("Delimited Identifier"));
    m_exceptionAttri = AddAttribute(QStringLiteral("Exception"), tr("Exception"), TFont::fsItalic);
    m_functionAttri = AddAttribute(QStringLiteral("Function"), tr("Function"), TFont::fsBold);
    m_identifierAttri = AddAttribute(QStringLiteral("Identifier"), tr("Identifier"));
    m_keyAttri = AddAttribute(QStringLiteral("ReservedWord"), tr("Reserved Word"), TFont::fsBold);
    m_numberAttri = AddAttribute(QStringLiteral("Number"), tr("Number"));
    m_plsqlAttri = AddAttribute(QStringLiteral("PLSQL-ReservedWord"), tr("PL/SQL Reserved Word"), TFont::fsBold);
    m_spaceAttri = AddAttribute(QStringLiteral("Space"), tr("Space"));
    m_sqlPlusAttri = AddAttribute(QStringLiteral("SQLPlus-Command"), tr("SQL*Plus Command"), TFont::fsBold);
    m_stringAttri = AddAttribute(QStringLiteral("String"), tr("String"));
    m_symbolAttri = AddAttribute(QStringLiteral("Symbol"), tr("Symbol"));
    m_tableNameAttri = AddAttribute(QStringLiteral("TableName"), tr("Table Name"));
    m_variableAttri = AddAttribute(QStringLiteral("Variable"), tr("Variable"));
    SetDefaultFilter(GetDefaultFilter());
    // Both pointers must be set before InitializeKeywords, which reads them through IsIdentChar
    // and HashKey.
    m_identChars = identTables().chars[m_dialect];
    m_identHash = identTables().hash[m_dialect];
    InitializeKeywords();
}

// Defined here because TSynHashEntryList is only forward declared in the header, and unique_ptr
// needs the complete type to delete it.
TVmxSynSQLSyn::~TVmxSynSQLSyn() = default;

QString TVmxSynSQLSyn::GetDefaultFilter() const
{
    return tr("SQL Files (*.sql)|*.sql");
}

void TVmxSynSQLSyn::SetTableNames(const QStringList &names)
{
    m_tableNames = names;
    InitializeKeywords();
}

void TVmxSynSQLSyn::SetFunctionNames(const QStringList &names)
{
    m_functionNames = names;
    InitializeKeywords();
}

void TVmxSynSQLSyn::SetSQLDialect(TSQLDialect dialect)
{
    if (dialect == m_dialect)
        return;
    // The character rows change before the rebuild, because they decide both how the word lists
    // are split and which bucket a word falls into.
    m_dialect = dialect;
    m_identChars = identTables().chars[m_dialect];
    m_identHash = identTables().hash[m_dialect];
    InitializeKeywords();
}

void TVmxSynSQLSyn::Assign(const TSynCustomHighlighter &source)
{
    BeginUpdate();
    TSynCustomHighlighter::Assign(source);
    // The cast gives nullptr for a highlighter of another language, which then leaves the dialect
    // as it is.
    if (const auto *sql = qobject_cast<const TVmxSynSQLSyn *>(&source))
        SetSQLDialect(sql->SQLDialect());
    EndUpdate();
}

TSynHighlighterAttributes *TVmxSynSQLSyn::GetDefaultAttribute(int index) const
{
    switch (index) {
    case SYN_ATTR_COMMENT: return m_commentAttri;
    case SYN_ATTR_IDENTIFIER: return m_identifierAttri;
    case SYN_ATTR_KEYWORD: return m_keyAttri;
    case SYN_ATTR_STRING: return m_stringAttri;
    case SYN_ATTR_WHITESPACE: return m_spaceAttri;
    case SYN_ATTR_SYMBOL: return m_symbolAttri;
    default: return nullptr;
    }
}

QString TVmxSynSQLSyn::GetLanguageName() const
{
    return QStringLiteral("SQL");
}

QString TVmxSynSQLSyn::GetFriendlyLanguageName() const
{
    return tr("SQL");
}

QString TVmxSynSQLSyn::GetSampleSource() const
{
    return QString::fromLatin1(SQLDialectSample(m_dialect));
}

TSynHighlighterAttributes *TVmxSynSQLSyn::GetTokenAttribute() const
{
    switch (m_tokenId) {
    case tkComment: return m_commentAttri;
    case tkDatatype: return m_dataTypeAttri;
    case tkDefaultPackage: return m_defaultPackageAttri;
    case tkException: return m_exceptionAttri;
    case tkFunction: return m_functionAttri;
    case tkIdentifier:
    // Characters that no rule recognises are coloured like plain identifiers, although their token
    // kind differs.
    case tkUnknown: return m_identifierAttri;
    case tkKey: return m_keyAttri;
    case tkNumber: return m_numberAttri;
    case tkSpace: return m_spaceAttri;
    case tkPLSQL: return m_plsqlAttri;
    case tkSQLPlus: return m_sqlPlusAttri;
    case tkString: return m_stringAttri;
    case tkSymbol: return m_symbolAttri;
    case tkTableName: return m_tableNameAttri;
    case tkVariable: return m_variableAttri;
    case tkConditionalComment: return m_conditionalCommentAttri;
    case tkDelimitedIdentifier: return m_delimitedIdentifierAttri;
    case tkNull: return nullptr;
    }
    return nullptr;
}

bool TVmxSynSQLSyn::IsIdentChar(QChar c) const
{
    const char16_t u = c.unicode();
    // The range test comes first because the row has only 128 entries.
    return u < 128 && m_identChars[u];
}

QString TVmxSynSQLSyn::GetKeyWords(int tokenKind) const
{
    QString words;
    if (m_dialect == sqlSQLite && tokenKind == tkKey)
        words = SQLKeywords().CommaText(); // read afresh: the loaded library may report its own
    else
        words = QString::fromLatin1(SQLDialectWords(m_dialect, tokenKind));
    // Case folding independent of the user's locale: a Turkish dotless i would otherwise keep
    // "INTEGER" from ever matching.
    return words.toLower();
}

// ---- The keyword table -------------------------------------------------------------------

unsigned TVmxSynSQLSyn::HashKey(QStringView text, qsizetype pos, qsizetype &length) const
{
    // Only the low eight bits of the hash pick the bucket, and they depend on nothing above
    // them, so the sum needs no masking on the way.
    unsigned h = 0;
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = pos;
    while (i < n) {
        const char16_t c = s[i];
        if (c >= 128)
            break;
        const int value = m_identHash[c];
        // A single hyphen can belong to a word in the standard dialect, but two in a row start a
        // comment: "a-b" is one word, while "a--b" ends after "a".
        if (value < 0 || (c == u'-' && i + 1 < n && s[i + 1] == u'-'))
            break;
        // For "select" the sum runs 20, 46, 105, 216, 436, 893, and 893 & 0xFF gives bucket 125.
        // Each step doubles what came before, so only the last eight characters influence the
        // bucket; the full comparison in IdentKind separates words that share one.
        h = 2 * h + unsigned(value);
        ++i;
    }
    length = i - pos;
    return h & 0xFF;
}

// Gives the kind of the identifier at pos, or tkIdentifier when the table does not have it; length
// is set in both cases. With foldCase the text may be in any case, without it the text must
// already be in lower case, as the keys are.
Syn::TtkTokenKind TVmxSynSQLSyn::IdentKind(QStringView text, qsizetype pos, qsizetype &length,
                                           bool foldCase) const
{
    const unsigned bucket = HashKey(text, pos, length);
    const char16_t *word = reinterpret_cast<const char16_t *>(text.data()) + pos;
    for (const TSynHashEntryList::Entry &e : m_keywords->Chain(bucket)) {
        // The chain is sorted by length, so no later entry can match either.
        if (e.length > length)
            break;
        if (e.length < length)
            continue;
        const char16_t *key = reinterpret_cast<const char16_t *>(e.word.constData());
        qsizetype i = 0;
        if (foldCase)
            while (i < length && foldAscii(word[i]) == key[i])
                ++i;
        else
            while (i < length && word[i] == key[i])
                ++i;
        if (i == length)
            return e.kind;
    }
    return tkIdentifier;
}

// SQL*Plus commands, table names and variables do not count as keywords here, even when the table
// has them.
bool TVmxSynSQLSyn::IsKeyword(const QString &word) const
{
    qsizetype length = 0;
    switch (IdentKind(word, 0, length, false)) {
    case tkDatatype:
    case tkDefaultPackage:
    case tkException:
    case tkFunction:
    case tkKey:
    case tkPLSQL:
        return true;
    default:
        return false;
    }
}

void TVmxSynSQLSyn::AddWord(const QString &word, TtkTokenKind kind)
{
    const QString lower = word.toLower();
    qsizetype length = 0;
    // The first kind a word is added under wins, so dialect words keep their colour.
    if (IdentKind(lower, 0, length, false) != tkIdentifier)
        return;
    // HashKey measures only the leading identifier characters, but the entry is stored with the
    // full length of the word.
    m_keywords->Add(HashKey(lower, 0, length), lower, kind);
}

// The extra check is for names with characters outside the dialect's identifiers. For "my table"
// HashKey stops after "my", so the lookup in AddWord would not find an earlier "my table", and Add
// would throw on the second one. The check compares the full name and skips it quietly.
void TVmxSynSQLSyn::AddNameSkippingEqual(const QString &name, TtkTokenKind kind)
{
    const QString lower = name.toLower();
    qsizetype length = 0;
    const unsigned bucket = HashKey(lower, 0, length);
    if (m_keywords->ContainsIgnoringCase(bucket, lower))
        return;
    AddWord(name, kind);
}

void TVmxSynSQLSyn::InitializeKeywords()
{
    m_keywords->Clear();
    // The order of the kinds is their priority, since AddWord keeps the first: a word listed both
    // as data type (1) and as function (4) becomes a data type.
    for (int kind = tkComment; kind <= tkConditionalComment; ++kind) {
        const QString words = GetKeyWords(kind);
        const qsizetype n = words.size();
        qsizetype i = 0;
        while (i < n) {
            // Whatever is not an identifier character separates words, so commas need no parsing
            // of their own and empty items vanish. In the standard dialect a hyphen stays inside
            // its word.
            while (i < n && !IsIdentChar(words[i]))
                ++i;
            const qsizetype start = i;
            while (i < n && IsIdentChar(words[i]))
                ++i;
            if (i > start)
                AddWord(words.mid(start, i - start), TtkTokenKind(kind));
        }
    }
    // Names come after the dialect's words and so cannot recolour them; a name in both lists
    // counts as a table.
    for (const QString &name : std::as_const(m_tableNames))
        AddNameSkippingEqual(name, tkTableName);
    for (const QString &name : std::as_const(m_functionNames))
        AddNameSkippingEqual(name, tkFunction);
    // Announced last, when the table is complete.
    DefHighlightChange();
}

// ---- Scanning ----------------------------------------------------------------------------

void TVmxSynSQLSyn::Next()
{
    m_tokenPos = m_run;
    // An open comment or string goes before the choice by character, because its text may start
    // with anything.
    if (m_range == rsComment || m_range == rsConditionalComment) {
        AnsiCProc();
        return;
    }
    if (m_range == rsString) {
        AsciiCharProc();
        return;
    }
    const char16_t c = At(m_run).unicode();
    if (c == u' ') {
        SpaceProc();
        return;
    }
    // Each of these becomes a token of its own, so a word with a non-ASCII letter is split around
    // it. A "$" gets here only at the start of a token; within an Oracle or Nexus word IdentProc
    // consumes it.
    if (c > 126 || c == u'$' || c == u'\\') {
        m_tokenId = tkUnknown;
        ++m_run;
        return;
    }
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_') {
        IdentProc();
        return;
    }
    if (c >= u'0' && c <= u'9') {
        NumberProc();
        return;
    }
    // Must come before the switch: its default branch would take a NUL for white space, and the
    // end of the line would not be reported as tkNull.
    if (LineBreakProc())
        return;
    switch (c) {
    case u'!':
    case u'%':
    case u'*':
    case u'^':
        SymbolWith("=");
        return;
    case u'&':
        SymbolWith("&=");
        return;
    case u'|':
        SymbolWith("|=");
        return;
    case u'+':
        SymbolWith("+=");
        return;
    case u'=':
    case u'>':
        SymbolWith("=>");
        return;
    case u'<':
        m_tokenId = tkSymbol;
        ++m_run;
        if (At(m_run) == u'=') {
            // Accepts "<=", "<<" and "<<="; "<>" comes out as two symbol tokens.
            ++m_run;
        } else if (At(m_run) == u'<') {
            ++m_run;
            if (At(m_run) == u'=')
                ++m_run;
        }
        return;
    case u'(':
    case u')':
    case u',':
    case u'.':
    case u';':
    case u'?':
    case u']':
    case u'{':
    case u'}':
    case u'~':
        m_tokenId = tkSymbol;
        ++m_run;
        return;
    case u'-':
        if (At(m_run + 1) == u'-') {
            LineRest(tkComment);
        } else {
            m_tokenId = tkSymbol;
            ++m_run;
        }
        return;
    case u'/':
        SlashProc();
        return;
    case u'\'':
        AsciiCharProc();
        return;
    case u'"':
        DelimitedProc(u'"');
        return;
    case u'[':
        if (isMSSQL(m_dialect) || m_dialect == sqlSQLite) {
            DelimitedProc(u']');
        } else {
            m_tokenId = tkSymbol;
            ++m_run;
        }
        return;
    case u'`':
        if (m_dialect == sqlMySQL || m_dialect == sqlSQLite) {
            DelimitedProc(u'`');
        } else {
            m_tokenId = tkUnknown;
            ++m_run;
        }
        return;
    case u'#':
        if (m_dialect == sqlMySQL) {
            LineRest(tkComment);
        } else {
            m_tokenId = tkUnknown;
            ++m_run;
        }
        return;
    case u':':
    case u'@':
        VariableProc();
        return;
    default:
        SpaceProc(); // the control characters and the blank
        return;
    }
}

bool TVmxSynSQLSyn::LineBreakProc()
{
    switch (At(m_run).unicode()) {
    case 0:
        m_tokenId = tkNull;
        ++m_run;
        return true;
    case 10:
        m_tokenId = tkSpace;
        ++m_run;
        return true;
    case 13:
        m_tokenId = tkSpace;
        // A carriage return and the line feed after it form one token.
        ++m_run;
        if (At(m_run) == u'\n')
            ++m_run;
        return true;
    default:
        return false;
    }
}

// Takes at most one of the followers: with "|=" both "||" and "|=" are single tokens, while "||="
// gives "||" and then "=".
void TVmxSynSQLSyn::SymbolWith(const char *followers)
{
    m_tokenId = tkSymbol;
    ++m_run;
    const char16_t next = At(m_run).unicode();
    for (const char *f = followers; *f; ++f)
        if (next == char16_t(*f)) {
            ++m_run;
            return;
        }
}

void TVmxSynSQLSyn::LineRest(TtkTokenKind kind)
{
    m_tokenId = kind;
    while (!IsLineEnd(m_run))
        ++m_run;
}

void TVmxSynSQLSyn::SpaceProc()
{
    m_tokenId = tkSpace;
    ++m_run;
    // The line-end test is needed because NUL, line feed and carriage return are also at most 32,
    // and they belong to LineBreakProc.
    while (!IsLineEnd(m_run) && At(m_run).unicode() <= 32)
        ++m_run;
}

void TVmxSynSQLSyn::NumberProc()
{
    m_tokenId = tkNumber;
    ++m_run;
    for (;;) {
        const char16_t c = At(m_run).unicode();
        // Two points end the number, so "1..10" gives the number 1, two symbols and the number 10.
        if (c == u'.' && At(m_run + 1) == u'.')
            break;
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-'))
            break;
        ++m_run;
    }
}

void TVmxSynSQLSyn::IdentProc()
{
    qsizetype length = 0;
    m_tokenId = IdentKind(m_line, m_run, length, true);
    m_run += length;
    // A word from the dialect's comment list turns the rest of its line into a comment.
    if (m_tokenId == tkComment) {
        LineRest(tkComment);
        return;
    }
    while (IsIdentChar(At(m_run)) && !(At(m_run) == u'-' && At(m_run + 1) == u'-'))
        ++m_run;
}

void TVmxSynSQLSyn::VariableProc()
{
    const char16_t c = At(m_run).unicode();
    if (c == u'@' && At(m_run + 1) == u'@' && isMSSQL(m_dialect)) {
        IdentProc(); // the "@@" names are words of those dialects' function lists
        return;
    }
    // What remains as a variable is ":" in Oracle and Ingres, and "@" in every dialect but MySQL
    // and Oracle. In SQLite "@id" is therefore one variable token, but ":id" is a symbol followed
    // by a word.
    if ((c == u'@' && (m_dialect == sqlMySQL || m_dialect == sqlOracle))
        || (c == u':' && m_dialect != sqlOracle && m_dialect != sqlIngres)) {
        m_tokenId = tkSymbol;
        ++m_run;
        return;
    }
    m_tokenId = tkVariable;
    // The prefix is consumed without a test, since ":" and, in most dialects, "@" are not
    // identifier characters.
    ++m_run;
    while (IsIdentChar(At(m_run)) && !(At(m_run) == u'-' && At(m_run + 1) == u'-'))
        ++m_run;
}

void TVmxSynSQLSyn::DelimitedProc(QChar closing)
{
    // Doubled closing characters stay inside; an unclosed name ends with its line.
    m_tokenId = tkDelimitedIdentifier;
    ++m_run;
    while (!IsLineEnd(m_run)) {
        if (m_line[m_run] == closing) {
            if (At(m_run + 1) == closing) {
                // Steps over both characters at once, so that the second is not taken for the end:
                // with "]" as closing, [a]]b] is one token.
                m_run += 2;
                continue;
            }
            ++m_run;
            return;
        }
        ++m_run;
    }
}

void TVmxSynSQLSyn::SlashProc()
{
    ++m_run;
    const QChar next = At(m_run);
    if (next == u'*') {
        if (m_dialect == sqlMySQL && At(m_run + 1) == u'!') {
            m_range = rsConditionalComment;
            m_tokenId = tkConditionalComment;
        } else {
            m_range = rsComment;
            m_tokenId = tkComment;
        }
        ++m_run;
        CommentRest();
        return;
    }
    m_tokenId = tkSymbol;
    if (next == u'=') {
        ++m_run;
    } else if (next == u'/' && m_dialect == sqlNexus) {
        LineRest(tkComment);
    }
}

void TVmxSynSQLSyn::CommentRest()
{
    while (!IsLineEnd(m_run)) {
        if (m_line[m_run] == u'*' && At(m_run + 1) == u'/') {
            m_range = rsUnknown;
            m_run += 2;
            return;
        }
        ++m_run;
    }
}

void TVmxSynSQLSyn::AnsiCProc()
{
    // At a line end CommentRest would not advance, so the break has to be consumed here for Next
    // to make progress.
    if (LineBreakProc())
        return;
    m_tokenId = m_range == rsConditionalComment ? tkConditionalComment : tkComment;
    CommentRest();
}

void TVmxSynSQLSyn::AsciiCharProc()
{
    if (At(m_run) == QChar(0)) {
        m_tokenId = tkNull;
        ++m_run;
        return;
    }
    m_tokenId = tkString;
    const bool escapes = m_dialect == sqlMySQL;
    // A line that starts inside a string with a quote closes it at once.
    if (m_run > 0 || m_range != rsString || At(m_run) != u'\'') {
        // The range is marked open before the search, so a string that finds no closing quote
        // continues on the next line. The loop advances before it tests, which skips the opening
        // quote. Only MySQL lets a backslash protect a quote; elsewhere a doubled quote closes one
        // string and opens another, so 'it''s' gives two string tokens.
        m_range = rsString;
        do {
            ++m_run;
        } while (!IsLineEnd(m_run) && !(m_line[m_run] == u'\'' && !(escapes && m_line[m_run - 1] == u'\\')));
    }
    if (At(m_run) == u'\'') {
        ++m_run;
        m_range = rsUnknown;
    }
}

// ---- TVmxSynSQLiteSyn ----------------------------------------------------------------------

TVmxSynSQLiteSyn::TVmxSynSQLiteSyn(QObject *parent) : TVmxSynSQLSyn(parent)
{
    // The base constructor starts with the standard dialect, so the switch here rebuilds the
    // table.
    SetSQLDialect(sqlSQLite);
    if (TFunctionList *list = FunctionList()) {
        list->Subscribe(this);
        // Subscribe does not deliver the present names, so they are fetched once by hand.
        SetFunctionNames(list->Strings());
    }
}

TVmxSynSQLiteSyn::~TVmxSynSQLiteSyn()
{
    // The list may already be gone when a highlighter dies after FinalizeSynSQLSyn.
    if (TFunctionList *list = FunctionList())
        list->Unsubscribe(this);
}

// ---- TFunctionList -----------------------------------------------------------------------

void TFunctionList::Add(const QString &name)
{
    m_strings.append(name);
    Changed();
}

void TFunctionList::Clear()
{
    if (m_strings.isEmpty())
        return;
    m_strings.clear();
    Changed();
}

void TFunctionList::Assign(const QStringList &names)
{
    // Inside an outer update the count only goes from 1 to 2 and back, and the notice waits for
    // the outermost EndUpdate.
    BeginUpdate();
    m_strings = names;
    EndUpdate();
}

void TFunctionList::BeginUpdate()
{
    ++m_updateCount;
}

void TFunctionList::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, which keeps the count from going negative
    // and the later notices working.
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0)
        Changed();
}

void TFunctionList::Subscribe(TVmxSynSQLiteSyn *highlighter)
{
    // Registering twice has no effect, so a highlighter is told once per change and one
    // Unsubscribe removes it.
    if (std::find(m_subscribers.begin(), m_subscribers.end(), highlighter) == m_subscribers.end())
        m_subscribers.push_back(highlighter);
}

void TFunctionList::Unsubscribe(TVmxSynSQLiteSyn *highlighter)
{
    m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), highlighter), m_subscribers.end());
}

void TFunctionList::Changed()
{
    if (m_updateCount > 0)
        return;
    if (OnChange)
        OnChange(this);
    // A copy: a subscriber's repaint may create or free highlighters.
    const std::vector<TVmxSynSQLiteSyn *> subscribers = m_subscribers;
    // Looks each one up in the live list again, because a highlighter freed during this loop has
    // unsubscribed and its pointer in the copy is dead. One created meanwhile is not in the copy,
    // but it took the current names in its constructor.
    for (TVmxSynSQLiteSyn *s : subscribers)
        if (std::find(m_subscribers.begin(), m_subscribers.end(), s) != m_subscribers.end())
            s->SetFunctionNames(m_strings);
}

TFunctionList *FunctionList()
{
    return g_functionList;
}

void InitializeSynSQLSyn()
{
    RegisterClass<TVmxSynSQLSyn>();
    RegisterClass<TVmxSynSQLiteSyn>();
    // A repeated call replaces the list with one that has no names and no subscribers.
    delete g_functionList;
    g_functionList = new TFunctionList;
}

void FinalizeSynSQLSyn()
{
    delete g_functionList;
    // Highlighters that are destroyed later test this pointer before they unsubscribe.
    g_functionList = nullptr;
}

} // namespace vmx
