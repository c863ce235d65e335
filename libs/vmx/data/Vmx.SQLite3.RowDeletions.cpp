/*
 * Supports deleting rows of a table by key, in two independent parts. A watcher object sets itself
 * as the connection's update hook and, while it lives, collects the rowids SQLite reports as
 * deleted from its table. A function runs a select over the given keys and returns their positions
 * in the order SQLite comes to the rows, with the keys that matched no row at the end.
 */
#include "Vmx.SQLite3.RowDeletions.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.KeyClause.h"
#include "Vmx.SQLite3.SchemaFacts.h"

#include <QScopeGuard>

namespace vmx {

TSQLiteRowDeletions::TSQLiteRowDeletions(TDLSQLiteDatabase &Database, const QString &TableName) : FDatabase(Database)
{
    SplitObjectName(TableName, FSchema, FTable);
    TSQLite3Driver *d = FDatabase.SQLite3Driver();
    // Rows without rowid are never reported: such a table has no deleted row to tell.
    FWatching = d && d->sqlite3_update_hook && FDatabase.Connected() && FDatabase.SchemaFacts().IsTable(TableName)
                && !FDatabase.SchemaFacts().IsWithoutRowID(TableName);
    // SQLite keeps one update hook per connection, so only one watcher may be active on it at a
    // time. The hook holds this pointer: the object must stay at its address until the destructor
    // takes the hook off.
    if (FWatching)
        d->sqlite3_update_hook(FDatabase.Handle(), &TSQLiteRowDeletions::Report, this);
}

TSQLiteRowDeletions::~TSQLiteRowDeletions()
{
    if (FWatching && FDatabase.Connected())
        FDatabase.SQLite3Driver()->sqlite3_update_hook(FDatabase.Handle(), nullptr, nullptr);
}

void TSQLiteRowDeletions::Report(void *Self, int Operation, const char *Schema, const char *Table, qint64 RowID)
{
    // Called by SQLite inside a step: it must neither throw nor use the connection.
    auto *self = static_cast<TSQLiteRowDeletions *>(Self);
    if (Operation != SQLITE_DELETE || !Table)
        return;
    if (!SameTextAscii(QString::fromUtf8(Table), self->FTable))
        return;
    // When the table was named without a schema, a deletion from a table of that name in any
    // attached database counts.
    if (!self->FSchema.isEmpty() && Schema && !SameTextAscii(QString::fromUtf8(Schema), self->FSchema))
        return;
    self->FDeleted.insert(RowID);
}

std::optional<std::vector<size_t>> SQLiteDeleteOrder(TDLSQLiteDatabase &Database, const QString &TableName,
                                                     const QStringList &KeyColumns,
                                                     const std::vector<std::vector<Value>> &Keys)
{
    std::vector<size_t> order;
    const qsizetype width = KeyColumns.size();
    if (Keys.empty() || width == 0)
        return order;
    TSQLite3Driver &d = *Database.SQLite3Driver();
    const TDLSQLiteDatabase::THandleTurn turn(Database);
    Database.CheckConnected();
    const qint64 variables = d.sqlite3_limit ? d.sqlite3_limit(Database.Handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 999;
    // Every key value takes one variable: 400 keys of 3 columns need 1200, over a limit of 999,
    // and the caller gets no order at all, unlike the empty order for no keys.
    if (qint64(Keys.size()) * width > variables)
        return std::nullopt;
    TSQLiteSchemaFacts &facts = Database.SchemaFacts();
    const QStringList collations = facts.IsTable(TableName) ? facts.KeyCollations(TableName, KeyColumns) : QStringList();
    // The condition is SQLite's statement's own, its values bound once by number; the row's
    // place among the keys is found by the values as stored, class and bytes alike.
    QStringList compared, same, names, rows, marks;
    for (qsizetype c = 0; c < width; ++c) {
        const QString column = QStringLiteral("t.") + QuoteName(KeyColumns.at(c));
        const QString collation = c < collations.size() && !collations.at(c).isEmpty()
                                      ? QStringLiteral(" collate ") + QuoteName(collations.at(c))
                                      : QString();
        compared << column + collation;
        names << QStringLiteral("c%1").arg(c);
        // Unlike =, is also matches null with null. Binary collation keeps 'a' and 'A' apart, and
        // typeof keeps 1 and 1.0 apart, which compare as equal.
        same << QStringLiteral("s.c%1 is %2 collate binary and typeof(s.c%1) = typeof(%2)").arg(c).arg(column);
    }
    TParams params;
    for (size_t i = 0; i < Keys.size(); ++i) {
        QStringList values;
        for (qsizetype c = 0; c < width; ++c) {
            // Numbers run from 1 across the keys: with two columns, the second key has ?3 and ?4.
            // Both lists below name the same numbers, so each value is bound once though it
            // appears twice in the SQL.
            const qsizetype number = qsizetype(i) * width + c + 1;
            values << QStringLiteral("?%1").arg(number);
            const Value v = c < qsizetype(Keys[i].size()) ? Keys[i][size_t(c)] : Value();
            TParam *p = params.CreateParam(TSQLiteFieldParams::VariantToFieldType(v), QStringLiteral("?%1").arg(number));
            p->SetValue(v);
        }
        rows << QStringLiteral("(%1, %2)").arg(i).arg(values.join(QStringLiteral(", ")));
        marks << QStringLiteral("(%1)").arg(values.join(QStringLiteral(", ")));
    }
    // There is no order by on purpose of the result: rows come as SQLite visits them. The inner
    // select gives the key's position n, or null for a row that meets the condition only through
    // its collation.
    const QString sql = QStringLiteral("with s(n, %1) as (values %2) select (select n from s where %3 limit 1) from %4 as t "
                                       "where (%5) in (values %6)")
                            .arg(names.join(QStringLiteral(", ")), rows.join(QStringLiteral(", ")),
                                 same.join(QStringLiteral(" and ")), QuoteQualifiedName(TableName),
                                 compared.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    sqlite3_stmt *stmt = Database.PrepareChecked(sql);
    const auto finalize = qScopeGuard([&] { d.sqlite3_finalize(stmt); });
    Database.CheckResult(TDLSQLiteDatabase::BindParamValues(d, stmt, params), sql);
    std::vector<bool> taken(Keys.size(), false);
    int rc;
    while ((rc = d.sqlite3_step(stmt)) == SQLITE_ROW) {
        if (d.sqlite3_column_type(stmt, 0) == SQLITE_NULL)
            continue;
        const qint64 n = d.sqlite3_column_int64(stmt, 0);
        // Equal keys share the position the inner select picks, and several rows may give the same
        // one; only the first counts.
        if (n >= 0 && n < qint64(Keys.size()) && !taken[size_t(n)]) {
            taken[size_t(n)] = true;
            order.push_back(size_t(n));
        }
    }
    if (rc != SQLITE_DONE)
        Database.CheckResult(rc, sql);
    // Keys without a row, keys holding a null, which in never matches, and repeated keys follow in
    // their given order. With three keys and rows met for 2 and then 0, the result is 2, 0, 1.
    for (size_t i = 0; i < Keys.size(); ++i)
        if (!taken[i])
            order.push_back(i);
    return order;
}

} // namespace vmx
