// The program: explicit start-up of every subsystem in a fixed order, the main window, the event
// loop, and shut-down in reverse order.
#include "Taviro.Application.h"
#include "Taviro.Core.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.SplashScreen.h"
#include "Taviro.TerminationSignals.h"
#include "Taviro.Views.h"
#include "Vmx.Data.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"
#include "Vmx.ViewModels.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

int main(int argc, char **argv)
{
    vmx::InstallCrashHandlers();
    taviro::TTaviroApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Taviro"));
    // The program file carries no version resource: the version the title and the about box
    // show is the build's.
    QApplication::setApplicationVersion(QStringLiteral(TAVIRO_VERSION));
    vmx::SetExceptionHandler(taviro::views::ShowException);
    taviro::TTerminationSignals termination;

    int result = 1;
    std::unique_ptr<QWidget> window;
    try {
        vmx::system::initialize();
        vmx::sql::initialize();
        vmx::data::initialize();
        vmx::uimodel::initialize();
        vmx::schema::initialize();
        vmx::exchange::initialize();
        vmx::ui::initialize();
        taviro::core::initialize();
        taviro::views::initialize();
        vmx::TLogging::Log(QStringLiteral("dpr start"));
        taviro::InitLanguage();
        taviro::MakeSplash();
        // A later copy with the single-instance setting hands its command line over and ends
        // inside the view model's constructor. The window's first show runs the rest of the
        // start-up and closes the splash a second later.
        vmx::TViewModel *created = nullptr;
        QObject *view = nullptr;
        vmx::CreateServiceClasses(&taviro::TTaviroMainViewModel::staticMetaObject, created, view);
        // Closing the window frees the view model (ViewClose); the window is freed here.
        QPointer<vmx::TViewModel> viewModel = created;
        window.reset(qobject_cast<QWidget *>(view));
        window->show();
        vmx::TLogging::Log(QStringLiteral("before Application.Run"));
        result = termination.QuitRequested() ? 0 : QApplication::exec();
        vmx::TLogging::Log(QStringLiteral("after Application.Run"));
        delete viewModel.data();
        window.reset();
    } catch (...) {
        vmx::HandleCurrentException();
    }
    window.reset();
    taviro::views::finalize();
    taviro::core::finalize();
    vmx::ui::finalize();
    vmx::exchange::finalize();
    vmx::schema::finalize();
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return result;
}
