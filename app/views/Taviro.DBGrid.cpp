/*
 * Chooses which cells get an ellipsis button, aligns cells, and sends a button click to the
 * parent-value picker or to an editor that suits the field's type. A column rebuild drops the
 * loaded flag; the next foreign-key question then reads the keys from the schema model of the
 * dataset's own database and keeps them for later questions. Fields are matched to keys through
 * their source column, so an alias in the result does not hide a key. A click asks the foreign-key
 * question first, which also makes sure the picker finds the keys loaded.
 */
#include "Taviro.DBGrid.h"

#include "Taviro.MetadataList.h"
#include "Taviro.TableValueSelector.h"
#include "Taviro.ValueEditors.h"
#include "Vmx.DataSet.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.ImageTools.Intf.h"

namespace taviro {

using namespace vmx;

namespace {

bool isTextField(TFieldType type)
{
    return type == ftString || type == ftMemo || type == ftWideString || type == ftWideMemo;
}

} // namespace

TSQLiteDBGrid::TSQLiteDBGrid(QWidget *parent) : TVmxDBGridDX(parent)
{
    // Both arguments are dropped: a click acts on the selected field, whatever column the event
    // names.
    OnEditButtonClick = [this](QObject *, int) { EditButtonClick(); };
}

TSQLiteDBGrid::~TSQLiteDBGrid() = default;

TMetadataList *TSQLiteDBGrid::MetadataList() const
{
    return FMetadataList.data();
}

void TSQLiteDBGrid::SetMetadataList(TMetadataList *value)
{
    // Keys already loaded stay until the next column rebuild. While no list was set the flag
    // stayed false, so the next foreign-key question already uses the new one.
    FMetadataList = value;
}

void TSQLiteDBGrid::SetShowEditButtons(bool value)
{
    // An equal value returns early because UpdateColumns also makes the grid load its foreign keys
    // again.
    if (FShowEditButtons == value)
        return;
    FShowEditButtons = value;
    UpdateColumns();
}

void TSQLiteDBGrid::SetHorzAlignment(TVmxHorzAlignment value)
{
    if (FHorzAlignment == value)
        return;
    FHorzAlignment = value;
    UpdateColumns();
}

void TSQLiteDBGrid::SetVertAlignment(TVmxVertAlignment value)
{
    if (FVertAlignment == value)
        return;
    FVertAlignment = value;
    UpdateColumns();
}

void TSQLiteDBGrid::UpdateColumns()
{
    TVmxDBGridDX::UpdateColumns();
    // Only the flag drops here. The old keys stay in FForeignKeys until a load clears them, so
    // test the flag before relying on the list.
    FForeignKeysInitialized = false;
    SetupView();
}

void TSQLiteDBGrid::SetupView()
{
    TVmxDBGridDX::SetupView();
    SetEditButtonsShown(FShowEditButtons);
}

void TSQLiteDBGrid::LoadForeignKeys(TField *field)
{
    // Returns before the guard below exists, so the flag stays false and a list set later is still
    // consulted.
    if (!FMetadataList)
        return;
    // Loaded whatever happens: a failure leaves what was found before it and is not retried
    // until the next rebuild of the columns.
    struct Loaded
    {
        bool &flag;
        ~Loaded() { flag = true; }
    } loaded{FForeignKeysInitialized};
    auto *ds = dynamic_cast<TDLSQLDataSet *>(field->DataSet());
    if (!ds)
        return;
    // A dataset of another kind has left by now with the flag set and the old keys kept, which is
    // why IsForeignKeyField repeats the cast.
    FForeignKeys.clear();
    // A join of two tables, or a result without a source table, ends here with an empty key list.
    if (ds->TableInfoRecs().size() != 1)
        return;
    const TTableInfoRec &table = ds->TableInfoRecs().front();
    const QString name = QuoteObjectNameIfNeeded(table.DatabaseName, table.TableName);
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteMetadata *metadata = FMetadataList->Items(i);
        // Several databases can be open with tables of the same name; only the model of the
        // dataset's own database may answer.
        if (!metadata || static_cast<TDLSQLiteDatabase *>(metadata->Database()) != ds->Database())
            continue;
        QObject *object = nullptr;
        if (!metadata->FindObject(name, object))
            continue;
        auto *info = qobject_cast<TSQLiteTableInfo *>(object);
        if (!info)
            continue;
        // A key's parent lives in its child's schema, which the schema model leaves unnamed: a
        // parent in an attached database read by its bare name would be main's table of that name.
        const bool attached = !table.DatabaseName.isEmpty() && !SameIdentifier(table.DatabaseName, QStringLiteral("main"));
        for (int k = 0; k < info->ForeignKeys().Count(); ++k) {
            // For a source table in an attached database aux and a parent t, the key stores t
            // qualified with aux, quoted where needed; for a table in main it stores plain t.
            const TSQLiteForeignKeyInfo *key = info->ForeignKeys().Items(k);
            const QString parent = attached ? QuoteObjectNameIfNeeded(table.DatabaseName, QuoteNameIfNeeded(key->ParentTableName()))
                                            : key->ParentTableName();
            FForeignKeys.push_back({key->ChildKey(), parent, key->ParentKey()});
        }
    }
}

