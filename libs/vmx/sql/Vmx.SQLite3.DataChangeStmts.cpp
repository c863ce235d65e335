/*
 * Turns the nodes of INSERT, UPDATE and DELETE back into SQL text. Each Text() writes its own
 * fields in the order the SQL grammar asks for and calls Text() on the child nodes it holds, so a
 * statement is put together from the texts of its parts and the nodes stay unchanged. Clause
 * bodies go on new lines, ended by CR LF and indented by IndentWidth blanks. An item or upsert
 * clause that has no valid text raises ESQLWriterError.
 */
#include "Vmx.SQLite3.DataChangeStmts.h"

namespace vmx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Every item begins with its own line break, so the caller appends just the keyword before it. Two
// items give a line break, the indented first item, a comma and blank, another line break and the
// indented second item; nothing follows the last one.
void appendItems(TSQLBuilder &b, const TUpdateItemList &items)
{
    for (int i = 0; i < items.Count(); ++i) {
        if (i > 0)
            b.Append(QStringLiteral(", "));
        b.Append(kCrLf);
        b.AppendBlanks(IndentWidth);
        b.Append(items[i]->Text());
    }
}

// CR LF, keyword, CR LF and the indented text of a clause body.
void appendClause(TSQLBuilder &b, const QString &keyword, const QString &body, bool reindent)
{
    b.Append(kCrLf);
    b.AppendKeyword(keyword);
    b.Append(kCrLf);
    b.AppendBlanks(IndentWidth);
    // The upsert clause passes true for its two conditions, which sends the body through
    // AppendIndented; the UPDATE statement passes false and the body is appended as it is.
    if (reindent)
        b.AppendIndented(body);
    else
        b.Append(body);
}

} // namespace

// The alias has to come before the index hint, the same order in which the parser's
// QualifiedTableName reads them back.
QString TQualifiedTableName::Text() const
{
    TSQLBuilder b;
    b.AppendSchemaPrefix(DatabaseName);
    b.AppendIdentifier(TableName);
    if (!Alias.isEmpty()) {
        b.AppendKeyword(QStringLiteral(" AS "));
        b.AppendIdentifier(Alias);
    }
    b.AppendIndexHint(IndexedBy, NotIndexed);
    return b.ToString();
}

QString TReturningTerm::Text() const
{
    if (All)
        return QStringLiteral("*");
    TSQLBuilder b;
    // Text() is const, so AppendResultExpression gets copies of the alias and the AS flag. What is
    // written below is the state of these copies after that call, which may differ from the
    // fields.
    QString alias = ColumnAlias;
    bool useAs = UseAs;
    if (Expr())
        AppendResultExpression(b, *Expr(), ExprSource, alias, useAs);
    // An empty alias would be written as an empty quoted name, which names nothing.
    if (!alias.isEmpty()) {
        b.Append(QStringLiteral(" "));
        if (useAs)
            b.AppendKeyword(QStringLiteral("AS "));
        b.AppendIdentifier(alias);
    }
    return b.ToString();
}

QString TReturningClause::Text() const
{
    QString result = TSQLBuilder::GetAsKeyword(QStringLiteral("RETURNING "));
    for (int i = 0; i < ReturningTerms.Count(); ++i) {
        if (i > 0)
            result += QLatin1String(", \r\n");
        result += ReturningTerms[i]->Text();
    }
    return result;
}

QString TUpdateItem::Text() const
{
    QString values;
    for (int i = 0; i < Values.Count(); ++i) {
        if (i > 0)
            values += QLatin1String(", ");
        values += Values[i]->Text();
    }
    if (UseColumnList) {
        // Several values only make a row value inside parentheses; one value already is one
        // (a parenthesised list or a subquery).
        if (Values.Count() > 1)
            values = QLatin1Char('(') + values + QLatin1Char(')');
        // Columns a and b with the two values 1 and 2 give "(a, b) = (1, 2)", while one value that
        // is a subquery gives "(a, b) = (SELECT ...)" without a second pair of parentheses.
        return QLatin1Char('(') + JoinIdentifiers(Columns) + QStringLiteral(") = ") + values;
    }
    // Without parentheses only "column = value" can be expressed. The check also guards
    // Columns.front() below, which must not be called on an empty list.
    if (Columns.size() != 1 || Values.Count() != 1)
        throw ESQLWriterError(
            QStringLiteral("TUpdateItem without a column list needs exactly one column and value"));
    return TSQLBuilder::GetAsIdentifier(Columns.front()) + QStringLiteral(" = ") + values;
}

