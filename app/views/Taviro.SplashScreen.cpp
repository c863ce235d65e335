/*
 * Keeps one splash window in a file-wide pointer and takes it from creation to removal. MakeSplash
 * builds and places it hidden, ShowSplash paints it once and CloseSplash deletes it. With no
 * splash made, the last two return at once, so callers need not know whether it was suppressed.
 * The same functions are also offered as a service through a small forwarding class.
 */
#include "Taviro.SplashScreen.h"

#include "Taviro.HelpAboutViewModel.h"
#include "Taviro.SplashScreen.Intf.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Forms.h"
#include "Vmx.Logging.h"
#include "Vmx.Placement.h"
#include "Vmx.PlacementSettings.h"
#include "Vmx.ServiceFactory.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <chrono>
#include <memory>

namespace taviro {

namespace {

// Turns null by itself if the window is destroyed elsewhere, so the null tests below cover that
// case too.
QPointer<QWidget> g_splash;

// The main window's placement is stored under its view model's class name.
const QString kMainPlacementName = QStringLiteral("TTaviroMainViewModel");

class TSplashScreen : public ISplashScreen
{
public:
    using Interfaces = vmx::InterfaceList<ISplashScreen>;
    // The namespace qualifier is needed: a bare ShowSplash() here would find this method and call
    // itself without end.
    void ShowSplash() override { taviro::ShowSplash(); }
    void CloseSplash(const QString &Caller) override { taviro::CloseSplash(Caller); }
};

} // namespace

QStringList CommandLineParameters()
{
    return QCoreApplication::arguments().mid(1);
}

void MakeSplash(const QStringList &Parameters)
{
    auto scope = vmx::TLogging::BeginProc(QStringLiteral("MakeSplash"));
    // The whole parameter must match: "-NS" suppresses the splash, "-nsx" does not.
    for (const QString &parameter : Parameters)
        if (parameter.compare(QLatin1String("-ns"), Qt::CaseInsensitive) == 0)
            return;
    vmx::TViewModel *viewModel = nullptr;
    QObject *view = nullptr;
    vmx::CreateServiceClasses(&TTaviroHelpAboutViewModel::staticMetaObject, viewModel, view);
    // The view stays; the model was needed only to make it.
    std::unique_ptr<vmx::TViewModel> made(viewModel);
    auto *form = qobject_cast<QWidget *>(view);
    if (!form) {
        delete view;
        throw vmx::Exception(QStringLiteral("Invalid class typecast"));
    }
    form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    PlaceSplash(form);
    g_splash = form;
}

std::optional<QPoint> SplashPosition(const QString &Placement, const QList<QRect> &Monitors, const QSize &FormSize)
{
    if (Placement.isEmpty())
        return std::nullopt;
    vmx::TWindowPlacement placement;
    try {
        placement = vmx::PlacementFromText(Placement);
    } catch (const vmx::Exception &) {
        // A damaged value leaves the splash where it is; start-up goes on.
        return std::nullopt;
    }
    const int monitor = vmx::NearestMonitor(Monitors, placement.normal);
    if (monitor < 0)
        return std::nullopt;
    // Example: a monitor of 1920 x 1080 at (1920, 0) and a splash of 600 x 400 give x = 1920 +
    // 1320 / 2 = 2580 and y = 0 + 680 / 2 = 340.
    const QRect area = Monitors.at(monitor);
    return QPoint(area.left() + (area.width() - FormSize.width()) / 2,
                  area.top() + (area.height() - FormSize.height()) / 2);
}

void PlaceSplash(QWidget *Form)
{
    auto placements = vmx::FindPlacementSettings();
    if (!placements)
        return;
    QList<QRect> monitors;
    for (const QScreen *screen : QGuiApplication::screens())
        monitors << screen->geometry();
    const std::optional<QPoint> position =
        SplashPosition(vmx::NameValue(placements->GetPlacements(), kMainPlacementName), monitors, Form->size());
    if (!position)
        return;
    // Only a TVmxForm has this position mode; another widget is just moved.
    if (auto *form = qobject_cast<vmx::TVmxForm *>(Form))
        form->SetPosition(vmx::TVmxForm::poDesigned);
    Form->move(*position);
}

void ShowSplash()
{
    auto scope = vmx::TLogging::BeginProc(QStringLiteral("ShowSplash"));
    if (!g_splash)
        return;
    g_splash->show();
    QCoreApplication::processEvents();
    // Start-up blocks the event loop from here on: the splash keeps its first picture.
    g_splash->setUpdatesEnabled(false);
}

void CloseSplash(const QString &Caller)
{
    if (!g_splash)
        return;
    QWidget *form = g_splash;
    // Cleared before the delete, so that code running during the destruction already finds no
    // splash and a nested CloseSplash returns at once.
    g_splash = nullptr;
    delete form;
    vmx::TLogging::Log(QStringLiteral("CloseSplash called from [") + Caller + u']');
    // Reached only when a splash was open: a start with "-ns" skips this check along with the log
    // line.
    vmx::TLogging::CheckStartupTime(std::chrono::seconds(14));
}

QWidget *SplashForm()
{
    return g_splash;
}

namespace splash_screen {

void initialize()
{
    vmx::RegisterServiceFactory(std::make_unique<vmx::TNewObjectServiceFactory<TSplashScreen>>());
}

void finalize()
{
    delete g_splash.data();
    g_splash = nullptr;
}

} // namespace splash_screen

} // namespace taviro
