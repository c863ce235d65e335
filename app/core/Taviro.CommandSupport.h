#pragma once
// What the command areas of the main window share.
class QString;

namespace vmx {
class TDLSQLiteDatabase;
} // namespace vmx

namespace taviro {

// Runs the text as exactly one statement: a name that the quoting let slip into SQL of its own
// could never add a second one.
void ExecuteOneStatement(vmx::TDLSQLiteDatabase &db, const QString &sql);

} // namespace taviro
