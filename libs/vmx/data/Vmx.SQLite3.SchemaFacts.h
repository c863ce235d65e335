#pragma once
// What the connection knows of its tables and views, asked of the file once per schema
// generation: whether a name is a table or a view, its columns, its key columns, its rowid
// alias and rowid names. Record loading, the rowid rewrite and the write-back ask for the same
// facts again and again (every post asks whether its table is a view); on a file of thousands
// of tables each question is a scan of the schema table or a pragma, so the answers are kept
// until the schema changes. Each fact comes from one of three reads per object: its row of the
// schema table (kind and CREATE text), pragma table_xinfo (columns, key) and pragma index_list.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vmx {

class TDLSQLiteDatabase;

class TSQLiteSchemaFacts
{
public:
    // A row of pragma table_xinfo.
    struct TColumn
    {
        QString Name;
        QString DeclaredType;
        bool NotNull = false;
        QString Default; // null when the column has none
        int KeyPosition = 0; // 1-based place in the primary key; 0 outside it
        // 0 for an ordinary column, 1 for a hidden column of a virtual table, 2 and 3 for a
        // generated one (virtual, stored).
        int Hidden = 0;
    };
    // A row of pragma index_list.
    struct TIndex
    {
        QString Name;
        bool Unique = false;
        bool Primary = false; // the index SQLite made for the primary key
    };

    explicit TSQLiteSchemaFacts(TDLSQLiteDatabase &Database);
    ~TSQLiteSchemaFacts();
    TSQLiteSchemaFacts(const TSQLiteSchemaFacts &) = delete;
    TSQLiteSchemaFacts &operator=(const TSQLiteSchemaFacts &) = delete;

    // Names may be qualified ("schema.name", quoted or not); an unqualified name is one of the
    // main schema. Names compare as SQLite compares them: ASCII letters folded, nothing else.
    // A name of a schema the connection does not know is neither table nor view.
    bool IsTable(const QString &TableName);
    bool IsView(const QString &ViewName);
    // The CREATE text of any object of the schema (table, view, index, trigger); empty for an
    // object without one or a name nothing has.
    const QString &ObjectDDL(const QString &ObjectName);
    // The columns of a table or view as pragma table_xinfo lists them, hidden ones included.
    // An unqualified name is looked up as a statement looks it up (temp first): the columns
    // are those of the table a statement naming it reads.
    const std::vector<TColumn> &TableColumns(const QString &TableName);
    // The columns pragma table_info lists, in order (generated columns left out).
    const QStringList &Columns(const QString &TableName);
    // The result columns of "select *" from the table or view: generated columns included,
    // hidden ones of a virtual table left out.
    const QStringList &ResultColumns(const QString &TableName);
    // The columns with a non-zero pk, in key order.
    const QStringList &KeyColumns(const QString &TableName);
    // The collation the table's primary key compares each of Columns with, in their order:
    // the key's own (primary key(k collate binary)), which may differ from the column's; empty
    // for a column outside that key and for a key that is the rowid, compared as an integer.
    QStringList KeyCollations(const QString &TableName, const QStringList &Columns);
    // The column declared INTEGER PRIMARY KEY of a table with rowid; empty without one. Only
    // this answer reads the table's list of indexes, and only for a key of one INTEGER column.
    const QString &RowIDAlias(const QString &TableName);
    // Of "rowid", "_rowid_" and "oid", those no column of the table hides; none for a view or
    // a table without rowid.
    const QStringList &RowIDNames(const QString &TableName);
    bool IsWithoutRowID(const QString &TableName);
    // The indexes of the table in the order SQLite lists them.
    const std::vector<TIndex> &Indexes(const QString &TableName);

    // Forgets every answer; a later schema generation does so by itself.
    void Clear();
    int EntryCount() const;
    // The objects whose kind and CREATE text are known in this schema generation.
    int ObjectCount() const;

private:
    struct TEntry;
    struct TObject;
    struct TData;
    void CheckGeneration() const;
    TEntry &Entry(const QString &TableName);
    const TObject &Object(const QString &ObjectName);
    // pragma Pragma(name) over the table as TableColumns names it.
    QString PragmaOn(const char *Pragma, const TEntry &Entry) const;
    TDLSQLiteDatabase &FDatabase;
    std::unique_ptr<TData> F;
};

} // namespace vmx
