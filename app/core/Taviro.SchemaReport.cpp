/*
 * Turns the schema model of one open database into a plain-text outline. BuildSchemaReport writes
 * a header of file facts and object counts, then a block for each table, view and virtual table,
 * with a dashed line after the header and after each block. The Add helpers share no state: each
 * takes the lines built so far and appends to their end, so the order of calls is the order of the
 * text. Details that only SQLite objects have are reached by casting the general model object to
 * its SQLite class; when the cast fails they are left out, or a view's triggers are counted as 0.
 */
#include "Taviro.SchemaReport.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.UI.Tools.h"

using namespace vmx;

namespace taviro {

namespace {

const QString Separator(60, QLatin1Char('-'));

QString Identifier(const QString &name)
{
    return QuoteIdentifier(name);
}

// A main-schema object is known by its bare name; any other keeps its schema.
QString ObjectName(const QString &name)
{
    return QuoteQualifiedName(StripMainSchema(name));
}

// The schema component lists the schema tables so that they can be read, but they are the
// schema itself, not tables the database holds: the count leaves them out.
int StoredTableCount(const TBaseMetadata &metadata)
{
    // The loop in BuildSchemaReport does not skip the schema tables, so the count in the header
    // can be lower than the number of table blocks below it.
    int count = 0;
    for (int i = 0; i < metadata.Tables().Count(); ++i) {
        QString schema, name;
        // A name may carry a schema in front, so it is split first and only the object part is
        // compared: main.sqlite_master and a bare sqlite_master both add 0.
        SplitObjectName(metadata.Tables().Items(i)->Name(), schema, name);
        const bool schemaTable = SameTextAscii(name, QLatin1String("sqlite_master"))
                                 || SameTextAscii(name, QLatin1String("sqlite_temp_master"))
                                 || SameTextAscii(name, QLatin1String("sqlite_schema"))
                                 || SameTextAscii(name, QLatin1String("sqlite_temp_schema"));
        count += schemaTable ? 0 : 1;
    }
    return count;
}

// Wraps the text in single quotes and doubles each quote inside it, as an SQL string literal
// needs: it's becomes 'it''s', and an empty text becomes ''. The parameter is taken by value
// because replace changes the string in place.
QString Literal(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

QString Indent(int blanks)
{
    return QString(blanks, QLatin1Char(' '));
}

// "name: " before a constraint that has a name.
QString NamePrefix(const QString &constraintName)
{
    return constraintName.isEmpty() ? QString() : Identifier(constraintName) + QLatin1String(": ");
}

// Each name is quoted before the join, so a separator that is part of a name stays inside its
// quotes and cannot be taken for a break between two names. An empty list gives an empty string.
QString JoinIdentifiers(const QStringList &names, const QString &separator)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString &name : names)
        quoted << Identifier(name);
    return quoted.join(separator);
}

// Works on any list with Count() and Items(i) whose items have FieldName(), so that index, unique
// constraint and primary key columns can share it. The names come back in list order and unquoted;
// the callers hand them to JoinIdentifiers, which quotes them.
template <class L>
QStringList IndexColumnNames(const L &list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Items(i)->FieldName();
    return names;
}

// Serves views and virtual tables. AddTable has a loop of its own because it must put each
// column's constraint lines directly under that column.
void AddFields(QStringList &lines, const TVmxObjectList<TBaseFieldInfo> &fields)
{
    lines << QStringLiteral("    Fields: %1").arg(fields.Count());
    for (int i = 0; i < fields.Count(); ++i) {
        const TBaseFieldInfo *field = fields.Items(i);
        lines << Indent(8) + Identifier(field->FieldName()) + QLatin1String(": ") + field->FullSQLType();
    }
}

// A template so that the trigger lists of tables and of views can both be passed; the items need
// only TriggerName().
template <class L>
void AddTriggers(QStringList &lines, const L &triggers)
{
    lines << QStringLiteral("    Triggers: %1").arg(triggers.Count());
    for (int i = 0; i < triggers.Count(); ++i)
        lines << Indent(8) + Identifier(triggers.Items(i)->TriggerName());
}

void AddIndexes(QStringList &lines, const TBaseTableInfo &table)
{
    lines << QStringLiteral("    Indexes: %1").arg(table.Indexes().Count());
    for (int i = 0; i < table.Indexes().Count(); ++i) {
        const TBaseIndexInfo *index = table.Indexes().Items(i);
        lines << Indent(8) + Identifier(index->IndexName()) +
                     (index->Options().testFlag(ixUnique) ? QLatin1String(" UNIQUE") : QLatin1String(""));
        for (int j = 0; j < index->IndexFields().Count(); ++j) {
            const TBaseIndexFieldInfo *column = index->IndexFields().Items(j);
            // The collation is known to the SQLite class alone. A column of another class, or one
            // with an empty collation, is written without COLLATE.
            const auto *sqliteColumn = qobject_cast<const TSQLiteIndexFieldInfo *>(column);
            const QString collate = sqliteColumn ? sqliteColumn->Collate() : QString();
            lines << Indent(12) + Identifier(column->FieldName()) + QLatin1Char(' ') +
                         (collate.isEmpty() ? QString() : QLatin1String(" COLLATE ") + collate);
        }
    }
}

// The primary key lines and the three counts are written for every SQLite table, even when they
// are empty or 0, so each block has the same outline. Conflict clauses of unique constraints are
// added only where one is set.
void AddTableConstraints(QStringList &lines, const TSQLiteTableInfo &table)
{
    lines << QStringLiteral("    Table constraints: ");
    lines << QLatin1String("        Primary Key: ") + table.PrimaryKeyConstraintName();
    lines << QLatin1String("            Fields: ") + PrimaryKeyFieldList(table);
    lines << QLatin1String("            On Conflict: ") + table.PrimaryKeyConflictClause();

    lines << QStringLiteral("        Foreign Keys: %1").arg(table.ForeignKeys().Count());
    for (int i = 0; i < table.ForeignKeys().Count(); ++i)
        lines << Indent(10) + ForeignKeyText(*table.ForeignKeys().Items(i));

    lines << QStringLiteral("        Unique constraints: %1").arg(table.UniqueConstraints().Count());
    for (int i = 0; i < table.UniqueConstraints().Count(); ++i) {
        const TSQLiteUniqueConstraintInfo *unique = table.UniqueConstraints().Items(i);
        QString line = Indent(12) + Identifier(unique->ConstraintName()) + QLatin1String(" Fields: ") +
                       JoinIdentifiers(IndexColumnNames(unique->Fields()), QStringLiteral(";"));
        if (!unique->ConflictClause().isEmpty())
            line += QLatin1String(" ON CONFLICT ") + unique->ConflictClause();
        lines << line;
    }

    lines << QStringLiteral("        Check constraints: %1").arg(table.CheckConstraints().Count());
    for (int i = 0; i < table.CheckConstraints().Count(); ++i) {
        const TSQLiteCheckConstraintInfo *check = table.CheckConstraints().Items(i);
        lines << Indent(12) + Identifier(check->ConstraintName()) + QLatin1String(" Expression: ") +
                     Literal(check->Expression());
    }
}

// The first and last line of the block carry the same name, so the end of a long table can be
// found by searching for it. A table that is not of the SQLite class ends after its triggers.
void AddTable(QStringList &lines, const TBaseTableInfo &table)
{
    const QString name = ObjectName(table.TableName());
    lines << QLatin1String("Table ") + name;
    const auto *sqliteTable = qobject_cast<const TSQLiteTableInfo *>(&table);
    lines << QStringLiteral("    Fields: %1").arg(table.Fields().Count());
    for (int i = 0; i < table.Fields().Count(); ++i) {
        const TBaseFieldInfo *field = table.Fields().Items(i);
        lines << Indent(8) + Identifier(field->FieldName()) + QLatin1String(": ") + field->FullSQLType();
        if (const auto *sqliteField = qobject_cast<const TSQLiteFieldInfo *>(field))
            lines << ColumnConstraintLines(*sqliteField);
    }
    AddIndexes(lines, table);
    AddTriggers(lines, table.Triggers());
    if (sqliteTable)
        AddTableConstraints(lines, *sqliteTable);
    lines << QLatin1String("Table ") + name + QLatin1String(" end");
}

// A view that is not of the SQLite class has no trigger list to read, and the fixed count of 0
// keeps its block in the same shape as the others.
void AddView(QStringList &lines, const TBaseViewInfo &view)
{
    const QString name = ObjectName(view.ViewName());
    lines << QLatin1String("View  ") + name;
    AddFields(lines, view.Fields());
    if (const auto *sqliteView = qobject_cast<const TSQLiteViewInfo *>(&view))
        AddTriggers(lines, sqliteView->Triggers());
    else
        lines << QStringLiteral("    Triggers: 0");
    lines << QLatin1String("View  ") + name + QLatin1String(" end");
}

// Takes the SQLite class itself, so no cast is needed. The block holds the module and the fields,
// with no index, trigger or constraint section.
void AddVirtualTable(QStringList &lines, const TSQLiteVirtualTableInfo &table)
{
    const QString name = ObjectName(table.TableName());
    lines << QLatin1String("Virtual Table ") + name;
    lines << QLatin1String("    Module Name: ") + ObjectName(table.ModuleName());
    AddFields(lines, table.Fields());
    lines << QLatin1String("Virtual Table ") + name + QLatin1String(" end");
}

} // namespace

