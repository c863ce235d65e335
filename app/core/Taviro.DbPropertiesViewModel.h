#pragma once
// The model of the database tab: one row per schema of the current database with its file,
// size, state and object counts; the database-level pragmas of the schema chosen there; and the
// connection-level pragmas. Edited pragma values are checked by kind and applied together;
// integrity check, VACUUM, REINDEX, refresh, backup and repair run from here.
#include "Vmx.Events.h"
#include "Vmx.Guid.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.ObjectList.h"
#include "Vmx.ViewModels.h"

#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

Q_MOC_INCLUDE("Vmx.DataSet.h")
Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")

namespace vmx {
class IAsync;
class TDataSet;
class TDLObjectListDataSet;
class TDLSQLiteDatabaseExt;
class TDLSQLiteMetadata;
} // namespace vmx

namespace taviro {

namespace dbprops {

// One schema of the current database.
class TDbItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Database READ Database)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QString FileName READ FileName)
    Q_PROPERTY(qint64 FileSize READ FileSize)
    Q_PROPERTY(int Tables READ Tables)
    Q_PROPERTY(int Views READ Views)
    Q_PROPERTY(int Indexes READ Indexes)
    Q_PROPERTY(int Triggers READ Triggers)
public:
    Q_INVOKABLE explicit TDbItem(QObject *parent = nullptr) : QObject(parent) {}

    QString Database() const { return m_database; }
    QString Status() const { return m_status; }
    QString FileName() const { return m_fileName; }
    qint64 FileSize() const { return m_fileSize; }
    int Tables() const { return m_tables; }
    int Views() const { return m_views; }
    int Indexes() const { return m_indexes; }
    int Triggers() const { return m_triggers; }

    // Filled once by the model; the grid only reads.
    void SetSchema(const QString &database, const QString &status, const QString &fileName, qint64 fileSize)
    {
        m_database = database;
        m_status = status;
        m_fileName = fileName;
        m_fileSize = fileSize;
    }
    void SetCounts(int tables, int views, int indexes, int triggers)
    {
        m_tables = tables;
        m_views = views;
        m_indexes = indexes;
        m_triggers = triggers;
    }

private:
    QString m_database;
    QString m_status;
    QString m_fileName;
    qint64 m_fileSize = 0;
    int m_tables = 0;
    int m_views = 0;
    int m_indexes = 0;
    int m_triggers = 0;
};

// One pragma with its value as read, or as edited and not yet applied.
class TPragmaProperty : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
public:
    Q_INVOKABLE explicit TPragmaProperty(QObject *parent = nullptr) : QObject(parent) {}
    TPragmaProperty(const QString &name, const QString &value) : m_name(name), m_value(value) {}

    QString Name() const { return m_name; }
    QString Value() const { return m_value; }
    void SetValue(const QString &value) { m_value = value; }
    bool Modified() const { return m_modified; }
    void SetModified(bool value) { m_modified = value; }

private:
    QString m_name;
    QString m_value;
    bool m_modified = false;
};

// The grid columns of the two row classes, one described property per column.
class TDbItemViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDbItemViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override { return &TDbItem::staticMetaObject; }
};

class TPragmaPropertyViewModel : public vmx::TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPragmaPropertyViewModel(QObject *parent = nullptr);
    const QMetaObject *SourceClassType() const override { return &TPragmaProperty::staticMetaObject; }
};

} // namespace dbprops

// The memo window the database tab shows integrity findings in, served by the views; tests
// put a fake ahead of it.
class IMemoMessageDialog
{
public:
    static constexpr vmx::Guid IID{"{6F0B2D4E-9A17-4C3B-8E55-1D2F7A9C04B3}"};
    virtual ~IMemoMessageDialog() = default;

    // A modal window with a title line, the text in a read-only memo and a Close button.
    virtual void ShowMemoMessage(const QString &caption, const QString &title, const QString &text) = 0;
};

class TTaviroDbPropertiesViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_PROPERTY(vmx::TDLSQLiteMetadata *Metadata READ Metadata WRITE SetMetadata)
    Q_PROPERTY(vmx::TDataSet *DbDataSet READ DbDataSet)
    Q_PROPERTY(vmx::TDataSet *DbPropertiesDataSet READ DbPropertiesDataSet)
    Q_PROPERTY(vmx::TDataSet *LibPropertiesDataSet READ LibPropertiesDataSet)
    Q_PROPERTY(bool Modified READ Modified)
    Q_PROPERTY(vmx::TNotifyEvent BeforeRepair MEMBER FBeforeRepair)
    Q_PROPERTY(vmx::TNotifyEvent AfterRepair MEMBER FAfterRepair)
