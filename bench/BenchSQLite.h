#pragma once
// The start-up the SQLite benchmarks share: an application object, the subsystems started in
// their order, and the default SQLite library loaded into a driver of the benchmark's own.
#include "BenchSupport.h"
#include "WaitForEvents.h"

#include "Vmx.Data.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <cstdio>
#include <ctime>

namespace bench {

// The sqlite3 shell the reference figures are measured with; empty, and said on stderr, when it
// is not installed.
inline QString sqliteShell()
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        std::fprintf(stderr, "sqlite3 shell not found\n");
    return shell;
}

// The shell the project builds (build/sqlite-shell) where the tree has it; else the one on the
// path.
inline QString referenceShell()
{
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../../sqlite-shell/sqlite3");
    return QFile::exists(built) ? built : sqliteShell();
}

// Processor time of the calling thread: the machine may be shared with other work (the file is
// in the page cache by then). Only for work that runs on this thread alone: SQLite's own loops,
// and the program's work that no other thread shares. The window hands parts of its work to
// other threads (a served statement's first step, a count of rows, Qt's pooled painting
// helpers), which this does not see; such work is timed with ProcessCpuTimer.
class CpuTimer
{
public:
    CpuTimer() : m_start(clockSeconds(CLOCK_THREAD_CPUTIME_ID)) {}
    double seconds() const { return clockSeconds(CLOCK_THREAD_CPUTIME_ID) - m_start; }

private:
    double m_start;
};

// Kilobytes of a /proc/self/status line ("VmHWM", "VmRSS").
inline qint64 statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sets the process's peak resident size (VmHWM) back to what it holds now, so a peak read later
// belongs to the work done since; returns that size in KB, or -1 where the kernel refuses.
inline qint64 resetPeakKb()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1)
        return -1;
    f.close();
    return statusKb("VmHWM");
}

// The benchmarks' table of five columns (integers, texts, a small blob):
// t(id integer primary key, n integer, name text, note text, data blob), rows 1 .. Rows. Made
// once per size and kept in the cache folder; made under a temporary name of this process's and
// renamed, so a run cut short leaves no half file behind and programs started together (the
// random-use seeds under CTest) each finish a whole file instead of overwriting one another's.
inline QString rowsFixture(vmx::TSQLite3Driver &driver, qint64 rows)
{
    const QString file = QString::fromStdString((cacheFolder() / ("rows5_v1_" + std::to_string(rows) + ".db")).string());
    if (QFile::exists(file))
        return file;
    const QString part = file + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".part");
    QFile::remove(part);
    {
        vmx::TDLSQLiteDatabase db(&driver);
        db.SetFileName(part);
        db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        db.Execute(QStringLiteral("create table t(id integer primary key, n integer, name text, note text, data blob)"));
        db.Execute(QStringLiteral("begin"));
        db.Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < ")
                   + QString::number(rows)
                   + QStringLiteral(") insert into t select x, x * 7 % 1000, 'name ' || x, printf('note %08d', x), "
                                    "randomblob(16) from c"));
        db.Execute(QStringLiteral("commit"));
    }
    // rename(2) replaces a file another program finished first, which QFile::rename refuses.
    std::filesystem::rename(part.toStdString(), file.toStdString());
    return file;
}

// Runs body(driver, quick) between start-up and shut-down and answers its exit code; 1 when
// the library does not load. App is the application object the benchmark needs.
template <class App = QCoreApplication, class Body>
int runWithSQLite(int argc, char **argv, Body body)
{
    App app(argc, argv);
    const bool quick = quickMode(argc, argv);
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    int result = 0;
    {
        vmx::TSQLite3Driver driver;
        if (!driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary))) {
            std::fprintf(stderr, "cannot load %s\n", vmx::DefaultSQLiteLibrary);
            result = 1;
        } else {
            result = body(driver, quick);
        }
    }
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return result;
}

