/*
 * Binds the events of a database connection and of an in-memory dataset to a listener, with both
 * event and handler given by name. The handlers write to one log, and the tests check the entries
 * and their order. A binding is made while its source is in the state before the event, and
 * removing it must leave the event field unassigned. The connection test works on a real SQLite
 * file in a temporary folder.
 */
#include "TestSupport.h"

#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Exceptions.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.Database.h"

#include <gtest/gtest.h>

using namespace vmx;
using testing_support::exceptionMessage;

namespace {

// A view model listening to a connection and a dataset by name.
class TListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QStringList log;

    // Outer blanks are cut so that the entry can be found by the plain statement text.
    Q_INVOKABLE void DatabaseAfterExecute(QObject *Sender, const QString &SQL) { log << "executed " + SQL.trimmed(); }
    Q_INVOKABLE void DatabaseChange(QObject *Sender) { log << "changed"; }
    Q_INVOKABLE void DatabaseConnected(QObject *Sender) { log << "connected"; }
    Q_INVOKABLE void DatabaseClosing(QObject *Sender) { log << "closing"; }
    // The meta-object records the parameter type as it is written here, hence the full vmx:: name.
    Q_INVOKABLE void DataSetBeforeClose(vmx::TDataSet *DataSet) { log << "dataset closing"; }
    // Differs from the AfterExecute handler only in taking an int where the event passes the SQL
    // text.
    Q_INVOKABLE void WrongSql(QObject *Sender, int SQL) {}
};

} // namespace

TEST(DataEventBinding, ConnectionEventsBindByName)
{
    ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    testing_support::TempDir dir;
    TDLSQLiteDatabase db;
    db.SetFileName(dir.file("events.db"));
    db.CreateDatabase(0, 4096, "UTF-8", QByteArray());
    // The connection is closed again so that the Open below, after the bindings are made, raises
    // the connect event.
    db.Close();
    TListener listener;
    TActionBinding &binding = *ActionBinding();
    binding.Add(&db, "AfterConnect", &listener, "DatabaseConnected");
    binding.Add(&db, "BeforeDisconnect", &listener, "DatabaseClosing");
    binding.Add(&db, "AfterExecute", &listener, "DatabaseAfterExecute");
    binding.Add(&db, "OnChange", &listener, "DatabaseChange");
    // Parameter types are checked when the binding is added, not when the event fires. The refused
    // binding does not disturb the valid one on the same event.
    EXPECT_EQ(exceptionMessage([&] { binding.Add(&db, "AfterExecute", &listener, "WrongSql"); }),
              "Type of parameters do not match for WrongSql and TSQLEvent");

    db.Open();
    db.Execute("create table t(a)");
    db.Close();
    // indexOf gives -1 for a missing entry, so the comparisons below prove presence as well as
    // order.
    const qsizetype connected = listener.log.indexOf("connected");
    const qsizetype created = listener.log.indexOf("executed create table t(a)");
    EXPECT_GE(connected, 0);
    EXPECT_GT(created, connected);
    // Searches from the create entry onwards, because an earlier change notice would say nothing
    // about this statement.
    EXPECT_GT(listener.log.indexOf("changed", created), created);
    EXPECT_GT(listener.log.indexOf("closing"), created);
    binding.RemoveBindingsForObject(&db);
    EXPECT_FALSE(db.FAfterExecuteEvent.Assigned());
}

TEST(DataEventBinding, DataSetEventsBindByName)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    ds.Open();
    TListener listener;
    int hooked = 0;
    // The hook BeforeClose and the event field FBeforeCloseEvent are separate, so binding by name
    // does not replace the hook.
    ds.BeforeClose = [&](TDataSet &) { ++hooked; };
    ActionBinding()->Add(&ds, "BeforeClose", &listener, "DataSetBeforeClose");
    ds.Close();
    EXPECT_EQ(hooked, 1); // the code hook of the same name still runs
    EXPECT_EQ(listener.log, (QStringList{"dataset closing"}));
    ActionBinding()->Remove(&ds, "BeforeClose", &listener, "DataSetBeforeClose");
    EXPECT_FALSE(ds.FBeforeCloseEvent.Assigned());
}

#include "DataEventBindingTest.moc"
