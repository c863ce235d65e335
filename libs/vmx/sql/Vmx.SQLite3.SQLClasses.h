#pragma once
// The statement object model: SQL statements held as trees of nodes that write themselves back
// as SQL through Text(). Every generated statement of the program is written this way, so all
// of them follow the same quoting, letter-case and layout rules (the settings below).
//
// Conventions of every node class (here and in the statement headers):
//   * plain values (strings, Booleans) are public fields named as the properties they are;
//   * a child node is owned: Foo() returns it (nullptr when not set), SetFoo(std::unique_ptr)
//     replaces it and frees the old one, TakeFoo() hands it back to the caller;
//   * a list of child nodes is a public TSQLOwningList<T> member created with the node;
//   * Text() builds the text anew on every call and never changes the tree;
//   * a writer whose required child is missing throws ESQLWriterError.
// Line breaks are always CR LF. Identifiers are written through TSQLBuilder::GetAsIdentifier,
// keywords through GetAsKeyword, so the global switches apply everywhere.
#include "Vmx.Exceptions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vmx {

// ---- module settings (process-wide; set from the user-interface thread) -------------------

enum TCaseSwitch { csUpper = 0, csLower = 1 };

// Letter case of every keyword a node writes (ASCII letters only).
inline TCaseSwitch KeywordCase = csUpper;
// Letter case of function names in expressions.
inline TCaseSwitch FunctionCase = csUpper;
// Blanks before indented lines of statements.
inline int IndentWidth = 2;
// Longest CREATE INDEX text kept on one line.
inline int SingleLineLimit = 80;
// How names are written: 0 always quoted, 1 as written, 2 quoted when a keyword or not a
// valid identifier. The program keeps 0.
inline int IdentifierMode = 0;
// The identifier quote pair lives with the quoting functions (Vmx.SQLIdentifiers.h).

// A node was asked for its text while a child it cannot be written without is missing.
class ESQLWriterError : public Exception
{
public:
    using Exception::Exception;
};

// ---- node helpers ----

