/*
 * Turns the nodes of the schema statements back into SQL text. Each Text() fills a fresh
 * TSQLBuilder from left to right in grammar order, and nested expressions, queries and column
 * definitions contribute their own Text(). The view and the trigger can hold their inner SQL
 * either as a tree or as raw text; their setters keep one form at a time and Text() writes the one
 * that is present. Trigger bodies are the one place where text is parsed here, through
 * ParseSQLText.
 */
#include "Vmx.SQLite3.SchemaStmts.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLite3.SelectStmt.h"

namespace vmx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");


// The parameter what must end with a blank, as in "VIEW ", because the next word or name follows
// directly. When both flags are set, temporary wins and TEMP is not written.
void appendCreateHead(TSQLBuilder &b, bool temporary, bool temp, const char *what,
                      bool ifNotExists)
{
    b.AppendKeyword(QStringLiteral("CREATE "));
    if (temporary)
        b.AppendKeyword(QStringLiteral("TEMPORARY "));
    else if (temp)
        b.AppendKeyword(QStringLiteral("TEMP "));
    b.AppendKeyword(QLatin1String(what));
    if (ifNotExists)
        b.AppendKeyword(QStringLiteral("IF NOT EXISTS "));
}

} // namespace

// ---- CREATE INDEX --------------------------------------------------------------------------

TCreateIndexStmt::TCreateIndexStmt() : TSQLStmt(scCreateIndex)
{
    // An empty expression stands for "no condition", so Where() is not null on a new node; the
    // writers decide by its text and not by the pointer alone.
    SetWhere(std::make_unique<TExpr>());
}

// multiLine decides only the break before ON. The breaks around several columns and around WHERE
// depend on the content, so write(false) gives a single line only for one column without a
// condition, which Text() makes sure of before it calls it.
QString TCreateIndexStmt::write(bool multiLine) const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("CREATE "));
    if (Unique)
        b.AppendKeyword(QStringLiteral("UNIQUE "));
    b.AppendKeyword(QStringLiteral("INDEX "));
    if (IfNotExists)
        b.AppendKeyword(QStringLiteral("IF NOT EXISTS "));
    b.AppendSchemaPrefix(DatabaseName);
    b.AppendIdentifier(IndexName);
    b.Append(multiLine ? kCrLf : QStringLiteral(" "));
    b.AppendKeyword(QStringLiteral("ON "));
    b.AppendIdentifier(TableName);
    b.Append(QStringLiteral("("));
    // An empty column list takes the else branch as well and gives parentheses around a line break
    // and blanks.
    if (Columns.Count() == 1) {
        b.Append(Columns[0]->Text());
    } else {
        b.Append(kCrLf);
        b.AppendBlanks(IndentWidth);
        for (int i = 0; i < Columns.Count(); ++i) {
            if (i > 0) {
                b.Append(QStringLiteral(", \r\n"));
                b.AppendBlanks(IndentWidth);
            }
            b.Append(Columns[i]->Text());
        }
    }
    b.Append(QStringLiteral(")"));
    const QString where = Where() ? Where()->Text() : QString();
    if (!where.isEmpty()) {
        b.Append(kCrLf);
        b.AppendKeyword(QStringLiteral("WHERE"));
        b.Append(kCrLf);
        b.AppendBlanks(IndentWidth);
        b.AppendIndented(where);
    }
    return b.ToString();
}

// Tries the short form first and measures it: a result of exactly SingleLineLimit characters is
// still kept on one line, one character more makes the statement be written again with the break
// before ON.
QString TCreateIndexStmt::Text() const
{
    const bool partial = Where() && !Where()->Text().trimmed().isEmpty();
    if (Columns.Count() != 1 || partial)
        return write(true);
    const QString oneLine = write(false);
    return oneLine.size() <= SingleLineLimit ? oneLine : write(true);
}

// ---- CREATE VIEW ---------------------------------------------------------------------------

TCreateViewStmt::TCreateViewStmt() : TSQLStmt(scCreateView)
{
    m_selectStmt = std::make_unique<TSelectStmt>();
}

