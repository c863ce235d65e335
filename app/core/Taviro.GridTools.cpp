#include "Taviro.GridTools.h"

#include "Vmx.Data.Fields.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Database.h"

#include <exception>

namespace taviro {

void SetCells(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QList<vmx::TBookmark> &Bookmarks,
              const QStringList &FieldNames, const vmx::Value &Value)
{
    if (!DataSet || !Database)
        return;
    const bool outerTransaction = Database->InTransaction();
    Database->Execute(QStringLiteral("savepoint taviro_set_cells"));
    try {
        for (const vmx::TBookmark &bookmark : Bookmarks) {
            DataSet->GotoBookmark(bookmark);
            DataSet->Edit();
            try {
                for (const QString &name : FieldNames)
                    DataSet->FieldByName(name)->SetValue(Value);
                DataSet->Post();
            } catch (...) {
                DataSet->Cancel();
                throw;
            }
        }
        Database->Execute(QStringLiteral("release savepoint taviro_set_cells"));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        vmx::GuardedCall([&] {
            if (!Database->InTransaction())
                return;
            if (outerTransaction) {
                Database->Execute(QStringLiteral("rollback to savepoint taviro_set_cells"));
                Database->Execute(QStringLiteral("release savepoint taviro_set_cells"));
            } else {
                Database->Rollback();
            }
        });
        vmx::GuardedCall([&] { DataSet->Refresh(); });
        std::rethrow_exception(failure);
    }
    DataSet->Refresh();
}

} // namespace taviro
