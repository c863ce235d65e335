// The statement log over real connections: rows for statements run and for failed
// preparations, the display forms, the cut at the row limit, the batched grid updates, and
// the hooks following the list of open databases without outliving either side.
#include "CoreTestSupport.h"
#include "MainViewModelTestSupport.h"
#include "Taviro.LogViewModel.h"
#include "Taviro.SQLViewModel.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Data.Value.h"
#include "Vmx.DataSet.h"

#include <QDateTime>
#include <QRegularExpression>

#include <ctime>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace taviro;
using namespace vmx;

namespace {

using TMetaList = TVmxObjectList<TDLSQLiteMetadata>;

// Reads the row the cursor is on, as the grid would show it. Callers place the cursor first; the
// stored value can differ from this text, as it does for long statements.
QString text(const TTaviroLogViewModel &log, const char *field)
{
    return log.DataSet()->FieldByName(QLatin1String(field))->DisplayText();
}

// The SQL of every row, oldest first.
QStringList loggedSQL(const TTaviroLogViewModel &log)
{
    QStringList rows;
    TDataSet &ds = *log.DataSet();
    // An inactive set counts as a log without rows. Otherwise the walk leaves the cursor at the
    // end, so a later text() does not read the row that was current before.
    if (!ds.Active())
        return rows;
    for (ds.First(); !ds.Eof(); ds.Next())
        rows << ds.FieldByName(QStringLiteral("SQL"))->AsString();
    return rows;
}

// Another listener of the same connections, to show that the log shares them.
class CountingListener : public QObject
{
    Q_OBJECT
public:
    // Both methods are bound by name and must be invokable, with parameters that fit the events
    // they are bound to.
    Q_INVOKABLE void Profiled(QObject *, const QString &, quint64) { ++profiled; }
    Q_INVOKABLE void Prepared(QObject *, const QString &, int) { ++prepared; }
    int profiled = 0;
    int prepared = 0;
};

} // namespace

TEST(LogViewModel, RowsOfRunAndFailedStatementsInTheirDisplayForms)
{
    OpenDatabase d(QString(), QStringLiteral("shop"));
    TMetaList list(false);
    list.Add(d.meta.get());
    TTaviroLogViewModel log;
    EXPECT_EQ(log.Title(), QStringLiteral("Log"));
    log.SetMetadataList(&list);

    d.db->Execute(QStringLiteral("create table t (a)"));
    TDataSet &ds = *log.DataSet();
    ASSERT_TRUE(ds.Active());
    ds.First();
    // IDs start at 1, and the first row has no predecessor to measure from, so its Delta is zero.
    EXPECT_EQ(text(log, "ID"), QStringLiteral("1"));
    EXPECT_EQ(text(log, "Delta"), QStringLiteral("00:00:00.000"));
    EXPECT_EQ(text(log, "Alias"), QStringLiteral("shop"));
    EXPECT_EQ(text(log, "SQL"), QStringLiteral("create table t (a)"));
    // A statement that ran has a time and no error code; the failed preparation below has the
    // reverse.
    EXPECT_FALSE(ds.FieldByName(QStringLiteral("TotalTime"))->IsNull());
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("ErrorCode"))->IsNull());
    // Execute runs the statement on the calling thread, so the row must carry this thread's kernel
    // ID.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ThreadID"))->AsLargeInt(), qint64(::gettid()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(text(log, "DateTime")).hasMatch()) << text(log, "DateTime").toStdString();
    // The stack names the frames that ran the statement, compacted to "|"-joined words.
    EXPECT_FALSE(log.StackText(1).isEmpty());
    // StackText takes the ID of a row, not its position. The column shows the compacted form of
    // the same text.
    EXPECT_EQ(text(log, "Stack"), CompactStackTrace(log.StackText(1)));
    EXPECT_TRUE(text(log, "Stack").contains(u'|'));

    EXPECT_ANY_THROW(d.db->Execute(QStringLiteral("selec nothing")));
    // The failed statement is the newest row, so it is the last one. It never ran and has no time;
    // code 1 is SQLITE_ERROR, which SQLite gives for a syntax error.
    ds.Last();
    EXPECT_EQ(text(log, "SQL"), QStringLiteral("selec nothing"));
    EXPECT_EQ(text(log, "ErrorCode"), QStringLiteral("1"));
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("TotalTime"))->IsNull());

    const QStringList captions = [&] {
        QStringList c;
        for (int i = 0; i < ds.FieldCount(); ++i)
            c << ds.Fields()[i]->DisplayLabel();
        return c;
    }();
    EXPECT_EQ(captions, (QStringList{"ID", "Date/Time", "Delta", "Total Time", "Database", "SQL", "Error Code",
                                     "Thread ID", "Stack"}));
}

