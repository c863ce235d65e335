#pragma once
// What the connection knows of its tables and views, asked of the file once per schema
// generation: whether a name is a table or a view, its columns, its key columns, its rowid
// alias and rowid names. Record loading, the rowid rewrite and the write-back ask for the same
// facts again and again (every post asks whether its table is a view); on a file of thousands
// of tables each question is a scan of the schema table or a pragma, so the answers are kept
// until the schema changes.
#include <QString>
#include <QStringList>

#include <memory>

namespace vmx {

class TDLSQLiteDatabase;

class TSQLiteSchemaFacts
{
public:
    explicit TSQLiteSchemaFacts(TDLSQLiteDatabase &Database);
    ~TSQLiteSchemaFacts();
    TSQLiteSchemaFacts(const TSQLiteSchemaFacts &) = delete;
    TSQLiteSchemaFacts &operator=(const TSQLiteSchemaFacts &) = delete;

    // Names may be qualified ("schema.name", quoted or not); an unqualified name is one of the
    // main schema. Names compare as SQLite compares them: ASCII letters folded, nothing else.
    // A name of a schema the connection does not know is neither table nor view.
    bool IsTable(const QString &TableName);
    bool IsView(const QString &ViewName);
    // The columns pragma table_info lists, in order (generated columns left out).
    const QStringList &Columns(const QString &TableName);
    // The result columns of "select *" from the table or view: generated columns included,
    // hidden ones of a virtual table left out.
    const QStringList &ResultColumns(const QString &TableName);
    // The columns with a non-zero pk, in key order.
    const QStringList &KeyColumns(const QString &TableName);
    // The column declared INTEGER PRIMARY KEY of a table with rowid; empty without one.
    const QString &RowIDAlias(const QString &TableName);
    // Of "rowid", "_rowid_" and "oid", those no column of the table hides; none for a view or
    // a table without rowid.
    const QStringList &RowIDNames(const QString &TableName);
    bool IsWithoutRowID(const QString &TableName);

    // Forgets every answer; a later schema generation does so by itself.
    void Clear();
    int EntryCount() const;

private:
    struct TEntry;
    struct TData;
    TEntry &Entry(const QString &TableName);
    void ReadKey(const QString &TableName, TEntry &Entry);
    TDLSQLiteDatabase &FDatabase;
    std::unique_ptr<TData> F;
};

} // namespace vmx
