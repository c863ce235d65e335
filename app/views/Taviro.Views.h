#pragma once
// Start-up and shut-down of the application's views, after the application core: registers
// the dialogs that serve the core's dialog services, the view factories and the splash.

namespace vmx {
struct ExceptionReport;
}

namespace taviro::views {
void initialize();
void finalize();

// The program's error box: every error that reaches the event loop is logged and shown through
// the message dialog service, whether or not a window of the program is active at that moment
// (right after a confirmation box closes, none is).
void ShowException(const vmx::ExceptionReport &Report);
} // namespace taviro::views
