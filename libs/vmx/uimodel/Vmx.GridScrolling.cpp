#include "Vmx.GridScrolling.h"

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

namespace vmx {

namespace {

struct TFollower
{
    QPointer<QObject> context;
    std::function<void(bool)> onChange;
};

// Used on the UI thread only, like the grids that follow it.
bool g_thumbTracking = false;
std::vector<TFollower> g_followers;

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
    // Followers whose object is gone leave first; one that follows while being told is told
    // from the next change on.
    std::erase_if(g_followers, [](const TFollower &follower) { return follower.context.isNull(); });
    const std::vector<TFollower> followers = g_followers;
    for (const TFollower &follower : followers)
        if (follower.context)
            follower.onChange(value);
}

void FollowGridThumbTracking(QObject *context, std::function<void(bool)> onChange)
{
    std::erase_if(g_followers, [](const TFollower &follower) { return follower.context.isNull(); });
    g_followers.push_back({context, std::move(onChange)});
}

} // namespace vmx
