/*
 * Builds real database files for the editor tests and reads them back for comparison. SchemaFile
 * writes the script through a plain connection, then opens the file with the schema component
 * already attached, so that opening also loads the objects its lookups return. FileState goes
 * through a separate connection and turns tables, views and probe results into a list of lines;
 * two such lists, taken before and after a change script, can be compared directly.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "Vmx.SQLIdentifiers.h"

using namespace vmx;

namespace schematest {

SchemaFile::SchemaFile(const QString &script)
{
    {
        // The block closes this connection before db opens the same file.
        Database raw(file);
        EXPECT_EQ(raw.Exec(script), QString());
    }
    // The schema component must be attached before Open(), which reads the schema into it.
    meta.SetDatabase(&db);
    db.SetFileName(file);
    try {
        db.Open();
    } catch (const std::exception &e) {
        // A file whose schema the reader cannot read completely still opens.
        if (!db.Connected())
            throw;
        refreshError = QString::fromUtf8(e.what());
    }
}

SchemaFile::~SchemaFile()
{
    meta.SetDatabase(nullptr);
}

TSQLiteTableInfo *SchemaFile::table(const QString &name) const
{
    // Null comes back both for an unknown name and for an object of another class; the lookups
    // below do the same.
    return qobject_cast<TSQLiteTableInfo *>(meta.FindTable(name));
}

TSQLiteViewInfo *SchemaFile::view(const QString &name) const
{
    return qobject_cast<TSQLiteViewInfo *>(meta.FindView(name));
}

TSQLiteVirtualTableInfo *SchemaFile::virtualTable(const QString &name) const
{
    QObject *found = nullptr;
    meta.FindObject(name, found);
    return qobject_cast<TSQLiteVirtualTableInfo *>(found);
}

void settle()
{
    testing_support::processPendingEvents();
}

std::unique_ptr<TSQLiteTableInfo> newTable(const char *name, const char *column)
{
    auto table = std::make_unique<TSQLiteTableInfo>();
    table->SetTableName(q(name));
    auto field = std::make_unique<TSQLiteFieldInfo>();
    field->SetFieldName(q(column));
    table->Fields().AddCreated(std::move(field));
    return table;
}

QString dump(const QString &file)
{
    QProcess shell;
    // Needs the sqlite3 shell on the search path.
    shell.start(QStringLiteral("sqlite3"), {file, QStringLiteral(".dump")});
    EXPECT_TRUE(shell.waitForFinished(30000));
    return QString::fromUtf8(shell.readAllStandardOutput());
}

namespace {

QString literal(const QString &text)
{
    // Doubles inner quotes: it's becomes 'it''s'.
    return q("'") + QString(text).replace(q("'"), q("''")) + q("'");
}

// Every row of a table or view, each value as quote() and typeof() give it, in a fixed order.
QStringList values(Database &db, const QString &relation, bool withRowID)
{
    QStringList columns;
    if (withRowID)
        columns << q("rowid");
    for (const QString &column : db.Rows(q("SELECT name FROM pragma_table_xinfo(%1)").arg(literal(relation))))
        columns << q("quote(%1) || ':' || typeof(%1)").arg(vmx::QuoteName(column));
    QStringList rows = db.Rows(q("SELECT %1 FROM %2").arg(columns.join(q(", ")), vmx::QuoteName(relation)));
    rows.sort();
    return rows;
}

} // namespace

QStringList FileState(const QString &file, const QStringList &probes)
{
    Database db(file);
    QStringList state;
    for (const QString &row : db.Rows(q("SELECT wr, name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' "
                                        "AND name NOT LIKE 'sqlite%' ORDER BY name"))) {
        // A row reads like "0|orders". Everything after the first bar is the name, so a name with
        // a bar in it stays whole, and a leading 0 means the table has a rowid.
        const QString table = row.section(u'|', 1);
        state << q("table ") + table << db.TableFacts(table) << values(db, table, row.startsWith(u'0'));
    }
    for (const QString &view : db.Rows(q("SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name")))
        state << q("view ") + view << values(db, view, false);
    for (const QString &probe : probes) {
        // The last semicolon separates the statements from the SELECT, which must contain none
        // itself. A probe without one is all SELECT.
        const qsizetype select = probe.lastIndexOf(u';');
        EXPECT_EQ(db.Exec(q("SAVEPOINT probe; ") + probe.left(select + 1)), QString()) << qPrintable(probe);
        state << q("probe ") + probe << db.Rows(probe.mid(select + 1));
        EXPECT_EQ(db.Exec(q("ROLLBACK TO probe; RELEASE probe")), QString());
    }
    return state;
}

} // namespace schematest
