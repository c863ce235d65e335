#pragma once
// The SQLite connection: opens one database file through the process driver, runs every
// statement of the program, follows transactions and savepoints, answers schema questions
// and reads or writes pragmas. Keys stay in memory and never leave it inside a text.
#include "Vmx.DLTypeMappings.h"
#include "Vmx.Data.Params.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.RecordSet.h"
#include "Vmx.SQLite3.SQLClasses.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace vmx {

class TDLSQLiteDatabase;

enum TDatabaseStatus { dsConnected, dsDisconnected, dsUnavailable, dsAccessError };

// The largest BLOB that record loading takes in at once (the application sets it).
extern int MaxBlobSize;

// What a statement text is, as far as the connection's bookkeeping needs it. This small reader
// stands in until the shared parsed-statement cache answers the same questions.
struct TStatementInfo
{
    TSQLCommand Command = scUnknown;
    QString SavepointName; // SAVEPOINT, RELEASE, ROLLBACK TO
    QString DatabaseName;  // ATTACH ... AS name, DETACH name
    QString PragmaName;    // without schema
    QString PragmaValue;   // as written (quotes kept)
    QString KeyLiteral;    // ATTACH ... KEY literal, as written
    bool HasKey = false;
};
TStatementInfo ClassifyStatement(const QString &SQL);
TSQLCommand GetMainSQLCommand(const QString &SQL);

// The text with every key literal of ATTACH ... KEY and of the key pragmas replaced, so that
// it can be shown or logged. Secrets, when given, receives the replaced texts.
QString RedactSQLKeys(const QString &SQL, QStringList *Secrets = nullptr);

// At most the first 5 lines of the trimmed text, "..." appended when lines were cut.
QString AbbreviateSQL(const QString &SQL);

// 3 for "SQLite format 3", 2 for a version-2 header, 0 otherwise (missing file included).
int GetSQLiteFileVersion(const QString &FileName);

// Names of the open savepoints, oldest first; names compare ignoring ASCII case.
class TSavepointList
{
public:
    void Savepoint(const QString &Name) { FItems.append(Name); }
    void Release(const QString &Name);
    void Rollback(const QString &Name);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const QString &operator[](int Index) const { return FItems.at(Index); }
    const QStringList &Items() const { return FItems; }

private:
    int IndexOfNewest(const QString &Name) const;
    QStringList FItems;
};

// One SQL text cut into statements, prepared and stepped one at a time.
class TSQLiteSQLHandle
{
public:
    TSQLiteSQLHandle(const QString &SQL, TDLSQLiteDatabase *Database);
    ~TSQLiteSQLHandle();
    TSQLiteSQLHandle(const TSQLiteSQLHandle &) = delete;
    TSQLiteSQLHandle &operator=(const TSQLiteSQLHandle &) = delete;

    bool Complete() const { return FNext >= FItems.size(); }
    QString CurrentStatement() const;
    bool Prepared() const { return FSQLHandle != nullptr; }
    sqlite3_stmt *Statement() const { return FSQLHandle; }
    void Reset();
    void Finalize();

private:
    friend class TDLSQLiteDatabase;
    TDLSQLiteDatabase *FDatabase;
    QStringList FItems;
    sqlite3_stmt *FSQLHandle = nullptr;
    qsizetype FCurrent = -1;
    qsizetype FNext = 0;
    qint64 FLastSteppedRecNo = 0;
};

enum TPragmaFlag { pfRead = 1, pfWrite = 2 };
enum TPragmaType { ptBoolean, ptEnum, ptInteger, ptString, ptList };
enum TPragmaCategory { pcLibrary, pcDatabase };

class TSQLitePragmaOption
{
public:
    TSQLitePragmaOption(TDLSQLiteDatabase *Owner, QString Name, int Flags, TPragmaType Type,
                        TPragmaCategory Category, QStringList Values);
    const QString &Name() const { return FName; }
    int Flags() const { return FFlags; }
    TPragmaType PragmaType() const { return FPragmaType; }
    TPragmaCategory PragmaCategory() const { return FPragmaCategory; }
    const QStringList &Values() const { return FValues; }

    QString GetValue(const QString &Database = QString()) const;
    // Writes the value; it is checked against the pragma's kind first, so that it can never
    // carry a second statement.
    void SetValue(const QString &Database, const QString &Value) const;

private:
    QString QualifiedName(const QString &Database) const;
    TDLSQLiteDatabase *FOwner;
    QString FName;
    int FFlags;
    TPragmaType FPragmaType;
    TPragmaCategory FPragmaCategory;
    QStringList FValues;
};

