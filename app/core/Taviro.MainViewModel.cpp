/*
 * Holds the main window's state and carries it from start-up to shut-down: it loads the SQLite
 * library and owns the open-database list, actions, menus and tab view models. Changes that matter
 * to the actions end in RequestUpdateActions, which folds a burst of them into one deferred
 * UpdateActions. Events of the current dataset join that path through hooks chained to its own
 * handlers. Construction order matters, as later steps use earlier ones' objects; destruction
 * first silences notices and deferred tasks. Closing settles runs, pending edits, transactions and
 * unsaved files, in that order.
 */
#include "Taviro.MainViewModel.h"

#include "Taviro.AutoComplete.h"
#include "Taviro.CompletionProposal.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.DDLViewModel.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.EditCommands.h"
#include "Taviro.ExtensionCommands.h"
#include "Taviro.FileAssociations.h"
#include "Taviro.FileCommands.h"
#include "Taviro.Folders.h"
#include "Taviro.GridCommands.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SchemaObjectCommands.h"
#include "Taviro.Settings.h"
#include "Taviro.QueuedWrites.h"
#include "Taviro.SettingsService.h"
#include "Taviro.SplashScreen.Intf.h"
#include "Taviro.SQLTabCommands.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.TerminationSignals.h"
#include "Taviro.ToolsCommands.h"
#include "Taviro.TransactionCommands.h"
#include "Taviro.TreeViewAdapterSQLiteMetadata.h"
#include "OneInstance.h"
#include "Vmx.Actions.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Async.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.GridScrolling.h"
#include "Vmx.Localizer.h"
#include "Vmx.Logging.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.SQLClasses.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.WriteAccess.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.System.AppFolders.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.System.Version.h"
#include "Vmx.ThreadTimer.h"
#include "Vmx.VersionCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

#include <algorithm>
#include <dlfcn.h>
#include <set>
#include <utility>

using namespace vmx;

namespace taviro {

namespace {

// The name under which the time of the last check is kept in the settings. The constructor reads
// it and the destructor writes it, so with another name the stored time would not be found.
const QString kLastUpdateCheck = QStringLiteral("LastUpdateCheck");
const QString kReady = QStringLiteral("Ready");
const QString kLibraryCaption = QStringLiteral("SQLite library");

void trace(const QString &step)
{
    TLogging::Log(QStringLiteral("TTaviroMainViewModel.Create: ") + step);
}

// Each answer of the option dialog is the index of the choice; anything else is Cancel.
int askOption(const QString &caption, const QString &prompt, const QStringList &choices)
{
    return GetOptionDialog()->GetOption(caption, prompt, choices, 0, 2);
}

// Whether the library a name resolves to is the one loaded now. The loader answers by the file
// it opened, so a bare name, a path and a link to the same file count as the same library.
bool isLoadedLibrary(const QString &path)
{
    TSQLite3Driver *driver = SQLite3Driver();
    // Without a loaded driver there is no handle to compare with, and no path can match.
    if (!driver->DriverLoaded())
        return false;
    // The same text is decided here without asking the loader.
    if (path == driver->DLLFileName())
        return true;
    // The loader opens even a file it will not load, and closes it; no library is held open.
    if (FileHeldOpen(path))
        return false;
    // RTLD_NOLOAD yields a handle only for a library that is already in the process, and the same
    // file gives the same handle. The call still raises the library's reference count, which is
    // why it is paired with dlclose.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    const bool same = handle == driver->DLLHandle();
    ::dlclose(handle);
    return same;
}

// Extensions are lower-cased and kept as a set, so neither letter case, order nor repetition makes
// two lists differ when SetFileAssociations compares them.
QSet<QString> selectedExtensions(const TFileAssociationList &list)
{
    QSet<QString> result;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->Selected())
            result.insert(list.Items(i)->Extension().toLower());
    return result;
}

// Compares position by position: two lists with the same pairs in another order count as
// different.
bool sameTypeMappings(const TDLTypeMappingsExt &a, const TDLTypeMappingsExt &b)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a.Items(i)->DeclaredType() != b.Items(i)->DeclaredType() || a.Items(i)->DataType() != b.Items(i)->DataType())
            return false;
    return true;
}

} // namespace

// The languages are loaded before one is chosen. An empty setting becomes English and is stored
// even when there is no localizer, so later readers of the setting find a name in it.
void InitLanguage()
{
    TLocalizer *localizer = Localizer();
    if (localizer)
        localizer->LoadLanguages();
    TTaviroSettings &settings = GetSettings();
    if (settings.GetLanguage().isEmpty())
        settings.SetLanguage(QStringLiteral("English"));
    if (localizer) {
        localizer->SetCurrentLanguage(settings.GetLanguage());
        localizer->SetLanguage(settings.GetLanguage());
    }
}

// With a file version of 3.1.0 on a 64-bit PC this gives "Taviro 3.1.0 (x86_64)"; without version
// information the number and its space are left out, giving "Taviro (x86_64)".
QString ProgramTitle()
{
    QString version;
    if (const TVersion *fileVersion = GetCachedFileVersion(GetProgramPath()))
        version = fileVersion->FileVersion();
    QString title = QStringLiteral("Taviro ");
    if (!version.isEmpty())
        title += version + u' ';
    return title + u'(' + QSysInfo::buildCpuArchitecture() + u')';
}

// Turns the stored library name into what the loader is given. For a program folder /opt/taviro,
// "lib/x.so" becomes "/opt/taviro/lib/x.so" whether or not it exists, an absolute path stays as it
// is, and a bare "x.so" is joined to the folder only if the file is there. An empty name takes the
// first library found in the folder, or else the default name.
QString ResolveSQLiteLibrary(const QString &stored, const QString &programFolder)
{
    if (stored.isEmpty()) {
        QStringList libraries;
        GetSQLiteDrivers(programFolder, libraries, nullptr);
        return libraries.isEmpty() ? QString::fromLatin1(DefaultSQLiteLibrary)
                                   : QDir::cleanPath(QDir(programFolder).filePath(libraries.first()));
    }
    if (QDir::isAbsolutePath(stored))
        return stored;
    // A bare name that the program's folder does not hold is left to the system's search.
    const QString local = QDir(programFolder).filePath(stored);
    if (stored.contains(u'/') || QFileInfo::exists(local))
        return QDir::cleanPath(local);
    return stored;
}

// An invalid time, which stands for never checked, becomes an empty text, and
// LastUpdateCheckFromText turns that back into an invalid time.
QString LastUpdateCheckToText(const QDateTime &when)
{
    return when.isValid() ? when.toString(Qt::ISODateWithMs) : QString();
}

QDateTime LastUpdateCheckFromText(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (when.isValid())
        return when;
    // A text that is not in the ISO form is tried in the formats of the user's locale, and the
    // first valid reading wins. If none fits, the result counts as never checked, so a damaged
    // setting leads to a check and not to an error.
    const QLocale locale;
    for (QLocale::FormatType format : {QLocale::ShortFormat, QLocale::LongFormat, QLocale::NarrowFormat}) {
        when = locale.toDateTime(text, format);
        if (when.isValid())
            return when;
    }
    return QDateTime();
}

// A relative name means something only in the folder the program was started from, so an existing
// file is given its full path before the list is handed to the single-instance object. Started in
// /data, "a.db" becomes "/data/a.db". A parameter that begins with a minus is an option and stays
// as it is, even if a file has that name.
QStringList AbsoluteCommandLine(const QStringList &params)
{
    QStringList result;
    for (const QString &param : params) {
        const QFileInfo info(param);
        result.append(!param.startsWith(u'-') && info.exists() ? info.absoluteFilePath() : param);
    }
    return result;
}

// One open database as the library switch puts it back: kept in memory only, so the stored
// list of remembered databases and its keys stay as the user left them.
struct TTaviroMainViewModel::TRememberedDatabase
{
    // One attached file. The main and temp databases do not appear here, because a connection
    // brings both by itself.
    struct TAttached
    {
        QString Alias;
        QString FileName;
        QByteArray Key;
    };
    QString FileName;
    QString Alias;
    QByteArray Key;
    bool ReadOnly = false;
    QString Layout;
    std::vector<TAttached> Attached;
};

// Put in front of a dataset's own data-layer hook, and taken out only while it is still the one
// installed, so the view model never takes a hook away from the code that set it.
class TTaviroMainViewModel::TDataSetHook
{
public:
    // Becomes null when the view model is gone. A hook that had to stay in a dataset, because
    // another handler was put over it, then does no more than call Previous.
    QPointer<TTaviroMainViewModel> Owner;
    // The handler that was in the slot before, possibly empty. It is called from here and put back
    // by detachDataSet.
    TDataSet::TNotifyEvent Previous;

    // The dataset's own handler runs first, so the model is told after the data layer has done its
    // part. Owner is tested after that call, since the handler could have ended the model. If the
    // handler throws, the model is not told.
    void operator()(TDataSet &dataSet) const
    {
        if (Previous)
            Previous(dataSet);
        if (Owner)
            Owner->dataSetChanged();
    }
};