// The SQL tab steps its scripts on a worker thread, past the connection's own calls: the log
// still gets each statement with its time, and the failing one with its code.
TEST(LogViewModel, StatementsOfAScriptRunByTheSQLTabAreLoggedWithTheirErrorCodes)
{
    OpenDatabase d(QStringLiteral("create table t (id integer primary key)"), QStringLiteral("shop"));
    TMetaList list(false);
    list.Add(d.meta.get());
    TTaviroLogViewModel log;
    log.SetMetadataList(&list);
    TTaviroSQLViewModel tab;
    tab.SetMetadata(d.meta.get());
    RecordedErrors shown;
    // The second INSERT repeats primary key 1 and violates the constraint, which ends the run
    // before the third statement.
    tab.RunScript(QStringLiteral("INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);"));
    // The script runs on a worker thread, so the rows are complete only after this wait.
    tab.WaitForRun();
    ASSERT_EQ(shown.messages.size(), 1) << "the run failed at the second INSERT";

    TDataSet &ds = *log.DataSet();
    ASSERT_TRUE(ds.Active());
    QStringList rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const TField *time = ds.FieldByName(QStringLiteral("TotalTime"));
        const TField *code = ds.FieldByName(QStringLiteral("ErrorCode"));
        // Gives lines such as "INSERT INTO t VALUES (1); | time | -". The mask keeps SQLite's
        // primary result code in case an extended one was logged: 1555, a primary key violation,
        // is 6 * 256 + 19 and becomes 19.
        rows << ds.FieldByName(QStringLiteral("SQL"))->AsString() + QStringLiteral(" | ")
                    + (time->IsNull() ? QStringLiteral("-") : QStringLiteral("time")) + QStringLiteral(" | ")
                    + (code->IsNull() ? QStringLiteral("-") : QString::number(code->AsLargeInt() & 0xff));
    }
    EXPECT_TRUE(rows.contains(QStringLiteral("INSERT INTO t VALUES (1); | time | -"))) << rows.join(u'\n').toStdString();
    // The first two statements have the same text, so only the time and code parts tell the run
    // that worked from the one that failed.
    EXPECT_TRUE(rows.contains(QStringLiteral("INSERT INTO t VALUES (1); | - | 19"))) << rows.join(u'\n').toStdString();
    for (const QString &row : rows)
        EXPECT_FALSE(row.contains(QStringLiteral("(2)"))) << "nothing ran after the failure";
}

TEST(LogViewModel, LongStatementsShowTheirBeginningAndDeltaCountsDays)
{
    TTaviroLogViewModel log;
    // 8 characters before the filler, 989 of filler and 3 after it make 1000, well past the 300
    // that are displayed.
    const QString sql = QStringLiteral("select '") + QString(989, u'x') + QStringLiteral("' ;");
    ASSERT_EQ(sql.size(), 1000);
    log.Add(nullptr, sql, 5, -1, 7);
    // Only the display form is cut; the field keeps the whole statement, as the next check shows.
    EXPECT_EQ(text(log, "SQL"), sql.left(300));
    EXPECT_EQ(log.DataSet()->FieldByName(QStringLiteral("SQL"))->AsString(), sql);
    EXPECT_EQ(text(log, "Alias"), QString());

    TField *delta = log.DataSet()->FieldByName(QStringLiteral("Delta"));
    log.DataSet()->Edit();
    // The value is in days: 2 whole days plus 18,000,000 ms (5 hours) and 61,001 ms (1 minute, 1
    // second, 1 ms) as a fraction of the 86,400,000 ms in a day.
    delta->SetAsDateTime(2 + (3600000.0 * 5 + 61001) / 86400000.0);
    log.DataSet()->Post();
    EXPECT_EQ(delta->DisplayText(), QStringLiteral("2 days 05:01:01.001"));
}

