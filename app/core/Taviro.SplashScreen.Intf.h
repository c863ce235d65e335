#pragma once
// The start-up splash as the core sees it: the program's main block makes it (a window, so
// the views do), the main view model shows it once it knows this instance goes on and closes
// it when start-up is over. Both calls do nothing when no splash was made.
#include "Vmx.Guid.h"

#include <QString>

namespace taviro {

class ISplashScreen
{
public:
    static constexpr vmx::Guid IID{"{3C8E1F5A-7B24-4D91-A6E0-52F9C1B7D8E3}"};
    virtual ~ISplashScreen() = default;

    virtual void ShowSplash() = 0;
    // Caller names who ended start-up, for the log.
    virtual void CloseSplash(const QString &Caller) = 0;
};

} // namespace taviro
