// What the connection works out about the result columns of a SELECT for the SQL datasets:
// where each column comes from, the field names and types, the rowid and key columns, the
// field definitions; and the paged reading of rows into a dataset's store.
#include "Vmx.SQLite3.Database.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLiteParser.h"

#include <QSet>

#include <algorithm>

namespace vmx {

namespace {

QString ColumnName(TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    const void *name = d.sqlite3_column_name16(stmt, column);
    return name ? QString::fromUtf16(static_cast<const char16_t *>(name)) : QString();
}

QString ColumnDeclType(TSQLite3Driver &d, sqlite3_stmt *stmt, int column)
{
    const void *type = d.sqlite3_column_decltype16(stmt, column);
    return type ? QString::fromUtf16(static_cast<const char16_t *>(type)) : QString();
}

bool ListContainsNoCase(const QStringList &list, const QString &name)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &s) { return SameTextAscii(s, name); });
}

// Makes names unique as the dataset needs them: a repeated name (letter case ignored) gets
// "_1", "_2", ... until it is free.
class TUniqueNames
{
public:
    QString Take(const QString &name)
    {
        QString result = name;
        for (int i = 1; FUsed.contains(UpperCaseAscii(result)); ++i)
            result = QStringLiteral("%1_%2").arg(name).arg(i);
        FUsed.insert(UpperCaseAscii(result));
        return result;
    }

private:
    QSet<QString> FUsed;
};

// Finalizes the statement it holds when it goes.
struct TStatementOwner
{
    TSQLite3Driver &d;
    sqlite3_stmt *stmt;
    ~TStatementOwner()
    {
        if (stmt)
            d.sqlite3_finalize(stmt);
    }
};

