/*
 * Turns the nodes of a SELECT, its sources, joins, ordering terms and WITH clauses back into
 * laid-out SQL text. The text grows recursively: a statement asks its cores, a core asks its
 * result columns, join source and conditions, and each parent places the line breaks and
 * indentation around what its children return. Children that a form cannot do without are fetched
 * through RequireChild with the names of owner and child. The free functions for identifier lists,
 * LIMIT, ordering terms and result expressions hold layout rules that do not depend on one node
 * type.
 */
#include "Vmx.SQLite3.SelectStmt.h"

#include "Vmx.AsciiCase.h"

namespace vmx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Writes "[schema]." when the schema is set.

// " AS alias" after a source: AS in keyword case when it was written, the alias as given.
void appendSourceAlias(TSQLBuilder &b, const QString &alias, bool useAs, bool asIdentifier)
{
    if (alias.isEmpty())
        return;
    b.Append(QStringLiteral(" "));
    if (useAs)
        b.AppendKeyword(QStringLiteral("AS "));
    if (asIdentifier)
        b.AppendIdentifier(alias);
    else
        b.Append(alias);
}

} // namespace

// Each name goes through GetAsIdentifier on its own, so the separators stay outside the quoting.
// An empty list gives an empty string; callers add the parentheses themselves.
QString JoinIdentifiers(const QStringList &names)
{
    QString result;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            result += QLatin1String(", ");
        result += TSQLBuilder::GetAsIdentifier(names.at(i));
    }
    return result;
}

// The strings limit and offset hold the words that introduce each part, the expressions hold the
// values. An empty word leaves its part out without looking at the expression; a filled word makes
// the expression required. With both parts, oneLine puts a blank between them, otherwise OFFSET
// gets a line of its own.
void WriteSelectLimit(TSQLBuilder &b, const char *owner, const QString &limit,
                      const QString &offset, const TExpr *limitExpr, const TExpr *offsetExpr,
                      bool oneLine)
{
    if (limit.isEmpty() && offset.isEmpty())
        return;
    b.Append(kCrLf);
    if (!limit.isEmpty()) {
        b.Append(limit);
        b.Append(QStringLiteral(" "));
        b.AppendIndented(RequireChild(limitExpr, owner, "LimitExpr").Text());
        if (!offset.isEmpty() && !oneLine)
            b.Append(kCrLf);
    }
    if (!offset.isEmpty()) {
        if (oneLine)
            b.Append(QStringLiteral(" "));
        b.Append(offset);
        b.Append(QStringLiteral(" "));
        b.AppendIndented(RequireChild(offsetExpr, owner, "OffsetExpr").Text());
    }
}

// Writes nothing for an empty list, so callers need not test it. One term follows the keyword
// after a blank; several start below it, each on its own line behind indent blanks. The separator
// comes before the line break, so it ends the line of the previous term.
void WriteOrderingTerms(TSQLBuilder &b, const TSQLOwningList<TOrderingTerm> &terms,
                        const QString &keyword, const QString &separator, int indent)
{
    if (terms.IsEmpty())
        return;
    b.Append(kCrLf);
    b.AppendKeyword(keyword);
    if (terms.Count() == 1) {
        b.Append(QStringLiteral(" "));
        b.Append(terms[0]->Text());
        return;
    }
    for (int i = 0; i < terms.Count(); ++i) {
        if (i > 0)
            b.Append(separator);
        b.Append(kCrLf);
        b.AppendBlanks(indent);
        b.Append(terms[i]->Text());
    }
}

namespace {

// Whether the text comes through the writers unchanged: IndentText adds blanks after every
// line break outside literals and block comments, and a line comment at its end would swallow
// what follows it.
bool keepsItsLayout(QStringView text)
{
    char16_t closing = 0; // of the literal or quoted name being read
    bool blockComment = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
        if (blockComment) {
            if (c == u'*' && next == u'/') {
                blockComment = false;
                ++i;
            }
        } else if (closing) {
            // A doubled quote needs no case of its own: in 'a''b' the second quote closes the
            // literal and the third opens it again, with nothing read in between.
            if (c == closing)
                closing = 0;
        } else if (c == u'\r' || c == u'\n' || (c == u'-' && next == u'-')) {
            return false;
        } else if (c == u'/' && next == u'*') {
            blockComment = true;
            ++i;
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            closing = c;
        } else if (c == u'[') {
            closing = u']';
        }
    }
    return true;
}

