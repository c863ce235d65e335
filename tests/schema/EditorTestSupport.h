#pragma once
// Fixtures of the editor tests: a database file with its connection and schema component, and
// an edited copy of one of its objects handed to an editor the way the designer hands it.
#include "SchemaTestSupport.h"
#include "TestSupport.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Editor.Table.h"
#include "Vmx.SQLite3.Metadata.h"

namespace schematest {

struct SchemaFile
{
    explicit SchemaFile(const QString &script);
    ~SchemaFile();

    vmx::TSQLiteTableInfo *table(const QString &name) const;
    vmx::TSQLiteViewInfo *view(const QString &name) const;
    vmx::TSQLiteVirtualTableInfo *virtualTable(const QString &name) const;

    testing_support::TempDir dir;
    QString file = dir.file(QStringLiteral("design.db"));
    vmx::TDLSQLiteDatabaseExt db;
    vmx::TDLSQLiteMetadata meta;
    // What reading the schema on opening raised; empty when it read everything.
    QString refreshError;
};

// Runs the deferred calls the editor queued.
void settle();

// A table model of one column, as the designer starts a new table.
std::unique_ptr<vmx::TSQLiteTableInfo> newTable(const char *name, const char *column);

// Every statement of the shell's .dump of the file.
QString dump(const QString &file);

// What a design must keep of a file, read through a connection of its own: per table its
// columns, indexes and keys (TableFacts) and every value with its storage class; what every
// view returns; and what each probe returns. A probe is statements that fire triggers followed
// by one SELECT, run in a savepoint that is rolled back, so that the file stays as it was.
QStringList FileState(const QString &file, const QStringList &probes = {});

// A table of the file, an edited copy and the editor between them.
struct TableDesign
{
    TableDesign(const char *script, const char *table) : file(q(script))
    {
        source = file.table(q(table));
        copy = vmx::CloneObject(source);
        editor.SetSourceTableInfo(source);
        editor.SetDestTableInfo(copy.get());
        settle();
    }
    ~TableDesign() { editor.SetDestTableInfo(nullptr); }

    vmx::TSQLiteFieldInfo *field(const char *name) const { return static_cast<vmx::TSQLiteFieldInfo *>(copy->FieldByName(q(name))); }
    // As the Columns grid adds one: a row without a name first, then its name and type.
    void addColumn(const char *name, const char *type = "TEXT")
    {
        const int row = copy->Fields().AddCreated(std::make_unique<vmx::TSQLiteFieldInfo>());
        copy->Fields().Items(row)->SetFieldName(q(name));
        copy->Fields().Items(row)->SetSQLType(q(type));
    }
    void deleteColumn(const char *name) { copy->Fields().Delete(copy->Fields().IndexOf(copy->FieldByName(q(name)))); }

    SchemaFile file;
    vmx::TSQLiteTableInfo *source = nullptr;
    std::unique_ptr<vmx::TSQLiteTableInfo> copy;
    vmx::TSQLiteTableEditor editor;
};


} // namespace schematest