namespace {

using THookSlot = TDataSet::TNotifyEvent TDataSet::*;

// attachDataSet and detachDataSet both walk this list, so a slot added here is hooked and released
// alike. The cast of AfterCount to a slot of the base class is valid only for a TDLSQLDataSet,
// which the dynamic cast has just established.
std::vector<THookSlot> hookSlots(TDataSet *dataSet)
{
    // An insert and its cancel change the rows shown (the new one comes and goes) without a
    // scroll: the record status follows them too.
    std::vector<THookSlot> result{&TDataSet::AfterOpen,    &TDataSet::AfterClose,  &TDataSet::AfterPost,
                                 &TDataSet::AfterRefresh, &TDataSet::AfterInsert, &TDataSet::AfterCancel};
    // A count that comes after its rows (run apart from the window) changes only the number.
    if (dynamic_cast<TDLSQLDataSet *>(dataSet))
        result.insert(result.end(), {&TDataSet::AfterScroll, static_cast<THookSlot>(&TDLSQLDataSet::AfterCount)});
    return result;
}

} // namespace

TTaviroMainViewModel::TTaviroMainViewModel(QObject *parent) : TViewModel(parent)
{
    const ProcScope scope = TLogging::BeginProc(QStringLiteral("TTaviroMainViewModel.Create"));
    // The first argument is the program itself and is dropped; OpenCommandLineFile counts on the
    // list holding the parameters alone.
    FCommandLine = QCoreApplication::arguments().mid(1);
    UpdateInfo = TaviroUpdateInfo();
    // Made before anything that can ask for a deferred call. The setters test FAsync for null, but
    // dataSetChanged uses it untested.
    FAsync = CreateAsync();
    FAsyncEnableActionsPending = false;

    startSingleInstance();

    FMetadataList = std::make_unique<TMetadataList>();
    // The tabs come later; the tab commands hold the list from the start.
    FViewModels = std::make_unique<TViewModelList>();
    createCommandAreas();
    // The destructor removes the observer with an event built from the same object and method, so
    // the two have to stay alike.
    FMetadataList->AddObserver(TVmxCollectionNotifyEvent(this, &TTaviroMainViewModel::openDatabasesChanged));
    trace(QStringLiteral("open-database list"));
    FCompletionNames = std::make_unique<TCompletionNames>();
    FCompletionNames->SetMetadataList(FMetadataList.get());

    // The library is loaded before the tabs and the schema tree are built, and no database can be
    // opened without it.
    chooseAndLoadLibrary();

    // Both lists have to exist before the bindings to TypeMappings and FileAssociations are added
    // further down, as the setters behind those names write into them without a test for null.
    FTypeMappings = std::make_unique<TDLTypeMappingsExt>();
    FFileAssociations = std::make_unique<TFileAssociationList>();
    SetTitle(ProgramTitle());

    // SetSelectedViewModel and SetCellSelect look up actions without testing FActions, so the list
    // has to be in place before a tab or that setting can reach them.
    FActions = std::make_unique<TVmxActionList>();
    InitActions();
    trace(QStringLiteral("actions"));
    FMainMenu = std::make_unique<TVmxMenu>();
    FToolbarMenu = std::make_unique<TVmxMenu>();
    FTreePopupMenu = std::make_unique<TVmxMenu>();
    FMainDataPopupMenu = std::make_unique<TVmxMenu>();
    FDataPopupMenu = std::make_unique<TVmxMenu>();
    FSQLPopupMenu = std::make_unique<TVmxMenu>();
    FSQLTabPopupMenu = std::make_unique<TVmxMenu>();
    FTextPopupMenu = std::make_unique<TVmxMenu>();
    FExtensionPopupMenu = std::make_unique<TVmxMenu>();
    InitMenus();
    trace(QStringLiteral("menus"));

    TPropertyBinding *binding = PropertyBinding();
    if (binding) {
        binding->Add(FMetadataList.get(), QStringLiteral("CurrentMetadata"), this, QStringLiteral("CurrentMetadata"));
        binding->Add(FMetadataList.get(), QStringLiteral("CurrentObject"), this, QStringLiteral("CurrentObject"));
    }

    FTreeViewAdapter = std::make_unique<TTreeViewAdapterSQLiteMetadata>();
    FTreeViewAdapter->SetMetadataList(FMetadataList.get());
    TTaviroSettings &settings = GetSettings();
    if (binding) {
        // The settings and the tree adapter use the same property names, so one name serves both
        // ends of each binding.
        for (const char *name : {"ShowObjectDetails", "GroupObjectsByType", "GroupObjectsByAttached",
                                 "ShowRecordCounts", "ShowSystemTables", "ShowShadowTables"})
            binding->Add(&settings, QLatin1String(name), FTreeViewAdapter.get(), QLatin1String(name));
    }
    trace(QStringLiteral("schema tree"));

    // The code here that looks for a certain tab goes through the list and asks for its class, so
    // it does not depend on these positions.
    FViewModels->Add(new TTaviroDbPropertiesViewModel);
    FViewModels->Add(new TTaviroDataViewModel);
    FViewModels->Add(new TTaviroDDLViewModel);
    FViewModels->Add(new TTaviroDesignViewModel);
    FViewModels->Add(new TTaviroSQLViewModel);
    trace(QStringLiteral("view models"));

    FCompletionNames->Attach(GetCompletionProposal());
    if (binding) {
        // Automatic invocation stays with the editor: bound to Enabled as well, switching it off
        // would take the completion popup away from Ctrl+Space too.
        binding->Add(&settings, QStringLiteral("CodeCompletionEnabled"), &GetCompletionProposal(), QStringLiteral("Enabled"));
        binding->Add(&settings, QStringLiteral("CodeTemplateEnabled"), &GetAutoComplete(), QStringLiteral("Enabled"));
        binding->Add(&settings, QStringLiteral("CodeTemplates"), &GetAutoComplete(), QStringLiteral("Text"));
    }

    if (binding) {
        binding->Add(&settings, QStringLiteral("TypeMappings"), this, QStringLiteral("TypeMappings"));
        binding->Add(&settings, QStringLiteral("FileAssociations"), this, QStringLiteral("FileAssociations"));
    }

    // Created as the design has it, but never armed: the silent check runs once per start.
    FUpdateTimer = std::make_unique<TThreadTimer>();
    FUpdateTimer->SetInterval(5000);
    FUpdateTimer->SetOnTimer([this] {
        SilentUpdateCheck();
        FUpdateTimer->SetInterval(60000);
    });

    // Restored before the deferred SilentUpdateCheck runs, which would otherwise take the program
    // as never checked and ask at every start.
    SetLastUpdateCheck(LastUpdateCheckFromText(settings.GetValues(kLastUpdateCheck)));

    // Both deferred calls run once the event loop turns, when this constructor has finished and
    // the object is complete.
    FAsync->DoLater([this] {
        trace(QStringLiteral("deferred InitSettingsView"));
        InitSettingsView();
    });
    FAsync->DoLater([this] {
        trace(QStringLiteral("deferred SilentUpdateCheck"));
        SilentUpdateCheck();
    });
    FAsync->DoEvery(
        [this] {
            // Nothing may escape into the timer that calls this. A text that could not be saved
            // still counts as modified, so the next round tries it again.
            try {
                AutoSaveSQLFiles(true);
            } catch (...) {
            }
            return true;
        },
        AutoSaveIntervalMs);
    trace(QStringLiteral("auto-save every ") + QString::number(AutoSaveIntervalMs) + QStringLiteral(" ms"));
}

