#pragma once
// The SQLite connection: opens one database file through the process driver, runs every
// statement of the program, follows transactions and savepoints, answers schema questions
// and reads or writes pragmas. Keys stay in memory and never leave it inside a text.
#include "Vmx.DLTypeMappings.h"
#include "Vmx.Data.Events.h"
#include "Vmx.Data.Params.h"
#include "Vmx.DataSet.Data.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.RecordSet.h"
#include "Vmx.SQLite3.SQLClasses.h"
#include "Vmx.System.Encoding.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

struct sqlite3_stmt;

namespace vmx {

class TDLDataSet;
class TDLSQLiteDatabase;
class TDLSQLDataSet;
class TDataSet;
class TField;
struct TFieldInfoRec;
struct TTableInfoRec;
using TFieldInfoRecs = std::vector<TFieldInfoRec>;
using TTableInfoRecs = std::vector<TTableInfoRec>;

enum TDatabaseStatus { dsConnected, dsDisconnected, dsUnavailable, dsAccessError };

// The largest BLOB that record loading takes in at once (the application sets it).
extern int MaxBlobSize;

// What a statement text is, as far as the connection's bookkeeping needs it. Row changes and
// queries are known by their first word; everything else is asked of the parsed-statement
// cache.
struct TStatementInfo
{
    TSQLCommand Command = scUnknown; // of the main statement (WITH ... INSERT is scInsert)
    QString SavepointName;           // SAVEPOINT, RELEASE, ROLLBACK TO; unquoted
    QString DatabaseName;            // ATTACH ... AS name, DETACH name; unquoted
    QString PragmaName;              // without schema, unquoted
    QString PragmaSchema;            // PRAGMA schema.name: the schema, unquoted; empty without one
    QString PragmaValue;             // as written (quotes kept)
    QByteArray EncryptionKey;        // ATTACH ... KEY; empty without one
    // The text holds the word "encoding" anywhere: what the connection knows of its text
    // encoding may be out of date after it ran. Noted once for a statement kept prepared.
    bool MentionsEncoding = false;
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
    // Rows stepped since the statement was prepared or reset; a statement that resumes a
    // result part-way starts its count where the rows it continues end.
    qint64 SteppedRows() const { return FLastSteppedRecNo; }
    void SetSteppedRows(qint64 Value) { FLastSteppedRecNo = Value; }

private:
    friend class TDLSQLiteDatabase;
    TDLSQLiteDatabase *FDatabase;
    QStringList FItems;
    sqlite3_stmt *FSQLHandle = nullptr;
    qsizetype FCurrent = -1;
    qsizetype FNext = 0;
    qint64 FLastSteppedRecNo = 0;
    // Reset by every use as soon as it is done (the write-back's statements): it never holds
    // a read open, and the reset before another statement writes would only repeat that.
    bool FResetAfterUse = false;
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

using TFieldRecordArray = std::vector<TFieldRecord>;

struct TIndexRecord
{
    QString IndexName;
    bool Primary = false;
    bool Unique = false;
};

// A field definition with what the declared type of its source column says.
class TSQLiteFieldDef : public TFieldDef
{
public:
    TSQLiteFieldDef() { Scale = -1; }
    QString FullSQLType;        // the declared type as written
    QString SQLType;            // the declared type without its size part
    QString DefaultValue;       // the column's default as SQL text
    QString OriginalFieldName;  // the source column
};

class TSQLiteFieldDefs : public TFieldDefs
{
public:
    // The definition at Index; nullptr when it is of the plain class.
    TSQLiteFieldDef *SQLiteItems(int Index) const { return dynamic_cast<TSQLiteFieldDef *>(Items(Index)); }

protected:
    std::unique_ptr<TFieldDef> NewFieldDef() const override { return std::make_unique<TSQLiteFieldDef>(); }
};

// A dataset that reads its rows through the connection knows the value SQLite holds for a
// field, whatever the field's type makes of it; parameters built from its fields carry that
// value, so that a key compares equal to what is stored.
class ISQLiteActualValues
{
public:
    virtual ~ISQLiteActualValues() = default;
    virtual Value GetActualValue(const TField *Field) = 0;
    // The same for the record as it is stored, before the pending edit.
    virtual Value GetActualOldValue(const TField *Field) = 0;
};

// What a connection keeps of the last insert of the write-back: its columns, each with the
// field origin and name it was taken from, its text and its parameter objects. Posting row
// after row into one table reuses them all.
struct TKeptInsert
{
    struct TSource
    {
        QString Origin;
        QString FieldName;
    };
    QString TableName;
    QString SQL;
    QStringList Columns;
    std::vector<TSource> Sources;
    TParams Params;
    // The last dataset that posted, as the kinds the write-back asks for. A cast's answer
    // depends on nothing but the object's address and its class, so these hold for as long
    // as both are the same.
    struct TCasts
    {
        const TDataSet *DataSet = nullptr;
        const std::type_info *Type = nullptr;
        ISQLiteActualValues *ActualValues = nullptr;
        const TDLSQLDataSet *SQLDataSet = nullptr;
    };
    TCasts Casts;
};

enum TStringOption : unsigned { soUseMemo = 1, soUseDefaultSize = 2 };
using TStringOptions = unsigned;

// The published events are the single slots the binders take over by name; the std::function
// hooks of the same names beside them serve code of the data layer and run first.
class TDLSQLiteDatabase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vmx::TNotifyEvent AfterConnect MEMBER FAfterConnectEvent)
    Q_PROPERTY(vmx::TNotifyEvent BeforeDisconnect MEMBER FBeforeDisconnectEvent)
    Q_PROPERTY(vmx::TNotifyEvent AfterDisconnect MEMBER FAfterDisconnectEvent)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER FOnChangeEvent)
    Q_PROPERTY(vmx::TNotifyEvent OnRenameAlias MEMBER FOnRenameAliasEvent)
    Q_PROPERTY(vmx::TSQLEvent BeforeExecute MEMBER FBeforeExecuteEvent)
    Q_PROPERTY(vmx::TSQLEvent AfterExecute MEMBER FAfterExecuteEvent)
    Q_PROPERTY(vmx::TSQLAfterEvent AfterPrepare MEMBER FAfterPrepareEvent)
    Q_PROPERTY(vmx::TProfileEvent OnProfile MEMBER FOnProfileEvent)
    Q_PROPERTY(vmx::TProgressEvent OnProgress MEMBER FOnProgressEvent)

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
    virtual void SetEncryptionKeys(const QString &DatabaseName, const QByteArray &Value);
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

    // The published events (see the class comment).
    vmx::TNotifyEvent FAfterConnectEvent;
    vmx::TNotifyEvent FBeforeDisconnectEvent;
    vmx::TNotifyEvent FAfterDisconnectEvent;
    vmx::TNotifyEvent FOnChangeEvent;
    vmx::TNotifyEvent FOnRenameAliasEvent;
    vmx::TSQLEvent FBeforeExecuteEvent;
    vmx::TSQLEvent FAfterExecuteEvent;
    vmx::TSQLAfterEvent FAfterPrepareEvent;
    vmx::TProfileEvent FOnProfileEvent;
    vmx::TProgressEvent FOnProgressEvent;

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

    // ---- datasets on this connection
    int DefaultFieldSize() const { return FDefaultFieldSize; }
    void SetDefaultFieldSize(int Value) { FDefaultFieldSize = Value; }
    TStringOptions StringOptions() const { return FStringOptions; }
    // Never empty: a set without either member becomes soUseMemo.
    void SetStringOptions(TStringOptions Value);
    // The text encoding of the main database, read once and kept until a statement that may
    // change it.
    TEncodingPtr Encoding();
    TRecDataClass RecDataClass() const;
    TFieldFactory GetFieldClass(TFieldType FieldType) const;
    // The current row of Statement as a new record of the dataset's store. Without FullData
    // large blobs stay out of the record, flagged as not fully loaded, to be read on demand.
    void LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData);
    // Where the values of a statement's rows go in the records of a dataset's store, worked
    // out once for many rows: per result column the field's position in the store (-1 where
    // the dataset has no field for the column) and its type, and the positions of the data
    // fields no column fills, which have a value yet to be read; and the text encoding the
    // records take. The columns of the dataset's key are always read whole: the key names the
    // row when it is written back or a deferred value is read.
    struct TRowLayout
    {
        std::vector<int> ColumnIndexes;
        std::vector<TFieldType> ColumnTypes;
        std::vector<bool> KeyColumns;
        std::vector<int> DataIndexes;
        TEncodingPtr Encoding;
    };
    TRowLayout RowLayoutOf(TDLDataSet *DataSet, sqlite3_stmt *Statement);
    void LoadRowIntoRecord(TDLDataSet *DataSet, sqlite3_stmt *Statement, bool FullData, const TRowLayout &Layout);
    void LoadColumnIntoRecord(sqlite3_stmt *Statement, int Column, bool FullData, TDLRecData *Record,
                              const TField *Field);
    // Column i of the current row into Record's value of Fields[i], each in full.
    void LoadColumnsIntoRecord(sqlite3_stmt *Statement, TDLRecData *Record, const std::vector<const TField *> &Fields);
    // Rows fetched since the last progress question (record loading asks every 100 rows).
    int StepCounter = 0;
    virtual void DoOnProgress(bool &Continue);
    // The bookkeeping around a statement that the caller steps itself.
    void BeforeStatementExecute(const QString &SQL);
    void AfterStatementExecuted(const QString &SQL);

    // ---- parameters from dataset fields
    static void AssignParamFromField(const TField *Field, TParam *Param);
    // The same with the field's dataset already taken as ISQLiteActualValues (nullptr when it
    // is none): a record's fields share one dataset, so the caller looks it up once.
    static void AssignParamFromField(const TField *Field, ISQLiteActualValues *Source, TParam *Param);
    static void AssignParamFromOldValue(const TField *Field, TParam *Param);
    static void AddFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params);
    static void AddOldFieldParams(TDataSet *DataSet, const QString &FieldList, TParams &Params);
    static TFieldType VariantToFieldType(const Value &V);
    // Dates, times and GUIDs as the storage settings write them.
    static void ApplyStorageFormat(const TField *Field, TParam *Param);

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
    // Bind, when given, gives the statement (and the count around it) the values its rows are
    // read with.
    int GetRecordCount(const QString &SQL, const std::function<void(TSQLiteSQLHandle *)> &Bind = nullptr);
    bool HasSQLCursor(const QString &SQL);
    // Asked of the shared parsed-statement cache, so asking again costs no parse.
    static bool IsSelectSQL(const QString &SQL);
    static bool IsSimpleSelect(const QString &SQL);
    static bool HasOrderBy(const QString &SQL);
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
    // Every schema of the connection in turn, names qualified (tables without shadow tables).
    void GetViewNames(QStringList &List);
    void GetTriggerNames(QStringList &List);
    void GetIndexNames(QStringList &List, bool SystemIndexes);
    void GetIndexNamesOfTable(const QString &TableName, QStringList &IndexNames);
    void GetTriggerNamesOfTable(const QString &TableName, QStringList &TriggerNames);
    // Temporary triggers that fire on the table, whichever schema holds it.
    void GetTemporaryTriggerNames(const QString &TableName, QStringList &TriggerNames);
    QString GetObjectDDL(const QString &OwnerName, const QString &ObjectName);
    QString GetTriggerDDL(const QString &OwnerName, const QString &ObjectName, bool IsTemporary);
    bool ObjectExists(const QString &ObjectName);
    bool TableExists(const QString &TableName);
    bool ViewExists(const QString &ViewName);
    bool IsTemporaryTable(const QString &TableName) const;
    bool IsTemporaryView(const QString &ViewName) const { return IsTemporaryTable(ViewName); }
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
    // The columns pragma table_info lists: generated columns are left out.
    void GetFields(const QString &TableName, std::vector<TFieldRecord> &FieldRecs);
    // The columns a table is made of, as the schema shows them (pragma table_xinfo): generated
    // columns are kept with Generated set; the hidden columns of a virtual table are skipped.
    void GetSchemaFields(const QString &TableName, std::vector<TFieldRecord> &FieldRecs);
    void GetDataFieldNamesFromTable(const QString &TableName, QStringList &List);
    void GetDataFieldNamesFromTable(const QString &DatabaseName, const QString &TableName, QStringList &List);
    void GetFieldNamesFromTable(const QString &TableName, QStringList &List);
    void GetIndexes(const QString &TableName, std::vector<TIndexRecord> &IndexRecs);
    // The indexes made by CREATE INDEX.
    void GetIndexes(const QString &TableName, QStringList &Indexes);
    // Without an index name: the key columns of the table.
    void GetIndexFields(const QString &TableName, const QString &IndexName, QStringList &Fields);
    // Among the first Last + 1 records; -1 when none is named so.
    static int IndexOfFieldRecord(const QString &Name, const std::vector<TFieldRecord> &FieldRecs, int Last);
    void UpdateIndexDefs(const QString &TableName, TIndexDefs &IndexDefs);
    // Fields nullptr or empty: every column. A table with a rowid gets it as first column.
    QString GetSelectSQL(const QString &TableName, const QStringList *Fields = nullptr);
    QString GetUniqueTableName(const QString &DatabaseName, const QString &Prefix);
    void DropTable(const QString &TableName);
    void DropView(const QString &ViewName);
    void GetCollationNames(const QString &DatabaseName, QStringList &Collations);
    void GetCollationNames(QStringList &Collations) { GetCollationNames(QString(), Collations); }
    void GetFunctionNames(const QString &DatabaseName, QStringList &Functions);
    void GetFunctionNames(QStringList &Functions) { GetFunctionNames(QString(), Functions); }
    int DDLCacheCount() const { return int(FDDLCache.size()); }

    // ---- write-back of dataset records (Vmx.SQLite3.Database.WriteBack.cpp)
    // "where [a] = ? and [b] is ?" over OriginKeyFieldNames, IS where the old key value is
    // NULL; empty without a key.
    QString GetKeyWhereClause(TDLDataSet *DataSet);
    // Each raises unless it wrote exactly one row: an insert the table ignored, an update or
    // delete whose row was changed or deleted meanwhile, or whose key matches several rows
    // (a view's key of all its columns, a key holding NULL). A view's row counts as written
    // when its INSTEAD OF triggers changed anything.
    void PerformInsert(TDLDataSet *DataSet, const QString &TableName);
    void PerformUpdate(TDLDataSet *DataSet, const QString &TableName);
    void PerformDelete(TDLDataSet *DataSet, const QString &TableName);
    // Reads the posted row again into the active record, so that defaults, triggers and
    // conversions show; a new row of a rowid table is found by the last insert rowid. False
    // when the row is not found (the record stays as it is).
    bool RefreshCurrentRecord(TDLDataSet *DataSet, const QString &TableName);
    void InsertCurrentRecord(TDLDataSet *DataSet, const QString &TableName, bool InsertNulls);
    void InsertCurrentRecord(TDataSet *DataSet, const QString &TableName, bool InsertNulls);
    void InsertDataSet(TDLDataSet *DataSet, const QString &TableName, bool InsertNulls);
    // "a;[b c]" -> "[a], [b c]".
    static QString FormatFieldsList(const QString &Value);

    // ---- change check
    QString GetSchemaVersions();
    QString GetDataVersion();
    void CheckDatabaseChanges();
    // The change check after a statement of this kind: whole, or, when the statement could only
    // have changed rows and no database file changed since the last whole check, just the
    // change count (the version texts cannot have moved then).
    void CheckDatabaseChangesAfter(TSQLCommand Command);
    void DisableChangeNotifications() { ++FChangeLockCount; }
    void EnableChangeNotifications();
    const QString &SchemaVersion() const { return FSchemaVersion; }
    const QString &DataVersion() const { return FDataVersion; }
    int TotalChanges() const { return FTotalChanges; }

    // ---- result columns and rows of the SQL datasets (Vmx.SQLite3.Database.Fields.cpp)
    // Traces every result column of a SELECT to its table and column, names the dataset
    // fields, finds rowid and key columns. DataSet's persistent fields limit the columns.
    // Raises when the statement does not prepare or a column cannot be traced.
    void GetFieldInfoFromSQL(const QString &SQL, TFieldInfoRecs &FieldInfoRecs, TTableInfoRecs &TableInfoRecs,
                             TDataSet *DataSet);
    void GetFieldRecs(TDataSet *DataSet, TSQLiteSQLHandle *SQLHandle, TFieldRecordArray &Fields);
    void InitializeFieldDefs(TSQLiteSQLHandle *SQLHandle, TDataSet *DataSet);
    void GetFieldsFromSQL(const QString &SQL, TFieldRecordArray &Fields);
    // Result column name to declared type; a later column of the same name wins.
    void GetDeclaredTypes(TSQLiteSQLHandle *SQLHandle, QHash<QString, QString> &DeclaredTypes);
    // Empties the dataset's store and appends the rows Offset .. Offset + Limit - 1 of the
    // statement, stepping over the rows before them.
    void LoadRecords(TDLSQLDataSet *DataSet, TSQLiteSQLHandle *SQLHandle, qint64 Offset, qint64 Limit);
    // Reads the whole value of a field the page left out, by the record's key.
    void LoadField(TDLSQLDataSet *DataSet, const TField *Field);
    // The filter as an SQL condition; empty when it names a field whose values SQLite cannot
    // compare as the dataset shows them (dates, times, GUIDs, renamed columns).
    // SourceSQL, the statement the dataset reads, tells the column types while the dataset has
    // neither fields nor definitions (before its first open).
    QString FixFilterExpression(const QString &FilterExpression, TDataSet *DataSet,
                                const QString &SourceSQL = QString());
    // Datasets on this connection learn here that it goes.
    void AddFreeNotification(TDLSQLDataSet *DataSet);
    void RemoveFreeNotification(TDLSQLDataSet *DataSet);

    // Per schema, the library's counter of changes to its file, from any connection; empty
    // when the library cannot tell. Up to date while a statement reads, and after Fresh.
    std::vector<quint32> FileDataVersions(bool Fresh = false) const;

    // ---- attached files and online backup (Vmx.SQLite3.Database.Attach.cpp)
    // Called after every backup step; setting Stop ends the copy after that step.
    using TProgressProc = std::function<void(int Remaining, int PageCount, bool &Stop)>;
    void Attach(const QString &FileName, const QString &Alias, const QByteArray &EncryptionKey);
    void Detach(const QString &Alias);
    // Copies the main database into FileName; the final SQLite result code (0: success).
    // Wait (default: sleep) is called only while the source answers busy or locked.
    int Backup(const QString &FileName, const TProgressProc &Progress,
               const std::function<void(int Milliseconds)> &Wait = nullptr);

