// The Transaction menu on a real database file: begin, commit and roll back only where they
// apply, and savepoint names typed or chosen by the user that always stay names, whatever SQL
// they hold.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.TransactionCommands.h"
#include "TestSupport.h"

#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <gtest/gtest.h>

using namespace taviro;
using testing_support::processPendingEvents;

namespace {

struct TransactionCommands : testing::Test
{
    void SetUp() override
    {
        LoadProcessLibrary();
        file = dir.file(QStringLiteral("shop.db"));
        MakeDatabase(file, {QStringLiteral("create table t(x)"), QStringLiteral("insert into t values (1)")});
        vm.MetadataList()->OpenDatabase(file, QStringLiteral("shop"), false, QByteArray());
        vm.SetCurrentMetadata(vm.MetadataList()->CurrentMetadata());
        processPendingEvents();
    }
    void TearDown() override { vmx::SetIdentifierQuotes(QStringLiteral("[]")); }

    vmx::TDLSQLiteDatabaseExt &db() { return *vm.CurrentMetadata()->Database(); }
    QStringList savepoints()
    {
        QStringList names;
        for (int i = 0; i < db().SavepointCount(); ++i)
            names << db().Savepoints(i);
        return names;
    }
    int rows() { return db().GetStringValue(QStringLiteral("select count(*) from t")).toInt(); }
    bool tableExists()
    {
        return db().GetStringValue(QStringLiteral("select count(*) from sqlite_master where name = 't'")) == "1";
    }

    testing_support::TempDir dir;
    QString file;
    TTaviroMainViewModel vm;
    std::shared_ptr<ScriptedTextInput> input = std::make_shared<ScriptedTextInput>();
    ScopedService<vmx::IInputDialogs> inputService{input};
};

} // namespace

TEST_F(TransactionCommands, BeginCommitAndRollbackActOnlyWhereTheyApply)
{
    // Nothing open: commit and roll back do nothing, and say nothing.
    EXPECT_NO_THROW(vm.acCommitExecute(nullptr));
    EXPECT_NO_THROW(vm.acRollbackExecute(nullptr));

    vm.acBeginTransactionExecute(nullptr);
    EXPECT_TRUE(db().InTransaction());
    EXPECT_NO_THROW(vm.acBeginTransactionExecute(nullptr)); // already open: nothing
    db().Execute(QStringLiteral("insert into t values (2)"));
    vm.acRollbackExecute(nullptr);
    EXPECT_FALSE(db().InTransaction());
    EXPECT_EQ(rows(), 1);

    vm.acBeginTransactionExecute(nullptr);
    db().Execute(QStringLiteral("insert into t values (2)"));
    vm.acCommitExecute(nullptr);
    EXPECT_FALSE(db().InTransaction());
    EXPECT_EQ(rows(), 2);

    // Without a current database every command does nothing.
    vm.SetCurrentMetadata(nullptr);
    EXPECT_NO_THROW(vm.acBeginTransactionExecute(nullptr));
    EXPECT_NO_THROW(vm.acSavepointExecute(nullptr));
    EXPECT_TRUE(input->asked.empty());
}

