#include "Vmx.SQLite3.SQLDataSet.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.Data.Params.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Columns.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.WriteBack.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.Tokenizer.h"

#include <QLocale>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace vmx {

namespace {

// What tracing raises for a statement it cannot follow: an error of the statement or the
// schema itself (SQLite's generic error), or one of the loader's own.
bool IsTracingFailure(const Exception &e)
{
    const auto *sqlite = dynamic_cast<const ESQLiteException *>(&e);
    return !sqlite || sqlite->ErrorCode() == 0 || (sqlite->ErrorCode() & 0xff) == SQLITE_ERROR;
}

// A TEXT value of a key as it is stored: in a UTF-8 database, bytes that are no valid UTF-8 are
// kept as they are (as UTF-16 they would name another value, or none).
Value KeyText(TSQLite3Driver &d, sqlite3_stmt *stmt, int column, bool utf8)
{
    if (utf8) {
        const char *text = reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, column));
        const int size = d.sqlite3_column_bytes(stmt, column);
        if (text && !IsValidUtf8(text, size))
            return Value::rawText(QByteArray(text, size));
    }
    return Value(ColumnText(d, stmt, column));
}

// Binds a key value as it was read: of its storage class, a text's kept bytes as they are.
void BindKeyValue(TSQLite3Driver &d, sqlite3_stmt *stmt, int index, const Value &key)
{
    switch (key.type()) {
    case Value::Type::Unassigned:
    case Value::Type::Null:
        d.sqlite3_bind_null(stmt, index);
        break;
    case Value::Type::Int32:
    case Value::Type::Int64:
    case Value::Type::Boolean:
        d.sqlite3_bind_int64(stmt, index, key.toInt64());
        break;
    case Value::Type::Double:
        d.sqlite3_bind_double(stmt, index, key.toDouble());
        break;
    case Value::Type::String:
        BindTextExact(d, stmt, index, key.toString());
        break;
    case Value::Type::RawText: {
        const QByteArray b = key.toBytes();
        d.sqlite3_bind_text(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray b = key.toBytes();
        d.sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

const QString kHiddenPrefix = QStringLiteral("taviro.");
const QString kHiddenMark = QStringLiteral("_rowid_");

// Only letters, digits and "_" of the ASCII range stay; characters from 128 up stay as well.
QString HiddenNamePart(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep = u >= 128 || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
                          || (u >= u'0' && u <= u'9') || u == u'_';
        if (keep)
            out.append(c);
    }
    return out;
}

TSQLiteParserRef Parser(const QString &SQL)
{
    return TSQLiteParser::GetParser(SQL);
}

} // namespace

QString HiddenRowIDColumnName(const QString &schema, const QString &table, int number)
{
    return QStringLiteral("taviro.%1_%2_rowid_%3").arg(HiddenNamePart(schema), HiddenNamePart(table)).arg(number);
}

QString UnusedParamPrefix(const QString &Text, const QString &Base)
{
    // Any letter case: a text that only looks like it would take the name is spared as well.
    QString prefix = Base;
    while (Text.contains(prefix.mid(1), Qt::CaseInsensitive))
        prefix += u'_';
    return prefix;
}

QStringList RenamedResultColumns(TDLSQLiteDatabase &Database, const QString &Statement)
{
    TFieldRecordArray columns;
    try {
        Database.GetFieldsFromSQL(Statement, columns);
    } catch (const Exception &) {
        return {};
    }
    QStringList names;
    bool renamed = false;
    for (const TFieldRecord &column : columns) {
        names << column.FieldName;
        renamed = renamed || column.FieldName != column.OriginalFieldName;
    }
    return renamed ? names : QStringList();
}

QString ResultUnderNames(const QString &Statement, const QStringList &Names)
{
    QStringList quoted;
    for (const QString &name : Names)
        quoted << QuoteName(name);
    const QString table = QuoteName(UnusedParamPrefix(Statement, QStringLiteral(":taviro_result")).mid(1));
    // The line breaks keep a closing comment of the statement from swallowing what follows it.
    return QStringLiteral("with ") + table + u'(' + quoted.join(QStringLiteral(", ")) + QStringLiteral(") as (\n")
           + Statement + QStringLiteral("\n)\r\nselect * from ") + table;
}

bool IsHiddenRowIDField(const TField *field)
{
    const QString &name = field->FieldName();
    return !field->Visible() && name.startsWith(kHiddenPrefix) && name.contains(kHiddenMark);
}

// ---- Construction ---------------------------------------------------------------------------

TDLSQLDataSet::TDLSQLDataSet(QObject *owner) : TDLDataSet(owner)
{
    SetFieldDefsClass(std::make_unique<TSQLiteFieldDefs>());
    SetCanModify(false);
    CacheBlobs = true;
}

TDLSQLDataSet::~TDLSQLDataSet()
{
    try {
        Close();
    } catch (...) {
        HandleCurrentException();
    }
    FOpenHandle.reset();
    FCompiled.reset();
    FReadAhead.reset();
    FFetchHandle.reset();
    FLikeHandle.reset();
    FWriteBack.reset();
    if (FDatabase)
        FDatabase->RemoveFreeNotification(this);
}

void TDLSQLDataSet::ReleaseDatabase()
{
    if (Active()) {
        Cancel();
        Close();
    }
    FOpenHandle.reset();
    FCompiled.reset();
    FReadAhead.reset();
    FFetchHandle.reset();
    FLikeHandle.reset();
    FWriteBack.reset();
}

TSQLiteWriteBack &TDLSQLDataSet::WriteBack()
{
    Q_ASSERT(FDatabase);
    if (!FWriteBack)
        FWriteBack = std::make_unique<TSQLiteWriteBack>(FDatabase);
    return *FWriteBack;
}

void TDLSQLDataSet::SetDatabase(TDLSQLiteDatabase *database)
{
    if (database == FDatabase)
        return;
    ReleaseDatabase();
    if (FDatabase)
        FDatabase->RemoveFreeNotification(this);
    FDatabase = database;
    if (FDatabase)
        FDatabase->AddFreeNotification(this);
}

void TDLSQLDataSet::DatabaseDestroyed()
{
    try {
        ReleaseDatabase();
    } catch (...) {
        HandleCurrentException();
    }
    FDatabase = nullptr;
}

void TDLSQLDataSet::TransactionRolledBack()
{
    if (!Active())
        return;
    if (State() == dsBrowse)
        RefreshWhenBrowsing();
    else
        FRefreshAfterEdit = true;
}

void TDLSQLDataSet::RefreshWhenBrowsing()
{
    // Queued: the rollback is found while a statement of some dataset is failing, perhaps
    // this one's own fetch, which a refresh must not run into. Held while the window's thread
    // serves events from inside work on a connection (a grid's sort, a wait for the handle):
    // it reads the rows again.
    PostAfterServing(this, [this] {
        // A read of these rows goes on under this call (one that processes events unmarked):
        // the refresh waits for its end, or it would free the statement that read is filling
        // the rows from.
        if (FLoadingRecords > 0) {
            RefreshWhenBrowsing();
            return;
        }
        if (Active() && State() == dsBrowse) {
            // From the row at the cursor: the record's own row may be gone, and its bookmark
            // with it.
            FollowCursor();
            Refresh();
        }
    });
}

void TDLSQLDataSet::InternalCancel()
{
    TDLDataSet::InternalCancel();
    if (std::exchange(FRefreshAfterEdit, false))
        RefreshWhenBrowsing();
}

void TDLSQLDataSet::DoAfterPost()
{
    TDLDataSet::DoAfterPost();
    if (std::exchange(FRefreshAfterEdit, false))
        RefreshWhenBrowsing();
}

void TDLSQLDataSet::SetSQLStr(const QString &value)
{
    if (value == FSQLStr)
        return;
    Close();
    FSQLStr = value;
    FCompiled.reset();
    FReadAhead.reset();
    FCurrentSQL.clear();
    FInternalTableName.clear();
    Unprepare();
    FFetchHandle.reset();
}

void TDLSQLDataSet::SetCompiled(std::unique_ptr<TSQLiteSQLHandle> Compiled)
{
    FCompiled = std::move(Compiled);
    FReadAhead.reset();
}

TSQLiteSQLHandle *TDLSQLDataSet::PrepareReadAhead()
{
    FReadAhead.reset();
    if (!FCompiled || !FCompiled->Statement() || !FDatabase || !FDatabase->Connected())
        return nullptr;
    const QString statement = FCompiled->CurrentStatement();
    if (!AllowPreprocess || !Parser(statement)->IsSimpleSelect())
        return FCompiled.get();
    // What the open would read: the rewrite with the row ids, or the statement as compiled.
    // The open traces the columns again; a statement it cannot trace is left to it.
    QString SQL = statement;
    std::unique_ptr<TSQLiteSQLHandle> rewritten;
    try {
        rewritten = AddRowIDColumns(SQL, FCompiled->Statement());
    } catch (const Exception &) {
        FFieldInfoRecs.clear();
        FTableInfoRecs.clear();
        return nullptr;
    }
    FFieldInfoRecs.clear();
    FTableInfoRecs.clear();
    if (!rewritten)
        return FCompiled.get();
    BindStatement(rewritten.get());
    FReadAheadSQL = SQL;
    FReadAhead = std::move(rewritten);
    return FReadAhead.get();
}

void TDLSQLDataSet::ReadAheadStepped(int Result)
{
    if (TSQLiteSQLHandle *ahead = FReadAhead ? FReadAhead.get() : FCompiled.get())
        ahead->SetPendingStep(Result);
}

void TDLSQLDataSet::CheckMasterSource(TDataSource *source) const
{
    // Every link was checked when it was made, so the masters form no loop of their own.
    for (TDataSet *master = source ? source->DataSet() : nullptr; master;) {
        if (master == this)
            throw EDatabaseError(QStringLiteral("Circular reference"));
        auto *sqlMaster = dynamic_cast<TDLSQLDataSet *>(master);
        TDataSource *next = sqlMaster ? sqlMaster->MasterDataSource() : nullptr;
        master = next ? next->DataSet() : nullptr;
    }
}

void TDLSQLDataSet::SetSmartBuffering(bool value)
{
    FSmartBuffering = value;
    if (TDLBufferedData *store = FStore)
        store->SetSmartBuffering(value);
}

int TDLSQLDataSet::LastRecNo() const
{
    const TDLBufferedData *store = FStore;
    return store ? int(store->LastRecNo()) : 0;
}

void TDLSQLDataSet::SetLastRecNo(int value)
{
    if (TDLBufferedData *store = FStore)
        store->SetLastRecNo(value);
}

bool TDLSQLDataSet::Compiles(const QString &SQL) const
{
    // Prepared only: a check that stepped the statement would sort or count all its rows
    // before the first page is read, and again for every page.
    if (!FDatabase)
        return false;
    try {
        FDatabase->CheckValidSQL(SQL);
        return true;
    } catch (...) {
        return false;
    }
}

const QStringList &TDLSQLDataSet::RenamedColumns() const
{
    const QString statement = StripStatementEnd(FCurrentSQL);
    if (!FRenamedColumns || FRenamedColumnsOf != statement) {
        FRenamedColumns = FDatabase ? RenamedResultColumns(*FDatabase, statement) : QStringList();
        FRenamedColumnsOf = statement;
    }
    return *FRenamedColumns;
}

QStringList TDLSQLDataSet::ResultColumnNames() const
{
    const QStringList &renamed = RenamedColumns();
    return renamed.isEmpty() ? FOpenColumns : renamed;
}

QString TDLSQLDataSet::OrderedSQL(const QString &orderClause) const
{
    const QString statement = StripStatementEnd(FCurrentSQL);
    // A result that repeats a name is ordered by position, under the fields' names.
    if (!orderClause.isEmpty() && FDatabase && !RenamedColumns().isEmpty())
        return ResultUnderNames(statement, RenamedColumns()) + QStringLiteral("\n") + orderClause;
    const QString appended = statement + u' ' + orderClause;
    if (orderClause.isEmpty() || (!Parser(FCurrentSQL)->HasOrderBy() && Compiles(appended)))
        return appended;
    // The clause replaces the statement's own order: a statement that orders or limits its
    // rows itself is read as a subquery, since a second ORDER BY after its own is no SQL. The
    // line breaks keep a closing comment of the statement from swallowing the parenthesis.
    return QStringLiteral("select * from (\n") + statement + QStringLiteral("\n)\n") + orderClause;
}

void TDLSQLDataSet::SetOrderClause(const QString &value)
{
    // An order the database refuses says why, and the rows stay as they were.
    if (FDatabase && Active() && !value.isEmpty()) {
        std::unique_ptr<TSQLiteSQLHandle> check = FDatabase->CreateSQLHandle(OrderedSQL(value));
        FDatabase->Prepare(check.get());
    }
    FOrderClause = value;
    if (!FDatabase || !Active() || !Compiles(OrderedSQL(value)))
        return;
    CheckBrowseMode();
    FFetchHandle.reset();
    if (TDLBufferedData *store = FStore) {
        store->SetOffset(0);
        LoadRecords(0, store->Limit());
    }
    // The rows a filter of the dataset's own keeps are listed by their place, which the new
    // order changed.
    if (FilteringActive())
        RecountFiltered();
    First();
}

// A filter narrows the rows, it does not reorder them: the order the user chose (and the grid
// still marks) holds for the filtered rows too, and again once the filter is cleared.
void TDLSQLDataSet::ReopenForFilter()
{
    KeepOrderClause = true;
    const auto once = qScopeGuard([this] { KeepOrderClause = false; });
    TDLDataSet::ReopenForFilter();
}

// ---- Opening --------------------------------------------------------------------------------

void TDLSQLDataSet::RemoveHiddenRowIDFields()
{
    for (int i = FieldCount() - 1; i >= 0; --i) {
        TField *field = Fields()[i];
        if (IsHiddenRowIDField(field))
            Fields().Remove(field);
    }
}

void TDLSQLDataSet::InternalOpen()
{
    if (!DefaultFields())
        RemoveHiddenRowIDFields();
    EnsurePrepared();
    if (!KeepOrderClause)
        FOrderClause.clear();
    if (!FDatabase)
        throw EDatabaseError(QStringLiteral("Database not assigned."));
    if (!FDatabase->Connected())
        FDatabase->Open();
    // What is known of the tables traces the columns: another connection may have changed them.
    FDatabase->NoteSchemaCookies();
    if (std::unique_ptr<TSQLiteSQLHandle> compiled = std::move(FCompiled); compiled && compiled->Statement()) {
        OpenStatement(*compiled);
        KeepOrderClause = false;
        return;
    }
    std::unique_ptr<TSQLiteSQLHandle> handle = FDatabase->CreateSQLHandle(FSQLStr);
    bool opened = false;
    while (!handle->Complete()) {
        FDatabase->Prepare(handle.get());
        if (!handle->Statement())
            continue;
        if (opened) {
            // Only the last statement's rows stay: the earlier one is closed like the dataset.
            FStore = nullptr;
            TDLDataSet::InternalClose();
            if (DefaultFields())
                DestroyFields();
        }
        OpenStatement(*handle);
        opened = true;
    }
    KeepOrderClause = false;
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::TraceOpened(TSQLiteSQLHandle &Compiled, QString &SQL, bool MakeFields)
{
    FFieldInfoRecs.clear();
    FTableInfoRecs.clear();
    const QString statement = Compiled.CurrentStatement();
    SQL = statement;
    std::unique_ptr<TSQLiteSQLHandle> rewritten;
    if (Parser(statement)->IsSimpleSelect()) {
        try {
            if (AllowPreprocess)
                rewritten = AddRowIDColumns(SQL, Compiled.Statement(), MakeFields);
            else
                Loader().GetFieldInfoFromSQL(TrimSqliteBlanks(SQL).toString(), FFieldInfoRecs, FTableInfoRecs, this, Compiled.Statement());
        } catch (const Exception &e) {
            // A statement whose columns cannot be traced to their tables runs as written,
            // untraced and read-only. A stop, a locked or broken file, or a lack of memory is
            // no such case: opening read-only would hide it, and the edits it then refuses
            // would be blamed on the statement.
            if (!IsTracingFailure(e))
                throw;
            FFieldInfoRecs.clear();
            FTableInfoRecs.clear();
            SQL = statement;
            rewritten.reset();
        }
    }
    if (!FTableInfoRecs.empty() && FFieldInfoRecs.empty())
        throw EDatabaseError(SQL);
    return rewritten;
}

void TDLSQLDataSet::OpenStatement(TSQLiteSQLHandle &Compiled)
{
    QString SQL;
    std::unique_ptr<TSQLiteSQLHandle> rewritten = TraceOpened(Compiled, SQL, true);
    FReadAhead.reset();
    FCurrentSQL = SQL;
    // The rows come from the statement compiled already; only a rewrite is compiled anew.
    FOpenHandle = rewritten ? std::move(rewritten) : Compiled.TakeCurrent();
    FFetchHandle.reset();
    FOpenColumns = FOpenHandle->Statement() ? ColumnNames(*FDatabase->SQLite3Driver(), FOpenHandle->Statement()) : QStringList();
    FPageGeneration = FDatabase->SchemaGeneration();
    DetermineKeyFields();
    SetCanModify(!FInternalTableName.isEmpty() && !KeyFieldNames().isEmpty()
                 && FDatabase->CanModifyTable(FInternalTableName));
    FEofReached = false;
    FLastRecordLoaded = -1;
    try {
        TDLDataSet::InternalOpen();
        LoadRecords(0, BufferedDataPageSize);
    } catch (...) {
        FOpenHandle.reset();
        throw;
    }
    FOpenHandle.reset();
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::AddRowIDColumns(QString &SQL, sqlite3_stmt *Compiled, bool MakeFields)
{
    SQL = TrimSqliteBlanks(SQL).toString();
    Loader().GetFieldInfoFromSQL(SQL, FFieldInfoRecs, FTableInfoRecs, this, Compiled);
    if (FTableInfoRecs.size() != 1)
        return nullptr;
    TTableInfoRec &table = FTableInfoRecs.front();
    if (FDatabase->ViewExists(QuoteObjectName(table.DatabaseName, table.TableName)))
        return nullptr;
    QString selectClause, tail;
    Parser(SQL)->SplitSelectStatement(selectClause, tail);
    int added = -1;
    if (table.RowIDIndex < 0 && !table.RowIDField.isEmpty()) {
        const QString name = HiddenRowIDColumnName(table.DatabaseName, table.TableName, 0);
        TFieldInfoRec rec;
        rec.TableIndex = 0;
        rec.FieldName = table.RowIDField;
        rec.FieldAlias = name;
        rec.FinalName = name;
        rec.DeclaredType = QStringLiteral("INTEGER");
        rec.DataType = ftLargeint;
        rec.Hidden = true;
        rec.Generated = false;
        FFieldInfoRecs.push_back(rec);
        added = int(FFieldInfoRecs.size()) - 1;
        table.RowIDIndex = added;
        if (MakeFields && FieldCount() > 0 && !FindField(name)) {
            auto *field = CreateField<TLargeintField>(*this, name, 0);
            field->SetReadOnly(true);
            field->SetVisible(false);
            field->SetOrigin(QuoteQualifiedName(table.TableName) + u'.' + QuoteName(table.RowIDField));
        }
    }
    // A rewrite that would add no column, drop none and rename none reads what the statement
    // compiled already reads.
    const int compiledColumns = Compiled ? FDatabase->SQLite3Driver()->sqlite3_column_count(Compiled) : -1;
    if (added < 0 && compiledColumns == int(FFieldInfoRecs.size())
        && std::all_of(FFieldInfoRecs.begin(), FFieldInfoRecs.end(),
                       [](const TFieldInfoRec &rec) { return rec.FinalName == rec.OriginalFieldName; }))
        return nullptr;
    QStringList columns;
    for (const TFieldInfoRec &rec : FFieldInfoRecs) {
        QString reference;
        if (rec.TableIndex >= 0 && !FTableInfoRecs[size_t(rec.TableIndex)].TableAlias.isEmpty())
            reference = QuoteColumnOf(QString(), FTableInfoRecs[size_t(rec.TableIndex)].TableAlias, rec.FieldName);
        else if (rec.TableIndex >= 0)
            reference = QuoteColumnOf(FTableInfoRecs[size_t(rec.TableIndex)].DatabaseName,
                                      FTableInfoRecs[size_t(rec.TableIndex)].TableName, rec.FieldName);
        else
            reference = QuoteName(rec.FieldName);
        columns.append(reference + u' ' + QuoteName(rec.FinalName));
    }
    const QString rewritten = QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + u' ' + tail;
    // The same rewrite, stepped apart already (PrepareReadAhead): its first row is read.
    if (FReadAhead && FReadAhead->Statement() && FReadAhead->HasPendingStep() && FReadAheadSQL == rewritten) {
        SQL = rewritten;
        return std::move(FReadAhead);
    }
    sqlite3_stmt *stmt = nullptr;
    if (FDatabase->PrepareStatement(rewritten, stmt) == SQLITE_OK && stmt) {
        SQL = rewritten;
        return FDatabase->AdoptStatement(rewritten, stmt);
    }
    if (stmt)
        FDatabase->SQLite3Driver()->sqlite3_finalize(stmt);
    if (added >= 0) {
        // The statement runs as written: it has no hidden column to describe.
        FFieldInfoRecs.erase(FFieldInfoRecs.begin() + added);
        table.RowIDIndex = -1;
    }
    return nullptr;
}

QString TDLSQLDataSet::TracedTableName() const
{
    if (FTableInfoRecs.size() != 1 || FFieldInfoRecs.empty())
        return QString();
    const TTableInfoRec &table = FTableInfoRecs.front();
    return QuoteObjectNameIfNeeded(table.DatabaseName, table.TableName);
}

void TDLSQLDataSet::DetermineKeyFields()
{
    SetKeyFieldNames(QString());
    SetOriginKeyFieldNames(QString());
    FInternalTableName.clear();
    FInternalTableName = TracedTableName();
    if (FInternalTableName.isEmpty())
        return;
    const TTableInfoRec &table = FTableInfoRecs.front();
    if (FDatabase->TableExists(FInternalTableName)) {
        if (table.RowIDIndex >= 0 && table.RowIDIndex < int(FFieldInfoRecs.size())) {
            const TFieldInfoRec &rec = FFieldInfoRecs[size_t(table.RowIDIndex)];
            SetKeyFieldNames(rec.FinalName);
            SetOriginKeyFieldNames(rec.FieldName);
        } else {
            SetKeyFieldNames(table.KeyFieldNames);
            SetOriginKeyFieldNames(table.OriginKeyFieldNames);
        }
    } else if (FDatabase->ViewExists(FInternalTableName)) {
        QStringList names;
        for (const TFieldInfoRec &rec : FFieldInfoRecs) {
            // A view column can serve as key only when it is written as the plain column the
            // view gives; an aliased column joins the key under its alias.
            if (rec.FieldAlias.isEmpty() && (rec.FieldName != rec.OriginalFieldName || IsQualifiedName(rec.FieldName)))
                return;
            names.append(QuoteName(rec.FinalName));
        }
        SetKeyFieldNames(names.join(u';'));
        SetOriginKeyFieldNames(names.join(u';'));
    }
}

// ---- Field definitions and fields -----------------------------------------------------------

void TDLSQLDataSet::InternalInitFieldDefs()
{
    if (FOpenHandle) {
        Loader().InitializeFieldDefs(FOpenHandle.get(), this, FieldDefsTableName());
        return;
    }
    if (FCompiled && FCompiled->Statement()) {
        Loader().InitializeFieldDefs(FCompiled.get(), this, FieldDefsTableName());
        return;
    }
    Q_ASSERT(FDatabase);
    if (!FDatabase)
        throw EDatabaseError(QStringLiteral("Database not assigned."));
    EnsurePrepared();
    if (!FDatabase->Connected())
        FDatabase->Open();
    FDatabase->NoteSchemaCookies();
    std::unique_ptr<TSQLiteSQLHandle> handle = FDatabase->CreateSQLHandle(FSQLStr);
    while (!handle->Complete()) {
        FDatabase->Prepare(handle.get());
        if (handle->Statement() && FDatabase->HasSQLCursor(handle->CurrentStatement()))
            Loader().InitializeFieldDefs(handle.get(), this, FieldDefsTableName());
    }
    // The definitions are read just before an open, which then reads the same statement.
    if (handle->StatementCount() == 1 && handle->Statement())
        FCompiled = handle->TakeCurrent();
}

void TDLSQLDataSet::InitializeFields()
{
    if (DefaultFields()) {
        for (const TFieldInfoRec &rec : FFieldInfoRecs)
            if (TField *field = FindField(rec.FinalName))
                field->SetOrigin(rec.FieldName);
    }
    for (const TFieldInfoRec &rec : FFieldInfoRecs) {
        TField *field = FindField(rec.FinalName);
        if (!field) {
            const TFieldType type = rec.DataType == ftUnknown ? ftWideMemo : rec.DataType;
            TFieldFactory factory = GetFieldClass(type);
            if (!factory)
                continue;
            std::unique_ptr<TField> created = factory(type);
            created->SetFieldName(rec.FinalName);
            created->SetReadOnly(rec.Generated);
            TFieldType mapped = ftUnknown;
            int size = 0, scale = -1;
            FDatabase->SQLStrToDataType(rec.DeclaredType, mapped, size, scale);
            if (size > 0)
                created->SetSize(size);
            if (auto *f = dynamic_cast<TFloatField *>(created.get()); f && size > 0)
                f->SetPrecision(size);
            if (auto *f = dynamic_cast<TDLFloatField *>(created.get()))
                f->SetScale(scale);
            if (auto *f = dynamic_cast<TDLCurrencyField *>(created.get()))
                f->SetScale(scale);
            field = Fields().Add(std::move(created));
        }
        if (FieldDefs().IndexOf(rec.FinalName) < 0) {
            auto def = std::make_unique<TSQLiteFieldDef>();
            def->Name = rec.FinalName;
            def->DataType = field->DataType();
            def->Size = field->Size();
            auto *floatField = dynamic_cast<TFloatField *>(field);
            def->Precision = floatField ? floatField->Precision() : 0;
            def->Scale = -1;
            if (auto *f = dynamic_cast<TDLFloatField *>(field))
                def->Scale = f->Scale();
            else if (auto *f = dynamic_cast<TDLCurrencyField *>(field))
                def->Scale = f->Scale();
            def->FullSQLType = rec.DeclaredType;
            QString size, scale;
            TDLTypeMappings::SplitDeclaredType(rec.DeclaredType, def->SQLType, size, scale);
            FieldDefs().AddFieldDef(std::move(def));
        }
        // A column shown under another name writes, and is read back, as the column it shows;
        // posts go to the one table a result reads.
        if (field->Origin().isEmpty() && FTableInfoRecs.size() == 1 && rec.TableIndex == 0 && !rec.FieldName.isEmpty()
            && rec.FieldName != QLatin1String("*") && !rec.Hidden)
            field->SetOrigin(rec.FieldName);
        // SQLite refuses writes to a generated column, whichever way its field was made.
        if (rec.Generated)
            field->SetReadOnly(true);
        if (rec.Hidden) {
            field->SetVisible(false);
            FieldDefs()[FieldDefs().IndexOf(rec.FinalName)]->Attributes |= faHiddenCol | faRequired;
        }
    }
}

std::unique_ptr<TDLDataSetData> TDLSQLDataSet::CreateRecordStore()
{
    std::unique_ptr<TDLBufferedData> store;
    if (CanModify())
        store = std::make_unique<TDLBufferedEditableData>(this);
    else
        store = std::make_unique<TDLBufferedReadOnlyData>(this);
    store->SetLimit(BufferedDataPageSize);
    store->SetSmartBuffering(FSmartBuffering);
    store->OnLoadRecords = [this](TDLBufferedData *, qint64 offset, qint64 limit) {
        LoadRecords(int(offset), int(limit));
    };
    store->OnReadOn = [this](TDLBufferedData *, qint64 offset, qint64 limit) { return ReadOn(int(offset), int(limit)); };
    FStore = store.get();
    return store;
}

TRecDataClass TDLSQLDataSet::GetRecordClass()
{
    Q_ASSERT(FDatabase);
    return FDatabase ? FDatabase->RecDataClass() : &MakeRecData<TDLSQLiteRecData>;
}

// ---- Fetching -------------------------------------------------------------------------------

namespace {

// The first page of Text read alone, and whether a statement is that of Text.
QString FirstPageText(const QString &text, int limit)
{
    return text + QStringLiteral("\nlimit ") + QString::number(limit) + QStringLiteral(" offset 0");
}

// The names the first page of a result without a key gives the rows it reads: a statement
// that names them itself is read as before, since they would stand for its own tables.
const QString PageRowsName = QStringLiteral("\"taviro page rows\"");
const QString PageTiesName = QStringLiteral("\"taviro page ties\"");

// The first page of a result without a key, in its total order (Total, the statement ordered
// by TotalClause), without the tie-break evaluated on every row: SQLite reads the page of the
// user's order (Ordered, ordered by UserClause) with one row more as cheaply as its own ORDER
// BY ... LIMIT, reading the other columns only of the rows it keeps, and the tie-break sorts
// those. They are the page's rows unless that row more ties with the page's last in the user's
// order: rows tied with it beyond them might then come first by the tie-break, and the page
// comes from the sort of every row limited to it. The rows kept are read once, and the sort of
// every row reads nothing when it is limited to no row.
QString TiesCheckedFirstPageText(const QString &ordered, const QString &total, const QString &userClause,
                                 const QString &totalClause, int limit)
{
    const QString page = QString::number(limit);
    // LIMIT -1 keeps SQLite from merging the limited read into the table that keeps its rows:
    // written straight there, every column of every row would be read.
    return QStringLiteral("with %1 as materialized (select * from (\n%3\nlimit %4\n) limit -1),\n"
                          "%2(tied) as materialized (select count(*) > %5 and max(r) <= %5 "
                          "from (select rank() over (%6) as r from %1))\n"
                          "select * from (select * from %1\n%7\nlimit (select case when tied then 0 else -1 end from %2))\n"
                          "union all\n"
                          "select * from (\n%8\nlimit (select case when tied then %5 else 0 end from %2))\n"
                          "limit %5 offset 0")
        .arg(PageRowsName, PageTiesName, ordered, QString::number(limit + 1), page, userClause, totalClause, total);
}

bool IsFirstPageText(const QString &statement, const QString &text)
{
    if (statement.startsWith(QStringLiteral("with ") + PageRowsName))
        return statement.endsWith(QStringLiteral(" offset 0"));
    return statement.size() > text.size() && statement.startsWith(text)
           && QStringView(statement).mid(text.size()).startsWith(QStringLiteral("\nlimit ")) && statement.endsWith(QStringLiteral(" offset 0"));
}

// Whether the token is the keyword, written in any letter case and not quoted.
bool IsKeyword(TTokenizer &tokens, int index, QLatin1StringView keyword)
{
    const TToken *token = tokens.GetTokens(index);
    return token->FTokenType == TTokenType::ttUnknown && !token->FIsIdent && SameTextAscii(token->FValue, keyword);
}

// Whether the first page of the statement may read it twice in one, as
// TiesCheckedFirstPageText does: it names neither name the page gives its rows, and binds no
// parameter by its place, which its second reading would number anew.
bool ReadsTwiceAlike(const QString &statement)
{
    if (statement.contains(QLatin1String("taviro page"), Qt::CaseInsensitive))
        return false;
    TTokenizer tokens;
    tokens.SetText(statement);
    for (int i = 0; i < tokens.TokenCount(); ++i) {
        const TToken *token = tokens.GetTokens(i);
        if (token->FTokenType == TTokenType::ttParam && token->FValue == u"?")
            return false;
    }
    return true;
}

// The statement without the ORDER BY that ends it: empty when it has none there, or when the
// clause holds more than ordering terms (a LIMIT or OFFSET, which change the rows, or a
// parameter, which the statement's values bind).
QString WithoutFinalOrderBy(const QString &statement)
{
    TTokenizer tokens;
    tokens.SetText(statement);
    const int count = tokens.TokenCount();
    int depth = 0, order = -1;
    for (int i = 0; i < count; ++i) {
        const TTokenType type = tokens.GetTokens(i)->FTokenType;
        if (type == TTokenType::ttOpenParen)
            ++depth;
        else if (type == TTokenType::ttCloseParen)
            --depth;
        else if (depth == 0 && i + 1 < count && IsKeyword(tokens, i, "order"_L1) && IsKeyword(tokens, i + 1, "by"_L1))
            order = i;
    }
    if (order < 0)
        return QString();
    for (int i = order + 2; i < count; ++i) {
        const TTokenType type = tokens.GetTokens(i)->FTokenType;
        if (type == TTokenType::ttParam || type == TTokenType::ttSemicolon || IsKeyword(tokens, i, "limit"_L1)
            || IsKeyword(tokens, i, "offset"_L1))
            return QString();
    }
    return statement.left(tokens.GetTokens(order)->FStartPos - 1);
}

// An ORDER BY clause with the direction of every term turned: the same rows in exactly the
// opposite order, where the clause orders them totally. Empty for a clause that places its
// NULLs itself (NULLS FIRST or LAST), which turning the directions alone would not reverse, and
// for anything but an ORDER BY clause.
QString ReversedOrderClause(const QString &clause)
{
    TTokenizer tokens;
    tokens.SetText(clause);
    const int count = tokens.TokenCount();
    const auto word = [&](int i, QLatin1StringView keyword) { return IsKeyword(tokens, i, keyword); };
    if (count < 3 || !word(0, "order"_L1) || !word(1, "by"_L1))
        return QString();
    QStringList terms;
    int depth = 0, start = 2;
    for (int i = start; i <= count; ++i) {
        if (i < count) {
            const TTokenType type = tokens.GetTokens(i)->FTokenType;
            if (type == TTokenType::ttOpenParen)
                ++depth;
            else if (type == TTokenType::ttCloseParen)
                --depth;
            else if (depth == 0 && word(i, "nulls"_L1))
                return QString();
            if (type != TTokenType::ttComma || depth > 0)
                continue;
        }
        int last = i - 1;
        if (last < start)
            return QString();
        bool descending = false;
        if (last > start && (word(last, "asc"_L1) || word(last, "desc"_L1))) {
            descending = word(last, "desc"_L1);
            --last;
        }
        const int from = tokens.GetTokens(start)->FStartPos - 1;
        const TToken *end = tokens.GetTokens(last);
        terms << clause.mid(from, end->FStartPos - 1 + end->FSize - from) + (descending ? QString() : QStringLiteral(" desc"));
        start = i + 1;
    }
    return QStringLiteral("order by ") + terms.join(QStringLiteral(", "));
}

} // namespace

QString TDLSQLDataSet::TotalOrderClause() const
{
    // Rows that sort alike come in whatever order SQLite's sort leaves them, which need not be
    // the same for a sort limited to the first page, a sort of every row and a sort turned
    // around: the key after the user's columns (the rowid, or the primary key of a table
    // without one) orders them alike in all of them.
    if (FOrderClause.isEmpty())
        return QString();
    QStringList terms;
    const QStringList keys = KeyColumns();
    for (const QString &column : keys)
        terms << QuoteIdentifier(column);
    if (keys.isEmpty()) {
        // A result without a key (a view, a query) is ordered by every column after the user's:
        // rows alike in all of them show alike, so their order among themselves does not show.
        // Each column is compared as bytes, and by storage class, which tells apart what the
        // grid shows apart and a column's own collation or SQLite's comparison would not ('a'
        // and 'A' under NOCASE, the integer 1 and the real 1.0). A very wide result is sorted
        // whole instead: the terms would cost more than the limit saves.
        const QStringList columns = ResultColumnNames();
        if (columns.isEmpty() || columns.size() > MaxTieBreakColumns)
            return QString();
        for (const QString &column : columns) {
            const QString name = QuoteIdentifier(column);
            terms << name + QStringLiteral(" collate binary") << QStringLiteral("typeof(") + name + u')';
        }
    }
    return FOrderClause + QStringLiteral(", ") + terms.join(QStringLiteral(", "));
}

QString TDLSQLDataSet::FetchText() const
{
    if (FOrderClause.isEmpty() || !Compiles(OrderedSQL(FOrderClause)))
        return FCurrentSQL;
    // Not for a statement that limits its rows itself, read as a subquery: another clause
    // around it makes another statement, which SQLite may answer with other rows.
    const QString ordered = OrderedSQL(FOrderClause);
    const bool appended = ordered == StripStatementEnd(FCurrentSQL) + u' ' + FOrderClause;
    const QString total = TotalOrderClause();
    if (!total.isEmpty() && (appended || !FCurrentSQL.contains(QLatin1String("limit"), Qt::CaseInsensitive))
        && Compiles(OrderedSQL(total)))
        return OrderedSQL(total);
    return ordered;
}

QString TDLSQLDataSet::FetchTextFrom(int offset, int limit)
{
    const QString text = FetchText();
    // The first page of rows sorted in a total order is read by a statement limited to it:
    // SQLite then keeps only the page's rows as it scans, instead of sorting all of them
    // before the first comes. The next page reads the whole sort, which hands out the same
    // rows first. A result in the order of its key is walked, not sorted, and read whole.
    if (offset == 0 && limit > 0 && text != FCurrentSQL && text != OrderedSQL(FOrderClause) && KeyOrder(text) == 0) {
        if (KeyColumns().isEmpty() && ReadsTwiceAlike(text)) {
            const QString checked = TiesCheckedFirstPageText(OrderedSQL(FOrderClause), text, FOrderClause, TotalOrderClause(), limit);
            if (Compiles(checked))
                return checked;
        }
        const QString limited = FirstPageText(text, limit);
        if (Compiles(limited))
            return limited;
    }
    return text;
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::PrepareFirstPage(const QString &Order, QString &Text)
{
    if (!FDatabase || !Active() || !FStore)
        return nullptr;
    const QString before = std::exchange(FOrderClause, Order);
    const auto restore = qScopeGuard([&] { FOrderClause = before; });
    return PrepareFetchFrom(0, Text);
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::PrepareFetchFrom(int Offset, QString &Text)
{
    if (!FDatabase || !Active() || !FStore)
        return nullptr;
    Text = FetchTextFrom(Offset, int(FStore->Limit()));
    return PrepareBound(Text);
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::PrepareAllRows(QString &Text)
{
    if (!FDatabase || !Active() || !FStore)
        return nullptr;
    Text = FetchText();
    return PrepareBound(Text);
}

int TDLSQLDataSet::ResultColumnOf(const TField *field)
{
    // As the loader puts the columns into the fields: by the field definitions' names.
    const TFieldDefs &defs = FieldDefs();
    for (int i = 0; i < defs.Count(); ++i)
        if (FindField(defs[i]->Name) == field)
            return i;
    return -1;
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::PrepareBound(const QString &Text)
{
    std::unique_ptr<TSQLiteSQLHandle> handle = FDatabase->CreateSQLHandle(Text);
    FDatabase->Prepare(handle.get());
    if (!handle->Statement() || !handle->Complete())
        return nullptr;
    BindStatement(handle.get());
    return handle;
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::PrepareFilteredFirstPage(const QString &Filter, QString &Text)
{
    if (!FDatabase || !FDatabase->Connected() || !Active() || !FStore)
        return nullptr;
    TParams values;
    const QString statement = FilteredSQL(Filter, values);
    if (statement.isEmpty())
        return nullptr;
    std::unique_ptr<TSQLiteSQLHandle> compiled = FDatabase->CreateSQLHandle(statement);
    FDatabase->Prepare(compiled.get());
    if (!compiled->Statement() || !compiled->Complete())
        return nullptr;
    // The open under the filter is foreseen with the state it will have (the columns traced,
    // its text, its table), which the rows shown now keep until then: the text of its first
    // page is then the one its read compares with the offer.
    TFieldInfoRecs fields;
    TTableInfoRecs tables;
    std::swap(fields, FFieldInfoRecs);
    std::swap(tables, FTableInfoRecs);
    const QString currentSQL = FCurrentSQL, internalTable = FInternalTableName;
    const QStringList openColumns = FOpenColumns;
    const auto restore = qScopeGuard([&] {
        std::swap(fields, FFieldInfoRecs);
        std::swap(tables, FTableInfoRecs);
        FCurrentSQL = currentSQL;
        FInternalTableName = internalTable;
        FOpenColumns = openColumns;
    });
    QString SQL;
    std::unique_ptr<TSQLiteSQLHandle> read = TraceOpened(*compiled, SQL, false);
    if (!read)
        read = std::move(compiled);
    FCurrentSQL = SQL;
    FInternalTableName = TracedTableName();
    FOpenColumns = ColumnNames(*FDatabase->SQLite3Driver(), read->Statement());
    Text = FetchTextFrom(0, BufferedDataPageSize);
    if (Text != FCurrentSQL) {
        read = FDatabase->CreateSQLHandle(Text);
        FDatabase->Prepare(read.get());
        if (!read->Statement() || !read->Complete())
            return nullptr;
    }
    BindFiltered(read.get(), values);
    return read;
}

QString TDLSQLDataSet::FilteredSQL(const QString &, TParams &)
{
    return QString();
}

void TDLSQLDataSet::BindFiltered(TSQLiteSQLHandle *handle, const TParams &)
{
    BindStatement(handle);
}

void TDLSQLDataSet::OfferFetch(std::unique_ptr<TSQLiteSQLHandle> Handle, const QString &Text)
{
    FOfferedFetch = std::move(Handle);
    FOfferedText = Text;
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::PrepareWindow(int Start, qint64 &Skip, int &Keep, QString &Text, bool &Lent)
{
    if (!FDatabase || !Active() || !FStore || State() != dsBrowse || FilteringActive() || InBulkPosts())
        return nullptr;
    // Rows another connection or this one changed since the last page are read again as
    // LoadRecords reads them after a change (from the last key shown, or afresh with the rows
    // numbered anew), on this thread.
    if (!FLoadedVersions.empty() && RowsChangedSinceLastPage())
        return nullptr;
    const int limit = FStore->Limit();
    // The store's read is copied in the order it tries its roads: a window moving down within
    // the rows held reads on (ReadOn) before the one that ends at the result's last row is read
    // backwards from there (LoadWindowFromEnd); copies of the other road would go unread.
    const qint64 end = qint64(FStore->Offset()) + FStore->LoadedCount();
    const bool readOn = WouldReadOn(Start, limit);
    Lent = false;
    if (!readOn) {
        int rows = 0;
        const QString fromEnd = FromEndText(Start, limit, rows);
        if (!fromEnd.isEmpty()) {
            Skip = 0;
            Keep = rows;
            Text = fromEnd;
            return PrepareBound(fromEnd);
        }
    }
    // Where the fetch statement stands at the row the window reads on from, it goes on from
    // there: a sorted result is not sorted again for every window.
    Lent = readOn || (Start > 0 && Start == FLastRecordLoaded && FetchStandsAt(Start));
    if (Lent) {
        Skip = 0;
        Keep = int(readOn ? qint64(Start) + limit - end : limit);
        Text = FFetchHandle->CurrentStatement();
        FLentAt = FLastRecordLoaded;
        return std::move(FFetchHandle);
    }
    Skip = Start;
    Keep = limit;
    return PrepareFetchFrom(Start, Text);
}

bool TDLSQLDataSet::TestsEachRow() const
{
    TTokenizer tokens;
    tokens.SetText(FCurrentSQL);
    const int count = tokens.TokenCount();
    for (int i = 0; i < count; ++i)
        if (IsKeyword(tokens, i, "where"_L1) || IsKeyword(tokens, i, "having"_L1))
            return true;
    return false;
}

bool TDLSQLDataSet::TakeBackFetch(std::unique_ptr<TSQLiteSQLHandle> Handle)
{
    const qint64 lentAt = std::exchange(FLentAt, -1);
    // Read afresh meanwhile (a refresh, another window), the rows no longer go on there.
    if (!Handle || FFetchHandle || lentAt < 0 || lentAt != FLastRecordLoaded || Handle->SteppedRows() != lentAt
        || !Handle->HasRowsAhead())
        return false;
    FFetchHandle = std::move(Handle);
    return true;
}

bool TDLSQLDataSet::FetchStandsAt(qint64 offset)
{
    // Rows copied ahead of the statement (see TakeBackFetch) are its next rows, however it
    // stands behind them.
    const bool copied = FFetchHandle && FFetchHandle->HasRowsAhead();
    if (!FFetchHandle || offset <= 0 || offset != FLastRecordLoaded || FFetchHandle->SteppedRows() != offset
        || (FFetchHandle->HasPendingStep() && !copied) || FLastRowsUnnumbered)
        return false;
    // A statement reset by the connection (left idle, before a write) or run to its end would
    // start again from its first row; one that cannot say so is not trusted to stand anywhere.
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    sqlite3_stmt *stmt = FFetchHandle->Statement();
    if (!stmt || !d.sqlite3_stmt_busy || (d.sqlite3_stmt_busy(stmt) == 0 && !copied))
        return false;
    // A first page read alone ends with the page.
    if (IsFirstPageText(FFetchHandle->CurrentStatement(), FetchText()))
        return false;
    FDatabase->NoteSchemaCookies();
    if (FPageGeneration != FDatabase->SchemaGeneration())
        return false;
    // The rows a filter of the dataset's own passes are listed anew after another connection's
    // commit, by a read of the whole window.
    return !FilteringActive() || FLoadedVersions.empty() || FDatabase->FileDataVersions(true) == FLoadedVersions;
}

bool TDLSQLDataSet::WouldReadOn(int offset, int limit)
{
    if (!FStore || !FDatabase)
        return false;
    // A window grown past its limit (rows posted into it) has no rows left to read: the loader
    // steps at least once, and a row stepped but not kept would be lost to the next read.
    const qint64 end = qint64(FStore->Offset()) + FStore->LoadedCount();
    return offset > FStore->Offset() && offset < end && qint64(offset) + limit > end && FetchStandsAt(end);
}

bool TDLSQLDataSet::ReadOn(int offset, int limit)
{
    if (!WouldReadOn(offset, limit))
        return false;
    const qint64 end = qint64(FStore->Offset()) + FStore->LoadedCount();
    FStore->KeepFrom(offset);
    LoadRecords(int(end), int(qint64(offset) + limit - end), true);
    return true;
}

void TDLSQLDataSet::LoadRecords(int offset, int limit, bool append)
{
    ++FLoadingRecords;
    const auto loaded = qScopeGuard([this] { --FLoadingRecords; });
    Q_ASSERT(FDatabase);
    FAborted = false;
    ForgetLastRows();
    if (offset != FLastRecordLoaded)
        FFetchHandle.reset();
    // Another connection may have changed the schema since the last page: the statement is
    // compiled afresh then, and read only while it still hands out the columns of the open.
    FDatabase->NoteSchemaCookies();
    const bool schemaMoved = FPageGeneration != FDatabase->SchemaGeneration();
    if (schemaMoved) {
        FFetchHandle.reset();
        FPageGeneration = FDatabase->SchemaGeneration();
    }
    // The rows a filter of the dataset's own keeps are listed by their numbers, which another
    // connection's commit moved: read again, they are listed anew. This connection's own posts
    // keep the list as they go.
    const bool othersCommitted = !FLoadedVersions.empty() && FDatabase->FileDataVersions(true) != FLoadedVersions;
    const bool passingMoved = othersCommitted && FilteringActive();
    if (!schemaMoved && LoadWindowFromEnd(offset, limit)) {
        if (passingMoved && !FAborted)
            RefreshWhenBrowsing();
        return;
    }
    // The connection resets a fetch statement left idle, and before every write it runs: the
    // statement then starts again from its first row. Stepping over the rows before the page
    // again costs a pass over all of them for every page (a run of edits down a long result
    // would read it over and over), and is right only while nobody changed them: otherwise
    // rows would vanish from the scroll or show twice. A result read in the order of its key
    // goes on after the last key read; any other steps over the rows again, or is read afresh
    // when another connection changed them.
    // A first page read alone (below) is such a statement too: it has no row after the page.
    const bool afterFirstPageOnly = FFetchHandle && offset > 0 && IsFirstPageText(FFetchHandle->CurrentStatement(), FetchText());
    bool refresh = false, renumber = passingMoved;
    if (FFetchHandle && offset > 0 && (FFetchHandle->SteppedRows() == 0 || afterFirstPageOnly) && !FLoadedVersions.empty()) {
        const bool changed = RowsChangedSinceLastPage();
        if (afterFirstPageOnly)
            FFetchHandle.reset();
        // Read apart already (PrepareWindow), its rows copied, where nobody changed them: taken
        // below, as resuming here would step over them again.
        const bool readApart = !changed && FOfferedFetch && FOfferedFetch->SteppedRows() == offset
                               && FOfferedFetch->HasRowsAhead() && FOfferedText == FetchTextFrom(offset, limit);
        if (readApart) {
            FFetchHandle.reset();
        } else if (std::unique_ptr<TSQLiteSQLHandle> resumed = ResumeAfterLastKey(FetchText(), offset)) {
            FFetchHandle = std::move(resumed);
            FResumed = true;
            // The rows go on after the last key shown, but numbered as before the change: rows
            // deleted or added before it moved SQLite's numbers. The refresh queued below numbers
            // them anew.
            renumber = renumber || changed;
        } else if (changed) {
            FFetchHandle.reset();
            refresh = true;
        }
    }
    if (!FFetchHandle && FOpenHandle && FOpenHandle->Statement() && offset == 0 && FetchText() == FCurrentSQL) {
        // The first page of an open reads the statement the open compiled, or the same text
        // offered, stepped apart already and bound before that (a filter's first page).
        FResumed = false;
        if (FOfferedFetch && FOfferedText == FCurrentSQL && FOfferedFetch->SteppedRows() == 0)
            FFetchHandle = std::move(FOfferedFetch);
        else
            FFetchHandle = std::move(FOpenHandle);
        if (!FFetchHandle->HasPendingStep() && !FFetchHandle->HasRowsAhead())
            BindStatement(FFetchHandle.get());
    }
    // The rows of a result whose columns are no longer those of its fields are not shown: the
    // dataset closes, to be opened again on the columns as they are now.
    const auto columnsChanged = [this](const QString &detail) {
        FFetchHandle.reset();
        FOpenHandle.reset();
        Unprepare();
        Close();
        QString message = QStringLiteral("The columns of the result changed since it was opened: open it again to read them.");
        if (!detail.isEmpty())
            message += u'\n' + detail;
        return EDatabaseError(message);
    };
    if (afterFirstPageOnly)
        FFetchHandle.reset();
    if (!FFetchHandle) {
        FResumed = false;
        const QString text = FetchTextFrom(offset, limit);
        if (FOfferedFetch && text == FOfferedText && FOfferedFetch->SteppedRows() <= offset)
            FFetchHandle = std::move(FOfferedFetch);
        else
            FFetchHandle = FDatabase->CreateSQLHandle(text);
        try {
            if (!FFetchHandle->Complete()) {
                FDatabase->Prepare(FFetchHandle.get());
                if (FFetchHandle->Statement())
                    BindStatement(FFetchHandle.get());
            }
        } catch (const Exception &e) {
            // A column the statement names is gone.
            if (schemaMoved && IsTracingFailure(e))
                throw columnsChanged(e.message());
            throw;
        }
    }
    if (schemaMoved && FFetchHandle->Statement()
        && ColumnNames(*FDatabase->SQLite3Driver(), FFetchHandle->Statement()) != FOpenColumns)
        throw columnsChanged(QString());
    // Read afresh after a change: the page goes on after the last row shown, as a refresh with
    // the cursor on that row would, and not at its place in a result whose rows moved, where it
    // would show some twice and skip others. The refresh queued below numbers the rows anew.
    if (refresh && FFetchHandle->Statement() && StepToLastKey(FFetchHandle->Statement()))
        FFetchHandle->SetSteppedRows(offset);
    if (!FInternalTableName.isEmpty())
        FDatabase->GetDeclaredTypes(FFetchHandle.get(), FDeclaredTypes);
    // The store counts the rows known so far: every row stepped, those before the page too.
    const qint64 steppedBefore = FFetchHandle->SteppedRows();
    const auto noteRowsKnown = [&] {
        const qint64 stepped = FFetchHandle->SteppedRows();
        if (stepped > steppedBefore && LastRecNo() < stepped)
            SetLastRecNo(int(stepped));
    };
    bool reachedEnd = false;
    try {
        const TSQLiteRecordLoader::TPageEnd page = append
                                                       ? Loader().AppendRecords(this, FFetchHandle.get(), offset, limit)
                                                       : Loader().LoadRecords(this, FFetchHandle.get(), offset, limit);
        noteRowsKnown();
        if (page.EofReached) {
            reachedEnd = true;
            FEofReached = true;
            NoteEndKnown();
            // The result ends here: fewer rows than counted before, once another connection
            // deleted some. A count left above it would number the cursor past the last row.
            if (!refresh && !renumber && !FAborted && FFetchHandle->SteppedRows() < LastRecNo())
                SetLastRecNo(int(FFetchHandle->SteppedRows()));
        }
        if (page.Aborted)
            FAborted = true;
    } catch (...) {
        noteRowsKnown();
        Unprepare();
        FFetchHandle.reset();
        Close();
        throw;
    }
    if (FAborted) {
        // An interrupted statement starts again from its first row when stepped once more,
        // while its row counter would carry on: the next page prepares afresh.
        FFetchHandle.reset();
        FLastRecordLoaded = -1;
    } else {
        FLastRecordLoaded = qint64(offset) + limit;
    }
    NoteLastKey();
    // A stopped read is not counted: the count would run the stopped statement again.
    // So is one whose rows another connection changed since: the rows now end elsewhere, and a
    // count from before would show rows past the last or hide the last ones.
    if ((!FEofReached || (othersCommitted && !refresh && !renumber && !reachedEnd)) && !FAborted && RecordCounting && !FResumed)
        CountAsked();
    if (refresh || (renumber && !FAborted)) {
        // Not from inside the store's load: once the current call is done, every view reads
        // the new rows.
        RefreshWhenBrowsing();
    } else if (FStore && ((FEofReached && CurRec() >= LastRecNo()) || (FStore->Holds(CurRec()) && !ActiveRecordAtCursor()))) {
        // Read afresh at its place, the row at the cursor is another than the record holds, or
        // the rows now end before the cursor: the record follows the cursor once the load is
        // done.
        PostAfterServing(this, [this] {
            if (FLoadingRecords == 0 && Active())
                FollowCursor();
        });
    }
}

void TDLSQLDataSet::NoteLastKey()
{
    // The statement still stands on the last row it read (a finished one on none, which its
    // data count tells: a count of the rows knows the end before the statement reaches it),
    // and the files' counters are current while it reads.
    FLastKey.clear();
    FLoadedVersions.clear();
    sqlite3_stmt *stmt = FFetchHandle ? FFetchHandle->Statement() : nullptr;
    if (!stmt || FFetchHandle->SteppedRows() == 0)
        return;
    FLoadedVersions = FDatabase->FileDataVersions();
    FLoadedChanges = FDatabase->GetTotalChanges();
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    if (d.sqlite3_data_count(stmt) == 0)
        return;
    FLastKeyColumns = KeyColumns();
    const bool utf8 = FDatabase->Encoding() == TEncoding::UTF8();
    for (const QString &name : FLastKeyColumns) {
        const int column = ColumnIndex(d, stmt, name);
        if (column < 0) {
            FLastKey.clear();
            return;
        }
        switch (d.sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            FLastKey.emplace_back(qint64(d.sqlite3_column_int64(stmt, column)));
            break;
        case SQLITE_FLOAT:
            FLastKey.emplace_back(d.sqlite3_column_double(stmt, column));
            break;
        case SQLITE_TEXT:
            FLastKey.push_back(KeyText(d, stmt, column, utf8));
            break;
        case SQLITE_BLOB:
            FLastKey.emplace_back(QByteArray(static_cast<const char *>(d.sqlite3_column_blob(stmt, column)),
                                             d.sqlite3_column_bytes(stmt, column)));
            break;
        default:
            // A NULL in a key orders before everything: nothing to go on after.
            FLastKey.clear();
            return;
        }
    }
}

bool TDLSQLDataSet::StepToLastKey(sqlite3_stmt *stmt)
{
    const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
    if (FLastKey.empty() || FLastKey.size() != size_t(FLastKeyColumns.size()))
        return false;
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    std::vector<int> columns;
    for (const QString &name : FLastKeyColumns) {
        const int column = ColumnIndex(d, stmt, name);
        if (column < 0)
            return false;
        columns.push_back(column);
    }
    // Compared as stored: the key was read from the same column.
    const bool utf8 = FDatabase->Encoding() == TEncoding::UTF8();
    const auto sameValue = [&](int column, const Value &key) {
        switch (d.sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return key.type() == Value::Type::Int64 && key.toInt64() == d.sqlite3_column_int64(stmt, column);
        case SQLITE_FLOAT:
            return key.type() == Value::Type::Double && key.toDouble() == d.sqlite3_column_double(stmt, column);
        case SQLITE_TEXT:
            return key == KeyText(d, stmt, column, utf8);
        case SQLITE_BLOB:
            return key.type() == Value::Type::Bytes
                   && key.toBytes()
                          == QByteArray(static_cast<const char *>(d.sqlite3_column_blob(stmt, column)),
                                        d.sqlite3_column_bytes(stmt, column));
        default:
            return false;
        }
    };
    while (d.sqlite3_step(stmt) == SQLITE_ROW) {
        bool same = true;
        for (size_t i = 0; i < columns.size() && same; ++i)
            same = sameValue(columns[i], FLastKey[i]);
        if (same)
            return true;
    }
    // The row is gone: the page is read at its place from the first row on.
    d.sqlite3_reset(stmt);
    return false;
}

bool TDLSQLDataSet::RowsChangedSinceLastPage() const
{
    // Another connection's commit moves the files' counters; this connection's own writes,
    // in its transaction or out of it, move its count of changed rows.
    return FDatabase->FileDataVersions(true) != FLoadedVersions || FDatabase->GetTotalChanges() != FLoadedChanges;
}

void TDLSQLDataSet::BeforeMoveBy(int distance)
{
    // A move goes from the row the cursor stands on, also where the record's own row is gone.
    if (State() == dsBrowse && !InBulkPosts())
        FollowCursor();
    // A move within the window shows rows read already, and costs no look at the file. Bulk
    // posts read the rows once at their end; a re-read between them would take the fields
    // their writer holds.
    if (!FStore || !FDatabase || !FFetchHandle || FLoadedVersions.empty() || State() != dsBrowse || InBulkPosts())
        return;
    const qint64 target = qint64(CurRec()) + distance;
    if (target >= FStore->Offset() && target < qint64(FStore->Offset()) + FStore->LoadedCount())
        return;
    // The fetch statement was reset (left idle, or a write ran) and the rows changed since
    // the last page: one not read in key order would go on in a result that is not the one the
    // rows before came from, and show a moved row twice or never. The rows are read again
    // first, the cursor on its row, and the move goes on from there.
    if (FFetchHandle->SteppedRows() != 0 || !RowsChangedSinceLastPage())
        return;
    if (!FLastKey.empty() && FLastKey.size() == size_t(FLastKeyColumns.size()) && KeyOrder(FetchText()) != 0)
        return;
    Refresh();
}

QStringList TDLSQLDataSet::KeyColumns() const
{
    if (FTableInfoRecs.size() != 1 || FInternalTableName.isEmpty())
        return {};
    const TTableInfoRec &table = FTableInfoRecs.front();
    QStringList columns;
    if (table.RowIDIndex >= 0 && table.RowIDIndex < int(FFieldInfoRecs.size())) {
        columns << FFieldInfoRecs[size_t(table.RowIDIndex)].FinalName;
    } else if (FDatabase->IsWithoutRowID(FInternalTableName)) {
        SplitIdentifierList(table.KeyFieldNames, columns, u';');
        UnquoteIdentifiers(columns);
    }
    return columns;
}

int TDLSQLDataSet::KeyOrder(const QString &text)
{
    // Asked at every page a write interrupted: the plan is read once per text and schema.
    if (FKeyOrder.Generation == FDatabase->SchemaGeneration() && FKeyOrder.Text == text)
        return FKeyOrder.Order;
    const int order = PlannedKeyOrder(text);
    FKeyOrder = {text, FDatabase->SchemaGeneration(), order};
    return order;
}

int TDLSQLDataSet::PlannedKeyOrder(const QString &text)
{
    const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
    // The rows come in key order when SQLite walks the table itself, from its start or from a
    // key, and sorts nothing: an index or a sort would bring them in another order. It walks
    // backwards (ORDER BY ... DESC) when its loop steps to the previous entry; the walk's
    // order is then turned for every key column, which a table without rowid may store in
    // descending order already.
    const QString statement = StripStatementEnd(text);
    QStringList plan, opcodes;
    std::vector<bool> descending;
    try {
        TSQLite3Driver &d = *FDatabase->SQLite3Driver();
        const auto read = [&](const QString &sql, int column, QStringList &into) {
            sqlite3_stmt *stmt = FDatabase->PrepareChecked(sql);
            while (d.sqlite3_step(stmt) == SQLITE_ROW)
                into << QString::fromUtf8(reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, column)));
            d.sqlite3_finalize(stmt);
        };
        read(QStringLiteral("explain query plan ") + statement, 3, plan);
        if (plan.size() != 1)
            return 0;
        const QString &step = plan.front();
        if (!(step.startsWith(QLatin1String("SCAN ")) && !step.contains(QLatin1String(" USING ")))
            && !step.contains(QLatin1String(" USING INTEGER PRIMARY KEY")) && !step.contains(QLatin1String(" USING PRIMARY KEY")))
            return 0;
        read(QStringLiteral("explain ") + statement, 1, opcodes);
        if (FDatabase->IsWithoutRowID(FInternalTableName)) {
            QString schema, table;
            SplitObjectName(FInternalTableName, schema, table);
            const QString prefix = QStringLiteral("pragma %1.").arg(QuoteName(schema.isEmpty() ? QStringLiteral("main") : schema));
            // index_list: seq, name, unique, origin, partial; index_xinfo: seqno, cid, name,
            // desc, coll, key.
            QStringList names, origins, flags, keys;
            read(prefix + QStringLiteral("index_list(%1)").arg(QuoteName(table)), 1, names);
            read(prefix + QStringLiteral("index_list(%1)").arg(QuoteName(table)), 3, origins);
            const qsizetype pk = origins.indexOf(QStringLiteral("pk"));
            if (pk < 0)
                return 0;
            read(prefix + QStringLiteral("index_xinfo(%1)").arg(QuoteName(names.at(pk))), 3, flags);
            read(prefix + QStringLiteral("index_xinfo(%1)").arg(QuoteName(names.at(pk))), 5, keys);
            for (qsizetype i = 0; i < flags.size() && i < keys.size(); ++i)
                if (keys.at(i) == u"1")
                    descending.push_back(flags.at(i) == u"1");
        }
    } catch (const std::exception &) {
        return 0;
    }
    const bool backwards = opcodes.contains(QStringLiteral("Prev")) && !opcodes.contains(QStringLiteral("Next"));
    if (descending.empty())
        return backwards ? -1 : 1;
    // Columns stored in mixed directions follow no single comparison of the whole key.
    if (std::adjacent_find(descending.begin(), descending.end(), std::not_equal_to<>()) != descending.end())
        return 0;
    return descending.front() != backwards ? -1 : 1;
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::ResumeAfterLastKey(const QString &text, int offset)
{
    if (FLastKey.empty() || FLastKey.size() != size_t(FLastKeyColumns.size()))
        return nullptr;
    const int order = KeyOrder(text);
    if (order == 0)
        return nullptr;
    QStringList columns, marks;
    const QString prefix = UnusedParamPrefix(text, QStringLiteral(":taviro_resume_"));
    for (qsizetype i = 0; i < FLastKeyColumns.size(); ++i) {
        columns << QuoteIdentifier(FLastKeyColumns[i]);
        marks << prefix + QString::number(i + 1);
    }
    const QString sql = QStringLiteral("select * from (%1) where (%2) %3 (%4)")
                            .arg(StripStatementEnd(text), columns.join(QStringLiteral(", ")),
                                 order > 0 ? QStringLiteral(">") : QStringLiteral("<"), marks.join(QStringLiteral(", ")));
    auto handle = FDatabase->CreateSQLHandle(sql);
    try {
        FDatabase->Prepare(handle.get());
    } catch (const std::exception &) {
        return nullptr;
    }
    sqlite3_stmt *stmt = handle->Statement();
    if (!stmt)
        return nullptr;
    BindStatement(handle.get());
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    for (qsizetype i = 0; i < marks.size(); ++i) {
        BindKeyValue(d, stmt, d.sqlite3_bind_parameter_index(stmt, marks[i].toUtf8().constData()), FLastKey[size_t(i)]);
    }
    handle->SetSteppedRows(offset);
    return handle;
}

void TDLSQLDataSet::BindStatement(TSQLiteSQLHandle *)
{
}

QString TDLSQLDataSet::CountedSQL() const
{
    // The order of the rows changes nothing of their number, and a subquery that orders them
    // keeps SQLite from counting a table's rows in one walk over its pages: it would step
    // through every row.
    const QString unordered = WithoutFinalOrderBy(FCurrentSQL);
    return !unordered.isEmpty() && Compiles(unordered) ? unordered : FCurrentSQL;
}

std::optional<int> TDLSQLDataSet::CountRows()
{
    try {
        return FDatabase->GetRecordCount(CountedSQL(), [this](TSQLiteSQLHandle *handle) { BindStatement(handle); });
    } catch (const ESQLiteException &e) {
        // A count stopped by the user leaves the number of rows unknown, as a stopped read does.
        if (e.ErrorCode() != SQLITE_INTERRUPT)
            throw;
        FAborted = true;
        return std::nullopt;
    }
}

void TDLSQLDataSet::CountRecords()
{
    const std::optional<int> count = CountRows();
    if (count && *count >= 0)
        NoteCount(*count);
}

void TDLSQLDataSet::NoteCount(qint64 Count)
{
    FCountWanted = false;
    FEofReached = true;
    SetLastRecNo(int(Count));
    NoteEndKnown();
}

void TDLSQLDataSet::CountAsked()
{
    if (OnCountWanted && OnCountWanted(*this)) {
        FCountWanted = true;
        return;
    }
    CountRecords();
}

bool TDLSQLDataSet::TakeCount(std::unique_ptr<TSQLiteSQLHandle> Counted)
{
    // Last rows held unnumbered are numbered by their own count (NumberLastRows).
    if (!FDatabase || !Active() || FLastRowsUnnumbered || !Counted)
        return false;
    const std::optional<qint64> count = CountOf(*Counted);
    if (!count || *count < 0 || *count > std::numeric_limits<int>::max())
        return false;
    // Noted while the count's statement still stands on its row: the counters are then those
    // of the files as it read them, not of a commit that came after.
    NoteCount(*count);
    if (Counted->CountsBySteps()) {
        FEndVersions = Counted->CountedVersions();
        FEndChanges = Counted->CountedChanges();
    }
    Counted.reset();
    if (AfterCount)
        AfterCount(*this);
    return true;
}

void TDLSQLDataSet::NoteEndKnown()
{
    FEndVersions = FDatabase->FileDataVersions(true);
    FEndChanges = FDatabase->GetTotalChanges();
}

QString TDLSQLDataSet::ReversedFetchText(int limit, int skip)
{
    const QString text = FetchText();
    QString reversed;
    if (text == FCurrentSQL) {
        // Rows that come in the order SQLite walks their key come back by the key's opposite.
        const int order = KeyOrder(text);
        const QStringList keys = KeyColumns();
        if (order == 0 || keys.isEmpty())
            return QString();
        QStringList terms;
        for (const QString &key : keys)
            terms << QuoteIdentifier(key) + (order > 0 ? QStringLiteral(" desc") : QString());
        reversed = QStringLiteral("order by ") + terms.join(QStringLiteral(", "));
    } else {
        // A sort the user chose is total only with the rows' key, or every column, after its own.
        const QString total = TotalOrderClause();
        if (total.isEmpty() || text != OrderedSQL(total))
            return QString();
        reversed = ReversedOrderClause(total);
        if (reversed.isEmpty())
            return QString();
    }
    const QString sql = OrderedSQL(reversed) + QStringLiteral("\nlimit %1 offset %2").arg(limit).arg(skip);
    return Compiles(sql) ? sql : QString();
}

QString TDLSQLDataSet::FromEndText(int offset, int limit, int &rows)
{
    // Only rows the result numbers as counted: not those a filter of the dataset's own passes,
    // nor those of a fetch resumed after a key in a result that changed meanwhile.
    const qint64 count = LastRecNo();
    if (!FEofReached || FResumed || !FStore || FStore->ReadingApart() || offset >= count || limit <= 0
        || FilteringActive() || FEndVersions.empty() || State() == dsInsert)
        return QString();
    // Only the window that ends at the last row, which a move to the end reads: it is reached
    // forwards by stepping over every row before it, unless the fetch statement stands there.
    const qint64 forward = FFetchHandle && offset == FLastRecordLoaded ? 0 : offset;
    rows = int(std::min<qint64>(limit, count - offset));
    const qint64 backward = count - offset - rows;
    if (backward != 0 || forward == 0)
        return QString();
    if (FDatabase->FileDataVersions(true) != FEndVersions || FDatabase->GetTotalChanges() != FEndChanges)
        return QString();
    return ReversedFetchText(rows, int(backward));
}

bool TDLSQLDataSet::LoadWindowFromEnd(int offset, int limit)
{
    int rows = 0;
    const QString text = FStore && FStore->Offset() == offset ? FromEndText(offset, limit, rows) : QString();
    if (text.isEmpty())
        return false;
    std::unique_ptr<TSQLiteSQLHandle> handle;
    // Read apart already (PrepareWindow), its rows copied.
    if (FOfferedFetch && FOfferedText == text && FOfferedFetch->SteppedRows() == 0) {
        handle = std::move(FOfferedFetch);
    } else {
        handle = FDatabase->CreateSQLHandle(text);
        FDatabase->Prepare(handle.get());
        if (!handle->Statement())
            return false;
        BindStatement(handle.get());
    }
    if (!FInternalTableName.isEmpty())
        FDatabase->GetDeclaredTypes(handle.get(), FDeclaredTypes);
    // The forward statement no longer stands where the rows read end.
    FFetchHandle.reset();
    FLastRecordLoaded = -1;
    TSQLiteRecordLoader::TPageEnd page;
    try {
        page = Loader().LoadRecords(this, handle.get(), 0, rows);
    } catch (...) {
        Unprepare();
        Close();
        throw;
    }
    NoteLastKey();
    // Read in another snapshot than the one counted (a commit came between): numbered from the
    // end, the rows would stand at the wrong numbers.
    if (!page.Aborted && FDatabase->FileDataVersions(false) != FEndVersions) {
        FStore->Clear();
        return false;
    }
    if (page.Aborted || FStore->LoadedCount() != rows) {
        // Stopped, or the result holds other rows than it did when counted: none of them is
        // numbered from the end.
        FStore->Clear();
        FAborted = page.Aborted;
        return page.Aborted;
    }
    FStore->ReverseWindow();
    return true;
}

bool TDLSQLDataSet::EndStillKnown() const
{
    return FEofReached && !FEndVersions.empty() && FDatabase->FileDataVersions(true) == FEndVersions
           && FDatabase->GetTotalChanges() == FEndChanges;
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::PrepareLastPage()
{
    if (!FDatabase || !Active() || !FStore || FilteringActive() || State() != dsBrowse)
        return nullptr;
    const QString text = ReversedFetchText(int(FStore->Limit()), 0);
    return text.isEmpty() ? nullptr : PrepareBound(text);
}

void TDLSQLDataSet::ShowLastPage(std::unique_ptr<TSQLiteSQLHandle> Handle)
{
    if (!Handle || !FStore || !Active() || State() != dsBrowse)
        return;
    // Taken before the rows are read: a change the read does not see then shows as one.
    const bool countKnown = !FLastRowsUnnumbered && EndStillKnown();
    const qint64 count = LastRecNo();
    if (!FInternalTableName.isEmpty())
        FDatabase->GetDeclaredTypes(Handle.get(), FDeclaredTypes);
    // The forward statement no longer stands where the rows read end.
    FFetchHandle.reset();
    FLastRecordLoaded = -1;
    FStore->Clear();
    TSQLiteRecordLoader::TPageEnd page;
    try {
        page = Loader().LoadRecords(this, Handle.get(), 0, FStore->Limit());
    } catch (...) {
        Unprepare();
        Close();
        throw;
    }
    NoteLastKey();
    const int held = FStore->LoadedCount();
    FStore->ReverseWindow();
    FLastRowsUnnumbered = true;
    FLastPageVersions = FDatabase->FileDataVersions(true);
    FLastPageChanges = FDatabase->GetTotalChanges();
    FAborted = page.Aborted;
    // Until the count comes, the rows held are all the dataset knows of: no read runs past them.
    FEofReached = true;
    if (page.EofReached && !page.Aborted) {
        // Fewer rows than a page: they are all the result's rows.
        FLastRowsUnnumbered = false;
        FStore->RenumberFrom(0);
        NoteEndKnown();
    } else if (countKnown && count >= held && FLastPageVersions == FEndVersions && !page.Aborted) {
        FLastRowsUnnumbered = false;
        FStore->RenumberFrom(int(count - held));
    } else {
        FStore->RenumberFrom(0);
    }
    Last();
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::PrepareLastPageForward(qint64 &Skip, QString &Text)
{
    if (!FDatabase || !Active() || !FStore || FilteringActive() || State() != dsBrowse || FLastRowsUnnumbered
        || !EndStillKnown())
        return nullptr;
    // The window that holds the last row ends at it (TDLBufferedData::EnsureLoaded).
    Skip = std::max<qint64>(0, qint64(LastRecNo()) - FStore->Limit());
    return PrepareFetchFrom(int(Skip), Text);
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLDataSet::PrepareCount()
{
    if (!FDatabase || !Active())
        return nullptr;
    const QString text = QStringLiteral("select count(*) from (\n%1\n)").arg(StripStatementEnd(CountedSQL()));
    if (Compiles(text))
        return PrepareBound(text);
    // A result SQLite does not take as a subquery (a pragma's) is counted by reading it through
    // again, which only a statement that changes nothing may do.
    std::unique_ptr<TSQLiteSQLHandle> handle = PrepareBound(FCurrentSQL);
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    if (!handle || !d.sqlite3_stmt_readonly || !d.sqlite3_stmt_readonly(handle->Statement()))
        return nullptr;
    handle->SetCountsBySteps(true);
    handle->NoteCountedFrom(FDatabase->FileDataVersions(true), FDatabase->GetTotalChanges());
    return handle;
}

std::optional<qint64> TDLSQLDataSet::CountOf(TSQLiteSQLHandle &Counted) const
{
    int stepped = 0;
    if (!Counted.Statement() || !Counted.TakePendingStep(stepped))
        return std::nullopt;
    if (Counted.CountsBySteps())
        return stepped == SQLITE_DONE ? std::optional<qint64>(Counted.SteppedRows()) : std::nullopt;
    if (stepped != SQLITE_ROW)
        return std::nullopt;
    return FDatabase->SQLite3Driver()->sqlite3_column_int64(Counted.Statement(), 0);
}

bool TDLSQLDataSet::NumberLastRows(std::unique_ptr<TSQLiteSQLHandle> Counted)
{
    if (!FLastRowsUnnumbered || !FStore || !Active() || State() != dsBrowse || !Counted)
        return false;
    const std::optional<qint64> count = CountOf(*Counted);
    if (!count)
        return false;
    if (Counted->CountsBySteps())
        return NumberHeldRows(*count, Counted->CountedVersions(), Counted->CountedChanges());
    return NumberHeldRows(*count, FDatabase->FileDataVersions(true), FDatabase->GetTotalChanges());
}

bool TDLSQLDataSet::NumberHeldRows(qint64 count, const std::vector<quint32> &countedVersions, int countedChanges)
{
    const int held = FStore->LoadedCount();
    if (count < held || count > std::numeric_limits<int>::max() || countedVersions != FLastPageVersions
        || countedChanges != FLastPageChanges)
        return false;
    // The cursor keeps its row, which now has its number.
    const int shift = int(count - held);
    const int recNo = State() == dsBrowse ? RecNo() : 0;
    FLastRowsUnnumbered = false;
    FStore->RenumberFrom(shift);
    NoteEndKnown();
    if (recNo > 0)
        SetRecNo(recNo + shift);
    return true;
}

void TDLSQLDataSet::CalcRecordCount()
{
    // Counted here, the last rows held get their numbers as when the count runs apart; counted
    // in another snapshot than theirs, the result is read again from its first row.
    if (FLastRowsUnnumbered && FDatabase && Active()) {
        const std::optional<int> count = CountRows();
        if (!count || NumberHeldRows(*count, FDatabase->FileDataVersions(true), FDatabase->GetTotalChanges()))
            return;
        ForgetLastRows();
        CountRecords();
        First();
        return;
    }
    if (!ValidRecordCount() && FDatabase && Active())
        CountRecords();
}

int TDLSQLDataSet::GetUnfilteredCount()
{
    // Until the end was reached, twice the rows seen so far keeps a scroll bar moving.
    const qint64 known = LastRecNo();
    const qint64 count = FEofReached ? known : 2 * known;
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

void TDLSQLDataSet::ForgetLastRows()
{
    if (!std::exchange(FLastRowsUnnumbered, false))
        return;
    // Rows elsewhere than the last ones held stand at places not known from these: the result
    // is read from its first row as if nothing of it had been.
    FEofReached = false;
    if (FStore)
        FStore->Clear();
    SetLastRecNo(0);
}

void TDLSQLDataSet::InternalFirst()
{
    // The first rows are read again, as at the open: until then the dataset knows no row.
    if (FLastRowsUnnumbered && FStore) {
        ForgetLastRows();
        FStore->SetOffset(0);
        LoadRecords(0, FStore->Limit());
    }
    TDLDataSet::InternalFirst();
}

void TDLSQLDataSet::InternalLast()
{
    // The last row is only known once the rows were counted. An appended record being posted
    // finds its place in the window without it.
    if (FDatabase && State() != dsInsert && !FLastRowsUnnumbered) {
        // A fetch statement left in its rows holds the snapshot the rows before were read in;
        // counted there, the count would miss another connection's commit that the last rows,
        // read by a statement of their own, then see.
        FFetchHandle.reset();
        // Counted before another connection's commit: the last rows are numbered from a count
        // of the rows as they are now.
        if (FEofReached && !FEndVersions.empty() && FDatabase->FileDataVersions(true) != FEndVersions)
            FEofReached = false;
        if (!FEofReached)
            CountRecords();
    }
    TDLDataSet::InternalLast();
}

bool TDLSQLDataSet::Sortable()
{
    if (RecordStore() && RecordStore()->Sortable())
        return true;
    return Active() && FDatabase && FieldCount() > 0 && Compiles(OrderedSQL(FOrderClause));
}

bool TDLSQLDataSet::RequestFullData(const TField *field)
{
    // A record being edited is read by its key as stored (the old values): the value left out
    // is the one stored, and loading it marks no field as changed.
    if (!HasFullData(field) && (State() == dsBrowse || State() == dsEdit) && FDatabase)
        Loader().LoadField(this, FFieldInfoRecs, FTableInfoRecs, field);
    return HasFullData(field);
}

bool TDLSQLDataSet::CanLoadFieldLater(const TField *field)
{
    // As the loader reads it: the column of the one table read, by the row's key.
    if (!FDatabase || !field || FTableInfoRecs.size() != 1 || OriginKeyFieldNames().isEmpty())
        return false;
    const auto entry = std::find_if(FFieldInfoRecs.begin(), FFieldInfoRecs.end(), [&](const TFieldInfoRec &r) {
        return SameTextAscii(r.FinalName, field->FieldName());
    });
    return entry != FFieldInfoRecs.end() && entry->TableIndex == 0 && !entry->FieldName.isEmpty()
           && entry->FieldName != QLatin1String("*");
}

bool TDLSQLDataSet::LoadWholeValueInto(TDLRecData *record, const TField *field)
{
    if (!record || !CanLoadFieldLater(field))
        return false;
    const TRecordReadScope scope(*this, record);
    Loader().LoadField(this, FFieldInfoRecs, FTableInfoRecs, field, false);
    return record->GetFullData(field);
}

bool TDLSQLDataSet::HoldsText(const TField *field, const QString &text)
{
    const TDLSQLiteRecData *rec = AsSQLiteRecData(GetActiveRecData());
    if (!rec || rec->GetStorageClass(field) != scText)
        return false;
    const Value held = rec->GetActualValue(field);
    return held.type() == Value::Type::String && held.toString() == text;
}

bool TDLSQLDataSet::ColumnKeepsAnyType(const TField *field) const
{
    // Columns of a table only: an expression has no declared type either, yet no column.
    if (FInternalTableName.isEmpty() || !FDeclaredTypes.contains(field->FieldName()))
        return false;
    const QString declared = FDeclaredTypes.value(field->FieldName()).trimmed();
    return declared.isEmpty() || SameTextAscii(declared, QLatin1String("ANY"));
}

QString TDLSQLDataSet::ColumnGuidText(const TField *field)
{
    if (FInternalTableName.isEmpty() || !FDatabase || !FDeclaredTypes.contains(field->FieldName()))
        return QString();
    const auto found = FGuidTexts.constFind(field->FieldName());
    if (found != FGuidTexts.constEnd())
        return found.value();
    const QString column = QuoteName(SourceColumnName(field));
    // The first GUID of the column, whichever way it is stored; only a text one is handed out.
    const QString text = FDatabase->GetStringValue(
        QStringLiteral("select case typeof(%1) when 'text' then %1 end from %2 where typeof(%1) in ('text', 'blob') "
                       "limit 1")
            .arg(column, QuoteQualifiedName(FInternalTableName)));
    FGuidTexts.insert(field->FieldName(), text);
    return text;
}

QString TDLSQLDataSet::GetDeclaredType(const TField *field) const
{
    return FDeclaredTypes.value(field->FieldName());
}

// ---- Posting and deleting -------------------------------------------------------------------

void TDLSQLDataSet::InternalPost()
{
    Q_ASSERT(FDatabase);
    CheckModifyState();
    FPostSearchStopped = false;
    // The write-back's texts name the columns: another connection may have changed them.
    FDatabase->NoteSchemaCookies();
    WriteBack().SetJudgesPostedRow(RefreshAfterPost && !InBulkPosts());
    if (State() == dsEdit) {
        WriteBack().PerformUpdate(this, FInternalTableName);
        if (RefreshAfterPost && !WriteBack().RecordHoldsPostedRow())
            WriteBack().RefreshCurrentRecord(this, FInternalTableName);
        TDLDataSet::InternalPost();
        if (WriteBack().OtherRowsChanged() && !InBulkPosts())
            ReloadWindowAfterTriggers(true);
        return;
    }
    if (State() != dsInsert)
        return;
    bool ignored = false;
    WriteBack().PerformInsert(this, FInternalTableName, InsertNulls,
                              InBulkPosts() && PassIgnoredInserts ? &ignored : nullptr);
    if (ignored)
        ++IgnoredInserts;
    if (InBulkPosts()) {
        // The window stays as it was read and the cursor where it was: the refresh that ends
        // the run shows the new rows. Nothing is to be found again after the post either.
        ForgetPostedKeyValues();
        return;
    }
    // A row read again noted its key values already.
    const bool reread = RefreshAfterPost && !WriteBack().RecordHoldsPostedRow()
                        && WriteBack().RefreshCurrentRecord(this, FInternalTableName);
    TDLRecData *active = ActiveBuffer();
    // A full window is dropped by an insert and fetched again, now with the new row in it.
    const bool windowFull = FStore && FStore->LoadedCount() >= 2 * FStore->Limit();
    // Rows the insert's triggers changed are read again with the window that finds the new row.
    const bool triggers = WriteBack().OtherRowsChanged();
    if (active && FStore
        && (triggers || !WindowReachesEnd() || (windowFull && active->BookmarkFlag() != bfEOF))) {
        // Rows after the window are fetched by their place in the result: a row slipped into
        // the window would hide the row it displaces and show up again where SQLite puts it.
        if (!reread)
            SavePostedKeyValues();
        SetLastRecNo(LastRecNo() + 1);
        const int cursor = CurRec();
        const int found = FindInsertedRow(active);
        NotifyRecordUpdated();
        // Found, the new row moved the rows after it one place on; outside the result, it moved
        // none; found nowhere, its place is not known, and every row is listed again.
        if (found >= 0 && !triggers && !FAborted) {
            if (!StoreRowInserted(found)) {
                // A row the dataset's own filter passes over shows nowhere: the record stays on
                // the row the cursor stood on, one place on when the new row came before it.
                SetCurRec(found <= cursor ? cursor + 1 : cursor);
                FInsertedRowAway = true;
            }
        } else if (FilteringActive() && !(found == InsertedRowOutside && !triggers && !FAborted))
            RecountFiltered();
        return;
    }
    // The new row joins the window where the user put it, so that finding it again after the
    // post is a look at the active record and not a scan of the result from its first row.
    if (active && FStore && active->BookmarkFlag() == bfEOF) {
        if (!reread)
            SavePostedKeyValues();
        std::unique_ptr<TDLRecData> record = NewRecData();
        record->Assign(*active);
        record->ClearModifiedFlag();
        // Appended after the rows of the window: the store numbers it as the row after them.
        SetCurRec(FStore->Append(std::move(record)) - 1);
        NotifyRecordUpdated();
        StoreRowInserted(CurRec());
    } else {
        TDLDataSet::InternalPost();
    }
    SetLastRecNo(LastRecNo() + 1);
}

void TDLSQLDataSet::InsertValues(const std::vector<const TField *> &Fields, const std::vector<Value> &Values)
{
    Q_ASSERT(FDatabase && InBulkPosts());
    CheckBrowseMode();
    CheckCanModify();
    // Read once for the run rather than for every row as a post reads them: the texts name the
    // columns, which another connection may have changed before; once the run's first row is
    // written, its transaction keeps every other connection from changing the schema.
    if (!std::exchange(FBulkCookiesNoted, true))
        FDatabase->NoteSchemaCookies();
    WriteBack().SetJudgesPostedRow(false);
    bool ignored = false;
    WriteBack().InsertValues(FInternalTableName, Fields, Values, PassIgnoredInserts ? &ignored : nullptr);
    if (ignored)
        ++IgnoredInserts;
}

void TDLSQLDataSet::EndBulkPosts()
{
    if (FBulkPosts > 0)
        --FBulkPosts;
}

bool TDLSQLDataSet::WindowReachesEnd() const
{
    return FEofReached && qint64(FStore->Offset()) + FStore->LoadedCount() == LastRecNo();
}

void TDLSQLDataSet::ReloadWindow(int offset)
{
    FFetchHandle.reset();
    FStore->SetOffset(offset);
    LoadRecords(offset, FStore->Limit());
}

int TDLSQLDataSet::FindInsertedRow(TDLRecData *active)
{
    auto *store = dynamic_cast<TDLBufferedEditableData *>(FStore);
    const QByteArray key = store ? store->RecordKey(active) : QByteArray();
    const int position = CurRec();
    int found = -1;
    FindAfterPost([&] {
        ReloadWindow(FStore->Offset());
        if (FAborted)
            return;
        found = store ? store->WindowIndexOfKey(key) : -1;
        // Under a filter of the dataset's own, a row found nowhere would have every row read
        // again to list the rows the filter keeps: where SQLite puts it is asked by its key
        // (one pass of SQLite over the rows), and the window there holds it. Without one, the
        // windows at either end find it at less cost, and a miss costs nothing more.
        std::optional<int> place;
        if (found < 0 && store && FilteringActive()) {
            std::vector<TField *> fields;
            GetFieldList(fields, KeyFieldNames());
            std::vector<Value> values;
            for (const TField *field : fields)
                values.push_back(GetActualValue(field));
            place = RowPlaceOfKeys(fields, values);
            if (FAborted)
                return;
            if (place && *place >= 0) {
                if (*place < FStore->Offset() || *place >= FStore->Offset() + FStore->LoadedCount())
                    ReloadWindow(std::max(0, *place - FStore->Limit() / 2));
                if (FAborted)
                    return;
                found = store->WindowIndexOfKey(key);
            } else if (place) {
                // The result does not hold the row (its WHERE passes over it): no row moved,
                // and the rows counted before are the rows there are.
                CountRecords();
                if (FAborted)
                    return;
            }
        }
        if (found < 0 && store && !place) {
            // Most results put a new row last (rowid order) or first (a sort it leads): one
            // count and a window at either end find it. No more: the work stays the same however
            // long the result.
            if (!FEofReached)
                CountRecords();
            const int last = std::max(0, LastRecNo() - FStore->Limit());
            for (const int offset : {last, 0}) {
                if (found >= 0 || FAborted || !FEofReached || offset == FStore->Offset())
                    continue;
                ReloadWindow(offset);
                if (!FAborted)
                    found = store->WindowIndexOfKey(key);
            }
        }
        if (FAborted)
            return;
        // Found nowhere near: the record takes the row now at the cursor's number, read where
        // it stands.
        FInsertedRowAway = found < 0;
        if (FInsertedRowAway) {
            const int at = std::clamp(position, 0, std::max(LastRecNo() - 1, 0));
            if (!FStore->Holds(at))
                ReloadWindow(std::max(0, at - FStore->Limit() / 2));
            SetCurRec(at);
        } else {
            SetCurRec(found);
        }
        if (found < 0 && place == -1)
            found = InsertedRowOutside;
    });
    return found;
}

std::optional<int> TDLSQLDataSet::RowPlaceOfKeys(const std::vector<TField *> &fields, const std::vector<Value> &keys)
{
    // A key not known (a new row not read back) names no row: that is no answer that the
    // result does not hold it.
    if (!FDatabase || fields.empty() || fields.size() != keys.size() || FCurrentSQL.isEmpty()
        || std::any_of(keys.begin(), keys.end(), [](const Value &key) { return key.isEmpty(); }))
        return std::nullopt;
    const QString statement = StripStatementEnd(FCurrentSQL);
    const QString rows = RenamedColumns().isEmpty() ? statement : ResultUnderNames(statement, RenamedColumns());
    // Numbered in the order the fetch statement reads them: by the order it ends with, or,
    // without one, as SQLite walks the statement itself. The callers look for the row by its
    // key in the window read at that place: a number that went otherwise finds nothing there,
    // and never another row.
    const QString fetch = FetchText();
    QString order;
    if (fetch != FCurrentSQL) {
        const QString total = TotalOrderClause();
        order = !total.isEmpty() && fetch == OrderedSQL(total) ? total : FOrderClause;
    }
    const QString prefix = UnusedParamPrefix(statement, QStringLiteral(":taviro_key_"));
    QStringList terms, marks;
    for (size_t i = 0; i < fields.size(); ++i) {
        marks << prefix + QString::number(i + 1);
        // Without the column's affinity and collation: the value as stored, and only it.
        terms << QStringLiteral("+%1 is %2 collate binary").arg(QuoteIdentifier(fields[i]->FieldName()), marks.back());
    }
    const QString sql = QStringLiteral("select n - 1 from (select row_number() over (%1) as n, * from (\n%2\n)) where %3 limit 2")
                            .arg(order, rows, terms.join(QStringLiteral(" and ")));
    const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
    auto handle = FDatabase->CreateSQLHandle(sql);
    try {
        FDatabase->Prepare(handle.get());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    sqlite3_stmt *stmt = handle->Statement();
    if (!stmt)
        return std::nullopt;
    BindStatement(handle.get());
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    for (qsizetype i = 0; i < marks.size(); ++i)
        BindKeyValue(d, stmt, d.sqlite3_bind_parameter_index(stmt, marks[i].toUtf8().constData()), keys[size_t(i)]);
    try {
        // SQLite sorts or walks every row before the first comes: served, as a count is.
        int rc = FDatabase->StepServed(stmt, sql);
        FDatabase->CheckResult(rc, sql);
        if (rc != SQLITE_ROW)
            return -1;
        const qint64 place = d.sqlite3_column_int64(stmt, 0);
        rc = d.sqlite3_step(stmt);
        FDatabase->CheckResult(rc, sql);
        if (rc == SQLITE_ROW || place < 0 || place > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(place);
    } catch (const ESQLiteException &e) {
        // Stopped, as a stopped read is; any other failure leaves the place unknown.
        if (e.ErrorCode() == SQLITE_INTERRUPT)
            FAborted = true;
        return std::nullopt;
    }
}

bool TDLSQLDataSet::LocateKeyedRecord(const QString &keyFields, const std::vector<Value> &keyValues,
                                      const std::vector<Value> &storedValues)
{
    if (!FStore || !FDatabase)
        return TDLDataSet::LocateKeyedRecord(keyFields, keyValues, storedValues);
    const std::vector<Value> &values = storedValues.empty() ? keyValues : storedValues;
    const unsigned options = storedValues.empty() ? 0u : unsigned(loStoredValues);
    // The window read last: at the row's place before, where it is after rows before it came
    // or went.
    const auto inWindow = [&] {
        const int first = FStore->Offset(), end = first + FStore->LoadedCount();
        for (int i = first; i < end; ++i)
            if (GotoStoredRecordWithKeys(i, keyFields, values, options))
                return true;
        return false;
    };
    if (inWindow())
        return true;
    // Where SQLite puts it now, asked by its key as stored.
    if (storedValues.empty())
        return false;
    std::vector<TField *> fields;
    GetFieldList(fields, keyFields);
    const std::optional<int> place = RowPlaceOfKeys(fields, storedValues);
    return !FAborted && place && *place >= 0
           && (GotoStoredRecordWithKeys(*place, keyFields, values, options) || inWindow());
}

void TDLSQLDataSet::FindRefreshedRecord(int position, int recNo, const QString &keyFields, const std::vector<Value> &keys,
                                        const std::vector<Value> &stored)
{
    if (LocateKeyedRecord(keyFields, keys, stored) || !FStore || !FDatabase || FAborted)
        return;
    // Gone, or not to be found without reading every row: the record is the row now at the
    // cursor's number, as after any other read that lost it.
    if (!FEofReached)
        CountRecords();
    const int count = FilteringActive() ? RecordCount() : LastRecNo();
    if (count <= 0 || FAborted)
        return;
    const int at = FilteringActive() ? StoreIndexOfRecNo(std::clamp(recNo, 1, count)) : std::clamp(position, 0, count - 1);
    if (at < 0)
        return;
    SetCurRec(at);
    CursorPosChanged();
}

void TDLSQLDataSet::FindPostedRecord()
{
    if (!FDatabase || !FStore) {
        TDLDataSet::FindPostedRecord();
        return;
    }
    if (std::exchange(FInsertedRowAway, false)) {
        ForgetPostedKeyValues();
        CursorPosChanged();
        Resync();
        return;
    }
    if (!FindAfterPost([this] { TDLDataSet::FindPostedRecord(); })) {
        CursorPosChanged();
        Resync();
    }
}

bool TDLSQLDataSet::FindAfterPost(const std::function<void()> &Find)
{
    FAborted = false;
    // Inside a grid's work the grid's Stop ends it, which only the aborted read tells.
    const bool finished = FDatabase->RunServed(TWaitFor::Rows, Find) && !FAborted;
    if (finished)
        return true;
    FPostSearchStopped = true;
    ForgetPostedKeyValues();
    FAborted = false;
    ReloadWindow(0);
    SetCurRec(0);
    return false;
}

TSQLiteWriteBack::TRowAsRead TDLSQLDataSet::RecordAsRead()
{
    Q_ASSERT(FDatabase);
    return WriteBack().RowAsRead(this, FInternalTableName);
}

bool TDLSQLDataSet::TableHoldsRowAsRead(const TSQLiteWriteBack::TRowAsRead &Row)
{
    Q_ASSERT(FDatabase);
    return WriteBack().HoldsRowAsRead(Row);
}

bool TDLSQLDataSet::TableHoldsRowsAsRead(const TSQLiteWriteBack::TRowAsRead *Rows, size_t Count)
{
    Q_ASSERT(FDatabase);
    return WriteBack().HoldRowsAsRead(Rows, Count);
}

void TDLSQLDataSet::InternalDelete()
{
    Q_ASSERT(FDatabase);
    FDatabase->NoteSchemaCookies();
    WriteBack().PerformDelete(this, FInternalTableName);
    TDLDataSet::InternalDelete();
    SetLastRecNo(LastRecNo() - 1);
    if (WriteBack().OtherRowsChanged() && FStore && FStore->LoadedCount() > 0)
        ReloadWindowAfterTriggers(false);
}

void TDLSQLDataSet::ReloadWindowAfterTriggers(bool followPosted)
{
    // The rows of the window a post's triggers changed show what the file holds now, so that
    // an edit of one of them compares with that and not with the row as it was before. The
    // window is read again where it stands; the cursor stays on the posted row, or where it is.
    auto *store = dynamic_cast<TDLBufferedEditableData *>(FStore);
    TDLRecData *active = ActiveBuffer();
    const QByteArray key = followPosted && store && active ? store->RecordKey(active) : QByteArray();
    const int position = CurRec();
    ReloadWindow(FStore->Offset());
    const int found = key.isEmpty() ? -1 : store->WindowIndexOfKey(key);
    const int last = FStore->Offset() + FStore->LoadedCount() - 1;
    SetCurRec(found >= 0 ? found : std::max(FStore->Offset(), std::min(position, last)));
    NotifyRecordUpdated();
    if (FilteringActive())
        RecountFiltered();
}

// The same rows read again come in the order they were shown: a sort the user chose outlives
// a refresh, whoever asks for it (a command that changed rows, a rollback found meanwhile).
void TDLSQLDataSet::InternalRefresh()
{
    KeepOrderClause = true;
    const auto once = qScopeGuard([this] { KeepOrderClause = false; });
    TDLDataSet::InternalRefresh();
}

// Counted before the rows' viewers hear of the close, so that they know what it is.
void TDLSQLDataSet::DoBeforeClose()
{
    TDLDataSet::DoBeforeClose();
    if (!KeepOrderClause)
        ++FRowsGeneration;
}

void TDLSQLDataSet::InternalClose()
{
    FStore = nullptr;
    TDLDataSet::InternalClose();
    FEofReached = false;
    FLastRowsUnnumbered = false;
    FCountWanted = false;
    FLastRecordLoaded = -1;
    // Of the pages of this open: the next open's first page notes them afresh.
    FLoadedVersions.clear();
    if (!KeepOrderClause)
        FOrderClause.clear();
    FFetchHandle.reset();
    FLikeHandle.reset();
    FDeclaredTypes.clear();
    FGuidTexts.clear();
}

// ---- Values as stored -----------------------------------------------------------------------

Value TDLSQLDataSet::GetActualValue(const TField *field)
{
    if (auto *rec = AsSQLiteRecData(GetActiveRecData()))
        return rec->GetActualValue(field);
    return field->AsVariant();
}

void TDLSQLDataSet::SetActualValue(TField *field, const Value &value)
{
    auto *rec = AsSQLiteRecData(GetActiveRecData());
    if (!rec || (State() != dsEdit && State() != dsInsert))
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (field->ReadOnly() && field->FieldKind() == fkData)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
    rec->SetActualValue(field, value);
    DataEvent(deFieldChange, field);
}

Value TDLSQLDataSet::GetActualOldValue(const TField *field)
{
    const TDataSetState saved = SetTempState(dsOldValue);
    Value value;
    try {
        auto *rec = AsSQLiteRecData(GetActiveRecData());
        value = rec ? rec->GetActualValue(field) : field->OldValue();
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return value;
}

void TDLSQLDataSet::GetWholeOldValues(const std::vector<const TField *> &fields, std::vector<std::optional<Value>> &values)
{
    values.assign(fields.size(), std::nullopt);
    const TDataSetState saved = SetTempState(dsOldValue);
    const auto restore = qScopeGuard([&] { RestoreState(saved); });
    TDLSQLiteRecData *rec = AsSQLiteRecData(GetActiveRecData());
    if (!rec)
        return;
    for (size_t i = 0; i < fields.size(); ++i)
        if (!rec->GetHasData(fields[i]) || rec->GetFullData(fields[i]))
            values[i] = rec->GetActualValue(fields[i]);
}

TShownValueForm TDLSQLDataSet::ShownValueForm(const TField *field) const
{
    TShownValueForm form;
    form.Type = field->DataType();
    if (const auto *f = dynamic_cast<const TFloatField *>(field); f && form.Type == ftFloat && f->Precision() > 0)
        form.FloatFormat = f->DisplayFormat();
    if (const auto *f = dynamic_cast<const TDLCurrencyField *>(field); f && f->Scale() >= 0)
        form.CurrencyDecimals = f->Scale();
    return form;
}

std::optional<QString> ShownValueText(const TShownValueForm &Form, int Storage, const Value &Stored)
{
    const TFieldType type = Form.Type;
    if (Storage == scNull || Stored.isEmpty())
        return QString();
    if (Storage == scBlob && (type != ftGuid || Stored.toBytes().size() != 16)) {
        // Bytes in a column of another type show as the literal that stands for them: as text
        // they would read as characters they are not, and entered again they would become text.
        if (type == ftBlob || type == ftGraphic)
            return QString();
        return QStringLiteral("X'") + BytesToHex(Stored.toBytes()) + u'\'';
    }
    const QString plain = Stored.toString();
    try {
        const bool number = Storage == scInteger || Storage == scFloat;
        // As the field reads it, under the settings: a number that is no date shows as the
        // number it is, not as a day near 1899-12-30.
        if (number && (type == ftDate || type == ftTime || type == ftDateTime))
            return std::nullopt;
        // The format pads (a declared scale of 2 shows 0.1 as 0.10) but hides no digit: 1.005
        // stays 1.005, which is what an editor opened on the cell must hold.
        if (type == ftFloat && number && !Form.FloatFormat.isEmpty())
            return FormatFloat(Form.FloatFormat, Stored.toDouble(), QLocale(), true);
        // Without a scale the locale's own number of currency decimals applies (-1). Like a
        // declared scale, they pad but hide no digit.
        if (type == ftCurrency && number)
            return FormatCurrencyKeepingDigits(Stored.toDouble(), Form.CurrencyDecimals, QLocale());
        if (type == ftGuid && Storage == scBlob)
            return GuidToString(BytesToGUID(Stored.toBytes()));
        // A REAL shows as one: 1000.0, not the 1000 an integer shows, which a user of a column
        // whose CHECK wants typeof() = 'real' must tell apart; typed back it is the same REAL.
        if (Storage == scFloat && std::isfinite(Stored.toDouble()))
            return FloatToSQLLiteral(Stored.toDouble());
    } catch (const Exception &) {
    }
    return plain;
}

QString TDLSQLDataSet::GetActualDisplayValue(const TField *field)
{
    auto *rec = dynamic_cast<TDLSQLiteRecData *>(GetActiveRecData());
    if (!rec)
        return field->DisplayText();
    // The whole value, also of one the page left out: an editor or a copy takes this text.
    if (rec->StartAt(rec->FieldIndex(field))) {
        if (!RequestFullData(field))
            throw EDatabaseError(QStringLiteral("Could not load data for field [%1]").arg(field->FieldName()));
        rec = dynamic_cast<TDLSQLiteRecData *>(GetActiveRecData());
    }
    const int storage = rec->GetStorageClass(field);
    // Bytes the page left out of a column of another type show as nothing.
    if (storage == scBlob && !rec->GetFullData(field) && field->DataType() != ftGuid)
        return QString();
    if (std::optional<QString> shown = ShownValueText(ShownValueForm(field), storage, rec->GetActualValue(field)))
        return *shown;
    try {
        return field->Text();
    } catch (const Exception &) {
        return rec->GetActualValue(field).toString();
    }
}

namespace {

// The first maxChars characters of UTF-16 bytes, never half a pair, and an ellipsis.
QString TextStartShown(const QByteArray &units, qsizetype maxChars)
{
    QString start = BytesToString(QByteArray::fromRawData(units.constData(), std::min(units.size(), 2 * maxChars)));
    if (!start.isEmpty() && start.back().isHighSurrogate())
        start.chop(1);
    return start + QChar(0x2026);
}

// The first maxChars characters of the literal of bytes, and an ellipsis.
QString LiteralStartShown(const QByteArray &bytes, qsizetype maxChars)
{
    return QStringLiteral("X'") + BytesToHex(bytes.left(std::max<qsizetype>(0, (maxChars - 2) / 2))) + QChar(0x2026);
}

} // namespace

QString TDLSQLDataSet::GetDisplayValueStart(const TField *field, qsizetype maxChars)
{
    // GetActualDisplayValue gives a stored text as it is, and bytes in a column of another type
    // as their literal: the start of either is the start of what it gives. A value the page
    // left out shows the start it kept, as the whole value would start. Other values are short
    // or shown otherwise.
    auto *rec = dynamic_cast<TDLSQLiteRecData *>(GetActiveRecData());
    if (!rec || maxChars <= 0)
        return GetActualDisplayValue(field);
    const int storage = rec->GetStorageClass(field);
    const TFieldType type = field->DataType();
    const QByteArray *kept = rec->StartAt(rec->FieldIndex(field));
    if (storage == scText) {
        if (kept)
            return TextStartShown(*kept, maxChars);
        const QByteArray raw = rec->GetRawData(field);
        if (raw.size() / 2 > maxChars)
            return TextStartShown(raw, maxChars);
    } else if (storage == scBlob && type != ftBlob && type != ftGraphic && type != ftGuid) {
        if (kept)
            return LiteralStartShown(*kept, maxChars);
        const QByteArray raw = rec->GetRawData(field);
        if (rec->GetFullData(field) && 2 * raw.size() + 3 > maxChars)
            return LiteralStartShown(raw, maxChars);
    }
    return GetActualDisplayValue(field);
}

QString TDLSQLDataSet::GetGUIDFieldAsString(const TField *field, bool quote)
{
    auto *rec = dynamic_cast<TDLSQLiteRecData *>(GetActiveRecData());
    if (field->DataType() == ftGuid && rec) {
        const int storage = rec->GetStorageClass(field);
        if (storage == scText) {
            QString text = rec->GetActualValue(field).toString();
            if (!quote)
                return text;
            text.replace(u'\'', QStringLiteral("''"));
            return u'\'' + text + u'\'';
        }
        if (storage == scBlob)
            return GUIDToBlobLiteral(QUuid::fromString(field->AsString()));
    }
    return TDLDataSet::GetGUIDFieldAsString(field, quote);
}

TFieldType TDLSQLDataSet::DataTypeToSupportedDataType(TFieldType dataType)
{
    const TFieldType mapped = TDLDataSet::DataTypeToSupportedDataType(dataType);
    if (FDatabase && !FDatabase->SupportsDataType(dataType))
        return dataType == ftWideString || dataType == ftWideMemo ? ftString : ftUnknown;
    return mapped;
}

void TDLSQLDataSet::DoCustomLike(const Value &source, const Value &pattern, bool &result)
{
    const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
    if (!FDatabase || !FDatabase->Connected())
        return;
    // A filter asks once per record: the statement is prepared once and bound anew each time.
    if (!FLikeHandle) {
        FLikeHandle = FDatabase->CreateSQLHandle(QStringLiteral("select ? like ?"));
        FDatabase->Prepare(FLikeHandle.get());
    } else {
        FLikeHandle->Reset();
    }
    // NULL compares as an empty text, as the quoted literals of the value would.
    const QString empty(u""_s);
    TParams params;
    params.CreateParam(ftWideString, QString())->SetValue(Value(source.isEmpty() ? empty : source.toString()));
    params.CreateParam(ftWideString, QString())->SetValue(Value(pattern.isEmpty() ? empty : pattern.toString()));
    FDatabase->BindParams(FLikeHandle.get(), params);
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    sqlite3_stmt *stmt = FLikeHandle->Statement();
    const int rc = d.sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        result = d.sqlite3_column_int(stmt, 0) == 1;
    else if (rc != SQLITE_DONE)
        FDatabase->CheckResult(rc, FLikeHandle->CurrentStatement());
    d.sqlite3_reset(stmt);
}

} // namespace vmx
