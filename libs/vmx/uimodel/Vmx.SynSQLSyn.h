#pragma once
// The SQL highlighter of every editor: a scanner for eleven SQL dialects with a hashed,
// case-insensitive keyword table, and its SQLite variant, which also colours the functions
// and collations of the current database as soon as the process-wide function list changes.
#include "Vmx.SynHighlighter.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vmx {

class TSynHashEntryList;

class TVmxSynSQLSyn : public TSynCustomHighlighter
{
    Q_OBJECT
    Q_PROPERTY(vmx::TSynHighlighterAttributes *CommentAttri READ CommentAttri WRITE SetCommentAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *ConditionalCommentAttri READ ConditionalCommentAttri WRITE SetConditionalCommentAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *DataTypeAttri READ DataTypeAttri WRITE SetDataTypeAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *DefaultPackageAttri READ DefaultPackageAttri WRITE SetDefaultPackageAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *DelimitedIdentifierAttri READ DelimitedIdentifierAttri WRITE SetDelimitedIdentifierAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *ExceptionAttri READ ExceptionAttri WRITE SetExceptionAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *FunctionAttri READ FunctionAttri WRITE SetFunctionAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *IdentifierAttri READ IdentifierAttri WRITE SetIdentifierAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *KeyAttri READ KeyAttri WRITE SetKeyAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *NumberAttri READ NumberAttri WRITE SetNumberAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *PLSQLAttri READ PLSQLAttri WRITE SetPLSQLAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *SpaceAttri READ SpaceAttri WRITE SetSpaceAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *SQLPlusAttri READ SQLPlusAttri WRITE SetSQLPlusAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *StringAttri READ StringAttri WRITE SetStringAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *SymbolAttri READ SymbolAttri WRITE SetSymbolAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *TableNameAttri READ TableNameAttri WRITE SetTableNameAttri)
    Q_PROPERTY(vmx::TSynHighlighterAttributes *VariableAttri READ VariableAttri WRITE SetVariableAttri)
    Q_PROPERTY(QStringList TableNames READ TableNames WRITE SetTableNames)
    Q_PROPERTY(QStringList FunctionNames READ FunctionNames WRITE SetFunctionNames)
    Q_PROPERTY(TSQLDialect SQLDialect READ SQLDialect WRITE SetSQLDialect)

public:
    enum TSQLDialect {
        sqlStandard,
        sqlInterbase6,
        sqlMSSQL7,
        sqlMySQL,
        sqlOracle,
        sqlSybase,
        sqlIngres,
        sqlMSSQL2K,
        sqlPostgres,
        sqlNexus,
        sqlSQLite,
    };
    Q_ENUM(TSQLDialect)

    // The ordinal is also the word-list index GetKeyWords is asked for.
    enum TtkTokenKind {
        tkComment,
        tkDatatype,
        tkDefaultPackage,
        tkException,
        tkFunction,
        tkIdentifier,
        tkKey,
        tkNull,
        tkNumber,
        tkSpace,
        tkPLSQL,
        tkSQLPlus,
        tkString,
        tkSymbol,
        tkTableName,
        tkUnknown,
        tkVariable,
        tkConditionalComment,
        tkDelimitedIdentifier,
    };
    Q_ENUM(TtkTokenKind)

    // What is open at the end of a line: nothing, a block comment, a single-quoted string, or
    // a conditional comment.
    enum TRangeState { rsUnknown, rsComment, rsString, rsConditionalComment };
    Q_ENUM(TRangeState)

    Q_INVOKABLE explicit TVmxSynSQLSyn(QObject *parent = nullptr);
    ~TVmxSynSQLSyn() override;

