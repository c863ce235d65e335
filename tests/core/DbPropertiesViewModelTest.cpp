// The database tab on real files: schema rows with their counts (temp included), pragma values
// read per schema with their list mappings, edits through the text-input dialog, values
// refused by kind before any SQL runs, the confirmation of the dangerous pragmas, and the
// maintenance commands through fake dialogs.
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "SQLiteRows.h"
#include "ScopedService.h"
#include "Taviro.Backup.h"
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.Repair.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.DataSet.h"
#include "Vmx.Dialogs.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.UI.Tools.h"
#include "WindowThreadTime.h"

#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

using namespace taviro;
using namespace vmx;

namespace {

class FakeMessages : public IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, TMsgDlgType type, TMsgDlgButtons, int, int, int, const QString &) override
    {
        messages << msg;
        types << type;
        return answer;
    }
    QStringList messages;
    QList<TMsgDlgType> types;
    int answer = mrOk;
};

class FakeMemo : public IMemoMessageDialog
{
public:
    void ShowMemoMessage(const QString &caption, const QString &title, const QString &text) override
    {
        memo = {caption, title, text};
        ++shown;
    }
    QStringList memo;
    int shown = 0;
};

// Names the file the user would have typed, without running the copy.
class FakeBackup : public IBackupDialog
{
public:
    void Execute(TBackupDatabase &backup) override
    {
        ++shown;
        backup.SetFileName(fileName);
    }
    QString fileName;
    int shown = 0;
};

// Runs the handlers an in-place repair runs around its swap.
class FakeRepair : public IRepairDialog
{
public:
    void Execute(TRepairDatabase &repair) override
    {
        repair.BeforeRepair();
        repair.AfterRepair();
    }
};

class FakeSettings : public IKeyValueSettings
{
public:
    QString GetValues(const QString &name) override { return values.value(name); }
    void SetValues(const QString &name, const QString &value) override { values[name] = value; }
    QHash<QString, QString> values;
};

class StatementRecorder : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Executed(QObject *, const QString &SQL) { sql << SQL; }
    QStringList sql;
};

class RepairEvents : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Before(QObject *) { events << QStringLiteral("before"); }
    Q_INVOKABLE void After(QObject *) { events << QStringLiteral("after"); }
    QStringList events;
};

// A model over an open database with every dialog replaced.
struct Tab
{
    explicit Tab(const QString &script = QString()) : d(script)
    {
        model.SetMetadata(d.meta.get());
        testing_support::processPendingEvents();
    }

    QStringList column(TDataSet &ds, const char *field)
    {
        QStringList values;
        for (ds.First(); !ds.Eof(); ds.Next())
            values << ds.FieldByName(QLatin1String(field))->DisplayText();
        return values;
    }
    // The value shown for a pragma in either grid; moves that grid's cursor onto it.
    QString pragma(const char *name)
    {
        for (TDataSet *ds : {model.DbPropertiesDataSet(), model.LibPropertiesDataSet()})
            for (ds->First(); !ds->Eof(); ds->Next())
                if (ds->FieldByName(QStringLiteral("Name"))->AsString() == QLatin1String(name))
                    return ds->FieldByName(QStringLiteral("Value"))->AsString();
        return QStringLiteral("<missing>");
    }
    void selectSchema(const char *schema)
    {
        TDataSet &ds = *model.DbDataSet();
        for (ds.First(); !ds.Eof(); ds.Next())
            if (ds.FieldByName(QStringLiteral("Database"))->AsString() == QLatin1String(schema))
                break;
        testing_support::processPendingEvents();
    }
    // Runs a maintenance command as the tab's button does and the window's own loop until its
    // answer is shown (a message or the memo); the command returns at once, its statement
    // running apart.
    void maintain(void (TTaviroDbPropertiesViewModel::*command)(QObject *))
    {
        const qsizetype shown = messages->messages.size() + memo->shown;
        (model.*command)(nullptr);
        EXPECT_TRUE(testing_support::waitUntil([&] { return messages->messages.size() + memo->shown > shown; },
                                               std::chrono::seconds(60)));
    }
    // Edits a pragma through the dialog, answering with Value (null: cancel).
    void edit(const char *name, const QString &value)
    {
        input->answers = {value};
        const bool db = pragma(name) != QLatin1String("<missing>") &&
                        model.DbPropertiesDataSet()->FieldByName(QStringLiteral("Name"))->AsString() == QLatin1String(name);
        db ? model.EditDbProperties(nullptr) : model.EditLibProperties(nullptr);
    }

