// Writing a dataset's current record back to its table. Every statement runs through the
// connection's statement calls, so its events, progress and error context apply to it.
#include "Vmx.SQLite3.WriteBack.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.DLTypeMappings.h"
#include "Vmx.DataSet.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.RecordLoader.h"
#include "Vmx.SQLite3.SchemaFacts.h"
#include "Vmx.SQLite3.CreateTableStmt.h"
#include "Vmx.SQLiteParser.h"

#include <QHash>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace vmx {

namespace {

// The origin and name of the field a column was taken from.
struct TSource
{
    QString Origin;
    QString FieldName;
};

// The last insert: its columns, each with the field origin and name it was taken from, its
// text and its parameter objects.
struct TKeptInsert
{
    QString TableName;
    QString SQL;
    QStringList Columns;
    std::vector<TSource> Sources;
    TParams Params;
    // The last dataset that posted, as the kind the write-back asks for. A cast's answer
    // depends on nothing but the object's address and its class, so it holds for as long as
    // both are the same.
    const TDataSet *CastDataSet = nullptr;
    const std::type_info *CastType = nullptr;
    ISQLiteActualValues *ActualValues = nullptr;
};

struct TWriteText
{
    QString SQL;
    bool RowIDKey = false; // a re-read whose key is the table's rowid
};

// What the re-read of a posted row was made of the last time, and its text; forgotten with
// the texts.
struct TKeptRefresh
{
    bool Valid = false;
    QString TableName;
    QString KeyFieldNames;
    QString OriginKeyFieldNames;
    std::vector<TSource> Sources;
    int RowIDOrigin = -1; // 1: the key is the table's rowid, found by the last insert's; -1 unknown
    QList<bool> NullKeys;
    TWriteText Text;
    // Lent to the re-read while it runs and given back after, so that posting row after row
    // allocates neither; a re-read started from inside another finds them empty.
    std::vector<const TField *> Fields;
    TParams Params;
    bool RowIDParam = false; // Params hold just the rowid parameter of an insert's re-read
};

// The columns of the row as read that an update or delete compares, worked out for the fields
// of the dataset that posted last; each source is a field as it was then.
struct TKeptAsRead
{
    struct TFieldSource
    {
        const TField *Field;
        QString Origin;
        QString FieldName;
        bool Data;
    };
    const TDataSet *DataSet = nullptr;
    QString TableName;
    QString KeyNames;
    std::vector<TFieldSource> Sources;
    std::vector<const TField *> Fields;
    // The fields of the key, in the order of KeyNames.
    std::vector<const TField *> KeyFields;
    // " and [column] is ?" for each of Fields.
    QStringList Conditions;
    // Different each time the columns are worked out again, so that what was made of them
    // tells whether it still holds.
    quint64 Generation = 0;
    // The values of the row as read, taken anew by every post that compares them.
    std::vector<std::optional<Value>> Values;
};

// The last update: what its text is made of besides the fields of the row as read, the text,
// its statement and its parameter objects. Posting edit after edit of the same columns
// binds values only.
struct TKeptUpdate
{
    bool Valid = false;
    quint64 AsReadGeneration = 0; // of the columns compared, as the text holds them
    QString OriginKeyNames;
    std::vector<int> Written; // the fields written, by index
    std::vector<bool> NullKeys;
    std::vector<bool> Compared; // of the columns of the row as read, those the text compares
    QString Where;
    QString SQL;
    // The statement kept for SQL, forgotten when the kept statements drop it.
    TSQLiteSQLHandle *Handle = nullptr;
    TStatementInfo Info;
    // Lent to the update while it runs, as the re-read's are.
    TParams Params;
    TParams KeyParams;
};

// The count that judges a row as read, as the last row judged was shaped: its table, key,
// which key values were NULL and which columns it compared. Rows of the same shape bind values
// only.
struct TKeptCheck
{
    bool Valid = false;
    QString TableName;
    QString OriginKeyNames;
    std::vector<bool> NullKeys;
    QStringList Conditions;
    std::vector<bool> Compared;
    QString SQL;
    TParams Params;
};

struct TWriteStatement
{
    QString SQL;
    TStatementInfo Info;
    std::unique_ptr<TSQLiteSQLHandle> Handle;
};

} // namespace

// A table whose rows hold nothing but what statements write into them: an ordinary table, no
// column of which is computed from others (what triggers and foreign key actions change, the
// connection's count of changed rows tells after the statement). Of such a table, each
// column's affinity and whether it is part of the key (the rowid alias included) or refuses
// NULL.
struct TSQLiteWriteBack::TTableFacts
{
    struct TColumn
    {
        TColumnAffinity Affinity = TColumnAffinity::Blob;
        bool NotNull = false;
        bool Key = false;
    };
    bool Plain = false;
    // A PRIMARY KEY or UNIQUE constraint resolves a conflict by REPLACE: a write may delete
    // other rows, which the connection's count of changed rows does not count.
    bool ReplacesRows = false;
    // By the column's name folded to lower case.
    QHash<QString, TColumn> Columns;
};

// What the write-back keeps between posts. Posting row after row into one table reuses its
// texts, its parameter objects and its prepared statements, so that a post allocates little.
struct TSQLiteWriteBack::TState
{
    TKeptInsert KeptInsert;
    // The statement texts by what they are made of; they hold until the schema changes.
    QHash<QString, TWriteText> WriteTexts;
    // Where the keys are written, so that a post allocates none.
    QString WriteTextKey;
    int SchemaGeneration = -1;
    TKeptRefresh KeptRefresh;
    TKeptAsRead KeptAsRead;
    quint64 AsReadGenerations = 0;
    TKeptUpdate KeptUpdate;
    TKeptCheck KeptCheck;
    // For the fields of the dataset that posted last, by field index: the column of the table
    // each data field writes (none when the table has no such column), and whether another data
    // field shows the same column (a result naming a column twice). Worked out again only when
    // the fields, the table or the schema changed, so that a post looks up no column by name.
    struct
    {
        const TDataSet *DataSet = nullptr;
        QString TableName;
        std::vector<TKeptAsRead::TFieldSource> Sources;
        std::vector<std::optional<TTableFacts::TColumn>> Columns;
        std::vector<bool> Shared;
        // Whether the field is the table's hidden rowid: a name of the rowid that is no column.
        std::vector<bool> RowID;
    } KeptColumns;
    // What every post asks of the table posted to last: whether it is a view (more than once
    // per update) and its INTEGER PRIMARY KEY column.
    struct
    {
        QString Name;
        std::optional<bool> View;
        std::optional<QString> RowIDAlias;
        std::optional<TTableFacts> Facts;
    } Table;
    void ForTable(const QString &TableName)
    {
        if (Table.Name != TableName)
            Table = {TableName, std::nullopt, std::nullopt, std::nullopt};
    }
    // The few texts a post runs, kept prepared, most recently used first.
    std::vector<TWriteStatement> WriteStatements;

    // The text kept under Key, else the one Make writes (kept unless empty).
    TWriteText WriteText(const QString &Key, const std::function<TWriteText()> &Make)
    {
        const auto found = WriteTexts.constFind(Key);
        if (found != WriteTexts.constEnd())
            return *found;
        TWriteText made = Make();
        // Bounded: one text per table, column list and key that posted here.
        if (WriteTexts.size() >= 256)
            WriteTexts.clear();
        if (!made.SQL.isEmpty())
            WriteTexts.insert(Key, made);
        return made;
    }

    // The statement for the text, kept prepared between calls (every call binds all its values
    // again); nullptr for a text that is not exactly one statement.
    TSQLiteSQLHandle *PreparedWriteStatement(TDLSQLiteDatabase &db, const QString &SQL, TStatementInfo &Info)
    {
        db.CheckConnected();
        constexpr size_t kKept = 16;
        auto found = std::find_if(WriteStatements.begin(), WriteStatements.end(),
                                  [&](const TWriteStatement &s) { return s.SQL == SQL; });
        if (found == WriteStatements.end()) {
            std::unique_ptr<TSQLiteSQLHandle> handle = db.CreateKeptStatement(SQL);
            if (!handle)
                return nullptr;
            WriteStatements.insert(WriteStatements.begin(), TWriteStatement{SQL, ClassifyStatement(SQL), std::move(handle)});
            if (WriteStatements.size() > kKept) {
                if (WriteStatements.back().Handle.get() == KeptUpdate.Handle)
                    KeptUpdate.Handle = nullptr;
                WriteStatements.pop_back();
            }
            found = WriteStatements.begin();
        } else if (found - WriteStatements.begin() >= 2) {
            // The most recent first, for the one dropped when too many are kept. A post uses two
            // in turn (its insert or update and the re-read): they stay where they are.
            std::rotate(WriteStatements.begin(), found, found + 1);
            found = WriteStatements.begin();
        }
        const TWriteStatement &entry = *found;
        db.PrepareKept(entry.Handle.get());
        Info = entry.Info;
        return entry.Handle.get();
    }

