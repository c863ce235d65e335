// The SQL tab on real database files: the script cut into statements and dot lines, the
// parameter texts and dot commands, runs on the worker with their results, errors, prompts and
// Stop, the automatic refresh after an external write, and the script file.
#include "CoreTestSupport.h"
#include "TestPaths.h"
#include "InterruptWatchdog.h"
#include "SQLiteRows.h"
#include "ScopedService.h"
#include "TestSupport.h"
#include "Taviro.LogViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLScript.h"
#include "Taviro.SQLViewModel.h"
#include "Taviro.SettingsIntf.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Data.Params.h"
#include "Vmx.DataSet.h"
#include "Vmx.Dialogs.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.System.Encoding.h"
#include "Vmx.System.FileTools.h"
#include "WindowThreadTime.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>

using namespace vmx;
using namespace taviro;
using testing_support::waitUntil;

namespace {

TEST(SQLScriptTest, SplitsStatementsAndDotLines)
{
    const struct
    {
        const char *text;
        QStringList items;
    } cases[] = {
        {"SELECT 1;\n.set param :a = 5", {"SELECT 1;", ".set param :a = 5"}},
        {"SELECT 1; SELECT 2;\n  .reset params\r\nSELECT 3", {"SELECT 1;", "SELECT 2;", ".reset params", "SELECT 3"}},
        // A line that starts with a dot inside quoted text or a comment is part of the statement.
        {"SELECT 'a\n.b' AS v;\n.x", {"SELECT 'a\n.b' AS v;", ".x"}},
        {"/* note\n.not a command */ SELECT 1;", {"/* note\n.not a command */ SELECT 1;"}},
        {"SELECT [odd\n.name] FROM t;", {"SELECT [odd\n.name] FROM t;"}},
        // A line comment ends with its line, so the next line is read as a command.
        {"SELECT 1; -- a\n.reset params", {"SELECT 1;", "-- a", ".reset params"}},
        // A dot line is a command only where a statement may start: inside one that has not
        // ended it stays in that statement's text, whatever follows.
        {"DELETE FROM t\n.reset params\nWHERE id = 1;", {"DELETE FROM t\n.reset params\nWHERE id = 1;"}},
        {"SELECT 1 -- a\n.reset params", {"SELECT 1 -- a\n.reset params"}},
        {"SELECT 1; /* done */\n.x\nSELECT 2", {"SELECT 1;", "/* done */", ".x", "SELECT 2"}},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n  DELETE FROM t;\n.x\nEND;",
         {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n  DELETE FROM t;\n.x\nEND;"}},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM t; END;\n.x",
         {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM t; END;", ".x"}},
        {"\n\n  ;\n", {";"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitScript(QString::fromUtf8(c.text)), c.items) << c.text;
}

// Dot lines are found from the dots of the text: each must be the first visible character of its
// line, whatever the line breaks, and no other dot may count.
TEST(SQLScriptTest, FindsDotLinesOnlyAtTheirLineStarts)
{
    const struct
    {
        const char *text;
        QStringList items;
    } cases[] = {
        {".reset params", {".reset params"}},
        {"SELECT 1;\r.x\rSELECT 2", {"SELECT 1;", ".x", "SELECT 2"}},
        {"SELECT 1;\r\n\t .x . y\r\nSELECT 2", {"SELECT 1;", ".x . y", "SELECT 2"}},
        {"SELECT 1;\n.x\n.y\nSELECT 2;", {"SELECT 1;", ".x", ".y", "SELECT 2;"}},
        {"SELECT 1.5, t.a . b FROM t;\nSELECT 1 -- x . y\n  , 2", {"SELECT 1.5, t.a . b FROM t;", "SELECT 1 -- x . y\n  , 2"}},
        {"SELECT 'it''s\n.x';\n.y\n", {"SELECT 'it''s\n.x';", ".y"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitScript(QString::fromUtf8(c.text)), c.items) << c.text;
}

TEST(SQLScriptTest, TellsStatementsFromDotCommands)
{
    EXPECT_TRUE(IsSQLStatement(QStringLiteral("SELECT 1")));
    EXPECT_TRUE(IsSQLStatement(QStringLiteral("-- .x")));
    EXPECT_TRUE(IsSQLStatement(QStringLiteral("123 ;")));
    EXPECT_FALSE(IsSQLStatement(QStringLiteral("  .reset params")));
    EXPECT_FALSE(IsSQLStatement(QStringLiteral("(.x")));
}

TEST(SQLScriptTest, ReadsParameterTexts)
{
    const struct
    {
        const char *text;
        TFieldType type;
        Value value;
    } cases[] = {
        {"NULL", ftString, Value::null()},
        {"null", ftString, Value::null()},
        {"'x'", ftString, Value(QStringLiteral("x"))},
        {"'it''s'", ftString, Value(QStringLiteral("it''s"))},
        {"X'0aFF'", ftBlob, Value(QByteArray("\x0a\xff", 2))},
        {"007", ftString, Value(QStringLiteral("007"))},
        {"0.5", ftFloat, Value(0.5)},
        {"5", ftLargeint, Value(qint64(5))},
        {"-9223372036854775808", ftLargeint, Value(std::numeric_limits<qint64>::min())},
        {"9223372036854775808", ftFloat, Value(9223372036854775808.0)},
        {"2.5", ftFloat, Value(2.5)},
        {"2,5", ftString, Value(QStringLiteral("2,5"))},
        {"x'zz'", ftString, Value(QStringLiteral("x'zz'"))},
        {"abc", ftString, Value(QStringLiteral("abc"))},
    };
    for (const auto &c : cases) {
        TParam param;
        SetParamFromText(param, QString::fromUtf8(c.text));
        EXPECT_EQ(param.DataType, c.type) << c.text;
        EXPECT_EQ(param.GetValue(), c.value) << c.text;
    }
}

TEST(SQLScriptTest, RunsDotCommands)
{
    TParams params;
    ExecuteDotCommand(QStringLiteral(".set param :a = 5"), params);
    ExecuteDotCommand(QStringLiteral(".SET PARAM @b = 'x';"), params);
    ExecuteDotCommand(QStringLiteral(".set param $c = null"), params);
    ExecuteDotCommand(QStringLiteral(".set param :A = 7"), params); // the same parameter as :a
    ASSERT_EQ(params.Count(), 3);
    EXPECT_EQ(params.Items(0)->DataType, ftFloat);
    EXPECT_EQ(params.Items(0)->GetValue(), Value(7.0));
    EXPECT_EQ(params.Items(1)->GetValue(), Value(QStringLiteral("x")));
    EXPECT_TRUE(params.Items(2)->IsNull());

    // Six tokens of another form do nothing, and a bare word is no value.
    ExecuteDotCommand(QStringLiteral(".set param :d = word"), params);
    ExecuteDotCommand(QStringLiteral(".get param :d = 1"), params);
    EXPECT_EQ(params.Count(), 3);

    for (const char *bad : {".bogus", ".set param :a = 1 2", ".reset", ".reset all", "set param :a = 1"})
        EXPECT_EQ(testing_support::exceptionMessage([&] { ExecuteDotCommand(QString::fromUtf8(bad), params); }),
                  QStringLiteral("Extended syntax error"))
            << bad;
    ExecuteDotCommand(QStringLiteral(".reset params"), params);
    EXPECT_EQ(params.Count(), 0);
}

// ---- runs on a real file ------------------------------------------------------------------------

class TEventLog : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Started(QObject *) { events << QStringLiteral("started"); }
    Q_INVOKABLE void Stopped(QObject *) { events << QStringLiteral("stopped"); }
    QStringList events;
};

class FakeMessageDialog : public IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, TMsgDlgType, TMsgDlgButtons, int, int, int, const QString &) override
    {
        asked << msg;
        return answer;
    }
    QStringList asked;
    int answer = mrYes;
};

// Sleeps a little per row, so that a statement runs as long as the test needs.
void slowFunction(sqlite3_context *context, int, sqlite3_value **)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SQLite3Driver()->sqlite3_result_int(context, 1);
}

struct SQLTab : ::testing::Test
{
    static void SetUpTestSuite()
    {
        if (!SQLite3Driver()->DriverLoaded()) {
            ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
        }
    }
    void SetUp() override
    {
        db.SetFileName(dir.file(QStringLiteral("t.db")));
        db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        db.Execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
        db.Execute(QStringLiteral("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
        meta.SetDatabase(&db);
        vm.SetMetadata(&meta);
        vm.FOnQueryStarted = TNotifyEvent(&log, "Started");
        vm.FOnQueryStopped = TNotifyEvent(&log, "Stopped");
        previousHandler = SetExceptionHandler([this](const ExceptionReport &) { ++reportedErrors; });
    }
    void TearDown() override { SetExceptionHandler(previousHandler); }

    void run(const QString &script)
    {
        vm.RunScript(script);
        vm.WaitForRun();
    }
    bool addSlowFunction()
    {
        return db.SQLite3Driver()->sqlite3_create_function_v2(db.Handle(), "slow", 0, SQLITE_UTF8, nullptr,
                                                              slowFunction, nullptr, nullptr, nullptr)
               == SQLITE_OK;
    }
    QStringList rows(const QString &sql) { return testsupport::SQLiteRows(*db.SQLite3Driver(), db.Handle(), sql); }
    QStringList shownValues(const QString &field)
    {
        QStringList values;
        TDLQuery *q = vm.DataSet();
        if (!q->Active())
            return {QStringLiteral("<closed>")};
        for (q->First(); !q->Eof(); q->Next())
            values << q->FieldByName(field)->AsString();
        return values;
    }

    testing_support::TempDir dir;
    TDLSQLiteDatabaseExt db;
    TDLSQLiteMetadata meta;
    TTaviroSQLViewModel vm;
    TEventLog log;
    ExceptionHandler previousHandler;
    int reportedErrors = 0;
};

TEST_F(SQLTab, ShowsTheLastRowReturningStatementAndRunsTheRest)
{
    const int before = db.GetTotalChanges();
    run(QStringLiteral("UPDATE t SET v = v || '!';\nSELECT id, v FROM t ORDER BY id;\nDELETE FROM t WHERE id = 3;"));
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(shownValues(QStringLiteral("v")), (QStringList{"a!", "b!", "c!"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM t")), (QStringList{"1", "2"}));
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query executed in "))) << vm.QueryStatus().toStdString();
    EXPECT_TRUE(vm.QueryStatus().endsWith(QStringLiteral(" ms")));
    EXPECT_EQ(vm.RowsAffectedStatus(), QStringLiteral("4 rows affected, %1 total").arg(before + 4));
    EXPECT_EQ(log.events, (QStringList{"started", "stopped"}));
    EXPECT_FALSE(vm.Executing());

    // A script that returns no rows shows none: not the last one's as if they were its own.
    run(QStringLiteral("INSERT INTO t VALUES (7, 'g')"));
    EXPECT_EQ(vm.RowsAffectedStatus(), QStringLiteral("1 row affected, %1 total").arg(before + 5));
    EXPECT_FALSE(vm.DataSet()->Active());
}

// The rows a script affected are those its statements changed themselves, as SQLite's
// changes() counts each: the rows a trigger keeps in step (a log, a count) and a cascade's
// are not the user's statement's, nor does a statement that changes no rows count again the
// rows of the one before.
TEST_F(SQLTab, RowsAffectedCountTheStatementsOwnRows)
{
    db.Execute(QStringLiteral("CREATE TABLE g(id INTEGER PRIMARY KEY, parent INTEGER REFERENCES g(id) ON DELETE CASCADE)"));
    db.Execute(QStringLiteral("CREATE TABLE tally(n INTEGER)"));
    db.Execute(QStringLiteral("INSERT INTO tally VALUES (0)"));
    db.Execute(QStringLiteral("CREATE TABLE glog(id INTEGER)"));
    db.Execute(QStringLiteral("CREATE TRIGGER g_kept AFTER DELETE ON g BEGIN "
                              "UPDATE tally SET n = n - 1; INSERT INTO glog VALUES (old.id); INSERT INTO glog VALUES (old.id); END"));
    db.Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    const struct
    {
        const char *script;
        int affected;
    } cases[] = {
        {"DELETE FROM g WHERE id = 1", 1},
        {"DELETE FROM g WHERE id = 4;\nCREATE TABLE z(a)", 1},
        {"WITH d(i) AS (VALUES (7)) DELETE FROM g WHERE id IN d", 1},
        {"UPDATE tally SET n = 5;\nDELETE FROM g WHERE id IN (4, 7)", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        db.Execute(QStringLiteral("DELETE FROM g"));
        db.Execute(QStringLiteral("INSERT INTO g VALUES (1, NULL), (2, 1), (3, 2), (4, NULL), (7, NULL), (8, NULL), (9, 8)"));
        const int before = db.GetTotalChanges();
        run(QString::fromUtf8(c.script));
        EXPECT_EQ(vm.LastError(), QString());
        const int total = db.GetTotalChanges();
        // The total goes on counting every row, the triggers' and the cascades' too.
        EXPECT_GT(total - before, c.affected);
        EXPECT_EQ(vm.RowsAffectedStatus(),
                  QString::fromLatin1(c.affected == 1 ? "%1 row affected, %2 total" : "%1 rows affected, %2 total").arg(c.affected).arg(total));
    }
}

// Counts the library's compiles of texts that read the table t while it lives.
class TCompileCount
{
public:
    explicit TCompileCount(TSQLite3Driver &driver) : FDriver(driver)
    {
        Original8 = std::exchange(FDriver.sqlite3_prepare_v2, &Counted8);
        Original16 = std::exchange(FDriver.sqlite3_prepare16_v2, &Counted16);
        Texts.clear();
    }
    ~TCompileCount()
    {
        FDriver.sqlite3_prepare_v2 = Original8;
        FDriver.sqlite3_prepare16_v2 = Original16;
    }
    static QStringList ofTable()
    {
        static const QRegularExpression readsT(QStringLiteral(R"(\bfrom\s+(?:\S+\.)?[\["`]?t[\]"`]?(?:\s|;|\)|$))"),
                                               QRegularExpression::CaseInsensitiveOption);
        std::lock_guard lock(Mutex);
        return Texts.filter(readsT);
    }

private:
    static int Counted8(sqlite3 *db, const char *sql, int bytes, sqlite3_stmt **stmt, const char **tail)
    {
        note(bytes < 0 ? QString::fromUtf8(sql) : QString::fromUtf8(sql, qstrnlen(sql, size_t(bytes))));
        return Original8(db, sql, bytes, stmt, tail);
    }
    static int Counted16(sqlite3 *db, const void *sql, int bytes, sqlite3_stmt **stmt, const void **tail)
    {
        note(QString::fromUtf16(static_cast<const char16_t *>(sql), bytes < 0 ? -1 : bytes / 2));
        return Original16(db, sql, bytes, stmt, tail);
    }
    static void note(const QString &sql)
    {
        std::lock_guard lock(Mutex);
        Texts << sql;
    }
    TSQLite3Driver &FDriver;
    static inline decltype(&::sqlite3_prepare_v2) Original8 = nullptr;
    static inline decltype(&::sqlite3_prepare16_v2) Original16 = nullptr;
    static inline std::mutex Mutex;
    static inline QStringList Texts;
};

TEST_F(SQLTab, TheShownSelectIsCompiledOnceAndItsRowidRewriteOnce)
{
    QStringList compiled;
    {
        TCompileCount count(*db.SQLite3Driver());
        run(QStringLiteral("SELECT * FROM t"));
        compiled = TCompileCount::ofTable();
    }
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(shownValues(QStringLiteral("v")), (QStringList{"a", "b", "c"}));
    // The text as written on the worker, and the rewrite that adds the rowid for editing.
    EXPECT_LE(compiled.size(), 2) << qPrintable(compiled.join(u'\n'));
    EXPECT_TRUE(compiled.contains(QStringLiteral("SELECT * FROM t")));
    EXPECT_TRUE(vm.DataSet()->CanModify());
    vm.DataSet()->First();
    vm.DataSet()->Edit();
    vm.DataSet()->FieldByName(QStringLiteral("v"))->SetAsString(QStringLiteral("edited"));
    vm.DataSet()->Post();
    EXPECT_EQ(rows(QStringLiteral("SELECT v FROM t WHERE id = 1")), QStringList{"edited"});
}

TEST_F(SQLTab, AFailingStatementEndsTheRunAndIsReported)
{
    const int before = db.GetTotalChanges();
    run(QStringLiteral("INSERT INTO t VALUES (10, 'x');\nINSERT INTO nowhere VALUES (1);\nINSERT INTO t VALUES (11, 'y');"));
    EXPECT_TRUE(vm.LastError().contains(QStringLiteral("no such table: nowhere"))) << vm.LastError().toStdString();
    EXPECT_TRUE(vm.LastError().contains(QStringLiteral("INSERT INTO nowhere"))) << vm.LastError().toStdString();
    EXPECT_EQ(reportedErrors, 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM t WHERE id >= 10")), QStringList{"10"});
    EXPECT_EQ(vm.RowsAffectedStatus(), QStringLiteral("1 row affected, %1 total").arg(before + 1));
    EXPECT_EQ(log.events, (QStringList{"started", "stopped"}));

    // A dot line of no known form fails the same way.
    run(QStringLiteral("INSERT INTO t VALUES (12, 'z');\n.frobnicate\nINSERT INTO t VALUES (13, 'z');"));
    EXPECT_EQ(vm.LastError(), QStringLiteral("Extended syntax error"));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM t WHERE id >= 12")), QStringList{"12"});

    // A dot line inside a statement is no command that cuts it short: the whole statement is
    // refused, and the rows its WHERE kept are all still there.
    run(QStringLiteral("DELETE FROM t\n.reset params\nWHERE id = 1;"));
    EXPECT_TRUE(vm.LastError().contains(QStringLiteral("syntax error"))) << vm.LastError().toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"5"});
}

TEST_F(SQLTab, ParametersComeFromDotLinesOrThePrompt)
{
    QStringList prompts;
    QStringList answers{QStringLiteral("007")};
    vm.AskParamValue = [&](const QString &caption, const QString &prompt, QString &value, const QString &def) {
        prompts << caption + u'|' + prompt + u'|' + def;
        if (answers.isEmpty())
            return false;
        value = answers.takeFirst();
        return true;
    };
    run(QStringLiteral("SELECT 1;\n.set param :a = 5\nSELECT :a AS v, typeof(:a) AS t;"));
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_EQ(shownValues(QStringLiteral("t")), QStringList{"real"});

    run(QStringLiteral("SELECT :a AS v, typeof(:a) AS t"));
    EXPECT_EQ(prompts, QStringList{"Missing parameter value|Please enter the value for :a:|"});
    EXPECT_EQ(shownValues(QStringLiteral("v")), QStringList{"007"});
    EXPECT_EQ(shownValues(QStringLiteral("t")), QStringList{"text"});

    // The typed value is offered again; a reset of the dot parameters does not forget it.
    answers = {QStringLiteral("5")};
    run(QStringLiteral(".reset params\nSELECT typeof(:a) AS t"));
    EXPECT_EQ(prompts.last(), QStringLiteral("Missing parameter value|Please enter the value for :a:|007"));
    EXPECT_EQ(shownValues(QStringLiteral("t")), QStringList{"integer"});

    // A cancelled prompt ends the run: nothing after it runs.
    run(QStringLiteral("INSERT INTO t VALUES (:id, 'p');\nINSERT INTO t VALUES (20, 'q');"));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"3"});
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();
    EXPECT_EQ(vm.LastError(), QString());
}

TEST_F(SQLTab, RunsTextBeyondASCIIAsWritten)
{
    const QString text = QStringLiteral("ünï € \U0001F600 ß");
    run(QStringLiteral("CREATE TABLE \"tâble\" (\"cöl\" TEXT);\nINSERT INTO \"tâble\" VALUES ('%1');\n"
                       "INSERT INTO t VALUES (80, '%1');\nSELECT \"cöl\" AS v FROM \"tâble\";")
            .arg(text));
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(shownValues(QStringLiteral("v")), QStringList{text});
    EXPECT_EQ(rows(QStringLiteral("SELECT v, length(v) FROM t WHERE id = 80")),
              QStringList{text + QStringLiteral("|9")});
}

// The connection keeps its record of extensions even when a script loads one, in any letter
// case, among statements it needs no bookkeeping for.
TEST_F(SQLTab, AnExtensionLoadedByAScriptIsRecorded)
{
    db.SetLoadExtensionEnabled(true);
    run(QStringLiteral("INSERT INTO t VALUES (81, 'x');\nSELECT LOAD_Extension('%1', 'taviro_test_ext_init');\n"
                       "INSERT INTO t VALUES (82, 'y');\nSELECT count(*) AS n FROM t WHERE id IN (81, 82);")
            .arg(testing_support::paths::testExtension()));
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_NE(db.Extensions().Find(testing_support::paths::testExtension(), QStringLiteral("taviro_test_ext_init")),
              nullptr);
    EXPECT_EQ(shownValues(QStringLiteral("n")), QStringList{"2"});
    // The SQL function served the user's script only: the program's own statements load nothing.
    EXPECT_FALSE(db.SQLLoadExtensionEnabled());
    EXPECT_TRUE(testing_support::exceptionMessage([&] {
                    db.Execute(QStringLiteral("SELECT load_extension('%1')").arg(testing_support::paths::testExtension()));
                }).startsWith(QStringLiteral("not authorized")));
}

// A line comment runs to a line feed, as SQLite reads it: after a carriage return alone the
// rest of the line is still comment, and nothing of it runs.
TEST_F(SQLTab, ALineCommentEndsAtALineFeedOnly)
{
    run(QStringLiteral("SELECT count(*) AS n FROM t -- note\r; DELETE FROM t;"));
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"3"});
    EXPECT_EQ(shownValues(QStringLiteral("n")), QStringList{"3"});
}

TEST_F(SQLTab, NothingRunsWithoutADatabaseOrWhileARunGoes)
{
    TTaviroSQLViewModel lone;
    TEventLog loneLog;
    lone.FOnQueryStarted = TNotifyEvent(&loneLog, "Started");
    lone.FOnQueryStopped = TNotifyEvent(&loneLog, "Stopped");
    lone.RunScript(QStringLiteral("SELECT 1"));
    EXPECT_EQ(loneLog.events, (QStringList{"started", "stopped"}));
    EXPECT_FALSE(lone.Executing());
    EXPECT_EQ(lone.QueryStatus(), QString());

    vm.RunScript(QStringLiteral("INSERT INTO t VALUES (30, 'x')"));
    vm.RunScript(QStringLiteral("INSERT INTO t VALUES (31, 'x')")); // refused: one run at a time
    vm.WaitForRun();
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM t WHERE id >= 30")), QStringList{"30"});
}

// A statement that runs for minutes, then one that must not run once it was stopped.
const QString kSlowScript = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100000)\n"
                                           "INSERT INTO t (v) SELECT slow() FROM c;\n"
                                           "INSERT INTO t VALUES (40, 'after');");

