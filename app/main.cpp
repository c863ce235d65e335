// The program: explicit start-up of every subsystem in a fixed order, the main window, the event
// loop, and shut-down in reverse order.
#include "Taviro.Application.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.SplashScreen.h"
#include "Taviro.TerminationSignals.h"
#include "Taviro.Views.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"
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
        taviro::InitializeSubsystems();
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
    taviro::FinalizeSubsystems();
    return result;
}
