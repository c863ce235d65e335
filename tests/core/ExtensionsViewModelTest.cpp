// The extensions tab over the real library binding: the automatic extensions without a
// database, a database's loaded extension with its functions and collations after the deferred
// refresh, the highlighter's function names, and connections that close or go while bound.
#include "CoreTestSupport.h"
#include "TestPaths.h"
#include "Taviro.ExtensionsViewModel.h"
#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.DriverHack.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SynSQLSyn.h"

#include <gtest/gtest.h>

using namespace taviro;
using namespace vmx;

namespace {

const QString kTestExtension = testing_support::paths::testExtension();
const QString kTestEntry = QStringLiteral("taviro_test_ext_init");

// Walks the cursor from the first row to the end and leaves it there, so a caller that needs a
// current row afterwards has to move the cursor back itself.
QStringList column(TDataSet &ds, const char *field)
{
    QStringList values;
    if (!ds.Active())
        return values;
    for (ds.First(); !ds.Eof(); ds.Next())
        values << ds.FieldByName(QLatin1String(field))->AsString();
    return values;
}

// Leaves the library binding without automatic extensions, as the other tests expect it.
struct AutoExtensionsReset
{
    // The registration belongs to the driver and not to a model, so it would reach the tests that
    // follow. A destructor undoes it even when a failed ASSERT returns from the test early.
    ~AutoExtensionsReset() { SQLite3Driver()->sqlite3drv_reset_auto_extension(); }
};

} // namespace

TEST(ExtensionsViewModel, WithoutADatabaseListsTheAutomaticExtensionsAndTheBuiltInNames)
{
    LoadProcessLibrary();
    TTaviroExtensionsViewModel model;
    EXPECT_EQ(model.Title(), QStringLiteral("Extensions"));
    EXPECT_EQ(model.ExtensionsDataSet()->RecordCount(), 0);
    EXPECT_EQ(model.CurrentExtension(), nullptr);
    EXPECT_TRUE(model.FunctionsDataSet()->Active());
    EXPECT_EQ(model.FunctionsDataSet()->RecordCount(), 0);
    QStringList names = FunctionList()->Strings();
    EXPECT_EQ(names.size(), 116);
    EXPECT_EQ(names.first(), QStringLiteral("abs"));
    // The list holds collations as well as functions. With 116 names the tail starts at index 112:
    // the function zeroblob, then SQLite's three built-in collations.
    EXPECT_EQ(names.mid(names.size() - 4), (QStringList{"zeroblob", "binary", "nocase", "rtrim"}));

    // Declared before the registration so that nothing can return between the two without a reset.
    // It is also declared after the model, so the reset runs while the model still exists.
    AutoExtensionsReset reset;
    SQLite3Driver()->sqlite3drv_auto_load_extension(kTestExtension, kTestEntry);
    // The refresh is deferred, so the row appears only some time after the registration. The
    // checks below read that row, hence ASSERT.
    ASSERT_TRUE(testing_support::waitUntil([&] { return model.ExtensionsDataSet()->RecordCount() == 1; }));
    EXPECT_EQ(column(*model.ExtensionsDataSet(), "FileName"), QStringList{kTestExtension});
    EXPECT_EQ(column(*model.ExtensionsDataSet(), "Auto"), QStringList{"True"});
    ASSERT_NE(model.CurrentExtension(), nullptr);
    EXPECT_EQ(column(*model.FunctionsDataSet(), "Name"), (QStringList{"taviro_test_ext", "taviro_test_twice"}));
    EXPECT_EQ(column(*model.CollationsDataSet(), "Name"), QStringList{"taviro_reverse"});
}

TEST(ExtensionsViewModel, FollowsTheDatabaseItsExtensionsAndItsDisconnection)
{
    OpenDatabase d;
    TTaviroExtensionsViewModel model;
    model.SetMetadata(d.meta.get());
    EXPECT_EQ(model.ExtensionsDataSet()->RecordCount(), 0);
    EXPECT_TRUE(FunctionList()->Strings().contains(QStringLiteral("nocase"), Qt::CaseInsensitive));
    // Checked before loading, so that finding the same name further down shows that the load added
    // it.
    EXPECT_FALSE(FunctionList()->Strings().contains(QStringLiteral("taviro_test_twice")));

    d.db->LoadExtension(kTestExtension, kTestEntry);
    ASSERT_TRUE(testing_support::waitUntil([&] { return model.ExtensionsDataSet()->RecordCount() == 1; }));
    EXPECT_EQ(column(*model.ExtensionsDataSet(), "Loaded"), QStringList{"True"});
    // column() has just left the cursor at the end. The functions are those of the current
    // extension, so the cursor goes back to its row first.
    model.ExtensionsDataSet()->First();
    EXPECT_EQ(column(*model.FunctionsDataSet(), "Name"), (QStringList{"taviro_test_ext", "taviro_test_twice"}));
    EXPECT_TRUE(FunctionList()->Strings().contains(QStringLiteral("taviro_test_twice")));
    EXPECT_TRUE(FunctionList()->Strings().contains(QStringLiteral("taviro_reverse")));

    // Nothing waits after this call: by the time Close returns, the model must have dropped the
    // metadata, emptied its sets and taken the extension's names out of the function list.
    d.db->Close();
    EXPECT_EQ(model.Metadata(), nullptr);
    EXPECT_EQ(model.ExtensionsDataSet()->RecordCount(), 0) << column(*model.ExtensionsDataSet(), "FileName").join(u',').toStdString();
    EXPECT_EQ(model.CurrentExtension(), nullptr);
    EXPECT_EQ(model.FunctionsDataSet()->RecordCount(), 0);
    EXPECT_FALSE(FunctionList()->Strings().contains(QStringLiteral("taviro_test_twice")));
}

TEST(ExtensionsViewModel, AFreedConnectionOrModelLeavesNothingBehind)
{
    auto d = std::make_unique<OpenDatabase>();
    {
        TTaviroExtensionsViewModel model;
        model.SetMetadata(d->meta.get());
        d->db->LoadExtension(kTestExtension, kTestEntry); // queues a refresh the model never runs
    }
    // The first model is gone by now. Running the queue here would expose a refresh that still
    // pointed at it, and closing and reopening does the same for bindings left on the connection.
    testing_support::processPendingEvents();
    d->db->Close();
    d->db->Open();

    TTaviroExtensionsViewModel model;
    model.SetMetadata(d->meta.get());
    // Only the connection is freed; the metadata object stays alive in d. The model therefore has
    // to cope with metadata whose connection has gone.
    d->db.reset();
    model.SetMetadata(nullptr); // unbinding a freed connection
    EXPECT_EQ(model.ExtensionsDataSet()->RecordCount(), 0);
}