// Takes the model apart in a fixed order: notices and tasks stop, settings are stored while the
// databases are still open, bindings go, and the owned objects are freed last.
TTaviroMainViewModel::~TTaviroMainViewModel()
{
    const ProcScope scope = TLogging::BeginProc(QStringLiteral("TTaviroMainViewModel.Destroy"));
    // Set first: from here on RequestUpdateActions and dataSetChanged return at once, whatever the
    // steps below set off.
    FDestroying = true;
    // The current dataset's notices stop before anything below can make it change.
    if (TDataSet *dataSet = CurrentDataSet())
        detachDataSet(dataSet);
    // The queued calls hold this object, so they are stopped before any member they use is freed.
    // The null pointer left by the reset is also what the setters and AfterExecuteSQL test for.
    if (FAsync)
        FAsync->StopAllTasks();
    FAsync.reset();
    // The tabs' silent saves land before the program can end.
    queued_writes::WaitForAll();
    // An exception that left a destructor would end the program, so it is handled here; the
    // storing steps below are guarded for the same reason.
    try {
        GetSettings().SetValues(kLastUpdateCheck, LastUpdateCheckToText(vmx::LastUpdateCheck()));
    } catch (...) {
        HandleCurrentException();
    }
    // Removed before the list is freed, so the closing of the databases is not reported to this
    // model as a change to be stored.
    if (FMetadataList)
        FMetadataList->RemoveObserver(TVmxCollectionNotifyEvent(this, &TTaviroMainViewModel::openDatabasesChanged));
    // Has to come before FMetadataList is freed: the list is written from the connections that are
    // open now.
    if (GetSettings().GetRememberOpenDatabases())
        GuardedCall([this] { StoreOpenDatabases(); });
    GuardedCall([this] { StoreAutoExtensions(); });
    // Removing by object covers the bindings that name this model. The three below tie the
    // settings to the completion objects, which do not belong to this model, and are therefore
    // removed one by one with the same arguments they were added with.
    if (TPropertyBinding *binding = PropertyBinding()) {
        binding->RemoveBindingsForObject(this);
        GuardedCall([binding] {
            TTaviroSettings &settings = GetSettings();
            binding->Remove(&settings, QStringLiteral("CodeCompletionEnabled"), &GetCompletionProposal(), QStringLiteral("Enabled"));
            binding->Remove(&settings, QStringLiteral("CodeTemplateEnabled"), &GetAutoComplete(), QStringLiteral("Enabled"));
            binding->Remove(&settings, QStringLiteral("CodeTemplates"), &GetAutoComplete(), QStringLiteral("Text"));
        });
    }
    // The editors' completion asks this model's databases no more.
    FCompletionNames.reset();
    // The open databases go first: the tab view models and the tree follow them.
    FTreeViewAdapter.reset();
    // From here on the methods that use the list without a test must not run, which is why hooks,
    // tasks and bindings went first.
    FMetadataList.reset();
    FActions.reset();
    FMainMenu.reset();
    FToolbarMenu.reset();
    FTreePopupMenu.reset();
    FMainDataPopupMenu.reset();
    FDataPopupMenu.reset();
    FSQLPopupMenu.reset();
    FSQLTabPopupMenu.reset();
    FTextPopupMenu.reset();
    FExtensionPopupMenu.reset();
    FViewModels.reset();
    FTypeMappings.reset();
    FFileAssociations.reset();
    FUpdateTimer.reset();
    FEditCommands.reset();
    FToolsCommands.reset();
    FOneInstance.reset();
}

void TTaviroMainViewModel::startSingleInstance()
{
    const bool single = GetSettings().GetSingleInstance();
    if (single) {
        FOneInstance = std::make_unique<TOneInstance>();
        FOneInstance->SetUseHaltToExit(true);
        // Connected before Init, so that a start reported as soon as this copy listens finds its
        // receiver. The parameters then take the same way as this program's own command line.
        connect(FOneInstance.get(), &TOneInstance::OnInstanceStarted, this,
                [this](const QStringList &params) { GuardedCall([&] { InstanceStarted(params); }); });
        // A later copy ends inside Init, before anything of it (the settings file included) is
        // written.
        FOneInstance->Init(AbsoluteCommandLine(FCommandLine));
    }
    trace(QStringLiteral("single instance ") + (single ? QStringLiteral("on") : QStringLiteral("off")));
    // This copy goes on: the splash made by the program's start shows while the window is built.
    if (auto splash = vmx::FindService<ISplashScreen>())
        splash->ShowSplash();
    trace(QStringLiteral("splash"));
}

// Settles which library is used at start-up and keeps three things in step: the setting,
// FSQLiteLibrary and the library really loaded.
void TTaviroMainViewModel::chooseAndLoadLibrary()
{
    TTaviroSettings &settings = GetSettings();
    const QString programFolder = GetProgramFolder();
    // Just the file name is stored, not the path. ResolveSQLiteLibrary joins it to the program's
    // folder again at each start, so the setting still holds after the program has moved.
    if (settings.GetSQLiteLibrary().isEmpty()) {
        QStringList libraries;
        GetSQLiteDrivers(programFolder, libraries, nullptr);
        if (!libraries.isEmpty())
            settings.SetSQLiteLibrary(QFileInfo(libraries.first()).fileName());
    }
    FSQLiteLibrary = settings.GetSQLiteLibrary();
    loadLibrary(ResolveSQLiteLibrary(FSQLiteLibrary, programFolder));
    // With an empty name the default has been tried already, and trying it again would bring
    // nothing new.
    if (!SQLite3Driver()->DriverLoaded() && !FSQLiteLibrary.isEmpty()) {
        // The library chosen earlier is gone or no longer loads. Without a library no database
        // opens, so the one the program would choose on a fresh install serves instead.
        const QString fallback = DefaultSQLiteLibraryName(programFolder);
        loadLibrary(fallback);
        // The message is only kept here; MainViewAfterInitialization shows it once the window is
        // ready. If the fallback does not load either, the setting keeps the user's choice.
        if (SQLite3Driver()->DriverLoaded()) {
            FLibraryFallbackMessage = QStringLiteral("The SQLite library \"%1\" could not be loaded. Taviro uses \"%2\" "
                                                     "instead; choose another library in Tools > Options.")
                                          .arg(FSQLiteLibrary, QFileInfo(fallback).fileName());
            // The default name is stored as an empty text, so the next start chooses afresh and
            // can take a library that has been added to the folder since.
            FSQLiteLibrary = QFileInfo(fallback).fileName() == QLatin1String(DefaultSQLiteLibrary)
                                 ? QString()
                                 : QFileInfo(fallback).fileName();
            settings.SetSQLiteLibrary(FSQLiteLibrary);
        }
    }
    trace(FDriverDescription);
}

// Nothing is returned: a caller that needs the outcome asks DriverLoaded. The flags and the
// description are refreshed after a failed load and for an empty path as well, so they describe
// what is loaded now.
void TTaviroMainViewModel::loadLibrary(const QString &path)
{
    if (!path.isEmpty())
        SQLite3Driver()->sqlite3drv_load_library(path);
    updateEncryptionSupport();
    UpdateDriverDescription();
}

// The driver is asked about encryption only while it is loaded. The second version implies the
// first flag: a library that supports just V2 sets both, one that supports just the older kind
// sets SupportsEncryption alone.
void TTaviroMainViewModel::updateEncryptionSupport()
{
    TSQLite3Driver *driver = SQLite3Driver();
    const bool loaded = driver->DriverLoaded();
    SetSupportsEncryption(loaded
                          && (driver->sqlite3drv_supports_encryption() || driver->sqlite3drv_supports_encryption_v2()));
    SetSupportsEncryptionV2(loaded && driver->sqlite3drv_supports_encryption_v2());
}

void TTaviroMainViewModel::notify(const char *propertyName)
{
    NotifyPropertyChanged(QLatin1String(propertyName));
}

// Stores and announces a value only if it differs, and returns whether it did, so a setter can tie
// further work to a real change. The field is written before the notice, so a listener that reads
// the property back gets the new value.
template <class T>
bool TTaviroMainViewModel::assign(T &field, const T &value, const char *propertyName)
{
    if (field == value)
        return false;
    field = value;
    notify(propertyName);
    return true;
}

// ---- texts

void TTaviroMainViewModel::SetDatabaseDescription(const QString &Value) { assign(FDatabaseDescription, Value, "DatabaseDescription"); }
void TTaviroMainViewModel::SetDatabaseOpen(bool Value) { assign(FDatabaseOpen, Value, "DatabaseOpen"); }
void TTaviroMainViewModel::SetItemDescription(const QString &Value) { assign(FItemDescription, Value, "ItemDescription"); }
void TTaviroMainViewModel::SetFileDescription(const QString &Value) { assign(FFileDescription, Value, "FileDescription"); }
void TTaviroMainViewModel::SetDriverDescription(const QString &Value) { assign(FDriverDescription, Value, "DriverDescription"); }
void TTaviroMainViewModel::SetQueryStatus(const QString &Value) { assign(FQueryStatus, Value, "QueryStatus"); }
void TTaviroMainViewModel::SetRecordNumberStatus(const QString &Value) { assign(FRecordNumberStatus, Value, "RecordNumberStatus"); }
void TTaviroMainViewModel::SetRowsAffectedStatus(const QString &Value) { assign(FRowsAffectedStatus, Value, "RowsAffectedStatus"); }

// ---- selection

void TTaviroMainViewModel::SetSelection(TVmxObjectListBase *Value)
{
    // The pointer is not compared with the old one: the same list can come back with other items
    // in it, and the actions have to follow those.
    FSelection = Value;
    RequestUpdateActions();
}

// The member is kept as a plain object pointer; the cast is valid because SetCurrentMetadata takes
// nothing but a TDLSQLiteMetadata.
TDLSQLiteMetadata *TTaviroMainViewModel::CurrentMetadata() const
{
    return static_cast<TDLSQLiteMetadata *>(FCurrentMetadata.data());
}

void TTaviroMainViewModel::SetCurrentMetadata(TDLSQLiteMetadata *Value)
{
    if (CurrentMetadata() == Value)
        return;
    FCurrentMetadata = Value;
    notify("CurrentMetadata");
    RequestUpdateActions();
    // The delay of 100 ms and the single queued call let the user run quickly through the tree
    // without the texts being built for each stop. SetCurrentObject queues the same method, so a
    // change of both still costs one update.
    if (FAsync)
        FAsync->DoAfter(this, &TTaviroMainViewModel::UpdateDescriptions, 100, toIfNotQueued);
}

void TTaviroMainViewModel::SetCurrentObject(QObject *Value)
{
    if (FCurrentObject.data() == Value)
        return;
    FCurrentObject = Value;
    notify("CurrentObject");
    RequestUpdateActions();
    if (FAsync)
        FAsync->DoAfter(this, &TTaviroMainViewModel::UpdateDescriptions, 100, toIfNotQueued);
}

