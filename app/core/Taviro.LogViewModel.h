#pragma once
// The model of an SQL log tab: an in-memory table of what the open databases execute, one row
// per statement run (with its time) and one per statement that failed to prepare (with the
// error code). It follows a list of open databases, so that databases opened later are logged
// too, and listens through the action binder, beside whoever else listens to their statements.
#include "Vmx.Exceptions.h"
#include "Vmx.ObjectList.h"
#include "Vmx.ViewModels.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>

#include <memory>

namespace vmx {
class TDLMemDataSet;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TDataSet;
class TThreadTimer;
class TVmxObjectListBase;
} // namespace vmx

namespace taviro {

class TTaviroLogViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_PROPERTY(vmx::TDataSet *DataSet READ DataSet)
    Q_PROPERTY(vmx::TVmxObjectListBase *MetadataList READ MetadataList WRITE SetMetadataList)
public:
    static constexpr int MaxRows = 20000;
    static constexpr int BatchIntervalMs = 100;
    static constexpr int ShownSQLLength = 300;

    Q_INVOKABLE explicit TTaviroLogViewModel(QObject *parent = nullptr);
    ~TTaviroLogViewModel() override;

    vmx::TDataSet *DataSet() const;
    // A list of schema components (TDLSQLiteMetadata); the connection of each entry is
    // logged while it is in the list. Setting another list, or nullptr, stops logging the
    // connections of the previous one.
    vmx::TVmxObjectListBase *MetadataList() const { return m_metadataList.data(); }
    void SetMetadataList(vmx::TVmxObjectListBase *value);

    // Time in milliseconds; a Time or ErrorCode below 0 leaves its column empty.
    void Add(QObject *Sender, const QString &SQL, qint64 Time, qint64 ErrorCode, qint64 ThreadID);
    Q_INVOKABLE void Clear(QObject *Sender);
    // Time in nanoseconds.
    Q_INVOKABLE void DatabaseOnProfile(QObject *Sender, const QString &SQL, quint64 Time);
    // Only failed preparations are logged.
    Q_INVOKABLE void DatabaseAfterPrepare(QObject *Sender, const QString &SQL, int ErrorCode);

    // The full call stack of the row with that ID, without the log's own frames; empty for an
    // ID no longer in the table. Turned into text here, when someone looks.
    QString StackText(qint64 ID) const;
    bool HasStack(qint64 ID) const { return m_stacks.contains(ID); }

    // The number of rows at which the oldest half is dropped: MaxRows in the program; tests
    // prove the cut on a small table.
    int RowLimit() const { return m_rowLimit; }
    void SetRowLimit(int rows) { m_rowLimit = rows; }

private:
    int m_rowLimit = MaxRows;
    void listChanged(QObject *sender, QObject *item, vmx::TVmxCollectionNotification action);
    void hook(QObject *item);
    void unhook(QObject *item);
    void unhookAll();
    void bind(vmx::TDLSQLiteDatabase *db, bool on);
    void showBatch();
    void forgetStacksBefore(qint64 firstKeptID);

    std::unique_ptr<vmx::TDLMemDataSet> m_dataSet;
    std::unique_ptr<vmx::TThreadTimer> m_timer;
    QPointer<vmx::TVmxObjectListBase> m_metadataList;
    // The connection each entry had when it was hooked: an entry on its way out may already
    // have let go of its connection. Several entries may share one.
    QHash<QObject *, QPointer<vmx::TDLSQLiteDatabase>> m_hooked;
    qint64 m_lastID = 0;
    // When the first row was logged, in milliseconds since the epoch.
    qint64 m_firstMs = 0;
    // The local wall-clock time of an instant, as a time without a zone.
    QDateTime localTime(qint64 msecsSinceEpoch);
    qint64 m_offsetMinute = -1;
    qint64 m_localOffsetMs = 0;
    // Stacks are kept as frame addresses per row ID; symbolising every statement's stack would
    // cost more than running it.
    QHash<qint64, vmx::StackFrames> m_stacks;
    // The texts of the stacks looked at lately: the grid asks for those of the rows it shows at
    // every paint, and naming the frames of each is dear.
    static constexpr int StackTextCacheSize = 256;
    mutable QHash<qint64, QString> m_stackTexts;
};

} // namespace taviro