TEST_F(SQLTab, StopInterruptsTheStatementAndSkipsTheRest)
{
    ASSERT_TRUE(addSlowFunction());
    auto dialog = std::make_shared<FakeMessageDialog>();
    ScopedService<IMessageDialog> service(dialog);
    vm.SetStopDelayMs(50);
    vm.RunScript(kSlowScript);
    EXPECT_TRUE(vm.Executing());
    EXPECT_FALSE(vm.CanStop());
    ASSERT_TRUE(waitUntil([&] { return vm.CanStop(); }));
    dialog->answer = mrNo;
    vm.Stop();
    EXPECT_TRUE(vm.Executing());
    dialog->answer = mrYes;
    vm.Stop();
    EXPECT_EQ(dialog->asked, (QStringList{"Stop query execution?", "Stop query execution?"}));
    vm.WaitForRun();
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(reportedErrors, 0);
    EXPECT_FALSE(vm.CanStop());
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"3"});
}

// Counts to a billion: minutes of work unless stopped.
const QString kCountToABillion =
    QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000)\n");

// Stops a run from inside its shown statement read on the window's thread (the connection has
// a progress handler only then): once Stop is offered, queued calls go on until one is
// delivered inside the statement, where only the processing of events there can deliver them;
// after 100 ms of that, Stop is asked. A timer of 1 ms started inside must wait for the
// statement's end. OnWorker: the statement is stepped by the run's worker, the window's own
// loop turning meanwhile: the calls and the timer come as at any other time.
class TStopFromInside : public QObject
{
public:
    TStopFromInside(TTaviroSQLViewModel &vm, TDLSQLiteDatabase &db, bool OnWorker = false)
        : vm(vm), db(db), onWorker(OnWorker)
    {
        vm.AddObserver(TPropertyChangedEvent(this, &TStopFromInside::changed));
    }
    ~TStopFromInside() override { vm.RemoveObserver(TPropertyChangedEvent(this, &TStopFromInside::changed)); }

