#pragma once
// Start-up and shut-down of the database-access library. Called after the libraries it stands on.

namespace vmx::data {

void initialize();
void finalize();

} // namespace vmx::data
