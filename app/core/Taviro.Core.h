#pragma once
// Start-up and shut-down of the application core, after the libraries it builds on.

namespace taviro::core {
void initialize();
void finalize();
} // namespace taviro::core