// Tests the constraints in a fixed order and adds a line for each one present; a column with none
// gives an empty list, which adds nothing to AddTable's text. A NOT NULL constraint named nn with
// the conflict clause ABORT becomes 12 blanks, the quoted nn, then ": NOT NULL ON CONFLICT ABORT".
QStringList ColumnConstraintLines(const TSQLiteFieldInfo &Field)
{
    QStringList lines;
    const QString indent = Indent(12);
    if (Field.Unique()) {
        QString line = indent + NamePrefix(Field.UniqueConstraintName()) + QLatin1String("UNIQUE");
        if (!Field.UniqueConflictClause().isEmpty())
            line += QLatin1String(" ON CONFLICT ") + Field.UniqueConflictClause();
        lines << line;
    }
    if (Field.NotNull()) {
        QString line = indent + NamePrefix(Field.NotNullConstraintName()) + QLatin1String("NOT NULL");
        if (!Field.NotNullConflictClause().isEmpty())
            line += QLatin1String(" ON CONFLICT ") + Field.NotNullConflictClause();
        lines << line;
    }
    // The default and the collation count as present when their text is not empty. The text is
    // quoted as a whole by Literal, so a default stored as 'x' with its own quotes is written as
    // '''x'''.
    if (!Field.DefaultValue().isEmpty())
        lines << indent + NamePrefix(Field.DefaultConstraintName()) + QLatin1String("DEFAULT ") +
                     Literal(Field.DefaultValue());
    if (!Field.CollateValue().isEmpty())
        lines << indent + NamePrefix(Field.CollateConstraintName()) + QLatin1String("COLLATE ") +
                     Literal(Field.CollateValue());
    return lines;
}