    bool timerFired = false;
    bool timerFiredBeforeStop = false;
    bool stopAsked = false;

private:
    void changed(QObject *, const QString &name)
    {
        if (name != u"CanStop" || !vm.CanStop() || polling)
            return;
        polling = true;
        poll();
    }
    void poll()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!inside.isValid() && (onWorker ? vm.Executing() : bool(db.OnProgress))) {
                    inside.start();
                    QTimer::singleShot(1, this, [this] { timerFired = true; });
                }
                if (!inside.isValid() || inside.elapsed() < 100)
                    return poll();
                timerFiredBeforeStop = timerFired;
                stopAsked = true;
                vm.Stop();
            },
            Qt::QueuedConnection);
    }

    TTaviroSQLViewModel &vm;
    TDLSQLiteDatabase &db;
    const bool onWorker;
    bool polling = false;
    QElapsedTimer inside;
};

TEST_F(SQLTab, AShownSelectIsStoppedFromInsideItsStatement)
{
    auto dialog = std::make_shared<FakeMessageDialog>();
    ScopedService<IMessageDialog> service(dialog);
    vm.SetStopDelayMs(50);
    const struct
    {
        const char *select;
        bool counting;
        // Where the statement is stepped when Stop comes: the worker takes the first step.
        bool onWorker;
    } cases[] = {
        // Its one row takes the whole count.
        {"SELECT count(*) AS n FROM c;", false, true},
        // The first rows come at once; counting all of them is what lasts.
        {"SELECT x FROM c;", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.select);
        vm.SetShowRecordCount(c.counting);
        dialog->asked.clear();
        TStopFromInside stopper(vm, db, c.onWorker);
        {
            testsupport::InterruptWatchdog watchdog(*db.SQLite3Driver(), db.Handle());
            run(kCountToABillion + QString::fromUtf8(c.select) + QStringLiteral("\nINSERT INTO t VALUES (41, 'after');"));
            EXPECT_FALSE(watchdog.fired());
        }
        EXPECT_TRUE(stopper.stopAsked);
        // Held back inside a statement read on the window's thread; at once while the worker steps.
        EXPECT_EQ(stopper.timerFiredBeforeStop, c.onWorker);
        EXPECT_EQ(dialog->asked, QStringList{"Stop query execution?"});
        EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();
        EXPECT_EQ(vm.LastError(), QString());
        EXPECT_EQ(reportedErrors, 0);
        EXPECT_FALSE(vm.CanStop());
        EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"3"});
        // Held back, not lost.
        EXPECT_TRUE(waitUntil([&] { return stopper.timerFired; }));
    }

    // The connection serves the next run, and a quick one is never offered Stop.
    run(QStringLiteral("SELECT v FROM t ORDER BY id"));
    EXPECT_EQ(shownValues(QStringLiteral("v")), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query executed in "))) << vm.QueryStatus().toStdString();
    EXPECT_FALSE(vm.CanStop());
}

