#include "Vmx.SQLite3.Database.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.RunApart.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.Internal.h"
#include "Vmx.SQLite3.SchemaFacts.h"
#include "Vmx.SQLite3.UtilityStmts.h"
#include "Vmx.SQLite3.WriteAccess.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.Tokenizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVarLengthArray>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vmx {

int MaxBlobSize = 100000;

namespace {

const QString kMemory = QStringLiteral(":memory:");
const QString kMain = QStringLiteral("main");
const QString kTemp = QStringLiteral("temp");

bool IsMemoryName(const QString &FileName)
{
    return SameTextAscii(FileName, kMemory);
}

bool IsWord(const TToken *Token, const char *Word)
{
    return Token && !Token->FIsIdent && Token->FTokenType == TTokenType::ttUnknown
           && SameTextAscii(Token->FValue, QLatin1String(Word));
}

bool IsKeyPragma(const QString &Name)
{
    static const char *const names[] = {"key", "rekey", "hexkey", "hexrekey", "textkey", "textrekey"};
    for (const char *n : names)
        if (SameTextAscii(Name, QLatin1String(n)))
            return true;
    return false;
}

// The tokens of one statement, read just far enough for the bookkeeping.
class TStatementReader
{
public:
    explicit TStatementReader(const QString &SQL) { FTokenizer.SetText(SQL); }
    int Count() { return FTokenizer.TokenCount(); }
    TToken *At(int i) { return i >= 0 && i < Count() ? FTokenizer.GetTokens(i) : nullptr; }
    const QString &Text() const { return FTokenizer.Text(); }

private:
    TTokenizer FTokenizer;
};

// Where the key value of a statement lies: the token range [First, Last] inside the reader.
struct TKeyRange
{
    int First = -1;
    int Last = -1;
};

// Where a key is written in a statement: the value of ATTACH ... KEY and of the key pragmas.
// Read from tokens rather than parsed, so that a key in a statement that does not parse is
// found all the same.
TKeyRange FindKeyRange(TStatementReader &R)
{
    TKeyRange range;
    int i = 0;
    while (R.At(i) && R.At(i)->FTokenType == TTokenType::ttOpenParen)
        ++i;
    // EXPLAIN only compiles the statement, but its text carries the key all the same.
    if (IsWord(R.At(i), "EXPLAIN")) {
        ++i;
        if (IsWord(R.At(i), "QUERY") && IsWord(R.At(i + 1), "PLAN"))
            i += 2;
    }
    TToken *first = R.At(i);
    if (!first || first->FIsIdent)
        return range;
    const QString word = UpperCaseAscii(first->FValue);
    if (word == u"ATTACH") {
        for (int k = i + 1; R.At(k); ++k) {
            if (IsWord(R.At(k), "KEY") && R.At(k + 1)) {
                range.First = k + 1;
                int last = k + 1;
                while (R.At(last + 1) && R.At(last + 1)->FTokenType != TTokenType::ttSemicolon)
                    ++last;
                range.Last = last;
                break;
            }
        }
    } else if (word == u"PRAGMA") {
        int k = i + 1;
        if (R.At(k + 1) && R.At(k + 1)->FTokenType == TTokenType::ttDot)
            k += 2;
        if (!R.At(k) || !IsKeyPragma(UnquoteIdentifier(R.At(k)->FValue)))
            return range;
        ++k;
        if (!R.At(k) || (R.At(k)->FTokenType != TTokenType::ttPredicate
                         && R.At(k)->FTokenType != TTokenType::ttOpenParen))
            return range;
        const int valueFirst = k + 1;
        if (!R.At(valueFirst))
            return range;
        int last = valueFirst;
        while (R.At(last + 1) && R.At(last + 1)->FTokenType != TTokenType::ttSemicolon
               && R.At(last + 1)->FTokenType != TTokenType::ttCloseParen)
            ++last;
        range.First = valueFirst;
        range.Last = last;
    }
    return range;
}

// Row changes and plain queries name nothing the bookkeeping needs, so their first word says
// all; reading just that word keeps a script of many such statements from being tokenized
// twice. Anything else (WITH, comments, parentheses first) answers scUnknown.
TSQLCommand LeadingRowCommand(const QString &SQL)
{
    const QChar *p = SQL.constData();
    const QChar *end = p + SQL.size();
    while (p < end && (p->unicode() == u' ' || p->unicode() == u'\t' || p->unicode() == u'\r' || p->unicode() == u'\n'))
        ++p;
    const QChar *word = p;
    while (p < end && p->unicode() < 128 && ((p->unicode() | 0x20) >= u'a' && (p->unicode() | 0x20) <= u'z'))
        ++p;
    if (p < end && (p->isLetterOrNumber() || p->unicode() == u'_' || p->unicode() == u'$'))
        return scUnknown;
    const QStringView first(word, p - word);
    static const struct
    {
        QLatin1String word;
        TSQLCommand command;
    } words[] = {
        {QLatin1String("INSERT"), scInsert}, {QLatin1String("REPLACE"), scInsert},
        {QLatin1String("UPDATE"), scUpdate}, {QLatin1String("DELETE"), scDelete},
        {QLatin1String("SELECT"), scSelect}, {QLatin1String("VALUES"), scSelect},
    };
    for (const auto &w : words)
        if (SameTextAscii(first, w.word))
            return w.command;
    return scUnknown;
}

bool HoldsSurrogate(QStringView SQL)
{
    // One pass without an early exit, which the compiler turns into a vector loop.
    bool found = false;
    for (const QChar c : SQL)
        found |= c.isSurrogate();
    return found;
}

// Compiles the first statement of SQL; More, when given, tells whether anything follows its
// end, blanks and semicolons included.
int CompileText(TSQLite3Driver &Driver, sqlite3 *DB, const QString &SQL, sqlite3_stmt *&Statement,
                bool *More = nullptr)
{
    Statement = nullptr;
    // SQLite would stop reading at a NUL: nothing of such a text is compiled (the callers that
    // raise name it, see CheckReadsWhole).
    if (FirstNulPosition(SQL) >= 0)
        return SQLITE_ERROR;
    if (HoldsSurrogate(SQL)) {
        // SQLite carries a lone surrogate over into its UTF-8 as it stands, where Qt would put
        // a replacement in its place: such text is converted by SQLite.
        const void *tail = nullptr;
        const int rc = Driver.sqlite3_prepare16_v2(DB, SQL.utf16(), int(SQL.size() * 2), &Statement, &tail);
        if (More)
            *More = tail && tail != SQL.utf16() + SQL.size();
        return rc;
    }
    // Any other text reads the same either way, and Qt converts it several characters at a
    // time; with its terminating zero counted, SQLite parses it in place.
    const QByteArray utf8 = SQL.toUtf8();
    const char *tail = nullptr;
    const int rc = Driver.sqlite3_prepare_v2(DB, utf8.constData(), int(utf8.size()) + 1, &Statement, &tail);
    if (More)
        *More = tail && tail != utf8.constData() + utf8.size();
    return rc;
}

// Only the ASCII spellings name a key: SQLite reads its keywords and pragma names so.
bool MayHoldKey(const QString &SQL)
{
    return ContainsTextAscii(SQL, QLatin1String("key"));
}

} // namespace

TStatementInfo ClassifyStatement(const QString &SQL)
{
    TStatementInfo info;
    info.MentionsEncoding = ContainsTextAscii(SQL, QLatin1String("encoding"));
    info.MayHoldKey = MayHoldKey(SQL);
    info.Command = LeadingRowCommand(SQL);
    if (info.Command != scUnknown)
        return info;
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(SQL);
    info.Command = parser->GetMainSQLCommand();
    info.SavepointName = UnquoteIdentifier(parser->GetSavepointName());
    info.DatabaseName = UnquoteIdentifier(parser->GetDatabaseName());
    info.EncryptionKey = parser->GetEncryptionKey();
    if (auto *pragma = dynamic_cast<const TPragmaStmt *>(parser->GetMainStmt())) {
        info.PragmaName = UnquoteIdentifier(pragma->PragmaName);
        info.PragmaSchema = UnquoteIdentifier(pragma->DatabaseName);
        info.PragmaValue = pragma->Value;
    }
    return info;
}

TSQLCommand GetMainSQLCommand(const QString &SQL)
{
    // The first word answers for most statements without reading the rest of the text.
    const TSQLCommand command = LeadingRowCommand(SQL);
    return command != scUnknown ? command : ClassifyStatement(SQL).Command;
}

namespace {

QString ReplaceSQLKeys(const QString &SQL, const QString &Replacement, QStringList *Secrets)
{
    if (!MayHoldKey(SQL))
        return SQL;
    QStringList statements;
    SplitSQLStatements(SQL, statements);
    QString result;
    bool changed = false;
    for (const QString &statement : statements) {
        TStatementReader reader(statement);
        const TKeyRange range = FindKeyRange(reader);
        if (range.First < 0) {
            result += statement;
            continue;
        }
        TToken *a = reader.At(range.First);
        TToken *b = reader.At(range.Last);
        const qsizetype from = a->FStartPos - 1;
        const qsizetype to = b->FStartPos - 1 + b->FSize;
        const QString secret = statement.mid(from, to - from);
        if (Secrets && !secret.isEmpty()) {
            Secrets->append(secret);
            // The bare content too: SQLite's messages may quote it without its quotes.
            QString inner = secret;
            if (inner.startsWith(u"x'") || inner.startsWith(u"X'"))
                inner.remove(0, 1);
            if (inner.startsWith(u'\'') || inner.startsWith(u'"')) {
                const QChar quote = inner.front();
                inner.remove(0, 1);
                if (inner.endsWith(quote))
                    inner.chop(1);
            }
            if (inner != secret && !inner.isEmpty())
                Secrets->append(inner);
        }
        result += statement.left(from) + Replacement + statement.mid(to);
        changed = true;
    }
    return changed ? result : SQL;
}

} // namespace

QString RedactSQLKeys(const QString &SQL, QStringList *Secrets)
{
    return ReplaceSQLKeys(SQL, QStringLiteral("'***'"), Secrets);
}

// Nothing but a comment stands in the value's place: run again as it is, the statement fails
// to compile instead of setting a key the user never chose (an empty one would decrypt).
QString OmitSQLKeys(const QString &SQL)
{
    return ReplaceSQLKeys(SQL, QStringLiteral("/* key not saved */"), nullptr);
}

QString AbbreviateSQL(const QString &SQL)
{
    const QString trimmed = SQL.trimmed();
    QStringList lines = trimmed.split(u'\n');
    if (lines.size() <= 5)
        return trimmed;
    lines = lines.mid(0, 5);
    return lines.join(u'\n') + QStringLiteral("...");
}

int GetSQLiteFileVersion(const QString &FileName)
{
    QByteArray head;
    try {
        head = ReadFileBytes(FileName, 50);
    } catch (const EFileError &) {
        return 0;
    }
    if (!head.contains("SQLite"))
        return 0;
    if (head.startsWith("SQLite format 3"))
        return 3;
    if (head.contains("SQLite 2"))
        return 2;
    return 0;
}

// ---- Savepoint list ------------------------------------------------------------------------

int TSavepointList::IndexOfNewest(const QString &Name) const
{
    for (int i = Count() - 1; i >= 0; --i)
        if (SameTextAscii(FItems.at(i), Name))
            return i;
    return -1;
}

void TSavepointList::Release(const QString &Name)
{
    const int index = IndexOfNewest(Name);
    if (index >= 0)
        FItems.erase(FItems.begin() + index, FItems.end());
}

void TSavepointList::Rollback(const QString &Name)
{
    if (Name.isEmpty()) {
        FItems.clear();
        return;
    }
    const int index = IndexOfNewest(Name);
    if (index >= 0)
        FItems.erase(FItems.begin() + index + 1, FItems.end());
}

// ---- Statement handle ----------------------------------------------------------------------

TSQLiteSQLHandle::TSQLiteSQLHandle(const QString &SQL, TDLSQLiteDatabase *Database)
    : FDatabase(Database)
{
    // Refused before any statement of the text runs, not when the one holding it comes.
    if (FDatabase)
        FDatabase->CheckReadsWhole(SQL);
    SplitSQLStatements(SQL, FItems);
    // Blank pieces (trailing white space or comments) prepare to nothing: leave them out.
    FItems.removeIf([](const QString &s) { return s.trimmed().isEmpty(); });
    if (FDatabase)
        FDatabase->FSQLHandles.push_back(this);
}