// Passing null leaves the view with neither form of its query, and Text() then raises
// ESQLWriterError until one is set.
void TCreateViewStmt::SetSelectStmt(std::unique_ptr<TSQLStmt> stmt)
{
    m_selectStmt = std::move(stmt);
    m_selectSQL.clear();
}

void TCreateViewStmt::SetSelectSQL(const QString &sql)
{
    m_selectSQL = sql;
    m_selectStmt.reset();
}

// The tree has priority over the raw text. The check comes first so that a view without a query
// raises instead of giving a statement that stops after AS.
QString TCreateViewStmt::Text() const
{
    if (!m_selectStmt && m_selectSQL.isEmpty())
        throw ESQLWriterError(QStringLiteral("TCreateViewStmt cannot be written without its query"));
    TSQLBuilder b;
    appendCreateHead(b, Temporary, Temp, "VIEW ", IfNotExists);
    b.AppendSchemaPrefix(DatabaseName);
    b.AppendIdentifier(ViewName);
    if (!Columns.isEmpty()) {
        b.AppendNameList(Columns);
    }
    b.Append(kCrLf);
    b.AppendKeyword(QStringLiteral("AS"));
    b.Append(kCrLf);
    if (m_selectStmt) {
        b.Append(m_selectStmt->Text());
    } else {
        // The line break after the raw text also ends a "--" comment on its last line, so that
        // text appended later is not swallowed by it.
        b.Append(m_selectSQL);
        b.Append(kCrLf);
        b.AppendBlanks(IndentWidth);
    }
    return b.ToString();
}

// ---- CREATE TRIGGER ------------------------------------------------------------------------

TCreateTriggerStmt::TCreateTriggerStmt() : TSQLStmt(scCreateTrigger)
{
    // As with the index condition, an empty expression means that there is no WHEN; Text()
    // therefore looks at the items and not only at the pointer.
    SetWhenExpression(std::make_unique<TExpr>());
    // The raw body and the parsed statements never coexist.
    Statements.OnChange = [this] { m_rawBody.clear(); };
}

QString TCreateTriggerStmt::TriggerBody() const
{
    if (Statements.IsEmpty())
        return m_rawBody + kCrLf;
    return Statements.Text();
}

// Statements must be emptied before the raw text is stored: its OnChange clears m_rawBody, so a
// later change of the list would wipe the text just kept.
void TCreateTriggerStmt::SetTriggerBody(const QString &text)
{
    Statements.Clear();
    TSQLParseResult parsed;
    // A parser that raises counts as a failed parse, so the text ends up as the raw body in both
    // cases.
    try {
        parsed = ParseSQLText(text);
    } catch (const std::exception &) {
        parsed.Successful = false;
    }
    if (!parsed.Successful) {
        m_rawBody = text;
        return;
    }
    // Taking the first statement each time moves ownership over one by one and keeps the order of
    // the body.
    while (!parsed.Statements.IsEmpty())
        Statements.Add(parsed.Statements.Extract(0));
    // Text that parses to no statements adds nothing to the list, so OnChange cannot be relied on
    // to drop an earlier raw body.
    m_rawBody.clear();
}

QString TCreateTriggerStmt::Text() const
{
    // SQLite refuses a qualified name on a temporary trigger; such a trigger carries the
    // schema on its table instead.
    const bool temporary = Temporary || Temp;
    TSQLBuilder b;
    appendCreateHead(b, Temporary, Temp, "TRIGGER ", IfNotExists);
    if (!temporary)
        b.AppendSchemaPrefix(DatabaseName);
    b.AppendIdentifier(TriggerName);
    b.Append(QStringLiteral(" "));
    if (!WhenClause.isEmpty()) {
        b.AppendKeyword(WhenClause);
        b.Append(QStringLiteral(" "));
    }
    b.AppendKeyword(DatabaseEvent);
    // Columns are written for UPDATE OF alone, compared without regard to ASCII case; for other
    // events a filled list is ignored.
    if (SameTextAscii(DatabaseEvent, u"UPDATE OF")) {
        b.Append(QStringLiteral(" "));
        b.Append(JoinIdentifiers(Columns));
    }
    b.AppendKeyword(QStringLiteral(" ON "));
    // With DatabaseName "main" and table t, a temporary trigger gives ON main.t and ignores
    // TableDatabaseName; otherwise "main" stands before the trigger name and the table gets only
    // its own schema.
    b.AppendSchemaPrefix(temporary ? DatabaseName : TableDatabaseName);
    b.AppendIdentifier(TableName);
    if (!TriggerAction.isEmpty()) {
        b.Append(QStringLiteral(" "));
        b.AppendKeyword(TriggerAction);
    }
    if (WhenExpression() && !WhenExpression()->Items().IsEmpty()) {
        b.AppendKeyword(QStringLiteral(" WHEN "));
        b.AppendIndented(WhenExpression()->Text());
    }
    b.AppendKeyword(QStringLiteral("\r\nBEGIN\r\n"));
    b.Append(IndentText(TriggerBody(), IndentWidth, true));
    b.Append(kCrLf);
    b.AppendKeyword(QStringLiteral("END"));
    return b.ToString();
}

