#include "Vmx.SQLite3.DriverHack.h"

#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.System.FileTools.h"

// Only the table's layout is wanted here, not the macros that reroute every sqlite3_* name.
#define SQLITE_CORE 1
#include <sqlite3ext.h>
#undef SQLITE_CORE

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>

#include <dlfcn.h>

namespace vmx {

namespace {

std::recursive_mutex &tableLock()
{
    static std::recursive_mutex lock;
    return lock;
}

[[noreturn]] void assertionFailure()
{
    throw Exception(QStringLiteral("Assertion failure"));
}

// ---- Capturing the table ------------------------------------------------------------------

const sqlite3_api_routines *g_capturedTable = nullptr;

int ApiRoutinesCaptureEntry(sqlite3 *, char **, const sqlite3_api_routines *api)
{
    g_capturedTable = api;
    return SQLITE_OK;
}

// The table grows with every release; a library has only the slots up to its version's last
// addition, so only that part of it may be read.
size_t tableSizeForVersion(int version)
{
#define VMX_SLOT(member) offsetof(sqlite3_api_routines, member)
    static const struct
    {
        int version; // the first release without the slot
        size_t end;
    } parts[] = {
        {3007016, VMX_SLOT(close_v2)},          {3008007, VMX_SLOT(auto_extension)},
        {3008011, VMX_SLOT(value_dup)},         {3009000, VMX_SLOT(value_subtype)},
        {3010000, VMX_SLOT(status64)},          {3012000, VMX_SLOT(system_errno)},
        {3014000, VMX_SLOT(trace_v2)},          {3018000, VMX_SLOT(set_last_insert_rowid)},
        {3020000, VMX_SLOT(prepare_v3)},        {3024000, VMX_SLOT(keyword_count)},
        {3025000, VMX_SLOT(create_window_function)}, {3026000, VMX_SLOT(normalized_sql)},
        {3028000, VMX_SLOT(stmt_isexplain)},    {3030000, VMX_SLOT(drop_modules)},
        {3031000, VMX_SLOT(hard_heap_limit64)}, {3032000, VMX_SLOT(create_filename)},
        {3034000, VMX_SLOT(txn_state)},         {3036001, VMX_SLOT(changes64)},
        {3037000, VMX_SLOT(autovacuum_pages)},  {3038000, VMX_SLOT(error_offset)},
        {3039000, VMX_SLOT(deserialize)},       {3040000, VMX_SLOT(value_encoding)},
    };
#undef VMX_SLOT
    for (const auto &part : parts)
        if (version < part.version)
            return part.end;
    return sizeof(sqlite3_api_routines);
}

// "3.40.1" -> 3040001; 0 when the text is not a version.
int versionNumber(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() < 3)
        return 0;
    return parts[0].toInt() * 1000000 + parts[1].toInt() * 1000 + parts[2].toInt();
}

// ---- Recording registrations --------------------------------------------------------------

// The library's own seven routines, and where the recorders put what they see. The targets are
// set only while an inspection holds the lock, and only its thread records: a connection of
// another thread that reaches a recorder passes straight through.
sqlite3_api_routines g_saved{};
TSQLiteFunctionList *g_functions = nullptr;
TSQLiteCollationList *g_collations = nullptr;
std::atomic<std::thread::id> g_recordingThread{};

template <class Name>
QString decodeName(Name name)
{
    if (!name)
        return QString();
    if constexpr (std::is_same_v<Name, const void *>)
        return QString::fromUtf16(static_cast<const char16_t *>(name));
    else
        return QString::fromUtf8(name);
}

template <auto Slot, const char *Install, bool IsFunction, class Fn>
struct Recorder;

template <auto Slot, const char *Install, bool IsFunction, class R, class... A>
struct Recorder<Slot, Install, IsFunction, R (*)(A...)>
{
    static R call(A... args)
    {
        const auto saved = g_saved.*Slot;
        const R rc = saved(args...);
        if (g_recordingThread.load() == std::this_thread::get_id()) {
            const auto t = std::forward_as_tuple(args...);
            const QString name = decodeName(std::get<1>(t));
            // Recorded whatever the library answered: the extension asked for it.
            if constexpr (IsFunction) {
                if (g_functions)
                    g_functions->Add(new TSQLiteFunction(name, QString::fromLatin1(Install), std::get<3>(t),
                                                         std::get<2>(t)));
            } else if (g_collations) {
                g_collations->Add(new TSQLiteCollation(name, QString::fromLatin1(Install), std::get<2>(t)));
            }
        }
        return rc;
    }
};

constexpr char kCreateCollation[] = "sqlite3_create_collation";
constexpr char kCreateCollationV2[] = "sqlite3_create_collation_v2";
constexpr char kCreateCollation16[] = "sqlite3_create_collation16";
constexpr char kCreateFunction[] = "sqlite3_create_function";
constexpr char kCreateFunction16[] = "sqlite3_create_function16";
constexpr char kCreateFunctionV2[] = "sqlite3_create_function_v2";
constexpr char kCreateWindowFunction[] = "sqlite3_create_window_function";

#define VMX_HOOKS(X)                                                                             \
    X(create_collation, kCreateCollation, false)                                                  \
    X(create_collation_v2, kCreateCollationV2, false)                                             \
    X(create_collation16, kCreateCollation16, false)                                              \
    X(create_function, kCreateFunction, true)                                                     \
    X(create_function16, kCreateFunction16, true)                                                 \
    X(create_function_v2, kCreateFunctionV2, true)                                                \
    X(create_window_function, kCreateWindowFunction, true)

// The recorders forward to these; a table without one of them cannot be inspected.
void saveRoutines(const sqlite3_api_routines &table)
{
#define VMX_SAVE(slot, install, isFunction)                                                      \
    if (!table.slot)                                                                              \
        assertionFailure();                                                                       \
    g_saved.slot = table.slot;
    VMX_HOOKS(VMX_SAVE)
#undef VMX_SAVE
}

void installRecorders(sqlite3_api_routines &table)
{
#define VMX_INSTALL(slot, install, isFunction)                                                   \
    table.slot = &Recorder<&sqlite3_api_routines::slot, install, isFunction, decltype(table.slot)>::call;
    VMX_HOOKS(VMX_INSTALL)
#undef VMX_INSTALL
}

using EntryPointFn = int (*)(sqlite3 *, char **, const sqlite3_api_routines *);

} // namespace

