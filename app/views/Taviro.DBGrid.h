#pragma once
// The data grid of the SQL, Data and Log tabs: the framework's grid plus what needs the schema
// of the open databases and the program's value editors. A column that is the only child column
// of a foreign key of the result's single source table gets an ellipsis button that picks a
// parent value; text, memo, BLOB and picture columns of a modifiable dataset get one that opens
// the editor for the value; cells align after two settings; currency columns show the decimals
// of their declared scale.
#include "Vmx.DBGrid.DX.h"
#include "Vmx.UISettings.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vmx {
class TDLSQLiteDatabase;
class TField;
class Value;
} // namespace vmx

namespace taviro {

class TMetadataList;

// One foreign key of the grid's source table.
struct TForeignKeyData
{
    QStringList ChildColumns;
    QString ParentTable;
    QStringList ParentColumns;
};

class TSQLiteDBGrid : public vmx::TVmxDBGridDX
{
    Q_OBJECT
    Q_MOC_INCLUDE("Taviro.MetadataList.h")
    Q_PROPERTY(bool ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(vmx::uisettings::TVmxHorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(vmx::uisettings::TVmxVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(taviro::TMetadataList *MetadataList READ MetadataList WRITE SetMetadataList)
public:
    Q_INVOKABLE explicit TSQLiteDBGrid(QWidget *parent = nullptr);
    ~TSQLiteDBGrid() override;

    bool ShowEditButtons() const { return FShowEditButtons; }
    void SetShowEditButtons(bool value);
    vmx::TVmxHorzAlignment HorzAlignment() const { return FHorzAlignment; }
    void SetHorzAlignment(vmx::TVmxHorzAlignment value);
    vmx::TVmxVertAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(vmx::TVmxVertAlignment value);
    // Without a list the grid has no foreign-key columns.
    TMetadataList *MetadataList() const;
    void SetMetadataList(TMetadataList *value);

    // Loads the keys on first need after a column rebuild. A column that belongs to a key of
    // several columns is never a foreign-key column.
    bool IsForeignKeyField(vmx::TField *field);
    // Opens the picker once per single-column key on the field's column; writes the value the
    // user picked, nothing when the picker answers false.
    void PickForeignKeyValue(vmx::TField *field);
    // The picker for a foreign-key field, else the value editor that suits the field's type
    // (nothing while no value editors are registered).
    void EditFieldValue(vmx::TField *field);
    bool NeedsEditButton(int column);
    // The ellipsis button of a cell; nothing while the filter row has the focus.
    void EditButtonClick();

    // The keys as last loaded (empty before the first need).
    const std::vector<TForeignKeyData> &ForeignKeys() const { return FForeignKeys; }
    bool ForeignKeysInitialized() const { return FForeignKeysInitialized; }

    // Replaces the parent-value picker (tests); by default the modal picker runs.
    using TPicker = std::function<bool(vmx::TDLSQLiteDatabase *database, const QString &tableName, vmx::Value &value,
                                       const QString &fieldName)>;
    void SetPicker(TPicker picker) { FPicker = std::move(picker); }

protected:
    void InitColumnProperties(int column, vmx::TColumnProperties &properties) override;
    void UpdateColumns() override;
    bool IsForeignKeyColumn(int column) const override;
    void SetupView() override;

private:
    void LoadForeignKeys(vmx::TField *field);
    // The source column the field reads; empty when none.
    QString BaseColumn(vmx::TField *field) const;

    bool FShowEditButtons = false;
    std::vector<TForeignKeyData> FForeignKeys;
    bool FForeignKeysInitialized = false;
    QPointer<TMetadataList> FMetadataList;
    vmx::TVmxVertAlignment FVertAlignment = vmx::uisettings::taVDefault;
    vmx::TVmxHorzAlignment FHorzAlignment = vmx::uisettings::taDefault;
    TPicker FPicker;
};

} // namespace taviro
