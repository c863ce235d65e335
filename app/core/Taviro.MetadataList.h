#pragma once
// The register of open databases: one schema component per database, each with the connection
// it was opened with, and the selection every tab follows (the item chosen in the schema tree,
// the table, view or virtual table it belongs to, and the database). It passes on the
// connections' after-execute notices and the components' change notices as its own events,
// selects again what was selected after a schema refresh, and keeps the query-builder layout
// of each open database.
//
// A database is one file: two names of the same file (relative, through a link) find one
// entry, while names that differ only in letter case are two files, as they are on disk.
#include "Taviro.DbCache.h"
#include "Vmx.Data.Events.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ServiceFactory.h"

#include <QHash>
#include <QPointer>

#include <memory>
#include <vector>

namespace vmx {
class TDLSQLiteDatabaseExt;
}

namespace taviro {

// Used on the user-interface thread only.
class TMetadataList : public vmx::TVmxObjectList<vmx::TDLSQLiteMetadata>,
                      public ILayoutCache,
                      public vmx::INotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QObject *CurrentItem READ CurrentItem WRITE SetCurrentItem)
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(vmx::TSQLEvent AfterExecute MEMBER FAfterExecute)
    Q_PROPERTY(vmx::TNotifyEvent AfterRefresh MEMBER FAfterRefresh)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER FOnChange)
public:
    using Interfaces = vmx::InterfaceList<ILayoutCache>;

    explicit TMetadataList(QObject *parent = nullptr);
    ~TMetadataList() override;

    // The list alive now, or nullptr.
    static TMetadataList *Instance();

    // Opens the file (a relative name taken from the working folder now) and makes it the
    // current database; a file already open is only made current. An empty key opens without one. When the file turns out not to be a database
    // (or the key does not open it) nothing of it stays in the list; after any other failure
    // the entry stays, possibly not connected, and does not become current. Raises what the
    // connection or the schema read raises.
    void OpenDatabase(const QString &FileName, const QString &Alias, bool OpenReadOnly,
                      const QByteArray &EncryptionKey);
    // The previous database becomes current, or the first when the closed one was first; the
    // selection moves before the database closes.
    void CloseCurrentDatabase();
    void CloseAllDatabases();

    // The entry of that file (see the class comment); nullptr when none, and always for the
    // in-memory name, which opens a new database each time.
    vmx::TDLSQLiteMetadata *GetMetadata(const QString &FileName) const;
    vmx::TDLSQLiteMetadata *FindAliasByFileName(const QString &FileName) const;
    // By alias, ASCII letter case ignored; nullptr when none.
    vmx::TDLSQLiteMetadata *FindAlias(const QString &Alias) const;
    // With the setting SortDatabases on: by alias, ASCII letter case ignored, equal aliases
    // keeping their order. Nothing otherwise.
    void AlphaSort();

    // The current database's alias and the current object's name when the current object is a
    // schema object; both empty otherwise.
    void GetCurrentItemName(QString &AliasName, QString &ItemName) const;
    // Selects the object of that name in that database; nothing when either is not found.
    void SelectItem(const QString &AliasName, const QString &ItemName);

    // The open database a tree item (object, column, group, database) belongs to; nullptr
    // for an item of none.
    vmx::TDLSQLiteMetadata *GetItemMetadata(QObject *item) const;

    // The connection the entry was opened with.
    vmx::TDLSQLiteDatabaseExt *Database(const vmx::TDLSQLiteMetadata *Metadata) const;

    QString GetLayout(const QString &Alias) override;
    void SetLayout(const QString &Alias, const QString &Value) override;

    // The selection. Setting an item also sets the object it belongs to and its database;
    // setting a database whose objects are not selected selects the database itself.
    // Announced in the order "CurrentMetadata", "CurrentObject", "CurrentItem", the list as
    // sender, and only on a real change.
    QObject *CurrentItem() const { return m_currentItem.data(); }
    void SetCurrentItem(QObject *Value);
    QObject *CurrentObject() const { return m_currentObject.data(); }
    void SetCurrentObject(QObject *Value);
    vmx::TDLSQLiteMetadata *CurrentMetadata() const { return m_currentMetadata.data(); }
    void SetCurrentMetadata(vmx::TDLSQLiteMetadata *Value);

    // Bound by name to each entry's events.
    Q_INVOKABLE void MetadataBeforeRefresh(QObject *Sender);
    Q_INVOKABLE void MetadataAfterRefresh(QObject *Sender);
    Q_INVOKABLE void MetadataRenameAlias(QObject *Sender);
    // Bound by the designers around applying a change: the schema refresh waits until the
    // change is applied, then selects the designed object (Target) under its new name.
    Q_INVOKABLE void EditorBeforeApplyChanges(QObject *Sender, QObject *Source, QObject *Target);
    Q_INVOKABLE void EditorAfterApplyChanges(QObject *Sender, QObject *Source, QObject *Target);
    // Each entry's connection's AfterExecute and the entry's own OnChange.
    Q_INVOKABLE void DatabaseAfterExecute(QObject *Sender, const QString &SQL);
    Q_INVOKABLE void DatabaseChange(QObject *Sender);

    // The list's changes, as with any object list.
    using vmx::TVmxObjectListBase::AddObserver;
    using vmx::TVmxObjectListBase::RemoveObserver;
    // The selection's notices.
    void NotifyPropertyChanged(QObject *sender, const QString &propertyName) override;
    void AddObserver(const vmx::TPropertyChangedEvent &observer) override;
    void RemoveObserver(const vmx::TPropertyChangedEvent &observer) override;

    vmx::TSQLEvent FAfterExecute;
    vmx::TNotifyEvent FAfterRefresh;
    vmx::TNotifyEvent FOnChange;

protected:
    void NotifyObservers(QObject *item, vmx::TVmxCollectionNotification action) override;

private:
    QObject *GetItemObject(QObject *item) const;
    void notify(const QString &propertyName);
    void objectDestroyed(QObject *sender);
    void settingsChanged(QObject *sender, const QString &propertyName);
    void copyTypeMappings(vmx::TDLSQLiteDatabaseExt &db) const;
    void removeDatabase(vmx::TDLSQLiteDatabaseExt *db);

    std::vector<std::unique_ptr<vmx::TDLSQLiteDatabaseExt>> m_databases;
    QPointer<vmx::TDLSQLiteMetadata> m_currentMetadata;
    QPointer<QObject> m_currentItem;
    // Identity only, never dereferenced: tells the current item's destruction notice apart.
    const QObject *m_currentItemKey = nullptr;
    QPointer<QObject> m_currentObject;
    QString m_savedItemName;
    QString m_currentItemJson;
    QHash<QString, QString> m_layouts;
    vmx::TNotifyPropertyChanged m_notifier;
    QPointer<vmx::TNotifyPropertyChanged> m_settings;
    bool m_destroying = false;
};

// A file name as one database file: the canonical path of an existing file, the absolute
// clean path of one not yet there; names that are not paths (":memory:", empty) as given.
QString DatabaseIdentity(const QString &fileName);

namespace metadata_list {
// Registers the layout-cache service served by the live list.
void initialize();
void finalize();
} // namespace metadata_list

} // namespace taviro
