// Pictures of the program's dialogs in the light and the dark palette, so that a reviewer sees
// how they look on a desktop: taviro_dialog_shots <folder> [--dark]. Run by
// scripts/screenshot-dialogs.sh under a virtual display.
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
#include <QStyleFactory>
#include <QWidget>

#include <cstdio>

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(220, 220, 220);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(38, 79, 120));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return p;
}

bool shoot(QWidget &form, const QString &file)
{
    form.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const bool saved = form.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    form.hide();
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Taviro"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: taviro_dialog_shots <folder> [--dark]\n");
        return 2;
    }
    const bool dark = args.contains(QStringLiteral("--dark"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark)
        QApplication::setPalette(darkPalette());
    const QDir folder(args[1]);
    QDir().mkpath(folder.path());
    const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");

    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    vmx::schema::initialize();
    vmx::ui::initialize();
    bool ok = true;
    {
        QWidget mainForm;
        vmx::GetUxGuide()->SetMainForm(&mainForm);

        auto message = vmx::CreateMessageDialog(QStringLiteral("Delete record?"), vmx::TMsgDlgType::mtConfirmation,
                                                vmx::mbYes | vmx::mbNo);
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
        vmx::GetUxGuide()->SetMainForm(nullptr);
    }
    vmx::ui::finalize();
    vmx::schema::finalize();
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return ok ? 0 : 1;
}