// Walks nested expressions depth first and adds up their identifiers in names, which the caller
// must set to zero. Anything but identifiers and dots stops the walk; names is then only a partial
// count and must not be used.
bool isColumnReference(const TExpr &expr, int &names)
{
    for (const auto &item : expr.Items()) {
        if (const auto *nested = dynamic_cast<const TExpr *>(item.get())) {
            if (!isColumnReference(*nested, names))
                return false;
            continue;
        }
        const auto *leaf = dynamic_cast<const TSQLItem *>(item.get());
        if (!leaf || (leaf->SQLToken != stIdentifier && leaf->SQLToken != stDot))
            return false;
        if (leaf->SQLToken == stIdentifier)
            ++names;
    }
    return true;
}

} // namespace

// The count is read only after the walk has succeeded. Thus a gives one name and passes unless
// qualifiedOnly is set, t.a gives two and passes both ways, and an empty expression gives none and
// fails.
bool IsColumnReference(const TExpr &expr, bool qualifiedOnly)
{
    int names = 0;
    return isColumnReference(expr, names) && names >= (qualifiedOnly ? 2 : 1);
}

// Keeps the name that a result column without alias takes from its source text. If that text
// survives the layout it is written as it stands; otherwise the expression is written anew and the
// old text is handed back as alias. The caller has to write alias and useAs after the call, since
// both may have changed.
void AppendResultExpression(TSQLBuilder &b, const TExpr &expr, const QString &exprSource,
                            QString &alias, bool &useAs)
{
    if (alias.isEmpty() && !exprSource.isEmpty() && keepsItsLayout(exprSource)) {
        b.Append(exprSource);
        return;
    }
    b.Append(IndentText(expr.Text(), 0, false));
    // For the source a||'x' with a line break after a, the alias becomes a literal with the same
    // line break in which 'x' is written as ''x''.
    if (alias.isEmpty() && !exprSource.isEmpty()) {
        // A string literal, the one form of a name that may hold line breaks.
        alias = QLatin1Char('\'') + QString(exprSource).replace(QLatin1Char('\''), QLatin1String("''"))
                + QLatin1Char('\'');
        useAs = true;
    }
}

QString TResultColumn::Text() const
{
    TSQLBuilder b;
    // Copies, because AppendResultExpression may make up an alias for this one output; the node
    // itself stays as it was.
    QString alias = ColumnAlias;
    bool useAs = UseAs;
    if (Expr()) {
        AppendResultExpression(b, *Expr(), ExprSource, alias, useAs);
    } else {
        // Without an expression the column is a name or a star with optional prefixes, such as
        // main.t.* or t.a. All has priority over ColumnName.
        if (!DatabaseName.isEmpty()) {
            b.AppendIdentifier(DatabaseName);
            b.Append(QStringLiteral("."));
        }
        if (!TableName.isEmpty()) {
            b.AppendIdentifier(TableName);
            b.Append(QStringLiteral("."));
        }
        if (All)
            b.Append(QStringLiteral("*"));
        else if (!ColumnName.isEmpty())
            b.AppendIdentifier(ColumnName);
    }
    if (!alias.isEmpty()) {
        b.Append(QStringLiteral(" "));
        if (useAs)
            b.Append(QStringLiteral("AS "));
        b.AppendIdentifier(alias);
    }
    return b.ToString();
}

QString TSingleSourceTable::Text() const
{
    TSQLBuilder b;
    b.AppendSchemaPrefix(DatabaseName);
    b.AppendIdentifier(TableName);
    appendSourceAlias(b, TableAlias, UseAs, true);
    b.AppendIndexHint(IndexedBy, NotIndexed);
    return b.ToString();
}

// The schema prefix belongs to the function name at the start of the expression. The alias is
// written as stored, while a table alias goes through AppendIdentifier.
QString TSingleSourceFunction::Text() const
{
    TSQLBuilder b;
    b.AppendSchemaPrefix(DatabaseName);
    if (Expr())
        b.AppendIndented(Expr()->Text());
    appendSourceAlias(b, FunctionAlias, UseAs, false);
    return b.ToString();
}

// Any Kind other than ON, compared without regard to ASCII case, is written as USING. ON requires
// its expression; the column list of USING is left out together with its parentheses when it is
// empty.
QString TJoinConstraint::Text() const
{
    TSQLBuilder b;
    if (SameTextAscii(Kind, u"ON")) {
        b.AppendKeyword(QStringLiteral("ON "));
        b.AppendIndented(RequireChild(Expr(), "TJoinConstraint", "Expr").Text());
    } else {
        b.AppendKeyword(QStringLiteral("USING"));
        if (!Columns.isEmpty())
            b.Append(QLatin1Char('(') + JoinIdentifiers(Columns) + QLatin1Char(')'));
    }
    return b.ToString();
}

TJoinItem::TJoinItem(const QString &joinOp, std::unique_ptr<TJoinConstraint> joinConstraint,
                     std::unique_ptr<TSingleSource> singleSource)
    : JoinOp(joinOp)
{
    SetJoinConstraint(std::move(joinConstraint));
    SetSingleSource(std::move(singleSource));
}