    OpenDatabase d;
    std::shared_ptr<ScriptedTextInput> input = std::make_shared<ScriptedTextInput>();
    std::shared_ptr<FakeMessages> messages = std::make_shared<FakeMessages>();
    std::shared_ptr<FakeMemo> memo = std::make_shared<FakeMemo>();
    ScopedService<IInputDialogs> inputService{input};
    ScopedService<IMessageDialog> messageService{messages};
    ScopedService<IMemoMessageDialog> memoService{memo};
    TTaviroDbPropertiesViewModel model;
};

} // namespace

TEST(DbPropertiesViewModel, SchemaRowsCountTheObjectsOfEachSchema)
{
    Tab t(QStringLiteral("create table a (x); create table b (y); create index ia on a (x); create view v as select 1;"
                         "create trigger tr after insert on a begin select 1; end;"
                         "create temp table tt (z); create temp view tv as select 2;"));
    EXPECT_EQ(t.model.Title(), QStringLiteral("Database"));
    TDataSet &ds = *t.model.DbDataSet();
    QStringList labels;
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields()[i]->Visible())
            labels << ds.Fields()[i]->DisplayLabel();
    EXPECT_EQ(labels, (QStringList{"Database", "Status", "File Name", "File Size", "Tables", "Views", "Indexes",
                                   "Triggers"}));
    EXPECT_EQ(t.column(ds, "Database"), (QStringList{"main", "temp"}));
    EXPECT_EQ(t.column(ds, "Status"), (QStringList{"Connected (read-write)", "Connected (read-write)"}));
    EXPECT_EQ(t.column(ds, "Tables"), (QStringList{"2", "1"}));
    EXPECT_EQ(t.column(ds, "Views"), (QStringList{"1", "1"}));
    EXPECT_EQ(t.column(ds, "Indexes"), (QStringList{"1", "0"}));
    EXPECT_EQ(t.column(ds, "Triggers"), (QStringList{"1", "0"}));
    EXPECT_EQ(t.column(ds, "FileName").first(), t.d.file);
    EXPECT_EQ(t.column(ds, "FileSize").first(), QString::number(QFileInfo(t.d.file).size()));

    // An attach from elsewhere brings a new row only when the schema version moved.
    const QString aux = t.d.dir.file(QStringLiteral("aux.db"));
    MakeDatabase(aux);
    t.d.db->Execute(QStringLiteral("attach '%1' as aux").arg(aux));
    t.d.db->Execute(QStringLiteral("create table aux.c (q)"));
    t.model.AfterExecuteSQL(t.d.db.get(), QStringLiteral("ATTACH '...' AS aux"));
    testing_support::processPendingEvents();
    EXPECT_EQ(t.column(ds, "Database"), (QStringList{"main", "temp", "aux"}));
    EXPECT_EQ(t.column(ds, "Tables").last(), QStringLiteral("1"));
    ds.First();
    t.model.AfterExecuteSQL(t.d.db.get(), QStringLiteral("select 'attach'"));
    testing_support::processPendingEvents();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("Database"))->AsString(), QStringLiteral("main"))
        << "an unchanged schema version rebuilds nothing, so the cursor stays";
}

TEST(DbPropertiesViewModel, PragmasAreReadForTheChosenSchemaWithTheirListMappings)
{
    Tab t(QStringLiteral("pragma user_version = 9; create temp table tt (z);"));
    EXPECT_EQ(t.model.DbPropertiesDataSet()->RecordCount() + t.model.LibPropertiesDataSet()->RecordCount(), 42);
    EXPECT_EQ(t.pragma("user_version"), QStringLiteral("9"));
    EXPECT_EQ(t.pragma("auto_vacuum"), QStringLiteral("none"));
    EXPECT_EQ(t.pragma("foreign_keys"), QStringLiteral("on"));
    t.d.db->Execute(QStringLiteral("pragma foreign_keys = 0; pragma synchronous = 3"));
    t.model.Cancel(nullptr);
    EXPECT_EQ(t.pragma("foreign_keys"), QStringLiteral("off"));
    EXPECT_EQ(t.pragma("synchronous"), QStringLiteral("3"));

    t.selectSchema("temp");
    EXPECT_EQ(t.pragma("user_version"), t.d.db->PragmaByName(QStringLiteral("user_version"))->GetValue(QStringLiteral("temp")));
    EXPECT_EQ(t.pragma("user_version"), QStringLiteral("0"));
    EXPECT_EQ(t.pragma("page_count"), t.d.db->PragmaByName(QStringLiteral("page_count"))->GetValue(QStringLiteral("temp")));
}

