// The connection editor as a user meets it: the text it is given shows in the right box, OK
// returns what the boxes hold, Cancel keeps the old text, Browse takes a file data source and
// Build composes a connection string.
#include "Taviro.ConnEdit.Form.h"

#include "FakeDialogs.h"
#include "ScopedService.h"
#include "TestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Edit.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

using taviro::TfrmConnBuild;
using taviro::TfrmConnEdit;

namespace {

// Runs Act on the editor once it shows modally, then presses the button it names.
void onEditor(const std::function<void(TfrmConnEdit &)> &act, bool ok)
{
    QTimer::singleShot(0, [=] {
        auto *form = qobject_cast<TfrmConnEdit *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        act(*form);
        (ok ? form->FOKButton : form->FCancelButton)->click();
    });
}

} // namespace

TEST(ConnEditForm, ShowsTheTextAndReturnsWhatTheBoxesHold)
{
    // A file data source shows its path with its option checked; OK without a change is no change.
    QString text = QStringLiteral("FILEDSN=/srv/odbc/sales.dsn");
    onEditor(
        [](TfrmConnEdit &form) {
            EXPECT_TRUE(form.FUseDataSourceRadioButton->isChecked());
            EXPECT_EQ(form.FDataSourceComboBox->currentText(), QStringLiteral("/srv/odbc/sales.dsn"));
            EXPECT_TRUE(form.FBrowseButton->isEnabled());
            EXPECT_FALSE(form.FConnectionStringEdit->isEnabled());
            EXPECT_FALSE(form.FBuildButton->isEnabled());
        },
        true);
    EXPECT_FALSE(vmx::EditConnectionString(text));
    EXPECT_EQ(text, QStringLiteral("FILEDSN=/srv/odbc/sales.dsn"));

    // Switching to a connection string enables its box and returns it.
    onEditor(
        [](TfrmConnEdit &form) {
            form.FUseConnectionStringRadioButton->click();
            EXPECT_TRUE(form.FConnectionStringEdit->isEnabled());
            EXPECT_FALSE(form.FDataSourceComboBox->isEnabled());
            form.FConnectionStringEdit->setText(QStringLiteral("DRIVER={SQLite3};Database=/tmp/a.db"));
        },
        true);
    EXPECT_TRUE(vmx::EditConnectionString(text));
    EXPECT_EQ(text, QStringLiteral("DRIVER={SQLite3};Database=/tmp/a.db"));

    // Cancel keeps the old text whatever was typed.
    onEditor([](TfrmConnEdit &form) { form.FConnectionStringEdit->setText(QStringLiteral("DSN=Other")); }, false);
    EXPECT_FALSE(vmx::EditConnectionString(text));
    EXPECT_EQ(text, QStringLiteral("DRIVER={SQLite3};Database=/tmp/a.db"));

    // A bare name becomes a DSN; an empty data source box an empty text.
    onEditor(
        [](TfrmConnEdit &form) {
            form.FUseDataSourceRadioButton->click();
            form.FDataSourceComboBox->setCurrentText(QStringLiteral("Sales"));
        },
        true);
    EXPECT_TRUE(vmx::EditConnectionString(text));
    EXPECT_EQ(text, QStringLiteral("DSN=Sales"));
    onEditor([](TfrmConnEdit &form) { form.FDataSourceComboBox->setCurrentText(QString()); }, true);
    EXPECT_TRUE(vmx::EditConnectionString(text));
    EXPECT_EQ(text, QString());
}

TEST(ConnEditForm, BrowseTakesAFileDataSourceAndBuildComposesPairs)
{
    TfrmConnEdit form;
    vmx::TConnEditState state;
    state.Load(QStringLiteral("FILEDSN=/srv/odbc/old.dsn"));
    form.Load(state);
    auto files = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> served(files);
    files->chosen = QStringLiteral("/srv/odbc/new.dsn");
    form.Browse();
    EXPECT_EQ(files->initialDirAtExecute, QStringLiteral("/srv/odbc"));
    form.Apply(state);
    EXPECT_EQ(state.Result(), QStringLiteral("FILEDSN=/srv/odbc/new.dsn"));
    files->chosen.clear(); // cancelled: the box keeps its text
    form.Browse();
    EXPECT_EQ(form.FDataSourceComboBox->currentText(), QStringLiteral("/srv/odbc/new.dsn"));

    TfrmConnBuild build;
    build.Load(QStringLiteral("Port=5432;DRIVER={PostgreSQL Unicode};Database=shop"),
               {QStringLiteral("PostgreSQL Unicode"), QStringLiteral("SQLite3")});
    EXPECT_EQ(build.FDriverComboBox->currentText(), QStringLiteral("PostgreSQL Unicode"));
    EXPECT_EQ(build.FPairsEdit->toPlainText(), QStringLiteral("Port=5432\nDatabase=shop"));
    build.FDriverComboBox->setCurrentText(QStringLiteral("SQLite3"));
    build.FPairsEdit->setPlainText(QStringLiteral("Database=/tmp/x;y.db\n\nnot a pair"));
    EXPECT_EQ(build.Result(), QStringLiteral("DRIVER={SQLite3};Database={/tmp/x;y.db}"));
}