TEST(LogViewModel, ClearRestartsIdsAndTheLimitCutsTheOldestHalf)
{
    TTaviroLogViewModel log;
    TDataSet &ds = *log.DataSet();
    for (int i = 0; i < 3; ++i)
        log.Add(nullptr, QStringLiteral("s"), 1, -1, 1);
    // Clearing also drops the stored stacks. IDs start at 1 again, so a stack left behind would be
    // taken for that of a new row.
    log.Clear(nullptr);
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(log.StackText(1), QString());
    log.Add(nullptr, QStringLiteral("first again"), 1, -1, 1);
    ds.First();
    EXPECT_EQ(text(log, "ID"), QStringLiteral("1"));
    EXPECT_EQ(text(log, "Delta"), QStringLiteral("00:00:00.000"));

    // The cut works the same at any limit; the program's 20,000 rows only take longer.
    EXPECT_EQ(log.RowLimit(), 20000);
    const int limit = 200;
    log.SetRowLimit(limit);
    // Adds IDs 2 to 199, which with "first again" makes 199 rows, one short of the limit.
    for (int i = 2; i < limit; ++i)
        log.Add(nullptr, QStringLiteral("s%1").arg(i), 1, -1, 1);
    EXPECT_EQ(ds.RecordCount(), limit - 1);
    // Row 200 reaches the limit and sets off the cut at once. IDs 1 to 100 go with their stacks,
    // and 101 to 200 stay.
    log.Add(nullptr, QStringLiteral("the last"), 1, -1, 1);
    EXPECT_EQ(ds.RecordCount(), limit / 2);
    EXPECT_EQ(text(log, "SQL"), QStringLiteral("the last")); // the cursor on the newest row
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsLargeInt(), limit / 2 + 1);
    EXPECT_EQ(log.StackText(limit / 2), QString());
    EXPECT_FALSE(log.StackText(limit / 2 + 1).isEmpty());
    // The cut does not renumber: the next ID is 201 although only 100 rows were left.
    log.Add(nullptr, QStringLiteral("next"), 1, -1, 1);
    ds.Last();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsLargeInt(), limit + 1);
}

// The time of a row is the local time the statement ended at, in a zone away from UTC too.
TEST(LogViewModel, RowsTellTheLocalTime)
{
    const QByteArray zone = qgetenv("TZ");
    // Two of the zones lie off UTC by hours and a fraction, one to the east and one to the west,
    // so a wrong sign or an offset rounded to hours would show.
    for (const char *tz : {"UTC", "Asia/Kathmandu", "America/St_Johns"}) {
        SCOPED_TRACE(tz);
        qputenv("TZ", tz);
        ::tzset();
        // The C library keeps the zone it has read, so a changed TZ takes effect reliably only
        // after tzset.
        TTaviroLogViewModel log;
        // The two readings enclose the call, so the logged time must lie between them, equal
        // values included.
        const double before = QDateTimeToDays(QDateTime::currentDateTime());
        log.Add(nullptr, QStringLiteral("s"), 1, -1, 1);
        const double after = QDateTimeToDays(QDateTime::currentDateTime());
        log.DataSet()->First();
        const double logged = log.DataSet()->FieldByName(QStringLiteral("DateTime"))->AsDateTime();
        EXPECT_LE(before, logged);
        EXPECT_LE(logged, after);
    }
    // The variable belongs to the whole process and must be put back for later tests. A null array
    // means it was not set at all, which differs from being set to an empty value.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    ::tzset();
}

