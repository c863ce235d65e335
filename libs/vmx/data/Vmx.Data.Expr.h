#pragma once
// The filter language a grid user types ("name LIKE 'ab%' AND qty > 10"), evaluated on the
// client against one record at a time. The text is parsed once into an expression tree and
// the tree is evaluated per record; identifiers are asked for through OnGetIdentifier, or
// bound once to positions their source reads them from.
//
// Operators bind as in SQL: OR < AND < NOT < = <> IS LIKE BETWEEN IN < < <= > >= < + - < * /
// < unary + -. NULL follows SQL's three-valued logic, so a filter gives the rows SQLite would
// give for the same condition. A text that does not parse makes Execute raise its error
// listing; nothing is evaluated.
#include "Vmx.CocoRGrammar.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vmx {

// A value of the filter language.
struct TDLExprValue
{
    enum Kind : unsigned char { Null, Boolean, Integer, Double, DateTime, String };

    Kind kind = Null;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0; // Double and DateTime (days since 1899-12-30)
    QString text;

    static TDLExprValue null() { return {}; }
    static TDLExprValue fromBool(bool v);
    static TDLExprValue fromInt(std::int64_t v);
    static TDLExprValue fromDouble(double v);
    static TDLExprValue fromDateTime(double v);
    static TDLExprValue fromString(const QString &v);

    bool isNull() const { return kind == Null; }
    bool isTrue() const { return kind == Boolean && boolean; }
    // Text for listings and messages: "(null)" for NULL.
    QString toDisplayText() const;
};

// The filter text does not parse; the message is the error listing.
class EDLExprError : public Exception
{
public:
    using Exception::Exception;
};

// A value that the filter cannot convert (a text compared with a date that is no date, text in
// arithmetic that is no number).
class EDLExprConvertError : public Exception
{
public:
    using Exception::Exception;
};

// Terminal numbers of the language; error texts number them the same way.
enum TDLExprSymbol : int {
    esEOF = 0,
    esIdent,
    esInt,
    esFloat,
    esString,
    esEqual,
    esGreater,
    esLess,
    esNotEqual,
    esGreaterEqual,
    esLessEqual,
    esAnd,
    esOr,
    esIs,
    esNot,
    esNull,
    esLike,
    esPlus,
    esMinus,
    esBetween,
    esIn,
    esComma,
    esStar,
    esSlash,
    esTrue,
    esFalse,
    esLParen,
    esRParen,
    esNoSym, // any other character
};

// Error codes besides the expected terminals.
enum : int { kExprInvalidFactor = 29, kExprInvalidTerm = 30, kExprBadNumber = 201 };

class TDLExpr;

class TDLExprScanner : public TCocoRScanner
{
public:
    explicit TDLExprScanner(TDLExpr *owner);

    void Get(int &sym) override;
    void NextCh() override;

    // The keyword terminal of a name in any letter case, or esIdent.
    static int KeywordSymbol(QStringView name);

private:
    void Step();
    void ScanNumber(int &sym);
    void ScanString(int &sym);
    void ScanQuotedName(int &sym);
    void ScanBracketName(int &sym);
    void ScanIdentifier(int &sym);
};

class TDLExpr : public TCocoRGrammar
{
public:
    using TGetIdentifierEvent = std::function<void(const QString &ident, TDLExprValue &value)>;
    using TCustomLikeEvent = std::function<void(const TDLExprValue &source,
                                                const TDLExprValue &pattern, bool &result)>;

    TDLExpr();
    ~TDLExpr() override;

    const QString &Expression() const { return m_expression; }
    // A new text is compiled by the next Execute; the same text keeps its compiled form.
    void SetExpression(const QString &text);

    // Compiles the text when it changed, raises EDLExprError when it does not parse, else
    // evaluates it and answers the value (also kept in Value()).
    const TDLExprValue &Execute();
    const TDLExprValue &Value() const { return m_value; }

    bool CaseInsensitive = false;
    const QString &DateFormat() const { return m_dateFormat; }
    void SetDateFormat(const QString &format);
    const QString &TimeFormat() const { return m_timeFormat; }
    void SetTimeFormat(const QString &format);
    QChar DecimalSeparator = u'.';
    QChar DateSeparator() const { return m_dateSeparator; }
    QChar TimeSeparator() const { return m_timeSeparator; }

    TGetIdentifierEvent OnGetIdentifier;
    // Binding identifiers once instead of looking each up by name for every record: with
    // both events assigned, each identifier is given to OnBindIdentifier before the first
    // evaluation after compiling or UnbindIdentifiers, and an identifier bound to a position
    // (>= 0) is read through OnGetBoundIdentifier. One bound to -1 stays with OnGetIdentifier.
    using TBindIdentifierEvent = std::function<int(const QString &ident)>;
    using TGetBoundIdentifierEvent = std::function<void(int position, TDLExprValue &value)>;
    TBindIdentifierEvent OnBindIdentifier;
    TGetBoundIdentifierEvent OnGetBoundIdentifier;
    // The positions given out no longer hold (the source's fields changed).
    void UnbindIdentifiers() { m_bound = false; }
    // Replaces the built-in LIKE: result holds the built-in answer, which stands unless the
    // event changes it. Not called when the value or the pattern is NULL.
    TCustomLikeEvent OnCustomLike;

    TDLExprScanner &GetScanner() const;
    QString ErrorStr(int errorCode, const QString &data) const override;
    // Every error of the last compilation, one message per line.
    QString ErrorText() const;

    struct Node;

protected:
    int MaxTerminal() const override { return esNoSym; }
    void StartProduction() override;

private:
    friend struct ExprEvaluator;
    void Compile();
    void BindIdentifiers();
    std::unique_ptr<Node> ParseOr();
    std::unique_ptr<Node> ParseAnd();
    std::unique_ptr<Node> ParseNot();
    std::unique_ptr<Node> ParseEquality();
    std::unique_ptr<Node> ParseRelational();
    std::unique_ptr<Node> ParseAdditive();
    std::unique_ptr<Node> ParseMultiplicative();
    std::unique_ptr<Node> ParseUnary();
    std::unique_ptr<Node> ParseFactor();
    // A number literal that is no 64-bit integer, read as SQLite reads it.
    std::unique_ptr<Node> realLiteral(const QString &text);

    QString m_expression;
    bool m_compiled = false;
    std::unique_ptr<Node> m_root;
    std::vector<Node *> m_identifiers; // the identifier nodes of m_root
    bool m_bound = false;
    TDLExprValue m_value;
    QString m_dateFormat;
    QString m_timeFormat;
    QChar m_dateSeparator = u'-';
    QChar m_timeSeparator = u':';
};

} // namespace vmx
