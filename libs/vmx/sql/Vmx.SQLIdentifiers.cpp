/*
 * Quotes, unquotes, splits, joins and compares SQL identifiers, and checks whether a text can
 * stand as a name or a decimal number. Two ideas run through the code: a raw name is plain text,
 * while an identifier may already carry quotes. The splitters cut a dotted or separated text
 * outside quotes and hand back raw parts, which the quoting functions then dress again as one
 * consistent spelling. Object name comparison relies on that spelling, so differently quoted forms
 * of one name match. The configured quote pair is shared state that nearly all quoting reads, so
 * changing it alters later results everywhere.
 */
#include "Vmx.SQLIdentifiers.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Rtti.h"
#include "Vmx.ValueTypes.h"

#include <QRegularExpression>

namespace vmx {

// Compares TIdentString properties as names.
class TIdentifierPropertyComparer : public TPropertyComparer
{
public:
    QMetaType GetTypeInfo() const override;
    bool SameProperty(const QObject *source, const QObject *target,
                      const QString &propertyName) const override;
};

namespace {

// Function-local, so the pair exists from the first use, even before InitializeSQLIdentifiers
// runs. IdentifierQuotes returns a reference to this same string, so a reference kept by a caller
// sees later changes.
QString &quotesSetting()
{
    static QString quotes = QStringLiteral("[]");
    return quotes;
}

inline bool isAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Returns 0 for a character that opens no quotes; callers use that 0 as "not inside quotes".
char16_t closingQuoteOf(char16_t open)
{
    switch (open) {
    case u'[': return u']';
    case u'"': return u'"';
    case u'`': return u'`';
    case u'\'': return u'\'';
    default: return 0;
    }
}

// A name that is not written in quotes: quote it unless it is the star or quoting is off.
// The star, blanks around it allowed.
bool isStar(const QString &name)
{
    qsizetype first = 0, last = name.size();
    while (first < last && name.at(first).isSpace())
        ++first;
    while (last > first && name.at(last - 1).isSpace())
        --last;
    return last - first == 1 && name.at(first) == u'*';
}

// Takes the name as raw text, so quotes found in it are part of the name. Unlike QuoteName, which
// falls back to double quotes, it leaves the name bare when the configured pair is not exactly two
// characters.
QString quoteRaw(const QString &name)
{
    if (isStar(name) || IdentifierQuotes().size() != 2)
        return name;
    return QuoteName(name);
}

// One part of a qualified name from pos up to the first dot outside quotes; pos moves past
// the dot.
QString readPart(const QString &text, qsizetype &pos)
{
    const qsizetype start = pos;
    char16_t closing = 0;
    while (pos < text.size()) {
        // A doubled quote needs no special case: in "a""b" the first inner quote closes and the
        // second reopens at once, so a dot after them is still seen as quoted.
        const char16_t c = text.at(pos).unicode();
        if (closing) {
            if (c == closing)
                closing = 0;
        } else if (c == u'.') {
            break;
        } else {
            closing = closingQuoteOf(c);
        }
        ++pos;
    }
    const QString part = text.mid(start, pos - start);
    // An unfinished quote or a missing dot leaves pos at the end of the text, which callers test
    // to know that no part follows. After a trailing dot pos is at the end too, so "a." reads as
    // the single part a.
    if (pos < text.size())
        ++pos; // the dot
    return UnquoteIdentifier(part);
}

} // namespace

const QString &IdentifierQuotes()
{
    return quotesSetting();
}

// The text is stored unchecked. Any length other than two makes QuoteName use double quotes and
// makes the functions built on quoteRaw return names bare.
void SetIdentifierQuotes(const QString &quotes)
{
    quotesSetting() = quotes;
}

// Restores the bracket pair and hands the comparer over to the property comparer registry, which
// from then on owns it.
void InitializeSQLIdentifiers()
{
    quotesSetting() = QStringLiteral("[]");
    TPropertyComparer::RegisterComparer(std::make_unique<TIdentifierPropertyComparer>());
}

void FinalizeSQLIdentifiers()
{
    quotesSetting().clear();
}

// Looks at the first and last character only; what lies between may still break the quoting, which
// IsWellQuotedIdentifier checks.
bool IsQuotedIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    const char16_t closing = closingQuoteOf(name.front().unicode());
    return closing != 0 && name.back().unicode() == closing;
}