TEST_F(SQLTab, AStopJustBeforeAStatementStartsStillStopsIt)
{
    // The worker has looked whether the run was stopped and is about to step the statement
    // when the stop comes from this thread. SQLite forgets an interrupt that comes while none
    // of the connection's statements runs.
    std::mutex mutex;
    std::condition_variable changed;
    bool atStep = false;
    bool stopped = false;
    vm.BeforeStatementStep = [&] {
        std::unique_lock lock(mutex);
        if (atStep)
            return;
        atStep = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return stopped; });
    };
    testsupport::InterruptWatchdog watchdog(*db.SQLite3Driver(), db.Handle());
    vm.RunScript(kCountToABillion + QStringLiteral("INSERT INTO t (v) SELECT count(*) FROM c;\n"
                                                   "INSERT INTO t VALUES (41, 'after');"));
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return atStep; }));
    }
    vm.StopQuery();
    {
        std::lock_guard lock(mutex);
        stopped = true;
    }
    changed.notify_all();
    vm.WaitForRun();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"3"});

    // The stop belonged to that run alone.
    vm.BeforeStatementStep = nullptr;
    run(QStringLiteral("INSERT INTO t VALUES (42, 'next')"));
    EXPECT_EQ(rows(QStringLiteral("SELECT v FROM t WHERE id = 42")), QStringList{"next"});
}

TEST_F(SQLTab, ClosingTheTabStopsItsRunAndWaitsForIt)
{
    ASSERT_TRUE(addSlowFunction());
    auto tab = std::make_unique<TTaviroSQLViewModel>();
    tab->SetMetadata(&meta);
    tab->RunScript(kSlowScript);
    ASSERT_TRUE(tab->Executing());
    tab.reset();
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"3"});
    // The connection tells of changes again once the run is gone.
    TEventLog changes;
    db.FOnChangeEvent = TNotifyEvent(&changes, "Started");
    db.Execute(QStringLiteral("INSERT INTO t VALUES (46, 'x')"));
    EXPECT_EQ(changes.events.size(), 1);
}

// A view's answer to "which statement is under the caret"; several may be bound at once.
class TStatementSource : public QObject
{
    Q_OBJECT
public:
    explicit TStatementSource(QString part) : part(std::move(part)) {}
    Q_INVOKABLE void GetSQL(QObject *Sender, QString &SQL)
    {
        senders << Sender;
        SQL += part;
    }
    QString part;
    QList<QObject *> senders;
};

TEST_F(SQLTab, TheCurrentStatementComesFromEveryBoundSourceInOrder)
{
    EXPECT_EQ(vm.GetCurrentSQLStatement(), QString());
    TStatementSource head(QStringLiteral("INSERT INTO t VALUES ")), tail(QStringLiteral("(70, 'caret')"));
    ActionBinding()->Add(&vm, QStringLiteral("OnGetCurrentSQLStatement"), &head, QStringLiteral("GetSQL"));
    ActionBinding()->Add(&vm, QStringLiteral("OnGetCurrentSQLStatement"), &tail, QStringLiteral("GetSQL"));
    vm.ExecuteSQLCurrentStatement();
    vm.WaitForRun();
    EXPECT_EQ(rows(QStringLiteral("SELECT v FROM t WHERE id = 70")), QStringList{"caret"});
    EXPECT_EQ(head.senders, QList<QObject *>{&vm});
    EXPECT_EQ(tail.senders, QList<QObject *>{&vm});
    ActionBinding()->RemoveBindingsForObject(&vm);
    EXPECT_EQ(vm.GetCurrentSQLStatement(), QString());
}

TEST_F(SQLTab, APendingEditIsPostedFirstOrNothingRuns)
{
    run(QStringLiteral("SELECT id, v FROM t ORDER BY id"));
    TDLQuery *q = vm.DataSet();
    q->First();
    q->Edit();
    q->FieldByName(QStringLiteral("v"))->SetAsString(QStringLiteral("edited"));
    run(QStringLiteral("INSERT INTO t VALUES (50, 'x')"));
    EXPECT_EQ(rows(QStringLiteral("SELECT v FROM t WHERE id IN (1, 50) ORDER BY id")), (QStringList{"edited", "x"}));

    run(QStringLiteral("SELECT id, v FROM t ORDER BY id"));
    q->First();
    q->Edit();
    q->FieldByName(QStringLiteral("id"))->SetAsString(QStringLiteral("2")); // a key that is taken
    EXPECT_NE(testing_support::exceptionMessage([&] { vm.RunScript(QStringLiteral("INSERT INTO t VALUES (51, 'x')")); }),
              QStringLiteral("<no exception>"));
    EXPECT_FALSE(vm.Executing());
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t WHERE id = 51")), QStringList{"0"});
    q->Cancel();
}

namespace {

// The rows of the tab's result, each the values of the fields named, joined by "|".
QStringList shownRows(TDLQuery &q, const QString &fields)
{
    QStringList out;
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList values;
        for (const QString &name : fields.split(u','))
            values << q.FieldByName(name)->AsString();
        out << values.join(u'|');
    }
    return out;
}

} // namespace

