#pragma once
// The commands on the schema objects selected in the tree: design a new table, view or virtual
// table, rename, reindex, empty and delete tables, and copy objects between open databases
// through the clipboard. Each acts on the database the selected objects belong to, and a
// command that changes several objects either completes or leaves the database as it was.
#include <QList>

#include <functional>

class QObject;
struct QMetaObject;

namespace vmx {
class TDLSQLiteDatabaseExt;
class TDLSQLiteMetadata;
} // namespace vmx

namespace taviro {

class TMetadataList;

// What the schema object commands need of the main window besides its open-database list.
struct TSchemaObjectCommandsContext
{
    // The items selected in the schema tree, in order, and the one the tree has current.
    std::function<QList<QObject *>()> SelectedItems;
    std::function<QObject *()> CurrentObject;
    // The database the window has current: the one objects are pasted into.
    std::function<vmx::TDLSQLiteMetadata *()> CurrentMetadata;
    // The Design tab in front, ready for a new object of the class.
    std::function<void(const QMetaObject *ObjectClass)> DesignNewObject;
    // A command changed the schema or the data: what may be done has changed.
    std::function<void()> Changed;
};

class TSchemaObjectCommands
{
public:
    TSchemaObjectCommands(TMetadataList &Databases, TSchemaObjectCommandsContext Context);

    void NewTable();
    void NewView();
    void NewVirtualTable();
    // A change of letter case alone goes through a temporary name, both steps or neither.
    void RenameTable();
    void ReindexTable();
    void EmptyTable();
    // Views first, then virtual tables, then each table once no remaining one refers to it;
    // all or nothing.
    void DeleteItem();
    void CopyItem();
    // The objects copied from another open database (the same file under the same alias)
    // into the current one.
    void PasteItem();
    // Copies the objects of database Source into database Target (both schema components),
    // after confirmation.
    void CopyObjects(const QList<QObject *> &Selection, QObject *Source, QObject *Target);

private:
    // The open connection of the database a tree item belongs to; nullptr when none.
    vmx::TDLSQLiteDatabaseExt *itemConnection(QObject *item) const;

    TMetadataList &FDatabases;
    TSchemaObjectCommandsContext FContext;
};

} // namespace taviro