    TSynHighlighterAttributes *CommentAttri() const { return m_commentAttri; }
    TSynHighlighterAttributes *ConditionalCommentAttri() const { return m_conditionalCommentAttri; }
    TSynHighlighterAttributes *DataTypeAttri() const { return m_dataTypeAttri; }
    TSynHighlighterAttributes *DefaultPackageAttri() const { return m_defaultPackageAttri; }
    TSynHighlighterAttributes *DelimitedIdentifierAttri() const { return m_delimitedIdentifierAttri; }
    TSynHighlighterAttributes *ExceptionAttri() const { return m_exceptionAttri; }
    TSynHighlighterAttributes *FunctionAttri() const { return m_functionAttri; }
    TSynHighlighterAttributes *IdentifierAttri() const { return m_identifierAttri; }
    TSynHighlighterAttributes *KeyAttri() const { return m_keyAttri; }
    TSynHighlighterAttributes *NumberAttri() const { return m_numberAttri; }
    TSynHighlighterAttributes *PLSQLAttri() const { return m_plsqlAttri; }
    TSynHighlighterAttributes *SpaceAttri() const { return m_spaceAttri; }
    TSynHighlighterAttributes *SQLPlusAttri() const { return m_sqlPlusAttri; }
    TSynHighlighterAttributes *StringAttri() const { return m_stringAttri; }
    TSynHighlighterAttributes *SymbolAttri() const { return m_symbolAttri; }
    TSynHighlighterAttributes *TableNameAttri() const { return m_tableNameAttri; }
    TSynHighlighterAttributes *VariableAttri() const { return m_variableAttri; }
    // Writing an attribute copies the given one's colours and style.
    void SetCommentAttri(TSynHighlighterAttributes *value) { AssignAttribute(CommentAttri(), value); }
    void SetConditionalCommentAttri(TSynHighlighterAttributes *value) { AssignAttribute(ConditionalCommentAttri(), value); }
    void SetDataTypeAttri(TSynHighlighterAttributes *value) { AssignAttribute(DataTypeAttri(), value); }
    void SetDefaultPackageAttri(TSynHighlighterAttributes *value) { AssignAttribute(DefaultPackageAttri(), value); }
    void SetDelimitedIdentifierAttri(TSynHighlighterAttributes *value) { AssignAttribute(DelimitedIdentifierAttri(), value); }
    void SetExceptionAttri(TSynHighlighterAttributes *value) { AssignAttribute(ExceptionAttri(), value); }
    void SetFunctionAttri(TSynHighlighterAttributes *value) { AssignAttribute(FunctionAttri(), value); }
    void SetIdentifierAttri(TSynHighlighterAttributes *value) { AssignAttribute(IdentifierAttri(), value); }
    void SetKeyAttri(TSynHighlighterAttributes *value) { AssignAttribute(KeyAttri(), value); }
    void SetNumberAttri(TSynHighlighterAttributes *value) { AssignAttribute(NumberAttri(), value); }
    void SetPLSQLAttri(TSynHighlighterAttributes *value) { AssignAttribute(PLSQLAttri(), value); }
    void SetSpaceAttri(TSynHighlighterAttributes *value) { AssignAttribute(SpaceAttri(), value); }
    void SetSQLPlusAttri(TSynHighlighterAttributes *value) { AssignAttribute(SQLPlusAttri(), value); }
    void SetStringAttri(TSynHighlighterAttributes *value) { AssignAttribute(StringAttri(), value); }
    void SetSymbolAttri(TSynHighlighterAttributes *value) { AssignAttribute(SymbolAttri(), value); }
    void SetTableNameAttri(TSynHighlighterAttributes *value) { AssignAttribute(TableNameAttri(), value); }
    void SetVariableAttri(TSynHighlighterAttributes *value) { AssignAttribute(VariableAttri(), value); }

    // Setting either list, even to equal contents, rebuilds the keyword table.
    const QStringList &TableNames() const { return m_tableNames; }
    void SetTableNames(const QStringList &names);
    const QStringList &FunctionNames() const { return m_functionNames; }
    void SetFunctionNames(const QStringList &names);
    TSQLDialect SQLDialect() const { return m_dialect; }
    // A different dialect rebuilds the keyword table; the same one does nothing.
    void SetSQLDialect(TSQLDialect dialect);

    // The base copy, then the dialect of an SQL highlighter; the name lists are not copied.
    void Assign(const TSynCustomHighlighter &source) override;

    TSynHighlighterAttributes *GetDefaultAttribute(int index) const override;
    QString GetLanguageName() const override;
    QString GetFriendlyLanguageName() const override;
    QString GetSampleSource() const override;

    void Next() override;
    int GetRange() const override { return m_range; }
    void SetRange(int range) override { m_range = TRangeState(range); }
    void ResetRange() override { m_range = rsUnknown; }
    int GetTokenKind() const override { return m_tokenId; }
    TtkTokenKind GetTokenID() const { return m_tokenId; }
    TSynHighlighterAttributes *GetTokenAttribute() const override;