    // The update's statement as the last update of its shape left it, found by its handle
    // rather than by its text; nullptr when it is no longer kept.
    TSQLiteSQLHandle *KeptUpdateStatement(TDLSQLiteDatabase &db)
    {
        TSQLiteSQLHandle *handle = KeptUpdate.Handle;
        if (!handle)
            return nullptr;
        db.CheckConnected();
        db.PrepareKept(handle);
        return handle;
    }
};

TSQLiteWriteBack::TSQLiteWriteBack(TDLSQLiteDatabase *Database) : FDatabase(Database), F(std::make_unique<TState>())
{
}

TSQLiteWriteBack::~TSQLiteWriteBack() = default;

TSQLiteWriteBack::TState &TSQLiteWriteBack::State()
{
    // Texts worked out from a schema that changed since are of no use.
    if (F->SchemaGeneration != FDatabase->SchemaGeneration()) {
        F->WriteTexts.clear();
        F->KeptRefresh.Valid = false;
        F->Table = {};
        F->KeptAsRead = {};
        F->KeptColumns = {};
        F->KeptUpdate.Valid = false;
        F->KeptCheck.Valid = false;
        F->SchemaGeneration = FDatabase->SchemaGeneration();
    }
    return *F;
}

namespace {

template <class T, class Ask>
const T &AskedOnce(std::optional<T> &kept, Ask ask)
{
    if (!kept)
        kept = ask();
    return *kept;
}

// Whether a PRIMARY KEY or UNIQUE constraint of the CREATE TABLE text, on a column or on the
// table, resolves a conflict by REPLACE. A text that does not parse is taken to do so.
bool ReplacesConflictingRows(const QString &ddl)
{
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(ddl);
    const auto *stmt = dynamic_cast<const TCreateTableStmt *>(parser->GetMainStmt());
    if (!stmt)
        return true;
    const auto replace = [](const QString &clause) { return SameTextAscii(clause, QLatin1String("REPLACE")); };
    if (replace(stmt->PrimaryKeyConflictClause))
        return true;
    for (const auto &unique : stmt->UniqueConstraints)
        if (replace(unique->ConflictClause))
            return true;
    for (const auto &column : stmt->ColumnDefs)
        if ((column->PrimaryKey && replace(column->PrimaryKeyConflictClause))
            || (column->Unique && replace(column->UniqueConflictClause)))
            return true;
    return false;
}

} // namespace

bool TSQLiteWriteBack::IsView(const QString &TableName)
{
    TState &state = State();
    state.ForTable(TableName);
    return AskedOnce(state.Table.View, [&] { return FDatabase->ViewExists(TableName); });
}

QString TSQLiteWriteBack::RowIDAliasName(const QString &TableName)
{
    TState &state = State();
    state.ForTable(TableName);
    return AskedOnce(state.Table.RowIDAlias, [&] { return FDatabase->GetRowIDAliasName(TableName); });
}

const TSQLiteWriteBack::TTableFacts &TSQLiteWriteBack::TableFacts(const QString &TableName)
{
    TState &state = State();
    state.ForTable(TableName);
    if (state.Table.Facts)
        return *state.Table.Facts;
    TTableFacts facts;
    if (FDatabase->TableExists(TableName) && !IsView(TableName) && !FDatabase->IsVirtualTable(TableName)) {
        const QString alias = RowIDAliasName(TableName);
        facts.Plain = true;
        for (const TSQLiteSchemaFacts::TColumn &column : FDatabase->SchemaFacts().TableColumns(TableName)) {
            // A generated column follows the others.
            if (column.Hidden != 0) {
                facts.Plain = false;
                facts.Columns.clear();
                break;
            }
            facts.Columns.insert(LowerCaseAscii(column.Name),
                                 {ColumnAffinity(column.DeclaredType), column.NotNull,
                                  column.KeyPosition > 0 || SameTextAscii(column.Name, alias)});
        }
        facts.ReplacesRows = ReplacesConflictingRows(FDatabase->SchemaFacts().ObjectDDL(TableName));
    }
    // Asking may have moved to another generation of the schema, which forgets the table.
    TState &now = State();
    now.ForTable(TableName);
    now.Table.Facts = std::move(facts);
    return *now.Table.Facts;
}

QString SourceColumnName(const TField *field)
{
    const QString &origin = field->Origin();
    if (origin.isEmpty())
        return field->FieldName();
    const QChar first = origin.at(0);
    if ((first == u'[' || first == u'"' || first == u'`') && IsQualifiedName(origin)) {
        QString schema, table, column;
        SplitObjectName(origin, schema, table, column);
        return column;
    }
    return origin;
}

namespace {

bool IsDataField(const TField *field)
{
    return field->FieldKind() == fkData;
}

QStringList ListItems(const QString &text)
{
    return TSQLiteFieldParams::ListItems(text);
}

// The key clause of a table's rows, each key column compared as the table's key compares it.
QString KeyClause(TDLSQLiteDatabase &db, const QString &tableName, const QStringList &columns, const TParams &keyParams)
{
    const QStringList collations = db.SchemaFacts().IsTable(tableName) ? db.SchemaFacts().KeyCollations(tableName, columns)
                                                                       : QStringList();
    return TSQLiteFieldParams::KeyClause(columns, keyParams, collations);
}

} // namespace

// ---- Statements --------------------------------------------------------------------------------

QString TSQLiteWriteBack::FormatFieldsList(const QString &Value)
{
    QStringList items = ListItems(Value);
    for (QString &item : items)
        item = QuoteName(item);
    return items.join(QStringLiteral(", "));
}

QString TSQLiteWriteBack::KeyWhere(TDLDataSet *DataSet, const QString &TableName, TParams &KeyParams)
{
    if (!DataSet || DataSet->OriginKeyFieldNames().isEmpty())
        return QString();
    TSQLiteFieldParams::AddOldFieldParams(DataSet, DataSet->KeyFieldNames(), KeyParams);
    return KeyClause(*FDatabase, TableName, ListItems(DataSet->OriginKeyFieldNames()), KeyParams);
}

QString TSQLiteWriteBack::GetKeyWhereClause(TDLDataSet *DataSet)
{
    TParams keyParams;
    return KeyWhereClause(DataSet, keyParams);
}

