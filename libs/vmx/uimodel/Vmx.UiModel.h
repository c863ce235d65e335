#pragma once
// Start-up and shut-down of the UI framework without widgets. Called after the libraries it stands on.

namespace vmx::uimodel {

void initialize();
void finalize();

} // namespace vmx::uimodel