bool IsWellQuotedIdentifier(const QString &name)
{
    // The minimum of two characters rejects a lone quote, which would otherwise match itself as
    // both the first and the last character.
    const qsizetype n = name.size();
    if (n < 2 || !IsQuotedIdentifier(name))
        return false;
    const char16_t open = name.front().unicode();
    // Brackets have no escape here, so an inner "]" would end the name early and disqualifies it.
    // An inner "[" is harmless.
    if (open == u'[')
        return !QStringView(name).mid(1, n - 2).contains(QLatin1Char(']'));
    for (qsizetype i = 1; i < n - 1; ++i) {
        if (name.at(i).unicode() == open) {
            // An inner quote must be followed by its twin, and the twin may not be the final
            // closing quote: "a""b" passes, while "a"" fails.
            if (i + 1 >= n - 1 || name.at(i + 1).unicode() != open)
                return false;
            ++i;
        }
    }
    return true;
}

// Judges characters only: ASCII letters, digits, underscore and everything from code 128 up, with
// no leading digit. Reserved words are not looked up, so select passes.
bool IsValidIdentifier(const QString &name)
{
    if (name.isEmpty() || isDigit(name.front().unicode()))
        return false;
    for (QChar ch : name) {
        const char16_t c = ch.unicode();
        if (!(isAsciiLetter(c) || isDigit(c) || c == u'_' || c >= 128))
            return false;
    }
    return true;
}

// Always adds quotes, even to the star or to a name that already has some: with the bracket pair,
// a b gives [a b], but [a] gives "[a]".
QString QuoteName(const QString &name)
{
    const QString &pair = IdentifierQuotes();
    if (pair.size() == 2)
        return QuoteNameWith(name, pair.at(0), pair.at(1));
    return QuoteNameWith(name, QLatin1Char('"'), QLatin1Char('"'));
}

QString QuoteNameWith(const QString &name, QChar open, QChar close)
{
    // A bracket inside the name cannot be written within brackets, so the pair is swapped for
    // double quotes, where doubling works: a]"b becomes "a]""b".
    if (open == u'[' && close == u']'
        && (name.contains(QLatin1Char('[')) || name.contains(QLatin1Char(']')))) {
        open = close = QLatin1Char('"');
    }
    // Written in one go: every posted record quotes its columns again.
    QString quoted;
    quoted.reserve(name.size() + 2);
    quoted += open;
    // Doubling applies only when both ends are the same character; a different pair takes the name
    // as it is.
    if (open == close && name.contains(open)) {
        for (const QChar c : name) {
            quoted += c;
            if (c == open)
                quoted += c;
        }
    } else {
        quoted += name;
    }
    quoted += close;
    return quoted;
}

// Keeps a well-quoted name exactly as written, whichever quote style it uses. Anything else counts
// as raw: with the bracket pair, [a]b] is not well quoted and comes out as "[a]b]".
QString QuoteIdentifier(const QString &name)
{
    if (IsWellQuotedIdentifier(name))
        return name;
    return quoteRaw(name);
}

// Strips the quotes before judging, so needless ones disappear: [abc] gives abc, while "my col"
// gives [my col] under the bracket pair. An empty name is not valid and therefore gives [].
QString QuoteIdentifierIfNeeded(const QString &name)
{
    const QString raw = UnquoteIdentifier(name);
    return IsValidIdentifier(raw) ? raw : quoteRaw(raw);
}

QString QuoteIdentifierIfNeededKeepEmpty(const QString &name)
{
    const QString raw = UnquoteIdentifier(name);
    // The early return is the one difference from QuoteIdentifierIfNeeded: an empty name stays
    // empty instead of becoming a pair of quotes.
    if (raw.isEmpty())
        return raw;
    return IsValidIdentifier(raw) ? raw : quoteRaw(raw);
}