// After a post the result shows the rows as the file holds them, also where reading the row
// again seems to bring nothing new: a column the result shows twice takes the edit in both
// places, the row's next edit goes through, and an edit under the other name writes the column.
TEST_F(SQLTab, APostedResultShowingAColumnTwiceShowsTheEditTwice)
{
    const auto shown = [this](const QString &fields) { return shownRows(*vm.DataSet(), fields); };
    db.Execute(QStringLiteral("CREATE TABLE twice (id INTEGER PRIMARY KEY, v TEXT, w TEXT)"));
    db.Execute(QStringLiteral("INSERT INTO twice VALUES (1, 'a', 'x'), (2, 'b', 'y')"));
    for (const char *select : {"SELECT id, v, w, v AS shown_again FROM twice", "SELECT v AS shown_again, * FROM twice"}) {
        SCOPED_TRACE(select);
        db.Execute(QStringLiteral("UPDATE twice SET v = 'a', w = 'x' WHERE id = 1"));
        run(QString::fromUtf8(select));
        ASSERT_EQ(vm.LastError(), QString());
        TDLQuery *q = vm.DataSet();
        q->First();
        q->Edit();
        q->FieldByName(QStringLiteral("v"))->SetAsString(QStringLiteral("edited"));
        q->Post();
        EXPECT_EQ(shown(QStringLiteral("id,v,w,shown_again")), (QStringList{"1|edited|x|edited", "2|b|y|b"}));
        q->First();
        q->Edit();
        q->FieldByName(QStringLiteral("w"))->SetAsString(QStringLiteral("next"));
        EXPECT_EQ(testing_support::exceptionMessage([&] { q->Post(); }), QStringLiteral("<no exception>"));
        EXPECT_EQ(rows(QStringLiteral("SELECT id, v, w FROM twice ORDER BY id")), (QStringList{"1|edited|next", "2|b|y"}));
        // The column edited under its other name.
        q->First();
        q->Edit();
        q->FieldByName(QStringLiteral("shown_again"))->SetAsString(QStringLiteral("again"));
        EXPECT_EQ(testing_support::exceptionMessage([&] { q->Post(); }), QStringLiteral("<no exception>"));
        EXPECT_EQ(rows(QStringLiteral("SELECT quote(v) FROM twice WHERE id = 1")), QStringList{"'again'"});
        EXPECT_EQ(shown(QStringLiteral("id,v,w,shown_again")), (QStringList{"1|again|next|again", "2|b|y|b"}));
    }
}

// Rows a REPLACE conflict deleted go from the result after the post that made the conflict,
// an update or an insert: SQLite counts them nowhere, so the post cannot tell they went.
TEST_F(SQLTab, RowsAReplaceConflictDeletedLeaveThePostedResult)
{
    const auto shown = [this](const QString &fields) { return shownRows(*vm.DataSet(), fields); };
    struct Case
    {
        const char *create;
        const char *edit; // the field set on row 1
        const char *value;
        const char *after;  // the rows the result and the file hold after the edit
        const char *insert; // u of a row then inserted
        const char *afterInsert;
    };
    const Case cases[] = {
        {"CREATE TABLE r (id INTEGER PRIMARY KEY, u TEXT UNIQUE ON CONFLICT REPLACE)", "u", "b", "1|b", "b", "3|b"},
        {"CREATE TABLE r (id INTEGER PRIMARY KEY, u TEXT, UNIQUE (u) ON CONFLICT REPLACE)", "u", "b", "1|b", "b", "3|b"},
        {"CREATE TABLE r (id INTEGER PRIMARY KEY ON CONFLICT REPLACE, u TEXT)", "id", "2", "2|a", "c", "2|a,3|c"},
        {"CREATE TABLE r (id INTEGER, u TEXT, PRIMARY KEY (u) ON CONFLICT REPLACE) WITHOUT ROWID", "u", "b", "1|b", "b",
         "3|b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.create);
        db.Execute(QStringLiteral("DROP TABLE IF EXISTS r"));
        db.Execute(QString::fromUtf8(c.create));
        db.Execute(QStringLiteral("INSERT INTO r VALUES (1, 'a'), (2, 'b')"));
        run(QStringLiteral("SELECT id, u FROM r"));
        ASSERT_EQ(vm.LastError(), QString());
        TDLQuery *q = vm.DataSet();
        q->First();
        q->Edit();
        q->FieldByName(QString::fromUtf8(c.edit))->SetAsString(QString::fromUtf8(c.value));
        q->Post();
        const QStringList after = QString::fromUtf8(c.after).split(u',');
        EXPECT_EQ(rows(QStringLiteral("SELECT id, u FROM r ORDER BY id")), after);
        EXPECT_EQ(shown(QStringLiteral("id,u")), after);
        q->Append();
        q->FieldByName(QStringLiteral("id"))->SetAsString(QStringLiteral("3"));
        q->FieldByName(QStringLiteral("u"))->SetAsString(QString::fromUtf8(c.insert));
        q->Post();
        const QStringList afterInsert = QString::fromUtf8(c.afterInsert).split(u',');
        EXPECT_EQ(rows(QStringLiteral("SELECT id, u FROM r ORDER BY id")), afterInsert);
        EXPECT_EQ(shown(QStringLiteral("id,u")), afterInsert);
    }
}

// The result the tab shows reads on past its first page after a pause (the connection resets
// its statement when left idle) and after an edit of one of its rows, as a user scrolls it.
TEST_F(SQLTab, AResultReadsOnPastItsFirstPageAfterAPauseAndAnEdit)
{
    db.Execute(QStringLiteral("DELETE FROM t"));
    db.Execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1300) "
                              "INSERT INTO t SELECT i, 'v' || i FROM n"));
    run(QStringLiteral("SELECT id, v FROM t"));
    ASSERT_EQ(vm.LastError(), QString());
    TDLQuery *q = vm.DataSet();
    ASSERT_TRUE(q->Active());
    std::vector<int> seen;
    const QString message = testing_support::exceptionMessage([&] {
        for (q->First(); !q->Eof(); q->Next()) {
            seen.push_back(q->FieldByName(QStringLiteral("id"))->AsInteger());
            if (seen.size() == 300) {
                ASSERT_TRUE(waitUntil([&] { return db.LastLockTime() == 0; }));
            } else if (seen.size() == 700) {
                q->Edit();
                q->FieldByName(QStringLiteral("v"))->SetAsString(QStringLiteral("edited"));
                q->Post();
            }
        }
    });
    EXPECT_EQ(message, QStringLiteral("<no exception>"));
    std::vector<int> expected(1300);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(rows(QStringLiteral("SELECT quote(v) FROM t WHERE id = 700")), QStringList{"'edited'"});
}

// Another connection's write marks the shown result as older than the file and runs nothing:
// a statement runs when the user runs it, a reading one as well as one that writes.
TEST_F(SQLTab, AnExternalWriteMarksTheResultAndRunsNothing)
{
    taviro::GetBaseSettings()->SetAutoRefreshData(true);
    vm.SetSelected(true);
    for (const QString &shown : {QStringLiteral("SELECT id FROM t ORDER BY id"), QStringLiteral("PRAGMA user_version = 7")}) {
        // The first shows the rows before the other connection's insert, the second none.
        SCOPED_TRACE(shown.toStdString());
        run(shown);
        ASSERT_TRUE(vm.DataSet()->Active());
        const int before = vm.DataSet()->RecordCount();
        EXPECT_FALSE(vm.ResultOutOfDate());
        {
            TDLSQLiteDatabase other;
            other.SetFileName(db.FileName());
            other.Open();
            other.Execute(QStringLiteral("INSERT INTO t(v) VALUES ('ext')"));
            other.Execute(QStringLiteral("PRAGMA user_version = 3"));
        }
        EXPECT_TRUE(waitUntil([&] { return vm.ResultOutOfDate(); }));
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_TRUE(vm.DataSet()->Active());
        EXPECT_EQ(vm.DataSet()->RecordCount(), before);
        EXPECT_EQ(rows(QStringLiteral("PRAGMA user_version")), QStringList{"3"});
    }
    vm.SetSelected(false);
}

