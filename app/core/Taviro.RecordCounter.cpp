#include "Taviro.RecordCounter.h"

#include "Taviro.MetadataList.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"
#include "Vmx.QueryQueue.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLiteParser.h"

#include <algorithm>

namespace taviro {

using namespace vmx;
using enum TVmxCollectionNotification;

namespace {

// The user stopped a count of the main connection: the database's other objects wait for its
// next change.
struct TCountingStopped
{
};

const TActionBinding::TEventHandlerName kListBindings[] = {
    {"AfterRefresh", "MetadataAfterRefresh"},
    {"AfterExecute", "MetadataAfterExecute"},
    {"OnChange", "MetadataChange"},
};

// Statements that may change rows. Schema statements are left out: the schema refresh that
// follows them marks the database anyway.
bool mayChangeRows(TSQLCommand command)
{
    switch (command) {
    case scUnknown:
    case scAnalyze:
    case scCommit:
    case scDelete:
    case scEnd:
    case scExplain:
    case scInsert:
    case scRelease:
    case scRollback:
    case scUpdate:
    case scWith:
        return true;
    default:
        return false;
    }
}

// One background count; the alias and name travel with it to the report.
class TRecordCountTask : public TQueryTask
{
public:
    TRecordCountTask(const QString &aliasName, const QString &objectName, TNotifyEvent onTerminate)
        // Quoted as stored: "if needed" would unquote a table named [t] into the table t.
        : TQueryTask(QStringLiteral("select count(*) from ") + QuoteQualifiedName(objectName),
                     std::move(onTerminate)),
          FAliasName(aliasName), FObjectName(objectName)
    {
    }
    QString FAliasName;
    QString FObjectName;
};

} // namespace

TRecordCounter::TRecordCounter(QObject *parent) : TRecordCounter(nullptr, nullptr, parent) {}

TRecordCounter::TRecordCounter(std::unique_ptr<IRepeatScheduler> Scheduler, TMonotonicClock Clock, QObject *parent)
    : QObject(parent), m_clock(Clock ? std::move(Clock) : TMonotonicClock(&SteadyClockMs)),
      m_scheduler(Scheduler ? std::move(Scheduler) : CreateTimerScheduler())
{
    m_scheduler->Every(TickMs, [this] { return tick(); });
}

TRecordCounter::~TRecordCounter()
{
    *m_alive = false;
    m_scheduler.reset();
    SetMetadataList(nullptr);
}

void TRecordCounter::SetEnabled(bool Value)
{
    m_enabled = Value;
    if (Value)
        markAll();
}

void TRecordCounter::SetMetadataList(TMetadataList *Value)
{
    if (m_metadataList == Value)
        return;
    if (m_metadataList)
        bindList(false);
    m_metadataList = Value;
    m_tasks.clear();
    if (m_metadataList) {
        bindList(true);
        markAll();
    }
}

void TRecordCounter::bindList(bool bind)
{
    TMetadataList *list = m_metadataList.data();
    if (TActionBinding *binding = ActionBinding())
        binding->BindAll(list, this, kListBindings, bind);
    const TVmxCollectionNotifyEvent observer(this, &TRecordCounter::listChanged);
    if (bind)
        list->AddObserver(observer);
    else
        list->RemoveObserver(observer);
}

void TRecordCounter::listChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    if (action == vnRemoved || action == vnExtracted)
        removeTasks(qobject_cast<TDLSQLiteMetadata *>(item));
}

// ---- change signs ----------------------------------------------------------------------------

void TRecordCounter::MetadataChange(QObject *Sender)
{
    markChanged(qobject_cast<TDLSQLiteMetadata *>(Sender));
}

void TRecordCounter::MetadataAfterRefresh(QObject *Sender)
{
    markChanged(qobject_cast<TDLSQLiteMetadata *>(Sender));
}

void TRecordCounter::MetadataAfterExecute(QObject *Sender, const QString &SQL)
{
    // Every statement of every open database passes here: parse only when it can matter.
    if (!m_enabled || !m_metadataList)
        return;
    TDLSQLiteMetadata *target = nullptr;
    for (int i = 0; i < m_metadataList->Count() && !target; ++i)
        if (m_metadataList->Items(i)->Database() == Sender)
            target = m_metadataList->Items(i);
    // The first word answers for the row statements of a long script without a parse each.
    if (target && mayChangeRows(GetMainSQLCommand(SQL)))
        markChanged(target);
}

