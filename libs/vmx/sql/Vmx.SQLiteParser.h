#pragma once
// A parsed SQL text that answers the questions the rest of the program asks of SQL: which
// statement kind, which tables, parameters, savepoint or schema, the key of an ATTACH, the
// base table and column behind each result column of a SELECT, the extensions a
// load_extension call names.
//
// Callers get parsers from one process-wide cache (TSQLiteParser::GetParser), so the several
// questions the connection asks about every statement cost one parse. A parser handed out by
// the cache never changes: when its slot is reused for another text, the slot gets a new
// parser and whoever still holds the old one keeps a valid answer for the old text. The cache
// may be asked from any thread; a cached parser is only read after it was built, so its
// questions may be asked from several threads at once.
#include "Vmx.SQLite3.SQLClasses.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <variant>
#include <vector>

namespace vmx {

// Completed by the data layer (Vmx.Data.Fields.h); the SQL layer only carries the value.
enum TFieldType : int;

// One token the grammar read.
struct TTokenInfo
{
    int InputSymbol = 0;   // the grammar's terminal number
    QString CurrentName;   // the text as the grammar reads it (ASCII letters upper-cased)
    QString CurrentString; // the text as written
    int Position = 0;      // offset of its first character in the parsed text (UTF-16 units)
    int Len = 0;           // length in UTF-16 units
};
using TTokenInfoList = std::vector<TTokenInfo>;

// A result column of a SELECT mapped to where it comes from. The parser fills TableIndex,
// FieldName and FieldAlias; the connection's result-column analysis and the SQL dataset fill
// the rest.
struct TFieldInfoRec
{
    int TableIndex = -1;       // into the TTableInfoRec array; -1 when no base table
    QString FieldName;         // unquoted; "*" for a star column; empty for an expression
    QString OriginalFieldName; // the name SQLite gives the result column
    QString FieldAlias;        // unquoted; empty without one
    QString FinalName;         // the dataset's field name
    QString DeclaredType;
    TFieldType DataType{};
    bool Hidden = false;    // the rowid column the dataset adds
    bool Generated = false; // not a stored column of its table
};

// A table a SELECT reads. The parser fills the names (quoted where needed); the rest comes
// from the result-column analysis.
struct TTableInfoRec
{
    QString DatabaseName;
    QString TableName;
    QString TableAlias;
    int RowIDIndex = -1; // the result column holding the table's rowid
    QString RowIDField;
    QString KeyFieldNames;       // ";"-separated
    QString OriginKeyFieldNames; // ";"-separated
};

using TFieldInfoRecs = std::vector<TFieldInfoRec>;
using TTableInfoRecs = std::vector<TTableInfoRec>;

// Appends a default record and returns its index.
int AddFieldInfoRec(TFieldInfoRecs &recs);

// An extension a load_extension call in the text names. The data layer turns these into its
// extension entries.
struct TLoadExtensionCall
{
    QString FileName;
    QString EntryPoint; // empty when the call gives none
    bool operator==(const TLoadExtensionCall &) const = default;
};

// The questions asked of a parsed text. "Blank" below: the text, trimmed as GetParser trims
// it, is empty. The first statement is entry 0 of the statement list.
class ISQLiteParser
{
public:
    static constexpr const char *IID = "{93B63766-6826-4358-A1CF-F794BC256F83}";

    virtual ~ISQLiteParser() = default;

    virtual QString GetSQL() const = 0;
    // Parses Value (nothing happens when it equals the current text, letter case counting).
    virtual void SetSQL(const QString &Value) = 0;
    // The grammar's whole listing of the last parse; empty after a successful one.
    virtual QString GetErrorMessage() const = 0;
    // The listing up to its first error marker, at most 15 lines; empty without a marker.
    virtual QString GetFriendlyErrorMessage() const = 0;
    virtual TSQLCommand GetMainSQLCommand() const = 0;
    // The first statement, and while that is a WITH statement its main statement.
    virtual const TSQLStmt *GetMainStmt() const = 0;
    virtual const TTokenInfoList &GetTokens() const = 0;
    // The text that was parsed: the text as set, or its rejoined tokens when that failed.
    virtual QString GetPreprocessedSQL() const = 0;
    virtual const TSQLStmtList &GetSQLList() const = 0;
    virtual bool GetSuccessful() const = 0;
    // The first statement's ordering terms joined by ", " when it is a SELECT.
    virtual QString GetOrderBy() const = 0;
    virtual bool HasOrderBy() const = 0;
    virtual bool HasExpressionColumns() const = 0;
    virtual bool IsSelectSQL() const = 0;
    virtual bool IsRollbackSQL() const = 0;
    virtual bool IsAlterSQL() const = 0;
    virtual bool IsExplainSQL() const = 0;
    // The first statement's own kind (scWith for a WITH statement).
    virtual TSQLCommand GetSQLCommand() const = 0;
    // Appends the tables the SELECT statements read; duplicates stay.
    virtual void GetTableNames(QStringList &List) const = 0;
    virtual QString GetFirstTableName() const = 0;
    virtual int GetTableCount() const = 0;
    virtual QString GetSavepointName() const = 0;
    virtual QString GetDatabaseName() const = 0;
    virtual QByteArray GetEncryptionKey() const = 0;
    virtual bool IsWithoutRowID() const = 0;
    virtual bool IsStrict() const = 0;
    virtual bool IsLoadExtension() const = 0;
    // A plain SELECT of plain columns an editor can write back through.
    virtual bool IsSimpleSelect() const = 0;
    // Cuts a SELECT before its first FROM; SelectClause + SQLTail is the parsed text.
    virtual void SplitSelectStatement(QString &SelectClause, QString &SQLTail) const = 0;
    // The query builder's SELECT without schema-qualified stars, formatted.
    virtual QString PostProcessBuilderOutput() const = 0;
    // Appends the bind parameters in text order.
    virtual void GetParams(QStringList &Params) const = 0;
    virtual void GetFieldInfo(TFieldInfoRecs &FieldInfoRecs,
                              TTableInfoRecs &TableInfoRecs) const = 0;
    // A CREATE TABLE's primary key: the column name, or the key's columns joined by ";".
    virtual QString GetPrimaryKeyColumns() const = 0;
    // Appends the load_extension calls of the text in the order written; an equal entry is not
    // added twice. A call whose arguments begin with a string literal gives the file, and a
    // second string literal closing the call gives the entry point; other calls name nothing
    // that can be known.
    virtual void GetExtensionInfo(std::vector<TLoadExtensionCall> &Extensions) const = 0;
};

// What the cache hands out: shared, and read-only so that no holder can change the answer
// another holder reads.
using TSQLiteParserRef = std::shared_ptr<const ISQLiteParser>;

class TSQLiteParser : public ISQLiteParser
{
public:
    // How many parsers the cache keeps.
    static constexpr int CacheCapacity = 64;