TEST(DbPropertiesViewModel, EditsGoThroughTheDialogAndARowSwitchDropsThem)
{
    Tab t;
    t.edit("page_count", QStringLiteral("5"));
    EXPECT_TRUE(t.input->asked.empty()) << "a read-only pragma opens nothing";

    t.edit("page_size", QString());
    ASSERT_EQ(t.input->asked.size(), 1u);
    EXPECT_EQ(t.input->asked[0].caption, QStringLiteral("Modify page_size"));
    EXPECT_EQ(t.input->asked[0].prompt, QStringLiteral("page_size:"));
    EXPECT_EQ(t.input->asked[0].choices, (QStringList{"512", "1024", "2048", "4096", "8192", "16384", "32768", "65536"}));
    EXPECT_EQ(t.input->asked[0].startValue, QStringLiteral("4096"));
    EXPECT_FALSE(t.model.Modified()) << "a cancelled dialog changes nothing";

    t.edit("user_version", QStringLiteral("12"));
    EXPECT_TRUE(t.model.Modified());
    EXPECT_EQ(t.pragma("user_version"), QStringLiteral("12"));
    t.selectSchema("temp");
    EXPECT_FALSE(t.model.Modified());
    t.selectSchema("main");
    EXPECT_EQ(t.pragma("user_version"), QStringLiteral("0"));

    t.edit("user_version", QStringLiteral("12"));
    t.model.Cancel(nullptr);
    EXPECT_FALSE(t.model.Modified());
    EXPECT_EQ(t.pragma("user_version"), QStringLiteral("0"));

    t.edit("user_version", QStringLiteral("12"));
    t.edit("synchronous", QStringLiteral("NORMAL"));
    t.model.Apply(nullptr);
    EXPECT_FALSE(t.model.Modified());
    EXPECT_EQ(t.d.db->GetStringValue(QStringLiteral("pragma user_version")), QStringLiteral("12"));
    EXPECT_EQ(t.pragma("synchronous"), QStringLiteral("normal"));
}

TEST(DbPropertiesViewModel, ValuesOfTheWrongKindAreRefusedBeforeAnySQLRuns)
{
    Tab t(QStringLiteral("create table t (a); insert into t values (1);"));
    const struct
    {
        const char *pragma;
        const char *value;
    } refused[] = {
        {"user_version", "1\"; drop table t; --"},
        {"user_version", "1; drop table t"},
        {"journal_mode", "wal\"; drop table t; --"},
        {"foreign_keys", "on; drop table t"},
        {"cache_size", "lots"},
    };
    for (const auto &r : refused) {
        const QString message = testing_support::exceptionMessage([&] { t.edit(r.pragma, QString::fromUtf8(r.value)); });
        EXPECT_EQ(message, QStringLiteral("Invalid value for pragma %1: %2").arg(QLatin1String(r.pragma), QString::fromUtf8(r.value)));
        EXPECT_FALSE(t.model.Modified()) << r.value;
    }

    // A value edited in the grid itself is checked at Apply, with every other edit held back.
    t.edit("user_version", QStringLiteral("3"));
    TDataSet &lib = *t.model.LibPropertiesDataSet();
    t.pragma("busy_timeout");
    lib.Edit();
    lib.FieldByName(QStringLiteral("Value"))->SetAsString(QStringLiteral("1\"; drop table t; --"));
    lib.FieldByName(QStringLiteral("Modified"))->SetAsBoolean(true);
    lib.Post();
    EXPECT_NE(testing_support::exceptionMessage([&] { t.model.Apply(nullptr); }), QStringLiteral("<no exception>"));
    EXPECT_TRUE(t.model.Modified());
    EXPECT_EQ(t.d.db->GetStringValue(QStringLiteral("pragma user_version")), QStringLiteral("0"));
    EXPECT_EQ(t.d.db->GetStringValue(QStringLiteral("select count(*) from t")), QStringLiteral("1"));
}

TEST(DbPropertiesViewModel, DangerousPragmasAskFirst)
{
    Tab t(QStringLiteral("create table x (a);"));
    StatementRecorder statements;
    ActionBinding()->Add(t.d.db.get(), QStringLiteral("AfterExecute"), &statements, QStringLiteral("Executed"));
    const auto writes = [&] { return statements.sql.filter(QStringLiteral("schema_version =")); };
    t.edit("schema_version", QStringLiteral("77"));
    t.messages->answer = mrNo;
    t.model.Apply(nullptr);
    EXPECT_EQ(t.messages->types, QList<TMsgDlgType>{TMsgDlgType::mtConfirmation});
    EXPECT_TRUE(t.model.Modified());
    EXPECT_EQ(writes(), QStringList());

    t.messages->answer = mrYes;
    t.model.Apply(nullptr);
    EXPECT_FALSE(t.model.Modified());
    EXPECT_EQ(writes(), QStringList{"pragma [main].schema_version = 77"});
}

