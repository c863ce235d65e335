// Rows written to files as a statement steps them, judged by the sqlite3 shell on the same
// files: what its .import reads from them against what it reads from its own .once output, and
// the values read back by quote() and typeof(); a Stop or a failure that leaves no file behind.
#include "ExchangeTestSupport.h"

#include "TestPaths.h"
#include "Vmx.ClipData.h"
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

namespace {

struct FileImport : RowsFile
{
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString file = dir.file(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

    // The import as the command runs it: the scan, the paste's mapping by name (the dialog's
    // automatic pairing), then the rows; into a new table of text when Table does not exist.
    qint64 import(const QString &file, const QString &table, bool emptyCellsAreText = false,
                  const std::atomic<bool> *stop = nullptr, const std::function<void(qint64)> &progress = {})
    {
        TFileToTable plan;
        plan.FileName = file;
        plan.TableName = table;
        const bool exists = !rowsOf(s("select 1 from sqlite_master where name = '%1'").arg(table)).isEmpty();
        std::unique_ptr<TDLSQLDataSet> target;
        if (exists) {
            target = std::make_unique<TDLSQLDataSet>();
            target->SetDatabase(db.get());
            target->SetSQLStr(s("select * from ") + table);
            target->Open();
            PasteTargetFields(*target, plan.TargetNames, plan.DestFields);
        }
        const std::atomic<bool> noStop{false};
        TValueRows head;
        bool holdsEmpty = false;
        ScanRowsFile(file, plan.TargetNames, head, 6, holdsEmpty, stop ? *stop : noStop, {});
        plan.Options.OfferEmptyCells = holdsEmpty;
        if (exists) {
            MapPasteRows(head, *target, {}, plan.SourceFields, plan.DestFields, plan.Options);
            target.reset();
        } else {
            plan.NewColumns = head.Names;
            plan.SourceFields = plan.DestFields = head.Names;
            plan.Options.OfferFirstLine = false;
        }
        plan.Options.EmptyCellsAreText = emptyCellsAreText;
        plan.Names = head.Names;
        plan.ColumnReadings = head.ColumnReadings;
        plan.FirstRowReadings = head.FirstRowReadings;
        return ReadRowsFileIntoTable(*db, plan, stop ? *stop : noStop, progress);
    }

    // The shell's .import of the file into a table of the same columns, made first.
    QStringList shellImport(const QString &file, const QString &create, const char *options, const QString &select)
    {
        const QString judge = dir.file(s("judge.db"));
        QFile::remove(judge);
        shell(judge, s("%1;\n.import %2 %3 t\n").arg(create, QLatin1String(options), file));
        // Lines of text hold line breaks: the rows are told apart by the ones SQLite returns.
        return QString::fromUtf8(shell(judge, s(".mode list\n.separator | \"\\036\"\n%1;\n").arg(select)))
            .split(u'\036', Qt::SkipEmptyParts);
    }
};

const char *const kQuoted = "select quote(name), typeof(name), quote(qty), typeof(qty), quote(price), typeof(price) "
                            "from %1 order by rowid";

} // namespace

TEST_F(FileImport, NewTableHoldsWhatTheShellsImportHolds)
{
    // Quoted cells with delimiters, quotes and line breaks, a short row, blanks, non-ASCII
    // text, CR LF line ends.
    const QString csv = writeFile(s("new.csv"), "name,qty,price\r\n"
                                                "Apfel,3,1.5\r\n"
                                                "\"Birne, gr\xC3\xBCn\",,2\r\n"
                                                "\"say \"\"hi\"\"\",  7 ,\"two\nlines\"\r\n"
                                                "x'41',007,-0.0\r\n");
    const QString tsv = writeFile(s("new.tsv"), "name\tqty\tprice\nApfel\t3\t1.5\nBirne\t\t2\n");
    const struct
    {
        QString file;
        const char *options;
    } cases[] = {{csv, "--csv --skip 1"}, {tsv, "--skip 1"}};
    // Quoted line breaks, a header of names, CR LF line ends: the shell reads them alike.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        db->Execute(s("drop table if exists n"));
        // The shell's empty cells are empty text: the paste's choice "Empty text" says the same.
        const qint64 rows = import(c.file, s("n"), true);
        const QStringList ours = rowsOf(s(kQuoted).arg(s("n")));
        EXPECT_EQ(rows, ours.size());
        EXPECT_GE(rows, 2);
        const QString separator = c.file.endsWith(s(".tsv")) ? s(".mode tabs\n") : QString();
        EXPECT_EQ(ours, shellImport(c.file, separator + s("create table t(name TEXT, qty TEXT, price TEXT)"), c.options,
                                    s(kQuoted).arg(s("t"))));
    }
    // By the paste's own rule an empty cell is NULL; a short row lacks cells as an empty cell
    // does (the shell fills them with NULL whatever it does with empty cells).
    const QString shortRow = writeFile(s("short.csv"), "name,qty,price\nshort\nfull,,1\n");
    for (const bool emptyText : {false, true}) {
        db->Execute(s("drop table if exists n"));
        import(shortRow, s("n"), emptyText);
        EXPECT_EQ(rowsOf(s("select quote(qty), quote(price) from n order by rowid")),
                  emptyText ? QStringList({s("''|''"), s("''|'1'")}) : QStringList({s("NULL|NULL"), s("NULL|'1'")}));
    }
}