bool IsSizedType(TFieldType type)
{
    switch (type) {
    case ftString: case ftBCD: case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic:
    case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftWideString: case ftADT:
    case ftArray: case ftFMTBcd: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

int FieldScale(const TField *field)
{
    if (auto *f = dynamic_cast<const TDLFloatField *>(field))
        return f->Scale();
    if (auto *f = dynamic_cast<const TDLCurrencyField *>(field))
        return f->Scale();
    return -1;
}

} // namespace

// ---- Result-column analysis -----------------------------------------------------------------

void TDLSQLiteDatabase::GetFieldInfoFromSQL(const QString &SQL, TFieldInfoRecs &FieldInfoRecs,
                                            TTableInfoRecs &TableInfoRecs, TDataSet *DataSet)
{
    CheckConnected();
    TSQLite3Driver &d = *FSQLite3Driver;
    TFieldInfoRecs items;
    TSQLiteParser::GetParser(SQL)->GetFieldInfo(items, TableInfoRecs);

    const int tableCount = int(TableInfoRecs.size());
    std::vector<QString> tableNames(static_cast<size_t>(tableCount));
    std::vector<QStringList> columns(static_cast<size_t>(tableCount));
    for (int t = 0; t < tableCount; ++t) {
        const TTableInfoRec &table = TableInfoRecs[size_t(t)];
        tableNames[size_t(t)] = QuoteObjectNameIfNeeded(table.DatabaseName, table.TableName);
        GetFieldNamesFromTable(tableNames[size_t(t)], columns[size_t(t)]);
    }

    // A column written without its table belongs to the first table that has it.
    for (TFieldInfoRec &item : items) {
        if (item.TableIndex >= 0 || item.FieldName.isEmpty())
            continue;
        for (int t = 0; t < tableCount; ++t) {
            if (ListContainsNoCase(columns[size_t(t)], item.FieldName)) {
                item.TableIndex = t;
                break;
            }
        }
    }

    FieldInfoRecs.clear();
    auto addColumnsOf = [&](int t) {
        for (const QString &column : columns[size_t(t)]) {
            TFieldInfoRec rec;
            rec.TableIndex = t;
            rec.FieldName = column;
            FieldInfoRecs.push_back(rec);
        }
    };
    for (const TFieldInfoRec &item : items) {
        if (item.FieldName != u"*") {
            TFieldInfoRec rec;
            rec.TableIndex = item.TableIndex;
            rec.FieldName = item.FieldName;
            rec.FieldAlias = item.FieldAlias;
            FieldInfoRecs.push_back(rec);
        } else if (item.TableIndex >= 0 && item.TableIndex < tableCount) {
            addColumnsOf(item.TableIndex);
        } else {
            for (int t = 0; t < tableCount; ++t)
                addColumnsOf(t);
        }
    }

    {
        TStatementOwner statement{d, PrepareChecked(SQL)};
        const int count = statement.stmt ? d.sqlite3_column_count(statement.stmt) : 0;
        FieldInfoRecs.resize(size_t(count));
        TUniqueNames names;
        for (int i = 0; i < count; ++i) {
            TFieldInfoRec &rec = FieldInfoRecs[size_t(i)];
            rec.OriginalFieldName = ColumnName(d, statement.stmt, i);
            rec.FinalName = names.Take(rec.OriginalFieldName);
        }
    }

    const bool persistentFields = DataSet && DataSet->FieldCount() > 0 && !DataSet->DefaultFields();
    if (persistentFields) {
        for (int i = int(FieldInfoRecs.size()) - 1; i >= 0; --i)
            if (!DataSet->FindField(FieldInfoRecs[size_t(i)].FinalName))
                FieldInfoRecs.erase(FieldInfoRecs.begin() + i);
    }

    // The declared types come from a probe that names every column through its table; a
    // column without a table (an expression) is left out of it, so the counts differ and the
    // result counts as not traceable.
    QStringList probeItems;
    for (const TFieldInfoRec &rec : FieldInfoRecs) {
        if (rec.TableIndex < 0 || rec.TableIndex >= tableCount)
            continue;
        const TTableInfoRec &table = TableInfoRecs[size_t(rec.TableIndex)];
        // Table names come from the parser as written; a column name is the column's own.
        QString item = table.TableAlias.isEmpty() ? QuoteColumnOf(table.DatabaseName, table.TableName, rec.FieldName)
                                                  : QuoteColumnOf(QString(), table.TableAlias, rec.FieldName);
        if (!rec.FieldAlias.isEmpty())
            item += u' ' + QuoteName(rec.FieldAlias);
        probeItems.append(item);
    }
    QStringList probeTables;
    for (const TTableInfoRec &table : TableInfoRecs) {
        QString item = QuoteObjectName(table.DatabaseName, table.TableName);
        if (!table.TableAlias.isEmpty())
            item += u' ' + QuoteIdentifier(table.TableAlias);
        probeTables.append(item);
    }
    const QString probe = QStringLiteral("select ") + probeItems.join(QStringLiteral(", ")) + QStringLiteral(" from ")
                          + probeTables.join(QStringLiteral(", "));
    std::vector<QStringList> storedColumns(static_cast<size_t>(tableCount));
    std::vector<QStringList> rowIDNames(static_cast<size_t>(tableCount));
    std::vector<bool> tableRead(static_cast<size_t>(tableCount), false);
    auto readTable = [&](int t) {
        if (tableRead[size_t(t)])
            return;
        GetDataFieldNamesFromTable(tableNames[size_t(t)], storedColumns[size_t(t)]);
        GetRowIDFields(tableNames[size_t(t)], rowIDNames[size_t(t)]);
        tableRead[size_t(t)] = true;
    };
    {
        TStatementOwner statement{d, PrepareChecked(probe)};
        const int count = statement.stmt ? d.sqlite3_column_count(statement.stmt) : 0;
        if (count != int(FieldInfoRecs.size()))
            throw CreateError(QStringLiteral("Assertion failed: the result columns of %1 cannot be traced to their tables")
                                  .arg(SQL),
                              false);
        for (int i = 0; i < count; ++i) {
            TFieldInfoRec &rec = FieldInfoRecs[size_t(i)];
            rec.DeclaredType = ColumnDeclType(d, statement.stmt, i);
            int size = 0, scale = -1;
            FTypeMappings.SQLStrToDataType(rec.DeclaredType, rec.DataType, size, scale);
            const int t = rec.TableIndex;
            readTable(t);
            rec.Generated = !ListContainsNoCase(rowIDNames[size_t(t)], rec.FieldName)
                            && !ListContainsNoCase(storedColumns[size_t(t)], rec.FieldName);
        }
    }

    for (int t = 0; t < tableCount; ++t) {
        TTableInfoRec &table = TableInfoRecs[size_t(t)];
        if (ViewExists(QuoteObjectName(table.DatabaseName, table.TableName)))
            continue;
        readTable(t);
        const QStringList &rowIDs = rowIDNames[size_t(t)];
        table.RowIDIndex = -1;
        table.RowIDField = rowIDs.isEmpty() ? QString() : rowIDs.first();
        for (int i = 0; i < int(FieldInfoRecs.size()); ++i) {
            const TFieldInfoRec &rec = FieldInfoRecs[size_t(i)];
            if (rec.TableIndex == t && ListContainsNoCase(rowIDs, rec.FieldName)) {
                table.RowIDIndex = i;
                table.RowIDField = rec.FieldName;
                break;
            }
        }
    }

    for (TTableInfoRec &table : TableInfoRecs) {
        table.KeyFieldNames.clear();
        table.OriginKeyFieldNames.clear();
    }
    if (tableCount != 1 || !TSQLiteParser::GetParser(SQL)->IsSimpleSelect())
        return;
    QSet<QString> originalNames;
    for (const TFieldInfoRec &rec : FieldInfoRecs) {
        // A renamed column or two columns of one name cannot be told apart when written back.
        if (!rec.FieldAlias.isEmpty() && !SameTextAscii(rec.FieldAlias, rec.FieldName))
            return;
        const QString key = UpperCaseAscii(rec.OriginalFieldName);
        if (originalNames.contains(key))
            return;
        originalNames.insert(key);
    }
    if (persistentFields) {
        for (TFieldInfoRec &rec : FieldInfoRecs)
            if (!DataSet->FindField(rec.FieldName))
                rec.FieldName.clear();
    }
    std::vector<TIndexRecord> indexes;
    GetIndexes(tableNames[0], indexes);
    for (const TIndexRecord &index : indexes) {
        if (!index.Primary)
            continue;
        QStringList keyColumns;
        GetIndexFields(tableNames[0], index.IndexName, keyColumns);
        if (keyColumns.isEmpty())
            continue;
        QStringList keyFields, originKeyFields;
        bool complete = true;
        for (const QString &column : keyColumns) {
            const auto selected = std::find_if(FieldInfoRecs.begin(), FieldInfoRecs.end(), [&](const TFieldInfoRec &r) {
                return SameTextAscii(r.FieldName, column);
            });
            const auto byResultName = std::find_if(FieldInfoRecs.begin(), FieldInfoRecs.end(), [&](const TFieldInfoRec &r) {
                return SameTextAscii(r.OriginalFieldName, column);
            });
            if (selected == FieldInfoRecs.end() || byResultName == FieldInfoRecs.end()) {
                complete = false;
                break;
            }
            originKeyFields.append(QuoteName(column));
            keyFields.append(QuoteName(byResultName->FieldName));
        }
        if (!complete)
            continue;
        TableInfoRecs[0].KeyFieldNames = keyFields.join(u';');
        TableInfoRecs[0].OriginKeyFieldNames = originKeyFields.join(u';');
        return;
    }
}

// ---- Field definitions ----------------------------------------------------------------------

void TDLSQLiteDatabase::GetFieldRecs(TDataSet *DataSet, TSQLiteSQLHandle *SQLHandle, TFieldRecordArray &Fields)
{
    Fields.clear();
    sqlite3_stmt *stmt = SQLHandle ? SQLHandle->Statement() : nullptr;
    if (!stmt)
        return;
    TSQLite3Driver &d = *FSQLite3Driver;
    const int count = d.sqlite3_column_count(stmt);
    TUniqueNames names;
    for (int i = 0; i < count; ++i) {
        TFieldRecord r;
        r.DataType = ftWideString;
        r.FullSQLType = ColumnDeclType(d, stmt, i);
        r.OriginalFieldName = ColumnName(d, stmt, i);
        r.FieldName = names.Take(r.OriginalFieldName);
        Fields.push_back(std::move(r));
    }
    auto *sqlDataSet = dynamic_cast<TDLSQLDataSet *>(DataSet);
    const QString tableName = sqlDataSet ? sqlDataSet->FieldDefsTableName() : QString();
    if (!tableName.isEmpty()) {
        std::vector<TFieldRecord> tableColumns;
        GetFields(tableName, tableColumns);
        for (TFieldRecord &r : Fields) {
            const auto match = std::find_if(tableColumns.begin(), tableColumns.end(),
                                            [&](const TFieldRecord &c) { return c.FieldName == r.FieldName; });
            if (match != tableColumns.end())
                r.Required = match->Required;
            else
                r.Generated = true;
        }
    }
    for (TFieldRecord &r : Fields) {
        r.Scale = -1;
        const TField *field = DataSet ? DataSet->FindField(r.FieldName) : nullptr;
        if (field) {
            r.DataType = field->DataType();
            r.Size = field->Size();
            auto *floatField = dynamic_cast<const TFloatField *>(field);
            r.Precision = floatField ? floatField->Precision() : r.Size;
            r.Scale = FieldScale(field);
        } else if (!r.FullSQLType.isEmpty()) {
            QString size, scale;
            TDLTypeMappings::SplitDeclaredType(r.FullSQLType, r.SQLType, size, scale);
            FTypeMappings.SQLStrToDataType(r.FullSQLType, r.DataType, r.Size, r.Scale);
            r.Precision = r.Size;
        }
    }
}

void TDLSQLiteDatabase::InitializeFieldDefs(TSQLiteSQLHandle *SQLHandle, TDataSet *DataSet)
{
    TFieldRecordArray records;
    GetFieldRecs(DataSet, SQLHandle, records);
    TFieldDefs &defs = DataSet->FieldDefs();
    defs.Clear();
    for (const TFieldRecord &r : records) {
        auto def = std::make_unique<TSQLiteFieldDef>();
        def->Name = r.FieldName;
        def->DataType = r.DataType;
        def->Size = r.DataType == ftGuid ? 38 : IsSizedType(r.DataType) ? r.Size : 0;
        if (def->Size == 0 && def->DataType == ftString)
            def->DataType = ftMemo;
        else if (def->Size == 0 && def->DataType == ftWideString)
            def->DataType = ftWideMemo;
        def->Precision = r.Precision;
        def->Scale = r.Scale;
        def->SetRequired(r.Required);
        def->OriginalFieldName = r.OriginalFieldName;
        def->FullSQLType = r.FullSQLType;
        def->SQLType = r.SQLType;
        def->DefaultValue = r.DefaultValue;
        if (r.Generated)
            def->Attributes |= faReadonly;
        defs.AddFieldDef(std::move(def));
    }
}

void TDLSQLiteDatabase::GetFieldsFromSQL(const QString &SQL, TFieldRecordArray &Fields)
{
    CheckConnected();
    TSQLiteSQLHandle handle(SQL, this);
    Fields.clear();
    if (handle.Complete())
        return;
    Prepare(&handle);
    GetFieldRecs(nullptr, &handle, Fields);
}

void TDLSQLiteDatabase::GetDeclaredTypes(TSQLiteSQLHandle *SQLHandle, QHash<QString, QString> &DeclaredTypes)
{
    sqlite3_stmt *stmt = SQLHandle ? SQLHandle->Statement() : nullptr;
    if (!stmt)
        return;
    TSQLite3Driver &d = *FSQLite3Driver;
    const int count = d.sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i)
        DeclaredTypes.insert(ColumnName(d, stmt, i), ColumnDeclType(d, stmt, i));
}