namespace {

// A text parameter in place of a wide one when the type mappings have no wide text type.
void AdjustTextParam(const TDLSQLiteDatabase &db, const TField *field, TParam *param)
{
    if (param->IsNull() || db.SupportsDataType(param->DataType))
        return;
    if (param->DataType == ftWideString || param->DataType == ftWideMemo) {
        param->DataType = ftString;
        // Text given by its bytes stays them: read as a string it would lose what does not decode.
        if (param->GetValue().type() != Value::Type::RawText)
            param->SetValue(Value(field->AsString()));
    }
}

// Whether a column of this affinity keeps the parameter's value as the connection binds it
// (SQLite turns a number into text in a TEXT column, an integral REAL into an INTEGER in an
// INTEGER or NUMERIC one, text that reads as a number into that number), and the record holds
// exactly that value: what reading the row again would load. Types bound through a text of
// their own making (dates, times, GUIDs) are not judged.
bool KeptAsBound(TColumnAffinity affinity, const TParam &param, const Value &held)
{
    using T = Value::Type;
    using A = TColumnAffinity;
    if (param.IsNull())
        return held.isNull();
    const Value &v = param.GetValue();
    switch (param.DataType) {
    case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo: {
        // A lone surrogate does not survive the file's encoding; bytes that are no UTF-8 are
        // kept by a record only as read from the file.
        const QString text = v.toString();
        return (affinity == A::Text || affinity == A::Blob) && held.type() == T::String && v.type() != T::RawText
               && text.isValidUtf16()
               && held.toString() == text;
    }
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord: case ftShortint: case ftByte:
    case ftLargeint: case ftBoolean: {
        const qint64 n = param.DataType == ftBoolean ? (v.toBool() ? 1 : 0) : v.toInt64();
        return affinity != A::Text && affinity != A::Real && held.type() == T::Int64 && held.toInt64() == n;
    }
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle: {
        // NaN is stored as NULL; a negative zero may come back as zero.
        const double d = v.toDouble();
        if (!std::isfinite(d) || (d == 0 && std::signbit(d)))
            return false;
        const bool kept = affinity == A::Real || affinity == A::Blob || (affinity != A::Text && d != std::trunc(d));
        if (!kept || held.type() != T::Double)
            return false;
        const double h = held.toDouble();
        return std::memcmp(&h, &d, sizeof d) == 0;
    }
    case ftVarBytes: case ftBlob: case ftGraphic:
        return v.type() == T::Bytes && held.type() == T::Bytes && held.toBytes() == v.toBytes();
    default:
        return false;
    }
}

ESQLiteException WriteError(TDLSQLiteDatabase &db, const QString &message, const QString &sql)
{
    ESQLiteException e = db.CreateError(message, false);
    db.AddExceptionDetails(e, sql, nullptr);
    return e;
}

// What a statement on one row wrote, judged after it ran. A table counts the rows the
// statement itself changed: none means the row was not found (an update or delete whose row
// was changed or deleted meanwhile) or that the table ignored it (an insert hitting ON
// CONFLICT IGNORE or a trigger's RAISE(IGNORE)); reporting success would let the user believe
// the edit was saved. A view's INSTEAD OF triggers never count as changed rows: there, only
// the change of the connection's total tells whether the triggers did anything.
void CheckRowWritten(TDLSQLiteDatabase &db, const QString &tableName, const QString &sql, int totalBefore,
                     bool insert)
{
    const int changes = db.GetChanges();
    if (changes == 1)
        return;
    if (changes == 0 && db.ViewExists(tableName)) {
        if (db.GetTotalChanges() != totalBefore)
            return;
        throw WriteError(db, QStringLiteral("Nothing was saved: the triggers of the view changed no row."), sql);
    }
    if (changes > 1)
        throw WriteError(db, QStringLiteral("%1 rows were changed instead of one.").arg(changes), sql);
    if (insert)
        throw WriteError(db, QStringLiteral("The record was not inserted: the table or one of its triggers ignored it."), sql);
    throw WriteError(db, QStringLiteral("The record was not found: it was changed or deleted meanwhile."), sql);
}

// The dataset as ISQLiteActualValues, found again only when another object or another class
// posts.
ISQLiteActualValues *ActualValuesOf(TKeptInsert &kept, TDataSet *dataSet)
{
    const std::type_info *type = dataSet ? &typeid(*dataSet) : nullptr;
    if (kept.CastDataSet != dataSet || kept.CastType != type) {
        kept.ActualValues = dynamic_cast<ISQLiteActualValues *>(dataSet);
        kept.CastDataSet = dataSet;
        kept.CastType = type;
    }
    return kept.ActualValues;
}

// The columns of an INSERT with the parameters of their values, written into what the
// connection keeps of the insert before: a post into the same table with the same fields
// reuses its column names, its text and its parameter objects.
class TInsertColumns
{
public:
    TInsertColumns(const TDLSQLiteDatabase &db, TDataSet *dataSet, TKeptInsert &kept)
        : FDatabase(db), FSource(ActualValuesOf(kept, dataSet)), FKept(kept)
    {
    }

    // The values stay with the statement no longer than it runs: a large blob is not kept
    // alive by the parameters until the next post.
    ~TInsertColumns()
    {
        for (const auto &p : FKept.Params)
            p->Clear();
    }

    // Origin: what names the column, empty where the field's name does.
    void Add(const TField *field, const QString &origin)
    {
        TParam *p = column(field, origin);
        TSQLiteWriteBack::AssignParamFromField(field, FSource, p);
        AdjustTextParam(FDatabase, field, p);
    }

    // The column of the field given Actual, as the field's actual value would give it.
    void Add(const TField *field, const Value &actual)
    {
        TParam *p = column(field, field->Origin());
        p->DataType = TSQLiteWriteBack::VariantToFieldType(actual);
        p->SetValue(actual);
        p->Size = field->DataSize();
        if (!p->IsNull() && !FDatabase.SupportsDataType(p->DataType)
            && (p->DataType == ftWideString || p->DataType == ftWideMemo))
            p->DataType = ftString;
    }

    const TParam &LastParam() const { return *FKept.Params[FCount - 1]; }

    // Cuts what a longer record before this one left; true when the columns are those of the
    // insert before, so that its text holds.
    bool Finish()
    {
        if (FCount != FKept.Columns.size())
            FChanged = true;
        FKept.Columns.resize(FCount);
        FKept.Sources.resize(size_t(FCount));
        FKept.Params.Truncate(FCount);
        return !FChanged;
    }

private:
    // The parameter of the field's column, the column named as the insert before named it where
    // the field stands where it stood then.
    TParam *column(const TField *field, const QString &origin)
    {
        const QString &name = field->FieldName();
        const auto n = size_t(FCount);
        if (n < FKept.Sources.size() && FKept.Sources[n].Origin == origin && FKept.Sources[n].FieldName == name) {
            // The column this field named the last time.
        } else {
            FChanged = true;
            FKept.Sources.resize(std::max(FKept.Sources.size(), n + 1));
            FKept.Sources[n] = {origin, name};
            const QString column = origin.isEmpty() ? name : SourceColumnName(field);
            if (FCount < FKept.Columns.size())
                FKept.Columns[FCount] = column;
            else
                FKept.Columns << column;
        }
        TParam *p = FCount < FKept.Params.Count() ? FKept.Params[FCount] : FKept.Params.CreateParam(ftUnknown, QString());
        ++FCount;
        return p;
    }