// Given a record with result name o and FieldName owner_id, the field o yields owner_id, the name
// that child columns of keys are compared with.
QString TSQLiteDBGrid::BaseColumn(TField *field) const
{
    auto *ds = dynamic_cast<TDLSQLDataSet *>(field->DataSet());
    if (!ds)
        return QString();
    for (const TFieldInfoRec &rec : ds->FieldInfoRecs()) {
        // The dataset names a field after its result column, renamed only when two collide.
        const QString &resultName = rec.FinalName.isEmpty() ? rec.OriginalFieldName : rec.FinalName;
        if (SameIdentifier(resultName, field->FieldName()))
            return rec.FieldName;
    }
    return QString();
}

bool TSQLiteDBGrid::IsForeignKeyField(TField *field)
{
    if (!field)
        return false;
    if (!FForeignKeysInitialized)
        LoadForeignKeys(field);
    // Without the open-database list the keys of an earlier result must not answer.
    if (!FForeignKeysInitialized || FForeignKeys.empty() || !dynamic_cast<TDLSQLDataSet *>(field->DataSet()))
        return false;
    const QString column = BaseColumn(field);
    if (column.isEmpty())
        return false;
    for (const TForeignKeyData &key : FForeignKeys)
        if (key.ChildColumns.size() == 1 && SameIdentifier(key.ChildColumns.front(), column))
            return true;
    return false;
}

bool TSQLiteDBGrid::IsForeignKeyColumn(int column) const
{
    // Asked while painting: a question that loads the keys belongs to the grid, not to a paint.
    return const_cast<TSQLiteDBGrid *>(this)->IsForeignKeyField(ColumnField(column));
}

// Reads FForeignKeys without loading it and needs a non-null field; EditFieldValue meets both
// conditions by calling IsForeignKeyField first.
void TSQLiteDBGrid::PickForeignKeyValue(TField *field)
{
    auto *ds = dynamic_cast<TDLSQLDataSet *>(field->DataSet());
    if (!ds)
        return;
    const QString column = BaseColumn(field);
    if (column.isEmpty())
        return;
    // A copy: the picker runs the event loop, in which the columns (and the keys) may be rebuilt.
    const std::vector<TForeignKeyData> keys = FForeignKeys;
    for (const TForeignKeyData &key : keys) {
        if (key.ChildColumns.size() != 1 || !SameIdentifier(key.ChildColumns.front(), column))
            continue;
        // Read inside the loop: with two keys on this column, the second picker starts from the
        // value the first one wrote.
        Value value = field->AsVariant();
        // A key that lists no parent columns hands the picker an empty name instead of taking the
        // front of an empty list.
        const QString parentColumn = key.ParentColumns.isEmpty() ? QString() : key.ParentColumns.front();
        const bool picked = FPicker ? FPicker(ds->Database(), key.ParentTable, value, parentColumn)
                                    : TfrmTableValueSelector::SelectTableValue(ds->Database(), key.ParentTable,
                                                                               value, parentColumn);
        if (picked) {
            // Edit mode is entered only after a pick, so a cancelled picker leaves the dataset's
            // state alone.
            ds->Edit();
            field->SetAsVariant(value);
        }
    }
}

