#pragma once
// Start-up and shut-down of data exchange. Called after the schema model and before the
// application core.

namespace vmx::exchange {

void initialize();
void finalize();

} // namespace vmx::exchange