// Collects the clauses in the order SQL writes them and joins them with single blanks; clauses
// that are empty add no part, so no double blanks arise from them. The closing trimmed() takes off
// the blank that an empty first part would leave in front.
QString ForeignKeyText(const TSQLiteForeignKeyInfo &ForeignKey)
{
    QStringList parts;
    parts << Identifier(ForeignKey.ConstraintName());
    parts << QLatin1Char('(') + JoinIdentifiers(ForeignKey.ChildKey(), QStringLiteral(", ")) + QLatin1Char(')');
    parts << QStringLiteral("REFERENCES");
    QString parent = ObjectName(ForeignKey.ParentTableName());
    // A key that names no parent columns follows the parent's primary key; the columns filled
    // in for display were never written.
    if (!ForeignKey.ParentKeyIsImplicit() && !ForeignKey.ParentKey().isEmpty())
        parent += QLatin1Char('(') + ForeignKey.ParentKey().join(QStringLiteral(", ")) + QLatin1Char(')');
    parts << parent;
    if (!ForeignKey.OnDeleteAction().isEmpty())
        parts << QLatin1String("ON DELETE ") + ForeignKey.OnDeleteAction();
    if (!ForeignKey.OnUpdateAction().isEmpty())
        parts << QLatin1String("ON UPDATE ") + ForeignKey.OnUpdateAction();
    if (!ForeignKey.MatchIdentifier().isEmpty())
        parts << QLatin1String("MATCH ") + ForeignKey.MatchIdentifier();
    // INITIALLY is part of the deferrable clause in SQL and cannot stand alone, so it is looked at
    // only when that clause is there.
    if (!ForeignKey.Deferrable().isEmpty()) {
        parts << ForeignKey.Deferrable();
        if (!ForeignKey.Initially().isEmpty())
            parts << QLatin1String("INITIALLY ") + ForeignKey.Initially();
    }
    return parts.join(QLatin1Char(' ')).trimmed();
}