TEST_F(TransactionCommands, TypedSavepointNamesStayNamesWhateverTheyHold)
{
    struct Case
    {
        const char *quotes;
        const char *typed;
        const char *listed; // the name the connection records
    };
    const Case cases[] = {
        {"[]", "x; drop table t", "x; drop table t"},
        {"[]", "x]; drop table t; --", "x]; drop table t; --"},
        {"[]", "[a]; drop table t; --]", "[a]; drop table t; --]"},
        {"[]", "\"q\"; drop table t; --\"", "\"q\"; drop table t; --\""},
        {"\"\"", "x\"; drop table t; --", "x\"; drop table t; --"},
        {"[]", "[already quoted]", "already quoted"},
        {"[]", "my sp", "my sp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        vmx::SetIdentifierQuotes(QString::fromUtf8(c.quotes));
        input->answers = {QString::fromUtf8(c.typed)};
        EXPECT_NO_THROW(vm.acSavepointExecute(nullptr));
        EXPECT_TRUE(tableExists());
        EXPECT_EQ(savepoints(), QStringList{QString::fromUtf8(c.listed)});

        // Releasing it by the same text, typed again, ends exactly that savepoint.
        input->answers = {QString::fromUtf8(c.typed)};
        EXPECT_NO_THROW(vm.acReleaseSavepointExecute(nullptr));
        EXPECT_TRUE(tableExists());
        EXPECT_EQ(savepoints(), QStringList());
        EXPECT_FALSE(db().InTransaction());
    }
    EXPECT_EQ(rows(), 1);
}

TEST_F(TransactionCommands, ABlankOrCancelledNameRunsNothing)
{
    for (const QString &answer : {QString(), QString(), QStringLiteral("   "), QStringLiteral("")}) {
        input->answers = {answer};
        EXPECT_NO_THROW(vm.acSavepointExecute(nullptr));
    }
    EXPECT_EQ(savepoints(), QStringList());
    EXPECT_FALSE(db().InTransaction());

    input->answers = {QStringLiteral("keep")};
    vm.acSavepointExecute(nullptr);
    for (const QString &answer : {QString(), QStringLiteral(" ")}) {
        input->answers = {answer};
        EXPECT_NO_THROW(vm.acReleaseSavepointExecute(nullptr));
        input->answers = {answer};
        EXPECT_NO_THROW(vm.acRollbackToSavepointExecute(nullptr));
    }
    EXPECT_EQ(savepoints(), QStringList{"keep"});
    EXPECT_TRUE(tableExists());
}

TEST_F(TransactionCommands, TheReleaseDialogOffersTheOpenSavepoints)
{
    input->answers = {QStringLiteral("first")};
    vm.acSavepointExecute(nullptr);
    const ScriptedTextInput::Question &opened = input->asked.back();
    EXPECT_EQ(opened.caption, QStringLiteral("Savepoint"));
    EXPECT_EQ(opened.prompt, QStringLiteral("Savepoint name"));
    EXPECT_FALSE(opened.listed);
    EXPECT_EQ(opened.startValue, QString());

    // One open: it is filled in.
    vm.acReleaseSavepointExecute(nullptr); // cancelled
    EXPECT_EQ(input->asked.back().startValue, QStringLiteral("first"));
    EXPECT_EQ(input->asked.back().choices, QStringList{"first"});

    // Two open: nothing filled in, both offered oldest first.
    input->answers = {QStringLiteral("second")};
    vm.acSavepointExecute(nullptr);
    vm.acRollbackToSavepointExecute(nullptr); // cancelled
    EXPECT_EQ(input->asked.back().startValue, QString());
    EXPECT_EQ(input->asked.back().choices, QStringList({"first", "second"}));
    EXPECT_EQ(savepoints(), QStringList({"first", "second"}));
}

TEST_F(TransactionCommands, RollbackToUndoesTheLaterChangesAndKeepsTheSavepoint)
{
    input->answers = {QStringLiteral("before insert")};
    vm.acSavepointExecute(nullptr);
    db().Execute(QStringLiteral("insert into t values (2)"));
    input->answers = {QStringLiteral("before insert")};
    vm.acRollbackToSavepointExecute(nullptr);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(savepoints(), QStringList{"before insert"});

    // A name that is no open savepoint is the connection's error, not a silent success.
    input->answers = {QStringLiteral("nowhere")};
    EXPECT_THROW(vm.acReleaseSavepointExecute(nullptr), vmx::ESQLiteException);
}

// The command area on its own: it works on whatever connection it is handed, and says that
// the commands may have changed only after one of them ran.
TEST(TransactionCommandsArea, ActsOnTheGivenConnectionAndReportsOnlyWhatRan)
{
    OpenDatabase open(QStringLiteral("create table t(x)"));
    vmx::TDLSQLiteDatabaseExt *connection = nullptr;
    int changes = 0;
    TTransactionCommands commands([&] { return connection; }, [&] { ++changes; });
    auto input = std::make_shared<ScriptedTextInput>();
    ScopedService<vmx::IInputDialogs> inputService{input};

    // No connection: nothing runs, nothing is asked, no change is reported.
    commands.BeginTransaction();
    commands.Savepoint();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(input->asked.empty());

    connection = open.db.get();
    commands.Commit(); // no transaction: nothing to commit
    EXPECT_EQ(changes, 0);
    commands.BeginTransaction();
    EXPECT_TRUE(open.db->InTransaction());
    EXPECT_EQ(changes, 1);
    commands.BeginTransaction(); // already open
    EXPECT_EQ(changes, 1);

    input->answers = {QStringLiteral("sp")};
    commands.Savepoint();
    EXPECT_EQ(changes, 2);
    input->answers = {QString()}; // cancelled
    commands.ReleaseSavepoint();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(open.db->SavepointCount(), 1);

    open.db->Execute(QStringLiteral("insert into t values (1)"));
    commands.Rollback();
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(open.db->InTransaction());
    EXPECT_EQ(open.db->GetStringValue(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
}
