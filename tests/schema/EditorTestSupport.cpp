#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace vmx;

namespace schematest {

SchemaFile::SchemaFile(const QString &script)
{
    {
        Database raw(file);
        EXPECT_EQ(raw.Exec(script), QString());
    }
    meta.SetDatabase(&db);
    db.SetFileName(file);
    db.Open();
}

SchemaFile::~SchemaFile()
{
    meta.SetDatabase(nullptr);
}

TSQLiteTableInfo *SchemaFile::table(const QString &name) const
{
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
    shell.start(QStringLiteral("sqlite3"), {file, QStringLiteral(".dump")});
    EXPECT_TRUE(shell.waitForFinished(30000));
    return QString::fromUtf8(shell.readAllStandardOutput());
}

} // namespace schematest
