// The program: explicit start-up of every subsystem in a fixed order, the main window, the event
// loop, and shut-down in reverse order.
#include "Vmx.Data.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Logging.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

namespace {

// The one handler of the program: every error that reaches the event loop is shown to the user.
void showException(const vmx::ExceptionReport &report)
{
    vmx::LogExceptionReport(report);
    if (qApp && QApplication::activeWindow())
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Taviro"), report.message);
}

class TaviroApplication : public QApplication
{
public:
    using QApplication::QApplication;
    // Last line of defence: an event handler that throws must not cross the event loop.
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            vmx::HandleCurrentException();
            return false;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    vmx::InstallCrashHandlers();
    TaviroApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Taviro"));
    vmx::SetExceptionHandler(showException);

    int result = 1;
    try {
        vmx::system::initialize();
        vmx::sql::initialize();
        vmx::data::initialize();
        vmx::TLogging::Log(QStringLiteral("dpr start"));
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Taviro"));
        window.resize(1024, 700);
        window.show();
        result = QApplication::exec();
    } catch (...) {
        vmx::HandleCurrentException();
    }
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return result;
}