QString QuoteObjectName(const QString &schema, const QString &name)
{
    // The second test treats a schema that is only a pair of quotes, such as [] or "", as absent,
    // so no empty qualifier is written.
    if (!schema.isEmpty() && !SameIdentifier(schema, QString()))
        return QuoteIdentifier(schema) + QLatin1Char('.') + QuoteIdentifier(name);
    return QuoteIdentifier(name);
}

QString QuoteObjectName(const QString &schema, const QString &table, const QString &column)
{
    const QString tail = QuoteObjectName(table, column);
    if (!schema.isEmpty() && !SameIdentifier(schema, QString()))
        return QuoteIdentifier(schema) + QLatin1Char('.') + tail;
    return tail;
}

QString QuoteObjectNameIfNeeded(const QString &schema, const QString &name)
{
    if (!schema.isEmpty() && !SameIdentifier(schema, QString()))
        return QuoteIdentifierIfNeeded(schema) + QLatin1Char('.') + QuoteIdentifierIfNeeded(name);
    return QuoteIdentifierIfNeeded(name);
}

// Both parts are raw names here, so existing quotes would be quoted again; use QuoteObjectName for
// parts that may already be quoted.
QString QuoteNames(const QString &schema, const QString &name)
{
    return schema.isEmpty() ? QuoteName(name) : QuoteName(schema) + QLatin1Char('.') + QuoteName(name);
}

// Schema and table may arrive quoted, but the column is taken as raw, so a column called * is
// written as a quoted name and not as the star.
QString QuoteColumnOf(const QString &schema, const QString &table, const QString &column)
{
    if (table.isEmpty())
        return QuoteName(column);
    return QuoteObjectName(schema, table) + QLatin1Char('.') + QuoteName(column);
}

// Does not unquote first, unlike QuoteIdentifierIfNeeded: a name that contains quote characters is
// invalid as it stands and gets quoted whole.
QString QuoteNameIfNeeded(const QString &name)
{
    return IsValidIdentifier(name) ? name : QuoteName(name);
}

QString QuoteNamesIfNeeded(const QString &schema, const QString &name)
{
    return schema.isEmpty() ? QuoteNameIfNeeded(name)
                            : QuoteNameIfNeeded(schema) + QLatin1Char('.') + QuoteNameIfNeeded(name);
}

QString QuoteQualifiedName(const QString &text)
{
    // The parts come out of the split unquoted, so they are quoted as raw names: a table
    // literally named "x" (quotes included) must not come back as the table x.
    QString schema, name;
    SplitObjectName(text, schema, name);
    if (!schema.isEmpty())
        return quoteRaw(schema) + QLatin1Char('.') + quoteRaw(name);
    return quoteRaw(name);
}

QString QuoteQualifiedNameIfNeeded(const QString &text)
{
    QString schema, name;
    SplitObjectName(text, schema, name);
    return QuoteObjectNameIfNeeded(schema, name);
}

// Normalises the quoting as well as adding the schema: [t] gives main.t, and temp.[t] gives
// temp.t.
QString QualifyWithMainSchema(const QString &text)
{
    QString schema, name;
    SplitObjectName(text, schema, name);
    if (schema.isEmpty())
        schema = QStringLiteral("main");
    return QuoteObjectNameIfNeeded(schema, name);
}

QString StripMainSchema(const QString &text)
{
    QString schema, name;
    SplitObjectName(text, schema, name);
    // The schema is matched without regard to ASCII case. Only a match rewrites the name, so
    // MAIN.[t] gives t, while temp.[t] is returned with its quoting untouched.
    if (SameObjectName(schema, QStringLiteral("main"), false))
        return QuoteIdentifierIfNeeded(name);
    return text;
}

QString DefaultSchemaName(const QString &schema)
{
    return schema.isEmpty() ? QStringLiteral("main") : schema;
}

