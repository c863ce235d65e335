#pragma once
// The SQLite engine is a library file chosen by the user and loaded at run time; the program
// never links it. TSQLite3Driver binds the entry points it uses by name, tells which optional
// features the library has, and turns failing result codes into ESQLiteException.
#include "Vmx.Exceptions.h"

#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>

namespace vmx {

using TSQLiteDB = sqlite3 *;
// SQLite's routine table for loadable extensions (declared in sqlite3ext.h).
using Tsqlite3_api_routines = struct sqlite3_api_routines;

// Entry points every usable library exports, in binding order.
#define VMX_SQLITE_REQUIRED_ENTRIES(X)                                                           \
    X(sqlite3_initialize) X(sqlite3_shutdown) X(sqlite3_close) X(sqlite3_open) X(sqlite3_open16)   \
    X(sqlite3_open_v2) X(sqlite3_bind_parameter_count) X(sqlite3_bind_parameter_name)             \
    X(sqlite3_bind_parameter_index) X(sqlite3_busy_handler) X(sqlite3_busy_timeout)               \
    X(sqlite3_changes) X(sqlite3_collation_needed) X(sqlite3_collation_needed16)                  \
    X(sqlite3_column_blob) X(sqlite3_column_bytes) X(sqlite3_column_bytes16)                      \
    X(sqlite3_column_count) X(sqlite3_column_double) X(sqlite3_column_int)                        \
    X(sqlite3_column_int64) X(sqlite3_column_text) X(sqlite3_column_text16)                       \
    X(sqlite3_column_type) X(sqlite3_column_decltype) X(sqlite3_column_decltype16)                \
    X(sqlite3_column_name) X(sqlite3_column_name16) X(sqlite3_complete) X(sqlite3_complete16)     \
    X(sqlite3_create_collation) X(sqlite3_create_collation_v2) X(sqlite3_create_collation16)      \
    X(sqlite3_data_count) X(sqlite3_errcode) X(sqlite3_errmsg) X(sqlite3_errmsg16)                \
    X(sqlite3_exec) X(sqlite3_finalize) X(sqlite3_free) X(sqlite3_get_table)                      \
    X(sqlite3_free_table) X(sqlite3_interrupt) X(sqlite3_last_insert_rowid) X(sqlite3_prepare)    \
    X(sqlite3_prepare16) X(sqlite3_prepare_v2) X(sqlite3_prepare16_v2) X(sqlite3_reset)           \
    X(sqlite3_step) X(sqlite3_total_changes) X(sqlite3_libversion) X(sqlite3_bind_blob)           \
    X(sqlite3_bind_double) X(sqlite3_bind_int) X(sqlite3_bind_int64) X(sqlite3_bind_null)         \
    X(sqlite3_bind_text) X(sqlite3_bind_text16) X(sqlite3_progress_handler)                       \
    X(sqlite3_result_blob) X(sqlite3_result_double) X(sqlite3_result_error)                       \
    X(sqlite3_result_error16) X(sqlite3_result_int) X(sqlite3_result_int64)                       \
    X(sqlite3_result_null) X(sqlite3_result_text) X(sqlite3_result_text16)                        \
    X(sqlite3_result_text16be) X(sqlite3_result_text16le) X(sqlite3_result_value)                 \
    X(sqlite3_value_blob) X(sqlite3_value_bytes) X(sqlite3_value_bytes16)                         \
    X(sqlite3_value_double) X(sqlite3_value_int) X(sqlite3_value_int64) X(sqlite3_value_text)     \
    X(sqlite3_value_text16) X(sqlite3_value_text16be) X(sqlite3_value_text16le)                   \
    X(sqlite3_value_type) X(sqlite3_db_config) X(sqlite3_mprintf) X(sqlite3_create_module)        \
    X(sqlite3_create_module_v2) X(sqlite3_declare_vtab) X(sqlite3_user_data)                      \
    X(sqlite3_create_function) X(sqlite3_create_function16) X(sqlite3_create_function_v2)         \
    X(sqlite3_create_window_function) X(sqlite3_get_autocommit)                                   \
    X(sqlite3_enable_load_extension) X(sqlite3_load_extension) X(sqlite3_auto_extension)          \
    X(sqlite3_reset_auto_extension) X(sqlite3_threadsafe) X(sqlite3_db_readonly)                 \
    X(sqlite3_column_value) X(sqlite3_bind_value)

// Entry points a library may lack; the matching feature is then off. The key routines are
// declared only by key-capable builds, so their types are spelled out here.
namespace sqlite3_types {
using key = int (*)(sqlite3 *db, const void *pKey, int nKey);
using rekey = int (*)(sqlite3 *db, const void *pKey, int nKey);
using key_v2 = int (*)(sqlite3 *db, const char *zDbName, const void *pKey, int nKey);
using rekey_v2 = int (*)(sqlite3 *db, const char *zDbName, const void *pKey, int nKey);
using profile = void *(*)(sqlite3 *, void (*xProfile)(void *, const char *, sqlite3_uint64), void *);
} // namespace sqlite3_types

#define VMX_SQLITE_OPTIONAL_ENTRIES(X)                                                           \
    X(sqlite3_backup_init, decltype(&::sqlite3_backup_init))                                      \
    X(sqlite3_backup_step, decltype(&::sqlite3_backup_step))                                      \
    X(sqlite3_backup_finish, decltype(&::sqlite3_backup_finish))                                  \
    X(sqlite3_backup_remaining, decltype(&::sqlite3_backup_remaining))                            \
    X(sqlite3_backup_pagecount, decltype(&::sqlite3_backup_pagecount))                            \
    X(sqlite3_key, sqlite3_types::key) X(sqlite3_rekey, sqlite3_types::rekey)                     \
    X(sqlite3_key_v2, sqlite3_types::key_v2) X(sqlite3_rekey_v2, sqlite3_types::rekey_v2)         \
    X(sqlite3_profile, sqlite3_types::profile)                                                    \
    X(sqlite3_keyword_count, decltype(&::sqlite3_keyword_count))                                  \
    X(sqlite3_keyword_name, decltype(&::sqlite3_keyword_name))                                    \
    X(sqlite3_keyword_check, decltype(&::sqlite3_keyword_check))                                  \
    X(sqlite3_file_control, decltype(&::sqlite3_file_control))                                  \
    X(sqlite3_txn_state, decltype(&::sqlite3_txn_state))                                          \
    X(sqlite3_errstr, decltype(&::sqlite3_errstr))                                                \
    X(sqlite3_db_status, decltype(&::sqlite3_db_status))                                          \
    X(sqlite3_stmt_readonly, decltype(&::sqlite3_stmt_readonly))                                  \
    X(sqlite3_stmt_busy, decltype(&::sqlite3_stmt_busy))                                          \
    X(sqlite3_db_mutex, decltype(&::sqlite3_db_mutex))                                            \
    X(sqlite3_mutex_enter, decltype(&::sqlite3_mutex_enter))                                      \
    X(sqlite3_mutex_leave, decltype(&::sqlite3_mutex_leave))                                      \
    X(sqlite3_mutex_try, decltype(&::sqlite3_mutex_try))                                          \
    X(sqlite3_update_hook, decltype(&::sqlite3_update_hook))                                      \
    X(sqlite3_limit, decltype(&::sqlite3_limit))                                                  \
    X(sqlite3_value_dup, decltype(&::sqlite3_value_dup))                                          \
    X(sqlite3_value_free, decltype(&::sqlite3_value_free))

// A failing SQLite result code; the code travels as the parameter "ErrorCode" in decimal.
class ESQLiteException : public ECustomException
{
public:
    ESQLiteException(QString message, int errorCode);
    int ErrorCode() const;
};

// The built-in English text of a result code ("" for 0).
QString SQLiteErrorCodeText(int Code);

class TSQLite3Driver
{
public:
    TSQLite3Driver();
    virtual ~TSQLite3Driver();
    TSQLite3Driver(const TSQLite3Driver &) = delete;
    TSQLite3Driver &operator=(const TSQLite3Driver &) = delete;

