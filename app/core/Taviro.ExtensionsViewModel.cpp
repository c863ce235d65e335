/*
 * Feeds one data set with the extensions of a database and two more with the functions and
 * collations of the selected extension. SetMetadata, the connection's events and the driver's
 * change notice all lead to RefreshExtensions, which updates the list, reopens its data set and
 * goes on to UpdateCurrentExtension and UpdateFunctionNames. Scrolling the extensions runs
 * UpdateCurrentExtension alone. The event handlers queue the refresh through m_async, except when
 * the bound connection closes, which drops the metadata at once. Live models share the driver's
 * single notice slot through g_models, which they enter on construction and leave on destruction.
 */
#include "Taviro.ExtensionsViewModel.h"

#include "Taviro.ColumnCaptions.h"
#include "Taviro.SQLite3.Extensions.h"
#include "Vmx.Async.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.ObjectDataSet.Generic.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SynSQLSyn.h"

#include <algorithm>
#include <vector>

using namespace vmx;

namespace taviro {

// UpdateFunctionNames splits this at the commas when no connection can be asked. The adjacent
// literals join into one string, so each piece must end in a comma or be followed by one; the lone
// comma parts the functions from the collations.
const char *const TTaviroExtensionsViewModel::BuiltInFunctionNames =
    "abs,acos,acosh,asin,asinh,atan,atan2,atanh,avg,ceil,ceiling,changes,char,coalesce,cos,cosh,count,"
    "cume_dist,date,datetime,degrees,dense_rank,exp,first_value,floor,format,group_concat,hex,ifnull,iif,"
    "instr,json,json_array,json_array_length,json_each,json_error_position,json_extract,json_group_array,"
    "json_group_object,json_insert,json_object,json_patch,json_quote,json_remove,json_replace,json_set,"
    "json_tree,json_type,json_valid,julianday,lag,last_insert_rowid,last_value,lead,length,likelihood,"
    "likely,ln,load_extension,log,log10,log2,lower,ltrim,max,min,mod,nth_value,ntile,nullif,octet_length,"
    "percent_rank,pi,pow,power,printf,quote,radians,random,randomblob,rank,round,row_number,rtrim,sign,"
    "sin,sinh,soundex,sqlite_compileoption_get,sqlite_compileoption_used,sqlite_offset,sqlite_source_id,"
    "sqlite_version,sqrt,strftime,substr,substring,sum,tan,tanh,time,timediff,total,total_changes,trim,"
    "trunc,typeof,unhex,unicode,unixepoch,unlikely,upper,zeroblob"
    ","
    "binary,nocase,rtrim";

namespace {

// Each pair is an event of the connection and the method of this model that answers it.
// bindDatabase adds and removes by the same table, so the two cannot drift apart.
const char *const kConnectionBindings[][2] = {
    {"AfterConnect", "DatabaseAfterConnect"},
    {"AfterDisconnect", "DatabaseAfterDisconnect"},
    {"OnLoadExtension", "AutoExtensionsChanged"},
};

// The library binding has one slot for its change notice; every live model hears it through
// this one handler, and whatever held the slot before keeps hearing it too.
std::vector<TTaviroExtensionsViewModel *> g_models;
// Filled while g_models has entries, and empty if the slot was free before.
std::function<void(TSQLite3Driver *)> g_previousHandler;

void autoExtensionsChanged(TSQLite3Driver *driver)
{
    if (g_previousHandler)
        g_previousHandler(driver);
    // A handler may create or destroy models, so the loop walks a copy and looks each pointer up
    // in the live list before using it.
    const std::vector<TTaviroExtensionsViewModel *> models = g_models;
    for (TTaviroExtensionsViewModel *model : models)
        if (std::find(g_models.begin(), g_models.end(), model) != g_models.end())
            model->AutoExtensionsChanged(nullptr);
}

void followDriver(TTaviroExtensionsViewModel *model, bool on)
{
    TSQLite3Driver *driver = SQLite3Driver();
    if (on) {
        // Only the first model takes the slot. If a second one did too, autoExtensionsChanged
        // would be saved as its own predecessor and call itself without end.
        if (g_models.empty()) {
            g_previousHandler = driver->OnAutoExtensionsChanged;
            driver->OnAutoExtensionsChanged = autoExtensionsChanged;
        }
        g_models.push_back(model);
    } else {
        std::erase(g_models, model);
        // The last model to leave gives the slot back.
        if (g_models.empty()) {
            driver->OnAutoExtensionsChanged = g_previousHandler;
            g_previousHandler = nullptr;
        }
    }
}

std::unique_ptr<TDLObjectListDataSet> readOnlyDataSet()
{
    auto dataSet = std::make_unique<TDLObjectListDataSet>();
    dataSet->SetReadOnly(true);
    dataSet->SetShowRecNo(false);
    return dataSet;
}

} // namespace

TTaviroExtensionsViewModel::TTaviroExtensionsViewModel(QObject *parent)
    : TViewModel(parent),
      m_dummyExtension(std::make_unique<TSQLiteExtensionInfo>()),
      m_extensions(std::make_unique<vmx::taviro::TExtensionList>()),
      m_extensionsDataSet(readOnlyDataSet()),
      m_functionsDataSet(readOnlyDataSet()),
      m_collationsDataSet(readOnlyDataSet()),
      m_async(CreateAsync())
{
    SetTitle(QStringLiteral("Extensions"));
    // The data set works on the list owned by m_extensions, so the list has to outlive it; the
    // destructor resets them in that order.
    m_extensionsDataSet->SetItemList(m_extensions.get());
    followDriver(this, true);
    // A tab opened before any database shows the automatic extensions at once.
    RefreshExtensions();
}

TTaviroExtensionsViewModel::~TTaviroExtensionsViewModel()
{
    // Set first, so that a refresh reached during the teardown returns at once. Queued tasks, the
    // driver's notice and the connection's events are then cut off before any member goes.
    m_destroying = true;
    m_async->StopAllTasks();
    followDriver(this, false);
    bindDatabase(false);
    // Without a handler, closing the data set cannot call UpdateCurrentExtension on members about
    // to be released. The data sets go before the extensions and the dummy, whose lists they show.
    m_extensionsDataSet->AfterScroll = nullptr;
    m_extensionsDataSet.reset();
    m_functionsDataSet.reset();
    m_collationsDataSet.reset();
    m_extensions.reset();
    m_dummyExtension.reset();
}

TDLSQLiteMetadata *TTaviroExtensionsViewModel::Metadata() const
{
    return m_metadata.data();
}

TSQLiteExtensionInfo *TTaviroExtensionsViewModel::CurrentExtension() const
{
    return m_currentExtension.data();
}

TDataSet *TTaviroExtensionsViewModel::ExtensionsDataSet() const
{
    return m_extensionsDataSet.get();
}

TDataSet *TTaviroExtensionsViewModel::FunctionsDataSet() const
{
    return m_functionsDataSet.get();
}

TDataSet *TTaviroExtensionsViewModel::CollationsDataSet() const
{
    return m_collationsDataSet.get();
}

void TTaviroExtensionsViewModel::bindDatabase(bool on)
{
    TActionBinding *binding = ActionBinding();
    if (!on) {
        // A connection already freed took its bindings with it.
        if (binding && m_boundDatabase)
            for (const auto &pair : kConnectionBindings)
                binding->Remove(m_boundDatabase, QLatin1String(pair[0]), this, QLatin1String(pair[1]));
        // Cleared even when there is no binding object, so a later unbind does not act on an old
        // connection.
        m_boundDatabase = nullptr;
        return;
    }
    m_boundDatabase = m_metadata ? m_metadata->Database() : nullptr;
    if (binding && m_boundDatabase)
        for (const auto &pair : kConnectionBindings)
            binding->Add(m_boundDatabase, QLatin1String(pair[0]), this, QLatin1String(pair[1]));
}

void TTaviroExtensionsViewModel::SetMetadata(TDLSQLiteMetadata *value)
{
    // Unbinding comes first and goes by m_boundDatabase, not by the metadata, so the old
    // connection is released whatever the new value is. A null value is allowed and leaves the
    // model without a connection.
    bindDatabase(false);
    m_metadata = value;
    bindDatabase(true);
    RefreshExtensions();
    NotifyPropertyChanged(QStringLiteral("Metadata"));
}

void TTaviroExtensionsViewModel::DatabaseAfterConnect(QObject *)
{
    m_async->DoLater(this, &TTaviroExtensionsViewModel::RefreshExtensions, toIfNotQueued);
}

void TTaviroExtensionsViewModel::DatabaseAfterDisconnect(QObject *Sender)
{
    // The database being followed has closed, so it is let go right away;
    // TExtensionCommands::ReconnectDatabase sets the metadata again after a reopening. Another
    // sender only causes a refresh.
    if (m_boundDatabase && Sender == m_boundDatabase.data())
        SetMetadata(nullptr);
    else
        m_async->DoLater(this, &TTaviroExtensionsViewModel::RefreshExtensions, toIfNotQueued);
}

void TTaviroExtensionsViewModel::AutoExtensionsChanged(QObject *)
{
    m_async->DoLater(this, &TTaviroExtensionsViewModel::RefreshExtensions, toIfNotQueued);
}

void TTaviroExtensionsViewModel::RefreshExtensions()
{
    if (m_destroying)
        return;
    TDLObjectListDataSet &ds = *m_extensionsDataSet;
    // Closing and reopening may move the current row while the list is changing. The handler is
    // therefore off until the data set is open again, and the explicit call below makes up for the
    // moves it missed.
    ds.AfterScroll = nullptr;
    ds.Close();
    // Brought up to date in place: each new description loads its library again to inspect it,
    // so the ones already known are kept.
    TDLSQLiteDatabaseExt *db = m_metadata ? m_metadata->Database() : nullptr;
    m_extensions->Update(db);
    ApplyColumnAttributes(ds);
    ds.Open();
    ds.AfterScroll = [this](TDataSet &) { UpdateCurrentExtension(); };
    UpdateCurrentExtension();
    UpdateFunctionNames();
}

void TTaviroExtensionsViewModel::showList(TDLObjectListDataSet &dataSet, TVmxObjectListBase *list)
{
    // An open data set already on this list is left alone, which keeps its current row.
    if (dataSet.ItemList() == list && dataSet.Active())
        return;
    dataSet.Close();
    dataSet.SetItemList(list);
    ApplyColumnAttributes(dataSet);
    dataSet.Open();
}

void TTaviroExtensionsViewModel::UpdateCurrentExtension()
{
    // An empty list gives null, and the dummy's empty lists are then shown in place of an
    // extension's.
    auto *current = m_extensions->Count() > 0 ? qobject_cast<TSQLiteExtensionInfo *>(m_extensionsDataSet->Current())
                                              : nullptr;
    TSQLiteExtensionInfo *shown = current ? current : m_dummyExtension.get();
    // The extension shown before may be gone with its lists, which the grids then forget.
    if (current == m_currentExtension.data() && m_functionsDataSet->ItemList() == &shown->Functions())
        return;
    // Reached when the extension or its function list differs from what is shown. On the first
    // refresh without extensions, current and m_currentExtension are both null, but the data set
    // does not yet hold the dummy's list, so it is set here; the next such refresh returns above.
    m_currentExtension = current;
    // Sorted just before the data set switches to the list, so rows are not reordered under an
    // open data set.
    if (m_functionsDataSet->ItemList() != &shown->Functions())
        SortByName(shown->Functions());
    showList(*m_functionsDataSet, &shown->Functions());
    if (m_collationsDataSet->ItemList() != &shown->Collations())
        SortByName(shown->Collations());
    showList(*m_collationsDataSet, &shown->Collations());
    NotifyPropertyChanged(QStringLiteral("CurrentExtension"));
}

void TTaviroExtensionsViewModel::UpdateFunctionNames()
{
    TFunctionList *target = FunctionList();
    // With no target list set there is nothing to fill, and the connection is not queried.
    if (!target)
        return;
    QStringList names;
    TDLSQLiteDatabaseExt *db = m_metadata ? m_metadata->Database() : nullptr;
    if (db && db->Connected()) {
        db->GetFunctionNames(names);
        db->GetCollationNames(names);
    } else {
        names = QString::fromLatin1(BuiltInFunctionNames).split(QLatin1Char(','));
    }
    target->Assign(names);
}

TSQLiteExtensionInfoViewModel::TSQLiteExtensionInfoViewModel(QObject *parent) : TObjectViewModel(parent)
{
    // Each pair is a property of the source class and the caption of its column.
    DescribeColumns(*this,
                    {{"FileName", "File Name"}, {"EntryPoint", "Entry Point"}, {"Auto", "Auto"}, {"Loaded", "Loaded"}});
}

const QMetaObject *TSQLiteExtensionInfoViewModel::SourceClassType() const
{
    return &TSQLiteExtensionInfo::staticMetaObject;
}

TSQLiteFunctionViewModel::TSQLiteFunctionViewModel(QObject *parent) : TObjectViewModel(parent)
{
    DescribeColumns(*this, {{"Name", "Name"},
                            {"InstallFunction", "Installer Function"},
                            {"Encoding", "Encoding"},
                            {"Args", "Args"}});
}

const QMetaObject *TSQLiteFunctionViewModel::SourceClassType() const
{
    return &TSQLiteFunction::staticMetaObject;
}

TSQLiteCollationViewModel::TSQLiteCollationViewModel(QObject *parent) : TObjectViewModel(parent)
{
    DescribeColumns(*this, {{"Name", "Name"}, {"InstallFunction", "Installer Function"}, {"Encoding", "Encoding"}});
}

const QMetaObject *TSQLiteCollationViewModel::SourceClassType() const
{
    return &TSQLiteCollation::staticMetaObject;
}

namespace extensions_view_model {

// Makes the three row descriptions known to the object view model registry; each one names the
// class it describes through SourceClassType.
void initialize()
{
    RegisterObjectViewModel(&TSQLiteExtensionInfoViewModel::staticMetaObject);
    RegisterObjectViewModel(&TSQLiteFunctionViewModel::staticMetaObject);
    RegisterObjectViewModel(&TSQLiteCollationViewModel::staticMetaObject);
}

} // namespace extensions_view_model

} // namespace taviro
