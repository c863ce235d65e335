#include "Taviro.GridCommands.h"

#include "Taviro.DataSetHelper.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.DbCache.h"
#include "Taviro.GenerateRandomData.h"
#include "Taviro.GridTools.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Taviro.ValueEditors.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.DataSet.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Exceptions.h"
#include "Vmx.GridSelection.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.UI.MapFields.Intf.h"
#include "Vmx.ServiceFactory.h"

#include <QSet>

#include <utility>
#include <vector>

using namespace vmx;

namespace taviro {

namespace {

// The statement a dataset reads its rows with.
QString datasetSQL(TDataSet *dataSet)
{
    if (auto *query = dynamic_cast<TDLQuery *>(dataSet))
        return query->SQLText();
    if (auto *sql = dynamic_cast<TDLSQLDataSet *>(dataSet))
        return sql->SQLStr();
    return QString();
}

// The table a clone is written to: a table dataset's own, else the first one its statement
// reads, as an SQL name with its schema.
QString cloneTableName(TDLSQLDataSet *dataSet)
{
    if (auto *table = dynamic_cast<TDLTable *>(dataSet))
        return table->TableName();
    return TSQLiteParser::GetParser(datasetSQL(dataSet))->GetFirstTableName();
}

// Whether a copied value would make the new row fail or take what the database hands out:
// the rowid under any of its names (a shown or hidden rowid column, the INTEGER PRIMARY KEY
// alias), a generated column, and every field that cannot be written.
bool leftForTheDatabase(const TField &field, TDLSQLiteDatabase *db, const QString &table, const QSet<QString> &generated,
                        const QString &rowidAlias)
{
    if (field.ReadOnly() || field.Calculated() || IsHiddenRowIDField(&field))
        return true;
    const QString name = field.FieldName();
    if (generated.contains(name.toLower()))
        return true;
    if (!rowidAlias.isEmpty() && SameTextAscii(name, rowidAlias))
        return true;
    return db && !table.isEmpty() && db->IsRowIDField(table, name);
}

// The name the data tab remembers the table's column choice under.
QString columnsCacheTableName(const TViewModelList &tabs, TDLTable *table)
{
    for (int i = 0; i < tabs.Count(); ++i)
        if (auto *data = qobject_cast<TTaviroDataViewModel *>(tabs.Items(i)); data && &data->DataSet() == table)
            return data->ColumnsCacheTableName();
    return table->TableName();
}

} // namespace

TGridCommands::TGridCommands(TGridCommandsContext Context) : FContext(std::move(Context)) {}

IGridCommands *TGridCommands::currentGrid() const
{
    return dynamic_cast<IGridCommands *>(FContext.CurrentGrid());
}

IGridSelection *TGridCommands::currentSelection() const
{
    return dynamic_cast<IGridSelection *>(FContext.CurrentGrid());
}

bool TGridCommands::rowsMoving() const
{
    IGridCommands *grid = currentGrid();
    return grid && grid->RefusesRowCommands();
}

TDLSQLiteDatabase *TGridCommands::connectionOf(TDataSet *DataSet) const
{
    // Rows are posted through the dataset's own connection: a savepoint taken on any other
    // would not cover them.
    if (auto *sql = dynamic_cast<TDLSQLDataSet *>(DataSet); sql && sql->Database())
        return sql->Database();
    TDLSQLiteMetadata *metadata = FContext.CurrentMetadata();
    return metadata ? metadata->Database() : nullptr;
}

void TGridCommands::RecordEditor()
{
    if (rowsMoving())
        return;
    if (TDataSet *dataSet = FContext.CurrentDataSet())
        GetService<IValueEditors>()->EditRecord(dataSet);
}

void TGridCommands::GridDblClick(QObject *Sender)
{
    if (!FContext.DblClickOpensRecordEditor())
        return;
    // The sender is the grid's view; the grid is the first of its owners that is one.
    for (QObject *owner = Sender; owner; owner = owner->parent())
        if (auto *grid = dynamic_cast<IGridCommands *>(owner)) {
            if (grid->IsFilterRowFocused())
                return;
            break;
        }
    RecordEditor();
}

void TGridCommands::ToggleCellSelect()
{
    FContext.SetCellSelect(!FContext.CellSelect());
}

void TGridCommands::SetCellsToValue()
{
    IGridSelection *grid = currentSelection();
    if (!grid || rowsMoving())
        return;
    // Asked once the rows are counted: the answer is given to the command that then runs.
    grid->WhenSelectionCounted([grid, db = connectionOf(grid->GridDataSet()), ask = AskCellValue] {
        taviro::SetCellsToValue(grid, db, ask);
    });
}

void TGridCommands::SetCellsToNull()
{
    IGridSelection *grid = currentSelection();
    if (!grid || rowsMoving())
        return;
    grid->WhenSelectionCounted(
        [grid, db = connectionOf(grid->GridDataSet())] { SetCells(grid, db, Value::null()); });
}

void TGridCommands::DeleteSelectedRows()
{
    if (IGridCommands *grid = currentGrid(); grid && !grid->RefusesRowCommands())
        grid->PromptDeleteSelectedRows();
}

void TGridCommands::CopyRecords()
{
    if (IGridCommands *grid = currentGrid(); grid && !grid->RefusesRowCommands())
        grid->CopySelection(QString());
}

void TGridCommands::PasteRecords()
{
    IGridCommands *grid = currentGrid();
    if (!grid || grid->RefusesRowCommands())
        return;
    grid->SetOnMapFields([](TDataSet &source, TDataSet &dest, QStringList &sourceFields, QStringList &destFields,
                            const QString &prompt, TPasteOptions &options) {
        GetMapFields()->DataMapFields(&source, &dest, prompt, destFields, sourceFields, &options);
    });
    const qint64 inserted = grid->PasteData(QString(), true);
    if (FContext.ShowRowsAffected)
        FContext.ShowRowsAffected(inserted == 1 ? QStringLiteral("1 row pasted")
                                                : QStringLiteral("%1 rows pasted").arg(inserted));
}

void TGridCommands::ShowCustomFormatDialog()
{
    if (IGridCommands *grid = currentGrid())
        grid->ShowCustomFormatDialog();
}

void TGridCommands::SelectColumns()
{
    TDataSet *dataSet = FContext.CurrentDataSet();
    if (!dataSet || !dataSet->Active())
        return;
    IGridCommands *grid = currentGrid();
    IGridSelection *shown = currentSelection();
    const bool gridShowsDataSet = grid && shown && shown->GridDataSet() == dataSet;
    const QByteArray criteria = gridShowsDataSet ? grid->SaveFilterCriteria() : QByteArray();

    TDLSQLiteDatabase *db = connectionOf(dataSet);
    auto *table = dynamic_cast<TDLTable *>(dataSet);
    const TTaviroSettings &settings = GetSettings();
    QStringList names;
    QString keyFields;
    if (dataSet->FieldDefs().Count() > 0) {
        if (table && db) {
            db->GetFieldNamesFromTable(table->TableName(), names);
            // A column holding the rowid under its own name is the rowid already.
            if (settings.GetShowRowid() && db->GetRowIDAliasName(table->TableName()).isEmpty()) {
                const QString rowid = db->GetRowIDFieldName(table->TableName());
                if (!rowid.isEmpty())
                    names.prepend(rowid);
            }
            keyFields = db->GetKeyFieldNames(table->TableName());
        } else {
            // The columns of the statement as the user wrote it: the rowid columns the dataset
            // adds to edit through are not the user's to choose.
            std::vector<TFieldRecord> columns;
            if (db)
                db->GetFieldsFromSQL(datasetSQL(dataSet), columns);
            for (const TFieldRecord &column : columns)
                names << column.FieldName;
        }
    }
    QStringList displayNames = names;
    if (settings.GetShowRecordNumbers()) {
        names.prepend(RecordNumberFieldName());
        displayNames.prepend(QStringLiteral("RecNo"));
    }
    QStringList chosen;
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        if (TField *field = dataSet->Fields()[i]; field->Visible())
            chosen << field->FieldName();
    if (!SelectFields(names, displayNames, chosen, Localize(QStringLiteral("Select columns to display"))))
        return;

    RebuildFieldsAndOpen(*dataSet, chosen.isEmpty() ? nullptr : &chosen, keyFields,
                         chosen.isEmpty() && settings.GetShowRecordNumbers());
    if (table && db)
        GetDbCacheSettings()->GetColumnsCache()->SetColumns(db->AliasName(), columnsCacheTableName(*FContext.Tabs, table),
                                                          chosen);
    if (gridShowsDataSet) {
        try {
            grid->LoadFilterCriteria(criteria);
        } catch (const std::exception &) {
            // Criteria on a column no longer shown cannot filter anything: all rows show.
            GuardedCall([grid] { grid->ClearFilter(); });
        }
    }
}

void TGridCommands::GenerateRandomData()
{
    TDataSet *dataSet = FContext.CurrentDataSet();
    if (!dataSet)
        return;
    ExecuteGenerateRandomData(dataSet, connectionOf(dataSet), RandomDataTableName(dataSet));
}

QString TGridCommands::RandomDataTableName(TDataSet *DataSet)
{
    if (auto *table = dynamic_cast<TDLTable *>(DataSet))
        return table->TableName();
    // Kept with its schema: the same name in main is another table.
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(datasetSQL(DataSet));
    return parser->GetTableCount() == 1 ? parser->GetFirstTableName() : QString();
}

void TGridCommands::CloneRecord()
{
    IGridSelection *grid = currentSelection();
    auto *dataSet = grid ? dynamic_cast<TDLSQLDataSet *>(grid->GridDataSet()) : nullptr;
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty() || rowsMoving())
        return;
    TDLSQLiteDatabase *db = dataSet->Database();
    const QString table = cloneTableName(dataSet);
    QSet<QString> generated;
    QString rowidAlias;
    if (db && !table.isEmpty()) {
        std::vector<TFieldRecord> columns;
        db->GetSchemaFields(table, columns);
        for (const TFieldRecord &column : columns)
            if (column.Generated)
                generated.insert(column.FieldName.toLower());
        rowidAlias = db->GetRowIDAliasName(table);
    }
    // The values as stored, storage class and bytes: a field's type would convert them (a
    // number in a date column, text in a number column), and a blob the loader left out of
    // the page is loaded first.
    std::vector<std::pair<TField *, Value>> values;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *field = dataSet->Fields()[i];
        if (field->FieldKind() != fkData || leftForTheDatabase(*field, db, table, generated, rowidAlias))
            continue;
        if (!dataSet->RequestFullData(field))
            throw EDatabaseError(QStringLiteral("Could not load data for field [%1]").arg(field->FieldName()));
        values.emplace_back(field, dataSet->GetActualValue(field));
    }
    dataSet->Insert();
    for (auto &[field, value] : values)
        dataSet->SetActualValue(field, value);
}

} // namespace taviro