    TSQLiteParser();
    ~TSQLiteParser() override;

    // The cached parser of SQL trimmed of characters up to code 32 at both ends; the text is
    // matched exactly, letter case counting. When the cache is full, the slot after the one
    // replaced last gets a new parser (slot 1 first).
    static TSQLiteParserRef GetParser(const QString &SQL);

    QString GetSQL() const override { return FSQL; }
    void SetSQL(const QString &Value) override;
    QString GetErrorMessage() const override;
    QString GetFriendlyErrorMessage() const override;
    TSQLCommand GetMainSQLCommand() const override;
    const TSQLStmt *GetMainStmt() const override;
    const TTokenInfoList &GetTokens() const override { return FTokens; }
    QString GetPreprocessedSQL() const override { return FPreprocessedSQL; }
    const TSQLStmtList &GetSQLList() const override;
    bool GetSuccessful() const override;
    QString GetOrderBy() const override;
    bool HasOrderBy() const override;
    bool HasExpressionColumns() const override;
    bool IsSelectSQL() const override;
    bool IsRollbackSQL() const override;
    bool IsAlterSQL() const override;
    bool IsExplainSQL() const override;
    TSQLCommand GetSQLCommand() const override;
    void GetTableNames(QStringList &List) const override;
    QString GetFirstTableName() const override;
    int GetTableCount() const override;
    QString GetSavepointName() const override;
    QString GetDatabaseName() const override;
    QByteArray GetEncryptionKey() const override;
    bool IsWithoutRowID() const override;
    bool IsStrict() const override;
    bool IsLoadExtension() const override;
    bool IsSimpleSelect() const override;
    void SplitSelectStatement(QString &SelectClause, QString &SQLTail) const override;
    QString PostProcessBuilderOutput() const override;
    void GetParams(QStringList &Params) const override;
    void GetFieldInfo(TFieldInfoRecs &FieldInfoRecs, TTableInfoRecs &TableInfoRecs) const override;
    QString GetPrimaryKeyColumns() const override;
    void GetExtensionInfo(std::vector<TLoadExtensionCall> &Extensions) const override;

private:
    // The grammar, noting every token it reads.
    class TGrammar;
    const TSQLStmtList &SQLList() const;
    bool IsBlank() const;
    const TSQLStmt *FirstStmt() const;

    std::unique_ptr<TGrammar> FGrammar;

    int FLastPosition = -1;
    QString FSQL;
    QString FPreprocessedSQL;
    TTokenInfoList FTokens;
};

// The text's only statement, which the caller then owns. Raises "Parsing unsuccessful: "
// followed by the listing when the text does not parse or holds more or less than one
// statement.
std::unique_ptr<TSQLStmt> ParseSingleStatement(const QString &Text);
// The same, nullptr in place of the exception.
std::unique_ptr<TSQLStmt> TryParseSingleStatement(const QString &Text);

// Every statement of Text written anew by the statement writer, each followed by
// ";\r\n\r\n". Raises the listing when Text does not parse.
QString FormatSQLText(const QString &Text);

// Text with a ";" after it unless its last character is one.
QString AddStatementTerminator(const QString &Text);

// A value of a filter's text that its SQL condition takes as a named parameter.
struct TFilterValue
{
    using TValue = std::variant<QString, qint64, double, QByteArray>;
    QString Name; // as written in the condition, ":taviro_filter_1" and on
    TValue Value;
    bool operator==(const TFilterValue &) const = default;
};
using TFilterValues = std::vector<TFilterValue>;

// The dataset filter Expression as an SQL condition the database can evaluate: TRUE and FALSE
// as numbers, = NULL and <> NULL as IS and IS NOT, and every text, number and blob literal a
// parameter whose value goes to Values, so that no value reaches the statement's text. Result
// is empty (and Values too) when the expression names one of ExcludedNames (the database
// cannot compare those fields as the user sees them), or when it is not exactly one
// well-formed condition.
void ConvertFilterExpression(const QString &Expression, const QStringList &ExcludedNames,
                             QString &Result, TFilterValues &Values);

// The parser cache of GetParser: created at start-up, emptied at shut-down. Parsers a caller
// still holds stay valid after that.
void InitializeSQLiteParserCache();
void FinalizeSQLiteParserCache();
// For tests: the parser in a cache slot (nullptr when the slot is empty) and the count.
TSQLiteParserRef SQLiteParserCacheSlot(int index);
int SQLiteParserCacheCount();

} // namespace vmx
