#include "Vmx.GridScrolling.h"

#include <QObject>

#include <utility>

namespace vmx {

namespace {

// Carries the switch's changes to the grids; a follower's connection ends with its object.
class TThumbTrackingNotifier : public QObject
{
    Q_OBJECT
signals:
    void changed(bool on);
};

// Used on the UI thread only, like the grids that follow it.
bool g_thumbTracking = false;

TThumbTrackingNotifier &notifier()
{
    static TThumbTrackingNotifier instance;
    return instance;
}

} // namespace

bool GridThumbTracking()
{
    return g_thumbTracking;
}

void SetGridThumbTracking(bool value)
{
    if (g_thumbTracking == value)
        return;
    g_thumbTracking = value;
    emit notifier().changed(value);
}

void FollowGridThumbTracking(QObject *context, std::function<void(bool)> onChange)
{
    QObject::connect(&notifier(), &TThumbTrackingNotifier::changed, context, std::move(onChange));
}

} // namespace vmx

#include "Vmx.GridScrolling.moc"
