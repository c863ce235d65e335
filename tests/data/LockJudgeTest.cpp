// The random use's lock judge against SQLite's own connections in this process: a lock the
// process holds counts through whichever descriptor of the file took it, and a lock the process
// lost is found.
#include "LockJudge.h"
#include "TestSupport.h"
#include "Vmx.SQLite3.Driver.h"

#include <QFileInfo>

#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

vmx::TSQLite3Driver &d()
{
    return *vmx::SQLite3Driver();
}

class TConnection
{
public:
    TConnection(const QString &file, int flags)
    {
        d().sqlite3_open_v2(file.toUtf8().constData(), &m_db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    }
    ~TConnection() { d().sqlite3_close(m_db); }
    void run(const char *sql)
    {
        char *error = nullptr;
        EXPECT_EQ(d().sqlite3_exec(m_db, sql, nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
        d().sqlite3_free(error);
    }

private:
    sqlite3 *m_db = nullptr;
};

// Drops every POSIX lock this process holds on the file, as any close of a descriptor of it
// does, whoever opened it.
void openAndClose(const QString &file)
{
    const int fd = ::open(file.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

struct TCase
{
    // Who holds the file's other descriptor: a connection of its own that reads (as the tree's
    // background counts do), or the writer itself, the file attached to it a second time.
    enum { Reader, Attached } other;
    const char *pragmas;
    const char *journal; // the file beside the database that a write holds open
    bool commit;         // the write committed (its transaction ended) before the judge looks
    int journalsOpen;    // how many journals or logs SQLite keeps open then
    const char *lost;    // the file a stray descriptor is closed on ("" the database), or none
};

void PrintTo(const TCase &c, std::ostream *out)
{
    *out << (c.other == TCase::Reader ? "another connection, " : "attached again, ") << c.pragmas << (c.commit ? ", committed" : ", in a transaction");
    if (c.lost)
        *out << ", a descriptor of judged.db" << c.lost << " closed";
}

class LockJudge : public ::testing::TestWithParam<TCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d().DriverLoaded() || d().sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    }
    testing_support::TempDir dir;
};

TEST_P(LockJudge, JudgesWhatTheProcessHoldsThroughEveryDescriptor)
{
    const TCase c = GetParam();
    const QString file = dir.file(QStringLiteral("judged.db"));
    TConnection writer(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    writer.run("create table t(a)");
    // The other descriptor is opened after the writer's: it is the file's last, and holds no
    // lock of the process's once its read ended or the writer took them first.
    std::optional<TConnection> reader;
    if (c.other == TCase::Reader) {
        reader.emplace(file, SQLITE_OPEN_READONLY);
        reader->run("select count(*) from t");
        writer.run(c.pragmas);
    } else {
        // The mode is the file's, set before a second pager of the connection holds it.
        writer.run(c.pragmas);
        QString quoted = file;
        writer.run(("attach '" + quoted.replace(u'\'', QLatin1String("''")).toUtf8() + "' as again").constData());
        writer.run("select count(*) from again.t");
    }
    writer.run(c.commit ? "insert into t values (1)" : "begin; insert into t values (1)");
    ASSERT_TRUE(QFileInfo::exists(file + QLatin1String(c.journal)));

    if (c.lost)
        openAndClose(file + QLatin1String(c.lost));
    int journals = 0;
    const QStringList faults = testsupport::UnguardedJournals(&journals);
    EXPECT_EQ(journals, c.journalsOpen);
    if (!c.lost) {
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    } else {
        ASSERT_EQ(faults.size(), 1) << faults.join(u'\n').toStdString();
        EXPECT_TRUE(faults[0].startsWith(file + QLatin1String(c.journal) + QLatin1String(" is open without SQLite's lock on ")
                                         + file + QLatin1String(c.lost) + QLatin1String(" (")))
            << faults[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockJudge,
    ::testing::Values(
        // A write transaction open: its journal or log is guarded by what the process holds.
        TCase{TCase::Reader, "pragma journal_mode = delete", "-journal", false, 1, nullptr},
        TCase{TCase::Reader, "pragma journal_mode = wal", "-wal", false, 1, nullptr},
        TCase{TCase::Attached, "pragma journal_mode = delete", "-journal", false, 1, nullptr},
        TCase{TCase::Attached, "pragma journal_mode = wal", "-wal", false, 1, nullptr},
        // Journals SQLite keeps after the transaction: closed with the lock, or kept with it.
        TCase{TCase::Reader, "pragma journal_mode = persist", "-journal", true, 0, nullptr},
        TCase{TCase::Reader, "pragma journal_mode = truncate", "-journal", true, 0, nullptr},
        TCase{TCase::Reader, "pragma locking_mode = exclusive; pragma journal_mode = persist", "-journal", true, 1, nullptr},
        TCase{TCase::Reader, "pragma journal_mode = wal", "-wal", true, 1, nullptr},
        // Any descriptor of the file closed: the process lost SQLite's locks under the writer.
        TCase{TCase::Reader, "pragma journal_mode = delete", "-journal", false, 1, ""},
        TCase{TCase::Reader, "pragma journal_mode = wal", "-wal", false, 1, ""},
        TCase{TCase::Reader, "pragma journal_mode = wal", "-wal", false, 1, "-shm"}));

} // namespace