// ---- TSQLite3DriverHack -------------------------------------------------------------------

void TSQLite3DriverHack::Lock()
{
    tableLock().lock();
}

void TSQLite3DriverHack::Unlock()
{
    tableLock().unlock();
}

void TSQLite3DriverHack::AfterLoadLibrary()
{
    TSQLite3Driver::AfterLoadLibrary();
    std::lock_guard guard(tableLock());
    CaptureApiRoutines();
}

void TSQLite3DriverHack::BeforeUnloadLibrary()
{
    sqlite3_api_routines = nullptr;
    TSQLite3Driver::BeforeUnloadLibrary();
}

void TSQLite3DriverHack::CaptureApiRoutines()
{
    sqlite3_api_routines = nullptr;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&ApiRoutinesCaptureEntry));
    g_capturedTable = nullptr;
    sqlite3 *db = nullptr;
    try {
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_api_routines = g_capturedTable;
        if (!sqlite3_api_routines)
            assertionFailure();
    } catch (...) {
        if (db)
            sqlite3_close(db);
        sqlite3_reset_auto_extension();
        throw;
    }
    if (db)
        sqlite3_close(db);
    sqlite3_reset_auto_extension();
}

// ---- TSQLite3DriverHackExtensions ---------------------------------------------------------

TSQLite3DriverHackExtensions::TSQLite3DriverHackExtensions()
    : FAutoExtensions(std::make_unique<TExtensionList>())
{
}

TSQLite3DriverHackExtensions::~TSQLite3DriverHackExtensions()
{
    // The modules go with the library's registrations, before the list.
    try {
        sqlite3drv_unload_library();
    } catch (...) {
        HandleCurrentException();
    }
}

void TSQLite3DriverHackExtensions::BeforeUnloadLibrary()
{
    FreeAutoExtensions();
    TSQLite3DriverHack::BeforeUnloadLibrary();
}

void TSQLite3DriverHackExtensions::sqlite3drv_auto_load_extension(const QString &FileName,
                                                                   const QString &EntryPoint)
{
    void *entryPoint = nullptr;
    void *library = LoadExtensionLibrary(FileName, EntryPoint, entryPoint);
    auto entry = std::make_unique<TSQLiteExtension>();
    entry->FileName = FileName;
    entry->EntryPoint = EntryPoint;
    entry->Auto = true;
    entry->ExtensionHandle = library;
    entry->EntryPointAddr = entryPoint;
    // A refused duplicate is freed by the list; its extra reference to the module goes with it.
    if (FAutoExtensions->Add(entry.release()) < 0)
        ::dlclose(library);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(entryPoint));
    DoAutoExtensionsChanged();
}

void TSQLite3DriverHackExtensions::sqlite3drv_reset_auto_extension()
{
    TSQLite3Driver::sqlite3drv_reset_auto_extension();
    FreeAutoExtensions();
}