// SQLite's own run of Sql over File opened read-only, as a raw loop: prepare, Steps(stmt),
// finalize. The processor time of this thread, or with Wall set the time it took; -1 when the
// file does not open or Steps answers false (it did not read what it should have).
template <class Steps>
double rawStatement(vmx::TSQLite3Driver &d, const QString &file, const char *sql, bool wall, Steps steps)
{
    sqlite3 *db = nullptr;
    if (d.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    CpuTimer timer;
    Timer clock;
    sqlite3_stmt *stmt = nullptr;
    d.sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    const bool read = steps(stmt);
    d.sqlite3_finalize(stmt);
    const double seconds = wall ? clock.seconds() : timer.seconds();
    d.sqlite3_close(db);
    return read ? seconds : -1;
}

// A database file made by running Script, stored in the fixture cache under Name the first
// time. Built under a temporary name and renamed, so that a run cut short leaves no half file.
inline std::string cachedDatabase(vmx::TSQLite3Driver &driver, const std::string &name, const std::string &script)
{
    const std::filesystem::path file = cacheFolder() / name;
    if (std::filesystem::exists(file))
        return file.string();
    const std::filesystem::path part = file.string() + "." + std::to_string(getpid()) + ".part";
    std::filesystem::remove(part);
    sqlite3 *db = nullptr;
    if (driver.sqlite3_open(part.string().c_str(), &db) != SQLITE_OK)
        return std::string();
    char *error = nullptr;
    const int rc = driver.sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        std::fprintf(stderr, "fixture %s: %s\n", name.c_str(), error ? error : "error");
    driver.sqlite3_free(error);
    driver.sqlite3_close(db);
    if (rc != SQLITE_OK)
        return std::string();
    std::filesystem::rename(part, file);
    return file.string();
}

// The data-exchange table of eight columns:
// t(id integer primary key, n integer, r real, name text, note text, opt text, data blob,
// ratio real), rows 1 .. Rows: integers and reals, a short and a long text (about 100
// characters), a text that is NULL in every other row, a 16-byte BLOB. Cached like the others.
inline QString rows8Fixture(vmx::TSQLite3Driver &driver, qint64 rows)
{
    const std::string script =
        "create table t(id integer primary key, n integer, r real, name text, note text, opt text, data blob, "
        "ratio real); begin; with recursive c(x) as (select 1 union all select x + 1 from c where x < "
        + std::to_string(rows)
        + ") insert into t select x, x * 7 % 100000, x / 7.0, 'name ' || x, "
          "printf('%08d the quick brown fox jumps over the lazy dog, \"quoted\", and then some more text', x), "
          "case when x % 2 = 0 then 'even ' || x end, randomblob(16), x * 0.001 from c; commit;";
    return QString::fromStdString(cachedDatabase(driver, "rows8_v1_" + std::to_string(rows) + ".db", script));
}

// A database of about Megabytes MB (1 MB = 10^6 bytes): t(id integer primary key, payload
// blob), each row a random blob of 4,000 bytes filling one 4,096-byte page. Kept in the cache
// folder like the other fixtures; empty when it cannot be made.
inline QString blobFixture(vmx::TSQLite3Driver &driver, int megabytes)
{
    const qint64 rows = qint64(megabytes) * 1000000 / 4096;
    const std::string script = "pragma page_size = 4096; create table t(id integer primary key, payload blob); "
                               "begin; with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                               + std::to_string(rows) + ") insert into t(payload) select randomblob(4000) from n; commit;";
    return QString::fromStdString(cachedDatabase(driver, "blobs_v1_" + std::to_string(megabytes) + "mb.db", script));
}

// Seconds the sqlite3 shell needs for ".backup" of Source into Dest, or a negative number when
// it cannot run.
inline double shellBackup(const QString &shell, const QString &source, const QString &dest)
{
    QProcess p;
    Timer timer;
    p.start(shell, {source, QStringLiteral(".backup '%1'").arg(dest)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return timer.seconds();
}

} // namespace bench