protected:
    // One schema of the connection, as pragma database_list names it; name and file are kept
    // apart because either may hold an equals sign.
    struct TSchemaEntry
    {
        QString Name;
        QString File;         // empty for a memory or temporary schema
        QByteArray LibraryName; // the name as the library takes it
    };
    const std::vector<TSchemaEntry> &Schemas() const { return FSchemas; }

    virtual void InternalOpen(bool Create);
    virtual void BeforeStatementExecute(const TStatementInfo &Info, const QString &SQL);
    virtual void AfterStatementExecuted(const TStatementInfo &Info, const QString &SQL);
    virtual void DoConnect();
    virtual void DoDisconnect();

private:
    friend class TSQLiteSQLHandle;
    friend class TSQLitePragmaOption;
    void CheckSavepointSupport();
    // One step of the handle's statement with the bookkeeping around it; the statement is
    // then reset when kept prepared, else finalized. Info nullptr: read from the text.
    void StepStatement(TSQLiteSQLHandle *SQLHandle, const TStatementInfo *Info, bool KeepPrepared);
    QString KeyWhereClause(TDLDataSet *DataSet, TParams &KeyParams);
    // Raises unless the key clause finds exactly one row, where the key may find several (a
    // view's, or one holding NULL). SQL: the statement it guards, for the message.
    void RequireOneRow(const QString &TableName, const QString &Where, const TParams &KeyParams, const QString &SQL);
    // The write-back's statement for the text, kept prepared between calls and reset (every
    // call binds all its values again); nullptr for a text that is not exactly one statement.
    TSQLiteSQLHandle *PreparedWriteStatement(const QString &SQL, TStatementInfo &Info);
    // Execute for the write-back's own texts, through the statements kept prepared.
    void ExecuteWriteStatement(const QString &SQL, const TParams &Params);
    // The field of the table's INTEGER PRIMARY KEY column when the active record changed it.
    const TField *ModifiedRowIDAlias(TDLDataSet *DataSet, const QString &TableName);
    TKeptInsert FKeptInsert;
    // Runs the kept insert with its parameters ("Could not insert empty record" without
    // columns); ColumnsKept: its columns are those of the insert before, whose text then holds.
    void ExecuteKeptInsert(const QString &TableName, bool ColumnsKept);
    QString PragmaOfEverySchema(const QString &Pragma);
    void ApplyKeyPragma(const TStatementInfo &Info);
    // A new connection to the file of Schema reads it with Key (empty: without a key).
    bool KeyOpensSchema(const QString &Schema, const QByteArray &Key) const;
    void SetLoadExtension(bool Value);
    void FireProfile(const char *SQL, quint64 Time);
    bool ResetCheck();
    bool FileDataVersion(const TSchemaEntry &Schema, unsigned int &Version) const;
    // Each schema's file counter is what the last whole change check noted.
    bool FileDataVersionsUnchanged() const;
    QString SchemaTable(const QString &Schema) const;
    QString QuotedPragmaTarget(const QString &TableName, const char *pragma = "table_info") const;
    void ReadFieldRecords(const QString &TableName, bool schemaColumns, std::vector<TFieldRecord> &FieldRecs);
    // pragma schema.Pragma(name) over a possibly qualified name, schema defaulted and quoted.
    QString PragmaOnObject(const char *Pragma, const QString &ObjectName) const;
    // The key columns of table_info, and whether table_info had any row; IntegerKey when the
    // key is one column declared exactly INTEGER (the rowid itself).
    bool ReadKeyColumns(const QString &TableName, QStringList &Columns, bool &IntegerKey);
    // The table has an index of its primary key (origin "pk" in index_list).
    bool HasKeyIndex(const QString &TableName);
    void SelectNames(const QString &SQL, QStringList &Names);
    // Names of the objects of the table's schema that belong to the table and meet Condition.
    void SelectNamesOfTable(const QString &TableName, const QString &Condition, QStringList &Names);
    static int ProgressCallback(void *Self);
    static void CollationNeededCallback(void *Self, sqlite3 *DB, int TextRep, const char *Name);
    static void ProfileCallback(void *Self, const char *SQL, sqlite3_uint64 Time);

    TSQLite3Driver *FSQLite3Driver;
    sqlite3 *FDB = nullptr;
    // The new file's settings while CreateDatabase connects; none for an ordinary open.
    struct TNewFileSettings
    {
        int AutoVacuum;
        int PageSize;
        QString Encoding;
    };
    std::optional<TNewFileSettings> FNewFile;
    bool FCorruptedFile = false;
    bool FOpening = false;
    bool FOpenReadOnly = false;
    bool FLoadExtensionEnabled = false;
    bool FDestroying = false;
    QString FAliasName;
    QString FFileName;
    int FDefaultFieldSize = 50;
    TStringOptions FStringOptions = soUseMemo;
    TEncodingPtr FEncoding;
    TSavepointList FSavepoints;
    std::vector<std::unique_ptr<TSQLitePragmaOption>> FPragmas;
    TSQLiteDatabaseParams FDatabaseParams;
    std::vector<TSQLiteSQLHandle *> FSQLHandles;
    QHash<QString, QByteArray> FEncryptionKeys;
    QHash<QString, QString> FDDLCache;
    // GetRowIDFields by table name as asked; emptied with FDDLCache.
    QHash<QString, QStringList> FRowIDFieldsCache;
    // The write-back's statement texts by what they are made of; emptied with FDDLCache.
    struct TWriteText
    {
        QString SQL;
        bool RowIDKey = false; // a re-read whose key is the table's rowid
    };
    QHash<QString, TWriteText> FWriteTexts;
    // The text kept under Key, else the one Make writes (kept unless empty).
    TWriteText WriteText(const QString &Key, const std::function<TWriteText()> &Make);
    // Where the keys are written, so that a post allocates none.
    QString FWriteTextKey;
    // What the re-read of a posted row was made of the last time, and its text; forgotten with
    // the write-back texts.
    struct TKeptRefresh
    {
        bool Valid = false;
        QString TableName;
        QString KeyFieldNames;
        QString OriginKeyFieldNames;
        std::vector<TKeptInsert::TSource> Sources;
        int RowIDOrigin = -1; // 1: the key is the table's rowid, found by the last insert's; -1 unknown
        QList<bool> NullKeys;
        TWriteText Text;
        // Lent to the re-read while it runs and given back after, so that posting row after
        // row allocates neither; a re-read started from inside another finds them empty.
        std::vector<const TField *> Fields;
        TParams Params;
        bool RowIDParam = false; // Params hold just the rowid parameter of an insert's re-read
    };
    TKeptRefresh FKeptRefresh;
    // Drops the write-back texts and what was kept of the last posts: the schema changed.
    void ForgetWriteTexts();
    const QStringList &RowIDFieldsOf(const QString &TableName);
    QStringList FDatabases; // "name=file", as GetDatabases answers
    std::vector<TSchemaEntry> FSchemas;
    TDLTypeMappings FTypeMappings;
    QString FSchemaVersion;
    QString FDataVersion;
    int FTotalChanges = 0;
    std::vector<quint32> FFileDataVersions; // at the last whole change check
    int FCommittedChanges = 0;
    QString FCommittedSchemaVersion;
    int FChangeLockCount = 0;
    TMonotonicClock FClock;
    qint64 FLastLockTime = 0;
    std::unique_ptr<IRepeatScheduler> FScheduler;
    std::vector<TDLSQLDataSet *> FFreeNotifications;
    void NotifyDataSetsOfDestruction();
    // SQLite rolled back the whole transaction after a failed statement: the datasets on this
    // connection show rows the file no longer holds.
    void NotifyDataSetsOfRollback();
    // A transaction was open when the statement being run started.
    bool FTransactionAtStatement = false;
    // Posting many records runs the same few texts again and again: their statements stay
    // prepared, most recently used first. Last member, so that they go before the handle list.
    struct TWriteStatement
    {
        QString SQL;
        TStatementInfo Info;
        std::unique_ptr<TSQLiteSQLHandle> Handle;
    };
    std::vector<TWriteStatement> FWriteStatements;
};

} // namespace vmx