// The three values chosen when a database is made.
class TSQLiteDatabaseParams
{
public:
    explicit TSQLiteDatabaseParams(TDLSQLiteDatabase *Owner) : FOwner(Owner) {}
    int AutoVacuum() const;
    void SetAutoVacuum(int Value);
    int PageSize() const;
    void SetPageSize(int Value);
    QString Encoding() const;
    void SetEncoding(const QString &Value);

private:
    TDLSQLiteDatabase *FOwner;
};

// When something has to run again and again: the connection's idle-statement check. Tests
// give their own, together with their own clock.
class IRepeatScheduler
{
public:
    virtual ~IRepeatScheduler() = default;
    // Calls Tick every IntervalMs until Tick answers false or the scheduler is destroyed.
    virtual void Every(int IntervalMs, std::function<bool()> Tick) = 0;
};
// Milliseconds of a monotonic clock.
using TMonotonicClock = std::function<qint64()>;
// A QTimer on the calling thread; every tick passes through GuardedCall.
std::unique_ptr<IRepeatScheduler> CreateTimerScheduler();
qint64 SteadyClockMs();

// One column of a table, as table_info and the type mappings describe it.
struct TFieldRecord
{
    QString FieldName;
    QString OriginalFieldName;
    QString FullSQLType;
    QString SQLType;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    int Scale = -1;
    bool Required = false;
    QString DefaultValue;
    bool Generated = false;
};

struct TIndexRecord
{
    QString IndexName;
    bool Primary = false;
    bool Unique = false;
};

class TDLSQLiteDatabase
{
public:
    using TSQLEvent = std::function<void(TDLSQLiteDatabase *Sender, const QString &SQL)>;
    using TSQLAfterEvent = std::function<void(TDLSQLiteDatabase *Sender, const QString &SQL, int ErrorCode)>;
    using TProfileEvent = std::function<void(TDLSQLiteDatabase *Sender, const QString &SQL, quint64 Time)>;
    using TProgressEvent = std::function<void(TDLSQLiteDatabase *Sender, bool &Continue)>;
    using TNotifyEvent = std::function<void(TDLSQLiteDatabase *Sender)>;

    // Driver nullptr: the process driver. Scheduler nullptr: a timer on this thread.
    explicit TDLSQLiteDatabase(TSQLite3Driver *Driver = nullptr,
                               std::unique_ptr<IRepeatScheduler> Scheduler = nullptr,
                               TMonotonicClock Clock = nullptr);
    virtual ~TDLSQLiteDatabase();
    TDLSQLiteDatabase(const TDLSQLiteDatabase &) = delete;
    TDLSQLiteDatabase &operator=(const TDLSQLiteDatabase &) = delete;

