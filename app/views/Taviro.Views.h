#pragma once
// Start-up and shut-down of the application's views, after the application core: registers
// the dialogs that serve the core's dialog services, the view factories and the splash.

namespace taviro::views {
void initialize();
void finalize();
} // namespace taviro::views