// Commits a row to t of the file its user data names, through a connection of its own, as
// another program would; gives SQLite's result code.
void commitElsewhere(sqlite3_context *context, int, sqlite3_value **)
{
    TSQLite3Driver &d = *SQLite3Driver();
    const auto *file = static_cast<const QByteArray *>(d.sqlite3_user_data(context));
    sqlite3 *other = nullptr;
    int rc = d.sqlite3_open_v2(file->constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = d.sqlite3_exec(other, "pragma busy_timeout = 10000; insert into t(v) values ('other')", nullptr, nullptr, nullptr);
    d.sqlite3_close(other);
    d.sqlite3_result_int(context, rc);
}

// A result is as new as the file at the moment it is read. What the run did before it (a schema
// change, rows, a switch to a write-ahead log) and a switch made on the connection just before
// the run leave it current; another program's commit after it was read, while the rest of the
// script runs, marks it.
TEST_F(SQLTab, AResultIsAsNewAsTheFileWhenItIsRead)
{
    const struct
    {
        const char *before;
        const char *script;
    } cases[] = {
        {"", "CREATE TABLE u(a); INSERT INTO u VALUES (1); SELECT a FROM u"},
        {"", "PRAGMA journal_mode = wal; SELECT count(*) AS n FROM t"},
        {"PRAGMA journal_mode = delete", "SELECT count(*) AS n FROM t"},
        {"PRAGMA journal_mode = wal", "SELECT count(*) AS n FROM t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " | " + c.script);
        if (*c.before)
            db.Execute(QString::fromUtf8(c.before));
        run(QString::fromUtf8(c.script));
        ASSERT_TRUE(vm.DataSet()->Active());
        // As the connection's change notice asks, after the check that ended the run.
        vm.MetadataChange(&meta);
        EXPECT_FALSE(vm.ResultOutOfDate());
    }

    const QByteArray file = db.FileName().toUtf8();
    ASSERT_EQ(db.SQLite3Driver()->sqlite3_create_function_v2(db.Handle(), "commit_elsewhere", 0, SQLITE_UTF8,
                                                             const_cast<QByteArray *>(&file), commitElsewhere, nullptr,
                                                             nullptr, nullptr),
              SQLITE_OK);
    run(QStringLiteral("SELECT count(*) AS n FROM t; CREATE TEMP TABLE later AS SELECT commit_elsewhere() AS rc"));
    ASSERT_EQ(rows(QStringLiteral("SELECT rc FROM temp.later")), QStringList{"0"});
    EXPECT_EQ(shownValues(QStringLiteral("n")), QStringList{"3"});
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM t")), QStringList{"4"});
    vm.MetadataChange(&meta);
    EXPECT_TRUE(vm.ResultOutOfDate());
}

TEST_F(SQLTab, ARefreshIsStoppedLikeARunAndAStoppedResultIsNeverReadAgainUnasked)
{
    // The statement counts up to a number the file holds: quick at first, minutes once another
    // program has raised the number.
    db.Execute(QStringLiteral("CREATE TABLE n(v INTEGER)"));
    db.Execute(QStringLiteral("INSERT INTO n VALUES (1000)"));
    auto dialog = std::make_shared<FakeMessageDialog>();
    ScopedService<IMessageDialog> service(dialog);
    taviro::GetBaseSettings()->SetAutoRefreshData(true);
    vm.SetStopDelayMs(50);
    vm.SetSelected(true);
    run(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < (SELECT v FROM n))\n"
                       "SELECT count(*) AS n FROM c;"));
    ASSERT_EQ(shownValues(QStringLiteral("n")), QStringList{"1000"});
    ASSERT_FALSE(vm.ResultStopped());
    log.events.clear();

    // The other program's write only marks the result; a setting the user changes has it read
    // again: the refresh offers Stop as the run did, and Stop ends it.
    TStopFromInside stopper(vm, db);
    {
        testsupport::InterruptWatchdog watchdog(*db.SQLite3Driver(), db.Handle(), std::chrono::seconds(5));
        WriteFromOutside(db.FileName(), {QStringLiteral("UPDATE n SET v = 1000000000")});
        EXPECT_TRUE(waitUntil([&] { return vm.ResultOutOfDate(); }));
        EXPECT_EQ(log.events, QStringList());
        vm.SetShowRecordNumbers(!vm.ShowRecordNumbers());
        EXPECT_TRUE(waitUntil([&] { return stopper.stopAsked && !vm.Executing(); }));
        EXPECT_FALSE(watchdog.fired());
    }
    EXPECT_EQ(dialog->asked, QStringList{"Stop query execution?"});
    EXPECT_EQ(log.events, (QStringList{"started", "stopped"}));
    EXPECT_TRUE(vm.ResultStopped());
    EXPECT_FALSE(vm.CanStop());
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();

    // Later changes leave the stopped result alone: the window is never held by it again.
    {
        testsupport::InterruptWatchdog watchdog(*db.SQLite3Driver(), db.Handle(), std::chrono::seconds(5));
        WriteFromOutside(db.FileName(), {QStringLiteral("INSERT INTO t VALUES (81, 'ext')")});
        vm.MetadataChange(&meta);
        const testsupport::TWindowThreadTime window;
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_LT(window.OwnMs(), 2000);
        EXPECT_FALSE(watchdog.fired());
    }
    EXPECT_TRUE(vm.ResultStopped());

    // The next run reads again.
    db.Execute(QStringLiteral("UPDATE n SET v = 10"));
    run(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < (SELECT v FROM n))\n"
                       "SELECT count(*) AS n FROM c;"));
    EXPECT_FALSE(vm.ResultStopped());
    EXPECT_EQ(shownValues(QStringLiteral("n")), QStringList{"10"});
    vm.SetSelected(false);
}

TEST(SQLTabOnTheList, FollowsTheCurrentDatabaseAndMarksItsChanges)
{
    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("list.db"));
    MakeDatabase(file, {QStringLiteral("create table t(id integer primary key)"),
                        QStringLiteral("insert into t values (1)")});
    TMetadataList list;
    TTaviroSQLViewModel vm;
    PropertyBinding()->Add(&list, QStringLiteral("CurrentMetadata"), &vm, QStringLiteral("Metadata"));
    ActionBinding()->Add(&list, QStringLiteral("OnChange"), &vm, QStringLiteral("MetadataChange"));
    list.OpenDatabase(file, QStringLiteral("list"), false, {});
    ASSERT_EQ(vm.Metadata(), list.CurrentMetadata());
    taviro::GetBaseSettings()->SetAutoRefreshData(true);
    vm.SetShowRecordNumbers(true);
    vm.RunScript(QStringLiteral("SELECT id FROM t"));
    vm.WaitForRun();
    ASSERT_TRUE(vm.DataSet()->Active());
    EXPECT_NE(vm.DataSet()->FieldByName(RecordNumberFieldName()), nullptr);

    // Not selected, so only the list's change notice can tell of the other program's row: it
    // marks the result, which is not read again unasked.
    WriteFromOutside(file, {QStringLiteral("insert into t values (2)")});
    EXPECT_TRUE(waitUntil([&] { return vm.ResultOutOfDate(); }));
    EXPECT_EQ(vm.DataSet()->RecordCount(), 1);
    PropertyBinding()->RemoveBindingsForObject(&vm);
    ActionBinding()->RemoveBindingsForObject(&vm);
    list.CloseAllDatabases();
}

TEST(SQLTabOnTheList, AStoppedQueryStaysStoppedWhenANewDatabaseOpens)
{
    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("music.db"));
    MakeDatabase(file, {QStringLiteral("create table t(id integer primary key)")});
    TMetadataList list;
    TTaviroSQLViewModel vm;
    PropertyBinding()->Add(&list, QStringLiteral("CurrentMetadata"), &vm, QStringLiteral("Metadata"));
    ActionBinding()->Add(&list, QStringLiteral("OnChange"), &vm, QStringLiteral("MetadataChange"));
    list.OpenDatabase(file, QStringLiteral("music"), false, {});
    TDLSQLiteDatabase &db = *list.Database(list.CurrentMetadata());
    auto dialog = std::make_shared<FakeMessageDialog>();
    ScopedService<IMessageDialog> service(dialog);
    taviro::GetBaseSettings()->SetAutoRefreshData(true);
    vm.SetSelected(true);
    vm.SetStopDelayMs(50);
    {
        TStopFromInside stopper(vm, db, true);
        testsupport::InterruptWatchdog watchdog(*db.SQLite3Driver(), db.Handle());
        vm.RunScript(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)\n"
                                    "SELECT count(*) FROM c WHERE x < 300000000;"));
        vm.WaitForRun();
        ASSERT_FALSE(watchdog.fired());
        ASSERT_TRUE(stopper.stopAsked);
    }
    ASSERT_TRUE(vm.ResultStopped());

    // The longest the window's thread stays away from its event loop while Work runs there and
    // for a second after, as a 10 ms timer sees it, in the thread's own time.
    const auto longestGapWhile = [](const std::function<void()> &Work) {
        const testsupport::TWindowThreadTime clock;
        double lastTick = 0;
        double longestGap = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double now = clock.OwnMs();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        ticker.start(10);
        Work();
        waitUntil([] { return false; }, std::chrono::milliseconds(1000));
        return longestGap;
    };
    // What opening a new file costs the window by itself on this machine now: the same open on
    // a list whose SQL tab holds no stopped result. A loaded machine stretches both alike.
    double referenceGap = 0;
    {
        TMetadataList quiet;
        TTaviroSQLViewModel idle;
        PropertyBinding()->Add(&quiet, QStringLiteral("CurrentMetadata"), &idle, QStringLiteral("Metadata"));
        ActionBinding()->Add(&quiet, QStringLiteral("OnChange"), &idle, QStringLiteral("MetadataChange"));
        const QString reference = dir.file(QStringLiteral("reference.db"));
        MakeDatabase(reference);
        referenceGap = longestGapWhile([&] { quiet.OpenDatabase(reference, QStringLiteral("reference"), false, {}); });
        PropertyBinding()->RemoveBindingsForObject(&idle);
        ActionBinding()->RemoveBindingsForObject(&idle);
        quiet.CloseAllDatabases();
    }

    // File > New Database makes the new file the current database. The window keeps coming
    // back to its event loop: the stopped statement, which would hold it for minutes (here
    // until the watchdog interrupts it after 5 s), is not read again.
    const QString created = dir.file(QStringLiteral("new.db"));
    MakeDatabase(created);
    testsupport::InterruptWatchdog watchdog(*db.SQLite3Driver(), db.Handle(), std::chrono::seconds(5));
    const double longestGap = longestGapWhile([&] { list.OpenDatabase(created, QStringLiteral("new"), false, {}); });
    EXPECT_LT(longestGap, 500 + 2 * referenceGap) << "the same open without a stopped result: " << referenceGap << " ms";
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(vm.Metadata(), list.CurrentMetadata());
    EXPECT_TRUE(vm.ResultStopped());
    vm.SetSelected(false);
    PropertyBinding()->RemoveBindingsForObject(&vm);
    ActionBinding()->RemoveBindingsForObject(&vm);
    list.CloseAllDatabases();
}

