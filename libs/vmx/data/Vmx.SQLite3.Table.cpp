#include "Vmx.SQLite3.Table.h"


#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.CreateTableStmt.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SchemaStmts.h"

#include <algorithm>

namespace vmx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QStringList ListItems(const QString &text)
{
    QStringList items;
    SplitIdentifierList(text, items, u';');
    return items;
}

bool ContainsName(const QStringList &list, const QString &name)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &item) { return SameTextAscii(item, name); });
}

QString QuotedList(const QStringList &names)
{
    QStringList quoted = names;
    QuoteIdentifiers(quoted);
    return quoted.join(QStringLiteral(", "));
}

QString OrderList(const TTableSelectSource &source)
{
    if (!source.IndexFieldNames.isEmpty()) {
        const QStringList desc = ListItems(source.DescFields);
        QStringList terms;
        for (const QString &field : ListItems(source.IndexFieldNames))
            terms << QuoteIdentifier(field) + (ContainsName(desc, field) ? QStringLiteral(" DESC") : QString());
        return terms.join(QStringLiteral(", "));
    }
    if (!source.IndexName.isEmpty()) {
        const TIndexDef *def = nullptr;
        if (source.IndexDefs)
            for (int i = 0; i < source.IndexDefs->Count() && !def; ++i)
                if (source.IndexDefs->Items(i)->Name == source.IndexName)
                    def = source.IndexDefs->Items(i);
        if (!def)
            throw EDatabaseError(QStringLiteral("Index '%1' not found").arg(source.IndexName));
        return QuotedList(ListItems(def->Fields));
    }
    if (source.DefaultIndex)
        return QuotedList(ListItems(source.PrimaryIndexFields));
    return QString();
}

} // namespace

QString WriteTableSelectSQL(TDLSQLiteDatabase &Database, const TTableSelectSource &Source, TParams &Bound)
{
    QStringList rowidNames;
    Database.GetRowIDFields(Source.TableName, rowidNames);
    QStringList fields;
    for (const QString &name : Source.FieldNames)
        if (!ContainsName(rowidNames, name))
            fields << name;
    QString sql = Database.GetSelectSQL(Source.TableName, &fields);

    bool where = false;
    if (Source.MasterValues) {
        for (int i = 0; i < Source.MasterValues->Count(); ++i) {
            if (i >= Source.DetailFields.size())
                throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(i));
            sql += where ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ");
            where = true;
            const TParam *value = Source.MasterValues->Items(i);
            const QString detail = QuoteIdentifier(Source.DetailFields.at(i));
            if (value->IsNull()) {
                sql += QStringLiteral("(") + detail + QStringLiteral(" IS NULL ") + QStringLiteral(")");
            } else {
                sql += QStringLiteral("(") + detail + QStringLiteral(" = ?)");
                TParam *bound = Bound.CreateParam(value->DataType, QString());
                bound->SetValue(value->GetValue());
            }
        }
    }
    if (!Source.FilterCondition.isEmpty()) {
        if (where)
            sql += kCrLf + QStringLiteral(" AND (") + Source.FilterCondition + QStringLiteral(")");
        else
            sql += kCrLf + QStringLiteral(" WHERE ") + Source.FilterCondition;
    }
    const QString order = OrderList(Source);
    if (!order.isEmpty())
        sql += kCrLf + QStringLiteral(" ORDER BY ") + order;
    if (Source.Limit >= 0 || Source.Offset > 0)
        sql += kCrLf + QStringLiteral(" LIMIT %1, %2 ").arg(Source.Offset).arg(Source.Limit);
    return sql;
}

namespace {

bool IsRowIDName(const QString &name)
{
    return SameTextAscii(name, QLatin1String("rowid")) || SameTextAscii(name, QLatin1String("_rowid_"))
           || SameTextAscii(name, QLatin1String("oid"));
}

void AddIndexColumns(TIndexColumnList &columns, const TIndexDef &def)
{
    const QStringList caseIns = ListItems(def.CaseInsFields);
    const QStringList desc = ListItems(def.DescFields);
    for (const QString &field : ListItems(def.Fields))
        columns.Add(std::make_unique<TIndexColumn>(nullptr, field,
                                                   ContainsName(caseIns, field) ? QStringLiteral("NOCASE") : QString(),
                                                   ContainsName(desc, field) ? QStringLiteral("DESC") : QString()));
}

} // namespace

QString WriteCreateTableScript(TDLSQLiteDatabase &Database, const QString &TableName, const TFieldDefs &FieldDefs,
                               const TFields &Fields, const TIndexDefs &IndexDefs, const QString &RowIDName,
                               bool WithoutRowID, bool Strict)
{
    QString schema, name;
    SplitObjectName(TableName, schema, name);
    if (schema.isEmpty())
        schema = QStringLiteral("main");

    TCreateTableStmt table;
    table.DatabaseName = schema;
    table.TableName = name;
    for (const auto &def : FieldDefs) {
        // The rowid a dataset reads first is no column of the table: written as one, it
        // would become a column of that name and move the rowid to another.
        if (!RowIDName.isEmpty() && SameTextAscii(def->Name, RowIDName))
            continue;
        if (IsRowIDName(def->Name) && !Fields.FindField(def->Name))
            continue;
        auto column = std::make_unique<TColumnDef>();
        column->ColumnName = def->Name;
        QString typeName, size, scale;
        TDLTypeMappings::SplitDeclaredType(Database.DataTypeToSQLStr(def->DataType), typeName, size, scale);
        column->TypeName().Names = typeName.split(u' ', Qt::SkipEmptyParts);
        // A scale below 0 means none; written, it would make the declared type unreadable.
        const int length = def->Size != 0 ? def->Size : def->Precision;
        if (length > 0) {
            column->TypeName().Size = QString::number(length);
            if (def->Scale > 0)
                column->TypeName().Scale = QString::number(def->Scale);
        }
        column->NotNull = def->Required();
        table.ColumnDefs.Add(std::move(column));
    }
    const TIndexDef *primary = nullptr;
    for (int i = 0; i < IndexDefs.Count() && !primary; ++i)
        if (IndexDefs.Items(i)->Options & ixPrimary)
            primary = IndexDefs.Items(i);
    if (primary) {
        table.PrimaryKeyConstraintName = primary->Name;
        AddIndexColumns(table.PrimaryKeyColumns, *primary);
    }
    // SQLite reserves the names of the indexes it makes for UNIQUE constraints: such a
    // definition comes back as the constraint itself.
    for (int i = 0; i < IndexDefs.Count(); ++i) {
        const TIndexDef *def = IndexDefs.Items(i);
        if (def == primary || !def->Name.startsWith(QLatin1String("sqlite_autoindex_"), Qt::CaseInsensitive))
            continue;
        auto unique = std::make_unique<TUniqueTableConstraint>();
        AddIndexColumns(unique->Columns, *def);
        table.UniqueConstraints.Add(std::move(unique));
    }
    table.WithoutRowid = WithoutRowID;
    table.Strict = Strict;

    QString script = table.Text() + u';';
    for (int i = 0; i < IndexDefs.Count(); ++i) {
        const TIndexDef *def = IndexDefs.Items(i);
        if (def == primary || def->Name.startsWith(QLatin1String("sqlite_autoindex_"), Qt::CaseInsensitive))
            continue;
        TCreateIndexStmt index;
        index.DatabaseName = schema;
        index.TableName = name;
        index.IndexName = def->Name;
        index.Unique = def->Options & ixUnique;
        AddIndexColumns(index.Columns, *def);
        script += kCrLf + index.Text() + u';';
    }
    return script;
}

} // namespace vmx