void TTaviroMainViewModel::SetCurrentGrid(QObject *Value)
{
    if (FCurrentGrid.data() == Value)
        return;
    FCurrentGrid = Value;
    notify("CurrentGrid");
}

void TTaviroMainViewModel::SetIsGridEditing(bool Value)
{
    if (assign(FIsGridEditing, Value, "IsGridEditing"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetDblClickOpensRecordEditor(bool Value)
{
    assign(FDblClickOpensRecordEditor, Value, "DblClickOpensRecordEditor");
}

void TTaviroMainViewModel::SetSelectedViewModel(TViewModel *Value)
{
    if (FSelectedViewModel.data() == Value)
        return;
    FSelectedViewModel = Value;
    notify("SelectedViewModel");
    auto *sqlViewModel = qobject_cast<TTaviroSQLViewModel *>(Value);
    // The three texts are copies of the selected tab's own. For a tab that is not an SQL tab they
    // are emptied, so the actions do not go by the SQL of the tab just left.
    SetSQL(sqlViewModel ? sqlViewModel->SQL() : QString());
    SetSelectedSQL(sqlViewModel ? sqlViewModel->SelectedSQL() : QString());
    SetCurrentSQLLine(sqlViewModel ? sqlViewModel->CurrentSQLLine() : QString());
    // Ctrl+S belongs to this action only while an SQL tab is selected; for other tabs the shortcut
    // is cleared and the key is left free.
    if (TVmxAction *save = FActions->GetItemByName(QStringLiteral("acSaveSQLScript")))
        save->SetShortcut(sqlViewModel ? TShortCut(TShortCut::scCtrl | 'S') : TShortCut());
    // The setters above may have asked already. The pending flag makes all these requests one
    // update.
    RequestUpdateActions();
}

TDataSet *TTaviroMainViewModel::CurrentDataSet() const
{
    return static_cast<TDataSet *>(FCurrentDataSet.data());
}

// The hooks leave the old dataset before the new one is stored, so at most one dataset reports as
// the current one.
void TTaviroMainViewModel::SetCurrentDataSet(TDataSet *Value)
{
    TDataSet *previous = CurrentDataSet();
    if (previous == Value)
        return;
    if (previous)
        detachDataSet(previous);
    FCurrentDataSet = Value;
    // The position belonged to the previous dataset. Left standing, it would be shown for the new
    // one until that is first seen in browse state.
    FLastRecNo = 0;
    if (Value)
        attachDataSet(Value);
    notify("CurrentDataSet");
    RequestUpdateActions();
    if (FAsync)
        FAsync->DoLater(this, &TTaviroMainViewModel::UpdateRecordNumberStatus, toIfNotQueued);
}

// Wraps what each slot holds now and puts the hook in its place. Each call needs its
// detachDataSet: a second attach would wrap the first hook, and every event would reach the model
// twice.
void TTaviroMainViewModel::attachDataSet(TDataSet *dataSet)
{
    for (THookSlot slot : hookSlots(dataSet))
        dataSet->*slot = TDataSetHook{this, dataSet->*slot};
}

void TTaviroMainViewModel::detachDataSet(TDataSet *dataSet)
{
    for (THookSlot slot : hookSlots(dataSet)) {
        // The target is null when the slot is empty or holds some other handler. A hook that lies
        // beneath such a handler stays where it is, and its Owner pointer makes it harmless after
        // this model is gone.
        const auto *hook = (dataSet->*slot).target<TDataSetHook>();
        if (hook && hook->Owner == this) {
            // Taken out as a copy first, because the assignment to the slot destroys the hook, and
            // with it the Previous that would be read.
            TDataSet::TNotifyEvent previous = hook->Previous;
            dataSet->*slot = std::move(previous);
        }
    }
}

// Called for each event of the current dataset, which can be once per row while scrolling. It
// therefore only queues work, and both requests fold into calls already waiting. FDestroying is
// set before FAsync is freed, so the test also covers the use of FAsync below.
void TTaviroMainViewModel::dataSetChanged()
{
    if (FDestroying)
        return;
    try {
        RequestUpdateActions();
        FAsync->DoLater(this, &TTaviroMainViewModel::UpdateRecordNumberStatus, toIfNotQueued);
    } catch (...) {
        // A dataset event must never fail because the window's texts could not follow.
    }
}

// Returns the field only while its dataset still lists it. After the dataset has rebuilt its
// fields, the stored address matches none of them and the answer is null, although FCurrentField
// still holds the address.
TField *TTaviroMainViewModel::CurrentField() const
{
    const auto *dataSet = static_cast<const TDataSet *>(FCurrentFieldDataSet.data());
    if (!FCurrentField || !dataSet)
        return nullptr;
    // Compared by address only: a field the dataset no longer holds is never read.
    const TFields &fields = dataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i)
        if (fields.Fields(i) == FCurrentField)
            return FCurrentField;
    return nullptr;
}

void TTaviroMainViewModel::SetCurrentField(TField *Value)
{
    // The second half is for a field that has vanished: CurrentField and Value are then both null
    // while FCurrentField still holds an old address, and the setter has to go on to clear it and
    // send the notice.
    if (CurrentField() == Value && (Value || !FCurrentField))
        return;
    FCurrentField = Value;
    // Stored along with the field, because the field alone could not be asked for its dataset once
    // it may be gone.
    FCurrentFieldDataSet = Value ? Value->DataSet() : nullptr;
    notify("CurrentField");
    RequestUpdateActions();
}

TSQLiteExtensionInfo *TTaviroMainViewModel::CurrentExtension() const
{
    return static_cast<TSQLiteExtensionInfo *>(FCurrentExtension.data());
}

void TTaviroMainViewModel::SetCurrentExtension(TSQLiteExtensionInfo *Value)
{
    if (CurrentExtension() == Value)
        return;
    FCurrentExtension = Value;
    notify("CurrentExtension");
    RequestUpdateActions();
}

void TTaviroMainViewModel::SetSQL(const QString &Value)
{
    if (assign(FSQL, Value, "SQL"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetSelectedSQL(const QString &Value)
{
    if (assign(FSelectedSQL, Value, "SelectedSQL"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetCurrentSQLLine(const QString &Value)
{
    if (assign(FCurrentSQLLine, Value, "CurrentSQLLine"))
        RequestUpdateActions();
}

void TTaviroMainViewModel::SetDesignModified(bool Value)
{
    if (!assign(FDesignModified, Value, "DesignModified"))
        return;
    // When the design is no longer modified, the hint gives way to the ready text.
    SetQueryStatus(Value ? QStringLiteral("Modified - click apply to save changes.") : kReady);
    RequestUpdateActions();
}

void TTaviroMainViewModel::SetActiveControl(QObject *Value)
{
    if (FActiveControl.data() == Value)
        return;
    FActiveControl = Value;
    notify("ActiveControl");
    RequestUpdateActions();
}

void TTaviroMainViewModel::SetLastPopupTab(QObject *Value)
{
    if (FLastPopupTab.data() == Value)
        return;
    FLastPopupTab = Value;
    notify("LastPopupTab");
    // Done at once and not queued: the tab's popup menu is about to appear and needs its actions
    // enabled before it is drawn.
    UpdateActions();
}

// ---- mirrored settings

void TTaviroMainViewModel::SetSQLiteLibrary(const QString &Value)
{
    // Switching the library takes a strict order: ask the user, note what is open, close it all,
    // load, register the extensions, open again and select the former item. The requests for
    // change that end early are those for the same name, for a file that is not there and for the
    // library already loaded.
    if (Value == FSQLiteLibrary)
        return;
    const QString path = ResolveSQLiteLibrary(Value, GetProgramFolder());
    // A path has to name an existing file, or nothing changes. A bare name cannot be tested here,
    // as the system's loader decides where to look for it.
    if (path.isEmpty() || (path.contains(u'/') && !QFileInfo(path).isFile()))
        return;
    // A choice of the library that is loaded already (on a fresh install the only one offered)
    // is no switch: nothing closes for it.
    if (isLoadedLibrary(path)) {
        // Just the name changes, for example from an empty one to the file name of the library
        // that the empty one had chosen.
        FSQLiteLibrary = Value;
        notify("SQLiteLibrary");
        return;
    }
    const ProcScope scope = TLogging::BeginProc(QStringLiteral("TTaviroMainViewModel.SetSQLiteLibrary"));

    // The databases close for the switch. What cannot be opened again is lost with them, which
    // the user agrees to first; then pending edits and open transactions are settled. No or
    // Cancel keeps the library that is loaded.
    bool canSwitch = true;
    try {
        bool losesData = false;
        // The loop ends at the first database that would lose data, as one is enough to ask the
        // question.
        for (int i = 0; i < FMetadataList->Count() && !losesData; ++i)
            if (TDLSQLiteDatabaseExt *db = FMetadataList->Database(FMetadataList->Items(i)))
                losesData = db->HoldsDataOfThisProcessOnly();
        if (losesData)
            canSwitch = MessageDlg(QStringLiteral("Switching the SQLite library closes every database: in-memory "
                                                  "databases and temporary objects will be lost. Continue?"),
                                   TMsgDlgType::mtConfirmation, mbYes | mbNo)
                        == mrYes;
        // Each question is put only if the one before was agreed to. Edits come before
        // transactions because posting an edit writes into the transaction that the next question
        // commits or rolls back.
        canSwitch = canSwitch && queryPendingEdits() && queryTransactions();
    } catch (...) {
        // A failure while asking or settling counts as a refusal, so the databases stay open with
        // the old library.
        canSwitch = false;
        HandleCurrentException();
    }
    if (!canSwitch) {
        // FSQLiteLibrary still holds the old name here. Writing it back keeps the settings in step
        // with the library that is loaded, and should it come back to this setter, the first test
        // ends the call.
        GetSettings().SetSQLiteLibrary(FSQLiteLibrary);
        return;
    }

    FSQLiteLibrary = Value;
    QString aliasName, itemName;
    // The selection is taken by name, since the objects themselves do not outlast the closing of
    // their database.
    FMetadataList->GetCurrentItemName(aliasName, itemName);
    const std::vector<TRememberedDatabase> databases = rememberOpenDatabases();
    std::vector<std::pair<QString, QString>> autoExtensions;
    // The registered extensions are copied out before the switch and registered again with the new
    // library. A driver that is not of this class keeps no such list, and nothing is carried over.
    if (auto *driver = dynamic_cast<TSQLite3DriverHackExtensions *>(SQLite3Driver())) {
        const TExtensionList &list = driver->AutoExtensions();
        for (int i = 0; i < list.Count(); ++i)
            autoExtensions.emplace_back(list.Items(i)->FileName, list.Items(i)->EntryPoint);
    }
    // The connections belong to the library that opened them, so all have to be closed before
    // another one takes its place.
    FMetadataList->CloseAllDatabases();
    loadLibrary(path);
    // Comes before the databases are opened again, because SQLite runs automatic extensions when a
    // connection opens and not on those open already. Each is guarded, so one that fails does not
    // hold back the rest.
    for (const auto &[fileName, entryPoint] : autoExtensions)
        GuardedCall([&] { SQLite3Driver()->sqlite3drv_auto_load_extension(fileName, entryPoint); });
    reopenDatabases(databases);
    notify("SQLiteLibrary");
    RequestUpdateActions();
    // Last, as the names can be found only after the databases are open again.
    FMetadataList->SelectItem(aliasName, itemName);
}

// Reads from the live connections whatever reopenDatabases needs, so it has to run before they are
// closed. An entry of the list without a connection is left out.
std::vector<TTaviroMainViewModel::TRememberedDatabase> TTaviroMainViewModel::rememberOpenDatabases() const
{
    std::vector<TRememberedDatabase> result;
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteDatabaseExt *db = FMetadataList->Database(FMetadataList->Items(i));
        if (!db)
            continue;
        TRememberedDatabase item;
        item.FileName = db->FileName();
        item.Alias = db->AliasName();
        item.Key = db->EncryptionKeys(QStringLiteral("main"));
        item.ReadOnly = db->OpenReadOnly();
        item.Layout = FMetadataList->GetLayout(item.Alias);
        QStringList names, entries;
        db->GetDatabaseNames(names);
        db->GetDatabases(entries);
        // The two lists run side by side, and the shorter one sets the limit. An entry is the
        // name, one separator and the file: for the name "aux" the file begins at position 4,
        // after three letters and the separator.
        for (int j = 0; j < names.size() && j < entries.size(); ++j) {
            const QString &name = names.at(j);
            if (SameTextAscii(name, QLatin1StringView("main")) || SameTextAscii(name, QLatin1StringView("temp")))
                continue;
            item.Attached.push_back({name, entries.at(j).mid(name.size() + 1), db->EncryptionKeys(name)});
        }
        result.push_back(std::move(item));
    }
    return result;
}

void TTaviroMainViewModel::reopenDatabases(const std::vector<TRememberedDatabase> &databases)
{
    for (const TRememberedDatabase &item : databases) {
        // One guard for each database: an error is shown and the next database is still opened.
        // Within a database the first attachment that fails ends the attaching of those after it.
        GuardedCall([&] {
            FMetadataList->OpenDatabase(item.FileName, item.Alias, item.ReadOnly, item.Key);
            // An empty layout means that none was stored, and the opened database keeps the one it
            // has.
            if (!item.Layout.isEmpty())
                FMetadataList->SetLayout(item.Alias, item.Layout);
            // The opened database is current: an in-memory one has no name to find it by.
            TDLSQLiteDatabaseExt *db = FMetadataList->Database(FMetadataList->CurrentMetadata());
            if (!db)
                return;
            for (const auto &attached : item.Attached)
                db->Attach(attached.FileName, attached.Alias, attached.Key);
        });
    }
}

// Switching the order on sorts the list at once; switching it off leaves the databases where they
// are, as the former order is not kept.
void TTaviroMainViewModel::SetSortDatabases(bool Value)
{
    FSortDatabases = Value;
    if (Value)
        FMetadataList->AlphaSort();
}

void TTaviroMainViewModel::SetCellSelect(bool Value)
{
    if (!assign(FCellSelect, Value, "CellSelect"))
        return;
    // The caption names what the command will do next, not the mode that is on now.
    if (TVmxAction *toggle = FActions->GetItemByName(QStringLiteral("acToggleCellSelect")))
        toggle->SetCaption(Value ? QStringLiteral("Switch to Row Select Mode") : QStringLiteral("Switch to Cell Select Mode"));
}

void TTaviroMainViewModel::SetShowImages(bool Value) { assign(FShowImages, Value, "ShowImages"); }

// This value, ThumbTracking and TabWidth have no field in the model. They are read from and
// written to process-wide values, so a change made elsewhere is seen by the getter but sends no
// notice from here.
int TTaviroMainViewModel::MaxBlobSize() const { return vmx::MaxBlobSize; }

void TTaviroMainViewModel::SetMaxBlobSize(int Value)
{
    if (vmx::MaxBlobSize == Value)
        return;
    vmx::MaxBlobSize = Value;
    notify("MaxBlobSize");
}

bool TTaviroMainViewModel::ThumbTracking() const { return vmx::GridThumbTracking(); }

void TTaviroMainViewModel::SetThumbTracking(bool Value)
{
    if (vmx::GridThumbTracking() == Value)
        return;
    vmx::SetGridThumbTracking(Value);
    notify("ThumbTracking");
}

int TTaviroMainViewModel::TabWidth() const { return IndentWidth; }

void TTaviroMainViewModel::SetTabWidth(int Value)
{
    if (IndentWidth == Value)
        return;
    IndentWidth = Value;
    notify("TabWidth");
}

// The process-wide switches are set even for the value already held: the field may have been
// set while something else changed the switches.
void TTaviroMainViewModel::SetCapitalization(TCapitalization Value)
{
    FCapitalization = Value;
    // Any value other than cpLowerCase gives upper case.
    const TCaseSwitch letterCase = Value == cpLowerCase ? csLower : csUpper;
    KeywordCase = letterCase;
    FunctionCase = letterCase;
}

void TTaviroMainViewModel::SetQuoteChars(TQuoteChars Value)
{
    FQuoteChars = Value;
    // The text holds two characters, the opening quote and the closing one.
    SetIdentifierQuotes(Value == qcDoubleQuotes ? QStringLiteral("\"\"") : QStringLiteral("[]"));
}

storage::TTimeType TTaviroMainViewModel::TimeType() const { return StorageSettings().DefaultTimeType; }

void TTaviroMainViewModel::SetTimeType(storage::TTimeType Value)
{
    // assign gets a reference into the process-wide storage settings, so the default itself is
    // changed and there is no copy in the model to keep in step. The two setters below work alike.
    assign(StorageSettings().DefaultTimeType, Value, "TimeType");
}

storage::TNumTimeType TTaviroMainViewModel::NumTimeType() const { return StorageSettings().DefaultNumTimeType; }

void TTaviroMainViewModel::SetNumTimeType(storage::TNumTimeType Value)
{
    assign(StorageSettings().DefaultNumTimeType, Value, "NumTimeType");
}

storage::TGuidType TTaviroMainViewModel::GuidType() const { return StorageSettings().DefaultGuidType; }

void TTaviroMainViewModel::SetGuidType(storage::TGuidType Value)
{
    assign(StorageSettings().DefaultGuidType, Value, "GuidType");
}

void TTaviroMainViewModel::SetHorzAlignment(uisettings::TVmxHorzAlignment Value) { assign(FHorzAlignment, Value, "HorzAlignment"); }
void TTaviroMainViewModel::SetVertAlignment(uisettings::TVmxVertAlignment Value) { assign(FVertAlignment, Value, "VertAlignment"); }
void TTaviroMainViewModel::SetSupportsEncryption(bool Value) { assign(FSupportsEncryption, Value, "SupportsEncryption"); }
void TTaviroMainViewModel::SetSupportsEncryptionV2(bool Value) { assign(FSupportsEncryptionV2, Value, "SupportsEncryptionV2"); }

void TTaviroMainViewModel::SetTypeMappings(TDLTypeMappingsExt *Value)
{
    // The list given is copied, not kept, so it stays the caller's. An equal list ends here, which
    // spares every open database a refresh.
    if (!Value || Value == FTypeMappings.get() || sameTypeMappings(*Value, *FTypeMappings))
        return;
    FTypeMappings->BeginUpdate();
    // EndUpdate has to follow BeginUpdate on both ways out, or the list would stay in its updating
    // state after an error.
    try {
        FTypeMappings->Assign(*Value);
        FTypeMappings->Sort();
    } catch (...) {
        FTypeMappings->EndUpdate();
        throw;
    }
    FTypeMappings->EndUpdate();
    // The current item is noted by name and selected again at the end, as its object may not
    // survive the refresh of its database.
    QString aliasName, itemName;
    FMetadataList->GetCurrentItemName(aliasName, itemName);
    TDLTypeMappings mappings;
    FTypeMappings->AssignTo(mappings);
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteMetadata *metadata = FMetadataList->Items(i);
        if (TDLSQLiteDatabaseExt *db = FMetadataList->Database(metadata)) {
            // The mappings are set before the refresh, so that the schema is read with the new
            // ones.
            db->SetTypeMappings(mappings);
            metadata->Refresh();
        }
    }
    FMetadataList->SelectItem(aliasName, itemName);
    // Sent after all databases have been refreshed and the selection is back, so a listener finds
    // the finished state.
    FOnTypeMappingsChanged.Invoke(this);
}

void TTaviroMainViewModel::SetFileAssociations(TFileAssociationList *Value)
{
    if (!Value || Value == FFileAssociations.get())
        return;
    const ProcScope scope = TLogging::BeginProc(QStringLiteral("TTaviroMainViewModel.SetFileAssociations"));
    // The model's own copy is brought up to date even if the test below finds nothing to write.
    FFileAssociations->CopyFrom(*Value);
    // The desktop's files are written only for a real change: starting the program must not
    // rewrite the user's MIME and desktop files each time.
    TFileAssociationList installed;
    // Reads what the desktop has now. Just the sets of selected extensions are compared, so
    // another order of the list is no change.
    installed.Refresh();
    if (selectedExtensions(installed) == selectedExtensions(*Value))
        return;
    installed.CopyFrom(*Value);
    installed.Apply();
}

// ---- derived

void TTaviroMainViewModel::RequestUpdateActions()
{
    // Selecting another tab can call this four times in a row; the first call queues UpdateActions
    // and the others return here. UpdateActions clears the flag. During destruction, or without
    // FAsync, nothing is queued.
    if (FAsyncEnableActionsPending || !FAsync || FDestroying)
        return;
    FAsyncEnableActionsPending = true;
    FAsync->DoLater(this, &TTaviroMainViewModel::UpdateActions);
}

void TTaviroMainViewModel::UpdateDescriptions()
{
    UpdateItemDescription();
    UpdateDatabaseDescription();
}

void TTaviroMainViewModel::UpdateDatabaseDescription()
{
    TDLSQLiteMetadata *metadata = CurrentMetadata();
    // Metadata whose connection is gone is described just like no database at all.
    TDLSQLiteDatabaseExt *db = metadata ? metadata->Database() : nullptr;
    SetDatabaseOpen(db != nullptr);
    if (!db) {
        SetDatabaseDescription(QStringLiteral("No database"));
        SetFileDescription(QString());
        return;
    }
    QString description = QStringLiteral("Database: ") + db->AliasName();
    // The reason comes back as a text, and an empty one means that the main database can be
    // written.
    if (!WhyReadOnly(*db, QStringLiteral("main")).isEmpty())
        description += QStringLiteral(" (read-only)");
    SetDatabaseDescription(description);
    const QString fileName = db->FileName();
    SetFileDescription(QStringLiteral("File: ")
                       + (fileName.compare(QLatin1String(":memory:"), Qt::CaseInsensitive) == 0 ? QStringLiteral("<none>")
                                                                                                 : fileName));
}

// An object of any other class, or none, gives an empty text: qobject_cast returns null for a null
// object, so no separate test is needed.
void TTaviroMainViewModel::UpdateItemDescription()
{
    QObject *object = CurrentObject();
    if (auto *table = qobject_cast<TBaseTableInfo *>(object))
        SetItemDescription(QStringLiteral("Table: ") + table->Name());
    else if (auto *view = qobject_cast<TBaseViewInfo *>(object))
        SetItemDescription(QStringLiteral("View: ") + view->Name());
    else if (auto *virtualTable = qobject_cast<TSQLiteVirtualTableInfo *>(object))
        SetItemDescription(QStringLiteral("Virtual Table: ") + virtualTable->Name());
    else
        SetItemDescription(QString());
}

void TTaviroMainViewModel::UpdateDriverDescription()
{
    TSQLite3Driver *driver = SQLite3Driver();
    SetDriverDescription(kLibraryCaption + QStringLiteral(": ")
                         + (driver->DriverLoaded() ? driver->GetDescription() : QStringLiteral("<none>")));
}

void TTaviroMainViewModel::UpdateRecordNumberStatus()
{
    auto *dataSet = dynamic_cast<TDLSQLDataSet *>(CurrentDataSet());
    // Without an open SQL result there is no record to number, and results shown as text have no
    // current row either.
    if (!dataSet || !dataSet->Active() || GetVmxUISettings()->GetShowResults() == uisettings::srText) {
        SetRecordNumberStatus(QString());
        return;
    }
    // A new record is a row of its own in the grid, where the cursor stood (before the record
    // it stood on): it counts among the rows, at the place of that record. An empty result
    // has no record to stand on.
    const bool inserting = dataSet->State() == dsInsert;
    // With the cursor on record 5 of 10, an insert shows "Record 5 of 11": the remembered 5, and
    // 10 plus the new row. In an empty result FLastRecNo is 0, so the insert shows "Record 1 of
    // 1". FLastRecNo is renewed only in browse state; while a record is edited the last number
    // seen there stays.
    int recNo = 0;
    if (inserting)
        recNo = std::max(1, FLastRecNo);
    else if (dataSet->State() == dsBrowse)
        recNo = FLastRecNo = std::max(0, dataSet->RecNo());
    else
        recNo = FLastRecNo;
    const int added = inserting ? 1 : 0;
    // The last rows read before the rows were counted: neither number is known yet.
    if (!dataSet->RowsNumbered())
        SetRecordNumberStatus(QStringLiteral("Record ? of ? (rows not yet counted)"));
    else if (dataSet->ValidRecordCount())
        SetRecordNumberStatus(QStringLiteral("Record %1 of %2").arg(recNo).arg(dataSet->RecordCount() + added));
    else
        SetRecordNumberStatus(
            QStringLiteral("Record %1 of at least %2").arg(recNo).arg(dataSet->LastRecNo() + added));
}

void TTaviroMainViewModel::SetReadyStatus() { SetQueryStatus(kReady); }

namespace {

// Counts by class, so objects of a derived class count as well. No selection gives 0.
template <class Kind>
int countSelected(const TVmxObjectListBase *selection)
{
    int count = 0;
    if (selection)
        for (int i = 0; i < selection->GetCount(); ++i)
            if (qobject_cast<Kind *>(selection->GetItem(i)))
                ++count;
    return count;
}

} // namespace

int TTaviroMainViewModel::SelectedTableCount() const { return countSelected<TBaseTableInfo>(Selection()); }
int TTaviroMainViewModel::SelectedVirtualTableCount() const { return countSelected<TSQLiteVirtualTableInfo>(Selection()); }
int TTaviroMainViewModel::SelectedViewCount() const { return countSelected<TBaseViewInfo>(Selection()); }

// Selected items of other classes are not part of the sum, so it can be smaller than the number of
// items in the selection.
int TTaviroMainViewModel::SelectedObjectCount() const
{
    return SelectedTableCount() + SelectedVirtualTableCount() + SelectedViewCount();
}

// Every connection lists its main database, and temp may be listed too; neither was attached by
// the user. The names main, temp and aux give 1. No connection gives 0.
int TTaviroMainViewModel::CountAttachedDatabases(const TDLSQLiteDatabase *Connection)
{
    if (!Connection)
        return 0;
    QStringList names;
    Connection->GetDatabaseNames(names);
    int count = 0;
    for (const QString &name : names)
        if (!SameTextAscii(name, QLatin1StringView("main")) && !SameTextAscii(name, QLatin1StringView("temp")))
            ++count;
    return count;
}

// The schema in front is split off and dropped: for "SELECT * FROM aux.t" the result is "t".
QString TTaviroMainViewModel::FirstTableName(const QString &SQL)
{
    QString schema, name;
    SplitObjectName(TSQLiteParser::GetParser(SQL)->GetFirstTableName(), schema, name);
    return name;
}

// ---- start-up and shut-down

void TTaviroMainViewModel::MainViewAfterInitialization(QObject *)
{
    if (!FLibraryFallbackMessage.isEmpty())
        GuardedCall([this] {
            // The exchange empties the member as it hands over the text, so the warning appears
            // once.
            MessageDlg(std::exchange(FLibraryFallbackMessage, QString()), TMsgDlgType::mtWarning, mbOK);
        });
    // Comes before the databases are restored, since automatic extensions take effect on
    // connections opened after they were registered.
    GuardedCall([this] { LoadAutoExtensions(); });
    GuardedCall([this] { ReopenSQLFiles(); });
    if (GetSettings().GetRememberOpenDatabases())
        RestoreOpenDatabases();
}

void TTaviroMainViewModel::MainViewAfterLoadSettings(QObject *)
{
    OpenCommandLine();
    SetReadyStatus();
}

void TTaviroMainViewModel::OpenCommandLine()
{
    OpenCommandLineFile(FCommandLine);
}

void TTaviroMainViewModel::OpenCommandLineFile(const QStringList &Params)
{
    // Just a single parameter is taken as a file to open; none or several do nothing.
    if (Params.size() != 1)
        return;
    const QString &fileName = Params.first();
    // A name that is not there yet is a new database, as the SQLite shell takes it; a folder
    // that is not there either is said.
    if (!QFileInfo::exists(fileName) && !QFileInfo(fileName).isSymLink()) {
        // A link whose target is missing does not count as a new database, although exists() is
        // false for it: the symlink test sends it on to the check below, which reports it.
        GuardedCall([&] { FFileCommands->NewDatabase(fileName); });
        return;
    }
    if (!QFileInfo(fileName).isFile()) {
        // Thrown inside the guard so that it is shown in the same way as the other failures of
        // opening a file.
        GuardedCall([&] { throw EFileError(QStringLiteral("Not a database file: ") + QFileInfo(fileName).absoluteFilePath()); });
        return;
    }
    if (TDLSQLiteMetadata *open = FMetadataList->GetMetadata(fileName)) {
        // A file that is open already is made current instead of being opened a second time.
        FMetadataList->SetCurrentMetadata(open);
        return;
    }
    GuardedCall([&] { OpenDatabase(fileName, QString(), false); });
}

void TTaviroMainViewModel::InstanceStarted(const QStringList &Params) { OpenCommandLineFile(Params); }

void TTaviroMainViewModel::SilentUpdateCheck()
{
    // 0 days turns the silent check off.
    const int days = GetSettings().GetCheckUpdateDays();
    if (days == 0)
        return;
    // Now can be set to supply another clock; without it the system's time is used.
    const QDateTime now = Now ? Now() : QDateTime::currentDateTime();
    const QDateTime last = vmx::LastUpdateCheck();
    // Never checked counts from the calendar's day zero, as the stored 0 did.
    const QDateTime from = last.isValid() ? last : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    // 86400000 is the number of milliseconds in a day. With a setting of 7, a check 6.9 days ago
    // ends here and one 7.5 days ago goes on; exactly 7 days is not yet enough. A program that was
    // never checked is tens of thousands of days behind and goes on.
    const double elapsedDays = double(from.msecsTo(now)) / 86400000.0;
    if (double(days) >= elapsedDays)
        return;
    if (StartSilentUpdateCheck)
        StartSilentUpdateCheck();
    else
        CheckForUpdates(true, TUpdateInfo());
}

std::vector<TTaviroSQLViewModel *> TTaviroMainViewModel::sqlViewModels() const
{
    return FSQLTabCommands->SQLTabs();
}

// The folder has to end with a separator, as none is added here. For 3 the result ends in
// "Settings/Query_3.sql".
QString TTaviroMainViewModel::GetAutoSaveFileName(int N)
{
    return GetUserDataFolder() + QStringLiteral("Settings/Query_") + QString::number(N) + QStringLiteral(".sql");
}

// Only tabs without a file take a number, in tab order: a.sql, unnamed, b.sql, unnamed gives
// a.sql, Query_1.sql, b.sql, Query_2.sql. The two saving methods below count in the same way, so
// that texts and names match.
QStringList TTaviroMainViewModel::GetSQLFileList() const
{
    QStringList list;
    int unnamed = 0;
    for (TTaviroSQLViewModel *sql : sqlViewModels())
        list.append(sql->FileName().isEmpty() ? GetAutoSaveFileName(++unnamed) : sql->FileName());
    return list;
}

bool TTaviroMainViewModel::HasModifiedSQLFiles() const
{
    for (TTaviroSQLViewModel *sql : sqlViewModels())
        if (!sql->Saved())
            return true;
    return false;
}

// The lists are compared in order, so a tab that moved counts as a change just like one opened or
// closed.
bool TTaviroMainViewModel::SQLFileListChanged() const
{
    return GetSQLFileList().join(u'\n') != GetSettings().GetSQLFiles().join(u'\n');
}

// The save stands before "&& result", so it is carried out even after an earlier one failed; one
// failure makes the result false but does not keep the other tabs from being written. Tabs without
// a file are written even if unmodified, because their number may have passed to them from another
// tab.
bool TTaviroMainViewModel::SaveModifiedSQLFiles()
{
    bool result = true;
    int unnamed = 0;
    for (TTaviroSQLViewModel *sql : sqlViewModels()) {
        if (sql->FileName().isEmpty())
            result = sql->SaveAs(GetAutoSaveFileName(++unnamed)) && result;
        else if (!sql->Saved())
            result = sql->Save() && result;
    }
    return result;
}

// Chooses the same tabs and numbers as SaveModifiedSQLFiles but hands the texts to the writer
// thread, so no result comes back. The destructor waits for that queue.
void TTaviroMainViewModel::QueueModifiedSQLFiles()
{
    int unnamed = 0;
    for (TTaviroSQLViewModel *sql : sqlViewModels()) {
        if (sql->FileName().isEmpty())
            sql->SaveAsQueued(GetAutoSaveFileName(++unnamed));
        else if (!sql->Saved())
            sql->SaveAsQueued(sql->FileName());
    }
}

// Silent, the files are written on the writer thread: a disk busy with other work would hold
// the window up for seconds at each sync.
void TTaviroMainViewModel::AutoSaveSQLFiles(bool Silent)
{
    try {
        if (!GetSettings().GetAutoSaveFiles())
            return;
        bool changed = false;
        // The texts go before the list that names them, and the settings are written only if one
        // of the two has changed.
        if (HasModifiedSQLFiles()) {
            if (Silent)
                QueueModifiedSQLFiles();
            else
                SaveModifiedSQLFiles();
            changed = true;
        }
        if (SQLFileListChanged()) {
            StoreSQLFileList();
            changed = true;
        }
        if (changed) {
            if (Silent)
                QueueSaveSettings();
            else
                SaveSettings();
        }
    } catch (...) {
        // A silent save runs from the timer or at the start of a query and must disturb neither;
        // the other callers get the error.
        if (!Silent)
            throw;
    }
}

void TTaviroMainViewModel::QueryStarted(QObject *)
{
    // The texts are handed over for saving before the statement runs, so what the user has just
    // typed does not depend on how the run ends.
    AutoSaveSQLFiles(true);
    RequestUpdateActions();
}

void TTaviroMainViewModel::QueryStopped(QObject *)
{
    RequestUpdateActions();
}

// A null argument means all databases. With one given, a dataset that is not a TDLSQLDataSet is
// left out, because its database cannot be told.
std::vector<TDataSet *> TTaviroMainViewModel::editingDataSets(const TDLSQLiteDatabase *only) const
{
    std::vector<TDataSet *> result;
    for (int i = 0; i < FViewModels->Count(); ++i) {
        TViewModel *viewModel = FViewModels->Items(i);
        TDataSet *dataSet = nullptr;
        if (auto *sql = qobject_cast<TTaviroSQLViewModel *>(viewModel))
            dataSet = sql->DataSetObject() ? qobject_cast<TDataSet *>(sql->DataSetObject()) : nullptr;
        else if (auto *data = qobject_cast<TTaviroDataViewModel *>(viewModel))
            dataSet = data->DataSetObject();
        if (!dataSet || !dataSet->EditPending())
            continue;
        const auto *sqlDataSet = dynamic_cast<const TDLSQLDataSet *>(dataSet);
        if (!only || (sqlDataSet && sqlDataSet->Database() == only))
            result.push_back(dataSet);
    }
    return result;
}

// Returns false only if the user cancels. The 1 at the end is the answer taken when nobody is
// there: do not apply. An edit that cannot be posted throws, and the caller decides what follows.
bool TTaviroMainViewModel::queryPendingEdits(const TDLSQLiteDatabase *only)
{
    const std::vector<TDataSet *> editing = editingDataSets(only);
    if (editing.empty())
        return true;
    switch (askBeforeClose(QStringLiteral("Pending changes"), QStringLiteral("Apply pending changes?"),
                           {QStringLiteral("Apply"), QStringLiteral("Do not apply"), QStringLiteral("Cancel")}, 1)) {
    case 0:
        for (TDataSet *dataSet : editing)
            dataSet->PostPendingEdit();
        return true;
    case 1:
        // A database that closes would otherwise post what the user chose to drop.
        if (only)
            for (TDataSet *dataSet : editing)
                dataSet->CancelPendingEdit();
        return true;
    default:
        return false;
    }
}

// Works like queryPendingEdits, with Rollback as the answer when nobody is there. The databases
// are collected before the question, and the connection is tested before it is asked about its
// transaction.
bool TTaviroMainViewModel::queryTransactions(const TDLSQLiteDatabase *only)
{
    std::vector<TDLSQLiteDatabaseExt *> open;
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteDatabaseExt *db = FMetadataList->Database(FMetadataList->Items(i));
        if (db && (!only || db == only) && db->Connected() && db->InTransaction())
            open.push_back(db);
    }
    if (open.empty())
        return true;
    switch (askBeforeClose(QStringLiteral("Active transaction"), QStringLiteral("Commit or rollback active transactions?"),
                           {QStringLiteral("Commit"), QStringLiteral("Rollback"), QStringLiteral("Cancel")}, 1)) {
    // Each served as the menu's commands are: a large change takes seconds to write or undo.
    case 0:
        for (TDLSQLiteDatabaseExt *db : open)
            TTransactionCommands::EndTransaction(*db, true);
        return true;
    case 1:
        for (TDLSQLiteDatabaseExt *db : open)
            TTransactionCommands::EndTransaction(*db, false);
        return true;
    default:
        return false;
    }
}

bool TTaviroMainViewModel::endRuns(const TDLSQLiteDatabase *only)
{
    // Each wait serves the window, and what it serves may close tabs.
    std::vector<QPointer<TTaviroSQLViewModel>> tabs;
    for (TTaviroSQLViewModel *sql : sqlViewModels())
        tabs.emplace_back(sql);
    // The pointer turns null if its tab was closed during an earlier wait, and the run is looked
    // up anew, as it may have ended in the meantime.
    for (const QPointer<TTaviroSQLViewModel> &sql : tabs)
        if (sql && sql->RunDatabase() && (!only || sql->RunDatabase() == only))
            sql->EndRunServed();
    return true;
}

// Differs from endRuns in that it lets each run come to its end instead of ending it. Tabs without
// a run are passed over.
void TTaviroMainViewModel::waitForRuns()
{
    std::vector<QPointer<TTaviroSQLViewModel>> tabs;
    for (TTaviroSQLViewModel *sql : sqlViewModels())
        tabs.emplace_back(sql);
    for (const QPointer<TTaviroSQLViewModel> &sql : tabs)
        if (sql && sql->RunDatabase())
            sql->WaitForRunServed();
}

bool TTaviroMainViewModel::queryUnsavedFiles()
{
    const bool modified = HasModifiedSQLFiles();
    if (!modified && !SQLFileListChanged())
        return true;
    bool canClose = true;
    // With automatic saving on there is no question, but a save that fails returns false and keeps
    // the window open. Without it, a mere change of the list asks nothing either.
    if (GetSettings().GetAutoSaveFiles()) {
        canClose = SaveModifiedSQLFiles();
    } else if (modified) {
        switch (askBeforeClose(QStringLiteral("Unsaved files"), QStringLiteral("Save all modified files?"),
                               {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")}, 1)) {
        case 0:
            canClose = SaveModifiedSQLFiles();
            break;
        case 1:
            break;
        default:
            return false;
        }
    }
    // The list is compared again after the saving, as that can have given tabs a file. It is not
    // stored if the window stays open.
    if (canClose && SQLFileListChanged())
        StoreSQLFileList();
    return canClose;
}

// A failing post, commit or save is shown and the window stays open: what it held is still
// there for the user to look at.
void TTaviroMainViewModel::ViewCloseQuery(QObject *, bool &CanClose)
{
    // Each step runs only while CanClose is still true, so the first refusal ends the questions.
    try {
        // A termination that came during a run stops the run before anything else: the
        // transaction its script began is rolled back next, and the rollback would wait for the
        // handle that the running statement holds, with nobody there to press Stop.
        if (CanClose && closingUnattended())
            endRuns();
        // The user's close waits for the runs going, which the user may stop meanwhile: a long
        // write is not dropped unasked, and nothing below waits for the handle it holds.
        if (CanClose)
            waitForRuns();
        if (CanClose)
            CanClose = queryPendingEdits();
        if (CanClose)
            CanClose = queryTransactions();
        if (CanClose)
            CanClose = queryUnsavedFiles();
    } catch (...) {
        if (closingUnattended()) {
            // Nobody would see a message, and the window must not stay for it: the databases
            // close without what was not committed, as they would if the session killed us.
            LogExceptionReport(DescribeCurrentException());
            // CanClose is still true here: the steps run only while it is, and one that throws
            // does not get as far as assigning it.
            return;
        }
        CanClose = false;
        HandleCurrentException();
    }
}

void TTaviroMainViewModel::CommitSessionData()
{
    const std::vector<TTaviroSQLViewModel *> tabs = sqlViewModels();
    const bool running =
        std::any_of(tabs.begin(), tabs.end(), [](const TTaviroSQLViewModel *sql) { return sql->Executing(); });
    // Set off before the saving below, so the run can be ending while the texts are written.
    if (running)
        RequestTermination();
    // The run is not waited for: its end closes the window, and a loop turned here would free
    // this model under our feet. The texts it was given are in the tabs already.
    // A failure is only logged: a message would hold up the log-out, and the rest is kept still.
    const auto logged = [](const auto &step) {
        try {
            step();
        } catch (...) {
            LogExceptionReport(DescribeCurrentException());
        }
    };
    // Not silent, so that the files are written here and not queued, and a failure reaches the
    // log. Each step is guarded by itself, so one that fails does not cost the others.
    logged([this] { AutoSaveSQLFiles(false); });
    logged([this] { StoreAutoExtensions(); });
    // Remembering reads the connections, which a statement may hold: the list stored at its last
    // change stands then.
    if (!running && GetSettings().GetRememberOpenDatabases())
        logged([this] { StoreOpenDatabases(); });
    // Last, as it writes to disk what the steps above have put into the settings.
    SaveSettingsAtExit(GetSettings(), UserSettingsFileName());
}

// One tab whose run was ended by a termination is enough to make the whole close unattended; from
// then on the questions take their fixed answers.
bool TTaviroMainViewModel::closingUnattended() const
{
    const std::vector<TTaviroSQLViewModel *> tabs = sqlViewModels();
    return std::any_of(tabs.begin(), tabs.end(), [](const TTaviroSQLViewModel *sql) { return sql->EndedByTermination(); });
}

int TTaviroMainViewModel::askBeforeClose(const QString &caption, const QString &prompt, const QStringList &choices,
                                         int unattended)
{
    return closingUnattended() ? unattended : askOption(caption, prompt, choices);
}

void TTaviroMainViewModel::ViewClose(QObject *)
{
    // The window is still handling its own close when this is called, so the model is freed later,
    // from the event loop.
    deleteLater();
}

void TTaviroMainViewModel::ViewDestroy(QObject *) {}

void TTaviroMainViewModel::TreePopupMenuPopup(QObject *)
{
    // Set before the update, which reads it through MainActionStateOf. The update is not queued,
    // because the menu opens right after this.
    FTreePopupMenuVisible = true;
    UpdateActions();
}

void TTaviroMainViewModel::TreePopupMenuCloseUp(QObject *)
{
    FTreePopupMenuVisible = false;
}

void TTaviroMainViewModel::AfterExecuteSQL(QObject *, const QString &SQL)
{
    // Reached once per statement of a script: the first word decides for the row statements
    // without a parse.
    // The databases close (rolling back what is open) after the deferred calls are gone.
    if (!FAsync)
        return;
    const TSQLCommand command = GetMainSQLCommand(SQL);
    // Both commands can change the table the designer shows. The reload is queued once, so a
    // script with fifty ALTER TABLE statements reads the object again after them and not fifty
    // times.
    if (command == scRollback || command == scAlterTable)
        FAsync->DoLater(this, &TTaviroMainViewModel::reloadDesign, toIfNotQueued);
    RequestUpdateActions();
}

void TTaviroMainViewModel::reloadDesign()
{
    for (int i = 0; i < FViewModels->Count(); ++i) {
        auto *design = qobject_cast<TTaviroDesignViewModel *>(FViewModels->Items(i));
        // A design with unsaved changes is left alone, as reading its object again would drop
        // them.
        if (!design || design->Modified())
            continue;
        // The designer reads its object afresh only when it is given one it does not hold.
        QObject *object = design->SourceObject();
        design->SetSourceObject(nullptr);
        design->SetSourceObject(object);
    }
}

void TTaviroMainViewModel::EditorCancelChanges(QObject *)
{
    for (int i = 0; i < FViewModels->Count(); ++i) {
        auto *design = qobject_cast<TTaviroDesignViewModel *>(FViewModels->Items(i));
        if (!design)
            continue;
        // Gives the designer the object that is current now, which need not be the one it was
        // opened with.
        design->SetSourceObject(FMetadataList->CurrentObject());
        // A new object's design has nothing to go back to.
        if (!design->SourceObject())
            design->SetSourceClass(nullptr);
        // Only the first designer found is reset.
        return;
    }
}

} // namespace taviro
