#pragma once
// Start-up and shut-down of the schema model. Called after the libraries it stands on.

namespace vmx::schema {

void initialize();
void finalize();

} // namespace vmx::schema