TEST_F(FileImport, ExistingTableReadsNumbersByColumnAsThePasteDoes)
{
    db->Execute(s("create table prices(name TEXT, qty INTEGER, price REAL, note TEXT DEFAULT 'n')"));
    // No header: the first line is a row, paired by position. The price column reads as German
    // throughout (1.000,5); the quantity column's 1.000 may be a thousand or one, which nothing
    // in the column settles: it goes as the text it is, which the affinity reads as 1. The
    // shell's .import binds each text as it is, which only the affinity reads.
    const QString file = writeFile(s("de.csv"), "Apfel;3;1,5;\nBirne;12;1.000,5;\nKiwi;1.000;2;x\n");
    EXPECT_EQ(import(file, s("prices")), 3);
    EXPECT_EQ(rowsOf(s("select quote(name), quote(qty), typeof(qty), quote(price), typeof(price), quote(note) "
                       "from prices order by rowid")),
              QStringList({s("'Apfel'|3|integer|1.5|real|'n'"), s("'Birne'|12|integer|1000.5|real|'n'"),
                           s("'Kiwi'|1|integer|2.0|real|'x'")}));
    // Where the shell's affinity reading keeps "1,5" and "1.000,5" as text.
    const QStringList shell = shellImport(
        file, s("create table t(name TEXT, qty INTEGER, price REAL, note TEXT DEFAULT 'n');\n.mode csv\n.separator ;"),
        "", s("select quote(price) from t order by rowid"));
    EXPECT_EQ(shell, QStringList({s("'1,5'"), s("'1.000,5'"), s("2.0")}));
}

TEST_F(FileImport, StopOrBadLineLeavesTheTableAsItWas)
{
    db->Execute(s("create table kept(name TEXT, qty INTEGER, price REAL)"));
    db->Execute(s("insert into kept values ('old', 1, 1.0)"));
    QByteArray many = "name,qty,price\n";
    for (int i = 0; i < 20000; ++i)
        many += "n" + QByteArray::number(i) + "," + QByteArray::number(i) + ",1.5\n";
    const QByteArray bad = many + "\"unterminated,1,2\n";
    const QString manyFile = writeFile(s("many.csv"), many), badFile = writeFile(s("bad.csv"), bad);

    std::atomic<bool> stop{false};
    EXPECT_EQ(exceptionMessage([&] { import(manyFile, s("kept"), false, &stop, [&](qint64) { stop = true; }); }),
              s("The import was stopped: the table is as it was."));
    const QString message = exceptionMessage([&] { import(badFile, s("kept")); });
    EXPECT_TRUE(message.startsWith(s("Line 20002"))) << message.toStdString();
    EXPECT_EQ(rowsOf(s("select quote(name), qty, price from kept")), QStringList{s("'old'|1|1.0")});
    // A connection that holds the file's write lock (the window's, in a transaction) makes the
    // import fail with SQLite's word for it, and nothing is written.
    {
        TDLSQLiteDatabase other;
        other.SetFileName(db->FileName());
        other.Open();
        other.Execute(s("begin immediate"));
        other.Execute(s("insert into kept values ('other', 2, 2.0)"));
        EXPECT_TRUE(exceptionMessage([&] { import(manyFile, s("kept")); }).contains(s("locked")));
        other.Execute(s("rollback"));
    }
    EXPECT_EQ(rowsOf(s("select count(*) from kept")), QStringList{s("1")});
    // A new table goes with the rows of a failed import.
    exceptionMessage([&] { import(badFile, s("fresh")); });
    EXPECT_TRUE(rowsOf(s("select name from sqlite_master where name = 'fresh'")).isEmpty());
    EXPECT_TRUE(db->InTransaction() == false);
    // And the whole file goes in otherwise.
    EXPECT_EQ(import(manyFile, s("kept")), 20000);
    EXPECT_EQ(rowsOf(s("select count(*), sum(qty), typeof(max(price)) from kept")),
              QStringList{s("20001|199990001|real")});
}

TEST_F(FileImport, RoundTripKeepsEveryValueATypedColumnCanHold)
{
    // The exported file read back into a table of the same columns: the empty text written
    // quoted stays apart from NULL. BLOBs stay out: text of their literal to a text reader.
    const QString file = dir.file(s("t.csv"));
    write(TRowsFileFormat::CSV, file, s("select id, n, r, s from t"));
    db->Execute(s("create table back(id integer primary key, n integer, r real, s text)"));
    EXPECT_EQ(import(file, s("back")), 8);
    const QString columns = s("quote(id), typeof(id), quote(n), typeof(n), quote(r), typeof(r)");
    EXPECT_EQ(rowsOf(s("select %1, quote(s), typeof(s) from back order by id").arg(columns)),
              rowsOf(s("select %1, quote(s), typeof(s) from t order by id").arg(columns)));
    // The same through JSON, which carries every class: BLOBs and empty text as well.
    const QString json = dir.file(s("t.json"));
    write(TRowsFileFormat::JSON, json);
    db->Execute(s("create table again(id integer primary key, n integer, r real, s text, b blob, x)"));
    EXPECT_EQ(import(json, s("again")), 8);
    const QString all = s("quote(id), typeof(id), quote(n), typeof(n), quote(r), typeof(r), quote(s), typeof(s), "
                          "quote(b), typeof(b), quote(x), typeof(x)");
    EXPECT_EQ(rowsOf(s("select %1 from again order by id").arg(all)), rowsOf(s("select %1 from t order by id").arg(all)));
}
