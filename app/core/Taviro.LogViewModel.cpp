#include "Taviro.LogViewModel.h"

#include "Vmx.Data.DateTime.h"
#include "Vmx.Data.Value.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ThreadTimer.h"

#include <unistd.h>

using namespace vmx;

namespace taviro {

namespace {

constexpr double MsPerDay = 86400000.0;

// The time since the first row: "%d days " once it reaches a day, then hh:nn:ss.zzz.
class TDeltaField : public TDLTimeField
{
protected:
    QString GetText(bool displayText) const override
    {
        if (IsNull())
            return QString();
        const qint64 total = qRound64(AsDateTime() * MsPerDay);
        const qint64 days = total / qint64(MsPerDay);
        const qint64 ms = total % qint64(MsPerDay);
        QString text = days >= 1 ? QStringLiteral("%1 days ").arg(days) : QString();
        return text + QStringLiteral("%1:%2:%3.%4")
                          .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                          .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                          .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                          .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    }
};

// Holds the whole statement, shows its beginning.
class TShownSQLField : public TWideMemoField
{
protected:
    QString GetText(bool displayText) const override
    {
        const QString text = AsString();
        return displayText ? text.left(TTaviroLogViewModel::ShownSQLLength) : text;
    }
};

// The row's call stack, kept by the model as frame addresses and put into words only when read.
class TStackField : public TWideMemoField
{
public:
    explicit TStackField(const TTaviroLogViewModel *log) : m_log(log) {}
    QString AsString() const override { return m_log->StackText(rowID()); }
    bool IsNull() const override { return !m_log->HasStack(rowID()); }

protected:
    QString GetText(bool displayText) const override
    {
        const QString text = AsString();
        return displayText ? CompactStackTrace(text) : text;
    }

private:
    qint64 rowID() const
    {
        const TField *id = DataSet() ? DataSet()->FindField(QStringLiteral("ID")) : nullptr;
        return id && !id->IsNull() ? id->AsLargeInt() : 0;
    }
    const TTaviroLogViewModel *m_log;
};

template <class F>
TField *addField(TDLMemDataSet &ds, std::unique_ptr<F> field, const char *name, const char *caption, int size = 0)
{
    field->SetFieldName(QLatin1String(name));
    field->SetDisplayLabel(QLatin1String(caption));
    if (size > 0)
        field->SetSize(size);
    return ds.Fields().Add(std::move(field));
}

} // namespace

TTaviroLogViewModel::TTaviroLogViewModel(QObject *parent)
    : TViewModel(parent), m_dataSet(std::make_unique<TDLMemDataSet>()), m_timer(std::make_unique<TThreadTimer>())
{
    SetTitle(QStringLiteral("Log"));
    TDLMemDataSet &ds = *m_dataSet;
    addField(ds, std::make_unique<TLargeintField>(), "ID", "ID");
    addField(ds, std::make_unique<TDLDateTimeField>(), "DateTime", "Date/Time");
    addField(ds, std::make_unique<TDeltaField>(), "Delta", "Delta");
    addField(ds, std::make_unique<TLargeintField>(), "TotalTime", "Total Time");
    addField(ds, std::make_unique<TWideStringField>(), "Alias", "Database", 100);
    addField(ds, std::make_unique<TShownSQLField>(), "SQL", "SQL");
    addField(ds, std::make_unique<TLargeintField>(), "ErrorCode", "Error Code");
    addField(ds, std::make_unique<TLargeintField>(), "ThreadID", "Thread ID");
    // The call stack names the program's own functions, for its developers: the rows keep it,
    // the user's grid does not show it.
    addField(ds, std::make_unique<TStackField>(this), "Stack", "Stack")->SetVisible(false);
    ds.CreateDataSet();
    // Open while empty, so that the tab shows its columns before the first statement.
    ds.Open();

    m_timer->SetInterval(BatchIntervalMs);
    m_timer->SetOnTimer([this] { showBatch(); });
    m_timer->SetEnabled(true);
}

TTaviroLogViewModel::~TTaviroLogViewModel()
{
    // No connection may call into a log that is gone.
    SetMetadataList(nullptr);
    m_timer.reset();
    m_dataSet.reset();
}

TDataSet *TTaviroLogViewModel::DataSet() const
{
    return m_dataSet.get();
}

void TTaviroLogViewModel::SetMetadataList(TVmxObjectListBase *value)
{
    const TVmxCollectionNotifyEvent observer(this, &TTaviroLogViewModel::listChanged);
    if (m_metadataList)
        m_metadataList->RemoveObserver(observer);
    unhookAll();
    m_metadataList = value;
    if (!value)
        return;
    value->AddObserver(observer);
    for (int i = 0; i < value->Count(); ++i)
        hook(value->Item(i));
}

void TTaviroLogViewModel::listChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    switch (action) {
    case TVmxCollectionNotification::vnAdded:
        hook(item);
        break;
    case TVmxCollectionNotification::vnRemoved:
    case TVmxCollectionNotification::vnExtracted:
        unhook(item);
        break;
    default:
        break;
    }
}

void TTaviroLogViewModel::hook(QObject *item)
{
    auto *metadata = qobject_cast<TDLSQLiteMetadata *>(item);
    TDLSQLiteDatabase *db = metadata ? metadata->Database() : nullptr;
    if (!db || m_hooked.contains(item))
        return;
    bind(db, true);
    m_hooked.insert(item, db);
}

void TTaviroLogViewModel::unhook(QObject *item)
{
    const QPointer<TDLSQLiteDatabase> db = m_hooked.take(item);
    if (!db)
        return;
    // Another entry may share the connection; it stays hooked then.
    for (const QPointer<TDLSQLiteDatabase> &other : std::as_const(m_hooked))
        if (other == db)
            return;
    bind(db, false);
}