// The item brings its own separator from the source before it. A comma stays at the end of the
// previous line, as in "a," and then b below it; other operators start the new line, as in LEFT
// JOIN b. The constraint follows on the line where the source ends.
QString TJoinItem::Text() const
{
    TSQLBuilder b;
    if (JoinOp == u",") {
        b.AppendKeyword(JoinOp);
        b.Append(kCrLf);
    } else {
        b.Append(kCrLf);
        b.AppendKeyword(JoinOp);
        b.Append(QStringLiteral(" "));
    }
    if (SingleSource())
        b.Append(SingleSource()->Text());
    if (JoinConstraint()) {
        b.Append(QStringLiteral(" "));
        b.Append(JoinConstraint()->Text());
    }
    return b.ToString();
}

// Nothing is added between the parts, since each join item starts with its own comma or line
// break.
QString TJoinSource::Text() const
{
    QString result;
    if (SingleSource())
        result = SingleSource()->Text();
    for (const auto &join : Joins)
        result += join->Text();
    return result;
}

// A join source has priority over the query, which is required only when there is none. The indent
// of 1 lines up the following lines with the text behind the opening parenthesis.
QString TSingleSourceSelect::Text() const
{
    TSQLBuilder b;
    b.Append(QStringLiteral("("));
    if (JoinSource())
        b.Append(IndentText(JoinSource()->Text(), 1, false));
    else
        b.Append(IndentText(RequireChild(SelectStmt(), "TSingleSourceSelect", "SelectStmt").Text(),
                            1, false));
    b.Append(QStringLiteral(")"));
    appendSourceAlias(b, SelectAlias, UseAs, false);
    return b.ToString();
}

QString TSingleSourceJoin::Text() const
{
    return QLatin1Char('(') + RequireChild(JoinSource(), "TSingleSourceJoin", "JoinSource").Text()
           + QLatin1Char(')');
}

// COLLATE, direction and NULLS have to stay in this order, which is the one SQLite's grammar
// accepts. The direction is written as stored, the NULLS part in keyword case.
QString TOrderingTerm::Text() const
{
    TSQLBuilder b;
    b.Append(RequireChild(Expr(), "TOrderingTerm", "Expr").Text());
    if (!Collate.isEmpty()) {
        b.AppendKeyword(QStringLiteral(" COLLATE "));
        b.AppendIdentifier(Collate);
    }
    if (!OrderDir.isEmpty()) {
        b.Append(QStringLiteral(" "));
        b.Append(OrderDir);
    }
    if (!Nulls.isEmpty()) {
        b.Append(QStringLiteral(" "));
        b.AppendKeyword(Nulls);
    }
    return b.ToString();
}

QString TSelectCore::Text() const
{
    TSQLBuilder b;
    // A core with rows is a VALUES list, and the early return leaves all SELECT clauses unused.
    if (!Values.empty()) {
        b.AppendKeyword(QStringLiteral("VALUES "));
        for (size_t row = 0; row < Values.size(); ++row) {
            if (row > 0) {
                b.Append(QStringLiteral(", \r\n"));
                // Seven blanks are the width of "VALUES ", so the rows stand below each other.
                b.AppendBlanks(7);
            }
            QString text = QStringLiteral("(");
            for (int i = 0; i < Values[row].Count(); ++i) {
                if (i > 0)
                    text += QLatin1String(", ");
                text += Values[row][i]->Text();
            }
            b.Append(text + QLatin1Char(')'));
        }
        return b.ToString();
    }

    QString head = QStringLiteral("SELECT ");
    if (All)
        head += QLatin1String("ALL ");
    if (Distinct)
        head += QLatin1String("DISTINCT ");
    b.AppendKeyword(head);
    // One column stays on the line of SELECT; otherwise each column starts its own line, indented
    // by the length of head: 7 for "SELECT ", 16 for "SELECT DISTINCT ". Words added to head
    // therefore move the columns along.
    if (Columns.Count() == 1) {
        b.Append(Columns[0]->Text());
    } else {
        for (int i = 0; i < Columns.Count(); ++i) {
            if (i > 0)
                b.Append(QStringLiteral(", "));
            b.Append(kCrLf);
            b.AppendBlanks(int(head.size()));
            b.AppendIndented(Columns[i]->Text());
        }
    }
    if (JoinSource()) {
        b.Append(kCrLf);
        // FROM and WHERE are padded to seven characters, the width of "SELECT ", so that the
        // clause contents share one left edge.
        b.AppendKeyword(QStringLiteral("FROM   "));
        b.AppendIndented(JoinSource()->Text());
    }
    if (Where()) {
        b.Append(kCrLf);
        b.AppendKeyword(QStringLiteral("WHERE  "));
        b.AppendIndented(Where()->Text());
    }
    if (!GroupByTerms.IsEmpty()) {
        b.Append(kCrLf);
        b.AppendKeyword(QStringLiteral("GROUP  BY"));
        if (GroupByTerms.Count() == 1) {
            b.Append(QStringLiteral(" "));
            b.Append(GroupByTerms[0]->Text());
        } else {
            for (int i = 0; i < GroupByTerms.Count(); ++i) {
                if (i > 0)
                    b.Append(QStringLiteral(", "));
                b.Append(kCrLf);
                // Ten blanks match "GROUP  BY" with its two inner blanks plus one blank behind it,
                // where a single term would start.
                b.AppendBlanks(10);
                b.Append(GroupByTerms[i]->Text());
            }
        }
    }
    // HAVING without GROUP BY is valid too: the whole result is then one group.
    if (Having()) {
        b.Append(kCrLf);
        b.AppendKeyword(QStringLiteral("HAVING "));
        b.AppendIndented(Having()->Text());
    }
    if (!WindowDefns.IsEmpty()) {
        b.Append(kCrLf);
        b.AppendKeyword(QStringLiteral("WINDOW "));
        for (int i = 0; i < WindowDefns.Count(); ++i) {
            if (i > 0) {
                b.Append(QStringLiteral(", \r\n"));
                b.AppendBlanks(7);
            }
            b.Append(WindowDefns[i]->Name);
            b.AppendKeyword(QStringLiteral(" AS "));
            b.Append(WindowDefns[i]->Text());
        }
    }
    return b.ToString();
}