// Gives the columns alone, without the collations that AddIndexes writes beside them.
QString IndexFieldList(const TSQLiteIndexInfo &Index)
{
    return JoinIdentifiers(IndexColumnNames(Index.IndexFields()), QStringLiteral(";"));
}

// A table without primary key columns gives an empty string, which AddTableConstraints still
// writes after its "Fields:" label.
QString PrimaryKeyFieldList(const TSQLiteTableInfo &Table)
{
    return JoinIdentifiers(IndexColumnNames(Table.PrimaryKeyColumns()), QStringLiteral(";"));
}

QString BuildSchemaReport(TDLSQLiteMetadata *Metadata, std::shared_ptr<IProgress> Progress)
{
    // Tested from left to right, so the database is asked for only when there is a schema
    // component, and its state only when there is a database. The objects behind the report are
    // read without further checks.
    if (!Metadata || !Metadata->Database() || !Metadata->Database()->Connected())
        return QString();
    TDLSQLiteDatabaseExt &db = *Metadata->Database();
    TThrottledProgress progress(std::move(Progress));
    // The opening and closing messages count nothing and pass 0 of 0. The loops pass i + 1, so
    // three tables are reported as 1, 2 and 3 of 3.
    progress.Flush(QStringLiteral("Refreshing schema"), 0, 0);

    QStringList lines;
    lines << QLatin1String("Database: ") + Identifier(db.AliasName());
    // Asked of the main database alone; a database attached to the same connection may differ
    // without showing here.
    lines << (db.DatabaseReadOnly(QStringLiteral("main")) ? QStringLiteral("    Connection: read-only")
                                                           : QStringLiteral("    Connection: read-write"));
    lines << QLatin1String("    File name: ") + db.FileName();
    lines << QStringLiteral("    File size: %1 bytes").arg(FileSizeByName(db.FileName()));
    lines << QStringLiteral("    Page size: %1").arg(db.DatabaseParams().PageSize());
    lines << QLatin1String("    Encoding: ") + db.DatabaseParams().Encoding();
    lines << QStringLiteral("    Auto vacuum: %1").arg(db.DatabaseParams().AutoVacuum());
    lines << QStringLiteral("    Tables: %1").arg(StoredTableCount(*Metadata));
    lines << QStringLiteral("    Views: %1").arg(Metadata->Views().Count());
    lines << QStringLiteral("    Virtual Tables: %1").arg(Metadata->VirtualTables().Count());
    lines << Separator;

    // Read once, as both the loop bound and the total shown, so the list must not shrink while the
    // loop runs. The same holds for the views and virtual tables.
    const int tableCount = Metadata->Tables().Count();
    for (int i = 0; i < tableCount; ++i) {
        progress.Report(QStringLiteral("Refreshing table schema"), i + 1, tableCount);
        AddTable(lines, *Metadata->Tables().Items(i));
        lines << Separator;
    }
    const int viewCount = Metadata->Views().Count();
    for (int i = 0; i < viewCount; ++i) {
        progress.Report(QStringLiteral("Refreshing view schema"), i + 1, viewCount);
        AddView(lines, *Metadata->Views().Items(i));
        lines << Separator;
    }
    const int virtualCount = Metadata->VirtualTables().Count();
    for (int i = 0; i < virtualCount; ++i) {
        progress.Report(QStringLiteral("Refreshing virtual table schema"), i + 1, virtualCount);
        AddVirtualTable(lines, *Metadata->VirtualTables().Items(i));
        lines << Separator;
    }
    progress.Flush(QStringLiteral("Finished refreshing schema"), 0, 0);

    // The break is added after each line instead of joining with it, because a join would leave
    // the last line without one.
    QString report;
    for (const QString &line : lines) {
        report += line;
        report += QLatin1Char('\n');
    }
    return report;
}

} // namespace taviro
