// How often the program compiles a statement, and what a post or a run of the SQL tab costs on
// a file of 10,000 tables. The driver's prepare entries are wrapped by a counter here, so the
// counts are of the library calls the program really makes:
// - select_prepares: compiles of the user's SELECT (the text as written and any rewrite of it)
//   from the SQL tab's run to the first screen of its rows; the floor is two (the text and the
//   rowid rewrite).
// - datatab_open_prepares: every compile from the data tab being given a table, as a click in
//   the schema tree gives it, to the first screen of rows painted; the statements of a text
//   handed to sqlite3_exec count as well.
// - post_update_10k: one cell edit posted inside a transaction through the data tab's dataset
//   (the table opened in the tab as a click opens it), beside the bare prepared UPDATE by rowid
//   on the same file. 2,000 edits a round: with 200 (a millisecond or two), what the first
//   post of a newly opened tab and the first update of a round cost once (cold caches, fresh
//   pages) swung both figures by half. `--case post_update` runs this figure alone and
//   `--posts N` posts N edits a round, 20,000 for a sampling profile of the posts alone.
// - sqltab_select_10k: SELECT * FROM t run in the SQL tab to its first window of rows, beside a
//   dataset reading the same first window alone.
#include "BenchWindow.h"
#include "BenchDataTab.h"
#include "BenchGrid.h"
#include "BenchSQLite.h"
#include "BenchSchemaList.h"

#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.SQLViewModel.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.ViewModels.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

using namespace vmx;

namespace {

// ---- the counting wrapper ---------------------------------------------------------------------

struct TPrepareCount
{
    std::atomic<int> All{0};
    std::atomic<int> OfTarget{0};
    // Compiles of a text reading the table t; a pattern so that a rewrite counts as well.
    QRegularExpression Target{QStringLiteral(R"(\bfrom\s+(?:\S+\.)?[\["`]?t[\]"`]?(?:\s|;|\)|$))"),
                              QRegularExpression::CaseInsensitiveOption};
    void Note(const QString &sql)
    {
        ++All;
        if (Target.match(sql).hasMatch())
            ++OfTarget;
    }
    void Reset()
    {
        All = 0;
        OfTarget = 0;
    }
};

TPrepareCount gCount;
decltype(&::sqlite3_prepare) gPrepare = nullptr;
decltype(&::sqlite3_prepare_v2) gPrepareV2 = nullptr;
decltype(&::sqlite3_prepare16) gPrepare16 = nullptr;
decltype(&::sqlite3_prepare16_v2) gPrepare16V2 = nullptr;
decltype(&::sqlite3_exec) gExec = nullptr;
decltype(&::sqlite3_complete) gComplete = nullptr;

QString utf8Text(const char *sql, int bytes)
{
    return bytes < 0 ? QString::fromUtf8(sql) : QString::fromUtf8(sql, qstrnlen(sql, size_t(bytes)));
}

QString utf16Text(const void *sql, int bytes)
{
    const auto *text = static_cast<const char16_t *>(sql);
    if (bytes < 0)
        return QString::fromUtf16(text);
    qsizetype n = 0;
    while (n < bytes / 2 && text[n])
        ++n;
    return QString::fromUtf16(text, n);
}

int countedPrepare(sqlite3 *db, const char *sql, int bytes, sqlite3_stmt **stmt, const char **tail)
{
    gCount.Note(utf8Text(sql, bytes));
    return gPrepare(db, sql, bytes, stmt, tail);
}

int countedPrepareV2(sqlite3 *db, const char *sql, int bytes, sqlite3_stmt **stmt, const char **tail)
{
    gCount.Note(utf8Text(sql, bytes));
    return gPrepareV2(db, sql, bytes, stmt, tail);
}

int countedPrepare16(sqlite3 *db, const void *sql, int bytes, sqlite3_stmt **stmt, const void **tail)
{
    gCount.Note(utf16Text(sql, bytes));
    return gPrepare16(db, sql, bytes, stmt, tail);
}

int countedPrepare16V2(sqlite3 *db, const void *sql, int bytes, sqlite3_stmt **stmt, const void **tail)
{
    gCount.Note(utf16Text(sql, bytes));
    return gPrepare16V2(db, sql, bytes, stmt, tail);
}

// The library compiles each statement of an executed text itself: every one counts.
int countedExec(sqlite3 *db, const char *sql, int (*callback)(void *, int, char **, char **), void *arg, char **error)
{
    if (sql) {
        const QByteArray text(sql);
        qsizetype begin = 0;
        for (qsizetype end = text.indexOf(';'); end >= 0; end = text.indexOf(';', end + 1)) {
            const QByteArray statement = text.mid(begin, end + 1 - begin);
            if (gComplete(statement.constData())) {
                gCount.Note(QString::fromUtf8(statement));
                begin = end + 1;
            }
        }
        if (!text.mid(begin).trimmed().isEmpty())
            gCount.Note(QString::fromUtf8(text.mid(begin)));
    }
    return gExec(db, sql, callback, arg, error);
}

