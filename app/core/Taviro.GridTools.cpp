#include "Taviro.GridTools.h"

#include "Taviro.Tools.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Exceptions.h"
#include "Vmx.GridSelection.h"
#include "Vmx.InputQuery.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.SchemaFacts.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.WriteBack.h"
#include "Vmx.ServiceFactory.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace taviro {

namespace {

vmx::Value ToValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Nullptr:
        return vmx::Value::null();
    case QMetaType::QByteArray:
        return vmx::Value(v.toByteArray());
    case QMetaType::Int:
    case QMetaType::LongLong:
        return vmx::Value(v.toLongLong());
    case QMetaType::Double:
        return vmx::Value(v.toDouble());
    default:
        return vmx::Value(v.toString());
    }
}

// The value as the user named it: text, bytes or a number go to SQLite as they are, and the
// column's affinity decides what it keeps, as for the same literal in an insert. Converted by
// the field's type instead, bytes typed into a text column would become text with U+FFFD in
// place of what does not decode, text into a BLOB column bytes, and a number the field does
// not take would be refused where the column holds it. A dataset that is not of SQLite
// converts it as its fields do.
void AssignCell(vmx::TField *Field, const vmx::Value &Value)
{
    if (auto *dataSet = dynamic_cast<vmx::TDLSQLDataSet *>(Field->DataSet()))
        dataSet->SetActualValue(Field, Value);
    else
        Field->SetValue(Value);
}