    // Fired after the set of automatically loaded extensions changed.
    std::function<void(TSQLite3Driver *Sender)> OnAutoExtensionsChanged;

    bool DriverLoaded() const { return FDriverLoaded; }
    // The name exactly as given to sqlite3drv_load_library; empty while nothing is loaded.
    const QString &DLLFileName() const { return FDLLFileName; }
    void *DLLHandle() const { return FDLLHandle; }
    // The file the loader actually opened (symlinks resolved); empty while nothing is loaded.
    const QString &LoadedFilePath() const { return FLoadedFilePath; }

    // Loads and binds the library; true when bound, or when it is already the loaded one.
    // Any other name first unloads the current library, even when the new one then fails.
    bool sqlite3drv_load_library(const QString &LibraryName);
    virtual void sqlite3drv_unload_library();

    bool sqlite3drv_supports_backup() const;
    bool sqlite3drv_supports_encryption() const;
    bool sqlite3drv_supports_encryption_v2() const;
    bool sqlite3drv_supports_profile() const;
    bool sqlite3drv_supports_keywords() const;

    // Runs SQL on a scratch in-memory database; true when it succeeds.
    bool sqlite3drv_can_execute(const QString &SQL) const;
    bool sqlite3drv_supports_fts3() const;
    bool sqlite3drv_supports_fts4() const;
    bool sqlite3drv_supports_fts5() const;
    bool sqlite3drv_supports_rtree() const;
    bool sqlite3drv_supports_icu() const;

    QString sqlite3drv_libversion() const;
    QString sqlite3drv_filename() const { return FDLLFileName; }
    bool sqlite3drv_driver_present() const;

    // False, list untouched, when the library has no keyword routines.
    bool GetKeywords(QStringList &Keywords) const;
    // Valid only while a library is loaded.
    void GetCapabilities(QString &Version, bool &FTS3, bool &FTS4, bool &FTS5, bool &RTREE,
                         bool &ICU, bool &Encryption, bool &EncryptionV2, int &ThreadSafe) const;
    // "<file name> <version> [<features>]", e.g. "libsqlite3.so.0 3.40.1 [FTS3 FTS4 FTS5 RTREE]".
    QString GetDescription() const;