    // ---- connection
    const QString &AliasName() const { return FAliasName; }
    void SetAliasName(const QString &Value);
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &Value);
    bool OpenReadOnly() const { return FOpenReadOnly; }
    void SetOpenReadOnly(bool Value);
    TSQLite3Driver *SQLite3Driver() const { return FSQLite3Driver; }
    sqlite3 *Handle() const { return FDB; }
    bool Connected() const { return FDB != nullptr; }
    void SetConnected(bool Value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    void CreateDatabase(int AutoVacuum, int PageSize, const QString &Encoding, const QByteArray &EncryptionKey);
    TDatabaseStatus Status() const;
    bool Exists() const;
    QByteArray EncryptionKeys(const QString &DatabaseName) const;
    void SetEncryptionKeys(const QString &DatabaseName, const QByteArray &Value);
    bool LoadExtensionEnabled() const { return FLoadExtensionEnabled; }
    void SetLoadExtensionEnabled(bool Value);
    bool AutoInstallGenericCollations = false;
    void Interrupt();
    int GetChanges() const;
    int GetTotalChanges() const;
    qint64 GetLastInsertRowID() const;
    bool DatabaseReadOnly(const QString &Database) const;
    void CheckConnected() const;

    TNotifyEvent OnRenameAlias;
    TSQLEvent BeforePrepare;
    TSQLAfterEvent AfterPrepare;
    TSQLEvent BeforeExecute;
    TSQLEvent AfterExecute;
    TProfileEvent OnProfile;
    TProgressEvent OnProgress;
    TNotifyEvent OnChange;

    // ---- type mappings
    const TDLTypeMappings &TypeMappings() const { return FTypeMappings; }
    void SetTypeMappings(const TDLTypeMappings &Value) { FTypeMappings.Assign(Value); }
    bool SupportsDataType(TFieldType DataType) const { return FTypeMappings.SupportsDataType(DataType); }
    QString DataTypeToSQLStr(TFieldType DataType) const { return FTypeMappings.DataTypeToSQLStr(DataType); }
    QString DataTypeToSQLStr(TFieldType DataType, int Size, int Scale) const
    {
        return FTypeMappings.DataTypeToSQLStr(DataType, Size, Scale);
    }
    void SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, int &Size, int &Scale) const
    {
        FTypeMappings.SQLStrToDataType(DeclaredType, DataType, Size, Scale);
    }

    // ---- statements
    std::unique_ptr<TSQLiteSQLHandle> CreateSQLHandle(const QString &SQL);
    void Prepare(TSQLiteSQLHandle *SQLHandle);
    void ExecuteNext(TSQLiteSQLHandle *SQLHandle);
    void Execute(const QString &SQL);
    void Execute(const QString &SQL, const TParams &Params);
    void Execute(const QString &SQL, std::initializer_list<Value> Values);
    void BindParams(TSQLiteSQLHandle *SQLHandle, const TParams &Params);
    void GetParamNames(const QString &SQL, QStringList &ParamNames);
    void CreateParams(const QString &SQL, TParams &Params);
    int PrepareStatement(const QString &SQL, sqlite3_stmt *&Statement);
    sqlite3_stmt *PrepareChecked(const QString &SQL);
    QString GetStringValue(const QString &SQL);
    void GetValues(const QString &SQL, QStringList &Values);
    int GetRecordCount(const QString &SQL);
    bool HasSQLCursor(const QString &SQL);
    bool IsValidSQL(const QString &SQL);
    void CheckValidSQL(const QString &SQL);
    void GetFieldNamesFromSQL(const QString &SQL, QStringList &List);
    void ResetHandles();
    // The first statement of the text, its rows as text (NULL reads as an empty text).
    IRecordSetPtr GetRecordSet(const QString &SQL);
    // Set by record loading when it leaves a statement open between fetches.
    void SetLastLockTime() { FLastLockTime = FClock(); }
    qint64 LastLockTime() const { return FLastLockTime; }
    int OpenHandleCount() const { return int(FSQLHandles.size()); }

    ESQLiteException CreateError(const QString &Msg, bool IsFatal) const;
    int CheckResult(int ErrorCode, const QString &SQL, const TParams *Params = nullptr);
    void AddExceptionDetails(ESQLiteException &E, const QString &SQL, const TParams *Params) const;

    // ---- transactions
    bool InTransaction() const;
    void BeginTransaction();
    void Commit();
    void Rollback();
    int SavepointCount() const { return FSavepoints.Count(); }
    QString Savepoints(int Index) const;
    bool HasPendingChanges();

    // ---- pragmas
    int PragmaCount() const { return int(FPragmas.size()); }
    TSQLitePragmaOption *Pragma(int Index) const;
    TSQLitePragmaOption *PragmaByName(const QString &Name) const;
    TSQLiteDatabaseParams &DatabaseParams() { return FDatabaseParams; }
    QString IntegrityCheck();

    // ---- schema questions
    void RefreshDatabaseList();
    void GetDatabases(QStringList &List) const { List = FDatabases; }
    void GetDatabaseNames(QStringList &List) const;
    bool IsKnownSchema(const QString &Schema) const;
    void GetTableNames(const QString &DatabaseName, QStringList &TableNames, bool SystemTables,
                       bool ShadowTables, bool QualifyTableNames);
    void GetTableNames(QStringList &List, bool SystemTables);
    void GetViewNames(const QString &DatabaseName, QStringList &ViewNames, bool QualifyViewNames);
    void GetTriggerNames(const QString &DatabaseName, QStringList &Names, bool QualifyTriggerNames);
    void GetIndexNames(const QString &DatabaseName, QStringList &IndexNames, bool SystemIndexes,
                       bool QualifyIndexNames);
    void GetIndexNamesOfTable(const QString &TableName, QStringList &IndexNames);
    void GetTriggerNamesOfTable(const QString &TableName, QStringList &TriggerNames);
    QString GetObjectDDL(const QString &OwnerName, const QString &ObjectName);
    bool ObjectExists(const QString &ObjectName);
    bool TableExists(const QString &TableName);
    bool ViewExists(const QString &ViewName);
    bool IsTemporaryTable(const QString &TableName) const;
    bool IsTempTrigger(const QString &TriggerName);
    static bool IsSystemTable(const QString &TableName);
    bool IsVirtualTable(const QString &TableName);
    bool IsVirtualTable(const QString &TableName, QString &ModuleName);
    bool IsFtsVirtualTable(const QString &TableName);
    bool IsFtsShadowTable(const QString &TableName);
    bool IsRtreeShadowTable(const QString &TableName);
    bool CanModifyTable(const QString &TableName);
    bool IsWithoutRowID(const QString &TableName);
    bool IsStrict(const QString &TableName);
    bool IsCreateTableDDL(const QString &ObjectName);
    bool IsRowIDField(const QString &TableName, const QString &FieldName);
    void GetRowIDFields(const QString &TableName, QStringList &List);
    QString GetRowIDFieldName(const QString &TableName);
    // Columns with a non-zero pk, in key order.
    void GetPrimaryKeyColumns(const QString &TableName, QStringList &Columns);
    QString GetKeyFieldNames(const QString &TableName);
    void GetFields(const QString &TableName, std::vector<TFieldRecord> &FieldRecs);
    void GetDataFieldNamesFromTable(const QString &TableName, QStringList &List);
    void GetFieldNamesFromTable(const QString &TableName, QStringList &List);
    void GetIndexes(const QString &TableName, std::vector<TIndexRecord> &IndexRecs);
    QString GetUniqueTableName(const QString &DatabaseName, const QString &Prefix);
    void DropTable(const QString &TableName);
    void DropView(const QString &ViewName);
    void GetCollationNames(const QString &DatabaseName, QStringList &Collations);
    int DDLCacheCount() const { return int(FDDLCache.size()); }

    // ---- change check
    QString GetSchemaVersions();
    QString GetDataVersion();
    void CheckDatabaseChanges();
    void DisableChangeNotifications() { ++FChangeLockCount; }
    void EnableChangeNotifications();
    const QString &SchemaVersion() const { return FSchemaVersion; }
    const QString &DataVersion() const { return FDataVersion; }
    int TotalChanges() const { return FTotalChanges; }