// ---- Reading rows ---------------------------------------------------------------------------

void TDLSQLiteDatabase::LoadRecords(TDLSQLDataSet *DataSet, TSQLiteSQLHandle *SQLHandle, qint64 Offset, qint64 Limit)
{
    Q_ASSERT(DataSet && SQLHandle);
    if (TDLDataSetData *store = DataSet->RecordStore())
        store->Clear();
    sqlite3_stmt *stmt = SQLHandle->Statement();
    if (!stmt)
        return;
    TSQLite3Driver &d = *FSQLite3Driver;
    const QString sql = SQLHandle->CurrentStatement();
    const TStatementInfo info = ClassifyStatement(sql);
    BeforeStatementExecute(info, sql);
    const qint64 end = Offset + Limit;
    const TRowLayout layout = RowLayoutOf(DataSet, stmt);
    try {
        for (;;) {
            const int rc = d.sqlite3_step(stmt);
            if (rc == SQLITE_DONE) {
                DataSet->SetEofReached(true);
                break;
            }
            if (++StepCounter >= 100) {
                StepCounter = 0;
                bool goOn = true;
                DoOnProgress(goOn);
                if (!goOn) {
                    DataSet->SetAborted(true);
                    break;
                }
            }
            if (rc == SQLITE_INTERRUPT) {
                DataSet->SetAborted(true);
                break;
            }
            if (rc == SQLITE_MISUSE)
                break;
            if (rc != SQLITE_ROW) {
                // The message is read before the statement goes.
                try {
                    CheckResult(rc, sql);
                } catch (...) {
                    SQLHandle->Finalize();
                    throw;
                }
                SQLHandle->Finalize();
                break;
            }
            qint64 &stepped = SQLHandle->FLastSteppedRecNo;
            if (stepped >= Offset && stepped < end)
                LoadRowIntoRecord(DataSet, stmt, false, layout);
            ++stepped;
            if (DataSet->LastRecNo() < stepped)
                DataSet->SetLastRecNo(int(stepped));
            if (stepped >= end)
                break;
        }
    } catch (...) {
        AfterStatementExecuted(info, sql);
        SetLastLockTime();
        throw;
    }
    AfterStatementExecuted(info, sql);
    SetLastLockTime();
}