// Expects a single part. A qualified text such as "a"."b" also begins and ends with a quote, so it
// must be split first.
QString UnquoteIdentifier(const QString &name)
{
    if (!IsQuotedIdentifier(name))
        return name;
    const char16_t open = name.front().unicode();
    if (open == u'[')
        return name.mid(1, name.size() - 2);
    QString result;
    result.reserve(name.size());
    for (qsizetype i = 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A doubled quote yields one character and skips its twin; a single one ends the name. So
        // "a""b" gives a"b.
        if (c.unicode() == open) {
            if (i + 1 < name.size() && name.at(i + 1).unicode() == open) {
                result += c;
                ++i;
                continue;
            }
            break;
        }
        result += c;
    }
    return result;
}

// A single part is the name, not the schema. At most two parts are read: for a.b.c the results are
// a and b.
void SplitObjectName(const QString &text, QString &schema, QString &name)
{
    schema.clear();
    name.clear();
    qsizetype pos = 0;
    const QString first = readPart(text, pos);
    if (pos < text.size()) {
        schema = first;
        name = readPart(text, pos);
    } else {
        name = first;
    }
}

void SplitObjectName(const QString &text, QString &schema, QString &table, QString &column)
{
    schema.clear();
    table.clear();
    column.clear();
    qsizetype pos = 0;
    QString parts[3];
    int count = 0;
    // The loop runs at least once, so even an empty text gives one part and parts[count - 1] below
    // is valid.
    do {
        parts[count++] = readPart(text, pos);
    } while (count < 3 && pos < text.size());
    // Parts are assigned from the right: c fills only the column, b.c the table and column, and
    // a.b.c all three.
    column = parts[count - 1];
    if (count >= 2)
        table = parts[count - 2];
    if (count >= 3)
        schema = parts[0];
}

// An empty qualifier does not count: both .a and a. are reported as unqualified.
bool IsQualifiedName(const QString &text)
{
    QString schema, table, column;
    SplitObjectName(text, schema, table, column);
    return !table.isEmpty();
}

QString ExtractListItem(const QString &text, qsizetype &index, QChar separator)
{
    const qsizetype start = index;
    // Inside a quoted part only its closing character counts: a "[" within double quotes or
    // within brackets ("br[ack", [br[ack]) opens nothing, as SQLite reads those names.
    char16_t closing = 0;
    while (index < text.size() && (text.at(index) != separator || closing)) {
        const char16_t c = text.at(index).unicode();
        if (closing) {
            if (c == closing)
                closing = 0;
        } else if (c == u'"') {
            closing = u'"';
        } else if (c == u'[') {
            closing = u']';
        }
        ++index;
    }
    // Blanks are trimmed before unquoting, so those around the item go while those inside its
    // quotes stay.
    const QString item = text.mid(start, index - start).trimmed();
    // Steps over the separator even when there was none, so after the last item index is one past
    // the text length. Callers must therefore loop on index < size, not on inequality.
    ++index;
    return UnquoteIdentifier(item);
}

void SplitIdentifierList(const QString &text, QStringList &list, QChar separator)
{
    list.clear();
    qsizetype index = 0;
    // An empty item between separators is kept, but a trailing separator adds none: "a,,b" gives
    // three items and "a," gives one.
    while (index < text.size())
        list << ExtractListItem(text, index, separator);
}

void UnquoteIdentifiers(QStringList &list)
{
    for (QString &s : list)
        s = UnquoteIdentifier(s);
}

void QuoteIdentifiers(QStringList &list)
{
    for (QString &s : list)
        s = QuoteIdentifier(s);
}

void QuoteIdentifiersIfNeeded(QStringList &list)
{
    for (QString &s : list)
        s = QuoteIdentifierIfNeeded(s);
}

QString JoinIdentifierList(const QStringList &list, bool quoteAll, QChar separator)
{
    // Only the comma is followed by a blank; ExtractListItem trims it again when the list is read
    // back.
    const QString glue = separator == u',' ? QStringLiteral(", ") : QString(separator);
    QString result;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            result += glue;
        result += quoteAll ? QuoteIdentifier(list.at(i)) : QuoteIdentifierIfNeeded(list.at(i));
    }
    return result;
}

// Compares single names, ignoring ASCII case and quoting. The text as written is tried first,
// which spares the unquoting when it already matches.
bool SameIdentifier(const QString &a, const QString &b)
{
    return SameTextAscii(a, b) || SameTextAscii(UnquoteIdentifier(a), UnquoteIdentifier(b));
}

