#pragma once
// Applies an editor's change script to its database so that the database either holds the
// new design with every row and dependent intact, or is exactly as it was. The script is
// written again at the moment of the apply and runs inside its own savepoint; around it the
// apply refuses what cannot be done safely, asks the user what only the user can decide (row
// ids that cannot be kept, rows a module cannot give back, a column mapping), checks that
// every row arrived and that views and foreign keys still hold before the savepoint is
// released, and puts the connection's foreign_keys and legacy_alter_table back as they were
// on every path.
#include <QString>

namespace vmx {

class TDLSQLiteMetadata;
class TSQLiteBaseEditor;

enum class TDesignApplyResult {
    Nothing,   // the copy does not differ: nothing ran
    Applied,   // the script ran and was kept
    Cancelled, // the user declined a question: nothing was changed
};

// The texts of the refusals and questions.
extern const QString kForeignKeyGuardMessage;  // transaction open, referencing tables
extern const QString kIncompleteTableMessage;  // %1: the table
extern const QString kRowIDsRenumberedMessage; // %1: the table
extern const QString kRowsNotCarriedMessage;   // %1: the virtual table
extern const QString kSourceChangedMessage;    // %1: the table
extern const QString kColumnsChangeMessage;    // %1: the virtual table
extern const QString kSchemaNotReadMessage;    // %1: the refresh's error
extern const QString kApplyStoppedMessage;     // Stop ended the script: nothing was changed

// Runs the script of a table, view or virtual-table editor on the schema component's
// connection, with BeginUpdate/EndUpdate of the component around it. Raises the refusal or the
// error of the statement that failed after rolling back to the savepoint. The window is
// served while the script runs and Stop is offered (not for a virtual table's script); a
// stopped script is rolled back and raises kApplyStoppedMessage.
TDesignApplyResult ApplyDesign(TSQLiteBaseEditor &editor, TDLSQLiteMetadata &metadata);

// Ends an update of the schema component that an apply made: the schema is read again, and an
// error doing so is told to the user as a warning instead of being raised, because the change
// it follows is already in the file.
void EndUpdateAfterApply(TDLSQLiteMetadata &metadata);

} // namespace vmx