void TSQLite3DriverHackExtensions::FreeAutoExtensions()
{
    for (int i = 0; i < FAutoExtensions->Count(); ++i) {
        TSQLiteExtension *entry = FAutoExtensions->Items(i);
        if (entry->ExtensionHandle) {
            ::dlclose(entry->ExtensionHandle);
            entry->ExtensionHandle = nullptr;
        }
    }
    FAutoExtensions->Clear();
    DoAutoExtensionsChanged();
}

// ---- TSQLite3DriverHackExtensionDetail ----------------------------------------------------

struct TSQLite3DriverHackExtensionDetail::Private
{
    // The private table handed to inspected extensions. It lives until the library unloads: an
    // inspected module that is also loaded elsewhere keeps pointing at the table it was last
    // given, so it must stay callable (its recorders pass through outside an inspection).
    std::unique_ptr<::sqlite3_api_routines> table;
};

TSQLite3DriverHackExtensionDetail::TSQLite3DriverHackExtensionDetail()
    : d(std::make_unique<Private>())
{
}

// The base unloads the library; the private table goes with this object either way.
TSQLite3DriverHackExtensionDetail::~TSQLite3DriverHackExtensionDetail() = default;

void TSQLite3DriverHackExtensionDetail::BeforeUnloadLibrary()
{
    TSQLite3DriverHackExtensions::BeforeUnloadLibrary();
    d->table.reset();
}

void TSQLite3DriverHackExtensionDetail::UpdateExtensionInfo(TSQLiteExtensionInfo &ExtensionInfo)
{
    InspectExtension(ExtensionInfo.FileName, ExtensionInfo.EntryPoint, ExtensionInfo.Collations(),
                     ExtensionInfo.Functions());
}

void TSQLite3DriverHackExtensionDetail::InspectExtension(const QString &FileName, const QString &EntryPoint,
                                                         TSQLiteCollationList &Collations,
                                                         TSQLiteFunctionList &Functions)
{
    Functions.Clear();
    Collations.Clear();
    // Without the library's table there is nothing to hand the extension.
    if (!sqlite3_api_routines || EntryPoint.isEmpty())
        return;

    std::lock_guard guard(tableLock());
    // Every slot hooked here predates the oldest library the driver binds.
    saveRoutines(*sqlite3_api_routines);
    if (!d->table) {
        const size_t known = tableSizeForVersion(versionNumber(sqlite3drv_libversion()));
        auto table = std::make_unique<::sqlite3_api_routines>();
        std::memset(static_cast<void *>(table.get()), 0, sizeof(::sqlite3_api_routines));
        std::memcpy(static_cast<void *>(table.get()), sqlite3_api_routines,
                    std::min(known, sizeof(::sqlite3_api_routines)));
        installRecorders(*table);
        d->table = std::move(table);
    }

    // Only the inspected extension runs in the scratch connection.
    sqlite3_reset_auto_extension();
    struct Restore
    {
        TSQLite3DriverHackExtensionDetail &driver;
        void *library = nullptr;
        ~Restore()
        {
            g_recordingThread.store(std::thread::id());
            g_functions = nullptr;
            g_collations = nullptr;
            if (library)
                ::dlclose(library);
            driver.sqlite3_reset_auto_extension();
            const TExtensionList &autos = driver.AutoExtensions();
            for (int i = 0; i < autos.Count(); ++i)
                driver.sqlite3_auto_extension(reinterpret_cast<void (*)()>(autos.Items(i)->EntryPointAddr));
        }
    } restore{*this};

    if (FileHeldOpen(FileName))
        return;
    ::dlerror();
    restore.library = ::dlopen(QFile::encodeName(FileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!restore.library)
        return;
    auto entry = reinterpret_cast<EntryPointFn>(::dlsym(restore.library, EntryPoint.toUtf8().constData()));
    if (!entry)
        return;

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        g_functions = &Functions;
        g_collations = &Collations;
        g_recordingThread.store(std::this_thread::get_id());
        char *error = nullptr;
        entry(db, &error, d->table.get());
        g_recordingThread.store(std::thread::id());
        if (error)
            sqlite3_free(error);
    }
    if (db)
        sqlite3_close(db);
}

void RegisterSQLite3DriverHack()
{
    // Each class in turn, as each module would register its own; the last one is used.
    SQLite3Drivers().SetDriverClass([] { return std::make_unique<TSQLite3DriverHack>(); });
    SQLite3Drivers().SetDriverClass([] { return std::make_unique<TSQLite3DriverHackExtensions>(); });
    SQLite3Drivers().SetDriverClass([] { return std::make_unique<TSQLite3DriverHackExtensionDetail>(); });
}

} // namespace vmx