    bool IsIdentChar(QChar c) const;
    // True when the word, exactly as given (keywords are stored in lower case), is a data
    // type, package, exception, function, reserved or PL/SQL word.
    bool IsKeyword(const QString &word) const;
    // The current dialect's words of that kind, comma-separated, in lower case; empty when
    // the dialect has no list for the kind.
    QString GetKeyWords(int tokenKind) const;

protected:
    QString GetDefaultFilter() const override;

private:
    void InitializeKeywords();
    // Hashes the identifier at Pos; gives its bucket and length.
    unsigned HashKey(QStringView text, qsizetype pos, qsizetype &length) const;
    TtkTokenKind IdentKind(QStringView text, qsizetype pos, qsizetype &length, bool foldCase) const;
    void AddWord(const QString &word, TtkTokenKind kind);
    void AddNameSkippingEqual(const QString &name, TtkTokenKind kind);
    bool IsLineEnd(qsizetype index) const
    {
        if (index >= m_line.size())
            return true;
        const char16_t c = m_line[index].unicode();
        return c <= 13 && (c == 0 || c == 10 || c == 13);
    }
    // End of line, line feed and carriage return read alike inside and outside comments.
    bool LineBreakProc();
    // Up to and including "*/" (closing the range) or to the line end (keeping it).
    void CommentRest();
    void AnsiCProc();
    void AsciiCharProc();
    void DelimitedProc(QChar closing);
    void IdentProc();
    void NumberProc();
    void SlashProc();
    void SpaceProc();
    void VariableProc();
    void SymbolWith(const char *followers);
    void LineRest(TtkTokenKind kind);

    TRangeState m_range = rsUnknown;
    TtkTokenKind m_tokenId = tkUnknown;
    std::unique_ptr<TSynHashEntryList> m_keywords;
    QStringList m_tableNames;
    QStringList m_functionNames;
    TSQLDialect m_dialect = sqlStandard;
    const bool *m_identChars = nullptr; // 128 entries for the current dialect
    const signed char *m_identHash = nullptr; // their hash values, -1 where not an identifier character

    TSynHighlighterAttributes *m_commentAttri;
    TSynHighlighterAttributes *m_conditionalCommentAttri;
    TSynHighlighterAttributes *m_dataTypeAttri;
    TSynHighlighterAttributes *m_defaultPackageAttri;
    TSynHighlighterAttributes *m_delimitedIdentifierAttri;
    TSynHighlighterAttributes *m_exceptionAttri;
    TSynHighlighterAttributes *m_functionAttri;
    TSynHighlighterAttributes *m_identifierAttri;
    TSynHighlighterAttributes *m_keyAttri;
    TSynHighlighterAttributes *m_numberAttri;
    TSynHighlighterAttributes *m_plsqlAttri;
    TSynHighlighterAttributes *m_spaceAttri;
    TSynHighlighterAttributes *m_sqlPlusAttri;
    TSynHighlighterAttributes *m_stringAttri;
    TSynHighlighterAttributes *m_symbolAttri;
    TSynHighlighterAttributes *m_tableNameAttri;
    TSynHighlighterAttributes *m_variableAttri;
};

// The highlighter of the program's editors: the SQLite dialect, following FunctionList for
// its whole life.
class TVmxSynSQLiteSyn : public TVmxSynSQLSyn
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxSynSQLiteSyn(QObject *parent = nullptr);
    ~TVmxSynSQLiteSyn() override;
};

// The functions and collations of the current database. Every change made outside an update
// is passed to each subscribed highlighter as its FunctionNames; changes between BeginUpdate
// and EndUpdate reach them once, at the end.
class TFunctionList
{
public:
    TFunctionList() = default;
    TFunctionList(const TFunctionList &) = delete;
    TFunctionList &operator=(const TFunctionList &) = delete;

    const QStringList &Strings() const { return m_strings; }
    int Count() const { return int(m_strings.size()); }
    void Add(const QString &name);
    void Clear();
    void Assign(const QStringList &names);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }

    void Subscribe(TVmxSynSQLiteSyn *highlighter);
    void Unsubscribe(TVmxSynSQLiteSyn *highlighter);

    // Called after every change, before the subscribers are told.
    std::function<void(TFunctionList *)> OnChange;

private:
    void Changed();

    QStringList m_strings;
    std::vector<TVmxSynSQLiteSyn *> m_subscribers;
    int m_updateCount = 0;
};

// The process-wide list; exists between vmx::uimodel::initialize() and finalize(), nullptr
// otherwise.
TFunctionList *FunctionList();

// Module start-up and shut-down (from vmx::uimodel::initialize/finalize).
void InitializeSynSQLSyn();
void FinalizeSynSQLSyn();

} // namespace vmx