// Defines Name(), SetName(std::unique_ptr<Type>) and TakeName() over an owned member m_Name.
#define VMX_SQL_CHILD(Type, Name)                                                              \
public:                                                                                        \
    Type *Name() const { return m_##Name.get(); }                                              \
    void Set##Name(std::unique_ptr<Type> value) { m_##Name = std::move(value); }               \
    std::unique_ptr<Type> Take##Name() { return std::move(m_##Name); }                         \
                                                                                               \
private:                                                                                       \
    std::unique_ptr<Type> m_##Name;                                                            \
                                                                                               \
public:

// Throws ESQLWriterError when a required child is missing.
template <class T>
const T &RequireChild(const T *child, const char *owner, const char *property)
{
    if (!child)
        throw ESQLWriterError(QStringLiteral("%1 cannot be written without its %2")
                                  .arg(QLatin1String(owner), QLatin1String(property)));
    return *child;
}

// ---- nodes ---------------------------------------------------------------------------------

class TSQLBase
{
public:
    virtual ~TSQLBase() = default;
    virtual QString Text() const = 0;
};

// An owning list of nodes. OnChange (when set) is told of every addition and removal.
template <class T>
class TSQLOwningList
{
public:
    TSQLOwningList() = default;
    TSQLOwningList(TSQLOwningList &&) noexcept = default;
    TSQLOwningList &operator=(TSQLOwningList &&) noexcept = default;

    T *Add(std::unique_ptr<T> item)
    {
        T *raw = item.get();
        m_items.push_back(std::move(item));
        changed();
        return raw;
    }
    template <class U, class... Args>
    U *Emplace(Args &&...args)
    {
        auto item = std::make_unique<U>(std::forward<Args>(args)...);
        U *raw = item.get();
        Add(std::move(item));
        return raw;
    }
    void Insert(int index, std::unique_ptr<T> item)
    {
        m_items.insert(m_items.begin() + index, std::move(item));
        changed();
    }
    std::unique_ptr<T> Extract(int index)
    {
        std::unique_ptr<T> item = std::move(m_items.at(size_t(index)));
        m_items.erase(m_items.begin() + index);
        changed();
        return item;
    }
    void Delete(int index) { Extract(index); }
    void Clear()
    {
        if (m_items.empty())
            return;
        m_items.clear();
        changed();
    }

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    T *operator[](int index) const { return m_items.at(size_t(index)).get(); }
    T *First() const { return m_items.front().get(); }
    T *Last() const { return m_items.back().get(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    std::function<void()> OnChange;

private:
    void changed()
    {
        if (OnChange)
            OnChange();
    }
    std::vector<std::unique_ptr<T>> m_items;
};

// Kind of a leaf item of an expression.
enum TSQLToken {
    stNone,
    stUnknown,
    stIntegerLiteral,
    stFloatingPointLiteral,
    stStringLiteral,
    stBlobLiteral,
    stKeyword,
    stOperator,
    stNumber,
    stCollateOption,
    stBindParam,
    stIdentifier,
    stDot,
    stOpenParen,
    stCloseParen,
    stComma,
    stFunction,
    stAll,
};

// One token of an expression: keywords in keyword case, identifiers and collations quoted,
// function names in function case, everything else as written.
class TSQLItem : public TSQLBase
{
public:
    TSQLItem(TSQLToken sqlToken, const QString &value) : SQLToken(sqlToken), Value(value) {}
    QString Text() const override;

    TSQLToken SQLToken;
    QString Value;
};

// Items of an expression joined with single blanks (none after "(" and ".", none before ")",
// "," and "."); a result of 60 characters or more is joined again with a line break and two
// blanks before every AND (except the AND of a BETWEEN) and OR.
class TSQLBaseItemList : public TSQLOwningList<TSQLBase>
{
public:
    QString Text() const;
    static QString JoinItems(const std::vector<const TSQLBase *> &items);
};

class TSQLList : public TSQLBase
{
public:
    TSQLBaseItemList &Items() { return m_items; }
    const TSQLBaseItemList &Items() const { return m_items; }
    TSQLItem *Add(TSQLToken sqlToken, const QString &value);
    QString Text() const override { return m_items.Text(); }

protected:
    TSQLBaseItemList m_items;
};

// An expression as a flat sequence of items: TSQLItem tokens and whole nodes that stand in
// expressions (nested TExpr, subqueries, RAISE, window definitions). Nested expressions are
// joined as if their items stood in place of them.
class TExpr : public TSQLList
{
public:
    TExpr() = default;
    // Frees nested expressions without recursion: operator chains nest deeply.
    ~TExpr() override;
    QString Text() const override;
    // Replaces the items by the parsed text: empty text gives an empty expression; text that
    // does not parse raises "Parsing unsuccessful: " with the error excerpt; text that is not
    // exactly one expression raises "Could not parse expression". The items are cleared first.
    void SetText(const QString &text);
};

using TExprList = TSQLOwningList<TExpr>;

// RAISE(IGNORE) or RAISE(ABORT, 'message') in a trigger program.
class TRaise : public TSQLBase
{
public:
    QString Text() const override;

    QString RaiseKind;    // IGNORE, ROLLBACK, ABORT or FAIL as written
    QString ErrorMessage; // the message literal as written, quotes included
};

// Statement kinds; callers in other subsystems branch on them.
enum TSQLCommand {
    scUnknown,
    scAlterTable,
    scAnalyze,
    scAttach,
    scBegin,
    scCommit,
    scCreateIndex,
    scCreateTable,
    scCreateTrigger,
    scCreateView,
    scCreateVirtualTable,
    scDelete,
    scDetach,
    scDropIndex,
    scDropTable,
    scDropTrigger,
    scDropView,
    scEnd,
    scExplain,
    scInsert,
    scPragma,
    scReindex,
    scRelease,
    scRollback,
    scSavepoint,
    scSelect,
    scUpdate,
    scVacuum,
    scWith,
};

class TSQLStmt : public TSQLBase
{
public:
    TSQLCommand SQLCommand;

protected:
    explicit TSQLStmt(TSQLCommand command) : SQLCommand(command) {}
};

// The statements of a script; Text() writes each followed by ";\r\n".
class TSQLStmtList : public TSQLOwningList<TSQLStmt>
{
public:
    QString Text() const;
};

// ---- the text writer -----------------------------------------------------------------------

class TSQLBuilder
{
public:
    void Append(const QString &value);
    void AppendKeyword(const QString &value) { Append(GetAsKeyword(value)); }
    void AppendIdentifier(const QString &value) { Append(GetAsIdentifier(value)); }
    // A name that may be qualified by a schema.
    void AppendObject(const QString &value) { Append(GetAsObject(value)); }
    // Appends blanks(count).
    void AppendBlanks(int count);
    // "[schema]." when the schema is set.
    void AppendSchemaPrefix(const QString &schema);
    // " INDEXED BY name" (the name as written) or " NOT INDEXED ".
    void AppendIndexHint(const QString &indexedBy, bool notIndexed);
    // "(" names ")": one name inline, several each on a line of its own behind IndentWidth
    // blanks, every line but the last ending in ", ".
    void AppendNameList(const QStringList &names);
    // Appends IndentText(text, CurrentCol(), false): a multi-line text continues in the
    // column where it starts.
    void AppendIndented(const QString &text);

    QString ToString() const { return m_text; }
    // The column after the last character written; 0 at the start of a line.
    int CurrentCol() const { return m_currentCol; }

    static QString GetAsKeyword(const QString &value);
    static QString GetAsFunction(const QString &value);
    static QString GetAsIdentifier(const QString &value);
    static QString GetAsObject(const QString &value);
    // The identifier form of a name that stands alone in an expression (no qualifier, nothing
    // qualified by it). There SQLite reads a double-quoted name it cannot resolve as a string
    // literal, so a name not already in double quotes is never put into them: with the "" pair
    // it stays unquoted when it needs no quotes, and takes brackets (or grave accents)
    // otherwise. A misspelt column then still fails instead of becoming a text value.
    static QString GetAsColumnReference(const QString &value);

private:
    QString m_text;
    int m_currentCol = 0;
};

// Splits text into lines (CR LF, CR or LF; a final line break adds no empty line) and joins
// them with CR LF, putting `width` blanks before every line but the first (and before the
// first too when indentFirst).
QString IndentText(const QString &text, int width, bool indentFirst);

// ---- parsing text into nodes ---------------------------------------------------------------

// The outcome of parsing a text with the SQL grammar.
struct TSQLParseResult
{
    bool Successful = false;
    QString Listing; // the grammar's numbered listing with error markers
    TSQLStmtList Statements;
};

// The SQL grammar installs its parser here when the SQL module initialises (and removes it
// when it finalises); TExpr::SetText and trigger bodies parse through it.
using TSQLTextParser = std::function<TSQLParseResult(const QString &text)>;
void SetSQLTextParser(TSQLTextParser parser);
bool HasSQLTextParser();
// Parses through the installed parser; raises when none is installed.
TSQLParseResult ParseSQLText(const QString &text);

// The listing cut for a message: the lines up to the first error-marker line ("****"), at most
// the last 15 of them, each followed by CR LF; empty when the listing has no marker.
QString FriendlyErrorMessage(const QString &listing);

} // namespace vmx
