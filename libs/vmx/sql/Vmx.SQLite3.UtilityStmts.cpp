#include "Vmx.SQLite3.UtilityStmts.h"

#include "Vmx.SQLIdentifiers.h"

#include "Vmx.System.DataConversion.h"

namespace vmx {

namespace {

// A pragma value as SQL: decimal and 0x integers and single-quoted literals stay as written,
// a $ hexadecimal integer is written in decimal ($ would start a parameter), anything else
// becomes a string literal.
QString pragmaValueText(const QString &value)
{
    bool ok = false;
    // A decimal number beyond 64 bits fails here and in the checks below, so it ends up as a
    // string literal.
    value.toLongLong(&ok, 10);
    if (ok)
        return value;
    // The sign is set aside only for the prefix tests; -0x10 is returned whole, from value.
    const QString unsignedPart = (value.startsWith(u'-') || value.startsWith(u'+'))
                                     ? value.mid(1) : value;
    if (unsignedPart.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && unsignedPart.size() > 2) {
        // Only ok matters here. The unsigned conversion lets all 64 bits through, so
        // 0xFFFFFFFFFFFFFFFF stays as written.
        unsignedPart.mid(2).toULongLong(&ok, 16);
        if (ok)
            return value;
    }
    if (unsignedPart.startsWith(u'$') && unsignedPart.size() > 1) {
        // $1F gives 31 and -$1F gives -31. The conversion is signed, so more than 63 bits fails
        // and the value becomes a string literal.
        const qint64 number = unsignedPart.mid(1).toLongLong(&ok, 16);
        if (ok)
            return QString::number(value.startsWith(u'-') ? -number : number);
    }
    if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'') {
        bool wellFormed = true;
        // Each quote inside must be doubled, and the pair must end before the closing quote.
        // 'it''s' passes; 'a'b' stops at the second quote, because b follows it, and is quoted
        // anew as a whole.
        for (qsizetype i = 1; i < value.size() - 1 && wellFormed; ++i) {
            if (value.at(i) == u'\'') {
                wellFormed = i + 1 < value.size() - 1 && value.at(i + 1) == u'\'';
                ++i;
            }
        }
        if (wellFormed)
            return value;
    }
    // SQLite reads a quoted name as the name without its quotes: PRAGMA index_list([t 1])
    // asks for the table t 1, so the literal holds the bare name.
    const bool quotedName = value.size() >= 2
                            && ((value.front() == u'"' && value.back() == u'"')
                                || (value.front() == u'[' && value.back() == u']')
                                || (value.front() == u'`' && value.back() == u'`'));
    QString quoted = quotedName ? UnquoteIdentifier(value) : value;
    // Doubling comes before the outer quotes are added, or those would be doubled too: it's
    // becomes 'it''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// " TRANSACTION" and its name. The name is written back as it was read: SQLite never
// looks it up, so there is nothing to quote it for.
void AppendTransactionWord(TSQLBuilder &b, bool fullForm, const QString &name)
{
    // A name is written only behind the word TRANSACTION; without fullForm it is dropped even when
    // set.
    if (!fullForm)
        return;
    b.AppendKeyword(QStringLiteral(" TRANSACTION"));
    if (!name.isEmpty())
        b.Append(QLatin1Char(' ') + name);
}

} // namespace

QString TBeginStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("BEGIN"));
    if (!TransactionKind.isEmpty()) {
        b.AppendKeyword(QStringLiteral(" "));
        b.AppendKeyword(TransactionKind);
    }
    AppendTransactionWord(b, FullForm, TransactionName);
    return b.ToString();
}

QString TCommitStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(SQLCommand == scEnd ? QStringLiteral("END") : QStringLiteral("COMMIT"));
    AppendTransactionWord(b, FullForm, TransactionName);
    return b.ToString();
}