TEST(LogViewModel, GridCatchesUpInBatches)
{
    TTaviroLogViewModel log;
    log.Add(nullptr, QStringLiteral("a"), 1, -1, 1);
    log.Add(nullptr, QStringLiteral("b"), 1, -1, 1);
    EXPECT_TRUE(log.DataSet()->ControlsDisabled());
    // Moves to row "a" on purpose. Once the batch ends and the controls are enabled again, the
    // cursor must be on the newest row, "b".
    log.DataSet()->First();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !log.DataSet()->ControlsDisabled(); }));
    EXPECT_EQ(text(log, "SQL"), QStringLiteral("b"));
}

TEST(LogViewModel, FollowsTheListBesideOtherListeners)
{
    OpenDatabase first(QString(), QStringLiteral("first"));
    OpenDatabase later(QString(), QStringLiteral("later"), QStringLiteral("later.db"));
    CountingListener other;
    // Bound before the log is, so that the log has to add its own handlers beside these and not
    // replace them.
    ActionBinding()->Add(first.db.get(), QStringLiteral("OnProfile"), &other, QStringLiteral("Profiled"));
    ActionBinding()->Add(first.db.get(), QStringLiteral("AfterPrepare"), &other, QStringLiteral("Prepared"));

    TMetaList list(false);
    list.Add(first.meta.get());
    TTaviroLogViewModel log;
    log.SetMetadataList(&list);
    // Added after the log took the list, so the log must notice additions and hook the new
    // connection then.
    list.Add(later.meta.get());
    first.db->Execute(QStringLiteral("select 1"));
    later.db->Execute(QStringLiteral("select 2"));
    EXPECT_EQ(loggedSQL(log), (QStringList{"select 1", "select 2"}));
    EXPECT_GE(other.profiled, 1);
    EXPECT_GE(other.prepared, 1);

    list.Remove(later.meta.get());
    later.db->Execute(QStringLiteral("select 3"));
    EXPECT_EQ(loggedSQL(log).size(), 2);

    // Another list: the connections of the first are let go.
    TMetaList second(false);
    second.Add(later.meta.get());
    // The log keeps its rows when the list changes; only the connections it listens to are
    // exchanged. "select 4" on the released one must therefore be absent.
    log.SetMetadataList(&second);
    first.db->Execute(QStringLiteral("select 4"));
    later.db->Execute(QStringLiteral("select 5"));
    EXPECT_EQ(loggedSQL(log), (QStringList{"select 1", "select 2", "select 5"}));

    // By now the log has let go of this connection. The count still has to rise, which shows that
    // it removed only its own bindings.
    const int before = other.profiled;
    first.db->Execute(QStringLiteral("select 6"));
    EXPECT_GT(other.profiled, before);
}

TEST(LogViewModel, NeitherSideOutlivesTheOther)
{
    // The log goes first: its connections run on without calling into it.
    OpenDatabase d;
    TMetaList list(false);
    list.Add(d.meta.get());
    {
        TTaviroLogViewModel log;
        log.SetMetadataList(&list);
        d.db->Execute(QStringLiteral("select 1"));
    }
    // One statement that runs and one that fails to prepare, since the log records both kinds and
    // must be unhooked for both.
    d.db->Execute(QStringLiteral("select 2"));
    EXPECT_ANY_THROW(d.db->Execute(QStringLiteral("selec 3")));

    // The connection goes first, and then the list: the log lets go of neither twice.
    auto gone = std::make_unique<OpenDatabase>(QString(), QStringLiteral("gone"), QStringLiteral("gone.db"));
    auto list2 = std::make_unique<TMetaList>(false);
    list2->Add(gone->meta.get());
    TTaviroLogViewModel log;
    log.SetMetadataList(list2.get());
    // The connection is freed while the list still holds its metadata, and the list after it. The
    // log must forget each as it goes, and then accept another list.
    gone->db.reset();
    list2.reset();
    EXPECT_EQ(log.MetadataList(), nullptr);
    log.SetMetadataList(&list);
    d.db->Execute(QStringLiteral("select 4"));
    EXPECT_EQ(loggedSQL(log), QStringList{"select 4"});
}

#include "LogViewModelTest.moc"