    // The message for a result code: the connection's own text, else the built-in one;
    // "" for 100 and 101.
    QString sqlite3drv_get_error_msg(TSQLiteDB db, int ErrorCode) const;
    // Raises ESQLiteException for a failing code. ErrorMessage, when given, is a text the
    // library allocated (as sqlite3_exec hands out); it is used and always released.
    void sqlite3drv_check_error_msg(TSQLiteDB db, int ErrorCode, char *ErrorMessage = nullptr) const;

    virtual void sqlite3drv_auto_load_extension(const QString &FileName, const QString &EntryPoint);
    virtual void sqlite3drv_reset_auto_extension();

    // True for the one driver of the process: only it keeps SQLKeywords in step.
    bool IsProcessDriver() const { return FIsProcessDriver; }

#define VMX_DECLARE_REQUIRED(name) decltype(&::name) name = nullptr;
#define VMX_DECLARE_OPTIONAL(name, type) type name = nullptr;
    VMX_SQLITE_REQUIRED_ENTRIES(VMX_DECLARE_REQUIRED)
    VMX_SQLITE_OPTIONAL_ENTRIES(VMX_DECLARE_OPTIONAL)
#undef VMX_DECLARE_REQUIRED
#undef VMX_DECLARE_OPTIONAL

protected:
    virtual void AfterLoadLibrary();
    virtual void BeforeUnloadLibrary();
    void DoAutoExtensionsChanged();
    // dlopen of an extension library and the address of its entry point; raises "Could not load
    // library: ..." or "Entry point ... not found in library: ..." (the library is then released).
    static void *LoadExtensionLibrary(const QString &FileName, const QString &EntryPoint, void *&EntryPointAddr);

private:
    friend class TSQLite3DriverList;
    void ClearEntryPoints();

    bool FDriverLoaded = false;
    bool FIsProcessDriver = false;
    QString FDLLFileName;
    QString FLoadedFilePath;
    void *FDLLHandle = nullptr;
};

// Stands in for a class reference: makes a driver of the registered class.
using TSQLite3DriverClass = std::function<std::unique_ptr<TSQLite3Driver>()>;

// Holds the one driver of the process, made on first use from the last registered class.
class TSQLite3DriverList
{
public:
    TSQLite3DriverList();
    ~TSQLite3DriverList();

    // Allowed only while no driver exists.
    void SetDriverClass(TSQLite3DriverClass Value);
    TSQLite3Driver *SQLite3Driver();
    bool HasInstance() const { return FInstance != nullptr; }

private:
    TSQLite3DriverClass FDriverClass;
    std::unique_ptr<TSQLite3Driver> FInstance;
};

// Binds Text as the characters it holds, to be stored byte for byte as their UTF-8 (or UTF-16
// in such a file). SQLite takes two bytes of a byte-order mark at the start of UTF-16 it is
// given as one and acts on them: a leading U+FEFF would be lost, a leading U+FFFE would swap
// the bytes of the rest. Such a text goes with a mark of its own in front, which is the one
// SQLite takes away.
int BindTextExact(TSQLite3Driver &d, sqlite3_stmt *stmt, int position, const QString &text);

// The real the loaded library reads from a decimal number written in SQL (see
// IsDecimalNumberLiteral): SQLite's own reading of 17 or more significant digits, or of a
// value past a double's range, is not always the correctly rounded double Qt's gives, and a
// filter evaluated here must compare as SQLite's WHERE does. Empty for any other text, and when
// no library is loaded.
std::optional<double> SQLiteReadsReal(QStringView Literal);

// The holder; exists between vmx::data::initialize() and finalize().
TSQLite3DriverList &SQLite3Drivers();
// The process-wide driver (created on first call).
TSQLite3Driver *SQLite3Driver();

// The library files of Folder ("" = the program's folder) that load as SQLite libraries, with
// their descriptions in parallel when Descriptions is given. The library the process driver
// uses is listed without being loaded a second time.
void GetSQLiteDrivers(const QString &Folder, QStringList &FileNames, QStringList *Descriptions);
// Whether the library (a path, or a bare name the loader searches) loads as SQLite, with its
// description when asked. Every other library is loaded once to tell; the process driver's
// library is described as it is.
bool DescribeSQLiteLibrary(const QString &Library, QString *Description);

// The library used when the program's folder holds none: Debian's SQLite.
inline constexpr const char *DefaultSQLiteLibrary = "libsqlite3.so.0";
// The first library of Folder that loads ("" = the program's folder), else DefaultSQLiteLibrary.
QString DefaultSQLiteLibraryName(const QString &Folder = QString());

// Module start-up and shut-down (from vmx::data::initialize/finalize).
void InitializeSQLite3Drivers();
void FinalizeSQLite3Drivers();

} // namespace vmx