QString TRollbackStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("ROLLBACK"));
    AppendTransactionWord(b, FullForm, TransactionName);
    b.Append(QStringLiteral(" "));
    // FullSavepoint counts only with a savepoint name. All parts together give ROLLBACK
    // TRANSACTION t TO SAVEPOINT s.
    if (!SavepointName.isEmpty()) {
        b.AppendKeyword(QStringLiteral("TO "));
        if (FullSavepoint)
            b.AppendKeyword(QStringLiteral("SAVEPOINT "));
        b.AppendIdentifier(SavepointName);
    }
    return b.ToString();
}

QString TSavepointStmt::Text() const
{
    return TSQLBuilder::GetAsKeyword(QStringLiteral("SAVEPOINT "))
           + TSQLBuilder::GetAsIdentifier(SavepointName);
}

QString TReleaseStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("RELEASE "));
    if (FullForm)
        b.AppendKeyword(QStringLiteral("SAVEPOINT "));
    b.AppendIdentifier(SavepointName);
    return b.ToString();
}

void TAttachStmt::SetEncryptionKey(const QString &value)
{
    // KeyExpression is left untouched, and Text prefers it while it is not empty.
    EncryptionKey = SQLLiteralToBytes(value);
}

QString TAttachStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("ATTACH "));
    if (FullForm)
        b.AppendKeyword(QStringLiteral("DATABASE "));
    b.Append(FileName);
    b.AppendKeyword(QStringLiteral(" AS "));
    if (NameIsExpression)
        b.Append(DatabaseName);
    else
        b.AppendIdentifier(DatabaseName);
    // The expression is tested first because for a name both fields are filled, and writing the
    // bytes would turn the name into a blob. With both empty there is no KEY clause.
    if (!KeyExpression.isEmpty()) {
        b.AppendKeyword(QStringLiteral(" KEY "));
        b.Append(KeyExpression);
    } else if (!EncryptionKey.isEmpty()) {
        b.AppendKeyword(QStringLiteral(" KEY "));
        b.Append(BytesToBlobLiteral(EncryptionKey));
    }
    return b.ToString();
}

QString TDetachStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("DETACH "));
    if (FullForm)
        b.AppendKeyword(QStringLiteral("DATABASE "));
    if (NameIsExpression)
        b.Append(DatabaseName);
    else
        b.AppendIdentifier(DatabaseName);
    return b.ToString();
}

QString TAnalyzeStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("ANALYZE "));
    if (!DatabaseName.isEmpty())
        b.AppendIdentifier(DatabaseName);
    // The dot comes with TableName, so a table named alone belongs in DatabaseName.
    if (!TableName.isEmpty()) {
        b.Append(QStringLiteral("."));
        b.AppendIdentifier(TableName);
    }
    return b.ToString();
}

QString TVacuumStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("VACUUM"));
    if (!SchemaName.isEmpty()) {
        b.Append(QStringLiteral(" "));
        b.AppendIdentifier(SchemaName);
    }
    if (!FileName.isEmpty()) {
        b.AppendKeyword(QStringLiteral(" INTO "));
        b.Append(FileName);
    }
    return b.ToString();
}

QString TReindexStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("REINDEX "));
    b.AppendSchemaPrefix(DatabaseName);
    // REINDEX alone rebuilds every index; an empty quoted name would name no object.
    if (!ObjectName.isEmpty())
        b.AppendIdentifier(ObjectName);
    return b.ToString();
}

QString TPragmaStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("PRAGMA "));
    b.AppendSchemaPrefix(DatabaseName);
    b.Append(PragmaName);
    if (!Value.isEmpty()) {
        const QString value = pragmaValueText(Value);
        if (UseParen)
            b.Append(QLatin1Char('(') + value + QLatin1Char(')'));
        else
            b.Append(QStringLiteral(" = ") + value);
    }
    return b.ToString();
}

QString TExplainStmt::Text() const
{
    TSQLBuilder b;
    b.AppendKeyword(QStringLiteral("EXPLAIN "));
    if (QueryPlan)
        b.AppendKeyword(QStringLiteral("QUERY PLAN "));
    // The inner statement writes itself through its own Text, whatever its type.
    if (Statement())
        b.Append(Statement()->Text());
    return b.ToString();
}

} // namespace vmx