TCompoundSelectCore::TCompoundSelectCore(const QString &compoundOperator,
                                         std::unique_ptr<TSelectCore> selectCore)
    : CompoundOperator(compoundOperator)
{
    SetSelectCore(std::move(selectCore));
}

// The operator, such as UNION ALL, gets a line of its own above its core; the break before it
// comes from TSelectStmt.
QString TCompoundSelectCore::Text() const
{
    return TSQLBuilder::GetAsKeyword(CompoundOperator) + kCrLf
           + RequireChild(SelectCore(), "TCompoundSelectCore", "SelectCore").Text();
}

QString TSelectStmt::Text() const
{
    TSQLBuilder b;
    b.Append(RequireChild(SelectCore(), "TSelectStmt", "SelectCore").Text());
    for (const auto &part : CompoundSelectCores) {
        b.Append(kCrLf);
        b.Append(part->Text());
    }
    // Ordering and limit belong to the whole compound, so they are written once, after the last
    // core. The indent of 10 is the width of "ORDER  BY" and a blank.
    WriteOrderingTerms(b, OrderingTerms, QStringLiteral("ORDER  BY"), QStringLiteral(","), 10);
    WriteSelectLimit(b, "TSelectStmt", Limit, Offset, LimitExpr(), OffsetExpr(), false);
    return b.ToString();
}

QString TCteTableName::Text() const
{
    QString result = TSQLBuilder::GetAsIdentifier(TableName);
    if (!Columns.isEmpty())
        result += QLatin1Char('(') + JoinIdentifiers(Columns) + QLatin1Char(')');
    return result;
}

QString TCte::Text() const
{
    TSQLBuilder b;
    b.Append(RequireChild(CteTableName(), "TCte", "CteTableName").Text());
    b.AppendKeyword(QStringLiteral(" AS"));
    // The two flags are tested separately, so at most one may be set; with neither, the choice is
    // left to SQLite.
    if (Materialized)
        b.AppendKeyword(QStringLiteral(" MATERIALIZED"));
    if (NotMaterialized)
        b.AppendKeyword(QStringLiteral(" NOT MATERIALIZED"));
    b.Append(QStringLiteral("(\r\n"));
    b.Append(IndentText(RequireChild(SelectStmt(), "TCte", "SelectStmt").Text(), IndentWidth, true));
    b.Append(QStringLiteral("\r\n)"));
    return b.ToString();
}

QString TWithStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("WITH"));
    if (Recursive)
        b.AppendKeyword(QStringLiteral(" RECURSIVE"));
    b.Append(kCrLf);
    // Each table expression is indented as a block, with the comma at the end of the previous one.
    // The main statement then starts on its own line without indentation.
    for (int i = 0; i < Ctes.Count(); ++i) {
        if (i > 0)
            b.Append(QStringLiteral(",\r\n"));
        b.Append(IndentText(Ctes[i]->Text(), IndentWidth, true));
    }
    b.Append(kCrLf);
    b.Append(RequireChild(MainStmt(), "TWithStmt", "MainStmt").Text());
    return b.ToString();
}

} // namespace vmx