// What the list passes on to the window's listeners of each statement run on its databases.
class TStatementListener : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Executed(QObject *, const QString &SQL) { heard << SQL; }
    QStringList heard;
};

// Of Texts, those that are one of Wanted, in their order.
QStringList onlyThese(const QStringList &Texts, const QStringList &Wanted)
{
    QStringList kept;
    for (const QString &text : Texts)
        if (Wanted.contains(text))
            kept << text;
    return kept;
}

QStringList loggedSQL(TTaviroLogViewModel &Log, QStringList *Failed = nullptr)
{
    QStringList rows;
    TDataSet &ds = *Log.DataSet();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const QString sql = ds.FieldByName(QStringLiteral("SQL"))->AsString();
        if (!ds.FieldByName(QStringLiteral("ErrorCode"))->IsNull() && Failed)
            *Failed << sql;
        else if (!ds.FieldByName(QStringLiteral("TotalTime"))->IsNull())
            rows << sql;
    }
    return rows;
}

QStringList databaseNames(const TDLSQLiteDatabase &Db)
{
    QStringList names;
    Db.GetDatabaseNames(names);
    return names;
}

// The program's list holding one file, an SQL tab following it, the statement log and another
// listener of the list's statement notices, as the window binds them.
struct SQLTabOnTheProgramList : ::testing::Test
{
    void SetUp() override
    {
        MakeDatabase(file, {QStringLiteral("create table t(id integer primary key, v text)")});
        log.SetMetadataList(&list);
        PropertyBinding()->Add(&list, QStringLiteral("CurrentMetadata"), &vm, QStringLiteral("Metadata"));
        ActionBinding()->Add(&list, QStringLiteral("OnChange"), &vm, QStringLiteral("MetadataChange"));
        ActionBinding()->Add(&list, QStringLiteral("AfterExecute"), &listener, QStringLiteral("Executed"));
        list.OpenDatabase(file, QStringLiteral("script"), false, {});
        meta = list.CurrentMetadata();
        ASSERT_NE(meta, nullptr);
        db = list.Database(meta);
        previous = SetExceptionHandler([this](const ExceptionReport &) { ++reported; });
    }
    void TearDown() override
    {
        SetExceptionHandler(previous);
        PropertyBinding()->RemoveBindingsForObject(&vm);
        ActionBinding()->RemoveBindingsForObject(&vm);
        ActionBinding()->RemoveBindingsForObject(&listener);
        log.SetMetadataList(nullptr);
        list.CloseAllDatabases();
    }
    void run(const QStringList &Statements)
    {
        log.Clear(nullptr);
        listener.heard.clear();
        reported = 0;
        vm.RunScript(Statements.join(u'\n'));
        vm.WaitForRun();
        testing_support::processPendingEvents();
    }

    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("script.db"));
    TMetadataList list;
    TTaviroSQLViewModel vm;
    TTaviroLogViewModel log;
    TStatementListener listener;
    TDLSQLiteMetadata *meta = nullptr;
    TDLSQLiteDatabase *db = nullptr;
    ExceptionHandler previous;
    int reported = 0;
};

TEST_F(SQLTabOnTheProgramList, AScriptReachesTheLogTheListenersAndTheSchemaStatementByStatement)
{
    const int before = db->GetTotalChanges();
    // Row statements between the ones the connection keeps books of: a table made, a savepoint
    // left open, a file attached.
    const QStringList statements{QStringLiteral("BEGIN;"),
                                 QStringLiteral("CREATE TABLE u (x);"),
                                 QStringLiteral("INSERT INTO u VALUES (1);"),
                                 QStringLiteral("SAVEPOINT outer_one;"),
                                 QStringLiteral("INSERT INTO t VALUES (1, 'a');"),
                                 QStringLiteral("SAVEPOINT inner_one;"),
                                 QStringLiteral("UPDATE t SET v = 'b';"),
                                 QStringLiteral("RELEASE inner_one;"),
                                 QStringLiteral("ATTACH ':memory:' AS aux;")};
    run(statements);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(onlyThese(loggedSQL(log), statements), statements);
    EXPECT_EQ(onlyThese(listener.heard, statements), statements);
    EXPECT_NE(meta->FindTable(QStringLiteral("u")), nullptr) << "the tree shows the table the script made";
    ASSERT_EQ(db->SavepointCount(), 1);
    EXPECT_EQ(db->Savepoints(0), QStringLiteral("outer_one"));
    EXPECT_TRUE(databaseNames(*db).contains(QStringLiteral("aux")));
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query executed in "))) << vm.QueryStatus().toStdString();
    EXPECT_EQ(vm.RowsAffectedStatus(), QStringLiteral("3 rows affected, %1 total").arg(before + 3));

    // The run that fails: the statements before it as above, the failing one logged with its
    // code and announced to no one, nothing after it.
    const QStringList failing{QStringLiteral("COMMIT;"), QStringLiteral("INSERT INTO u VALUES (2);"),
                              QStringLiteral("INSERT INTO t VALUES (1, 'again');"),
                              QStringLiteral("INSERT INTO t VALUES (2, 'never');")};
    run(failing);
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(vm.LastError().contains(QStringLiteral("UNIQUE"))) << vm.LastError().toStdString();
    QStringList failed;
    EXPECT_EQ(onlyThese(loggedSQL(log, &failed), failing), failing.mid(0, 2));
    EXPECT_EQ(failed, QStringList{failing.at(2)});
    EXPECT_EQ(onlyThese(listener.heard, failing), failing.mid(0, 2));
    EXPECT_EQ(db->SavepointCount(), 0);
    EXPECT_FALSE(db->HasPendingChanges());
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Error in statement 3 at line 3; 2 statements executed before it in ")))
        << vm.QueryStatus().toStdString();
    EXPECT_EQ(vm.RowsAffectedStatus(), QStringLiteral("1 row affected, %1 total").arg(before + 4));
}

// The statements are booked once the run is over, against the connection as the run left it:
// a COMMIT is booked with the files that are still attached then, not with one the script
// detached after it.
TEST_F(SQLTabOnTheProgramList, ACommitBeforeADetachIsBookedWithoutAnError)
{
    run({QStringLiteral("ATTACH ':memory:' AS aux;")});
    ASSERT_TRUE(databaseNames(*db).contains(QStringLiteral("aux")));
    const QStringList statements{QStringLiteral("BEGIN;"), QStringLiteral("INSERT INTO t VALUES (1, 'a');"),
                                 QStringLiteral("COMMIT;"), QStringLiteral("DETACH aux;")};
    run(statements);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(vm.LastError(), QString());
    EXPECT_EQ(onlyThese(loggedSQL(log), statements), statements);
    EXPECT_EQ(onlyThese(listener.heard, statements), statements);
    EXPECT_FALSE(databaseNames(*db).contains(QStringLiteral("aux")));
    EXPECT_FALSE(db->HasPendingChanges()) << "closing would ask about changes already committed";
}

