// A statement stepped on the window's thread under the window's one pump, and a plain queued
// call that reads the same connection arriving meanwhile: in every build the window's thread
// never waits inside the step for that call's turn, and the user's Stop still ends the step.
// This program runs in the optimised build as well, where the report of such a turn does not
// end the process.
#include "InterruptWatchdog.h"
#include "TestSupport.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.ServedEvents.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vmx;

namespace {

TEST(ServedStepPump, AQueuedReadInsideAnEndlessServedStepFailsAtOnceAndStopEndsTheStep)
{
    ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    ASSERT_TRUE(TServedWait::Available()) << "the window's pump is not installed";
    testing_support::TempDir dir;
    TDLSQLiteDatabase db(nullptr);
    db.SetFileName(dir.file(QStringLiteral("pump.db")));
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    db.Execute(QStringLiteral("create table t(a integer primary key, b text)"));
    db.Execute(QStringLiteral("insert into t values (1, 'one'), (2, 'two')"));
    TSQLite3Driver &d = *db.SQLite3Driver();

    std::vector<QString> reports, failures;
    SetServedTurnHandler([&](const QString &message) { reports.push_back(message); });
    const ExceptionHandler previous =
        SetExceptionHandler([&](const ExceptionReport &report) { failures.push_back(report.message); });
    const auto restore = qScopeGuard([&] {
        SetServedTurnHandler(nullptr);
        SetExceptionHandler(previous);
        db.OnProgress = nullptr;
    });

    QObject context;
    bool stop = false, stepping = false, readInsideStep = false, stoppedInsideStep = false;
    QString read;
    // A plain queued call, as a view's refresh posts one, that reads the connection; and later
    // the user's Stop, each from a thread of its own as the events come.
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QMetaObject::invokeMethod(
            &context,
            [&] {
                readInsideStep = stepping;
                read = db.GetStringValue(QStringLiteral("select group_concat(b) from t"));
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QMetaObject::invokeMethod(
            &context,
            [&] {
                stoppedInsideStep = stepping;
                stop = true;
            },
            Qt::QueuedConnection);
    });

    const QString sql = QStringLiteral("with recursive c(n) as (select 1 union all select n+1 from c) "
                                       "select n from c order by -n");
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(d.sqlite3_prepare_v2(db.Handle(), text.constData(), int(text.size()), &stmt, nullptr), SQLITE_OK);
    int rc = SQLITE_OK;
    bool cutShort = false;
    {
        testsupport::InterruptWatchdog watchdog(d, db.Handle(), std::chrono::seconds(15));
        {
            // As a grid's sort runs: its wait asked from the progress question, the handle held.
            TServedWait wait({.Caption = QStringLiteral("Sorting")});
            db.OnProgress = [&](TDLSQLiteDatabase *, bool &goOn) {
                if (!wait.Serve() || stop)
                    goOn = false;
            };
            const TDLSQLiteDatabase::THandleTurn turn(db);
            stepping = true;
            rc = db.StepServed(stmt, sql);
            stepping = false;
            db.OnProgress = nullptr;
        }
        cutShort = watchdog.fired();
    }
    caller.join();
    d.sqlite3_finalize(stmt);

    EXPECT_FALSE(cutShort) << "the window's thread waited inside the step until the watchdog interrupted it";
    EXPECT_TRUE(stoppedInsideStep) << "the user's Stop was not served during the step";
    EXPECT_EQ(rc, SQLITE_INTERRUPT);
    EXPECT_TRUE(readInsideStep);
    EXPECT_EQ(read, QString()) << "the read ran in the middle of the step";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].contains(QStringLiteral("inside a step"))) << reports[0].toStdString();
    // The read's failure reaches the user once the step is over, not from inside it.
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(testing_support::waitUntil([&] { return !failures.empty(); }, std::chrono::milliseconds(2000)));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("busy"))) << failures[0].toStdString();
    // The connection serves the next read as usual.
    EXPECT_EQ(db.GetStringValue(QStringLiteral("select group_concat(b) from t")), QStringLiteral("one,two"));
}

} // namespace
