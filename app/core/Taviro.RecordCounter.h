#pragma once
// Keeps the row counts of the schema tree up to date without holding up the user. Every sign
// that a database's rows or schema may have changed marks the database; once it has been quiet
// for one second, all its tables, views and virtual tables are counted again. Counts of the
// main schema run on the connection's background query threads; those only the main
// connection can see (other schemas, uncommitted rows) are counted on it at once.
//
// Runs on the user-interface thread; only the background counts run elsewhere.
#include "Vmx.ObjectList.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace vmx {
class IRepeatScheduler;
class TDLSQLiteMetadata;
using TMonotonicClock = std::function<qint64()>;
} // namespace vmx

namespace taviro {

class TMetadataList;

class TRecordCounter : public QObject
{
    Q_OBJECT
public:
    // (Sender, Alias, Count, ObjectName): ObjectName as the schema model gives it.
    using TRecordCountEvent = std::function<void(QObject *Sender, const QString &Alias, qint64 Count,
                                                 const QString &ObjectName)>;

    // How long a database must be quiet before it is counted, and how often that is checked.
    static constexpr qint64 QuietMs = 1000;
    static constexpr int TickMs = 100;

    // Ticks by a timer on this thread and reads the steady clock. The tick runs for the
    // counter's whole life.
    explicit TRecordCounter(QObject *parent = nullptr);
    // Scheduler nullptr: the timer; Clock nullptr: the steady clock.
    TRecordCounter(std::unique_ptr<vmx::IRepeatScheduler> Scheduler, vmx::TMonotonicClock Clock,
                   QObject *parent = nullptr);
    ~TRecordCounter() override;

    // Turning it on marks every open database; while it is off change signs are ignored.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);

    // Not owned. Follows the list's events and drops the requests of databases that leave it.
    TMetadataList *MetadataList() const { return m_metadataList.data(); }
    void SetMetadataList(TMetadataList *Value);

    TRecordCountEvent OnRecordCount;

    // Databases waiting for their quiet second.
    int PendingRequests() const { return int(m_tasks.size()); }

    // Bound by name to the list's AfterRefresh, AfterExecute and OnChange.
    Q_INVOKABLE void MetadataChange(QObject *Sender);
    Q_INVOKABLE void MetadataAfterRefresh(QObject *Sender);
    // Sender is the connection that ran the statement.
    Q_INVOKABLE void MetadataAfterExecute(QObject *Sender, const QString &SQL);

private:
    struct TMetadataTask
    {
        QPointer<vmx::TDLSQLiteMetadata> Metadata;
        qint64 LastModified = 0;
    };

    void markChanged(vmx::TDLSQLiteMetadata *metadata);
    void markAll();
    void removeTasks(const vmx::TDLSQLiteMetadata *metadata);
    bool tick();
    void countDatabase(vmx::TDLSQLiteMetadata &metadata);
    void countObject(vmx::TDLSQLiteMetadata &metadata, const QString &name);
    void report(const QString &alias, qint64 count, const QString &name);
    void bindList(bool bind);
    void listChanged(QObject *sender, QObject *item, vmx::TVmxCollectionNotification action);

    QPointer<TMetadataList> m_metadataList;
    std::vector<TMetadataTask> m_tasks;
    bool m_enabled = false;
    vmx::TMonotonicClock m_clock;
    std::unique_ptr<vmx::IRepeatScheduler> m_scheduler;
    // Cleared by the destructor: a background count that ends later reports nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace taviro