TEST(DbPropertiesViewModel, MaintenanceCommandsReportThroughTheDialogs)
{
    Tab t(QStringLiteral("create table t (a, b); create index ti on t (a); insert into t values (1, 3), (2, 2), (3, 1);"));
    t.maintain(&TTaviroDbPropertiesViewModel::IntegrityCheck);
    t.maintain(&TTaviroDbPropertiesViewModel::Vacuum);
    t.maintain(&TTaviroDbPropertiesViewModel::Reindex);
    EXPECT_EQ(t.messages->messages,
              (QStringList{"Integrity check result: ok", "Vacuum completed OK", "Reindex completed OK"}));
    EXPECT_EQ(WaitCursorDepth(), 0);
    // The temporary schema SQLite opened for the vacuum holds nothing of the user's: no row.
    t.model.Refresh(nullptr);
    testing_support::processPendingEvents();
    EXPECT_EQ(t.column(*t.model.DbDataSet(), "Database"), QStringList{"main"});

    // An index whose stored definition no longer matches its entries: the findings go to the
    // memo window, each line as SQLite's own check lists it.
    t.d.db->Close();
    QStringList findings;
    {
        // The program's connections refuse to write the schema table; a plain one does not.
        TSQLite3Driver &driver = *SQLite3Driver();
        sqlite3 *raw = nullptr;
        ASSERT_EQ(driver.sqlite3_open(t.d.file.toUtf8().constData(), &raw), 0);
        EXPECT_EQ(driver.sqlite3_exec(raw,
                                      "pragma writable_schema = on;"
                                      "update sqlite_master set sql = 'CREATE INDEX ti ON t (b)' where name = 'ti';",
                                      nullptr, nullptr, nullptr),
                  0);
        driver.sqlite3_close(raw);
        // A connection of its own: the one that wrote still knows the index by its old text.
        ASSERT_EQ(driver.sqlite3_open(t.d.file.toUtf8().constData(), &raw), 0);
        findings = testsupport::SQLiteRows(driver, raw, QStringLiteral("pragma integrity_check"));
        driver.sqlite3_close(raw);
    }
    ASSERT_GE(findings.size(), 2) << findings.join(u'\n').toStdString();
    t.d.db->Open();
    t.maintain(&TTaviroDbPropertiesViewModel::IntegrityCheck);
    ASSERT_EQ(t.memo->memo.size(), 3);
    EXPECT_EQ(t.memo->memo[0], QStringLiteral("Database"));
    EXPECT_EQ(t.memo->memo[1], QStringLiteral("Integrity check result: "));
    EXPECT_EQ(t.memo->memo[2], findings.join(u'\n'));

    // Without a database the commands do nothing.
    TTaviroDbPropertiesViewModel idle;
    idle.Vacuum(nullptr);
    EXPECT_EQ(t.messages->messages.size(), 3);
}

// The check of a file of some megabytes runs apart from the window's thread: the command
// returns at once, the window's own loop answers a queued call within 100 ms of its own time
// while SQLite checks, a second command meanwhile starts nothing, and the answer is SQLite's.
// Inside a transaction the user began, Reindex runs in a savepoint of its own and the user's
// transaction stays open with its change.
TEST(DbPropertiesViewModel, CheckRunsApartAndTheWindowAnswers)
{
    Tab t(QStringLiteral("create table t (a, b); create index ta on t (a, b); create index tb on t (b, a);"
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000) "
                         "insert into t select i, printf('%08d row', i) from n;"));
    const testsupport::TWindowThreadTime windowTime;
    QObject receiver;
    double longestMs = 0;
    int served = 0;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        windowTime.Post(&receiver, [&](double waitedMs) {
            longestMs = std::max(longestMs, waitedMs);
            ++served;
        });
    });
    poke.start(5);
    t.model.IntegrityCheck(nullptr);
    EXPECT_TRUE(t.messages->messages.isEmpty()) << "the command waited for the check";
    t.model.Vacuum(nullptr);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !t.messages->messages.isEmpty(); }, std::chrono::seconds(60)));
    poke.stop();
    testing_support::processPendingEvents();
    EXPECT_EQ(t.messages->messages, QStringList{"Integrity check result: ok"}) << "the vacuum ran beside the check";
    EXPECT_GT(served, 0);
    EXPECT_LT(longestMs, 100);

    t.d.db->Execute(QStringLiteral("begin; insert into t values (0, 'mine')"));
    // The statements run apart reach the statement log as the connection's own do.
    QStringList logged;
    t.d.db->OnProfile = [&](TDLSQLiteDatabase *, const QString &sql, quint64) { logged << sql; };
    t.maintain(&TTaviroDbPropertiesViewModel::Reindex);
    t.d.db->OnProfile = nullptr;
    EXPECT_EQ(logged.mid(0, 3), (QStringList{"savepoint taviro_maintenance", "REINDEX", "release taviro_maintenance"}));
    EXPECT_EQ(t.messages->messages.last(), QStringLiteral("Reindex completed OK"));
    EXPECT_TRUE(t.d.db->InTransaction());
    EXPECT_EQ(t.d.db->GetStringValue(QStringLiteral("select b from t where a = 0")), QStringLiteral("mine"));
    t.d.db->Execute(QStringLiteral("rollback"));
}