// The value of a typed text that is one SQL literal SQLite reads otherwise than the rule for
// typed cell values: a quoted text, whose doubled quotes are one quote, and TRUE or FALSE,
// which SQLite reads as 1 and 0 (a library older than those words reads them as no literal:
// the text stays text). Null for every other text, which the rule reads.
std::optional<vmx::Value> SQLiteLiteralValue(vmx::TDLSQLiteDatabase *Database, const QString &text)
{
    const vmx::TDLSQLiteDatabase::THandleTurn turn(*Database);
    static const QRegularExpression quoted(QStringLiteral("\\A'((?:[^']|'')*)'\\z"));
    static const QRegularExpression truth(QStringLiteral("\\A(?:true|false)\\z"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The characters between the quotes are the value as they are: SQLite's own conversions
    // would read U+FFFE and U+FFFF as U+FFFD.
    if (const QRegularExpressionMatch match = quoted.match(text); match.hasMatch())
        return vmx::Value(match.captured(1).replace(QStringLiteral("''"), QStringLiteral("'")));
    if (!Database || !truth.match(text).hasMatch())
        return std::nullopt;
    vmx::TSQLite3Driver &d = *Database->SQLite3Driver();
    sqlite3_stmt *statement = nullptr;
    if (Database->PrepareStatement(QStringLiteral("select ") + text, statement) != SQLITE_OK || !statement)
        return std::nullopt;
    const auto finalize = qScopeGuard([&] { d.sqlite3_finalize(statement); });
    if (d.sqlite3_step(statement) != SQLITE_ROW || d.sqlite3_column_type(statement, 0) != SQLITE_INTEGER)
        return std::nullopt;
    return vmx::Value(qint64(d.sqlite3_column_int64(statement, 0)));
}

// The cells set by one UPDATE of the table that names the rows by their keys, as the user's own
// statement would: SQLite finds every row before it changes one, so a trigger that changes
// another selected row neither makes that row refuse the value nor hides it. The keys are
// bound as SQLite stores them and compared as the table's key compares them (its own
// collation, not the column's): a rendered text may read back as another number, and 'A' is
// another row than 'a' under a key that tells them apart. Each row is first checked as a post
// checks it: a row another connection changed, deleted or put under the same key meanwhile is
// not the row the user saw, and the command refuses it. False, with nothing written, where the
// rows cannot be named so (no key, a view, a field that is no column of the table): the caller
// then goes row by row.
bool UpdateByKeys(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QList<vmx::TBookmark> &Bookmarks,
                  const QStringList &FieldNames, const vmx::Value &Value)
{
    auto *dataSet = dynamic_cast<vmx::TDLSQLDataSet *>(DataSet);
    if (!dataSet || dataSet->Database() != Database || FieldNames.isEmpty() || Bookmarks.isEmpty())
        return false;
    const QString table = dataSet->InternalTableName();
    if (table.isEmpty() || dataSet->KeyFieldNames().isEmpty() || !Database->SchemaFacts().IsTable(table))
        return false;
    std::vector<vmx::TField *> keyFields;
    dataSet->GetFieldList(keyFields, dataSet->KeyFieldNames());
    QStringList keyColumnNames, keyColumns, assignments;
    for (const vmx::TField *field : keyFields) {
        if (!field || field->FieldKind() != vmx::fkData)
            return false;
        keyColumnNames << vmx::SourceColumnName(field);
    }
    const QStringList collations = Database->SchemaFacts().KeyCollations(table, keyColumnNames);
    for (qsizetype i = 0; i < keyColumnNames.size(); ++i)
        keyColumns << vmx::QuoteName(keyColumnNames.at(i))
                          + (collations.value(i).isEmpty() ? QString() : QStringLiteral(" collate ") + vmx::QuoteName(collations.at(i)));
    for (const QString &name : FieldNames) {
        const vmx::TField *field = dataSet->FindField(name);
        if (!field || field->FieldKind() != vmx::fkData || field->ReadOnly())
            return false;
        assignments << vmx::QuoteName(vmx::SourceColumnName(field)) + QStringLiteral(" = ?1");
    }
    // A key holding NULL names no row by itself: a post of each row tells whether it does.
    // Each row as it was read is taken on the same visit, to be judged once the rows are the
    // command's alone.
    std::vector<std::vector<vmx::Value>> keys;
    std::vector<vmx::TSQLiteWriteBack::TRowAsRead> asRead;
    keys.reserve(size_t(Bookmarks.size()));
    asRead.reserve(size_t(Bookmarks.size()));
    {
        dataSet->DisableControls();
        const auto enable = qScopeGuard([dataSet] { dataSet->EnableControls(); });
        for (const vmx::TBookmark &bookmark : Bookmarks) {
            if (!dataSet->BookmarkValid(bookmark))
                return false;
            dataSet->GotoBookmark(bookmark);
            keys.push_back(dataSet->StoredValues(keyFields));
            if (keys.back().size() != keyFields.size()
                || std::any_of(keys.back().begin(), keys.back().end(), [](const vmx::Value &v) { return v.isEmpty(); }))
                return false;
            asRead.push_back(dataSet->RecordAsRead());
        }
    }
    // No refresh may come between the rows checked and the rows changed.
    dataSet->CheckBrowseMode();
    const QString quotedTable = vmx::QuoteQualifiedName(table);
    vmx::TSQLite3Driver &d = *Database->SQLite3Driver();
    const int variables = d.sqlite3_limit ? d.sqlite3_limit(Database->Handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 999;
    // One statement as long as the library takes its parameters; past that, as few as it takes.
    const qsizetype rowsPerStatement = std::max<qsizetype>(1, (variables - 1) / qsizetype(keyFields.size()));
    // The rows are judged a batch at a time, each batch in one statement; a batch that fails is
    // judged row by row to name the row refused. Its conditions nest in one expression, which
    // SQLite allows so deep, and bind as many values as the library takes.
    const size_t valuesPerRow = keyFields.size() + (asRead.empty() ? 0 : asRead.front().Columns.size());
    const size_t rowsPerCheck = std::clamp<size_t>(size_t(variables) / std::max<size_t>(1, valuesPerRow), 1, 64);
    Database->RunInSavepoint(QStringLiteral("taviro_set_cells"), [&] {
        for (size_t i = 0; i < asRead.size(); ++i) {
            if (i % rowsPerCheck == 0
                && dataSet->TableHoldsRowsAsRead(&asRead[i], std::min(rowsPerCheck, asRead.size() - i))) {
                i += std::min(rowsPerCheck, asRead.size() - i) - 1;
                continue;
            }
            if (!dataSet->TableHoldsRowAsRead(asRead[i])) {
                QStringList named;
                for (size_t k = 0; k < keyFields.size(); ++k)
                    named << vmx::QuoteNameIfNeeded(keyFields[k]->FieldName()) + QStringLiteral(" = ")
                                 + vmx::StoredValueToSQLLiteral(keys[i][k]);
                throw vmx::EDatabaseError(
                    QStringLiteral("The record %1 was not found as it was read: it was changed or deleted "
                                   "meanwhile. No cell was set.")
                        .arg(named.join(QStringLiteral(", "))));
            }
        }
        for (qsizetype first = 0; first < qsizetype(keys.size()); first += rowsPerStatement) {
            const qsizetype last = std::min<qsizetype>(qsizetype(keys.size()), first + rowsPerStatement);
            vmx::TParams params;
            const auto bind = [&params](const vmx::Value &v) {
                vmx::TParam *p = params.CreateParam(vmx::TSQLiteFieldParams::VariantToFieldType(v), QString());
                p->SetValue(v);
            };
            bind(Value);
            // The keys take bare "?": SQLite numbers each one past the highest before it (the
            // value's ?1 in the SET clause comes first). A numbered "?N" is a named parameter to
            // SQLite, and each name read back after the compile is found by walking the list of
            // them: 30,000 keys cost their square.
            const QString one = keyFields.size() == 1 ? QStringLiteral("?")
                                                      : u'(' + QStringList(qsizetype(keyFields.size()), QStringLiteral("?")).join(u',') + u')';
            QStringList rows;
            for (qsizetype r = first; r < last; ++r) {
                for (const vmx::Value &k : keys[size_t(r)])
                    bind(k);
                rows << one;
            }
            const QString where = keyFields.size() == 1
                                      ? QStringLiteral("%1 in (%2)").arg(keyColumns.front(), rows.join(u','))
                                      : QStringLiteral("(%1) in (values %2)").arg(keyColumns.join(u','), rows.join(u','));
            Database->Execute(QStringLiteral("update %1 set %2 where %3").arg(quotedTable, assignments.join(u','), where),
                              params);
        }
    });
    return true;
}

} // namespace

void SetCells(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QList<vmx::TBookmark> &Bookmarks,
              const QStringList &FieldNames, const vmx::Value &Value)
{
    if (!DataSet || !Database)
        return;
    // The grid follows once, when the rows are read again at the end, not after every row;
    // for the same reason no posted row is read back on its own.
    struct Batch
    {
        vmx::TDataSet *dataSet;
        vmx::TDLSQLDataSet *sqlDataSet;
        bool refreshAfterPost;
        explicit Batch(vmx::TDataSet *d)
            : dataSet(d), sqlDataSet(dynamic_cast<vmx::TDLSQLDataSet *>(d)),
              refreshAfterPost(sqlDataSet && sqlDataSet->RefreshAfterPost)
        {
            dataSet->DisableControls();
            if (sqlDataSet)
                sqlDataSet->RefreshAfterPost = false;
        }
        ~Batch()
        {
            if (sqlDataSet)
                sqlDataSet->RefreshAfterPost = refreshAfterPost;
            vmx::GuardedCall([this] { dataSet->EnableControls(); });
        }
    } batch(DataSet);
    vmx::TBulkPostsScope bulk(DataSet);
    try {
        if (!UpdateByKeys(DataSet, Database, Bookmarks, FieldNames, Value)) {
            Database->RunInSavepoint(QStringLiteral("taviro_set_cells"), [&] {
                for (const vmx::TBookmark &bookmark : Bookmarks) {
                    DataSet->GotoBookmark(bookmark);
                    DataSet->Edit();
                    try {
                        for (const QString &name : FieldNames)
                            AssignCell(DataSet->FieldByName(name), Value);
                        DataSet->Post();
                    } catch (...) {
                        DataSet->Cancel();
                        throw;
                    }
                }
            });
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        vmx::GuardedCall([&] { DataSet->Refresh(); });
        std::rethrow_exception(failure);
    }
    DataSet->Refresh();
}

bool SetCellsToValue(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QList<vmx::TBookmark> &Bookmarks,
                     const QStringList &FieldNames, const std::function<bool(QString &Text)> &Ask)
{
    const QString key = QStringLiteral("LastSetCellValue");
    auto settings = vmx::KeyValueSettings();
    const QString last = settings ? settings->GetValues(key) : QString();
    QString text = last;
    const bool confirmed = Ask ? Ask(text)
                               : vmx::InputQuery(vmx::Localize(QStringLiteral("Set cells to the same value")),
                                                 vmx::Localize(QStringLiteral("Enter the value to set the cells to")) + u':',
                                                 text, last, true, false, true);
    if (!confirmed)
        return false;
    const std::optional<vmx::Value> literal = SQLiteLiteralValue(Database, text);
    SetCells(DataSet, Database, Bookmarks, FieldNames, literal ? *literal : ToValue(vmx::SQLTextToVariant(text)));
    // Kept only once the cells took it: a value the table refused is not offered again.
    if (settings)
        settings->SetValues(key, text);
    return true;
}

void SetCells(vmx::IGridSelection *Grid, vmx::TDLSQLiteDatabase *Database, const vmx::Value &Value)
{
    if (!Grid || !Grid->GridDataSet())
        return;
    SetCells(Grid->GridDataSet(), Database, Grid->GetSelectedBookmarks(), Grid->GetSelectedFieldNames(), Value);
}

bool SetCellsToValue(vmx::IGridSelection *Grid, vmx::TDLSQLiteDatabase *Database,
                     const std::function<bool(QString &Text)> &Ask)
{
    if (!Grid || !Grid->GridDataSet())
        return false;
    // The selection is read before the question: answering it must not change the cells meant.
    return SetCellsToValue(Grid->GridDataSet(), Database, Grid->GetSelectedBookmarks(), Grid->GetSelectedFieldNames(), Ask);
}

} // namespace taviro
