#pragma once
// Start-up and shut-down of the widgets of the UI framework. Called after the libraries it stands on.

namespace vmx::ui {

void initialize();
void finalize();

} // namespace vmx::ui
