/*
 * Runs a text as one statement in three steps, create, prepare and execute, with the handle freed
 * on return and on an exception alike.
 */
#include "Taviro.CommandSupport.h"

#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Database.h"

using namespace vmx;

namespace taviro {

void ExecuteOneStatement(TDLSQLiteDatabase &db, const QString &sql)
{
    std::unique_ptr<TSQLiteSQLHandle> handle = db.CreateKeptStatement(sql);
    if (!handle)
        throw Exception(QStringLiteral("Not a single statement: ") + sql);
    db.PrepareKept(handle.get());
    db.ExecuteKept(handle.get(), ClassifyStatement(sql), TParams());
}

} // namespace taviro
