// Rows written to files as a statement steps them, judged by the sqlite3 shell on the same
// files: what its .import reads from them against what it reads from its own .once output, and
// the values read back by quote() and typeof(); a Stop or a failure that leaves no file behind.
#include "ExchangeTestSupport.h"

#include "TestPaths.h"
#include "Vmx.Data.ImportFromJSON.h"
#include "Vmx.Data.RowsFile.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Data.ValueRows.h"
#include "Vmx.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace vmx;
using exchangetest::s;
using testing_support::exceptionMessage;

namespace {

// Values of every class, with the texts a CSV writer must quote (delimiters, quotes, line
// breaks, blanks at the ends, a number's look) and reals whose shortest text is also the
// shell's 15 digits.
const char *const kFixture =
    "create table t(id integer primary key, n integer, r real, s text, b blob, x);"
    "insert into t values (1, 0, 1.5, 'plain', x'00FF', 'any');"
    "insert into t values (2, -9223372036854775808, -0.25, 'a,b', x'', 7);"
    "insert into t values (3, 9223372036854775807, 1e100, 'say \"hi\"', NULL, 2.5);"
    "insert into t values (4, NULL, NULL, 'two' || char(10) || 'lines', x'0A', NULL);"
    "insert into t values (5, 42, 3.0, ' padded ', NULL, '007');"
    "insert into t values (6, 1, 0.1, '', NULL, 'Grüße, 東京');"
    "insert into t values (7, 2, 2.0, NULL, NULL, 'x''41''');"
    "insert into t values (8, 3, 1.0, 'tab' || char(9) || 'in', NULL, 'cr' || char(13) || char(10) || 'lf');";

struct RowsFile : exchangetest::DatabaseTest
{
    void SetUp() override
    {
        DatabaseTest::SetUp();
        for (const QString &sql : s(kFixture).split(u';', Qt::SkipEmptyParts))
            db->Execute(sql);
    }

    qint64 write(TRowsFileFormat format, const QString &file, const QString &sql = s("select * from t"),
                 const std::function<void(qint64)> &progress = {})
    {
        TRowsToFile rows;
        rows.SQL = sql;
        rows.TableName = s("t");
        rows.Format = format;
        rows.FileName = file;
        const std::atomic<bool> stop{false};
        return WriteRowsToFile(*db, rows, stop, progress);
    }

