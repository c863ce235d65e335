#pragma once
// Start-up and shut-down of the SQL language library. Called after the libraries it stands on.

namespace vmx::sql {

void initialize();
void finalize();

} // namespace vmx::sql