QString TUpsertClause::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("ON CONFLICT"));
    if (!IndexedColumns.IsEmpty()) {
        b.Append(kCrLf);
        b.AppendBlanks(IndentWidth);
        b.Append(QStringLiteral("("));
        for (int i = 0; i < IndexedColumns.Count(); ++i) {
            if (i > 0) {
                b.Append(QStringLiteral(", \r\n"));
                b.AppendBlanks(IndentWidth);
            }
            b.Append(IndexedColumns[i]->Text());
        }
        b.Append(QStringLiteral(")"));
    }
    // The condition belongs to the conflict target. The parser sets it only after a target in
    // parentheses; code that builds a clause by hand must keep the two together, as they are
    // written independently here.
    if (ConflictWhereExpr())
        appendClause(b, QStringLiteral("WHERE "), ConflictWhereExpr()->Text(), true);
    b.Append(kCrLf);
    b.AppendKeyword(QStringLiteral("DO"));
    if (Nothing) {
        b.AppendKeyword(QStringLiteral(" NOTHING"));
    } else {
        if (UpdateList.IsEmpty())
            throw ESQLWriterError(
                QStringLiteral("TUpsertClause cannot be written without its UpdateList"));
        b.Append(kCrLf);
        b.AppendKeyword(QStringLiteral("UPDATE SET"));
        appendItems(b, UpdateList);
    }
    if (UpdateWhereExpr())
        appendClause(b, QStringLiteral("WHERE"), UpdateWhereExpr()->Text(), true);
    return b.ToString();
}

QString TInsertStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(InsertKind);
    b.Append(QStringLiteral(" "));
    b.AppendKeyword(QStringLiteral("INTO "));
    b.AppendSchemaPrefix(DatabaseName);
    b.AppendIdentifier(TableName);
    if (!Alias.isEmpty()) {
        b.AppendKeyword(QStringLiteral(" AS "));
        b.AppendIdentifier(Alias);
    }
    // The column list counts before DEFAULT VALUES too: SQLite checks it against the table.
    if (!Columns.isEmpty()) {
        b.Append(kCrLf);
        b.AppendBlanks(IndentWidth);
        b.AppendNameList(Columns);
    }
    if (DefaultValues) {
        b.Append(kCrLf);
        b.AppendBlanks(IndentWidth);
        b.AppendKeyword(QStringLiteral("DEFAULT VALUES"));
    } else {
        b.Append(kCrLf);
        b.AppendBlanks(IndentWidth);
        if (SelectStmt())
            b.Append(SelectStmt()->Text());
    }
    // The list order is kept because SQLite tries several ON CONFLICT clauses one after the other,
    // and the first that matches decides.
    for (const auto &upsert : UpsertClauses) {
        b.Append(kCrLf);
        b.Append(upsert->Text());
    }
    if (ReturningClause()) {
        b.Append(kCrLf);
        b.Append(ReturningClause()->Text());
    }
    return b.ToString();
}

QString TUpdateStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(UpdateKind);
    b.Append(kCrLf);
    b.AppendBlanks(IndentWidth);
    b.Append(RequireChild(QualifiedTableName(), "TUpdateStmt", "QualifiedTableName").Text());
    b.Append(kCrLf);
    b.AppendKeyword(QStringLiteral("SET"));
    appendItems(b, UpdateList);
    if (JoinSource())
        appendClause(b, QStringLiteral("FROM"), JoinSource()->Text(), false);
    if (WhereExpression())
        appendClause(b, QStringLiteral("WHERE"), WhereExpression()->Text(), false);
    if (ReturningClause()) {
        b.Append(kCrLf);
        b.Append(ReturningClause()->Text());
    }
    // ORDER BY and LIMIT follow RETURNING, the order in which DataChangeTail reads them; swapped,
    // the written text could not be parsed again.
    WriteOrderingTerms(b, OrderingTerms, QStringLiteral("ORDER BY"), QStringLiteral(", "),
                       IndentWidth);
    WriteSelectLimit(b, "TUpdateStmt", Limit, Offset, LimitExpr(), OffsetExpr(), false);
    return b.ToString();
}

QString TDeleteStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("DELETE FROM\r\n"));
    b.AppendBlanks(IndentWidth);
    b.Append(RequireChild(QualifiedTableName(), "TDeleteStmt", "QualifiedTableName").Text());
    if (WhereExpression()) {
        b.Append(kCrLf);
        b.AppendKeyword(QStringLiteral("WHERE\r\n"));
        b.AppendBlanks(IndentWidth);
        b.Append(WhereExpression()->Text());
    }
    if (ReturningClause()) {
        b.Append(kCrLf);
        b.Append(ReturningClause()->Text());
    }
    WriteOrderingTerms(b, OrderingTerms, QStringLiteral("ORDER BY"), QStringLiteral(", "),
                       IndentWidth);
    WriteSelectLimit(b, "TDeleteStmt", Limit, Offset, LimitExpr(), OffsetExpr(), true);
    return b.ToString();
}

} // namespace vmx
