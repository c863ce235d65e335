#pragma once
// The picker of a foreign-key value: every row of the parent table in a read-only, sortable
// grid, placed on the row holding the current value; OK takes the parent key of the focused row.
#include "Vmx.Forms.h"

#include <memory>

namespace vmx {
class TDataSource;
class TDLQuery;
class TDLSQLiteDatabase;
class TVmxButton;
class TVmxDBGridDX;
class TVmxPanel;
class Value;
} // namespace vmx

namespace taviro {

class TfrmTableValueSelector : public vmx::TViewForm
{
    Q_OBJECT
public:
    explicit TfrmTableValueSelector(QWidget *owner = nullptr);
    ~TfrmTableValueSelector() override;

    // TableName is the parent table as the schema model names it (schema-qualified for an
    // attached database), FieldName its key column, Value the child's value on entry. True only
    // when the user confirmed a value other than Value, which then holds it. Raises what opening
    // the parent's rows raises.
    static bool SelectTableValue(vmx::TDLSQLiteDatabase *Database, const QString &TableName, vmx::Value &Value,
                                 const QString &FieldName);

    // The steps of SelectTableValue around the modal run. Load opens the rows and stands on
    // the first row whose key equals Value (the first row when none does).
    void Load(vmx::TDLSQLiteDatabase *Database, const QString &TableName, const vmx::Value &Value,
              const QString &FieldName);
    // After OK: true when the focused row's key differs from Value, which then takes it.
    bool Apply(vmx::Value &Value) const;

    vmx::TVmxDBGridDX *DataGrid() const { return FDataGrid; }
    vmx::TDLQuery &Query() const { return *FQuery; }
    vmx::TVmxButton *OKButton() const { return FOKButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyLayout();
    Q_INVOKABLE void sortChanged(QObject *Sender);

    vmx::TVmxPanel *FPanelMain = nullptr;
    vmx::TVmxPanel *FPanelRight = nullptr;
    vmx::TVmxButton *FOKButton = nullptr;
    vmx::TVmxButton *FCancelButton = nullptr;
    vmx::TVmxDBGridDX *FDataGrid = nullptr;
    std::unique_ptr<vmx::TDataSource> FDataSource;
    std::unique_ptr<vmx::TDLQuery> FQuery;
    QString FFieldName;
};

} // namespace taviro
