#include "Taviro.DataViewModel.h"

#include "Taviro.DataSetHelper.h"
#include "Taviro.DbCache.h"
#include "Taviro.SettingsIntf.h"
#include "Vmx.Async.h"
#include "Vmx.Data.Tools.h"
#include "Vmx.DbCommon.BaseMetadata.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"

#include <QGuiApplication>
#include <QScopeGuard>

#include <utility>

namespace taviro {

using namespace vmx;

namespace {

constexpr unsigned kCheckIntervalMs = 100;

bool autoRefreshData()
{
    return GetBaseSettings()->GetAutoRefreshData();
}

TDLSQLiteMetadata *owningMetadata(QObject *obj)
{
    while (obj) {
        if (auto *metadata = qobject_cast<TDLSQLiteMetadata *>(obj))
            return metadata;
        auto *item = qobject_cast<TCloneableItem *>(obj);
        obj = item ? item->Owner() : nullptr;
    }
    return nullptr;
}

} // namespace

TTaviroDataViewModel::TTaviroDataViewModel(QObject *parent)
    : TViewModel(parent), m_dataSet(std::make_unique<TDLTable>()), m_async(CreateAsync())
{
    SetTitle(QStringLiteral("Data"));
    m_dataSet->CacheBlobs = false;
    m_mainFormActive = [] { return QGuiApplication::modalWindow() == nullptr; };
    m_cellEditing = [] { return false; };
    m_runWork = [](const QString &, const std::function<void()> &work) {
        work();
        return true;
    };
    m_async->DoEvery(this, &TTaviroDataViewModel::checkAutoRefresh, kCheckIntervalMs);
}

TTaviroDataViewModel::~TTaviroDataViewModel()
{
    m_async->StopAllTasks();
    m_async.reset();
    try {
        m_dataSet->Close();
    } catch (...) {
        HandleCurrentException();
    }
}

TDataSet *TTaviroDataViewModel::DataSetObject() const
{
    return m_dataSet.get();
}

// ---- settings ------------------------------------------------------------------------------

void TTaviroDataViewModel::settingChanged(const QString &propertyName)
{
    if (mayRefreshByItself())
        scheduleRefresh();
    NotifyPropertyChanged(propertyName);
}

void TTaviroDataViewModel::SetShowImages(bool value)
{
    if (m_showImages == value)
        return;
    m_showImages = value;
    m_dataSet->CacheBlobs = value;
    settingChanged(QStringLiteral("ShowImages"));
}

void TTaviroDataViewModel::SetShowRecordNumbers(bool value)
{
    if (m_showRecordNumbers == value)
        return;
    m_showRecordNumbers = value;
    m_showRecordNumbersChanged = true;
    settingChanged(QStringLiteral("ShowRecordNumbers"));
}

bool TTaviroDataViewModel::ShowRecordCount() const
{
    return m_dataSet->RecordCounting;
}

void TTaviroDataViewModel::SetShowRecordCount(bool value)
{
    if (m_dataSet->RecordCounting == value)
        return;
    m_dataSet->RecordCounting = value;
    NotifyPropertyChanged(QStringLiteral("ShowRecordCount"));
}

void TTaviroDataViewModel::SetMaxBlobSize(int value)
{
    if (m_maxBlobSize == value)
        return;
    m_maxBlobSize = value;
    m_dataSet->MaxBlobSize = value;
    settingChanged(QStringLiteral("MaxBlobSize"));
}

void TTaviroDataViewModel::SetNumTimeType(TNumTimeType value)
{
    if (m_numTimeType == value)
        return;
    m_numTimeType = value;
    settingChanged(QStringLiteral("NumTimeType"));
}

void TTaviroDataViewModel::TypeMappingsChanged(QObject *)
{
    if (!autoRefreshData())
        return;
    m_typeMappingsChanged = true;
    scheduleRefresh();
}

// ---- the shown object ----------------------------------------------------------------------

void TTaviroDataViewModel::SetCurrentObject(QObject *value)
{
    if (m_currentObject == value)
        return;
    // Each time the tree reads the schema anew it lets go of its object and takes one again:
    // no command of the user's. Once SQLite refused the row in edit and the user was told, the
    // row is not written for it, or the same refusal would be told again after every change of
    // the schema. A choice in the tree is a command of its own: the row is written for it, or
    // the refusal told once more.
    if (m_refusalTold && m_dataSet->EditPending()) {
        if (!value) {
            m_treeReadAgain = true;
            return;
        }
        if (std::exchange(m_treeReadAgain, false))
            return;
    }
    m_treeReadAgain = false;
    // An edit the user has not posted yet, text still in a cell editor included, is theirs:
    // closing the dataset would drop it.
    try {
        m_dataSet->PostPendingEdit();
    } catch (...) {
        m_refusalTold = true;
        m_treeReadAgain = !value;
        throw;
    }
    m_refusalTold = false;
    m_currentObject = value;
    openCurrentObject();
    if (m_dataSet->Database())
        noteVersions(m_lastSchemaVersion, m_lastDataVersion, m_lastChanges);
    NotifyPropertyChanged(QStringLiteral("CurrentObject"));
}

void TTaviroDataViewModel::openCurrentObject()
{
    auto *item = qobject_cast<TMetadataBaseItem *>(m_currentObject.data());
    if (!item) {
        m_dataSet->Close();
        return;
    }
    TDLSQLiteMetadata *metadata = owningMetadata(item);
    m_dataSet->Close();
    m_dataSet->SetDatabase(metadata ? metadata->Database() : nullptr);
    QString schema, name;
    SplitObjectName(item->Name(), schema, name);
    m_dataSet->SetTableName(QuoteNames(schema, name));
    m_cacheTableName = item->Name();
    m_dataSet->SetFilterText(QString());
    m_dataSet->SetFiltered(false);
    setReadStoppedText(QString());
    if (autoRefreshData())
        scheduleRefresh();
}

void TTaviroDataViewModel::openTable()
{
    TDLSQLiteDatabase *db = m_dataSet->Database();
    if (!db)
        return;
    TColumnsCache *cache = GetDbCacheSettings()->GetColumnsCache();
    const QString alias = db->AliasName();
    const TColumnsCacheItem *saved = cache->Find(alias, m_cacheTableName);
    const QStringList names = saved ? saved->Columns() : QStringList();
    const QString keyFields = db->GetKeyFieldNames(m_dataSet->TableName());
    try {
        RebuildFieldsAndOpen(*m_dataSet, names.isEmpty() ? nullptr : &names, keyFields, m_showRecordNumbers);
    } catch (const Exception &) {
        try {
            RebuildFieldsAndOpen(*m_dataSet, nullptr, QString(), m_showRecordNumbers);
        } catch (...) {
            // A table that opens in no way (locked, damaged) keeps the user's column choice.
            HandleCurrentException();
            return;
        }
        // The table opens without the saved columns, so they no longer fit it.
        if (!names.isEmpty())
            cache->SetColumns(alias, m_cacheTableName, QStringList());
    }
}

// ---- refreshing ----------------------------------------------------------------------------

void TTaviroDataViewModel::Refresh(QObject *)
{
    // The user's Refresh needs the row in edit written first; when SQLite refuses it, the
    // refusal is told and nothing is read.
    if (m_dataSet->Active() && m_dataSet->State() != dsBrowse)
        m_dataSet->CheckBrowseMode();
    refreshData();
}

void TTaviroDataViewModel::noteVersions(QString &schema, QString &data, int &changes) const
{
    TDLSQLiteDatabase *db = m_dataSet->Database();
    schema = db ? db->SchemaVersion() : QString();
    data = db ? db->DataVersion() : QString();
    changes = db ? db->TotalChanges() : 0;
}

void TTaviroDataViewModel::setReadStoppedText(const QString &text)
{
    if (m_readStoppedText == text)
        return;
    m_readStoppedText = text;
    NotifyPropertyChanged(QStringLiteral("ReadStoppedText"));
}

void TTaviroDataViewModel::refreshData()
{
    // Whatever happens below, the next change may queue a refresh again: a mark left set
    // would stop automatic refreshes for good.
    m_refreshPending = false;
    if (!m_mainFormActive() || !m_dataSet->Database())
        return;
    // A refresh nobody asked for leaves a row in edit alone: the post it would need may be
    // refused, and that refusal would be told again at each refresh. It comes once the row is
    // written or dropped. (Text in a cell editor stays there, for the record it was typed for.)
    if (m_dataSet->Active() && m_dataSet->State() != dsBrowse) {
        m_refreshWhenBrowsing = true;
        return;
    }
    // The rows are half read while the window is served: a refresh asked for meanwhile waits.
    if (m_reading) {
        m_refreshAfterRead = true;
        return;
    }

    const QString keyFields = m_dataSet->Active() ? m_dataSet->Database()->GetKeyFieldNames(m_dataSet->TableName())
                                                  : QString();
    std::vector<Value> keyValues;
    if (!keyFields.isEmpty() && m_dataSet->Active() && !m_dataSet->IsEmpty()) {
        try {
            GetFieldValues(*m_dataSet, keyFields, keyValues);
        } catch (const Exception &) {
            keyValues.clear();
        }
    }
    QString schemaVersion, dataVersion;
    int changes = 0;
    noteVersions(schemaVersion, dataVersion, changes);

    m_dataSet->DisableControls();
    m_reading = true;
    const auto notReading = qScopeGuard([this] { m_reading = false; });
    const auto read = [&] {
        if (m_dataSet->Active()) {
            m_dataSet->KeepOrderClause = true;
            if (schemaVersion != m_lastSchemaVersion || m_typeMappingsChanged || m_showRecordNumbersChanged) {
                m_dataSet->Close();
                // A table dropped meanwhile is no error to show: the schema tree drops it too.
                if (m_dataSet->Database()->ObjectExists(m_dataSet->TableName()))
                    openTable();
            } else {
                m_dataSet->Refresh();
            }
            if (!keyValues.empty() && m_dataSet->Active())
                m_dataSet->Locate(keyFields, keyValues.size() == 1 ? keyValues[0] : Value(keyValues), 0);
        } else {
            openTable();
        }
    };
    bool finished = true;
    try {
        finished = m_runWork(QStringLiteral("Reading rows\u2026"), read);
    } catch (const Exception &) {
        try {
            m_dataSet->Close();
        } catch (const Exception &) {
        }
    }
    // Stopped: the rows read until then stay, and the tab says why there are no more.
    setReadStoppedText(finished ? QString()
                                : QStringLiteral("Reading the rows was stopped. Refresh reads them again."));
    m_lastSchemaVersion = schemaVersion;
    m_lastDataVersion = dataVersion;
    m_lastChanges = changes;
    m_typeMappingsChanged = false;
    m_showRecordNumbersChanged = false;
    m_dataSet->EnableControls();
    if (std::exchange(m_refreshAfterRead, false))
        scheduleRefresh();
}

bool TTaviroDataViewModel::mayRefreshByItself() const
{
    return autoRefreshData() && m_dataSet->Active() && m_dataSet->State() == dsBrowse;
}

bool TTaviroDataViewModel::checkAutoRefresh()
{
    try {
        if (!m_mainFormActive() || m_refreshPending || !mayRefreshByItself() || m_cellEditing())
            return true;
        if (std::exchange(m_refreshWhenBrowsing, false)) {
            scheduleRefresh();
            return true;
        }
        QString schemaVersion, dataVersion;
        int changes = 0;
        noteVersions(schemaVersion, dataVersion, changes);
        if (schemaVersion != m_lastSchemaVersion || dataVersion != m_lastDataVersion || changes != m_lastChanges)
            scheduleRefresh();
    } catch (const Exception &) {
    }
    return true;
}

void TTaviroDataViewModel::MetadataChange(QObject *Sender)
{
    if (m_refreshPending || !mayRefreshByItself())
        return;
    auto *metadata = qobject_cast<TDLSQLiteMetadata *>(Sender);
    if (metadata && metadata->Database() == m_dataSet->Database())
        checkAutoRefresh();
}

void TTaviroDataViewModel::scheduleRefresh()
{
    m_refreshPending = true;
    m_async->DoLater(this, &TTaviroDataViewModel::refreshData);
}

} // namespace taviro