void wrapPrepares(TSQLite3Driver &driver)
{
    gExec = std::exchange(driver.sqlite3_exec, &countedExec);
    gComplete = driver.sqlite3_complete;
    gPrepare = std::exchange(driver.sqlite3_prepare, &countedPrepare);
    gPrepareV2 = std::exchange(driver.sqlite3_prepare_v2, &countedPrepareV2);
    gPrepare16 = std::exchange(driver.sqlite3_prepare16, &countedPrepare16);
    gPrepare16V2 = std::exchange(driver.sqlite3_prepare16_v2, &countedPrepare16V2);
}

// ---- fixtures ---------------------------------------------------------------------------------

// The schema of `tables` tables the schema benchmarks use, plus t(id integer primary key, n,
// name, note) of `rows` rows.
QString schemaWithRows(TSQLite3Driver &driver, int tables, int rows)
{
    const std::string script = bench::makeSchemaScript(tables, tables / 10, tables / 20, 0)
                               + "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, name TEXT, note TEXT);"
                                 "BEGIN; WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                               + std::to_string(rows)
                               + ") INSERT INTO t SELECT x, x * 7 % 1000, 'name ' || x, printf('note %08d', x) FROM c;"
                                 " COMMIT;";
    return QString::fromStdString(bench::cachedDatabase(
        driver, "schema_rows_v1_" + std::to_string(tables) + "_" + std::to_string(rows) + ".db", script));
}

// Each run writes to a copy of its own: runs from several build trees share the cache.
QString copyOf(const QString &file, const QTemporaryDir &dir, const QString &name)
{
    const QString copy = dir.filePath(name);
    QFile::remove(copy);
    return QFile::copy(file, copy) ? copy : QString();
}

// ---- the SQL tab ------------------------------------------------------------------------------

struct TSQLTab
{
    explicit TSQLTab(TSQLite3Driver &driver, const QString &file) : database(&driver)
    {
        database.SetFileName(file);
        database.Open();
        metadata.SetDatabase(&database);
        tab.SetMetadata(&metadata);
    }
    ~TSQLTab() { metadata.SetDatabase(nullptr); }
    TDLSQLiteDatabaseExt database;
    TDLSQLiteMetadata metadata;
    taviro::TTaviroSQLViewModel tab;
};

// Seconds of one run of SELECT * FROM t to its first window of rows; negative when no row shows.
double runSelect(TSQLTab &open)
{
    bench::Timer timer;
    open.tab.RunScript(QStringLiteral("SELECT * FROM t"));
    open.tab.WaitForRun();
    const double seconds = timer.seconds();
    TDataSet *result = open.tab.DataSet();
    return result && result->Active() && !result->IsEmpty() ? seconds : -1;
}

// The dataset alone reading the first window of the same statement.
double datasetSelect(TSQLite3Driver &driver, const QString &file)
{
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(QStringLiteral("SELECT * FROM t"));
    bench::Timer timer;
    ds.Open();
    const double seconds = timer.seconds();
    return ds.IsEmpty() ? -1 : seconds;
}

// ---- the data tab -----------------------------------------------------------------------------

// Compiles from the data tab being given the table to its first screen painted; -1 when no row
// shows.
int dataTabPrepares(TSQLite3Driver &driver, const QString &file)
{
    int rows = 0;
    return int(bench::dataTabFirstPaint(driver, file, QStringLiteral("t"), rows, [](const auto &work) {
        gCount.Reset();
        work();
        return double(gCount.All);
    }));
}

// ---- posting one cell -------------------------------------------------------------------------

// Microseconds per post of one edited cell of t00000 through the data tab's dataset, the table
// shown in the tab as a click shows it, inside one transaction; negative when a value did not
// reach the file.
double postedEdits(TSQLite3Driver &driver, const QString &file, int posts)
{
    return bench::withDataTab(driver, file, QStringLiteral("t00000"), [&](const auto &open, auto &vm, auto &) {
        open();
        TDLTable &table = vm.DataSet();
        TDLSQLiteDatabase &db = *table.Database();
        TField *name = table.FieldByName(QStringLiteral("name"));
        if (!name || !table.Locate(QStringLiteral("id"), Value(qint64(1)), 0))
            return -1.0;
        db.BeginTransaction();
        bench::CpuTimer timer;
        for (int i = 0; i < posts; ++i) {
            table.Edit();
            name->SetAsString(QStringLiteral("edit %1").arg(i));
            table.Post();
        }
        const double seconds = timer.seconds();
        const QString stored = db.GetStringValue(QStringLiteral("select name from t00000 where id = 1"));
        db.Commit();
        return stored == QStringLiteral("edit %1").arg(posts - 1) ? seconds * 1e6 / posts : -1;
    });
}