void TTaviroLogViewModel::unhookAll()
{
    for (const QPointer<TDLSQLiteDatabase> &db : std::as_const(m_hooked))
        if (db)
            bind(db, false);
    m_hooked.clear();
}

// Through the binder, so that the log is one listener of the connection among others.
void TTaviroLogViewModel::bind(TDLSQLiteDatabase *db, bool on)
{
    TActionBinding *binding = ActionBinding();
    if (!binding)
        return;
    if (on) {
        binding->Add(db, QStringLiteral("AfterPrepare"), this, QStringLiteral("DatabaseAfterPrepare"));
        binding->Add(db, QStringLiteral("OnProfile"), this, QStringLiteral("DatabaseOnProfile"));
    } else {
        binding->Remove(db, QStringLiteral("AfterPrepare"), this, QStringLiteral("DatabaseAfterPrepare"));
        binding->Remove(db, QStringLiteral("OnProfile"), this, QStringLiteral("DatabaseOnProfile"));
    }
}

void TTaviroLogViewModel::DatabaseOnProfile(QObject *Sender, const QString &SQL, quint64 Time)
{
    Add(Sender, SQL, qint64(Time / 1000000), -1, qint64(::gettid()));
}

void TTaviroLogViewModel::DatabaseAfterPrepare(QObject *Sender, const QString &SQL, int ErrorCode)
{
    if (ErrorCode != 0)
        Add(Sender, SQL, -1, ErrorCode, qint64(::gettid()));
}

void TTaviroLogViewModel::Add(QObject *Sender, const QString &SQL, qint64 Time, qint64 ErrorCode, qint64 ThreadID)
{
    // The delta is taken between instants: between local times every row would ask the
    // system's time zone twice more.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (m_lastID++ == 0)
        m_firstMs = nowMs;
    TDLMemDataSet &ds = *m_dataSet;
    // The grid catches up with the timer, not with every statement.
    if (!ds.ControlsDisabled())
        ds.DisableControls();
    if (!ds.Active())
        ds.Open();
    ds.Append();
    ds.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(m_lastID);
    ds.FieldByName(QStringLiteral("DateTime"))->SetAsDateTime(QDateTimeToDays(localTime(nowMs)));
    ds.FieldByName(QStringLiteral("Delta"))->SetAsDateTime(double(nowMs - m_firstMs) / MsPerDay);
    if (Time >= 0)
        ds.FieldByName(QStringLiteral("TotalTime"))->SetAsLargeInt(Time);
    if (auto *db = qobject_cast<TDLSQLiteDatabase *>(Sender))
        ds.FieldByName(QStringLiteral("Alias"))->SetAsString(db->AliasName());
    ds.FieldByName(QStringLiteral("SQL"))->SetAsString(SQL);
    if (ErrorCode >= 0)
        ds.FieldByName(QStringLiteral("ErrorCode"))->SetAsLargeInt(ErrorCode);
    ds.FieldByName(QStringLiteral("ThreadID"))->SetAsLargeInt(ThreadID);
    m_stacks.insert(m_lastID, StackFrames::capture());
    ds.Post();

    if (ds.RecordCount() >= m_rowLimit) {
        ds.DeleteFirstRecords(m_rowLimit / 2);
        forgetStacksBefore(ds.FieldByName(QStringLiteral("ID"))->AsLargeInt());
        // The grid hears of the cut now, not at the next batch: until then every row it shows
        // stands at a position that holds another row, or none.
        showBatch();
    }
}

QDateTime TTaviroLogViewModel::localTime(qint64 msecsSinceEpoch)
{
    // Time zones move their clocks at whole minutes: the system is asked for the local time's
    // distance from UTC once a minute, not for every row.
    const qint64 minute = msecsSinceEpoch / 60000;
    if (minute != m_offsetMinute) {
        m_offsetMinute = minute;
        m_localOffsetMs = qint64(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).offsetFromUtc()) * 1000;
    }
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch + m_localOffsetMs, Qt::UTC);
}

void TTaviroLogViewModel::forgetStacksBefore(qint64 firstKeptID)
{
    for (auto it = m_stacks.begin(); it != m_stacks.end();)
        it = it.key() < firstKeptID ? m_stacks.erase(it) : std::next(it);
    m_stackTexts.clear();
}

QString TTaviroLogViewModel::StackText(qint64 ID) const
{
    if (const auto cached = m_stackTexts.constFind(ID); cached != m_stackTexts.cend())
        return *cached;
    const auto it = m_stacks.constFind(ID);
    if (it == m_stacks.cend())
        return QString();
    if (m_stackTexts.size() >= StackTextCacheSize)
        m_stackTexts.clear();
    return *m_stackTexts.insert(ID, it->toText());
}

void TTaviroLogViewModel::showBatch()
{
    if (!m_dataSet->ControlsDisabled())
        return;
    m_dataSet->EnableControls();
    m_dataSet->Last();
}

void TTaviroLogViewModel::Clear(QObject *)
{
    TDLMemDataSet &ds = *m_dataSet;
    if (ds.Active()) {
        ds.DisableControls();
        ds.Last();
        while (!ds.IsEmpty())
            ds.Delete();
        ds.EnableControls();
        // Inside a batch the grid would hear of it only at the next tick, showing rows that
        // are gone meanwhile.
        showBatch();
    }
    m_stacks.clear();
    m_stackTexts.clear();
    m_lastID = 0;
}

} // namespace taviro