    // Runs the shell on a database with the commands on its input; its standard output.
    QByteArray shell(const QString &database, const QString &commands)
    {
        QProcess p;
        p.start(testing_support::paths::sqliteShell(), {database});
        p.write(commands.toUtf8());
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            ADD_FAILURE() << "the shell failed: " << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    QStringList rowsOf(const QString &sql) const { return testsupport::SQLiteRows(*db->SQLite3Driver(), db->Handle(), sql); }

    QStringList fileNames() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(RowsFile, CSVAndTSVReadByTheShellAsTheTableHoldsThem)
{
    ASSERT_TRUE(QFileInfo(testing_support::paths::sqliteShell()).isExecutable());
    // The BLOBs stay out: the shell writes their raw bytes, this writer their x'..' literal,
    // which its own reader reads back as bytes. The shell reads an empty cell as empty text and
    // may type the columns it makes: it reads into columns of text here, reals by their value (this
    // writer gives the shortest text that reads back, the shell 15 digits).
    const QString columns = s("id, n, r, s, x");
    const QString asRead =
        s("select cast(id as text), cast(n as text), cast(nullif(r, '') as real), cast(s as text), cast(x as text) from %1");
    const QString asHeld = s("select cast(id as text), ifnull(cast(n as text), ''), r, ifnull(s, ''), "
                             "ifnull(cast(x as text), '') from o.t");
    const struct
    {
        TRowsFileFormat format;
        const char *mode;
    } cases[] = {{TRowsFileFormat::CSV, "csv"}, {TRowsFileFormat::TSV, "tabs"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const QString ours = dir.file(s("ours.txt")), theirs = dir.file(s("theirs.txt"));
        EXPECT_EQ(write(c.format, ours, s("select %1 from t").arg(columns)), 8);
        const QString judge = dir.file(s("judge.db"));
        QFile::remove(judge);
        shell(judge, s("create table a(id text, n text, r text, s text, x text);\n.mode %1\n.import --skip 1 %2 a\n")
                         .arg(QLatin1String(c.mode), ours));
        const QString read = QString::fromUtf8(
            shell(judge, s(".mode list\nattach '%1' as o;\nselect count(*) from a;\n"
                           "select count(*) from (%2 except %3);\nselect count(*) from (%3 except %2);\n")
                             .arg(db->FileName(), asRead.arg(s("a")), asHeld)));
        EXPECT_EQ(read, s("8\n0\n0\n"));
    }
    // And the same cells as the shell reads from its own output.
    const QString ours = dir.file(s("ours.csv")), theirs = dir.file(s("theirs.csv"));
    write(TRowsFileFormat::CSV, ours, s("select %1 from t").arg(columns));
    shell(db->FileName(), s(".mode csv\n.headers on\n.once %1\nselect %2 from t;\n").arg(theirs, columns));
    const QString judge = dir.file(s("both.db"));
    const QString read = QString::fromUtf8(
        shell(judge, s("create table a(id text, n text, r text, s text, x text);\ncreate table b(id text, n text, r text, s text, x text);\n"
                       ".import --csv --skip 1 %1 a\n.import --csv --skip 1 %2 b\n.mode list\nselect count(*) from b;\n"
                       "select count(*) from (%3 except %4);\nselect count(*) from (%4 except %3);\n")
                         .arg(ours, theirs, asRead.arg(s("a")), asRead.arg(s("b")))));
    EXPECT_EQ(read, s("8\n0\n0\n"));
}

TEST_F(RowsFile, JSONAndSQLScriptGiveBackEveryValueWithItsClass)
{
    // A real the shell's 15 digits would change, and text of bytes that are no UTF-8.
    db->Execute(s("insert into t values (9, 5, 1.0/3, cast(x'FF41' as text), randomblob(300), -0.0)"));
    const QStringList expected =
        rowsOf(s("select quote(n), typeof(n), quote(r), typeof(r), quote(s), typeof(s), hex(s), "
                                  "quote(b), typeof(b), quote(x), typeof(x) from t order by id"));
    ASSERT_EQ(expected.size(), 9);

    // The SQL script, run by the shell into a new file holding the table.
    const QString script = dir.file(s("rows.sql"));
    EXPECT_EQ(write(TRowsFileFormat::SQL, script), 9);
    const QString loaded = dir.file(s("loaded.db"));
    shell(loaded, s("create table t(id integer primary key, n integer, r real, s text, b blob, x);\n.read %1\n").arg(script));
    // Read in the same library as the table: the built shell may write reals' quote() otherwise.
    db->Execute(s("attach '%1' as loaded").arg(loaded));
    const QStringList loadedRows = rowsOf(s("select quote(n), typeof(n), quote(r), typeof(r), quote(s), typeof(s), "
                                            "hex(s), quote(b), typeof(b), quote(x), typeof(x) from loaded.t order by id"));
    ASSERT_EQ(loadedRows.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(loadedRows[i], expected[i]) << "row " << i;
    db->Execute(s("detach loaded"));

    // The JSON document read back as a paste reads it: each value with the class it had.
    const QString json = dir.file(s("rows.json"));
    EXPECT_EQ(write(TRowsFileFormat::JSON, json, s("select n, r, s, b, x from t order by id")), 9);
    QFile in(json);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    TValueRows rows;
    ImportJSONRows(in.readAll(), rows);
    ASSERT_EQ(rows.RowCount(), 9);
    db->Execute(s("create table back(n, r, s, b, x)"));
    TValueRows::TReader reader(rows);
    TValueRows::TKind kind;
    Value value;
    for (qint64 row = 0; row < rows.RowCount(); ++row) {
        QStringList literals;
        for (int column = 0; column < 5; ++column) {
            reader.Next(kind, value);
            literals << (value.type() == Value::Type::RawText ? Utf8TextToSQLLiteral(value.toBytes())
                                                               : StoredValueToSQLLiteral(value));
        }
        db->Execute(s("insert into back values (%1)").arg(literals.join(u',')));
    }
    EXPECT_EQ(rowsOf(s("select quote(n), typeof(n), quote(r), typeof(r), quote(s), typeof(s), hex(s), "
                                        "quote(b), typeof(b), quote(x), typeof(x) from back order by rowid")),
              expected);
}

TEST_F(RowsFile, StopOrFailureLeavesTheFileUnderTheNameAsItWas)
{
    db->Execute(s("create table many(v)"));
    db->Execute(s("with recursive c(x) as (select 1 union all select x + 1 from c where x < 20000) "
                  "insert into many select x from c"));
    const QString file = dir.file(s("out.csv"));
    const auto keepOld = [&] {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    };
    const auto unchanged = [&] {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old"));
        // Nothing beside it either: the file written under another name is gone.
        EXPECT_EQ(fileNames(), QStringList({s("exchange.db"), s("out.csv")}));
    };
    for (const TRowsFileFormat format : {TRowsFileFormat::CSV, TRowsFileFormat::SQL}) {
        keepOld();
        TRowsToFile rows;
        rows.SQL = s("select v from many");
        rows.TableName = s("many");
        rows.Format = format;
        rows.FileName = file;
        std::atomic<bool> stop{false};
        qint64 reported = 0;
        EXPECT_EQ(exceptionMessage([&] {
                      WriteRowsToFile(*db, rows, stop, [&](qint64 done) {
                          reported = done;
                          stop = true;
                      });
                  }),
                  s("The export was stopped."));
        EXPECT_EQ(reported, RowsFileProgressStep);
        unchanged();
    }
    // A failure of the statement part way (an integer overflow at the last row).
    keepOld();
    const QString message =
        exceptionMessage([&] { write(TRowsFileFormat::CSV, file, s("select abs(v - 20000 - 9223372036854775807 - 1) from many")); });
    EXPECT_TRUE(message.startsWith(s("integer overflow"))) << message.toStdString();
    unchanged();
    // And a file that cannot be made says why.
    EXPECT_TRUE(exceptionMessage([&] { write(TRowsFileFormat::CSV, dir.file(s("no/such/folder.csv"))); })
                    .startsWith(s("Could not create")));
}