void TRecordCounter::markChanged(TDLSQLiteMetadata *metadata)
{
    if (!m_enabled || !metadata || !metadata->Database())
        return;
    const qint64 now = m_clock();
    for (TMetadataTask &task : m_tasks) {
        if (task.Metadata == metadata) {
            task.LastModified = now;
            return;
        }
    }
    m_tasks.push_back({metadata, now});
}

void TRecordCounter::markAll()
{
    if (!m_metadataList)
        return;
    for (int i = 0; i < m_metadataList->Count(); ++i)
        markChanged(m_metadataList->Items(i));
}

void TRecordCounter::removeTasks(const TDLSQLiteMetadata *metadata)
{
    std::erase_if(m_tasks, [metadata](const TMetadataTask &task) { return task.Metadata == metadata; });
}

// ---- counting --------------------------------------------------------------------------------

bool TRecordCounter::tick()
{
    const qint64 now = m_clock();
    // Served requests leave the list before the counting, which may run statements whose
    // notices add requests again.
    std::vector<QPointer<TDLSQLiteMetadata>> due;
    for (auto it = m_tasks.end(); it != m_tasks.begin();) {
        --it;
        if (!it->Metadata) {
            it = m_tasks.erase(it);
        } else if (now - it->LastModified > QuietMs) {
            due.push_back(it->Metadata);
            it = m_tasks.erase(it);
        }
    }
    for (const QPointer<TDLSQLiteMetadata> &metadata : due)
        if (metadata)
            countDatabase(*metadata);
    return true;
}

void TRecordCounter::countDatabase(TDLSQLiteMetadata &metadata)
{
    TDLSQLiteDatabaseExt *db = metadata.Database();
    if (!m_enabled || !db || !db->Connected())
        return;
    QStringList names;
    for (int i = 0; i < metadata.Tables().Count(); ++i)
        names << metadata.Tables().Items(i)->Name();
    for (int i = 0; i < metadata.Views().Count(); ++i)
        names << metadata.Views().Items(i)->Name();
    for (int i = 0; i < metadata.VirtualTables().Count(); ++i)
        names << metadata.VirtualTables().Items(i)->Name();
    const QPointer<TDLSQLiteMetadata> guard(&metadata);
    for (const QString &name : names) {
        // A count may run a report handler that closes the database.
        if (!guard)
            return;
        // One object that cannot be counted (a broken view, a locked schema) costs only its
        // own count; leaving the request to retry would count the database every tick.
        try {
            countObject(metadata, name);
        } catch (const TCountingStopped &) {
            return;
        } catch (const std::exception &e) {
            TLogging::Log(QStringLiteral("Row count of ") + name + QStringLiteral(" failed: ")
                         + QString::fromUtf8(e.what()));
        }
    }
}

void TRecordCounter::countObject(TDLSQLiteMetadata &metadata, const QString &name)
{
    TDLSQLiteDatabaseExt *db = metadata.Database();
    QString schema, objectName;
    SplitObjectName(name, schema, objectName);
    const QString alias = metadata.AliasName();
    if (SameTextAscii(schema, QLatin1String("main")) || (schema.isEmpty() && !db->InTransaction())) {
        const std::weak_ptr<bool> alive = m_alive;
        db->RunAsyncTask(std::make_unique<TRecordCountTask>(alias, name, [this, alive](TThreadTask &sender) {
            const auto lock = alive.lock();
            if (!lock || !*lock)
                return;
            const auto &task = static_cast<const TRecordCountTask &>(sender);
            // A failed count and a NULL leave the result empty: nothing to tell.
            if (!task.Result().isEmpty())
                report(task.FAliasName, task.Result().toInt64(), task.FObjectName);
        }));
        return;
    }
    // Other schemas and uncommitted rows are visible to the main connection only: counted on
    // it, with the window served and a Stop offered, which ends the counting of the database.
    qint64 count = 0;
    if (!db->RunServed(QStringLiteral("Counting rows\u2026"),
                       [&] { count = db->GetRecordCount(QStringLiteral("select * from ") + QuoteQualifiedName(name)); }))
        throw TCountingStopped();
    report(alias, count, name);
}

void TRecordCounter::report(const QString &alias, qint64 count, const QString &name)
{
    // A database closed while its count ran has nothing left to show it.
    if (!m_metadataList || !m_metadataList->FindAlias(alias))
        return;
    if (OnRecordCount)
        OnRecordCount(this, alias, count, name);
}

} // namespace taviro