    const TDLSQLiteDatabase &FDatabase;
    ISQLiteActualValues *FSource;
    TKeptInsert &FKept;
    int FCount = 0;
    bool FChanged = false;
};

QString InsertText(const QString &tableName, QStringList columns)
{
    for (QString &column : columns)
        column = QuoteName(column);
    QStringList marks;
    marks.reserve(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("insert into %1(%2) values(%3)")
        .arg(QuoteQualifiedName(tableName), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// Update and delete name their row by its key; without one they cannot.
void RequireKey(const QString &where)
{
    if (where.isEmpty())
        throw EDatabaseError(QStringLiteral("Cannot update a read-only dataset"));
}

// Works out the columns of the row as read that an update or delete compares into Kept, then
// takes their values from Source. The columns and their conditions are worked out again only
// when the fields did not stay the same since the post before; Generations numbers each time.
void KeepRowAsRead(TKeptAsRead &kept, quint64 &generations, TDLDataSet *DataSet, const QString &TableName,
                   ISQLiteActualValues *source)
{
    const TFields &all = DataSet->Fields();
    bool same = kept.DataSet == DataSet && kept.TableName == TableName && kept.KeyNames == DataSet->KeyFieldNames()
                && kept.Sources.size() == size_t(all.Count());
    for (int i = 0; same && i < all.Count(); ++i) {
        const TField *field = all[i];
        same = kept.Sources[size_t(i)].Field == field && kept.Sources[size_t(i)].Origin == field->Origin()
               && kept.Sources[size_t(i)].FieldName == field->FieldName() && kept.Sources[size_t(i)].Data == IsDataField(field);
    }
    if (!same) {
        kept = {};
        kept.Generation = ++generations;
        kept.DataSet = DataSet;
        kept.TableName = TableName;
        kept.KeyNames = DataSet->KeyFieldNames();
        QStringList keyNames;
        SplitIdentifierList(kept.KeyNames, keyNames, u';');
        for (const QString &name : keyNames)
            kept.KeyFields.push_back(DataSet->FieldByName(name));
        for (const auto &field : all) {
            kept.Sources.push_back({field.get(), field->Origin(), field->FieldName(), IsDataField(field.get())});
            const QString &origin = field->Origin();
            // A field without an origin is no column of the table (an expression, a hidden
            // rowid that is the key already).
            if (!IsDataField(field.get()) || origin.isEmpty()
                || std::any_of(keyNames.begin(), keyNames.end(),
                               [&](const QString &k) { return SameTextAscii(k, field->FieldName()); }))
                continue;
            kept.Fields.push_back(field.get());
            kept.Conditions << QStringLiteral(" and ") + QuoteName(SourceColumnName(field.get())) + QStringLiteral(" is ?");
        }
    }
    source->GetWholeOldValues(kept.Fields, kept.Values);
}

bool AnyNull(const TParams &params)
{
    return std::any_of(params.begin(), params.end(), [](const auto &p) { return p->IsNull(); });
}


} // namespace

// ---- Statements -------------------------------------------------------------------------

void TSQLiteWriteBack::ExecuteWriteStatement(const QString &SQL, const TParams &Params)
{
    TStatementInfo info;
    TSQLiteSQLHandle *handle = F->PreparedWriteStatement(*FDatabase, SQL, info);
    if (handle)
        FDatabase->ExecuteKept(handle, info, Params);
    else
        FDatabase->Execute(SQL, Params);
}

void TSQLiteWriteBack::KeepColumns(TDLDataSet *DataSet, const QString &TableName, const TTableFacts &Facts)
{
    auto &kept = State().KeptColumns;
    const TFields &all = DataSet->Fields();
    bool same = kept.DataSet == DataSet && kept.TableName == TableName && kept.Sources.size() == size_t(all.Count());
    for (int i = 0; same && i < all.Count(); ++i) {
        const TField *field = all[i];
        const auto &source = kept.Sources[size_t(i)];
        same = source.Field == field && source.Origin == field->Origin() && source.FieldName == field->FieldName()
               && source.Data == IsDataField(field);
    }
    if (same)
        return;
    kept.DataSet = DataSet;
    kept.TableName = TableName;
    kept.Sources.clear();
    kept.Columns.assign(size_t(all.Count()), std::nullopt);
    kept.Shared.assign(size_t(all.Count()), false);
    kept.RowID.assign(size_t(all.Count()), false);
    QHash<QString, int> firstField;
    for (int i = 0; i < all.Count(); ++i) {
        const TField *field = all[i];
        kept.Sources.push_back({field, field->Origin(), field->FieldName(), IsDataField(field)});
        if (!IsDataField(field))
            continue;
        const QString column = LowerCaseAscii(SourceColumnName(field));
        const auto found = Facts.Columns.constFind(column);
        if (found != Facts.Columns.constEnd())
            kept.Columns[size_t(i)] = *found;
        else
            kept.RowID[size_t(i)] = FDatabase->IsRowIDField(TableName, SourceColumnName(field));
        // A column shown twice: a post writes it through one field and the other still shows
        // the value before.
        const auto first = firstField.constFind(column);
        if (first == firstField.constEnd()) {
            firstField.insert(column, i);
        } else {
            kept.Shared[size_t(i)] = true;
            kept.Shared[size_t(*first)] = true;
        }
    }
}

bool TSQLiteWriteBack::HoldsAsWritten(const TState &State, int FieldIndex, const TField *Field, const TParam &Param,
                                      ISQLiteActualValues *Source, bool Insert)
{
    if (!Source)
        return false;
    const auto &kept = State.KeptColumns;
    const auto &column = kept.Columns[size_t(FieldIndex)];
    if (!column || kept.Shared[size_t(FieldIndex)])
        return false;
    // An update of the key moves the row, its rowid with it. NULL lets SQLite choose: a new
    // rowid, or the default that ON CONFLICT REPLACE puts in a NOT NULL column.
    if (column->Key ? !Insert || Param.IsNull() : column->NotNull && Param.IsNull())
        return false;
    return KeptAsBound(column->Affinity, Param, Source->GetActualValue(Field));
}

void TSQLiteWriteBack::PerformUpdate(TDLDataSet *DataSet, const QString &TableName)
{
    FOtherRowsChanged = false;
    FRecordHoldsRow = false;
    FEditDropped = false;
    const QString &originKeyNames = DataSet->OriginKeyFieldNames();
    if (originKeyNames.isEmpty())
        RequireKey(QString());

    const bool replacesRows = TableFacts(TableName).ReplacesRows;
    const TTableFacts *facts = FJudgesPostedRow ? &TableFacts(TableName) : nullptr;
    ISQLiteActualValues *source = ActualValuesOf(State().KeptInsert, DataSet);
    bool holds = facts && facts->Plain && source;
    if (holds)
        KeepColumns(DataSet, TableName, *facts);
    // A key names a row, not the row the user read: once that row is deleted another may take
    // its rowid (a new row, or every row after a VACUUM), from this connection or another.
    // Matching the other columns as they were read as well finds no row then, and the post
    // says the record changed instead of overwriting a stranger's row. A view's key is every
    // column already.
    const bool asRead = source && !IsView(TableName);
    TState &state = State();
    if (asRead)
        KeepRowAsRead(state.KeptAsRead, state.AsReadGenerations, DataSet, TableName, source);
    const TKeptAsRead &read = state.KeptAsRead;
    TKeptUpdate &kept = state.KeptUpdate;
    // The text of the update before holds for one made of the same fields, key and columns
    // compared; anything else writes it anew.
    bool same = asRead && kept.Valid && kept.AsReadGeneration == read.Generation && kept.OriginKeyNames == originKeyNames;

    TParams params = std::move(kept.Params);
    TParams keyParams = std::move(kept.KeyParams);
    const auto giveBack = qScopeGuard([&] {
        // The values stay with the statement no longer than it runs.
        for (const auto &p : params)
            p->Clear();
        for (const auto &p : keyParams)
            p->Clear();
        kept.Params = std::move(params);
        kept.KeyParams = std::move(keyParams);
    });
    const auto param = [](TParams &list, int n) {
        return n < list.Count() ? list[n] : list.CreateParam(ftUnknown, QString());
    };

    // The key as it was read (old values), by the fields the row as read found for it.
    if (asRead) {
        int n = 0;
        for (const TField *field : read.KeyFields)
            AssignParamFromOldValue(field, source, param(keyParams, n++));
        keyParams.Truncate(n);
    } else {
        QStringList keyNames;
        SplitIdentifierList(DataSet->KeyFieldNames(), keyNames, u';');
        int n = 0;
        for (const QString &name : keyNames) {
            const TField *field = DataSet->FieldByName(name);
            AssignParamFromOldValue(field, param(keyParams, n++));
        }
        keyParams.Truncate(n);
    }
    bool keyHoldsNull = false;
    for (int i = 0; i < keyParams.Count(); ++i) {
        const bool isNull = keyParams[i]->IsNull();
        keyHoldsNull = keyHoldsNull || isNull;
        same = same && size_t(i) < kept.NullKeys.size() && kept.NullKeys[size_t(i)] == isNull;
    }
    same = same && kept.NullKeys.size() == size_t(keyParams.Count());

    TDLRecData *record = DataSet->GetActiveRecData();
    const TFields &fields = DataSet->Fields();
    int written = 0;
    for (int i = 0; i < fields.Count(); ++i) {
        TField *field = fields[i];
        if (!IsDataField(field) || !record || !record->GetModified(field))
            continue;
        same = same && size_t(written) < kept.Written.size() && kept.Written[size_t(written)] == i;
        TParam *p = param(params, written++);
        if (source)
            AssignParamFromField(field, source, p);
        else
            AssignParamFromField(field, p);
        const TFieldType type = field->DataType();
        if (!FDatabase->SupportsDataType(type) && (type == ftWideString || type == ftWideMemo) && !p->IsNull()
            && p->GetValue().type() != Value::Type::RawText)
            p->SetValue(Value(field->AsString()));
        holds = holds && HoldsAsWritten(State(), i, field, *p, source, false);
    }
    if (written == 0)
        return;
    same = same && kept.Written.size() == size_t(written);

    // The key's values and then those of the columns compared, after the assignments.
    int n = written;
    for (const auto &k : keyParams) {
        TParam *p = param(params, n++);
        p->DataType = k->DataType;
        p->Size = 0;
        p->SetValue(k->GetValue());
    }
    if (asRead) {
        for (size_t i = 0; i < read.Values.size(); ++i) {
            const bool compared = read.Values[i].has_value();
            same = same && i < kept.Compared.size() && kept.Compared[i] == compared;
            if (!compared)
                continue;
            TParam *p = param(params, n++);
            p->DataType = VariantToFieldType(*read.Values[i]);
            p->Size = 0;
            p->SetValue(*read.Values[i]);
        }
        same = same && kept.Compared.size() == read.Values.size();
    }
    params.Truncate(n);

    TSQLiteSQLHandle *handle = same ? state.KeptUpdateStatement(*FDatabase) : nullptr;
    if (!same) {
        kept.Valid = false;
        QString where = KeyClause(*FDatabase, TableName, ListItems(originKeyNames), keyParams);
        RequireKey(where);
        QStringList assignments;
        kept.Written.clear();
        for (int i = 0; i < fields.Count(); ++i) {
            TField *field = fields[i];
            if (!IsDataField(field) || !record || !record->GetModified(field))
                continue;
            kept.Written.push_back(i);
            assignments << QuoteName(SourceColumnName(field)) + QStringLiteral(" = ?");
        }
        kept.Compared.clear();
        if (asRead)
            for (size_t i = 0; i < read.Values.size(); ++i) {
                kept.Compared.push_back(read.Values[i].has_value());
                if (read.Values[i])
                    where += read.Conditions.at(qsizetype(i));
            }
        kept.NullKeys.clear();
        for (const auto &k : keyParams)
            kept.NullKeys.push_back(k->IsNull());
        kept.SQL = QStringLiteral("update %1 set ").arg(QuoteQualifiedName(TableName))
                   + assignments.join(QStringLiteral(", ")) + u' ' + where;
        kept.Where = where;
        kept.OriginKeyNames = originKeyNames;
        kept.AsReadGeneration = read.Generation;
        kept.Handle = nullptr;
    }
    // Copies: a handler run by the statement may post an update of its own.
    const QString sql = kept.SQL;
    const QString where = kept.Where;
    if (!handle) {
        handle = state.PreparedWriteStatement(*FDatabase, sql, kept.Info);
        kept.Handle = handle;
        kept.Valid = asRead && handle;
    }
    const TStatementInfo info = kept.Info;

    // What the key clause binds with the columns compared: asked for a key that cannot tell
    // one row by itself only.
    const bool view = IsView(TableName);
    TParams whereParams;
    if (keyHoldsNull || view) {
        for (int i = written; i < params.Count(); ++i) {
            TParam *p = whereParams.CreateParam(params[i]->DataType, QString());
            p->SetValue(params[i]->GetValue());
        }
        RequireOneRow(TableName, where, whereParams, sql, keyHoldsNull);
    }
    const int totalBefore = FDatabase->GetTotalChanges();
    if (handle)
        FDatabase->ExecuteKept(handle, info, params);
    else
        FDatabase->Execute(sql, params);
    // Not the row as it was read: another connection changed or deleted it meanwhile (or gave
    // its key to another row), which the user sees before anything is written.
    if (asRead && !view && FDatabase->GetChanges() == 0) {
        TParams writtenParams;
        for (int i = 0; i < written; ++i) {
            TParam *p = writtenParams.CreateParam(params[i]->DataType, QString());
            p->Size = params[i]->Size;
            p->SetValue(params[i]->GetValue());
        }
        if (!ResolveChangedElsewhere(DataSet, TableName, sql, writtenParams, keyParams)) {
            FEditDropped = true;
            FRecordHoldsRow = true;
            return;
        }
        NoteOtherRowsChanged(totalBefore, replacesRows);
        return;
    }
    CheckRowWritten(*FDatabase, TableName, sql, totalBefore, false);
    NoteOtherRowsChanged(totalBefore, replacesRows);
    // The other columns matched the row as read, so the record holds the row as it is now.
    FRecordHoldsRow = holds && !FOtherRowsChanged;
    // A view's triggers may have done anything, or something else than change the row (note
    // the attempt, change another row): the row as it was read still being there tells that
    // the edit was not saved.
    if (view && ChangesAnyValue(DataSet) && CountRows(TableName, where, whereParams) > 0)
        throw WriteError(*FDatabase, QStringLiteral("Nothing was saved: the triggers of the view changed no row."), sql);
}

namespace {

// A column of a row as SQLite stores it: text that is no valid UTF-8 as its bytes.
Value StoredColumnValue(TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    switch (d.sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return Value(qint64(d.sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return Value(d.sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(d.sqlite3_column_text(stmt, column));
        const QByteArray bytes(text, d.sqlite3_column_bytes(stmt, column));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(bytes);
        if (decoder.hasError())
            return Value::rawText(bytes);
        return Value(decoded);
    }
    case SQLITE_BLOB: {
        const auto *blob = static_cast<const char *>(d.sqlite3_column_blob(stmt, column));
        return Value(QByteArray(blob, d.sqlite3_column_bytes(stmt, column)));
    }
    default:
        return Value::null();
    }
}

} // namespace

bool TSQLiteWriteBack::ResolveChangedElsewhere(TDLDataSet *DataSet, const QString &TableName, const QString &SQL,
                                               const TParams &WrittenParams, const TParams &KeyParams)
{
    const auto notFound = [&] {
        return WriteError(*FDatabase, QStringLiteral("The record was not found: it was changed or deleted meanwhile."), SQL);
    };
    const auto ask = FindService<IRowChangedElsewhere>();
    auto *source = dynamic_cast<ISQLiteActualValues *>(DataSet);
    TDLRecData *record = DataSet->GetActiveRecData();
    if (!ask || !source || !record)
        throw notFound();
    std::vector<const TField *> fields, edited;
    QStringList columns, assignments, compared;
    for (const auto &field : DataSet->Fields()) {
        if (!IsDataField(field.get()) || field->Origin().isEmpty())
            continue;
        const QString column = QuoteName(SourceColumnName(field.get()));
        fields.push_back(field.get());
        columns << column;
        if (record->GetModified(field.get())) {
            edited.push_back(field.get());
            assignments << column + QStringLiteral(" = ?");
            compared << QStringLiteral(" and ") + column + QStringLiteral(" is ?");
        }
    }
    if (edited.size() != size_t(WrittenParams.Count()))
        throw notFound();
    // The row at the key the record was read with, whatever else it holds now.
    const QString where = KeyClause(*FDatabase, TableName, ListItems(DataSet->OriginKeyFieldNames()), KeyParams);
    const QString read = QStringLiteral("select %1 from %2 ").arg(columns.join(QStringLiteral(", ")), QuoteQualifiedName(TableName))
                         + where;
    const QString update = QStringLiteral("update %1 set %2 ").arg(QuoteQualifiedName(TableName), assignments.join(QStringLiteral(", ")))
                           + where + compared.join(QString());
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    // Hands the row at the key to Take, as the statement stands on it.
    const auto readRow = [&](const std::function<void(sqlite3_stmt *)> &Take) {
        const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
        sqlite3_stmt *stmt = FDatabase->PrepareChecked(read);
        const auto finalize = qScopeGuard([&] { d.sqlite3_finalize(stmt); });
        FDatabase->CheckResult(TDLSQLiteDatabase::BindParamValues(d, stmt, KeyParams), read);
        const int rc = d.sqlite3_step(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            FDatabase->CheckResult(rc, read);
        if (rc != SQLITE_ROW)
            throw notFound();
        Take(stmt);
    };
    for (;;) {
        std::vector<Value> now;
        readRow([&](sqlite3_stmt *stmt) {
            for (int i = 0; i < int(fields.size()); ++i)
                now.push_back(StoredColumnValue(d, stmt, i));
        });
        TRowChangedElsewhere row;
        row.TableName = TableName;
        for (size_t i = 0; i < fields.size(); ++i) {
            const TField *field = fields[i];
            const bool isEdited = std::find(edited.begin(), edited.end(), field) != edited.end();
            row.Columns.push_back({SourceColumnName(field), StoredValueToSQLLiteral(source->GetActualOldValue(field)),
                                   StoredValueToSQLLiteral(now[i]),
                                   isEdited ? StoredValueToSQLLiteral(source->GetActualValue(field)) : QString(), isEdited});
        }
        switch (ask->Ask(row)) {
        case TRowChangeChoice::KeepEditing:
            throw EDatabaseError(QStringLiteral("The edit was not saved: another program changed the row after it was read."));
        case TRowChangeChoice::Drop:
            // The record shows the row as it is now, as if read again.
            readRow([&](sqlite3_stmt *stmt) { TSQLiteRecordLoader(FDatabase).LoadColumnsIntoRecord(stmt, record, fields); });
            return false;
        case TRowChangeChoice::Apply:
            break;
        }
        // Only the columns edited are written, and only while they still hold what the user
        // was shown: a value another program gave them since is shown before it is written over.
        TParams params;
        const auto add = [&](const TParam *from) {
            TParam *p = params.CreateParam(from->DataType, QString());
            p->Size = from->Size;
            p->SetValue(from->GetValue());
        };
        for (const auto &p : WrittenParams)
            add(p.get());
        for (const auto &p : KeyParams)
            add(p.get());
        for (const TField *field : edited) {
            const Value &v = now[size_t(std::find(fields.begin(), fields.end(), field) - fields.begin())];
            TParam *p = params.CreateParam(VariantToFieldType(v), QString());
            p->SetValue(v);
        }
        FDatabase->Execute(update, params);
        if (FDatabase->GetChanges() == 1)
            return true;
        if (FDatabase->GetChanges() > 1)
            throw WriteError(*FDatabase, QStringLiteral("%1 rows were changed instead of one.").arg(FDatabase->GetChanges()),
                             update);
    }
}

bool TSQLiteWriteBack::ChangesAnyValue(TDLDataSet *DataSet)
{
    auto *source = dynamic_cast<ISQLiteActualValues *>(DataSet);
    TDLRecData *record = DataSet->GetActiveRecData();
    if (!source || !record)
        return true;
    for (const auto &field : DataSet->Fields()) {
        if (!IsDataField(field.get()) || !record->GetModified(field.get()))
            continue;
        const Value now = source->GetActualValue(field.get());
        const Value before = source->GetActualOldValue(field.get());
        if (now.type() != before.type() || !(now == before))
            return true;
    }
    return false;
}

void TSQLiteWriteBack::PerformDelete(TDLDataSet *DataSet, const QString &TableName)
{
    FOtherRowsChanged = false;
    TParams keyParams;
    QString where = KeyWhere(DataSet, TableName, keyParams);
    RequireKey(where);
    const bool keyHoldsNull = AnyNull(keyParams);
    AddRowAsRead(DataSet, TableName, where, keyParams);
    const QString sql = QStringLiteral("delete from %1 %2").arg(QuoteQualifiedName(TableName), where);
    RequireOneRow(TableName, where, keyParams, sql, keyHoldsNull);
    const int totalBefore = FDatabase->GetTotalChanges();
    ExecuteWriteStatement(sql, keyParams);
    CheckRowWritten(*FDatabase, TableName, sql, totalBefore, false);
    // A delete makes no conflict.
    FOtherRowsChanged = FDatabase->GetTotalChanges() - totalBefore > std::max(FDatabase->GetChanges(), 1);
}

TSQLiteWriteBack::TRowAsRead TSQLiteWriteBack::RowAsRead(TDLDataSet *DataSet, const QString &TableName)
{
    TRowAsRead row;
    row.TableName = TableName;
    row.OriginKeyNames = DataSet ? DataSet->OriginKeyFieldNames() : QString();
    RequireKey(row.OriginKeyNames);
    // The key as KeyWhere takes it, the other columns as AddRowAsRead does.
    TParams keyParams;
    TSQLiteFieldParams::AddOldFieldParams(DataSet, DataSet->KeyFieldNames(), keyParams);
    row.Key.reserve(size_t(keyParams.Count()));
    for (const auto &p : keyParams)
        row.Key.push_back({p->DataType, p->GetValue()});
    ISQLiteActualValues *source = ActualValuesOf(State().KeptInsert, DataSet);
    if (!source || IsView(TableName))
        return row;
    TState &state = State();
    KeepRowAsRead(state.KeptAsRead, state.AsReadGenerations, DataSet, TableName, source);
    row.Conditions = state.KeptAsRead.Conditions;
    row.Columns = state.KeptAsRead.Values;
    return row;
}

bool TSQLiteWriteBack::HoldsRowAsRead(const TRowAsRead &Row)
{
    TKeptCheck &kept = State().KeptCheck;
    bool same = kept.Valid && kept.TableName == Row.TableName && kept.OriginKeyNames == Row.OriginKeyNames
                && kept.NullKeys.size() == Row.Key.size() && kept.Conditions == Row.Conditions
                && kept.Compared.size() == Row.Columns.size();
    for (size_t i = 0; same && i < Row.Key.size(); ++i)
        same = kept.NullKeys[i] == Row.Key[i].V.isEmpty();
    for (size_t i = 0; same && i < Row.Columns.size(); ++i)
        same = kept.Compared[i] == Row.Columns[i].has_value();
    TParams &params = kept.Params;
    const auto param = [&params](int n) { return n < params.Count() ? params[n] : params.CreateParam(ftUnknown, QString()); };
    int n = 0;
    for (const TRowAsRead::TValue &key : Row.Key) {
        TParam *p = param(n++);
        p->DataType = key.Type;
        p->SetValue(key.V);
    }
    for (const std::optional<Value> &column : Row.Columns) {
        if (!column)
            continue;
        TParam *p = param(n++);
        p->DataType = VariantToFieldType(*column);
        p->SetValue(*column);
    }
    params.Truncate(n);
    // The values stay with the statement no longer than it runs.
    const auto clear = qScopeGuard([&params] {
        for (const auto &p : params)
            p->Clear();
    });
    if (!same) {
        kept.Valid = false;
        QString where = KeyClause(*FDatabase, Row.TableName, ListItems(Row.OriginKeyNames), params);
        RequireKey(where);
        kept.NullKeys.clear();
        for (const TRowAsRead::TValue &key : Row.Key)
            kept.NullKeys.push_back(key.V.isEmpty());
        kept.Compared.clear();
        for (size_t i = 0; i < Row.Columns.size(); ++i) {
            kept.Compared.push_back(Row.Columns[i].has_value());
            if (Row.Columns[i])
                where += Row.Conditions.at(qsizetype(i));
        }
        kept.SQL = CountText(Row.TableName, where);
        kept.TableName = Row.TableName;
        kept.OriginKeyNames = Row.OriginKeyNames;
        kept.Conditions = Row.Conditions;
        kept.Valid = true;
    }
    return CountRows(kept.SQL, params) == 1;
}

bool TSQLiteWriteBack::HoldRowsAsRead(const TRowAsRead *Rows, size_t Count)
{
    if (Count == 0)
        return true;
    const TRowAsRead &head = Rows[0];
    // Every row is named by the same conditions, written once: its key's NULLs and the columns
    // compared make them, and a row that differs in these is judged apart.
    const auto sameShape = [&head](const TRowAsRead &row) {
        if (row.TableName != head.TableName || row.OriginKeyNames != head.OriginKeyNames || row.Conditions != head.Conditions
            || row.Key.size() != head.Key.size() || row.Columns.size() != head.Columns.size())
            return false;
        for (size_t i = 0; i < row.Key.size(); ++i)
            if (row.Key[i].V.isEmpty() != head.Key[i].V.isEmpty())
                return false;
        for (size_t i = 0; i < row.Columns.size(); ++i)
            if (row.Columns[i].has_value() != head.Columns[i].has_value())
                return false;
        return true;
    };
    TParams params;
    for (size_t r = 0; r < Count; ++r) {
        const TRowAsRead &row = Rows[r];
        if (!sameShape(row))
            return false;
        for (const TRowAsRead::TValue &key : row.Key) {
            TParam *p = params.CreateParam(key.Type, QString());
            p->SetValue(key.V);
        }
        for (const std::optional<Value> &column : row.Columns) {
            if (!column)
                continue;
            TParam *p = params.CreateParam(VariantToFieldType(*column), QString());
            p->SetValue(*column);
        }
    }
    QString term = KeyClause(*FDatabase, head.TableName, ListItems(head.OriginKeyNames), params);
    RequireKey(term);
    // The key's clause begins with "where ".
    term.remove(0, 6);
    for (size_t i = 0; i < head.Columns.size(); ++i)
        if (head.Columns[i])
            term += head.Conditions.at(qsizetype(i));
    term = u'(' + term + u')';
    QString count = QStringLiteral("select count(*) from %1 where ").arg(QuoteQualifiedName(head.TableName));
    count.reserve(count.size() + qsizetype(Count) * (term.size() + 4));
    for (size_t r = 0; r < Count; ++r) {
        if (r > 0)
            count += QStringLiteral(" or ");
        count += term;
    }
    return CountRows(count, params) == int(Count);
}

void TSQLiteWriteBack::NoteOtherRowsChanged(int TotalBefore, bool ReplacesRows)
{
    // The connection's total counts the rows of trigger programs too, the statement's own
    // count only its own rows: one row, or none for a view, whose triggers change its row.
    // Rows a REPLACE deleted count nowhere: a table whose constraints may do so may have lost
    // rows with every write.
    FOtherRowsChanged = ReplacesRows
                        || FDatabase->GetTotalChanges() - TotalBefore > std::max(FDatabase->GetChanges(), 1);
}

void TSQLiteWriteBack::AddRowAsRead(TDLDataSet *DataSet, const QString &TableName, QString &Where, TParams &KeyParams)
{
    // The same columns as an update compares (see PerformUpdate).
    ISQLiteActualValues *source = ActualValuesOf(State().KeptInsert, DataSet);
    if (!source || IsView(TableName))
        return;
    TState &state = State();
    KeepRowAsRead(state.KeptAsRead, state.AsReadGenerations, DataSet, TableName, source);
    const TKeptAsRead &kept = state.KeptAsRead;
    for (size_t i = 0; i < kept.Values.size(); ++i) {
        if (!kept.Values[i])
            continue;
        Where += kept.Conditions.at(qsizetype(i));
        TParam *p = KeyParams.CreateParam(VariantToFieldType(*kept.Values[i]), QString());
        p->SetValue(*kept.Values[i]);
    }
}

QString TSQLiteWriteBack::CountText(const QString &TableName, const QString &Where)
{
    // Two at most: enough to tell none, one and several apart.
    return QStringLiteral("select count(*) from (select 1 from %1 %2 limit 2)").arg(QuoteQualifiedName(TableName), Where);
}

int TSQLiteWriteBack::CountRows(const QString &TableName, const QString &Where, const TParams &KeyParams)
{
    return CountRows(CountText(TableName, Where), KeyParams);
}

int TSQLiteWriteBack::CountRows(const QString &count, const TParams &KeyParams)
{
    const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
    TStatementInfo info;
    TSQLiteSQLHandle *handle = State().PreparedWriteStatement(*FDatabase, count, info);
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    sqlite3_stmt *stmt = handle->Statement();
    int rows = 0;
    try {
        FDatabase->BindParams(handle, KeyParams);
        const int rc = d.sqlite3_step(stmt);
        if (rc != SQLITE_ROW)
            FDatabase->CheckResult(rc, count);
        rows = d.sqlite3_column_int(stmt, 0);
    } catch (...) {
        d.sqlite3_reset(stmt);
        throw;
    }
    d.sqlite3_reset(stmt);
    return rows;
}

void TSQLiteWriteBack::RequireOneRow(const QString &TableName, const QString &Where, const TParams &KeyParams,
                                      const QString &SQL, bool KeyHoldsNull)
{
    // A rowid, or a primary key without NULL, names one row of a table at most, whatever the
    // other columns of the row as read hold. A view's key is all its columns, which identical
    // rows share, and NULLs in a key are not unique: an update by such a key would change
    // every row that matches it.
    if (!KeyHoldsNull && !IsView(TableName))
        return;
    const int rows = CountRows(TableName, Where, KeyParams);
    if (rows == 0)
        throw WriteError(*FDatabase, QStringLiteral("The record was not found: it was changed or deleted meanwhile."), SQL);
    if (rows > 1)
        throw WriteError(*FDatabase,
                         QStringLiteral("The record cannot be told apart from other rows: its key matches more than one row."),
                         SQL);
}

void TSQLiteWriteBack::PerformInsert(TDLDataSet *DataSet, const QString &TableName, bool InsertNulls, bool *Ignored)
{
    FOtherRowsChanged = false;
    const int totalBefore = FDatabase->GetTotalChanges();
    InsertCurrentRecord(DataSet, TableName, InsertNulls);
    if (!JudgeInsert(TableName, totalBefore, Ignored)) {
        FRecordHoldsRow = false;
        return;
    }
    FRecordHoldsRow = FRecordHoldsRow && !FOtherRowsChanged;
    if (FRecordHoldsRow && FNewRowIDField)
        if (TDLRecData *record = DataSet->GetActiveRecData())
            TSQLiteRecordLoader::LoadInteger(record, FNewRowIDField, FDatabase->GetLastInsertRowID());
}

bool TSQLiteWriteBack::JudgeInsert(const QString &TableName, int TotalBefore, bool *Ignored)
{
    if (Ignored) {
        // A view's INSTEAD OF triggers never count as changed rows: only a table ignores.
        *Ignored = FDatabase->GetChanges() == 0 && !IsView(TableName);
        if (*Ignored) {
            NoteOtherRowsChanged(TotalBefore, TableFacts(TableName).ReplacesRows);
            return false;
        }
    }
    // An insert the table ignored leaves the last insert rowid to the row before: a re-read
    // by it would show that row as the new one, and the next edit would overwrite it.
    CheckRowWritten(*FDatabase, TableName, F->KeptInsert.SQL, TotalBefore, true);
    NoteOtherRowsChanged(TotalBefore, TableFacts(TableName).ReplacesRows);
    return true;
}

void TSQLiteWriteBack::InsertValues(const QString &TableName, const std::vector<const TField *> &Fields,
                                    const std::vector<Value> &Values, bool *Ignored)
{
    FOtherRowsChanged = false;
    FRecordHoldsRow = false;
    FNewRowIDField = nullptr;
    const int totalBefore = FDatabase->GetTotalChanges();
    {
        TInsertColumns columns(*FDatabase, nullptr, State().KeptInsert);
        for (size_t i = 0; i < Fields.size() && i < Values.size(); ++i)
            if (IsDataField(Fields[i]) && !Fields[i]->ReadOnly())
                columns.Add(Fields[i], Values[i]);
        ExecuteKeptInsert(TableName, columns.Finish());
    }
    JudgeInsert(TableName, totalBefore, Ignored);
}

void TSQLiteWriteBack::InsertCurrentRecord(TDLDataSet *DataSet, const QString &TableName, bool InsertNulls)
{
    const TDataSetState state = DataSet->State();
    if (state != dsEdit && state != dsInsert)
        for (const auto &field : DataSet->Fields())
            DataSet->RequestFullData(field.get());
    TDLRecData *record = DataSet->GetActiveRecData();
    TInsertColumns columns(*FDatabase, DataSet, State().KeptInsert);
    const TTableFacts *facts = FJudgesPostedRow ? &TableFacts(TableName) : nullptr;
    ISQLiteActualValues *source = facts ? ActualValuesOf(State().KeptInsert, DataSet) : nullptr;
    bool holds = facts && facts->Plain;
    if (holds)
        KeepColumns(DataSet, TableName, *facts);
    FRecordHoldsRow = false;
    FNewRowIDField = nullptr;
    const TFields &fields = DataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField *field = fields[i];
        if (!IsDataField(field))
            continue;
        // A field set to NULL is written as NULL: the column's default would be another value.
        if (!field->ReadOnly()
            && (InsertNulls || (record && (record->GetHasData(field) || record->GetModified(field))))) {
            columns.Add(field, field->Origin());
            holds = holds && HoldsAsWritten(State(), i, field, columns.LastParam(), source, true);
            continue;
        }
        // A column left out takes its default; the hidden rowid, the number SQLite gives.
        if (holds && !FNewRowIDField && State().KeptColumns.RowID[size_t(i)])
            FNewRowIDField = field;
        else
            holds = false;
    }
    ExecuteKeptInsert(TableName, columns.Finish());
    FRecordHoldsRow = holds;
}

void TSQLiteWriteBack::InsertCurrentRecord(TDataSet *DataSet, const QString &TableName, bool InsertNulls)
{
    Q_UNUSED(InsertNulls);
    FRecordHoldsRow = false;
    FNewRowIDField = nullptr;
    TInsertColumns columns(*FDatabase, DataSet, State().KeptInsert);
    for (const auto &field : DataSet->Fields())
        if (IsDataField(field.get()))
            columns.Add(field.get(), QString());
    ExecuteKeptInsert(TableName, columns.Finish());
}

bool TSQLiteWriteBack::RefreshCurrentRecord(TDLDataSet *DataSet, const QString &TableName)
{
    const TDLSQLiteDatabase::THandleTurn turn(*FDatabase);
    // The text is made of the table, each data field's origin and name, the key names and
    // which key values are NULL. Posting row after row, these are the ones of the post before:
    // compared with what was kept of it, they find its text without a key being written.
    TState &state = State();
    TKeptRefresh &kept = state.KeptRefresh;
    const QString &keyNames = DataSet->KeyFieldNames();
    const QString &originNames = DataSet->OriginKeyFieldNames();
    bool same = kept.Valid && kept.TableName == TableName && kept.KeyFieldNames == keyNames
                && kept.OriginKeyFieldNames == originNames;
    std::vector<const TField *> fields = std::move(kept.Fields);
    TParams params = std::move(kept.Params);
    bool rowIDParam = std::exchange(kept.RowIDParam, false);
    const auto giveBack = qScopeGuard([&] {
        fields.clear();
        kept.Fields = std::move(fields);
        kept.Params = std::move(params);
        kept.RowIDParam = rowIDParam;
    });
    fields.clear();
    for (const auto &field : DataSet->Fields()) {
        if (!IsDataField(field.get()))
            continue;
        const size_t n = fields.size();
        fields.push_back(field.get());
        same = same && n < kept.Sources.size() && kept.Sources[n].Origin == field->Origin()
               && kept.Sources[n].FieldName == field->FieldName();
    }
    if (fields.empty())
        return true;
    same = same && fields.size() == kept.Sources.size();
    if (!same) {
        kept.Valid = false;
        kept.TableName = TableName;
        kept.KeyFieldNames = keyNames;
        kept.OriginKeyFieldNames = originNames;
        kept.Sources.resize(fields.size());
        for (size_t i = 0; i < fields.size(); ++i)
            kept.Sources[i] = {fields[i]->Origin(), fields[i]->FieldName()};
        kept.RowIDOrigin = -1;
    }
    // Asked of an insert only: found once for the table and its key names.
    if (DataSet->State() == dsInsert && kept.RowIDOrigin < 0)
        kept.RowIDOrigin = !originNames.isEmpty() && SameQualifiedName(originNames, FDatabase->GetRowIDFieldName(TableName));

    if (DataSet->State() == dsInsert && kept.RowIDOrigin > 0) {
        // All 64 bits: a rowid above 2^31 cut to 32 would find another row, and the edits
        // that follow would land there.
        if (!rowIDParam) {
            params.Clear();
            params.CreateParam(ftLargeint, QString());
            rowIDParam = true;
        }
        params[0]->SetValue(Value(FDatabase->GetLastInsertRowID()));
    } else {
        // The current values: a key changed by the update is followed.
        params.Clear();
        rowIDParam = false;
        AddFieldParams(DataSet, keyNames, params);
    }
    if (same) {
        same = kept.NullKeys.size() == params.Count();
        for (int i = 0; same && i < params.Count(); ++i)
            same = kept.NullKeys.at(i) == params[i]->IsNull();
    }

    bool noKey = false;
    TWriteText text;
    if (same) {
        text = kept.Text;
    } else {
        kept.NullKeys.resize(params.Count());
        for (int i = 0; i < params.Count(); ++i)
            kept.NullKeys[i] = params[i]->IsNull();
        // What the statement's text is made of, unquoted: the same dataset posting again finds
        // its text without quoting and joining every name once more.
        QString &textKey = state.WriteTextKey;
        textKey.resize(0);
        textKey += u'r';
        textKey += TableName;
        for (const TField *field : fields) {
            textKey += u'\x1e';
            textKey += field->Origin();
            textKey += u'\x1f';
            textKey += field->FieldName();
        }
        textKey += u'\x1d';
        textKey += keyNames;
        textKey += u'\x1d';
        textKey += originNames;
        textKey += u'\x1d';
        for (const auto &p : params)
            textKey += p->IsNull() ? u'n' : u'v';
        text = state.WriteText(textKey, [&] {
            QStringList columns;
            for (const TField *field : fields)
                columns << QuoteName(SourceColumnName(field)) + u' ' + QuoteName(field->FieldName());
            const QStringList keyList = ListItems(keyNames);
            TWriteText made;
            QString where;
            if (keyList.size() == 1 && FDatabase->IsRowIDField(TableName, keyList.first())) {
                where = QStringLiteral("where ") + QuoteName(keyList.first()) + QStringLiteral(" = ?");
                made.RowIDKey = true;
            } else if (!originNames.isEmpty()) {
                where = KeyClause(*FDatabase, TableName, ListItems(originNames), params);
            }
            if (where.isEmpty())
                noKey = true;
            else
                made.SQL = QStringLiteral("select %1 from %2 ").arg(columns.join(QStringLiteral(", ")), QuoteQualifiedName(TableName))
                           + where;
            return made;
        });
        kept.Text = text;
        kept.Valid = !text.SQL.isEmpty();
    }
    if (noKey || text.SQL.isEmpty())
        return true;
    const QString &sql = text.SQL;
    const bool rowidKey = text.RowIDKey;
    // An update of the INTEGER PRIMARY KEY column gave the row that number as its rowid:
    // found by the old rowid, the record would keep it, and the next edit would miss.
    if (rowidKey && DataSet->State() == dsEdit && params.Count() == 1)
        if (const TField *alias = ModifiedRowIDAlias(DataSet, TableName); alias && !alias->IsNull())
            params[0]->SetValue(Value(alias->AsLargeInt()));

    TStatementInfo info;
    TSQLiteSQLHandle *handle = state.PreparedWriteStatement(*FDatabase, sql, info);
    if (!handle)
        return false;
    TSQLite3Driver &d = *FDatabase->SQLite3Driver();
    sqlite3_stmt *stmt = handle->Statement();
    bool found = false;
    try {
        FDatabase->BindParams(handle, params);
        FDatabase->BeforeStatementExecute(info, sql);
        const int rc = d.sqlite3_step(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            FDatabase->CheckResult(rc, sql);
        found = rc == SQLITE_ROW;
        if (found) {
            if (TDLRecData *record = DataSet->GetActiveRecData())
                TSQLiteRecordLoader(FDatabase).LoadColumnsIntoRecord(stmt, record, fields);
            DataSet->SavePostedKeyValues();
        }
    } catch (...) {
        d.sqlite3_reset(stmt);
        throw;
    }
    d.sqlite3_reset(stmt);
    FDatabase->AfterStatementExecuted(info, sql);
    return found;
}

const TField *TSQLiteWriteBack::ModifiedRowIDAlias(TDLDataSet *DataSet, const QString &TableName)
{
    TDLRecData *record = DataSet->GetActiveRecData();
    if (!record)
        return nullptr;
    const auto modified = [&](const TField *field) { return IsDataField(field) && record->GetModified(field); };
    const auto &fields = DataSet->Fields();
    if (std::none_of(fields.begin(), fields.end(), [&](const auto &field) { return modified(field.get()); }))
        return nullptr;
    const QString alias = RowIDAliasName(TableName);
    if (alias.isEmpty())
        return nullptr;
    for (const auto &field : fields)
        if (modified(field.get()) && SameTextAscii(SourceColumnName(field.get()), alias))
            return field.get();
    return nullptr;
}

void TSQLiteWriteBack::ExecuteKeptInsert(const QString &TableName, bool ColumnsKept)
{
    TState &state = State();
    TKeptInsert &kept = state.KeptInsert;
    if (kept.Columns.isEmpty())
        throw EDatabaseError(QStringLiteral("Could not insert empty record"));
    if (!ColumnsKept || kept.SQL.isEmpty() || kept.TableName != TableName) {
        kept.SQL.clear();
        QString &textKey = state.WriteTextKey;
        textKey.resize(0);
        textKey += u'i';
        textKey += TableName;
        for (const QString &column : kept.Columns) {
            textKey += u'\x1e';
            textKey += column;
        }
        kept.SQL = state.WriteText(textKey, [&] { return TWriteText{InsertText(TableName, kept.Columns), false}; }).SQL;
        kept.TableName = TableName;
    }
    // A copy: a handler run by the statement may post an insert of its own.
    const QString sql = kept.SQL;
    ExecuteWriteStatement(sql, kept.Params);
}

void TSQLiteWriteBack::InsertDataSet(TDLDataSet *DataSet, const QString &TableName, bool InsertNulls)
{
    DataSet->First();
    while (!DataSet->Eof()) {
        InsertCurrentRecord(DataSet, TableName, InsertNulls);
        DataSet->Next();
    }
}

} // namespace vmx