// ---- CREATE VIRTUAL TABLE, ALTER, DROP -----------------------------------------------------

QString TCreateVirtualTableStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("CREATE VIRTUAL TABLE "));
    if (IfNotExists)
        b.AppendKeyword(QStringLiteral("IF NOT EXISTS "));
    b.AppendSchemaPrefix(DatabaseName);
    b.AppendIdentifier(TableName);
    b.AppendKeyword(QStringLiteral(" USING "));
    b.AppendIdentifier(ModuleName);
    b.Append(QStringLiteral("("));
    // A single argument stays between the parentheses on the same line; several get a line each.
    // No arguments still give a line break inside the parentheses.
    if (Arguments.size() == 1) {
        b.Append(Arguments.front());
    } else {
        b.Append(kCrLf);
        for (qsizetype i = 0; i < Arguments.size(); ++i) {
            if (i > 0)
                b.Append(QStringLiteral(", \r\n"));
            b.AppendBlanks(IndentWidth);
            b.Append(Arguments.at(i));
        }
    }
    b.Append(QStringLiteral(")"));
    return b.ToString();
}

// The flags are tested in the order rename, add, drop, and the first one set decides. If none is
// set, the text ends after the table name.
QString TAlterTableStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("ALTER TABLE "));
    b.AppendSchemaPrefix(DatabaseName);
    b.AppendIdentifier(TableName);
    // IsRename covers two statements: a filled NewTableName renames the table, an empty one
    // renames OldColumnName to NewColumnName.
    if (IsRename && !NewTableName.isEmpty()) {
        b.AppendKeyword(QStringLiteral(" RENAME TO "));
        b.AppendIdentifier(NewTableName);
    } else if (IsRename) {
        b.AppendKeyword(QStringLiteral(" RENAME "));
        if (UseColumn)
            b.AppendKeyword(QStringLiteral("COLUMN "));
        b.AppendIdentifier(OldColumnName);
        b.AppendKeyword(QStringLiteral(" TO "));
        b.AppendIdentifier(NewColumnName);
    } else if (IsAddColumn) {
        const TColumnDef &column = RequireChild(ColumnDef(), "TAlterTableStmt", "ColumnDef");
        b.AppendKeyword(QStringLiteral(" ADD "));
        if (UseColumn)
            b.AppendKeyword(QStringLiteral("COLUMN "));
        b.Append(column.Text());
    } else if (IsDropColumn) {
        b.AppendKeyword(QStringLiteral(" DROP "));
        if (UseColumn)
            b.AppendKeyword(QStringLiteral("COLUMN "));
        // Appended without identifier quoting, unlike the names in RENAME, so the stored text must
        // already be quoted where it needs to be.
        b.Append(ColumnName);
    }
    return b.ToString();
}

// Shared by the four DROP classes: each passes its keyword, with the trailing blank, to the
// constructor and supplies the name through ObjectName(). Only the pointer to the keyword is
// stored, so it must outlive the node, as a string literal does.
QString TDropStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QLatin1String(m_keyword));
    if (IfExists)
        b.AppendKeyword(QStringLiteral("IF EXISTS "));
    b.AppendSchemaPrefix(DatabaseName);
    b.AppendIdentifier(ObjectName());
    return b.ToString();
}

} // namespace vmx