protected:
    virtual void InternalOpen(bool Create);
    virtual void BeforeStatementExecute(const TStatementInfo &Info, const QString &SQL);
    virtual void AfterStatementExecuted(const TStatementInfo &Info, const QString &SQL);
    void DoConnect();
    void DoDisconnect();

private:
    friend class TSQLiteSQLHandle;
    friend class TSQLitePragmaOption;
    void CheckSavepointSupport();
    QString PragmaOfEverySchema(const QString &Pragma);
    void ApplyKeyPragma(const TStatementInfo &Info);
    void SetLoadExtension(bool Value);
    void FireProfile(const char *SQL, quint64 Time);
    bool FireProgress();
    bool ResetCheck();
    QString SchemaTable(const QString &Schema) const;
    QString QuotedPragmaTarget(const QString &TableName) const;
    void SelectNames(const QString &SQL, QStringList &Names);
    static int ProgressCallback(void *Self);
    static void ProfileCallback(void *Self, const char *SQL, sqlite3_uint64 Time);

    TSQLite3Driver *FSQLite3Driver;
    sqlite3 *FDB = nullptr;
    bool FCorruptedFile = false;
    bool FOpening = false;
    bool FOpenReadOnly = false;
    bool FLoadExtensionEnabled = false;
    bool FDestroying = false;
    QString FAliasName;
    QString FFileName;
    TSavepointList FSavepoints;
    std::vector<std::unique_ptr<TSQLitePragmaOption>> FPragmas;
    TSQLiteDatabaseParams FDatabaseParams;
    std::vector<TSQLiteSQLHandle *> FSQLHandles;
    QHash<QString, QByteArray> FEncryptionKeys;
    QHash<QString, QString> FDDLCache;
    QStringList FDatabases;
    TDLTypeMappings FTypeMappings;
    QString FSchemaVersion;
    QString FDataVersion;
    int FTotalChanges = 0;
    int FCommittedChanges = 0;
    QString FCommittedSchemaVersion;
    int FChangeLockCount = 0;
    TMonotonicClock FClock;
    qint64 FLastLockTime = 0;
    std::unique_ptr<IRepeatScheduler> FScheduler;
};

} // namespace vmx