// A run stepping a statement that never ends on its own while its database is closed: the
// close stops the run and waits for it, so the handle never goes under the worker.
std::atomic<bool> g_spinning{false};

void spinFunction(sqlite3_context *context, int, sqlite3_value **)
{
    g_spinning = true;
    SQLite3Driver()->sqlite3_result_int(context, 0);
}

struct SQLTabOnAClosedDatabase : ::testing::Test
{
    void SetUp() override
    {
        LoadProcessLibrary();
        file = dir.file(QStringLiteral("close.db"));
        MakeDatabase(file, {QStringLiteral("create table t(id integer primary key)"),
                            QStringLiteral("insert into t values (1)")});
        vm.FOnQueryStarted = TNotifyEvent(&log, "Started");
        vm.FOnQueryStopped = TNotifyEvent(&log, "Stopped");
        previousHandler = SetExceptionHandler([this](const ExceptionReport &) { ++reportedErrors; });
    }
    void openList()
    {
        list = std::make_unique<TMetadataList>();
        PropertyBinding()->Add(list.get(), QStringLiteral("CurrentMetadata"), &vm, QStringLiteral("Metadata"));
        list->OpenDatabase(file, QStringLiteral("close"), false, {});
        TDLSQLiteDatabase *db = list->Database(list->CurrentMetadata());
        ASSERT_EQ(db->SQLite3Driver()->sqlite3_create_function_v2(db->Handle(), "spin", 0, SQLITE_UTF8, nullptr,
                                                                  spinFunction, nullptr, nullptr, nullptr),
                  SQLITE_OK);
        g_spinning = false;
        log.events.clear();
    }
    void TearDown() override
    {
        SetExceptionHandler(previousHandler);
        PropertyBinding()->RemoveBindingsForObject(&vm);
    }
    // What the file holds, read by a connection of its own; a write proves no lock is left.
    QStringList idsInFile()
    {
        WriteFromOutside(file, {QStringLiteral("create table if not exists probe(x)"), QStringLiteral("insert into probe values (1)")});
        TDLSQLiteDatabase reader;
        reader.SetFileName(file);
        reader.Open();
        return testsupport::SQLiteRows(*reader.SQLite3Driver(), reader.Handle(), QStringLiteral("SELECT id FROM t"));
    }

    testing_support::TempDir dir;
    QString file;
    TTaviroSQLViewModel vm;
    std::unique_ptr<TMetadataList> list;
    TEventLog log;
    ExceptionHandler previousHandler;
    int reportedErrors = 0;
};

TEST_F(SQLTabOnAClosedDatabase, AnyCloseStopsTheRunningScriptFirst)
{
    const QString endless = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)\n"
                                           "INSERT INTO t (id) SELECT x + 1 FROM c WHERE spin();\n"
                                           "INSERT INTO t VALUES (99);");
    const std::pair<const char *, std::function<void()>> closes[] = {
        {"close current", [&] { list->CloseCurrentDatabase(); }},
        {"close all", [&] { list->CloseAllDatabases(); }},
        {"connection closed (library switch)", [&] { list->Database(list->CurrentMetadata())->Close(); }},
        {"list destroyed", [&] { list.reset(); }},
    };
    for (const auto &[name, close] : closes) {
        SCOPED_TRACE(name);
        openList();
        vm.RunScript(endless);
        ASSERT_TRUE(testing_support::waitUntil([] { return g_spinning.load(); }));
        ASSERT_TRUE(vm.Executing());
        close();
        EXPECT_FALSE(vm.Executing());
        EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();
        EXPECT_EQ(log.events, (QStringList{"started", "stopped"}));
        EXPECT_EQ(reportedErrors, 0);
        EXPECT_EQ(idsInFile(), QStringList{"1"});
        list.reset();
        PropertyBinding()->RemoveBindingsForObject(&vm);
    }
}

TEST_F(SQLTabOnAClosedDatabase, AClosedDuringAParameterPromptEndsTheRun)
{
    openList();
    vm.AskParamValue = [&](const QString &, const QString &, QString &value, const QString &) {
        list->CloseCurrentDatabase();
        value = QStringLiteral("5");
        return true;
    };
    vm.RunScript(QStringLiteral("INSERT INTO t VALUES (:id);\nINSERT INTO t VALUES (98);"));
    vm.WaitForRun();
    EXPECT_FALSE(vm.Executing());
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(vm.QueryStatus().startsWith(QStringLiteral("Query aborted after "))) << vm.QueryStatus().toStdString();
    EXPECT_EQ(log.events, (QStringList{"started", "stopped"}));
    EXPECT_EQ(reportedErrors, 0);
    EXPECT_EQ(idsInFile(), QStringList{"1"});
}

// ---- the script file ------------------------------------------------------------------------------

TEST(SQLTabFiles, SaveAsKeepsTheTextWhenItsEncodingCannotHoldIt)
{
    testing_support::TempDir dir;
    TTaviroSQLViewModel vm;
    vm.SetEncoding(TEncoding::GetEncoding(28591)); // Latin-1
    ASSERT_NE(vm.Encoding(), nullptr);
    vm.SetSQL(QStringLiteral("SELECT 'café', '€';"));
    EXPECT_FALSE(vm.Saved());
    EXPECT_EQ(vm.FileNameCaption(), QStringLiteral("*<Untitled>"));
    const QString file = dir.file(QStringLiteral("new/folder/s.sql"));
    EXPECT_TRUE(vm.SaveAs(file));
    EXPECT_EQ(vm.FileNameCaption(), QStringLiteral("s.sql"));
    EXPECT_EQ(vm.FileNameHint(), file);
    EXPECT_EQ(vm.Encoding()->CodePage(), TEncoding::UTF8()->CodePage());

    TTaviroSQLViewModel reader;
    reader.Open(file);
    EXPECT_EQ(reader.SQL(), vm.SQL());
    EXPECT_TRUE(reader.Saved());
    EXPECT_EQ(taviro::GetBaseSettings()->GetRecentSQLScripts().value(0), file);

    // Text the encoding holds stays in it.
    vm.SetEncoding(TEncoding::GetEncoding(28591));
    vm.SetSQL(QStringLiteral("SELECT 'café';"));
    EXPECT_EQ(vm.FileNameCaption(), QStringLiteral("*s.sql"));
    EXPECT_TRUE(vm.Save());
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), QByteArray("SELECT 'caf\xe9';"));
}

TEST(SQLTabText, FormatRewritesTheScriptOrKeepsTextThatDoesNotParse)
{
    TTaviroSQLViewModel vm;
    vm.SetSQL(QStringLiteral("select a,b from t where a=1;delete from t"));
    vm.FormatSQL();
    EXPECT_EQ(vm.SQL(), QStringLiteral("SELECT \r\n       [a], \r\n       [b]\r\nFROM   [t]\r\nWHERE  [a] = 1;\r\n\r\n"
                                       "DELETE FROM\r\n  [t];\r\n\r\n"));
    EXPECT_FALSE(vm.Saved());

    const QString broken = QStringLiteral("select a from where");
    vm.SetSQL(broken);
    const QString error = testing_support::exceptionMessage([&] { vm.FormatSQL(); });
    EXPECT_NE(error, QStringLiteral("<no exception>"));
    EXPECT_EQ(vm.SQL(), broken);
}

TEST(SQLTabFiles, CanCloseAsksOnlyAboutUnsavedText)
{
    auto dialog = std::make_shared<FakeMessageDialog>();
    ScopedService<IMessageDialog> service(dialog);
    TTaviroSQLViewModel vm;
    vm.SetSQL(QStringLiteral("SELECT 1"));
    vm.SetSQL(QString()); // an untitled tab emptied again
    EXPECT_TRUE(vm.Saved());
    EXPECT_TRUE(vm.CanClose());
    EXPECT_TRUE(dialog->asked.isEmpty());

    vm.SetSQL(QStringLiteral("SELECT 1"));
    dialog->answer = mrCancel;
    EXPECT_FALSE(vm.CanClose());
    dialog->answer = mrNo;
    EXPECT_TRUE(vm.CanClose());
    EXPECT_EQ(dialog->asked, (QStringList{"Save SQL script?", "Save SQL script?"}));
}

} // namespace

#include "SQLViewModelTest.moc"