// A check cut short by the tab's end or by the connection's close ends without a message, and
// leaves the connection hearing of changes again, as one that runs to its end does.
TEST(DbPropertiesViewModel, ACheckCutShortLeavesTheConnectionAsItWas)
{
    Tab t(QStringLiteral("create table t (a, b); create index ta on t (a, b);"
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000) "
                         "insert into t select i, printf('%08d row', i) from n;"));
    TDLSQLiteDatabaseExt &db = *t.d.db;
    for (const char *way : {"the tab goes", "the connection closes", "to its end"}) {
        SCOPED_TRACE(way);
        t.messages->messages.clear();
        auto model = std::make_unique<TTaviroDbPropertiesViewModel>();
        model->SetMetadata(t.d.meta.get());
        testing_support::processPendingEvents();
        model->IntegrityCheck(nullptr);
        EXPECT_TRUE(db.ChangeNotificationsHeld()) << "the check's own writes would be heard of meanwhile";
        if (way == std::string("the tab goes")) {
            model.reset();
        } else if (way == std::string("the connection closes")) {
            db.Close();
            db.Open();
        } else {
            ASSERT_TRUE(testing_support::waitUntil([&] { return !t.messages->messages.isEmpty(); }, std::chrono::seconds(60)));
        }
        testing_support::processPendingEvents();
        EXPECT_FALSE(db.ChangeNotificationsHeld());
        EXPECT_EQ(t.messages->messages,
                  way == std::string("to its end") ? QStringList{"Integrity check result: ok"} : QStringList());
        EXPECT_EQ(db.GetStringValue(QStringLiteral("select count(*) from t")), QStringLiteral("300000"));
    }
}

TEST(DbPropertiesViewModel, BackupAndRepairGoThroughTheirDialogs)
{
    Tab t;
    auto settings = std::make_shared<FakeSettings>();
    ScopedService<IKeyValueSettings> settingsService(settings);
    auto backup = std::make_shared<FakeBackup>();
    ScopedService<IBackupDialog> backupService(backup);
    settings->values[QStringLiteral("LastDatabaseFolder")] = QStringLiteral("/srv/db");
    backup->fileName = t.d.dir.file(QStringLiteral("copy.db3"));
    t.model.Backup(nullptr);
    EXPECT_EQ(backup->shown, 1);
    EXPECT_EQ(settings->values.value(QStringLiteral("LastDatabaseFolder")), QStringLiteral("/srv/db"))
        << "no file was written";
    t.d.db->Backup(backup->fileName, nullptr);
    t.model.Backup(nullptr);
    EXPECT_EQ(settings->values.value(QStringLiteral("LastDatabaseFolder")), t.d.dir.path());

    auto repair = std::make_shared<FakeRepair>();
    ScopedService<IRepairDialog> repairService(repair);
    RepairEvents events;
    t.model.FBeforeRepair = TNotifyEvent(&events, "Before");
    t.model.FAfterRepair = TNotifyEvent(&events, "After");
    t.model.Repair(nullptr);
    EXPECT_EQ(events.events, (QStringList{"before", "after"}));

    // Without a database neither dialog opens.
    TTaviroDbPropertiesViewModel idle;
    idle.Backup(nullptr);
    EXPECT_EQ(backup->shown, 2);
}

#include "DbPropertiesViewModelTest.moc"