// Requoting both sides brings them to one spelling, so main.[t] equals "main".t. Even the
// case-sensitive form ignores differences in quoting.
bool SameObjectName(const QString &a, const QString &b, bool caseSensitive)
{
    if (caseSensitive)
        return a == b || QuoteQualifiedName(a) == QuoteQualifiedName(b);
    return SameTextAscii(a, b) || SameTextAscii(QuoteQualifiedName(a), QuoteQualifiedName(b));
}

bool SameQualifiedName(const QString &a, const QString &b)
{
    return SameObjectName(a, b, false);
}

bool ListContainsIdentifier(const QStringList &list, const QString &name)
{
    for (const QString &s : list)
        if (SameIdentifier(s, name))
            return true;
    return false;
}

// Matches whole qualified names, so t does not match main.t; ListContainsIdentifier compares each
// entry as one unsplit name.
bool ListContainsObjectName(const QStringList &list, const QString &name)
{
    for (const QString &s : list)
        if (SameQualifiedName(s, name))
            return true;
    return false;
}

int CompareUnquotedNames(const QString &a, const QString &b)
{
    return CompareTextAscii(UnquoteIdentifier(a), UnquoteIdentifier(b));
}

int CompareUnquotedNames(const QStringList &list, int index1, int index2)
{
    return CompareUnquotedNames(list.at(index1), list.at(index2));
}

QMetaType TIdentifierPropertyComparer::GetTypeInfo() const
{
    return QMetaType::fromType<TIdentString>();
}

// Compares with case, so a change from T to t counts as a difference, while a change from T to [T]
// does not. Properties of other types are compared through their string form.
bool TIdentifierPropertyComparer::SameProperty(const QObject *source, const QObject *target,
                                               const QString &propertyName) const
{
    const QMetaProperty property = FindProperty(source->metaObject(), propertyName);
    auto text = [&](const QObject *obj) {
        const QVariant value = property.read(obj);
        if (value.metaType() == QMetaType::fromType<TIdentString>())
            return value.value<TIdentString>().Value;
        return value.toString();
    };
    return SameObjectName(text(source), text(target), true);
}

// Accepts a quoted or a bare name. The bare form is wider than in IsValidIdentifier: characters
// such as $, @ and # pass as well, though a leading digit is still refused.
bool IsValidSQLName(const QString &name)
{
    const qsizetype n = name.size();
    if (n == 0)
        return false;
    const char16_t first = name.front().unicode();
    if (n == 1 && (first == u'"' || first == u'\'' || first == u'[' || first == u']'))
        return false;
    const char16_t closing = closingQuoteOf(first);
    if (closing && n >= 2 && name.back().unicode() == closing) {
        for (qsizetype i = 1; i < n - 1; ++i) {
            const char16_t c = name.at(i).unicode();
            if (c > 255)
                continue;
            if (c == u'\n' || c == u'\r')
                return false;
            // The twin must lie before the final quote, or the name would lose its closing
            // character: "a""" passes, "a"" does not. Within brackets a "]" is refused outright,
            // as it cannot be doubled.
            if (c == closing) {
                // A doubled quote character stands for one, as the scanner reads it.
                if (first == u'[' || i + 1 >= n - 1 || name.at(i + 1).unicode() != closing)
                    return false;
                ++i;
            }
        }
        return true;
    }
    if (isDigit(first))
        return false;
    for (QChar ch : name) {
        const char16_t c = ch.unicode();
        const bool ok = c > 255 || c >= 127 || isAsciiLetter(c) || isDigit(c)
                        || QStringView(u"!#$[\\]^_{}~@").contains(QChar(c));
        if (!ok)
            return false;
    }
    return true;
}

// Needs a digit on at least one side of the point and, after an e, at least one exponent digit:
// 1., .5 and -2e+3 match, while a lone point, 1e and an empty text do not. The pattern is static,
// so it is built once.
bool IsDecimalNumberLiteral(QStringView text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

} // namespace vmx