void TSQLiteDBGrid::EditFieldValue(TField *field)
{
    if (!field)
        return;
    // The key wins over the type: a text column that is a foreign key opens the picker, not the
    // text editor.
    if (IsForeignKeyField(field)) {
        PickForeignKeyValue(field);
        return;
    }
    const std::shared_ptr<IValueEditors> editors = FindService<IValueEditors>();
    if (!editors)
        return;
    const TFieldType type = field->DataType();
    if (isTextField(type)) {
        editors->EditText(field);
    } else if (type == ftBlob) {
        TDataSet *ds = field->DataSet();
        // The full value is requested before the image test and the editors get the field. A row
        // still being inserted is left out.
        if (auto *dl = dynamic_cast<TDLDataSet *>(ds); dl && ds->State() != dsInsert)
            dl->RequestFullData(field);
        IImageTools *tools = GetImageTools();
        // Without image tools a BLOB goes to the BLOB editor; an ftGraphic field below gets the
        // image editor without this test.
        if (tools && tools->IsSupportedImage(field))
            editors->EditImage(field);
        else
            editors->EditBlob(field);
    } else if (type == ftGraphic) {
        editors->EditImage(field);
    }
}

bool TSQLiteDBGrid::NeedsEditButton(int column)
{
    TField *field = ColumnField(column);
    if (!field || !field->DataSet() || !field->DataSet()->CanModify())
        return false;
    const TFieldType type = field->DataType();
    // The type test comes first because the foreign-key question may have to load the schema. An
    // integer column passes only through that last question.
    if (isTextField(type) || type == ftBlob || type == ftGraphic)
        return true;
    return IsForeignKeyField(field);
}

void TSQLiteDBGrid::EditButtonClick()
{
    if (!View() || IsFilterRowFocused())
        return;
    EditFieldValue(SelectedField());
}

void TSQLiteDBGrid::InitColumnProperties(int column, TColumnProperties &properties)
{
    // The base class fills the properties first; a column without a field keeps them unchanged.
    TVmxDBGridDX::InitColumnProperties(column, properties);
    TField *field = ColumnField(column);
    if (!field)
        return;
    Qt::Alignment horizontal;
    switch (FHorzAlignment) {
    case taLeftJustify: horizontal = Qt::AlignLeft; break;
    case taRightJustify: horizontal = Qt::AlignRight; break;
    case taCenter: horizontal = Qt::AlignHCenter; break;
    // By default numeric fields align right and others left.
    case taDefault: horizontal = dynamic_cast<TNumericField *>(field) ? Qt::AlignRight : Qt::AlignLeft; break;
    }
    Qt::Alignment vertical;
    switch (FVertAlignment) {
    case taTopJustify: vertical = Qt::AlignTop; break;
    case taBottomJustify: vertical = Qt::AlignBottom; break;
    case taVCenter:
    case taVDefault: vertical = Qt::AlignVCenter; break;
    }
    properties.Alignment = horizontal | vertical;
    // A scale of 0 shows no decimals, while a negative one keeps the base class's setting.
    if (auto *currency = dynamic_cast<TDLCurrencyField *>(field); currency && currency->Scale() >= 0)
        properties.DecimalPlaces = currency->Scale();
    // With the buttons switched off, the short circuit avoids loading foreign keys here.
    properties.EditButton = FShowEditButtons && NeedsEditButton(column);
}

} // namespace taviro
