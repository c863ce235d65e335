#pragma once
// How names of schemas, tables, columns and other objects are quoted, unquoted, split, joined
// and compared. Every SQL text built from a name goes through these functions, so a name can
// never end a quote early and turn into SQL of its own.
//
// Terms used below:
//   quoted      at least one character, beginning and ending with [ and ], " and ", ` and `,
//               or ' and ' (IsQuotedIdentifier)
//   well quoted quoted and well formed: [..] with no "]" inside, or a pair of equal quote
//               characters with every inner quote character doubled; only such a name is
//               left as it is by QuoteIdentifier
//   valid       not empty, not starting with a digit, only A-Z a-z 0-9 _ and codes >= 128
//   qualified   schema.name or schema.table.column; a dot inside quotes separates nothing
// Letter case compares ASCII letters only, as SQLite does.
#include <QString>
#include <QStringList>

namespace vmx {

// The opening and closing identifier quote, "[]" at start (or two double quotes). Read at the
// moment of every call; set from the user-interface thread only.
const QString &IdentifierQuotes();
void SetIdentifierQuotes(const QString &quotes);

bool IsQuotedIdentifier(const QString &name);
bool IsWellQuotedIdentifier(const QString &name);
bool IsValidIdentifier(const QString &name);

// Quoting.
// Always quotes with IdentifierQuotes; with "[]" a name holding [ or ] is written in double
// quotes instead; inner quote characters of an equal-character pair are doubled.
QString QuoteName(const QString &name);
// QuoteName with a pair of the caller's own rather than IdentifierQuotes.
QString QuoteNameWith(const QString &name, QChar open, QChar close);
// The name unchanged when it is "*" (trimmed), well quoted, or the quote pair is not two
// characters; otherwise QuoteName.
QString QuoteIdentifier(const QString &name);
// Unquotes, then quotes only when the result is not a valid identifier ("" gives "[]").
QString QuoteIdentifierIfNeeded(const QString &name);
// The same, but an empty result stays empty.
QString QuoteIdentifierIfNeededKeepEmpty(const QString &name);
// [schema].[name], without the schema part when the schema is empty (or an empty pair).
QString QuoteObjectName(const QString &schema, const QString &name);
QString QuoteObjectName(const QString &schema, const QString &table, const QString &column);
QString QuoteObjectNameIfNeeded(const QString &schema, const QString &name);
// Names as SQLite stores them, never read as already quoted (a table named "[z]" is not the
// table z): each part through QuoteName, an empty schema or table left out.
QString QuoteNames(const QString &schema, const QString &name);
// A column as SQLite stores its name, of a table written as SQL (left as it is when well
// quoted); without a table, the column alone.
QString QuoteColumnOf(const QString &schema, const QString &table, const QString &column);
// A stored name quoted only when it is not a valid identifier; never unquoted first.
QString QuoteNameIfNeeded(const QString &name);
QString QuoteNamesIfNeeded(const QString &schema, const QString &name);
// Splits a possibly qualified, possibly quoted name and quotes both parts.
QString QuoteQualifiedName(const QString &text);
QString QuoteQualifiedNameIfNeeded(const QString &text);
// t -> main.t, [my t] -> main.[my t].
QString QualifyWithMainSchema(const QString &text);
// main.t -> t (quoted if needed); other schemas unchanged.
QString StripMainSchema(const QString &text);
QString DefaultSchemaName(const QString &schema);

// Unquoting and splitting.
// [x] -> x (inside unchanged); "a""b" -> a"b; anything after the closing quote is dropped.
QString UnquoteIdentifier(const QString &name);
// schema.name: a single part is the name; a third part is ignored.
void SplitObjectName(const QString &text, QString &schema, QString &name);
// Up to three parts; the last one read is the column, the one before the table.
void SplitObjectName(const QString &text, QString &schema, QString &table, QString &column);
bool IsQualifiedName(const QString &text);
// The next item of a separated list from index (0-based), trimmed and unquoted; index moves
// past the separator. Double quotes and brackets protect separators.
QString ExtractListItem(const QString &text, qsizetype &index, QChar separator);
void SplitIdentifierList(const QString &text, QStringList &list, QChar separator);
void UnquoteIdentifiers(QStringList &list);
void QuoteIdentifiers(QStringList &list);
void QuoteIdentifiersIfNeeded(QStringList &list);
// Items quoted (all, or only where needed) and joined; a comma separator gets a blank after it.
QString JoinIdentifierList(const QStringList &list, bool quoteAll, QChar separator);

// Comparing.
// [Name], "NAME" and name are the same identifier.
bool SameIdentifier(const QString &a, const QString &b);
bool SameObjectName(const QString &a, const QString &b, bool caseSensitive);
bool SameQualifiedName(const QString &a, const QString &b);
bool ListContainsIdentifier(const QStringList &list, const QString &name);
bool ListContainsObjectName(const QStringList &list, const QString &name);
// Sort comparison of two list entries by their unquoted text, ASCII letter case ignored.
int CompareUnquotedNames(const QStringList &list, int index1, int index2);
int CompareUnquotedNames(const QString &a, const QString &b);

// The name check the SQL grammar applies to every name it reads.
bool IsValidSQLName(const QString &name);

// A decimal number as SQLite's tokenizer reads one, signed or not: digits with at most one
// point and an optional exponent, nothing else, so that written unquoted into SQL it can be
// nothing but a number. Hexadecimal stays out, and so do words Qt reads as numbers (inf, nan),
// which SQLite would read as column names.
bool IsDecimalNumberLiteral(QStringView text);

// Module start-up and shut-down (from vmx::sql::initialize/finalize). Start-up also registers
// the property comparer that compares TIdentString properties (Vmx.ValueTypes.h) as names:
// SameObjectName with letter case, so [t] and t are the same name.
void InitializeSQLIdentifiers();
void FinalizeSQLIdentifiers();

} // namespace vmx