double bareUpdates(TSQLite3Driver &driver, const QString &file, int posts)
{
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    sqlite3 *h = db.Handle();
    driver.sqlite3_exec(h, "begin", nullptr, nullptr, nullptr);
    bench::CpuTimer timer;
    sqlite3_stmt *stmt = nullptr;
    driver.sqlite3_prepare_v2(h, "update t00000 set name = ? where rowid = ?", -1, &stmt, nullptr);
    for (int i = 0; i < posts; ++i) {
        const QByteArray text = QStringLiteral("edit %1").arg(i).toUtf8();
        driver.sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        driver.sqlite3_bind_int64(stmt, 2, 1);
        driver.sqlite3_step(stmt);
        driver.sqlite3_reset(stmt);
    }
    driver.sqlite3_finalize(stmt);
    const double seconds = timer.seconds();
    driver.sqlite3_exec(h, "commit", nullptr, nullptr, nullptr);
    return seconds * 1e6 / posts;
}

int run(TSQLite3Driver &driver, bool quick, const std::string &only, int postsPerRound)
{
    const bool all = only.empty();
    const int tables = quick ? 300 : 10000;
    const QString file = schemaWithRows(driver, tables, quick ? 1000 : 100000);
    QTemporaryDir dir;
    if (file.isEmpty() || !dir.isValid())
        return 1;
    wrapPrepares(driver);
    const QString copy = copyOf(file, dir, QStringLiteral("work.db"));
    if (copy.isEmpty())
        return 1;
    {
        // t00000 holds no rows in the schema fixture; a few are enough to edit one.
        TDLSQLiteDatabase db(&driver);
        db.SetFileName(copy);
        db.Open();
        db.Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < 100) "
                                  "insert into t00000(id, name, code) select x, 'row ' || x, 'c' || x from c"));
    }

    // The SQL tab: the first run counts, later ones are timed.
    double tabBest = 1e300, datasetBest = 1e300;
    int selectPrepares = -1;
    if (all) {
        TSQLTab open(driver, copy);
        gCount.Reset();
        const double first = runSelect(open);
        selectPrepares = gCount.OfTarget;
        if (first < 0) {
            std::fprintf(stderr, "the SQL tab shows no rows\n");
            return 1;
        }
        for (int round = 0; round < (quick ? 1 : 5); ++round) {
            const double s = runSelect(open);
            const double r = datasetSelect(driver, copy);
            if (s < 0 || r < 0) {
                std::fprintf(stderr, "a run shows no rows\n");
                return 1;
            }
            tabBest = std::min(tabBest, s);
            datasetBest = std::min(datasetBest, r);
        }
    }

    const int dataTab = all ? dataTabPrepares(driver, copy) : 0;
    if (dataTab < 0) {
        std::fprintf(stderr, "the data tab shows no rows\n");
        return 1;
    }

    const int posts = postsPerRound > 0 ? postsPerRound : quick ? 20 : 2000;
    double post = 1e300, bare = 1e300;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        const double p = postedEdits(driver, copy, posts);
        if (p < 0) {
            std::fprintf(stderr, "an edit did not reach the file\n");
            return 1;
        }
        post = std::min(post, p);
        bare = std::min(bare, bareUpdates(driver, copy, posts));
    }

    const std::string size = quick ? "300" : "10k";
    if (all) {
        bench::report("select_prepares", selectPrepares, "prepares", 2, "<=1.0");
        bench::report("datatab_open_prepares", dataTab, "prepares", 4, "<=1.0");
    }
    const bool met = bench::reportJudged("post_update_" + size, post, "us", bare, 2);
    if (all)
        bench::report("sqltab_select_" + size, tabBest * 1000, "ms", datasetBest * 1000, "<=1.5");
    // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
    return met || quick ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    bench::ScratchHome home;
    const std::string only = bench::argumentAfter(argc, argv, "--case");
    if (!only.empty() && only != "post_update") {
        std::fprintf(stderr, "unknown case %s\n", only.c_str());
        return 2;
    }
    const int posts = std::atoi(bench::argumentAfter(argc, argv, "--posts").c_str());
    return bench::runWithSQLite<QApplication>(argc, argv, [&](TSQLite3Driver &driver, bool quick) {
        bench::WindowLibraries libraries;
        return run(driver, quick, only, posts);
    });
}