public:
    Q_INVOKABLE explicit TTaviroDbPropertiesViewModel(QObject *parent = nullptr);
    ~TTaviroDbPropertiesViewModel() override;

    vmx::TDLSQLiteMetadata *Metadata() const;
    // Announces "Metadata" and rebuilds the schema rows after the current event.
    void SetMetadata(vmx::TDLSQLiteMetadata *value);
    vmx::TDataSet *DbDataSet() const;
    vmx::TDataSet *DbPropertiesDataSet() const;
    vmx::TDataSet *LibPropertiesDataSet() const;
    // Edited values wait to be applied.
    bool Modified() const { return m_modified; }

    Q_INVOKABLE void IntegrityCheck(QObject *Sender);
    Q_INVOKABLE void Vacuum(QObject *Sender);
    Q_INVOKABLE void Reindex(QObject *Sender);
    Q_INVOKABLE void Refresh(QObject *Sender);
    // Writes every edited value, database pragmas first, for the chosen schema. Every value is
    // checked before anything runs: one that is not of its pragma's kind is refused and nothing
    // is written. Writing schema_version or writable_schema asks first.
    Q_INVOKABLE void Apply(QObject *Sender);
    Q_INVOKABLE void Cancel(QObject *Sender);
    Q_INVOKABLE void EditDbProperties(QObject *Sender);
    Q_INVOKABLE void EditLibProperties(QObject *Sender);
    Q_INVOKABLE void MetadataChange(QObject *Sender);
    Q_INVOKABLE void AfterExecuteSQL(QObject *Sender, const QString &SQL);
    Q_INVOKABLE void Backup(QObject *Sender);
    // The repair dialog closes the connection (background queries included) around a repair
    // in place; BeforeRepair and AfterRepair fire inside that window.
    Q_INVOKABLE void Repair(QObject *Sender);

    void RefreshDbItems();
    void RefreshProperties();
    void CheckSchemaVersion();

    vmx::TNotifyEvent FBeforeRepair;
    vmx::TNotifyEvent FAfterRepair;

private:
    vmx::TDLSQLiteDatabaseExt *database() const;
    bool connected() const;
    QString currentSchema() const;
    void setModified(bool value);
    void editProperty(vmx::TDLObjectListDataSet &dataSet);
    // Puts the dataset's cursor on the pragma of that name; nullptr when it has none.
    static dbprops::TPragmaProperty *findPragma(vmx::TDLObjectListDataSet &dataSet, const QString &name);
    // What a maintenance statement run apart found: the rows it returned (the check's
    // findings), whether it was stopped, its failure.
    struct TMaintenanceOutcome
    {
        QStringList Rows;
        bool Stopped = false;
        std::exception_ptr Failure;
    };
    // Runs Sql on a thread of its own through the connection's handle, and returns at once;
    // the window's thread keeps away from the connection until it is over (its reads wait for
    // it), the window's own loop turns, and a bar names Caption and offers Stop once the work
    // lasts. Inside a transaction the user began, Sql runs in a savepoint that a Stop undoes
    // once Sql is through: stopped half-way, SQLite would roll back the user's whole
    // transaction. Done is called on this thread at the end, after the schema component was
    // refreshed. False (nothing run) while other maintenance runs.
    bool runMaintenance(vmx::TDLSQLiteDatabaseExt &db, const QString &caption, const QString &sql,
                        std::function<void(const TMaintenanceOutcome &)> done);
    // Runs the statement that way and tells the user it is done, or was stopped.
    void executeStatement(const QString &sql, const QString &doneMessage, const QString &stoppedMessage);
    void maintenanceEnded();
    void buildDbItem(vmx::TDLSQLiteDatabaseExt &db, const QString &schema, const QString &file);

    QPointer<vmx::TDLSQLiteMetadata> m_metadata;
    vmx::TVmxObjectList<dbprops::TDbItem> m_dbItems;
    vmx::TVmxObjectList<dbprops::TPragmaProperty> m_dbProperties;
    vmx::TVmxObjectList<dbprops::TPragmaProperty> m_libProperties;
    std::unique_ptr<vmx::TDLObjectListDataSet> m_dbDataSet;
    std::unique_ptr<vmx::TDLObjectListDataSet> m_dbPropertiesDataSet;
    std::unique_ptr<vmx::TDLObjectListDataSet> m_libPropertiesDataSet;
    bool m_modified = false;
    QString m_schemaVersion;
    std::shared_ptr<vmx::IAsync> m_async;
    // The maintenance statement running apart, while it runs.
    struct TMaintenance;
    std::unique_ptr<TMaintenance> m_maintenance;
    // The tab's rows were due to be read again while it ran.
    bool m_refreshAfterMaintenance = false;
};

namespace db_properties {
// Registers the grid descriptions of the row classes.
void initialize();
} // namespace db_properties

} // namespace taviro
