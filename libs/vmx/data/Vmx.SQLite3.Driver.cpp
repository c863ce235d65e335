/*
 * Keeps a run-time chosen SQLite library usable through a table of function pointers that is
 * filled on load and set back to null on unload, so that a null pointer marks a missing feature.
 * Loading goes from dlopen through binding and sqlite3_initialize to the keyword list, and
 * unloading runs back the same way. Two pieces of state are shared by the process: the count of
 * drivers per library handle, and the holder of the process driver, which InitializeSQLite3Drivers
 * must create before SQLite3Driver is called. The listing functions try other files with
 * short-lived drivers of their own, while the number and text helpers at the end work on a driver
 * that is already loaded.
 */
#include "Vmx.SQLite3.Driver.h"

#include "Vmx.Logging.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLKeywords.h"
#include "Vmx.System.FileTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVarLengthArray>

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace vmx {

// ---- Errors -------------------------------------------------------------------------------

ESQLiteException::ESQLiteException(QString message, int errorCode)
    : ECustomException(std::move(message))
{
    // The code is kept only as text among the exception's parameters, without a field of its own;
    // ErrorCode() turns it back into a number, so both must use the same parameter name.
    SetParam(QStringLiteral("ErrorCode"), QString::number(errorCode));
}

int ESQLiteException::ErrorCode() const
{
    return GetParam(QStringLiteral("ErrorCode")).toInt();
}

QString SQLiteErrorCodeText(int Code)
{
    // The index is the result code itself, 0 to 26, so entries must keep their places: a text
    // inserted in the middle would shift the meaning of every later code. Code 5 gives "The
    // database file is locked", while its extended form 261 (5 + 256) lies past the end and gives
    // "Unknown error, code 261".
    static const char *const texts[] = {
        "",
        "SQL error or missing database",
        "An internal logic error in SQLite",
        "Access permission denied",
        "Callback routine requested an abort",
        "The database file is locked",
        "A table in the database is locked",
        "A malloc() failed",
        "Attempt to write a readonly database",
        "Operation terminated by sqlite_interrupt()",
        "Some kind of disk I/O error occurred",
        "The database disk image is malformed",
        "Table or record not found",
        "Insertion failed because database is full",
        "Unable to open the database file",
        "Database lock protocol error",
        "Database is empty",
        "The database schema changed",
        "String or BLOB exceeds size limit",
        "Abort due to constraint violation",
        "Data type mismatch",
        "Library used incorrectly",
        "Uses OS features not supported on host",
        "Authorization denied",
        "Auxiliary database format error",
        "Second parameter to sqlite3_bind out of range",
        "File is encrypted or not a database",
    };
    if (Code >= 0 && Code < int(std::size(texts)))
        return QString::fromLatin1(texts[Code]);
    // Extended codes are reported as they are, not reduced to their primary code.
    return QStringLiteral("Unknown error, code %1").arg(Code);
}

// ---- Loading ------------------------------------------------------------------------------

namespace {

// The target is overwritten even when the name is missing, so a failed lookup leaves null and not
// an address from an earlier library.
template <class Fn>
bool bindEntry(void *handle, const char *name, Fn &target)
{
    target = reinterpret_cast<Fn>(::dlsym(handle, name));
    return target != nullptr;
}

QString lastLoaderError()
{
    // dlerror hands out its message once and clears it, so the text is copied at once and must be
    // fetched before another loader call replaces it.
    const char *text = ::dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

// The file the loader opened for a bound entry point.
QString loadedFilePathOf(void *symbol)
{
    Dl_info info{};
    if (symbol && ::dladdr(symbol, &info) != 0 && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
    return QString();
}

} // namespace

TSQLite3Driver::TSQLite3Driver() = default;

TSQLite3Driver::~TSQLite3Driver()
{
    // Destructors never throw; unloading only releases what this object holds.
    try {
        // Inside a destructor the virtual call reaches this class's own version, and so does the
        // BeforeUnloadLibrary call within it. A derived driver with work to do at unload has to do
        // it in its own destructor.
        sqlite3drv_unload_library();
    } catch (...) {
        HandleCurrentException();
    }
}

namespace {

// The drivers holding each loaded library. The loader hands two drivers of one file the same
// handle, so shutting the library down for one would pull it from under the other's
// connections and background threads.
std::mutex g_holdersLock;
// Keyed by the dlopen handle, not by file name, since two names can lead to one handle. With two
// drivers on one file the count is 2: the first release brings it to 1 and returns false, the
// second brings it to 0, removes the entry and returns true.
std::map<void *, int> g_holders;

void holdLibrary(void *handle)
{
    // The lock covers just the count. The driver's own fields are not protected by it.
    const std::lock_guard lock(g_holdersLock);
    ++g_holders[handle];
}

// Whether the caller held the library last.
bool releaseLibrary(void *handle)
{
    const std::lock_guard lock(g_holdersLock);
    const auto it = g_holders.find(handle);
    if (it != g_holders.end() && --it->second > 0)
        return false;
    if (it != g_holders.end())
        g_holders.erase(it);
    return true;
}

} // namespace

bool TSQLite3Driver::sqlite3drv_load_library(const QString &LibraryName)
{
    // On success the driver is fully bound and counted as a holder; on failure it is left empty,
    // with no handle, no names and null pointers. The same name asked for again returns early and
    // does not look at the file anew.
    const ProcScope scope = TLogging::BeginProc(QStringLiteral("TSQLite3Driver.sqlite3drv_load_library"), LibraryName);
    // File names compare exactly: on this platform letter case names another file.
    if (FDriverLoaded && LibraryName == FDLLFileName)
        return true;

    sqlite3drv_unload_library();

    // An empty name would hand back the program itself.
    if (LibraryName.isEmpty())
        return false;

    // The loader opens the file and closes it again, which would drop SQLite's locks on a
    // file of the process's (a database chosen by mistake).
    if (FileHeldOpen(LibraryName))
        return false;
    const QByteArray nativeName = QFile::encodeName(LibraryName);
    ::dlerror();
    // RTLD_NOW makes a library with unresolved symbols fail here and not in the middle of a later
    // call. RTLD_LOCAL keeps its symbols out of the global scope, so that libraries loaded later
    // do not bind to this SQLite by accident.
    FDLLHandle = ::dlopen(nativeName.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FDLLHandle)
        return false;

    // The flag stops the lookups at the first missing name, and one missing required entry rejects
    // the whole library. The macro passes each member under its own name, so the string looked up
    // and the pointer filled cannot drift apart.
    bool complete = true;
#define VMX_BIND_REQUIRED(name)                                                                  \
    if (complete && !bindEntry(FDLLHandle, #name, name))                                          \
        complete = false;
    VMX_SQLITE_REQUIRED_ENTRIES(VMX_BIND_REQUIRED)
#undef VMX_BIND_REQUIRED
    if (!complete) {
        // FDriverLoaded is still false here, so this only closes the handle and clears the
        // pointers bound so far; sqlite3_shutdown is not called for a library that was never
        // initialized through this driver.
        sqlite3drv_unload_library();
        return false;
    }
// The result is ignored on purpose: a missing optional entry stays null, and callers must test it
// or ask the matching sqlite3drv_supports method before calling.
#define VMX_BIND_OPTIONAL(name, type) bindEntry(FDLLHandle, #name, name);
    VMX_SQLITE_OPTIONAL_ENTRIES(VMX_BIND_OPTIONAL)
#undef VMX_BIND_OPTIONAL

    FDLLFileName = LibraryName;
    // Asked through an address inside the library, because a bare name such as "libsqlite3.so.0"
    // does not tell which folder the loader found it in.
    FLoadedFilePath = loadedFilePathOf(reinterpret_cast<void *>(sqlite3_libversion));
    sqlite3_initialize();
    holdLibrary(FDLLHandle);
    // Set right after the library is counted as held and before AfterLoadLibrary runs, so that an
    // exception from there still leaves a state which the unload can release in full.
    FDriverLoaded = true;
    AfterLoadLibrary();
    return true;
}

void TSQLite3Driver::sqlite3drv_unload_library()
{
    // The steps depend on their order. BeforeUnloadLibrary runs while the entry points still work,
    // sqlite3_shutdown needs the code still mapped, and only then may dlclose drop it. Calling
    // this with nothing loaded changes nothing but already empty fields.
    if (FDriverLoaded) {
        BeforeUnloadLibrary();
        if (releaseLibrary(FDLLHandle))
            sqlite3_shutdown();
    }
    if (FDLLHandle) {
        ::dlclose(FDLLHandle);
        FDLLHandle = nullptr;
    }
    ClearEntryPoints();
    FDLLFileName.clear();
    FLoadedFilePath.clear();
    FDriverLoaded = false;
}

void TSQLite3Driver::ClearEntryPoints()
{
// Both lists are walked again, so an entry added to either macro in the header is declared, bound
// and cleared without further edits here.
#define VMX_CLEAR_REQUIRED(name) name = nullptr;
#define VMX_CLEAR_OPTIONAL(name, type) name = nullptr;
    VMX_SQLITE_REQUIRED_ENTRIES(VMX_CLEAR_REQUIRED)
    VMX_SQLITE_OPTIONAL_ENTRIES(VMX_CLEAR_OPTIONAL)
#undef VMX_CLEAR_REQUIRED
#undef VMX_CLEAR_OPTIONAL
}

// Temporary drivers that probe library files leave the process's keyword list alone; it
// follows the library the program actually uses.
void TSQLite3Driver::AfterLoadLibrary()
{
    if (!FIsProcessDriver)
        return;
    QStringList words;
    // A library without keyword routines gets the default list, so words from a previously loaded
    // library do not linger.
    if (GetKeywords(words))
        SQLKeywords().Assign(words);
    else
        LoadDefaultKeywords();
}

void TSQLite3Driver::BeforeUnloadLibrary()
{
    if (FIsProcessDriver)
        LoadDefaultKeywords();
}

// ---- Features -----------------------------------------------------------------------------

bool TSQLite3Driver::sqlite3drv_supports_backup() const
{
    // A backup needs the whole set of calls, so one missing routine turns the feature off.
    return sqlite3_backup_init && sqlite3_backup_step && sqlite3_backup_finish
           && sqlite3_backup_remaining && sqlite3_backup_pagecount;
}

bool TSQLite3Driver::sqlite3drv_supports_encryption() const
{
    return sqlite3_key && sqlite3_rekey;
}

bool TSQLite3Driver::sqlite3drv_supports_encryption_v2() const
{
    return sqlite3_key_v2 && sqlite3_rekey_v2;
}

bool TSQLite3Driver::sqlite3drv_supports_profile() const
{
    return sqlite3_profile != nullptr;
}

bool TSQLite3Driver::sqlite3drv_supports_keywords() const
{
    return sqlite3_keyword_count && sqlite3_keyword_name && sqlite3_keyword_check;
}

bool TSQLite3Driver::sqlite3drv_can_execute(const QString &SQL) const
{
    // These pointers are null while nothing is loaded, so every probe built on this method answers
    // false then and does not crash.
    if (!sqlite3_open || !sqlite3_exec || !sqlite3_close)
        return false;
    sqlite3 *db = nullptr;
    const int openResult = sqlite3_open(":memory:", &db);
    int execResult = SQLITE_ERROR;
    if (openResult == SQLITE_OK) {
        char *message = nullptr;
        // The probe tests what the library really does and not how it says it was built. The
        // database is in memory, so whatever the statement creates vanishes with the close below.
        execResult = sqlite3_exec(db, SQL.toUtf8().constData(), nullptr, nullptr, &message);
        if (message)
            sqlite3_free(message);
    }
    // A failed open may still hand out a handle that must be closed.
    if (db)
        sqlite3_close(db);
    return openResult == SQLITE_OK && execResult == SQLITE_OK;
}

bool TSQLite3Driver::sqlite3drv_supports_fts3() const
{
    // A library built without the module rejects the statement with an error, which reads as "not
    // supported"; the same holds for the other virtual table probes.
    return sqlite3drv_can_execute(QStringLiteral("create virtual table test using fts3(a, b, c)"));
}

bool TSQLite3Driver::sqlite3drv_supports_fts4() const
{
    return sqlite3drv_can_execute(QStringLiteral("create virtual table test using fts4(a, b, c)"));
}

bool TSQLite3Driver::sqlite3drv_supports_fts5() const
{
    return sqlite3drv_can_execute(QStringLiteral("create virtual table test using fts5(a, b, c)"));
}

bool TSQLite3Driver::sqlite3drv_supports_rtree() const
{
    // Three columns are the smallest valid R-Tree: an id and one minimum/maximum pair. With two
    // columns the statement would fail even where the module exists.
    return sqlite3drv_can_execute(QStringLiteral("create virtual table test using rtree(a, b, c)"));
}

bool TSQLite3Driver::sqlite3drv_supports_icu() const
{
    // The function exists only where the ICU extension is present; elsewhere the unknown name
    // already fails when the statement is prepared.
    return sqlite3drv_can_execute(QStringLiteral("SELECT icu_load_collation('pl_PL', 'POLISH')"));
}

QString TSQLite3Driver::sqlite3drv_libversion() const
{
    if (!sqlite3_libversion)
        return QString();
    const char *version = sqlite3_libversion();
    return version ? QString::fromUtf8(version) : QString();
}

bool TSQLite3Driver::sqlite3drv_driver_present() const
{
    return !sqlite3drv_libversion().isEmpty();
}

bool TSQLite3Driver::GetKeywords(QStringList &Keywords) const
{
    if (!sqlite3drv_supports_keywords())
        return false;
    // Cleared only after the support check, which is what keeps the caller's list untouched on a
    // false result.
    Keywords.clear();
    const int count = sqlite3_keyword_count();
    for (int i = 0; i < count; ++i) {
        const char *name = nullptr;
        int length = 0;
        // A word that cannot be read is skipped and the rest still counts, so the list may be
        // shorter than the library's count.
        if (sqlite3_keyword_name(i, &name, &length) != SQLITE_OK || !name || length <= 0)
            continue;
        // The name is not zero-terminated: exactly `length` bytes.
        Keywords.append(QString::fromUtf8(name, length));
    }
    return true;
}

void TSQLite3Driver::GetCapabilities(QString &Version, bool &FTS3, bool &FTS4, bool &FTS5,
                                     bool &RTREE, bool &ICU, bool &Encryption, bool &EncryptionV2,
                                     int &ThreadSafe) const
{
    Version = sqlite3drv_libversion();
    FTS3 = sqlite3drv_supports_fts3();
    FTS4 = sqlite3drv_supports_fts4();
    FTS5 = sqlite3drv_supports_fts5();
    RTREE = sqlite3drv_supports_rtree();
    ICU = sqlite3drv_supports_icu();
    Encryption = sqlite3drv_supports_encryption();
    EncryptionV2 = sqlite3drv_supports_encryption_v2();
    // Without the entry point the caller's value stays as it was, so the caller should set
    // ThreadSafe beforehand.
    ThreadSafe = sqlite3_threadsafe ? sqlite3_threadsafe() : ThreadSafe;
}

QString TSQLite3Driver::GetDescription() const
{
    // Each feature adds its own leading space and trimmed() drops the first one: " FTS3 FTS5"
    // becomes "[FTS3 FTS5]", and no feature at all gives "[]". ENC2 takes the place of ENC, so a
    // library with both key interfaces shows only ENC2. The FTS, RTREE and ICU answers each open a
    // scratch database, so this is not a cheap getter.
    QString features;
    if (sqlite3drv_supports_fts3())
        features += QLatin1String(" FTS3");
    if (sqlite3drv_supports_fts4())
        features += QLatin1String(" FTS4");
    if (sqlite3drv_supports_fts5())
        features += QLatin1String(" FTS5");
    if (sqlite3drv_supports_rtree())
        features += QLatin1String(" RTREE");
    if (sqlite3drv_supports_icu())
        features += QLatin1String(" ICU");
    if (sqlite3drv_supports_encryption_v2())
        features += QLatin1String(" ENC2");
    else if (sqlite3drv_supports_encryption())
        features += QLatin1String(" ENC");
    return QFileInfo(FDLLFileName).fileName() + u' ' + sqlite3drv_libversion() + QLatin1String(" [")
           + features.trimmed() + u']';
}

QString TSQLite3Driver::sqlite3drv_get_error_msg(TSQLiteDB db, int ErrorCode) const
{
    if (ErrorCode == SQLITE_ROW || ErrorCode == SQLITE_DONE)
        return QString();
    QString text;
    // The connection's text describes its most recent call, so this must be asked before anything
    // else runs on the same connection.
    if (db && sqlite3_errmsg16) {
        if (const void *message = sqlite3_errmsg16(db))
            text = QString::fromUtf16(static_cast<const char16_t *>(message));
    }
    // "not an error" is SQLite's text when the connection itself recorded no failure. Given
    // together with code 21, for example, it would mislead, so it is dropped and the table's
    // "Library used incorrectly" is used.
    if (text.compare(QLatin1String("not an error"), Qt::CaseInsensitive) == 0)
        text.clear();
    if (text.isEmpty())
        text = SQLiteErrorCodeText(ErrorCode);
    return text;
}

void TSQLite3Driver::sqlite3drv_check_error_msg(TSQLiteDB db, int ErrorCode, char *ErrorMessage) const
{
    // The library's text is released whatever the code, so that no path leaks it.
    QString given;
    if (ErrorMessage) {
        given = QString::fromUtf8(ErrorMessage);
        if (sqlite3_free)
            sqlite3_free(ErrorMessage);
    }
    if (ErrorCode == SQLITE_OK || ErrorCode == SQLITE_DONE)
        return;
    // The text handed in wins over the connection's, which a later call may already have replaced.
    // Code 100 (a row is ready) without a given text yields an empty message, and so passes
    // without an exception.
    const QString message = !given.isEmpty() ? given : sqlite3drv_get_error_msg(db, ErrorCode);
    if (!message.isEmpty())
        throw ESQLiteException(message, ErrorCode);
}

// ---- Automatic extensions -----------------------------------------------------------------

void *TSQLite3Driver::LoadExtensionLibrary(const QString &FileName, const QString &EntryPoint, void *&EntryPointAddr)
{
    // Must come before dlopen, for the same reason as in sqlite3drv_load_library: the loader's
    // open and close would cost the process its SQLite locks on that file.
    CheckFileNotHeldOpen(FileName);
    ::dlerror();
    void *library = ::dlopen(QFile::encodeName(FileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw EVmxError(QStringLiteral("Could not load library: ") + FileName + QLatin1String("\r\n")
                        + lastLoaderError());
    void *entry = ::dlsym(library, EntryPoint.toUtf8().constData());
    if (!entry) {
        ::dlclose(library);
        // The library is closed before the exception leaves, and EntryPointAddr is written only on
        // success, so a failing call leaves the caller with nothing to release.
        throw EVmxError(QStringLiteral("Entry point ") + EntryPoint
                        + QStringLiteral(" not found in library: ") + FileName);
    }
    EntryPointAddr = entry;
    return library;
}

void TSQLite3Driver::sqlite3drv_auto_load_extension(const QString &FileName, const QString &EntryPoint)
{
    void *entry = nullptr;
    // The library stays loaded: SQLite calls the entry point for every connection opened later.
    LoadExtensionLibrary(FileName, EntryPoint, entry);
    // Needs a loaded SQLite library, as the pointer is called without a test. The extension is
    // loaded first, so a bad file or entry point raises before anything is registered and before
    // the change event fires.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(entry));
    DoAutoExtensionsChanged();
}

void TSQLite3Driver::sqlite3drv_reset_auto_extension()
{
    // Affects only connections opened later: those already open keep their extensions, and the
    // extension libraries stay mapped.
    sqlite3_reset_auto_extension();
    DoAutoExtensionsChanged();
}

void TSQLite3Driver::DoAutoExtensionsChanged()
{
    if (OnAutoExtensionsChanged)
        OnAutoExtensionsChanged(this);
}

// ---- The process-wide driver --------------------------------------------------------------

namespace {
// Null before InitializeSQLite3Drivers and after FinalizeSQLite3Drivers; code that may run outside
// that span has to test it, as SQLiteReadsReal does.
std::unique_ptr<TSQLite3DriverList> g_drivers;
} // namespace

TSQLite3DriverList::TSQLite3DriverList()
    : FDriverClass([] { return std::make_unique<TSQLite3Driver>(); })
{
}

TSQLite3DriverList::~TSQLite3DriverList() = default;

void TSQLite3DriverList::SetDriverClass(TSQLite3DriverClass Value)
{
    // A driver handed out earlier may still be in use through its plain pointer, so the class can
    // change only before the first SQLite3Driver call.
    if (FInstance)
        throw EVmxError(QStringLiteral("Cannot change driver class: at least one driver is already loaded"));
    FDriverClass = std::move(Value);
}

TSQLite3Driver *TSQLite3DriverList::SQLite3Driver()
{
    if (!FInstance) {
        FInstance = FDriverClass();
        // Set before the driver is handed out and thus before it can load a library;
        // AfterLoadLibrary reads the flag and would otherwise leave the keyword list alone.
        FInstance->FIsProcessDriver = true;
    }
    return FInstance.get();
}

TSQLite3DriverList &SQLite3Drivers()
{
    Q_ASSERT_X(g_drivers, "SQLite3Drivers", "vmx::data::initialize() has not run");
    return *g_drivers;
}

TSQLite3Driver *SQLite3Driver()
{
    return SQLite3Drivers().SQLite3Driver();
}

void InitializeSQLite3Drivers()
{
    g_drivers = std::make_unique<TSQLite3DriverList>();
}

void FinalizeSQLite3Drivers()
{
    // Destroys the process driver too, which unloads its library and puts the default keywords
    // back. Connections must be closed by then, and the keyword list must still exist.
    g_drivers.reset();
}

// ---- Listing candidate libraries ----------------------------------------------------------

namespace {

// Whether path reaches the library the process driver holds: the same file (through a
// symlink or a copy's real path) or a name the loader resolves to the very same handle.
// Such a file must not be probed: unloading the probe would shut down the library in use.
bool isProcessLibrary(const TSQLite3Driver &current, const QString &path)
{
    if (!current.DriverLoaded() || !current.DLLHandle())
        return false;
    // The canonical path is empty for a name that is no existing file from here, such as a bare
    // library name. The test for empty keeps that from matching a loaded path that is empty as
    // well, and the loader is asked next.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && real == current.LoadedFilePath())
        return true;
    // The loader opens even a file it will not load, and closes it; no library is held open.
    if (FileHeldOpen(path))
        return false;
    // RTLD_NOLOAD returns a handle only for a library already in the process, so this question
    // never runs the start-up code of a new one.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    const bool same = handle == current.DLLHandle();
    ::dlclose(handle); // RTLD_NOLOAD still counted one more reference
    return same;
}

// The folder to list, ending with the path delimiter so that folder + name is the file.
QString listingFolder(const QString &Folder)
{
    QString folder = Folder.isEmpty() ? QCoreApplication::applicationDirPath() : Folder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

void GetSQLiteDrivers(const QString &Folder, QStringList &FileNames, QStringList *Descriptions)
{
    const ProcScope scope = TLogging::BeginProc(QStringLiteral("GetSQLiteDrivers"));
    FileNames.clear();
    if (Descriptions)
        Descriptions->clear();

    const QString folder = listingFolder(Folder);
    const QDir dir(folder);
    // The two patterns take both "libsqlite3.so" and versioned names such as "libsqlite3.so.0".
    // The names come unsorted, so the order of the result, and with it the pick of
    // DefaultSQLiteLibraryName, follows the folder and not the alphabet.
    const QStringList names = dir.entryList({QStringLiteral("*.so"), QStringLiteral("*.so.*")},
                                            QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive,
                                            QDir::Unsorted);
    for (const QString &name : names) {
        QString description;
        // Without a list to fill, null is passed and the costly feature probes are skipped. Name
        // and description are appended together and only on success, which keeps both lists in
        // step by index.
        if (DescribeSQLiteLibrary(folder + name, Descriptions ? &description : nullptr)) {
            FileNames.append(name);
            if (Descriptions)
                Descriptions->append(description);
        }
    }
}

bool DescribeSQLiteLibrary(const QString &Library, QString *Description)
{
    TSQLite3Driver *current = SQLite3Driver();
    if (isProcessLibrary(*current, Library)) {
        const ProcScope check = TLogging::BeginProc(QStringLiteral("GetSQLiteDrivers.CheckCurrentDriver"));
        if (Description)
            *Description = current->GetDescription();
        return true;
    }
    const ProcScope check = TLogging::BeginProc(QStringLiteral("GetSQLiteDrivers.CheckDriver"), Library);
    // A local driver without the process flag: its destructor unloads the library on every way
    // out, so the description has to be taken before the return.
    TSQLite3Driver probe;
    if (!probe.sqlite3drv_load_library(Library))
        return false;
    if (Description)
        *Description = probe.GetDescription();
    return true;
}

QString DefaultSQLiteLibraryName(const QString &Folder)
{
    QStringList names;
    GetSQLiteDrivers(Folder, names, nullptr);
    if (names.isEmpty())
        return QString::fromLatin1(DefaultSQLiteLibrary);
    // The loader does not search the program's folder for a bare name: keep the path.
    return listingFolder(Folder) + names.first();
}

std::optional<double> SQLiteReadsReal(QStringView Literal)
{
    // The holder is tested first because SQLite3Driver below relies on it. The literal check is
    // also what allows the text to be put into the statement unquoted.
    if (!g_drivers || !IsDecimalNumberLiteral(Literal))
        return std::nullopt;
    TSQLite3Driver &d = *SQLite3Driver();
    if (!d.DriverLoaded())
        return std::nullopt;
    // The literal is written into the statement as it stands: it can be nothing but a number.
    sqlite3 *db = nullptr;
    // A failed open can still leave a handle to release, and sqlite3_close accepts null, so the
    // close needs no test.
    if (d.sqlite3_open(":memory:", &db) != SQLITE_OK) {
        d.sqlite3_close(db);
        return std::nullopt;
    }
    const QByteArray sql = QByteArrayLiteral("select ") + Literal.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    std::optional<double> value;
    // The value is read while the statement stands on its row, before it is finalized. An integer
    // literal works too: "12" comes back as 12.0.
    if (d.sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK && stmt
        && d.sqlite3_step(stmt) == SQLITE_ROW)
        value = d.sqlite3_column_double(stmt, 0);
    // Must come before the close, since sqlite3_close refuses a connection that still has an
    // unfinalized statement and would leave it open.
    if (stmt)
        d.sqlite3_finalize(stmt);
    d.sqlite3_close(db);
    return value;
}

int BindTextExact(TSQLite3Driver &d, sqlite3_stmt *stmt, int position, const QString &text)
{
    // ASCII reads the same in UTF-8: bound so, it is stored without SQLite converting it from
    // UTF-16 into a copy of its own first.
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    // Lengths are passed explicitly, so a zero character inside the text is bound with the rest
    // and does not end it. "abc" goes as 3 bytes of UTF-8; a single "é" (0xE9) stops the scan and
    // goes as 2 bytes of UTF-16.
    const qsizetype size = text.size();
    qsizetype ascii = 0;
    while (ascii < size && units[ascii] < 0x80)
        ++ascii;
    // An empty text also takes this branch: it is bound as an empty string with a valid pointer,
    // not as NULL, and the look at units[0] below has at least one character to read.
    if (ascii == size) {
        QVarLengthArray<char, 256> narrow(size);
        for (qsizetype k = 0; k < size; ++k)
            narrow[k] = char(units[k]);
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; the buffer is gone once
        // this function returns.
        return d.sqlite3_bind_text(stmt, position, narrow.constData(), int(size), SQLITE_TRANSIENT);
    }
    if (units[0] == 0xFEFF || units[0] == 0xFFFE) {
        // For U+FEFF followed by "A", two units become three and 6 bytes are passed; SQLite takes
        // the first 2 as the mark and keeps the 4 bytes of the original text.
        const QString marked = QChar(0xFEFF) + text;
        return d.sqlite3_bind_text16(stmt, position, marked.utf16(), int(marked.size() * 2), SQLITE_TRANSIENT);
    }
    return d.sqlite3_bind_text16(stmt, position, text.utf16(), int(size * 2), SQLITE_TRANSIENT);
}

} // namespace vmx