void TDLSQLiteDatabase::LoadField(TDLSQLDataSet *DataSet, const TField *Field)
{
    Q_ASSERT(DataSet && Field);
    const TFieldInfoRecs &fields = DataSet->FieldInfoRecs();
    const auto entry = std::find_if(fields.begin(), fields.end(), [&](const TFieldInfoRec &r) {
        return SameTextAscii(r.FinalName, Field->FieldName());
    });
    if (entry == fields.end() || entry->TableIndex < 0 || entry->TableIndex >= int(DataSet->TableInfoRecs().size()))
        return;
    TParams params;
    const QString where = KeyWhereClause(DataSet, params);
    if (where.isEmpty())
        return;
    const TTableInfoRec &table = DataSet->TableInfoRecs()[size_t(entry->TableIndex)];
    const QString sql = QStringLiteral("select %1 from %2 %3")
                            .arg(QuoteName(entry->FieldName), QuoteObjectName(table.DatabaseName, table.TableName),
                                 where);
    TSQLiteSQLHandle handle(sql, this);
    if (handle.Complete())
        return;
    Prepare(&handle);
    BindParams(&handle, params);
    const int rc = FSQLite3Driver->sqlite3_step(handle.Statement());
    if (rc == SQLITE_ROW) {
        if (TDLRecData *record = DataSet->GetActiveRecData()) {
            LoadColumnIntoRecord(handle.Statement(), 0, true, record, Field);
            DataSet->DataEvent(deFieldChange, Field);
        }
    } else if (rc != SQLITE_DONE) {
        CheckResult(rc, sql);
    }
}

