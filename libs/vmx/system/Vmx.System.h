#pragma once
// Start-up and shut-down of the foundation library. main() and every test program call
// initialize() once before anything else of the library and finalize() once at the end.

namespace vmx::system {

void initialize();
void finalize();

} // namespace vmx::system
