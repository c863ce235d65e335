#pragma once
// What the files of the connection share and callers of the connection need not see: the
// column readers and the wording of failures that every road for statements reports alike.
// Internal to the data library.
#include "Vmx.SQLite3.Columns.h"

#include <QString>

namespace vmx {

// Some errors (ON CONFLICT ROLLBACK, RAISE(ROLLBACK), a full disk, an I/O error) make SQLite
// roll back the whole transaction, not just the failed statement: every change made since
// BEGIN is gone, though the user was told each one was saved.
inline QString WholeTransactionRolledBack(const QString &Message)
{
    return QStringLiteral("The whole transaction was rolled back: every change made in it is undone.\n") + Message;
}

} // namespace vmx