TSQLiteSQLHandle::~TSQLiteSQLHandle()
{
    Finalize();
    if (FDatabase) {
        auto &list = FDatabase->FSQLHandles;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

QString TSQLiteSQLHandle::CurrentStatement() const
{
    return FCurrent >= 0 && FCurrent < FItems.size() ? FItems.at(FCurrent) : QString();
}

std::unique_ptr<TSQLiteSQLHandle> TSQLiteSQLHandle::TakeCurrent()
{
    auto taken = std::make_unique<TSQLiteSQLHandle>(QString(), FDatabase);
    taken->FItems = QStringList{CurrentStatement()};
    taken->FSQLHandle = std::exchange(FSQLHandle, nullptr);
    taken->FPendingStep = std::exchange(FPendingStep, -1);
    taken->FCurrent = 0;
    taken->FNext = 1;
    return taken;
}

void TSQLiteSQLHandle::Reset()
{
    if (FSQLHandle && FDatabase && FDatabase->Connected()) {
        const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
        FDatabase->FSQLite3Driver->sqlite3_reset(FSQLHandle);
    }
    FLastSteppedRecNo = 0;
    FPendingStep = -1;
    FRowsAhead.clear();
}

void TSQLiteSQLHandle::Finalize()
{
    if (FSQLHandle && FDatabase && FDatabase->Connected()) {
        const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
        FDatabase->FSQLite3Driver->sqlite3_finalize(FSQLHandle);
    }
    FSQLHandle = nullptr;
    FPendingStep = -1;
    FRowsAhead.clear();
}

TCopiedRow::TCopiedRow(TSQLite3Driver &Driver, sqlite3_stmt *Statement) : FDriver(&Driver)
{
    FComplete = Supported(Driver);
    if (!FComplete)
        return;
    const int columns = Driver.sqlite3_data_count(Statement);
    FValues.reserve(size_t(std::max(columns, 0)));
    for (int column = 0; column < columns; ++column) {
        FValues.push_back(Driver.sqlite3_value_dup(Driver.sqlite3_column_value(Statement, column)));
        FComplete = FComplete && FValues.back();
    }
}

TCopiedRow::TCopiedRow(TCopiedRow &&Other) noexcept
    : FDriver(Other.FDriver), FValues(std::move(Other.FValues)), FComplete(Other.FComplete)
{
    Other.FValues.clear();
}

TCopiedRow::~TCopiedRow()
{
    for (sqlite3_value *value : FValues)
        if (value)
            FDriver->sqlite3_value_free(value);
}

// ---- Scheduling ----------------------------------------------------------------------------

qint64 SteadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
class TTimerScheduler : public IRepeatScheduler
{
public:
    void Every(int IntervalMs, std::function<bool()> Tick) override
    {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(IntervalMs);
        QTimer *raw = timer.get();
        QObject::connect(raw, &QTimer::timeout, raw, [raw, Tick = std::move(Tick)] {
            bool goOn = true;
            GuardedCall([&] { goOn = Tick(); });
            if (!goOn)
                raw->stop();
        });
        raw->start();
        FTimers.push_back(std::move(timer));
    }

private:
    std::vector<std::unique_ptr<QTimer>> FTimers;
};
} // namespace

std::unique_ptr<IRepeatScheduler> CreateTimerScheduler()
{
    return std::make_unique<TTimerScheduler>();
}

// ---- Connection ----------------------------------------------------------------------------

namespace {
struct TPragmaRow
{
    const char *Name;
    int Flags;
    TPragmaCategory Category;
    TPragmaType Type;
    const char *Values; // comma-separated
};

constexpr int RW = pfRead | pfWrite;
constexpr int R = pfRead;
const TPragmaRow kPragmaTable[] = {
    {"analysis_limit", RW, pcLibrary, ptInteger, ""},
    {"application_id", RW, pcDatabase, ptInteger, ""},
    {"auto_vacuum", RW, pcDatabase, ptEnum, "none,full,incremental"},
    {"automatic_index", RW, pcLibrary, ptBoolean, "off,on"},
    {"busy_timeout", RW, pcLibrary, ptInteger, ""},
    {"cache_size", RW, pcDatabase, ptInteger, ""},
    {"cache_spill", RW, pcLibrary, ptInteger, ""},
    {"case_sensitive_like", RW, pcLibrary, ptBoolean, "off,on"},
    {"cell_size_check", RW, pcLibrary, ptBoolean, "off,on"},
    {"checkpoint_fullfsync", RW, pcLibrary, ptBoolean, "off,on"},
    {"collation_list", R, pcDatabase, ptList, ""},
    {"compile_options", R, pcLibrary, ptList, ""},
    {"data_version", R, pcLibrary, ptInteger, ""},
    {"defer_foreign_keys", RW, pcLibrary, ptBoolean, "off,on"},
    {"encoding", RW, pcDatabase, ptEnum, "UTF-8,UTF-16,UTF-16le,UTF-16be"},
    {"foreign_keys", RW, pcLibrary, ptBoolean, "off,on"},
    {"freelist_count", R, pcDatabase, ptInteger, ""},
    {"fullfsync", RW, pcLibrary, ptBoolean, "off,on"},
    {"hard_heap_limit", RW, pcLibrary, ptInteger, ""},
    {"ignore_check_constraints", RW, pcLibrary, ptBoolean, "off,on"},
    {"journal_mode", RW, pcDatabase, ptEnum, "delete,truncate,persist,memory,wal,off"},
    {"journal_size_limit", RW, pcDatabase, ptInteger, ""},
    {"legacy_alter_table", RW, pcLibrary, ptBoolean, "off,on"},
    {"locking_mode", RW, pcLibrary, ptEnum, "normal,exclusive"},
    {"max_page_count", RW, pcDatabase, ptInteger, ""},
    {"mmap_size", RW, pcDatabase, ptInteger, ""},
    {"page_count", R, pcDatabase, ptInteger, ""},
    {"page_size", RW, pcDatabase, ptInteger, "512,1024,2048,4096,8192,16384,32768,65536"},
    {"query_only", RW, pcLibrary, ptBoolean, "off,on"},
    {"read_uncommitted", RW, pcLibrary, ptBoolean, "off,on"},
    {"recursive_triggers", RW, pcLibrary, ptBoolean, "off,on"},
    {"reverse_unordered_selects", RW, pcLibrary, ptBoolean, "off,on"},
    {"schema_version", RW, pcDatabase, ptInteger, ""},
    {"secure_delete", RW, pcLibrary, ptEnum, "off,on,fast"},
    {"soft_heap_limit", RW, pcLibrary, ptInteger, ""},
    {"synchronous", RW, pcLibrary, ptEnum, "off,normal,full"},
    {"temp_store", RW, pcLibrary, ptEnum, "default,file,memory"},
    {"threads", RW, pcLibrary, ptInteger, ""},
    {"trusted_schema", RW, pcLibrary, ptBoolean, "off,on"},
    {"user_version", RW, pcDatabase, ptInteger, ""},
    {"wal_autocheckpoint", RW, pcLibrary, ptInteger, ""},
    {"writable_schema", RW, pcDatabase, ptBoolean, "off,on"},
};
} // namespace

TDLSQLiteDatabase::TDLSQLiteDatabase(TSQLite3Driver *Driver, std::unique_ptr<IRepeatScheduler> Scheduler,
                                     TMonotonicClock Clock)
    : FSQLite3Driver(Driver ? Driver : vmx::SQLite3Driver())
    , FDatabaseParams(this)
    , FClock(Clock ? std::move(Clock) : TMonotonicClock(SteadyClockMs))
    , FScheduler(Scheduler ? std::move(Scheduler) : CreateTimerScheduler())
{
    for (const TPragmaRow &row : kPragmaTable) {
        QStringList values = QString::fromLatin1(row.Values).split(u',', Qt::SkipEmptyParts);
        FPragmas.push_back(std::make_unique<TSQLitePragmaOption>(this, QString::fromLatin1(row.Name), row.Flags,
                                                                 row.Type, row.Category, values));
    }
    FTypeMappings.Assign(DefaultTypeMappings());
    FSchemaFacts = std::make_unique<TSQLiteSchemaFacts>(*this);
    FScheduler->Every(100, [this] { return ResetCheck(); });
}

TDLSQLiteDatabase::~TDLSQLiteDatabase()
{
    EndHandleUsers();
    FDestroying = true;
    NotifyDataSetsOfDestruction();
    try {
        DoDisconnect();
    } catch (...) {
    }
    FScheduler.reset();
    for (TSQLiteSQLHandle *handle : FSQLHandles)
        handle->FDatabase = nullptr;
    FSQLHandles.clear();
}

bool TDLSQLiteDatabase::ResetCheck()
{
    if (FDestroying)
        return false;
    // A failed reset must not end the check, but it is reported rather than lost: the check
    // goes on with the next tick.
    // While a worker steps statements on the handle (it registered as a handle user) or a step
    // runs on a thread of its own (it set the stop flag), the reads kept open wait for its end:
    // the handle may be the other thread's for long, and this check is no reason to wait for it.
    GuardedCall([this] {
        if (FLastLockTime != 0 && FClock() - FLastLockTime > 1000 && FHandleUsers.empty() && !FStopFlag.load()) {
            ResetHandles();
            IdleHandlesReset();
        }
    });
    return true;
}

void TDLSQLiteDatabase::SetAliasName(const QString &Value)
{
    if (FAliasName == Value)
        return;
    FAliasName = Value;
    if (OnRenameAlias)
        OnRenameAlias(this);
    FOnRenameAliasEvent.Invoke(this);
}

void TDLSQLiteDatabase::SetFileName(const QString &Value)
{
    if (Connected())
        throw CreateError(QStringLiteral("Cannot change FileName while connected"), false);
    FFileName = Value;
}

void TDLSQLiteDatabase::SetOpenReadOnly(bool Value)
{
    if (Connected())
        throw Exception(QStringLiteral("Cannot set ReadOnly while connected"));
    FOpenReadOnly = Value;
}

void TDLSQLiteDatabase::SetConnected(bool Value)
{
    if (Value == Connected())
        return;
    if (Value) {
        DoConnect();
        FAfterConnectEvent.Invoke(this);
    } else {
        EndHandleUsers();
        // Closing ends a transaction still open by undoing it, which for a large change is one
        // step of SQLite's that lasts seconds: served as the Transaction menu's Rollback is, while
        // everything that shows the database is still there. A query still running on the
        // connection is waited for first, with its own Stop.
        if (InTransaction()) {
            const THandleTurn turn(*this);
            RunServedToItsEnd({.What = TWaitFor::Rollback}, [this] {
                if (InTransaction())
                    Rollback();
            });
        }
        FBeforeDisconnectEvent.Invoke(this);
        DoDisconnect();
        FAfterDisconnectEvent.Invoke(this);
    }
}

void TDLSQLiteDatabase::CheckConnected() const
{
    if (!Connected())
        throw CreateError(QStringLiteral("Database not connected."), false);
}

TDatabaseStatus TDLSQLiteDatabase::Status() const
{
    if (Connected())
        return dsConnected;
    if (IsMemoryName(FFileName) || !QFileInfo::exists(FFileName))
        return dsUnavailable;
    return FCorruptedFile ? dsAccessError : dsDisconnected;
}

bool TDLSQLiteDatabase::Exists() const
{
    return IsMemoryName(FFileName) || QFileInfo::exists(FFileName);
}

QByteArray TDLSQLiteDatabase::EncryptionKeys(const QString &DatabaseName) const
{
    return FEncryptionKeys.value(DatabaseName);
}

void TDLSQLiteDatabase::SetEncryptionKeys(const QString &DatabaseName, const QByteArray &Value)
{
    FEncryptionKeys.insert(DatabaseName, Value);
    if (!Connected())
        return;
    const QByteArray name = DatabaseName.toUtf8();
    const void *key = Value.isEmpty() ? nullptr : Value.constData();
    const int length = int(Value.size());
    // The rewrite waits inside the library for a step another thread runs on the handle.
    const THandleTurn turn(*this);
    if (FSQLite3Driver->sqlite3_rekey_v2) {
        CheckResult(FSQLite3Driver->sqlite3_rekey_v2(FDB, name.constData(), key, length), QString());
    } else if (FSQLite3Driver->sqlite3_rekey) {
        if (!DatabaseName.isEmpty() && !SameIdentifier(DatabaseName, kMain))
            throw CreateError(QStringLiteral("Encryption v2 is not supported by the SQLite library."), true);
        CheckResult(FSQLite3Driver->sqlite3_rekey(FDB, key, length), QString());
    } else {
        throw CreateError(QStringLiteral("Encryption is not supported by the SQLite library."), true);
    }
}

namespace {

QString KeyNotChangedMessage()
{
    return QStringLiteral("The encryption key was not changed: the file does not open with the new key, though the "
                          "SQLite library reported no error. The library does not rewrite a file that another "
                          "connection is reading (close it, or the other program, and try again), and it does not "
                          "encrypt a plain database that has pages. After a refused rewrite the library reads the "
                          "file no more on this connection: close the database and open it again with its old key.");
}

} // namespace

void TDLSQLiteDatabase::ChangeEncryptionKey(const QString &DatabaseName, const QByteArray &Value)
{
    CheckConnected();
    TSQLite3Driver &d = *FSQLite3Driver;
    const bool main = DatabaseName.isEmpty() || SameIdentifier(DatabaseName, kMain);
    if (!d.sqlite3_rekey_v2 && !(d.sqlite3_rekey && d.sqlite3_key && main))
        throw CreateError(d.sqlite3_rekey ? QStringLiteral("Encryption v2 is not supported by the SQLite library.")
                                          : QStringLiteral("Encryption is not supported by the SQLite library."),
                          true);
    const QString schema = main ? kMain : DatabaseName;
    const QByteArray name = schema.toUtf8();
    if (Value.isEmpty())
        throw CreateError(QStringLiteral("An empty key cannot be set: the library does not decrypt a database in place."),
                          true);
    if (FEncryptionKeys.value(schema).isEmpty()) {
        // A plain file: the library encrypts only a database without pages yet, whose first
        // page is then written through the key. One with pages is refused before anything
        // changes (the library's own refusal says "not an error").
        if (GetStringValue(QStringLiteral("pragma %1.page_count").arg(QuoteIdentifier(schema))) != u"0")
            throw CreateError(QStringLiteral("The database is not encrypted, and the library encrypts only a new, empty "
                                             "database. To encrypt this one, create a new database with a key and copy "
                                             "the data into it (Tools > Data Transfer Wizard...)."),
                              true);
        {
            const THandleTurn turn(*this);
            const int keyed = d.sqlite3_key_v2 ? d.sqlite3_key_v2(FDB, name.constData(), Value.constData(), int(Value.size()))
                                               : d.sqlite3_key(FDB, Value.constData(), int(Value.size()));
            CheckResult(keyed, QString());
        }
        Execute(QStringLiteral("pragma %1.user_version = 0").arg(QuoteIdentifier(schema)));
        FEncryptionKeys.insert(schema, Value);
        return;
    }
    int rc = SQLITE_OK;
    const auto rekey = [&] {
        const void *key = Value.isEmpty() ? nullptr : Value.constData();
        rc = d.sqlite3_rekey_v2 ? d.sqlite3_rekey_v2(FDB, name.constData(), key, int(Value.size()))
                                : d.sqlite3_rekey(FDB, key, int(Value.size()));
    };
    // The library asks no progress question while it rewrites the pages: the work runs on
    // another thread and the window is served from here. A turn of the handle held by this
    // thread would keep the other one out, so that case runs here. Either way a read another
    // thread steps on the handle (a grid's sort apart) gives way first: the rewrite would wait
    // for its end inside the library, with no Stop.
    const bool apart = FTurnsHeld == 0 && TServedWait::Available() && QThread::currentThread() == thread();
    std::optional<THandleTurn> turn(std::in_place, *this);
    if (apart) {
        // Given back for the thread the rewrite runs on.
        turn.reset();
        TServedWait wait({.What = TWaitFor::KeyChange, .Stoppable = false});
        if (wait.Served()) {
            RunApart(rekey, [&] { wait.Serve(); });
        } else {
            turn.emplace(*this);
            rekey();
        }
    } else {
        rekey();
    }
    CheckResult(rc, QString());
    // The library reports success also when another connection's read kept it from rewriting
    // the file, which then keeps its old key.
    const bool hasFile = std::any_of(FSchemas.begin(), FSchemas.end(),
                                     [&](const TSchemaEntry &e) { return e.Name == schema && !e.File.isEmpty(); });
    if (hasFile && !KeyOpensSchema(schema, Value))
        throw CreateError(KeyNotChangedMessage(), true);
    FEncryptionKeys.insert(schema, Value);
}

void TDLSQLiteDatabase::DoConnect()
{
    // A new file goes through the same connect step as an opened one, so that what a derived
    // connection adds on connecting (watchers, extensions) and the collation callback are there
    // from the start.
    const std::optional<TNewFileSettings> newFile = std::exchange(FNewFile, std::nullopt);
    FCorruptedFile = false;
    try {
        FSavepoints.Clear();
        if (!FSQLite3Driver->sqlite3drv_driver_present())
            throw CreateError(QStringLiteral("SQLite Library not loaded"), true);
        const bool exists = IsMemoryName(FFileName) || QFileInfo::exists(FFileName);
        if (newFile && exists && !IsMemoryName(FFileName))
            throw CreateError(QStringLiteral("File %1 already exists").arg(FFileName), true);
        if (!newFile && !exists)
            throw CreateError(QStringLiteral("File %1 does not exist").arg(FFileName), true);
        InternalOpen(newFile.has_value());
        if (newFile) {
            // The page size first: a non-zero auto-vacuum mode writes the first page, after
            // which the page size can no longer change.
            FDatabaseParams.SetPageSize(newFile->PageSize);
            FDatabaseParams.SetAutoVacuum(newFile->AutoVacuum);
            FDatabaseParams.SetEncoding(newFile->Encoding);
        }
        FSQLite3Driver->sqlite3_collation_needed(FDB, this, &TDLSQLiteDatabase::CollationNeededCallback);
    } catch (...) {
        // A file that fails to open is reported as damaged; a file that fails to be made is not.
        FCorruptedFile = !newFile;
        if (FDB)
            DoDisconnect();
        RefreshDatabaseList();
        throw;
    }
    RefreshDatabaseList();
    CheckDatabaseChanges();
    FCommittedChanges = GetTotalChanges();
    FCommittedSchemaVersion = GetSchemaVersions();
}

void TDLSQLiteDatabase::CreateDatabase(int AutoVacuum, int PageSize, const QString &Encoding,
                                       const QByteArray &EncryptionKey)
{
    FEncryptionKeys.insert(kMain, EncryptionKey);
    if (Connected())
        throw CreateError(QStringLiteral("Already connected"), true);
    FNewFile = TNewFileSettings{AutoVacuum, PageSize, Encoding};
    try {
        DoConnect();
    } catch (...) {
        FNewFile.reset(); // in case a derived connect step failed before the base one ran
        throw;
    }
}

void TDLSQLiteDatabase::InternalOpen(bool Create)
{
    struct OpeningScope
    {
        bool &flag;
        explicit OpeningScope(bool &f) : flag(f) { flag = true; }
        ~OpeningScope() { flag = false; }
    } opening(FOpening);

    TSQLite3Driver &d = *FSQLite3Driver;
    int flags = Create ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                       : (FOpenReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    flags |= SQLITE_OPEN_FULLMUTEX;
    sqlite3 *db = nullptr;
    const int rc = d.sqlite3_open_v2(QFile::encodeName(FFileName).constData(), &db, flags, nullptr);
    FDB = db;
    CheckResult(rc, QString());
    d.sqlite3_db_config(FDB, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);

    const QByteArray key = FEncryptionKeys.value(kMain);
    if (!key.isEmpty()) {
        if (d.sqlite3_key)
            CheckResult(d.sqlite3_key(FDB, key.constData(), int(key.size())), QString());
        else if (d.sqlite3_key_v2)
            CheckResult(d.sqlite3_key_v2(FDB, "main", key.constData(), int(key.size())), QString());
        else
            throw CreateError(QStringLiteral("SQLite library does not support encryption."), true);
    }

    try {
        Execute(QStringLiteral("select name from sqlite_master limit 0, 0"));
    } catch (ESQLiteException &e) {
        if (e.GetParam(QStringLiteral("ErrorCode")) == u"26") {
            e.SetIsFatal(true);
            if (!key.isEmpty())
                e.setMessage(QStringLiteral("File is encrypted or not a SQLite3 database or encryption key does not match"));
            else if (GetSQLiteFileVersion(FFileName) == 2)
                e.setMessage(QStringLiteral("Database version is not supported"));
        }
        throw;
    }

    d.sqlite3_progress_handler(FDB, 100, &TDLSQLiteDatabase::ProgressCallback, this);
    if (d.sqlite3drv_supports_profile())
        d.sqlite3_profile(FDB, &TDLSQLiteDatabase::ProfileCallback, this);
    FLockWaitMs = LockWaitMs;
    d.sqlite3_busy_handler(FDB, &TDLSQLiteDatabase::BusyCallback, this);
    Execute(QStringLiteral("pragma full_column_names = 0"));
    Execute(QStringLiteral("pragma foreign_keys = ON"));
    FLoadExtensionEnabled = true;
    FSQLLoadExtensionEnabled = false;
    ApplyLoadExtension();
    if (Connected())
        CheckSavepointSupport();
    SchemaChanged();
    // Another file may have another encoding; every dataset reads it, so it is asked once here.
    FEncoding.reset();
    Encoding();
}

void TDLSQLiteDatabase::CheckSavepointSupport()
{
    try {
        Execute(QStringLiteral("savepoint test"));
        Execute(QStringLiteral("rollback"));
    } catch (...) {
        throw CreateError(QStringLiteral("SQLite versions prior to 3.6.8 are not supported"), true);
    }
}

void TDLSQLiteDatabase::SetLoadExtensionEnabled(bool Value)
{
    if (!Connected() || Value == FLoadExtensionEnabled)
        return;
    FLoadExtensionEnabled = Value;
    ApplyLoadExtension();
}

void TDLSQLiteDatabase::SetSQLLoadExtensionEnabled(bool Value)
{
    if (!Connected() || Value == FSQLLoadExtensionEnabled)
        return;
    FSQLLoadExtensionEnabled = Value;
    ApplyLoadExtension();
}

void TDLSQLiteDatabase::ApplyLoadExtension()
{
    // sqlite3_enable_load_extension switches the C API and the SQL function together; the
    // C API alone is switched on through the connection's configuration. Both wait inside the
    // library for a statement another thread steps on the handle (a read apart that never ends):
    // the turn has it give way first.
    const THandleTurn turn(*this);
    TSQLite3Driver &d = *FSQLite3Driver;
    const bool function = FLoadExtensionEnabled && FSQLLoadExtensionEnabled;
    CheckResult(d.sqlite3_enable_load_extension(FDB, function ? 1 : 0), QString());
    if (FLoadExtensionEnabled && !function) {
        int enabled = 0;
        CheckResult(d.sqlite3_db_config(FDB, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, &enabled), QString());
    }
}

void TDLSQLiteDatabase::DoDisconnect()
{
    try {
        if (InTransaction())
            Rollback();
        if (FDB) {
            TSQLite3Driver &d = *FSQLite3Driver;
            if (d.sqlite3drv_supports_profile())
                d.sqlite3_profile(FDB, nullptr, nullptr);
            d.sqlite3_progress_handler(FDB, 100, nullptr, nullptr);
            for (TSQLiteSQLHandle *handle : FSQLHandles)
                handle->Finalize();
            FinalizeCookieStatements();
            d.sqlite3_close(FDB);
            FDB = nullptr;
        }
        FSavepoints.Clear();
    } catch (...) {
        RefreshDatabaseList();
        throw;
    }
    RefreshDatabaseList();
}

int TDLSQLiteDatabase::AddHandleUser(std::function<void()> Stop, std::function<void()> Abort,
                                     const std::atomic<bool> *Ahead, std::function<void()> GiveWay)
{
    FHandleUsers.push_back({++FLastHandleUser, std::move(Stop), std::move(Abort), Ahead, std::move(GiveWay)});
    return FLastHandleUser;
}

bool TDLSQLiteDatabase::GiveWayToTurn()
{
    // A copy: giving way may end the work's registration.
    const auto users = FHandleUsers;
    bool gave = false;
    for (const THandleUser &user : users)
        if (user.GiveWay) {
            GuardedCall(user.GiveWay);
            gave = true;
        }
    return gave;
}

bool TDLSQLiteDatabase::HandleUserAhead() const
{
    return std::any_of(FHandleUsers.begin(), FHandleUsers.end(),
                       [](const THandleUser &user) { return user.Ahead && user.Ahead->load(); });
}

void TDLSQLiteDatabase::RemoveHandleUser(int Id)
{
    std::erase_if(FHandleUsers, [Id](const THandleUser &user) { return user.Id == Id; });
}

void TDLSQLiteDatabase::EndHandleUsers()
{
    // A stop may remove itself or register nothing new; each is told once.
    const auto users = std::exchange(FHandleUsers, {});
    for (const THandleUser &user : users)
        GuardedCall(user.Stop);
}

void TDLSQLiteDatabase::StopHandleHolders()
{
    // A copy: an abort may end its work's registration.
    const auto users = FHandleUsers;
    for (const THandleUser &user : users)
        if (user.Abort)
            GuardedCall(user.Abort);
    StopFlagged();
}

namespace {

// The stop of the statements the current thread steps for a worker (TThreadStop).
thread_local const std::atomic<bool> *t_threadStop = nullptr;

} // namespace

TDLSQLiteDatabase::TThreadStop::TThreadStop(const std::atomic<bool> &Stop) : m_previous(t_threadStop)
{
    t_threadStop = &Stop;
}

TDLSQLiteDatabase::TThreadStop::~TThreadStop()
{
    t_threadStop = m_previous;
}

namespace {

// Counts, on the connection's own thread, the time spent inside one of its statements, where
// that thread holds the handle (TDLSQLiteDatabase::FInsideStatement).
class TInsideStatement
{
public:
    TInsideStatement(int &Count, bool OwningThread) : m_count(OwningThread ? &Count : nullptr)
    {
        if (m_count)
            ++*m_count;
    }
    ~TInsideStatement()
    {
        if (m_count)
            --*m_count;
    }
    TInsideStatement(const TInsideStatement &) = delete;
    TInsideStatement &operator=(const TInsideStatement &) = delete;

private:
    int *m_count;
};

} // namespace

int TDLSQLiteDatabase::ProgressCallback(void *Self)
{
    auto *self = static_cast<TDLSQLiteDatabase *>(Self);
    const TInsideStatement inside(self->FInsideStatement, QThread::currentThread() == self->thread());
    const TInsideStep step;
    bool goOn = true;
    self->DoOnProgress(goOn);
    return goOn ? 0 : 1;
}

bool TDLSQLiteDatabase::RunAnswered(TWaitInfo Info, const std::function<void()> &Work)
{
    // Inside other such work (a grid's, or this road's) the work is part of it, under its Stop.
    if (!TServedWait::Available() || QThread::currentThread() != thread() || OnProgress
        || FOnProgressEvent.Assigned()) {
        Work();
        return true;
    }
    TServedWait wait(Info);
    if (!wait.Served()) {
        Work();
        return true;
    }
    // Once stopped, every later step of the work's statements stops as well.
    OnProgress = [&wait](TDLSQLiteDatabase *, bool &goOn) {
        if (!wait.Serve())
            goOn = false;
    };
    const QPointer<TDLSQLiteDatabase> alive(this);
    const auto restore = qScopeGuard([&] {
        if (alive)
            alive->OnProgress = nullptr;
    });
    return wait.Run(Work);
}

bool TDLSQLiteDatabase::RunServed(const QString &Caption, const std::function<void()> &Work)
{
    return RunAnswered({.Caption = Caption}, Work);
}

bool TDLSQLiteDatabase::RunServed(TWaitFor What, const std::function<void()> &Work)
{
    return RunAnswered({.What = What}, Work);
}

void TDLSQLiteDatabase::RunServedToItsEnd(const QString &Caption, const std::function<void()> &Work)
{
    RunServedToItsEnd({.Caption = Caption}, Work);
}

void TDLSQLiteDatabase::RunServedToItsEnd(TWaitInfo Info, const std::function<void()> &Work)
{
    const TStepsApart apart(*this);
    Info.Stoppable = false;
    RunAnswered(std::move(Info), Work);
}

bool TDLSQLiteDatabase::ServeWait(const QString &Caption, const std::function<bool()> &Done)
{
    if (!TServedWait::Available() || QThread::currentThread() != thread())
        return false;
    TServedWait wait({.Caption = Caption, .Stoppable = false});
    if (!wait.Served())
        return false;
    while (!Done()) {
        wait.Serve();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void TDLSQLiteDatabase::StopFlagged()
{
    // The flag ends the statements at their next progress check; the interrupt ends one that is
    // running now at once.
    if (std::atomic<bool> *flag = FStopFlag.load()) {
        flag->store(true);
        // As the step's own Stop does: the flag alone ends a statement that other statements
        // of the connection stand beside.
        if (FStopInterrupts.load())
            Interrupt();
    }
}

TDLSQLiteDatabase::THandleTurn::THandleTurn(const TDLSQLiteDatabase &Database)
{
    // Below lies a step that holds a connection, perhaps this one: a turn taken now would wait
    // for that step, which cannot go on before this returns, or run in the middle of it. In no
    // build is it waited for: what asked for it fails at once, and the step goes on until it
    // ends or the user stops it.
    if (TInsideStep::Active()) {
        ReportServedTurn("A turn of a connection's handle");
        throw EDatabaseError(QStringLiteral("The connection is busy with a statement that is running: "
                                            "try again once it has ended."));
    }
    TSQLite3Driver &d = *Database.FSQLite3Driver;
    // A library built without threads has no mutex to share.
    if (!Database.FDB || !d.sqlite3_db_mutex || !d.sqlite3_mutex_enter || !d.sqlite3_mutex_leave)
        return;
    sqlite3_mutex *mutex = d.sqlite3_db_mutex(Database.FDB);
    if (!mutex)
        return;
    FDriver = &d;
    FMutex = mutex;
    if (!d.sqlite3_mutex_try || QThread::currentThread() != Database.thread()) {
        d.sqlite3_mutex_enter(mutex);
        return;
    }
    auto &db = const_cast<TDLSQLiteDatabase &>(Database);
    const auto counted = [this, &db] {
        FHeld = &db.FTurnsHeld;
        ++*FHeld;
    };
    // Work registered as ahead (a script the user started) goes before what this thread starts
    // now, even while none of its statements holds the handle. Not before a turn inside a turn
    // or one taken from inside a statement of this thread: the work needs the handle held then.
    // Only where the wait is served: the work may need this thread meanwhile (its result read
    // here), which a bare sleep would never let it have.
    const bool afterWorkAhead = db.FTurnsHeld == 0 && db.FInsideStatement == 0 && TServedWait::Available();
    const auto free = [&d, mutex, &db, afterWorkAhead] {
        if (afterWorkAhead && db.HandleUserAhead())
            return false;
        return d.sqlite3_mutex_try(mutex) == SQLITE_OK;
    };
    // The mutex is recursive: a turn inside a turn of this thread is taken at once.
    if (free()) {
        counted();
        return;
    }
    // A read apart holds it: it ends at its next progress question, and the turn is taken then.
    if (db.GiveWayToTurn() && free()) {
        counted();
        return;
    }
    ++db.FHandleWaits;
    const auto done = qScopeGuard([&db] { --db.FHandleWaits; });
    // Inside stoppable work its own progress question serves the window; else the wait asks its
    // own, offering a Stop. Either Stop stops what holds the handle, so that the work goes on to
    // its end as a stopped one. Stopped at once, not at the wait's next look: the query may be
    // reading its result on this thread, inside the events served meanwhile, until it is.
    const QPointer<TDLSQLiteDatabase> alive(&db);
    std::optional<TServedWait> wait;
    if (!db.OnProgress && !db.FOnProgressEvent.Assigned())
        wait.emplace(TWaitInfo{.What = TWaitFor::RunningQuery, .OnStop = [alive] {
            if (alive)
                alive->StopHandleHolders();
        }});
    bool stopped = false;
    while (!free()) {
        bool goOn = true;
        if (wait) {
            goOn = wait->Serve();
        } else {
            if (db.OnProgress)
                db.OnProgress(&db, goOn);
            db.FOnProgressEvent.Invoke(&db, goOn);
        }
        if (!goOn && !stopped) {
            stopped = true;
            db.StopHandleHolders();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    counted();
}

TDLSQLiteDatabase::THandleTurn::~THandleTurn()
{
    if (FHeld)
        --*FHeld;
    if (FMutex)
        FDriver->sqlite3_mutex_leave(FMutex);
}

int TDLSQLiteDatabase::BusyCallback(void *Self, int Count)
{
    using namespace std::chrono;
    auto *self = static_cast<TDLSQLiteDatabase *>(Self);
    // SQLite's own pace: short sleeps while the lock is likely to go soon, then longer ones.
    static constexpr int kDelaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    if (self->FNoLockWait)
        return 0;
    const bool owningThread = QThread::currentThread() == self->thread();
    // Run by an event served from inside another statement: nothing would serve the window
    // while this one waited.
    if (owningThread && TServingEvents::Active())
        return 0;
    const TInsideStatement inside(self->FInsideStatement, owningThread);
    const TInsideStep step;
    const steady_clock::time_point now = steady_clock::now();
    if (Count == 0)
        self->FLockWaitStart = now;
    const steady_clock::time_point deadline = self->FLockWaitStart + milliseconds(self->FLockWaitMs);
    if (now >= deadline)
        return 0;
    const int delay = kDelaysMs[std::min<size_t>(size_t(Count), std::size(kDelaysMs) - 1)];
    // Outside any stoppable work the wait's question is asked instead, with no Stop: the window
    // keeps repainting, and what the user does meanwhile comes after the wait.
    std::optional<TServedWait> lockWait;
    if (owningThread && !self->OnProgress && !self->FOnProgressEvent.Assigned() && TServedWait::Available())
        lockWait.emplace(TWaitInfo{.Stoppable = false});
    const steady_clock::time_point until = std::min(now + milliseconds(delay), deadline);
    for (;;) {
        bool goOn = true;
        self->DoOnProgress(goOn);
        if (!goOn)
            return 0;
        if (lockWait)
            lockWait->Serve();
        const steady_clock::time_point t = steady_clock::now();
        if (t >= until)
            break;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(until - t, milliseconds(10)));
    }
    // SQLite tries the lock again; the last try comes at the deadline, as with its own wait.
    return 1;
}

void TDLSQLiteDatabase::DoOnProgress(bool &Continue)
{
    if (t_threadStop && t_threadStop->load()) {
        Continue = false;
        return;
    }
    if (const std::atomic<bool> *stop = FStopFlag.load(); stop && stop->load()) {
        Continue = false;
        return;
    }
    // A worker stepping a script on the handle must not call handlers that live on this
    // connection's thread; it is stopped through Interrupt instead.
    if (QThread::currentThread() != thread())
        return;
    if (OnProgress)
        OnProgress(this, Continue);
    FOnProgressEvent.Invoke(this, Continue);
}

void TDLSQLiteDatabase::ProfileCallback(void *Self, const char *SQL, sqlite3_uint64 Time)
{
    static_cast<TDLSQLiteDatabase *>(Self)->FireProfile(SQL, Time);
}

void TDLSQLiteDatabase::FireProfile(const char *SQL, quint64 Time)
{
    // A worker stepping a script on the handle reads none of the listeners, which live on this
    // thread: it reports its statements when it is done (ReportExternalStatement).
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        return;
    if (OnProfile || FOnProfileEvent.Assigned())
        ReportExternalStatement(QString::fromUtf8(SQL), Time);
}

bool TDLSQLiteDatabase::HasStatementListeners() const
{
    return OnProfile || FOnProfileEvent.Assigned() || AfterPrepare || FAfterPrepareEvent.Assigned();
}

void TDLSQLiteDatabase::ReportExternalStatement(const QString &SQL, quint64 Time)
{
    if (!OnProfile && !FOnProfileEvent.Assigned())
        return;
    const QString shown = RedactSQLKeys(SQL);
    if (OnProfile)
        OnProfile(this, shown, Time);
    FOnProfileEvent.Invoke(this, shown, Time);
}

void TDLSQLiteDatabase::ReportExternalFailure(const QString &SQL, int ErrorCode)
{
    if (!AfterPrepare && !FAfterPrepareEvent.Assigned())
        return;
    const QString shown = RedactSQLKeys(SQL);
    if (AfterPrepare)
        AfterPrepare(this, shown, ErrorCode);
    FAfterPrepareEvent.Invoke(this, shown, ErrorCode);
}

void TDLSQLiteDatabase::Interrupt()
{
    if (Connected())
        FSQLite3Driver->sqlite3_interrupt(FDB);
}

int TDLSQLiteDatabase::GetChanges() const
{
    return Connected() ? FSQLite3Driver->sqlite3_changes(FDB) : 0;
}

int TDLSQLiteDatabase::GetTotalChanges() const
{
    return Connected() ? FSQLite3Driver->sqlite3_total_changes(FDB) : 0;
}

qint64 TDLSQLiteDatabase::GetLastInsertRowID() const
{
    return Connected() ? FSQLite3Driver->sqlite3_last_insert_rowid(FDB) : 0;
}

bool TDLSQLiteDatabase::DatabaseReadOnly(const QString &Database) const
{
    return Connected() && FSQLite3Driver->sqlite3_db_readonly(FDB, Database.toUtf8().constData()) == 1;
}

// ---- Errors --------------------------------------------------------------------------------

ESQLiteException TDLSQLiteDatabase::CreateError(const QString &Msg, bool IsFatal) const
{
    ESQLiteException e(Msg, 0);
    e.SetIsFatal(IsFatal);
    AddExceptionDetails(e, QString(), nullptr);
    return e;
}

namespace {
// SQLite's text says only that the database is read-only; the user must learn why.
void nameWhyReadOnly(TDLSQLiteDatabase &database, const QStringList &schemas, ESQLiteException &e)
{
    try {
        for (const QString &line : schemas) {
            const QString reason = WhyReadOnly(database, line.section(u'=', 0, 0));
            if (!reason.isEmpty()) {
                e.setMessage(e.message() + QStringLiteral(": ") + reason);
                return;
            }
        }
    } catch (...) {
        // The refusal stands as SQLite gave it.
    }
}
// Whether the text calls the function Name: its name as a word (quoted or not) before "(".
bool CallsFunction(const QString &SQL, const QString &Name)
{
    TStatementReader reader(SQL);
    for (int i = 0; reader.At(i + 1); ++i) {
        const TToken *token = reader.At(i);
        if (reader.At(i + 1)->FTokenType == TTokenType::ttOpenParen
            && (token->FTokenType == TTokenType::ttUnknown || token->FIsIdent)
            && SameTextAscii(UnquoteIdentifier(token->FValue), Name))
            return true;
    }
    return false;
}

// SQLite names a missing function but not the trigger, view, index or table whose text calls
// it, though that text is what the statement compiled without the user having written it:
// the schema of each database says which.
QStringList FunctionCallers(TSQLite3Driver &Driver, sqlite3 *DB, const QStringList &Schemas, const QString &Name)
{
    QStringList callers;
    for (const QString &schema : Schemas) {
        const QString sql = QStringLiteral("SELECT type, name, sql FROM %1.sqlite_schema "
                                           "WHERE sql IS NOT NULL AND instr(lower(sql), lower(?1)) > 0 ORDER BY rowid")
                                .arg(QuoteIdentifier(schema));
        sqlite3_stmt *stmt = nullptr;
        if (Driver.sqlite3_prepare16_v2(DB, sql.utf16(), int(sql.size() * 2), &stmt, nullptr) != SQLITE_OK || !stmt) {
            if (stmt)
                Driver.sqlite3_finalize(stmt);
            continue;
        }
        Driver.sqlite3_bind_text16(stmt, 1, Name.utf16(), int(Name.size() * 2), SQLITE_TRANSIENT);
        const auto text = [&](int column) {
            const void *value = Driver.sqlite3_column_text16(stmt, column);
            return value ? QString::fromUtf16(static_cast<const char16_t *>(value), Driver.sqlite3_column_bytes16(stmt, column) / 2)
                         : QString();
        };
        while (Driver.sqlite3_step(stmt) == SQLITE_ROW) {
            if (!CallsFunction(text(2), Name))
                continue;
            QString caller = text(0) + u' ' + text(1);
            if (Schemas.size() > 2 || !SameTextAscii(schema, kMain))
                caller += QStringLiteral(" in ") + schema;
            callers.append(caller);
        }
        Driver.sqlite3_finalize(stmt);
    }
    return callers;
}

} // namespace

void TDLSQLiteDatabase::NameFunctionCallers(ESQLiteException &E, const QString &SQL)
{
    static const QLatin1String prefix("no such function: ");
    const QString message = E.message();
    if (!message.startsWith(prefix) || !FDB)
        return;
    const QString name = message.mid(prefix.size()).trimmed();
    // A statement that calls the function itself needs no other culprit.
    if (name.isEmpty() || CallsFunction(SQL, name))
        return;
    QStringList schemas;
    for (const TSchemaEntry &entry : FSchemas)
        schemas.append(entry.Name);
    if (schemas.isEmpty())
        schemas = {kMain, kTemp};
    const QStringList callers = FunctionCallers(*FSQLite3Driver, FDB, schemas, name);
    if (!callers.isEmpty())
        E.setMessage(message + QStringLiteral(" (called by ") + callers.join(QStringLiteral(", ")) + u')');
}

void TDLSQLiteDatabase::ExplainError(ESQLiteException &E, const QString &SQL, const TParams *Params)
{
    NameFunctionCallers(E, SQL);
    AddExceptionDetails(E, SQL, Params);
    if ((E.ErrorCode() & 0xff) == SQLITE_READONLY)
        nameWhyReadOnly(*this, FDatabases, E);
}

int TDLSQLiteDatabase::CheckResult(int ErrorCode, const QString &SQL, const TParams *Params)
{
    if (ErrorCode == SQLITE_OK || ErrorCode == SQLITE_ROW || ErrorCode == SQLITE_DONE)
        return ErrorCode;
    try {
        FSQLite3Driver->sqlite3drv_check_error_msg(FDB, ErrorCode);
    } catch (ESQLiteException &e) {
        ExplainError(e, SQL, Params);
        if (std::exchange(FTransactionAtStatement, false) && !InTransaction()) {
            FSavepoints.Clear();
            e.setMessage(WholeTransactionRolledBack(e.message()));
            NotifyDataSetsOfRollback();
        }
        throw;
    }
    return ErrorCode;
}

void TDLSQLiteDatabase::CheckReadsWhole(const QString &SQL) const
{
    const qsizetype nul = FirstNulPosition(SQL);
    if (nul < 0)
        return;
    ESQLiteException e(NulRefusalMessage(SQL, nul), SQLITE_ERROR);
    AddExceptionDetails(e, SQL, nullptr);
    throw e;
}

void TDLSQLiteDatabase::AddExceptionDetails(ESQLiteException &E, const QString &SQL, const TParams *Params) const
{
    E.SetParam(QStringLiteral("Database Alias"), FAliasName);
    E.SetParam(QStringLiteral("File"), FFileName);
    QStringList secrets;
    const QString shown = RedactSQLKeys(SQL, &secrets);
    if (!shown.isEmpty())
        E.SetParam(QStringLiteral("SQL"), shown);
    if (Params) {
        for (int k = 1; k <= Params->Count(); ++k) {
            const TParam *p = Params->Items(k - 1);
            const QString name = QStringLiteral("SQL param %1").arg(k);
            if (p->IsNull()) {
                E.SetParam(name, QStringLiteral("null"));
                continue;
            }
            QString suffix;
            switch (p->DataType) {
            case ftString: case ftMemo: case ftWideString: case ftWideMemo: suffix = QStringLiteral("(text)"); break;
            case ftSmallint: case ftInteger: case ftWord: suffix = QStringLiteral("(integer)"); break;
            case ftBoolean: suffix = QStringLiteral("(boolean)"); break;
            case ftFloat: case ftCurrency: suffix = QStringLiteral("(float)"); break;
            case ftLargeint: suffix = QStringLiteral("(int64)"); break;
            default: break;
            }
            if (!suffix.isEmpty())
                E.SetParam(name + suffix, p->AsString());
        }
    }
    QString message = E.message();
    // SQLite quotes the text near an error; a key must not reach the message that way.
    for (const QString &secret : secrets)
        message.replace(secret, QStringLiteral("***"));
    if (!shown.trimmed().isEmpty())
        message += QStringLiteral("\r\n\r\nSQL Statement:\r\n\r\n") + AbbreviateSQL(shown);
    E.setMessage(message);
}

// ---- Statements ----------------------------------------------------------------------------

std::unique_ptr<TSQLiteSQLHandle> TDLSQLiteDatabase::CreateSQLHandle(const QString &SQL)
{
    CheckConnected();
    return std::make_unique<TSQLiteSQLHandle>(SQL, this);
}

int TDLSQLiteDatabase::PrepareStatement(const QString &SQL, sqlite3_stmt *&Statement)
{
    const THandleTurn turn(*this);
    CheckConnected();
    const bool hooked = BeforePrepare || AfterPrepare || FAfterPrepareEvent.Assigned();
    const QString shown = hooked ? RedactSQLKeys(SQL) : QString();
    if (BeforePrepare)
        BeforePrepare(this, shown);
    const int rc = CompileText(*FSQLite3Driver, FDB, SQL, Statement);
    if (AfterPrepare)
        AfterPrepare(this, shown, rc);
    if (hooked)
        FAfterPrepareEvent.Invoke(this, shown, rc);
    return rc;
}

sqlite3_stmt *TDLSQLiteDatabase::PrepareChecked(const QString &SQL)
{
    CheckReadsWhole(SQL);
    sqlite3_stmt *statement = nullptr;
    const int rc = PrepareStatement(SQL, statement);
    if (rc != SQLITE_OK) {
        if (statement)
            FSQLite3Driver->sqlite3_finalize(statement);
        CheckResult(rc, SQL);
    }
    return statement;
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLiteDatabase::AdoptStatement(const QString &SQL, sqlite3_stmt *Statement)
{
    auto handle = std::make_unique<TSQLiteSQLHandle>(QString(), this);
    handle->FItems = QStringList{SQL};
    handle->FSQLHandle = Statement;
    handle->FCurrent = 0;
    handle->FNext = 1;
    return handle;
}

void TDLSQLiteDatabase::Prepare(TSQLiteSQLHandle *SQLHandle)
{
    CheckConnected();
    SQLHandle->Finalize();
    SQLHandle->FCurrent = SQLHandle->FNext;
    ++SQLHandle->FNext;
    SQLHandle->FSQLHandle = PrepareChecked(SQLHandle->CurrentStatement());
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLiteDatabase::CreateKeptStatement(const QString &SQL)
{
    auto handle = std::make_unique<TSQLiteSQLHandle>(SQL, this);
    if (handle->FItems.size() != 1)
        return nullptr;
    handle->FResetAfterUse = true;
    return handle;
}

void TDLSQLiteDatabase::PrepareKept(TSQLiteSQLHandle *SQLHandle)
{
    // Every use resets the statement when done, failed or not: a prepared one is ready to bind.
    if (SQLHandle->Prepared())
        return;
    // Finalized by a close of the connection, or never prepared: from the start again.
    SQLHandle->FNext = 0;
    Prepare(SQLHandle);
}

void TDLSQLiteDatabase::ExecuteKept(TSQLiteSQLHandle *SQLHandle, const TStatementInfo &Info, const TParams &Params)
{
    try {
        if (Params.Count() > 0)
            BindParams(SQLHandle, Params);
    } catch (...) {
        if (!InTransaction())
            FSavepoints.Clear();
        throw;
    }
    StepStatement(SQLHandle, &Info, true);
}

void TDLSQLiteDatabase::ExecuteNext(TSQLiteSQLHandle *SQLHandle)
{
    CheckConnected();
    StepStatement(SQLHandle, nullptr, false);
}

namespace {

// Whether no statement of the connection but Statement stands part-way through its rows. An
// interrupt ends every statement that runs, and SQLite keeps the mark until none runs: a read
// may be interrupted on Stop only when no other statement would fail by it. Asked while this
// thread may take the connection's mutex, before the step.
bool noOtherStatementRuns(TSQLite3Driver &d, sqlite3 *db, sqlite3_stmt *Statement)
{
    using NextStatement = sqlite3_stmt *(*)(sqlite3 *, sqlite3_stmt *);
    const auto next = reinterpret_cast<NextStatement>(d.DLLHandle() ? ::dlsym(d.DLLHandle(), "sqlite3_next_stmt") : nullptr);
    if (!next || !d.sqlite3_stmt_busy)
        return false;
    for (sqlite3_stmt *other = next(db, nullptr); other; other = next(db, other))
        if (other != Statement && d.sqlite3_stmt_busy(other))
            return false;
    return true;
}

} // namespace

void TDLSQLiteDatabase::WaitWithTurnsGivenBack(const std::function<void()> &Wait)
{
    // Lock order: no thread holds two of the locks at once. This thread gives its turns of the
    // handle back before it waits and takes them again only after the wait; the other thread
    // holds the handle inside sqlite3_step alone. What the window does meanwhile and needs the
    // handle (a turn of its own, a worker's statement) waits for the step inside SQLite's
    // mutex, never the other way round.
    TSQLite3Driver &d = *FSQLite3Driver;
    sqlite3_mutex *const handle = TurnHeldHere() && d.sqlite3_db_mutex ? d.sqlite3_db_mutex(FDB) : nullptr;
    const int turns = handle ? FTurnsHeld : 0;
    // Not held during the wait: nothing inside it may give them back a second time.
    FTurnsHeld -= turns;
    for (int i = 0; i < turns; ++i)
        d.sqlite3_mutex_leave(handle);
    const auto retake = qScopeGuard([&] {
        for (int i = 0; i < turns; ++i)
            d.sqlite3_mutex_enter(handle);
        FTurnsHeld += turns;
    });
    Wait();
}

bool TDLSQLiteDatabase::TurnHeldHere() const
{
    return FDB && FTurnsHeld > 0 && QThread::currentThread() == thread();
}

bool TDLSQLiteDatabase::NoOtherStatementRuns(sqlite3_stmt *Statement) const
{
    return FDB && noOtherStatementRuns(*FSQLite3Driver, FDB, Statement);
}

int TDLSQLiteDatabase::StepApart(sqlite3_stmt *Statement, quint64 &TimeNs, bool StopReads)
{
    using namespace std::chrono;
    TSQLite3Driver &d = *FSQLite3Driver;
    const bool writes = d.sqlite3_stmt_readonly(Statement) == 0;
    const bool stoppable = writes || StopReads;
    const bool interruptible = !writes && StopReads && noOtherStatementRuns(d, FDB, Statement);
    // The handle is held (by this thread's turns, then by the step's thread) until the step
    // has ended: what the progress question lets run meanwhile takes no turn.
    const TInsideStep inside;
    bool goOn = true;
    OnProgress(this, goOn);
    if (!goOn && stoppable)
        return SQLITE_INTERRUPT;
    // The step asks the progress question on its own thread too; this flag ends it there.
    std::atomic<bool> stop{false};
    // A Stop that lets a write run to its end (FFinishWrites).
    bool stopAsked = false;
    std::atomic<bool> *const previousStop = FStopFlag.exchange(&stop);
    const bool previousInterrupts = FStopInterrupts.exchange(interruptible);
    int rc = SQLITE_OK;
    const steady_clock::time_point started = steady_clock::now();
    {
        const auto restore = qScopeGuard([&] {
            FStopFlag = previousStop;
            FStopInterrupts = previousInterrupts;
        });
        // The step's thread needs the handle this thread's turns hold.
        WaitWithTurnsGivenBack([&] {
            RunApart([&] { rc = d.sqlite3_step(Statement); },
                     [&] {
                         // The window may be served from here; a turn taken by what it lets through
                         // is reported (THandleTurn), never waited for.
                         bool more = true;
                         if (OnProgress)
                             OnProgress(this, more);
                         if (!more && stoppable) {
                             if (writes && FFinishWrites) {
                                 stopAsked = true;
                             } else if (!stop.exchange(true) && interruptible) {
                                 // A phase of the step that never asks the progress question (the
                                 // walk of an integrity check over every page) ends only this way.
                                 d.sqlite3_interrupt(FDB);
                             }
                         }
                     },
                     // A failed progress question ends the step at its next one.
                     [&] { stop = true; });
        });
    }
    TimeNs = quint64(duration_cast<nanoseconds>(steady_clock::now() - started).count());
    // A step that never asked the question ran to its end after Stop; inside a transaction
    // the caller undoes it, so it counts as stopped.
    if ((stop || stopAsked) && rc == SQLITE_DONE && d.sqlite3_get_autocommit(FDB) == 0)
        rc = SQLITE_INTERRUPT;
    // A read the user stopped shows nothing of what it got through to after all.
    if (stop && !writes && (rc == SQLITE_ROW || rc == SQLITE_DONE))
        rc = SQLITE_INTERRUPT;
    return rc;
}

int TDLSQLiteDatabase::StepServed(sqlite3_stmt *Statement, const QString &SQL)
{
    if (!OnProgress || QThread::currentThread() != thread() || !FSQLite3Driver->sqlite3_stmt_readonly)
        return FSQLite3Driver->sqlite3_step(Statement);
    quint64 took = 0;
    const int rc = StepApart(Statement, took, true);
    // The statement's end was noted on the other thread, which tells no listener. One that Stop
    // turned into an interrupt may still stand on a row: its reset here tells them.
    if (rc != SQLITE_ROW && rc != SQLITE_INTERRUPT)
        ReportExternalStatement(SQL, took);
    return rc;
}

void TDLSQLiteDatabase::StepStatement(TSQLiteSQLHandle *SQLHandle, const TStatementInfo *Info, bool KeepPrepared)
{
    const THandleTurn turn(*this);
    try {
        if (SQLHandle->Prepared()) {
            const QString sql = SQLHandle->CurrentStatement();
            const TStatementInfo info = Info ? *Info : ClassifyStatement(sql);
            BeforeStatementExecute(info, sql);
            int rc;
            if (FStepsApart > 0 && OnProgress && QThread::currentThread() == thread()) {
                quint64 took = 0;
                rc = StepApart(SQLHandle->FSQLHandle, took);
                // Its thread told no listener: they live on this one.
                ReportExternalStatement(sql, took);
            } else {
                rc = FSQLite3Driver->sqlite3_step(SQLHandle->FSQLHandle);
            }
            const auto release = [&] {
                if (KeepPrepared)
                    FSQLite3Driver->sqlite3_reset(SQLHandle->FSQLHandle);
                else
                    SQLHandle->Finalize();
            };
            // The message is taken before the statement is released.
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                try {
                    CheckResult(rc, sql);
                } catch (...) {
                    release();
                    throw;
                }
            }
            release();
            AfterStatementExecuted(info, sql);
        }
    } catch (...) {
        if (!InTransaction())
            FSavepoints.Clear();
        throw;
    }
    if (!InTransaction())
        FSavepoints.Clear();
}

void TDLSQLiteDatabase::Execute(const QString &SQL)
{
    Execute(SQL, TParams());
}

void TDLSQLiteDatabase::Execute(const QString &SQL, const TParams &Params)
{
    CheckConnected();
    TSQLiteSQLHandle handle(SQL, this);
    try {
        while (!handle.Complete()) {
            Prepare(&handle);
            if (Params.Count() > 0)
                BindParams(&handle, Params);
            ExecuteNext(&handle);
        }
    } catch (...) {
        // A statement that failed to compile or bind ends the text just as a failing step does.
        if (!InTransaction())
            FSavepoints.Clear();
        throw;
    }
}

void TDLSQLiteDatabase::ExecuteStatement(const QString &SQL)
{
    // Listeners of each compile hear of the statements as Execute cuts them, once each.
    if (BeforePrepare || AfterPrepare || FAfterPrepareEvent.Assigned()) {
        Execute(SQL);
        return;
    }
    // Execute cuts a blank text into nothing to run.
    if (QStringView(SQL).trimmed().isEmpty())
        return;
    CheckConnected();
    sqlite3_stmt *statement = nullptr;
    bool more = false;
    int rc;
    {
        const THandleTurn turn(*this);
        rc = CompileText(*FSQLite3Driver, FDB, SQL, statement, &more);
    }
    if (rc != SQLITE_OK || more) {
        // A failure is raised as Execute raises it, with the statement Execute names.
        if (statement)
            FSQLite3Driver->sqlite3_finalize(statement);
        Execute(SQL);
        return;
    }
    // A text of nothing but comments compiles to nothing, as in Execute.
    const std::unique_ptr<TSQLiteSQLHandle> handle = AdoptStatement(SQL, statement);
    try {
        ExecuteNext(handle.get());
    } catch (...) {
        if (!InTransaction())
            FSavepoints.Clear();
        throw;
    }
}

void TDLSQLiteDatabase::Execute(const QString &SQL, std::initializer_list<Value> Values)
{
    TParams params;
    for (const Value &v : Values) {
        TFieldType type = ftUnknown;
        switch (v.type()) {
        case Value::Type::Int32: case Value::Type::Int64: type = ftLargeint; break;
        case Value::Type::Boolean: type = ftBoolean; break;
        case Value::Type::Double: type = ftFloat; break;
        case Value::Type::String: case Value::Type::RawText: type = ftString; break;
        case Value::Type::Bytes: type = ftBlob; break;
        case Value::Type::DateTime: type = ftDateTime; break;
        default: break;
        }
        TParam *p = params.CreateParam(type, QString());
        if (type != ftUnknown || v.isNull())
            p->SetValue(v);
    }
    Execute(SQL, params);
}

void TDLSQLiteDatabase::BindParams(TSQLiteSQLHandle *SQLHandle, const TParams &Params)
{
    Q_ASSERT(SQLHandle);
    sqlite3_stmt *stmt = SQLHandle->Statement();
    if (!stmt)
        return;
    int rc = SQLITE_OK;
    try {
        rc = BindParamValues(*FSQLite3Driver, stmt, Params);
    } catch (ESQLiteException &e) {
        AddExceptionDetails(e, QString(), nullptr);
        throw;
    }
    // The statement's text is taken for the message only: binding is done once per value.
    if (rc != SQLITE_OK)
        CheckResult(rc, SQLHandle->CurrentStatement());
}

int TDLSQLiteDatabase::BindParamValues(TSQLite3Driver &d, sqlite3_stmt *stmt, const TParams &Params)
{
    const auto error = [](const QString &message) { return ESQLiteException(message, 0); };
    const int count = d.sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= Params.Count(); ++i) {
        const TParam *p = Params.Items(i - 1);
        int position = 0;
        const QString &name = p->Name;
        if (name.isEmpty()) {
            position = i;
        } else if (name.startsWith(u'$') || name.startsWith(u':') || name.startsWith(u'@')) {
            position = d.sqlite3_bind_parameter_index(stmt, name.toUtf8().constData());
        } else if (name.startsWith(u'?')) {
            bool ok = false;
            const int n = name.mid(1).toInt(&ok);
            position = name.size() == 1 ? i : (ok ? n : 0);
        }
        if (position <= 0 || position > count)
            continue;
        const Value &v = p->GetValue();
        int rc = SQLITE_OK;
        auto bindText = [&](const QString &text) { return BindTextExact(d, stmt, position, text); };
        if (p->IsNull()) {
            rc = d.sqlite3_bind_null(stmt, position);
        } else {
            switch (p->DataType) {
            case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
                if (v.type() == Value::Type::RawText) {
                    // UTF-8 bound as it is: bytes no UTF-16 holds, as SQLite read them, or the UTF-8
                    // a writer kept of a text, stored without a round through UTF-16.
                    const QByteArray bytes = v.toBytes();
                    rc = d.sqlite3_bind_text(stmt, position, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                } else {
                    rc = bindText(v.toString());
                }
                break;
            case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord: case ftShortint:
            case ftByte: case ftLargeint:
                rc = d.sqlite3_bind_int64(stmt, position, v.toInt64());
                break;
            case ftBoolean:
                rc = d.sqlite3_bind_int(stmt, position, v.toBool() ? 1 : 0);
                break;
            case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
                rc = d.sqlite3_bind_double(stmt, position, v.toDouble());
                break;
            case ftDate:
                rc = bindText(DaysToQDateTime(v.toDateTime()).toString(QStringLiteral("yyyy-MM-dd")));
                break;
            case ftTime:
                rc = bindText(DaysToQDateTime(v.toDateTime()).toString(QStringLiteral("HH:mm:ss.zzz")));
                break;
            case ftDateTime:
                rc = bindText(DaysToQDateTime(v.toDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
                break;
            case ftVarBytes: case ftBlob: case ftGraphic: {
                // Binding NULL in place of a value that is not bytes would silently lose it.
                if (v.type() != Value::Type::Bytes)
                    throw error(QStringLiteral("BLOB parameter %1 does not hold bytes").arg(i));
                const QByteArray bytes = v.toBytes();
                rc = d.sqlite3_bind_blob(stmt, position, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case ftGuid: {
                const QByteArray bytes = GUIDToBytes(QUuid::fromString(v.toString()));
                rc = d.sqlite3_bind_blob(stmt, position, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default:
                throw error(QStringLiteral("Unsupported field type in BindParams: ") + FieldTypeName(p->DataType));
            }
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

void TDLSQLiteDatabase::GetParamNames(const QString &SQL, QStringList &ParamNames)
{
    const THandleTurn turn(*this);
    ParamNames.clear();
    if (!Connected())
        return;
    sqlite3_stmt *stmt = nullptr;
    if (PrepareStatement(SQL, stmt) == SQLITE_OK && stmt)
        ParamNames = vmx::ParamNames(*FSQLite3Driver, stmt);
    if (stmt)
        FSQLite3Driver->sqlite3_finalize(stmt);
}

void TDLSQLiteDatabase::CreateParams(const QString &SQL, TParams &Params)
{
    Params.Clear();
    QStringList names;
    GetParamNames(SQL, names);
    for (const QString &name : names)
        Params.CreateParam(ftUnknown, name);
}


QString TDLSQLiteDatabase::GetStringValue(const QString &SQL)
{
    const THandleTurn turn(*this);
    if (!Connected())
        return QString();
    TStatementOwner g{*FSQLite3Driver, PrepareChecked(SQL)};
    const int rc = FSQLite3Driver->sqlite3_step(g.stmt);
    CheckResult(rc, SQL);
    return rc == SQLITE_ROW ? ColumnText(*FSQLite3Driver, g.stmt, 0) : QString();
}

void TDLSQLiteDatabase::GetValues(const QString &SQL, QStringList &Values)
{
    const THandleTurn turn(*this);
    TStatementOwner g{*FSQLite3Driver, PrepareChecked(SQL)};
    for (;;) {
        const int rc = FSQLite3Driver->sqlite3_step(g.stmt);
        CheckResult(rc, SQL);
        if (rc != SQLITE_ROW)
            break;
        Values.append(ColumnText(*FSQLite3Driver, g.stmt, 0));
    }
}

bool TDLSQLiteDatabase::HasSQLCursor(const QString &SQL)
{
    const TSQLCommand command = GetMainSQLCommand(SQL);
    switch (command) {
    case scUnknown: {
        TStatementOwner g{*FSQLite3Driver, PrepareChecked(SQL)};
        return g.stmt && FSQLite3Driver->sqlite3_column_count(g.stmt) > 0;
    }
    case scExplain:
    case scPragma:
        return true;
    case scSelect: {
        TTokenizer tokens;
        tokens.SetText(SQL);
        return tokens.TokenCount() > 1
               && !SameTextAscii(tokens.GetTokens(1)->FValue, QLatin1String("icu_load_collation"));
    }
    default:
        return false;
    }
}

int TDLSQLiteDatabase::GetRecordCount(const QString &SQL, const std::function<void(TSQLiteSQLHandle *)> &Bind)
{
    const THandleTurn turn(*this);
    if (!HasSQLCursor(SQL))
        return 0;
    CheckConnected();
    // Stepped as one statement, bound first: a count without the statement's parameter values
    // would count the rows of NULL parameters.
    const auto countRows = [&](const QString &text, bool countColumn) {
        TSQLiteSQLHandle handle(text, this);
        if (handle.Complete())
            return 0;
        Prepare(&handle);
        if (Bind)
            Bind(&handle);
        int count = 0;
        // SQLite counts a table's rows in one silent walk over its pages, and sorts before it
        // yields the first row: the first step is served.
        for (bool first = true;; first = false) {
            const int rc = first ? StepServed(handle.Statement(), text) : FSQLite3Driver->sqlite3_step(handle.Statement());
            CheckResult(rc, text);
            if (rc != SQLITE_ROW)
                break;
            if (countColumn)
                return int(FSQLite3Driver->sqlite3_column_int64(handle.Statement(), 0));
            ++count;
        }
        return count;
    };
    if (GetMainSQLCommand(SQL) == scSelect) {
        try {
            const int n = countRows(QStringLiteral("select count(*) from (%1)").arg(SQL), true);
            if (n >= 0)
                return n;
        } catch (const ESQLiteException &e) {
            // Stopped, the count is not tried again the long way.
            if (e.ErrorCode() == SQLITE_INTERRUPT)
                throw;
        } catch (const Exception &) {
        }
    }
    return countRows(SQL, false);
}

bool TDLSQLiteDatabase::IsValidSQL(const QString &SQL)
{
    const THandleTurn turn(*this);
    if (!Connected())
        return false;
    sqlite3_stmt *stmt = nullptr;
    bool valid = PrepareStatement(SQL, stmt) == SQLITE_OK;
    TStatementOwner g{*FSQLite3Driver, stmt};
    if (valid && stmt && GetMainSQLCommand(SQL) == scSelect) {
        const int rc = FSQLite3Driver->sqlite3_step(stmt);
        valid = rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    return valid;
}

bool TDLSQLiteDatabase::Compiles(const QString &SQL)
{
    const THandleTurn turn(*this);
    if (!Connected())
        return false;
    sqlite3_stmt *stmt = nullptr;
    const bool valid = PrepareStatement(SQL, stmt) == SQLITE_OK;
    TStatementOwner g{*FSQLite3Driver, stmt};
    return valid;
}

void TDLSQLiteDatabase::CheckValidSQL(const QString &SQL)
{
    const THandleTurn turn(*this);
    TStatementOwner g{*FSQLite3Driver, PrepareChecked(SQL)};
}

void TDLSQLiteDatabase::GetFieldNamesFromSQL(const QString &SQL, QStringList &List)
{
    const THandleTurn turn(*this);
    List.clear();
    TStatementOwner g{*FSQLite3Driver, PrepareChecked(SQL)};
    if (!g.stmt)
        return;
    const int count = FSQLite3Driver->sqlite3_column_count(g.stmt);
    for (int i = 0; i < count; ++i) {
        List.append(ColumnName(*FSQLite3Driver, g.stmt, i));
    }
}

IRecordSetPtr TDLSQLiteDatabase::GetRecordSet(const QString &SQL)
{
    const THandleTurn turn(*this);
    IRecordSetPtr result = CreateRecordSet();
    TSQLiteSQLHandle handle(SQL, this);
    if (handle.Complete())
        return result;
    Prepare(&handle);
    sqlite3_stmt *stmt = handle.Statement();
    if (!stmt)
        return result;
    TSQLite3Driver &d = *FSQLite3Driver;
    const int columns = d.sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i) {
        result->AddField(ColumnName(d, stmt, i));
    }
    for (;;) {
        const int rc = d.sqlite3_step(stmt);
        CheckResult(rc, handle.CurrentStatement());
        if (rc != SQLITE_ROW)
            break;
        result->Append();
        const int row = result->GetRecordCount() - 1;
        for (int i = 0; i < columns; ++i)
            result->SetValue(row, i, ColumnText(d, stmt, i));
    }
    return result;
}

void TDLSQLiteDatabase::ResetHandles(const TSQLiteSQLHandle *Except)
{
    const THandleTurn turn(*this);
    for (TSQLiteSQLHandle *handle : FSQLHandles)
        if (!handle->FResetAfterUse && handle != Except)
            handle->Reset();
    FLastLockTime = 0;
}

void TDLSQLiteDatabase::BeforeStatementExecute(const TStatementInfo &Info, const QString &SQL,
                                               const TSQLiteSQLHandle *Reading)
{
    FVersionsCurrent = false;
    if (Info.Command != scSelect)
        ResetHandles(Reading);
    // A statement that is neither a query nor a row change may change a schema (DDL, ATTACH,
    // a pragma) or end the transaction: the cookies are read again before they are relied on.
    if (Info.Command != scSelect && Info.Command != scInsert && Info.Command != scUpdate && Info.Command != scDelete)
        FCookiesHeld = false;
    FTransactionAtStatement = InTransaction();
    if (BeforeExecute || FBeforeExecuteEvent.Assigned()) {
        const QString shown = RedactSQLKeys(Info, SQL);
        if (BeforeExecute)
            BeforeExecute(this, shown);
        FBeforeExecuteEvent.Invoke(this, shown);
    }
}

void TDLSQLiteDatabase::TakeBusyTimeout()
{
    // Writing the pragma put SQLite's own wait in the place of ours, which serves the window and
    // hears Stop: ours comes back, with the user's number as its deadline.
    if (!Connected())
        return;
    const THandleTurn turn(*this);
    sqlite3_stmt *stmt = nullptr;
    TSQLite3Driver &d = *FSQLite3Driver;
    if (d.sqlite3_prepare_v2(FDB, "pragma busy_timeout", -1, &stmt, nullptr) == SQLITE_OK && stmt
        && d.sqlite3_step(stmt) == SQLITE_ROW)
        FLockWaitMs = std::max(0, d.sqlite3_column_int(stmt, 0));
    if (stmt)
        d.sqlite3_finalize(stmt);
    d.sqlite3_busy_handler(FDB, &TDLSQLiteDatabase::BusyCallback, this);
}

void TDLSQLiteDatabase::ApplyKeyPragma(const TStatementInfo &Info)
{
    if (!FSQLite3Driver->sqlite3drv_supports_encryption() && !FSQLite3Driver->sqlite3drv_supports_encryption_v2())
        return;
    const QString &name = Info.PragmaName;
    QByteArray key;
    if (SameTextAscii(name, QLatin1String("key")) || SameTextAscii(name, QLatin1String("rekey"))) {
        // The library takes the text inside either kind of quotes, doubled quotes made single.
        const QString value = Info.PragmaValue.trimmed();
        const QChar quote = value.size() >= 2 && value.front() == value.back() ? value.front() : QChar();
        if (quote == u'\'' || quote == u'"')
            key = value.mid(1, value.size() - 2).replace(QString(2, quote), QString(quote)).toUtf8();
        else
            key = SQLLiteralToBytes(value);
    } else if (SameTextAscii(name, QLatin1String("hexkey")) || SameTextAscii(name, QLatin1String("hexrekey"))) {
        QString hex = Info.PragmaValue.trimmed();
        if (hex.size() >= 2 && (hex.front() == u'\'' || hex.front() == u'"') && hex.back() == hex.front())
            hex = hex.mid(1, hex.size() - 2);
        key = SQLLiteralToBytes(QStringLiteral("x'") + hex + QStringLiteral("'"));
    } else {
        return;
    }
    // The key belongs to the schema the pragma names, under the name the connection lists it.
    QString schema = Info.PragmaSchema.isEmpty() ? kMain : Info.PragmaSchema;
    for (const TSchemaEntry &entry : FSchemas)
        if (SameTextAscii(entry.Name, schema))
            schema = entry.Name;
    if (FEncryptionKeys.value(schema) == key && !key.isEmpty())
        return; // kept already, known to open the file
    // The library accepts a key pragma whether or not the key fits the file (a plain file
    // stays plain): kept is only a key the file can be opened with again.
    if (KeyOpensSchema(schema, key)) {
        FEncryptionKeys.insert(schema, key);
        return;
    }
    // A rekey the library did not carry out (another connection was reading the file, or the
    // file is plain) still reports success: the user is told.
    const bool hasFile = std::any_of(FSchemas.begin(), FSchemas.end(),
                                     [&](const TSchemaEntry &e) { return e.Name == schema && !e.File.isEmpty(); });
    if (ContainsTextAscii(name, QLatin1String("rekey")) && hasFile)
        throw CreateError(KeyNotChangedMessage(), true);
}

bool TDLSQLiteDatabase::KeyOpensSchema(const QString &Schema, const QByteArray &Key) const
{
    const auto entry = std::find_if(FSchemas.begin(), FSchemas.end(),
                                    [&](const TSchemaEntry &e) { return e.Name == Schema; });
    if (entry == FSchemas.end() || entry->File.isEmpty())
        return false;
    TSQLite3Driver &d = *FSQLite3Driver;
    sqlite3 *db = nullptr;
    bool opens = d.sqlite3_open_v2(entry->File.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                                   nullptr)
                 == SQLITE_OK;
    if (opens && !Key.isEmpty()) {
        if (d.sqlite3_key)
            opens = d.sqlite3_key(db, Key.constData(), int(Key.size())) == SQLITE_OK;
        else if (d.sqlite3_key_v2)
            opens = d.sqlite3_key_v2(db, "main", Key.constData(), int(Key.size())) == SQLITE_OK;
    }
    // A write of the connection itself may hold the file: the check does not wait long for it.
    if (opens) {
        d.sqlite3_busy_timeout(db, 3000);
        opens = d.sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (db)
        d.sqlite3_close(db);
    return opens;
}

void TDLSQLiteDatabase::AfterStatementExecuted(const TStatementInfo &Info, const QString &SQL)
{
    FTransactionAtStatement = false;
    if (Info.MentionsEncoding)
        FEncoding.reset();
    switch (Info.Command) {
    case scAttach:
        FEncryptionKeys.insert(Info.DatabaseName, Info.EncryptionKey);
        break;
    case scDetach:
        FEncryptionKeys.remove(Info.DatabaseName);
        break;
    case scCommit:
    case scEnd: // a synonym of COMMIT
        FSavepoints.Clear();
        FCommittedChanges = GetTotalChanges();
        FCommittedSchemaVersion = GetSchemaVersions();
        break;
    case scPragma:
        ApplyKeyPragma(Info);
        if (!Info.PragmaValue.isEmpty() && SameTextAscii(Info.PragmaName, QLatin1String("busy_timeout")))
            TakeBusyTimeout();
        break;
    case scRelease:
        FSavepoints.Release(Info.SavepointName);
        break;
    case scRollback:
        FSavepoints.Rollback(Info.SavepointName);
        break;
    case scSavepoint:
        FSavepoints.Savepoint(Info.SavepointName);
        break;
    default:
        break;
    }
    switch (Info.Command) {
    case scAttach: case scCreateTable: case scCreateView: case scCreateVirtualTable: case scDetach:
    case scDropTable: case scDropView:
        RefreshDatabaseList();
        break;
    default:
        break;
    }
    // While change notices are held back the schema versions are not compared, yet a statement
    // that changed the schema through this connection must not leave its facts behind.
    switch (Info.Command) {
    case scAlterTable: case scAttach: case scCreateIndex: case scCreateTable: case scCreateTrigger:
    case scCreateView: case scCreateVirtualTable: case scDetach: case scDropIndex: case scDropTable:
    case scDropTrigger: case scDropView: case scRollback:
        if (FChangeLockCount > 0)
            SchemaChanged();
        break;
    default:
        break;
    }
    if (AfterExecute || FAfterExecuteEvent.Assigned()) {
        const QString shown = RedactSQLKeys(Info, SQL);
        if (AfterExecute)
            AfterExecute(this, shown);
        FAfterExecuteEvent.Invoke(this, shown);
    }
    if (FChangeLockCount == 0 && Info.Command != scPragma && Info.Command != scSelect)
        CheckDatabaseChangesAfter(Info.Command);
}

// ---- Transactions --------------------------------------------------------------------------

bool TDLSQLiteDatabase::InTransaction() const
{
    return Connected() && FSQLite3Driver->sqlite3_get_autocommit(FDB) == 0;
}

void TDLSQLiteDatabase::AfterExternalStatements(bool TransactionWasOpen)
{
    if (InTransaction())
        return;
    FSavepoints.Clear();
    if (TransactionWasOpen)
        NotifyDataSetsOfRollback();
}

// Each of the three asks whether a transaction is open once it holds the handle: a worker's
// statement it waited for may have begun or ended one (a stopped write ends the whole
// transaction).
void TDLSQLiteDatabase::BeginTransaction()
{
    CheckConnected();
    const THandleTurn turn(*this);
    if (InTransaction())
        throw CreateError(QStringLiteral("Transaction already open"), false);
    Execute(QStringLiteral("BEGIN TRANSACTION"));
}

void TDLSQLiteDatabase::Commit()
{
    CheckConnected();
    const THandleTurn turn(*this);
    if (!InTransaction())
        throw CreateError(QStringLiteral("No open transaction"), false);
    Execute(QStringLiteral("COMMIT"));
}

void TDLSQLiteDatabase::Rollback()
{
    CheckConnected();
    const THandleTurn turn(*this);
    if (!InTransaction())
        throw CreateError(QStringLiteral("No open transaction"), false);
    Execute(QStringLiteral("ROLLBACK"));
}

void TDLSQLiteDatabase::RunInSavepoint(const QString &Name, const std::function<void()> &Work)
{
    const bool outerTransaction = InTransaction();
    const QString name = QuoteName(Name);
    Execute(QStringLiteral("savepoint ") + name);
    try {
        Work();
        Execute(QStringLiteral("release savepoint ") + name);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // The failure of the work is what the caller must see, not one of undoing it.
        GuardedCall([&] {
            if (!InTransaction())
                return;
            if (outerTransaction) {
                Execute(QStringLiteral("rollback to savepoint ") + name);
                Execute(QStringLiteral("release savepoint ") + name);
            } else {
                Rollback();
            }
        });
        std::rethrow_exception(failure);
    }
}

QString TDLSQLiteDatabase::Savepoints(int Index) const
{
    if (Index < 0 || Index >= FSavepoints.Count())
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FSavepoints[Index];
}

bool TDLSQLiteDatabase::HasPendingChanges()
{
    return GetTotalChanges() > FCommittedChanges || GetSchemaVersions() != FCommittedSchemaVersion;
}

// ---- Change check --------------------------------------------------------------------------

// The values of one pragma for every schema of the connection, in schema-list order.
QString TDLSQLiteDatabase::PragmaOfEverySchema(const QString &Pragma)
{
    if (!Connected())
        return QString();
    const TSQLitePragmaOption *option = PragmaByName(Pragma);
    QStringList parts;
    for (const TSchemaEntry &schema : FSchemas)
        parts.append(option->GetValue(schema.Name));
    return parts.join(u',');
}

QString TDLSQLiteDatabase::GetSchemaVersions()
{
    if (FVersionsCurrent)
        return FSchemaVersion;
    const THandleTurn turn(*this);
    if (!Connected())
        return QString();
    TSQLite3Driver &d = *FSQLite3Driver;
    const auto refuse = [this](int rc, const QString &sql) {
        const int code = rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_ERROR : rc;
        CheckResult(code, sql);
        throw ESQLiteException(SQLiteErrorCodeText(code), code);
    };
    // Read through statements kept prepared for the connection: the change check, the schema
    // model and every open, page and post read the cookies, and a compile for each reading
    // would cost more than the reading. On the handle itself, as the file counters are read:
    // no statement event reports it.
    const bool sameSchemas = FCookieStatements.size() == FSchemas.size()
                             && std::equal(FSchemas.begin(), FSchemas.end(), FCookieStatements.begin(),
                                           [](const TSchemaEntry &a, const TCookieStatement &b) { return a.Name == b.Schema; });
    if (!sameSchemas) {
        FinalizeCookieStatements();
        for (const TSchemaEntry &schema : FSchemas) {
            const QByteArray sql = QStringLiteral("pragma %1.schema_version").arg(QuoteIdentifier(schema.Name)).toUtf8();
            TCookieStatement kept{schema.Name, nullptr};
            const int rc = d.sqlite3_prepare_v2(FDB, sql.constData(), int(sql.size()), &kept.Statement, nullptr);
            FCookieStatements.push_back(kept);
            if (rc != SQLITE_OK || !kept.Statement) {
                FinalizeCookieStatements();
                refuse(rc, QString::fromUtf8(sql));
            }
        }
    }
    QString cookies;
    for (const TCookieStatement &kept : FCookieStatements) {
        const int rc = d.sqlite3_step(kept.Statement);
        const qint64 cookie = rc == SQLITE_ROW ? d.sqlite3_column_int64(kept.Statement, 0) : -1;
        // Reset before any error is raised: a statement left stepped would hold the file's lock.
        d.sqlite3_reset(kept.Statement);
        if (rc != SQLITE_ROW)
            refuse(rc, QStringLiteral("pragma %1.schema_version").arg(QuoteIdentifier(kept.Schema)));
        if (!cookies.isEmpty())
            cookies += u',';
        cookies += QString::number(cookie);
    }
    return cookies;
}

QString TDLSQLiteDatabase::GetDataVersion()
{
    return FVersionsCurrent ? FDataVersion : PragmaOfEverySchema(QStringLiteral("data_version"));
}

bool TDLSQLiteDatabase::CheckDatabaseChangesUnlocked()
{
    // A read apart (a sort the user asked for) reads the file as it is when it began, and would
    // have to start again for a look at the versions: they are looked at once it is over.
    if (std::any_of(FHandleUsers.begin(), FHandleUsers.end(), [](const THandleUser &user) { return bool(user.GiveWay); }))
        return false;
    // Only the reading of the versions goes without a wait: what hears of a change reads as
    // any reader does.
    FNoLockWait = true;
    const auto reset = qScopeGuard([this] { FNoLockWait = false; });
    try {
        CheckDatabaseChanges();
    } catch (const ESQLiteException &e) {
        if ((e.ErrorCode() & 0xff) == SQLITE_BUSY || (e.ErrorCode() & 0xff) == SQLITE_LOCKED)
            return false;
        throw;
    }
    return true;
}

void TDLSQLiteDatabase::CheckDatabaseChanges()
{
    if (FOpening || FChangeLockCount > 0)
        return;
    const THandleTurn turn(*this);
    QString schema, data;
    {
        // Outside a transaction every pragma would take the file's lock and drop it again,
        // looking for a journal each time (after every statement of a script run without a
        // transaction): a read transaction of their own lets them all share one. Begun and
        // ended on the handle, as the cookies are read, so that no statement event reports it.
        TSQLite3Driver &d = *FSQLite3Driver;
        const bool own = !FVersionsCurrent && !InTransaction()
                         && d.sqlite3_exec(FDB, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
        const auto end = qScopeGuard([&] {
            // Nothing was written: a commit only lets the lock go. Were it refused, the
            // connection must not be left inside a transaction the user never began.
            if (own && InTransaction() && d.sqlite3_exec(FDB, "commit", nullptr, nullptr, nullptr) != SQLITE_OK
                && InTransaction())
                d.sqlite3_exec(FDB, "rollback", nullptr, nullptr, nullptr);
        });
        schema = GetSchemaVersions();
        data = GetDataVersion();
    }
    FNoLockWait = false;
    const int total = GetTotalChanges();
    // Taken after the pragmas: reading them is what makes the library notice other writers.
    FFileDataVersions = FileDataVersions();
    if (schema != FSchemaVersion && schema != FGenerationCookies) {
        SchemaChanged();
        // The versions are noted as current from here on: the library must be as current.
        ReloadLibrarySchema();
    }
    FGenerationCookies = schema;
    if (schema != FSchemaVersion || data != FDataVersion || total != FTotalChanges) {
        FSchemaVersion = schema;
        FDataVersion = data;
        FTotalChanges = total;
        if (OnChange)
            OnChange(this);
        FOnChangeEvent.Invoke(this);
    }
}

std::vector<quint32> TDLSQLiteDatabase::FileDataVersions(bool Fresh) const
{
    const THandleTurn turn(*this);
    std::vector<quint32> versions;
    if (!Connected() || !FSQLite3Driver->sqlite3_file_control)
        return versions;
    // The counters move when a read begins: a read of every schema's header brings them up to
    // date. Run on the handle itself, so that no event reports it.
    if (Fresh)
        for (const TSchemaEntry &schema : FSchemas)
            FSQLite3Driver->sqlite3_exec(
                FDB, QStringLiteral("pragma %1.schema_version").arg(QuoteIdentifier(schema.Name)).toUtf8().constData(),
                nullptr, nullptr, nullptr);
    versions.reserve(FSchemas.size());
    for (const TSchemaEntry &schema : FSchemas) {
        unsigned int version = 0;
        if (!FileDataVersion(schema, version))
            return {};
        versions.push_back(version);
    }
    return versions;
}

bool TDLSQLiteDatabase::FileDataVersion(const TSchemaEntry &Schema, unsigned int &Version) const
{
    return FSQLite3Driver->sqlite3_file_control(FDB, Schema.LibraryName.constData(), SQLITE_FCNTL_DATA_VERSION, &Version)
           == SQLITE_OK;
}

bool TDLSQLiteDatabase::FileDataVersionsAre(const std::vector<quint32> &Versions) const
{
    // Asked for every posted row: compared in place, no list is built for it.
    if (Versions.empty() || !Connected() || !FSQLite3Driver->sqlite3_file_control || FSchemas.size() != Versions.size())
        return false;
    for (size_t i = 0; i < FSchemas.size(); ++i) {
        unsigned int version = 0;
        if (!FileDataVersion(FSchemas[i], version) || version != Versions[i])
            return false;
    }
    return true;
}

void TDLSQLiteDatabase::SchemaChanged()
{
    FCookiesHeld = false;
    // The facts notice the new generation themselves.
    ++FSchemaGeneration;
    FGenerationCookies.clear();
}

void TDLSQLiteDatabase::FinalizeCookieStatements()
{
    FCookiesHeld = false;
    for (TCookieStatement &kept : FCookieStatements)
        if (kept.Statement)
            FSQLite3Driver->sqlite3_finalize(kept.Statement);
    FCookieStatements.clear();
}

void TDLSQLiteDatabase::NoteSchemaCookies()
{
    const THandleTurn turn(*this);
    if (!Connected())
        return;
    // Every post of a run inside one transaction asks: while the transaction reads every schema,
    // another connection cannot change one (it waits for the lock, or, with a write-ahead log,
    // this connection goes on reading the files as they were), and no statement of this
    // connection that could change one ran since the last reading.
    if (FCookiesHeld && ReadsEverySchema() && FileDataVersionsAre(FCookiesHeldVersions))
        return;
    FCookiesHeld = false;
    QString cookies;
    const bool transactionAtStatement = FTransactionAtStatement;
    try {
        // Read from the file, not the copy a notice of changed rows holds.
        const QScopedValueRollback<bool> fresh(FVersionsCurrent, false);
        cookies = GetSchemaVersions();
    } catch (const ESQLiteException &) {
        // A file that cannot be read now (busy, locked) leaves the generation as it is: the
        // statement that relies on it meets the same error, and must still learn that its
        // transaction is gone when it is.
        if (InTransaction())
            FTransactionAtStatement = transactionAtStatement;
        return;
    }
    // Unknown cookies count as moved: what was learnt since the generation began may be older
    // than the schema now.
    if (cookies != FGenerationCookies) {
        FGenerationCookies = cookies;
        ++FSchemaGeneration;
        ReloadLibrarySchema();
    }
    // Reading the cookies inside a transaction began a read of every schema.
    if (ReadsEverySchema()) {
        FCookiesHeldVersions = FileDataVersions();
        FCookiesHeld = FCookiesHeldVersions.size() == FSchemas.size();
    }
}

bool TDLSQLiteDatabase::ReadsEverySchema() const
{
    TSQLite3Driver &d = *FSQLite3Driver;
    if (!Connected() || !d.sqlite3_txn_state || !d.sqlite3_file_control || !InTransaction())
        return false;
    return std::all_of(FSchemas.begin(), FSchemas.end(), [&](const TSchemaEntry &schema) {
        return d.sqlite3_txn_state(FDB, schema.LibraryName.constData()) >= SQLITE_TXN_READ;
    });
}

void TDLSQLiteDatabase::ReloadLibrarySchema()
{
    const THandleTurn turn(*this);
    // Reading the cookie leaves the library's own copy of the schema as it was: a statement
    // compiled now would name the columns of before until its first step. A read of each
    // schema table makes the library read the schema again. On the handle itself, as the
    // cookies are read: no statement event reports it.
    for (const TSchemaEntry &schema : FSchemas)
        FSQLite3Driver->sqlite3_exec(
            FDB, QStringLiteral("select 1 from %1.sqlite_master limit 0").arg(QuoteIdentifier(schema.Name)).toUtf8().constData(),
            nullptr, nullptr, nullptr);
}

bool TDLSQLiteDatabase::OwnCommitAloneMovedFileCounters()
{
    // The library counts one for each commit of this connection, and one more when a read
    // finds that another connection committed since this one last looked: a counter one past
    // the last whole check's, after a statement that changed rows and committed, was moved by
    // that commit alone. A counter moved twice, or a second schema's, was another's too. A
    // schema the statement did not touch keeps its counter whatever others wrote to it, so
    // every other schema must be one no other connection can write.
    if (InTransaction() || FFileDataVersions.empty() || FSchemas.size() != FFileDataVersions.size())
        return false;
    int moved = -1;
    for (size_t i = 0; i < FSchemas.size(); ++i) {
        unsigned int version = 0;
        if (!FileDataVersion(FSchemas[i], version))
            return false;
        if (version == FFileDataVersions[i])
            continue;
        if (moved >= 0 || version != FFileDataVersions[i] + 1)
            return false;
        moved = int(i);
    }
    if (moved < 0)
        return false;
    for (size_t i = 0; i < FSchemas.size(); ++i)
        if (int(i) != moved && !FSchemas[i].File.isEmpty())
            return false;
    ++FFileDataVersions[size_t(moved)];
    return true;
}

void TDLSQLiteDatabase::CheckDatabaseChangesAfter(TSQLCommand Command)
{
    // A row change can move neither the schema version (DEFENSIVE keeps the schema table out
    // of reach of plain writes) nor the data version, which counts other connections' commits
    // only. Another connection's commit moves the file's counter and asks for the whole check;
    // so does a commit of ours, unless the counter tells it was ours alone.
    const bool rowsOnly = Command == scInsert || Command == scUpdate || Command == scDelete;
    if (!rowsOnly || FOpening || FChangeLockCount > 0) {
        CheckDatabaseChanges();
        return;
    }
    const int total = GetTotalChanges();
    if (!FileDataVersionsUnchanged() && (total == FTotalChanges || !OwnCommitAloneMovedFileCounters())) {
        CheckDatabaseChanges();
        return;
    }
    if (total != FTotalChanges) {
        FTotalChanges = total;
        // The versions of the last whole check still hold: whoever the notice makes ask for
        // them (every posted row notifies) is answered without compiling the pragmas again.
        const QScopedValueRollback<bool> current(FVersionsCurrent, true);
        if (OnChange)
            OnChange(this);
        FOnChangeEvent.Invoke(this);
    }
}

void TDLSQLiteDatabase::DisableChangeNotifications()
{
    if (FChangeLockCount++ == 0)
        ChangeNotificationsHeldChanged(true);
}

void TDLSQLiteDatabase::EnableChangeNotifications()
{
    if (FChangeLockCount > 0 && --FChangeLockCount == 0) {
        ChangeNotificationsHeldChanged(false);
        CheckDatabaseChanges();
    }
}

// ---- Pragmas -------------------------------------------------------------------------------

TSQLitePragmaOption::TSQLitePragmaOption(TDLSQLiteDatabase *Owner, QString Name, int Flags, TPragmaType Type,
                                         TPragmaCategory Category, QStringList Values)
    : FOwner(Owner), FName(std::move(Name)), FFlags(Flags), FPragmaType(Type), FPragmaCategory(Category),
      FValues(std::move(Values))
{
    if (FPragmaType == ptBoolean && FValues.isEmpty())
        FValues = {QStringLiteral("off"), QStringLiteral("on")};
}

QString TSQLitePragmaOption::QualifiedName(const QString &Database) const
{
    return Database.isEmpty() ? FName : QuoteIdentifier(Database) + u'.' + FName;
}

QString TSQLitePragmaOption::GetValue(const QString &Database) const
{
    const QString qualified = QualifiedName(Database);
    QString text;
    if (FPragmaType == ptList) {
        FOwner->CheckConnected();
        QStringList items;
        if (SameTextAscii(FName, QLatin1String("collation_list")))
            FOwner->GetCollationNames(Database, items);
        else
            FOwner->GetValues(QStringLiteral("pragma ") + qualified, items);
        QuoteIdentifiers(items);
        return items.join(QStringLiteral(", "));
    }
    if (SameTextAscii(FName, QLatin1String("case_sensitive_like")))
        text = FOwner->GetStringValue(QStringLiteral("select 'a' not like 'A';"));
    else
        text = FOwner->GetStringValue(QStringLiteral("pragma ") + qualified);
    if (!FValues.isEmpty()) {
        const bool listed = std::any_of(FValues.begin(), FValues.end(),
                                        [&](const QString &v) { return SameTextAscii(v, text); });
        if (!listed) {
            bool ok = false;
            const int index = text.toInt(&ok);
            if (ok && index >= 0 && index < FValues.size())
                text = FValues.at(index);
        }
    }
    return text;
}

QString TSQLitePragmaOption::SQLValue(const QString &Value) const
{
    const QString value = Value.trimmed();
    const auto refuse = [&] {
        return FOwner->CreateError(QStringLiteral("Invalid value for pragma %1: %2").arg(FName, Value), false);
    };
    switch (FPragmaType) {
    case ptInteger: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        if (!ok)
            throw refuse();
        return QString::number(number);
    }
    case ptBoolean:
    case ptEnum: {
        const auto listed = std::find_if(FValues.begin(), FValues.end(),
                                         [&](const QString &v) { return SameTextAscii(v, value); });
        if (listed == FValues.end())
            throw refuse();
        return u'"' + *listed + u'"';
    }
    case ptList:
        // Read-only lists have nothing to write.
        throw refuse();
    case ptString:
        break;
    }
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

void TSQLitePragmaOption::SetValue(const QString &Database, const QString &Value) const
{
    const QString value = SQLValue(Value);
    FOwner->Execute(QStringLiteral("pragma %1 = %2").arg(QualifiedName(Database), value));
}

TSQLitePragmaOption *TDLSQLiteDatabase::Pragma(int Index) const
{
    if (Index < 0 || Index >= PragmaCount())
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FPragmas.at(size_t(Index)).get();
}

TSQLitePragmaOption *TDLSQLiteDatabase::PragmaByName(const QString &Name) const
{
    for (const auto &p : FPragmas)
        if (SameTextAscii(p->Name(), Name))
            return p.get();
    return nullptr;
}

QString TDLSQLiteDatabase::IntegrityCheck()
{
    CheckConnected();
    const THandleTurn turn(*this);
    const QString sql = QStringLiteral("pragma integrity_check");
    TStatementOwner g{*FSQLite3Driver, PrepareChecked(sql)};
    QString result;
    // SQLite walks every page of every tree in the first step without asking the progress
    // question (half a minute on a file of some gigabytes read from the disk): it is served.
    for (bool first = true;; first = false) {
        const int rc = first ? StepServed(g.stmt, sql) : FSQLite3Driver->sqlite3_step(g.stmt);
        CheckResult(rc, sql);
        if (rc != SQLITE_ROW)
            break;
        result += ColumnText(*FSQLite3Driver, g.stmt, 0) + u'\n';
    }
    return result;
}

int TSQLiteDatabaseParams::AutoVacuum() const
{
    return FOwner->GetStringValue(QStringLiteral("pragma auto_vacuum")).toInt();
}

void TSQLiteDatabaseParams::SetAutoVacuum(int Value)
{
    FOwner->Execute(QStringLiteral("pragma auto_vacuum = \"%1\"").arg(Value));
}

int TSQLiteDatabaseParams::PageSize() const
{
    return FOwner->GetStringValue(QStringLiteral("pragma page_size")).toInt();
}

void TSQLiteDatabaseParams::SetPageSize(int Value)
{
    FOwner->Execute(QStringLiteral("pragma page_size = \"%1\"").arg(Value));
}

QString TSQLiteDatabaseParams::Encoding() const
{
    return FOwner->GetStringValue(QStringLiteral("pragma encoding"));
}

void TSQLiteDatabaseParams::SetEncoding(const QString &Value)
{
    FOwner->PragmaByName(QStringLiteral("encoding"))->SetValue(QString(), Value);
}

} // namespace vmx
