#pragma once
// The connection editor: an ODBC data source chosen by name (or a file data source browsed
// for), or a full connection string that the Build dialog composes from a driver and its
// KEY=value pairs. Build, load and apply are apart, so tests drive the forms without exec().
#include "Vmx.ADOConnEdit.h"
#include "Vmx.Forms.h"

class QPlainTextEdit;

namespace vmx {
class TVmxButton;
class TVmxComboBox;
class TVmxEdit;
class TVmxGroupBox;
class TVmxPanel;
class TVmxRadioButton;
} // namespace vmx

namespace taviro {

class TfrmConnEdit : public vmx::TViewForm
{
    Q_OBJECT
public:
    explicit TfrmConnEdit(QWidget *owner = nullptr);
    ~TfrmConnEdit() override;

    void Load(const vmx::TConnEditState &state);
    void Apply(vmx::TConnEditState &state) const;

    // A file data source chosen in the open dialog takes the box; a cancelled one leaves it.
    void Browse();
    // The connection string as the Build dialog composes it; a cancelled one leaves it.
    void Build();
    // File box and Browse with "Use data source name", string box and Build with the other.
    void UpdateEnabling();

    vmx::TVmxGroupBox *FSourceOfConnectionGroupBox = nullptr;
    vmx::TVmxPanel *FBottomPanel = nullptr;
    vmx::TVmxRadioButton *FUseDataSourceRadioButton = nullptr;
    vmx::TVmxPanel *FDataSourcePanel = nullptr;
    vmx::TVmxButton *FBrowseButton = nullptr;
    vmx::TVmxRadioButton *FUseConnectionStringRadioButton = nullptr;
    vmx::TVmxPanel *FConnectionStringPanel = nullptr;
    vmx::TVmxButton *FBuildButton = nullptr;
    vmx::TVmxButton *FOKButton = nullptr;
    vmx::TVmxButton *FCancelButton = nullptr;
    vmx::TVmxEdit *FConnectionStringEdit = nullptr;
    vmx::TVmxComboBox *FDataSourceComboBox = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

// Composes a connection string: a driver of the driver manager and one KEY=value per line.
class TfrmConnBuild : public vmx::TViewForm
{
    Q_OBJECT
public:
    explicit TfrmConnBuild(QWidget *owner = nullptr);

    // The DRIVER pair goes to the driver box, the others to the lines.
    void Load(const QString &connectionString, const QStringList &drivers);
    QString Result() const;

    vmx::TVmxComboBox *FDriverComboBox = nullptr;
    QPlainTextEdit *FPairsEdit = nullptr;
};

namespace conn_edit_form {
// Serves the connection editor with this form.
void initialize();
} // namespace conn_edit_form

} // namespace taviro
