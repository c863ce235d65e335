// Pictures of the program's dialogs in the light and the dark palette, so that a reviewer sees
// how they look on a desktop: taviro_dialog_shots <folder> [--dark]. Run by
// scripts/screenshot-dialogs.sh under a virtual display.
#include "ShotSupport.h"
#include "Vmx.Data.h"
#include "Vmx.Edit.h"
#include "Vmx.Exceptions.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.MessageDlg.h"
#include "Vmx.Schema.h"
#include "Vmx.SelectFields.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QWidget>

#include <cstdio>

using shots::shoot;

// Exit code 2 means the folder argument was missing, 1 that at least one picture could not be
// saved, 0 that all were written. The early return comes before the subsystems start, so there is
// nothing to finalize on that path.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<shots::TShotRun> run = shots::startShots("taviro_dialog_shots");
    if (!run)
        return 2;
    const QDir &folder = run->folder;
    const QString &suffix = run->suffix;

    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    vmx::schema::initialize();
    vmx::ui::initialize();
    bool ok = true;
    {
        // The inner block destroys the dialogs and this form before the finalize calls below it
        // run. The form itself is not shown; it only serves as the registered main form.
        QWidget mainForm;
        vmx::GetUxGuide()->SetMainForm(&mainForm);

        auto message = vmx::CreateMessageDialog(QStringLiteral("Delete record?"), vmx::TMsgDlgType::mtConfirmation,
                                                vmx::mbYes | vmx::mbNo);
        // The &= still calls shoot after an earlier failure, so one bad picture does not hold back
        // the rest. With --dark the name becomes message-dark.png, otherwise message-light.png.
        ok &= shoot(*message, folder.filePath(QStringLiteral("message") + suffix));

        vmx::TfrmPasswordInput password;
        password.CreateControls(QStringLiteral("Encryption key:"), QStringLiteral("Confirm key:"), true);
        password.SetCaption(QStringLiteral("Encrypt database"));
        password.edValue->setText(QStringLiteral("secret"));
        ok &= shoot(password, folder.filePath(QStringLiteral("password") + suffix));

        vmx::TfrmSelectFields fields;
        fields.SetCaption(QStringLiteral("Select columns to display"));
        fields.SetFields({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("created"),
                          QStringLiteral("size"), QStringLiteral("owner")},
                         {QStringLiteral("name"), QStringLiteral("size")});
        ok &= shoot(fields, folder.filePath(QStringLiteral("select-fields") + suffix));
        // mainForm is a local about to go out of scope, so the guide must let go of its address
        // first.
        vmx::GetUxGuide()->SetMainForm(nullptr);
    }
    // The exact reverse of the initialize order above; a subsystem added there belongs at the
    // mirrored place here.
    vmx::ui::finalize();
    vmx::schema::finalize();
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return ok ? 0 : 1;
}