// ---- Filters ----------------------------------------------------------------------------------

namespace {

// A field whose name is not the name of the column it reads.
bool IsRenamedColumn(const TField *field)
{
    if (field->Origin().isEmpty())
        return false;
    QString schema, table, column;
    SplitObjectName(field->Origin(), schema, table, column);
    return !SameTextAscii(column, field->FieldName());
}

bool IsClientCompared(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftGuid;
}

} // namespace

QString TDLSQLiteDatabase::FixFilterExpression(const QString &FilterExpression, TDataSet *DataSet,
                                               const QString &SourceSQL)
{
    QStringList excluded;
    if (DataSet && DataSet->FieldCount() > 0) {
        for (const auto &field : DataSet->Fields())
            if (IsClientCompared(field->DataType()) || IsRenamedColumn(field.get()))
                excluded.append(field->FieldName());
    } else if (DataSet) {
        // Closed with fields made at open: the definitions still tell the types.
        for (const auto &def : DataSet->FieldDefs())
            if (IsClientCompared(def->DataType))
                excluded.append(def->Name);
    }
    if (DataSet && DataSet->FieldCount() == 0 && DataSet->FieldDefs().Count() == 0 && !SourceSQL.isEmpty()) {
        // Without them a date column would be compared by SQLite as a text or a number.
        TFieldRecordArray columns;
        GetFieldsFromSQL(SourceSQL, columns);
        for (const TFieldRecord &column : columns)
            if (IsClientCompared(column.DataType))
                excluded.append(column.FieldName);
    }
    QString result;
    ConvertFilterExpression(FilterExpression, excluded, result);
    return result;
}

// ---- Datasets on this connection -----------------------------------------------------------

void TDLSQLiteDatabase::AddFreeNotification(TDLSQLDataSet *DataSet)
{
    if (std::find(FFreeNotifications.begin(), FFreeNotifications.end(), DataSet) == FFreeNotifications.end())
        FFreeNotifications.push_back(DataSet);
}

void TDLSQLiteDatabase::RemoveFreeNotification(TDLSQLDataSet *DataSet)
{
    FFreeNotifications.erase(std::remove(FFreeNotifications.begin(), FFreeNotifications.end(), DataSet),
                             FFreeNotifications.end());
}

void TDLSQLiteDatabase::NotifyDataSetsOfDestruction()
{
    // Each dataset closes while the connection can still finalize its statements.
    const std::vector<TDLSQLDataSet *> dataSets = std::move(FFreeNotifications);
    FFreeNotifications.clear();
    for (TDLSQLDataSet *dataSet : dataSets)
        dataSet->DatabaseDestroyed();
}

void TDLSQLiteDatabase::NotifyDataSetsOfRollback()
{
    for (TDLSQLDataSet *dataSet : FFreeNotifications)
        dataSet->TransactionRolledBack();
}

} // namespace vmx
