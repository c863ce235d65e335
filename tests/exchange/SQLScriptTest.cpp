// SQL script files: a database written out as a script and scripts run into a database. The
// test of both roads is that a value comes back with the same quote() and typeof(), and that
// the shell's own dumps load as the shell loads them.
#include "ExchangeTestSupport.h"
#include "FakeDialogs.h"
#include "SchemaZoo.h"
#include "ScopedService.h"
#include "TestPaths.h"
#include "TestSupport.h"

#include "Taviro.DataMigration.Options.h"
#include "Taviro.DataMigration.SQLiteScriptToSQLite.h"
#include "Taviro.DataMigration.SQLiteToSQLiteScript.h"
#include "Vmx.Exceptions.h"
#include "Vmx.System.Encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include <QBuffer>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace vmx;

namespace {

// The writer ends its lines with this pair. A line break inside a value is written as a marker
// instead, so splitting a script here does not cut a statement in two.
const QString kCRLF = QStringLiteral("\r\n");

// The writer and the reader of a test report into the same errors and completed. Both add up over
// all runs of that test, so a count such as 2 or 3 is a total, and a test that needs the figures
// of one run clears them first.
struct SQLScript : testing::Test
{
    // A writer set up as the wizard's "SQL Script" export sets it up; no names: every object.
    std::unique_ptr<TSQLiteToSQLiteScript> writer(TestDatabase &from, QIODevice *stream, const QStringList &names = {})
    {
        // The global defaults go in before the encoding, so the encoding chosen here is the last
        // one set; a test may still change any option before it calls Execute(). The stream may be
        // null when script(), SetDestStream() or ExecuteToFile() names the target later.
        auto s = std::make_unique<TSQLiteToSQLiteScript>();
        s->InitGlobalOptions();
        s->SetSourceMetadata(from.meta.get());
        s->SetDestStream(stream);
        s->Options().Encoding = TEncoding::UTF8();
        if (names.isEmpty()) {
            s->InitDetailOptions();
        } else {
            // Naming objects chooses what is written, not the order of it: a test below names t
            // before k and gets the rows of k first. Each option is handed over to the writer's
            // list with its ownership.
            for (const QString &name : names) {
                auto option = std::make_unique<TObjectOption>();
                option->SetSource(from.object(name));
                s->Options().ObjectOptions().AddCreated(std::move(option));
            }
        }
        // Both handlers hold the fixture's address. The fixture outlives the writers, which are
        // locals of the tests.
        s->OnTransferError = [this](TDataMigrationService *, const QString &error) { errors << error; };
        s->OnTransferComplete = [this](TDataMigrationService *) { ++completed; };
        return s;
    }

    // The script's text (UTF-8, its mark dropped) as the writer produces it.
    QString script(TSQLiteToSQLiteScript &s)
    {
        // The buffer lives only as long as this call, so the writer needs a new stream before any
        // later run. Calling script() again gives it one.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        s.SetDestStream(&buffer);
        s.Execute();
        QByteArray bytes = buffer.data();
        // The mark is there or not according to WriteEncodingPreamble; dropping it lets a test
        // compare from the first statement on. The bytes are then decoded as UTF-8, so a writer
        // set to another encoding needs its own buffer, as the preamble test does.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        return QString::fromUtf8(bytes);
    }

    // With useTransaction the reader puts a transaction of its own around the script, which a
    // script with its own BEGIN does not allow. The limits decide whether the text is read whole
    // or in chunks of chunkChars characters. The stream must be open already and must stay alive
    // until Execute() returns.
    std::unique_ptr<TSQLiteScriptToSQLite> reader(QIODevice *stream, TestDatabase &to, bool useTransaction,
                                                  const ScriptCheckLimits &limits = {})
    {
        auto r = std::make_unique<TSQLiteScriptToSQLite>();
        r->InitGlobalOptions();
        r->Options().UseTransaction = useTransaction;
        // UTF-8 is only the starting point: a test for another encoding replaces it between this
        // call and Execute().
        r->Options().Encoding = TEncoding::UTF8();
        r->SetSourceStream(stream);
        r->SetDestDatabase(to.db.get());
        r->SetReadLimits(limits);
        r->OnTransferError = [this](TDataMigrationService *, const QString &error) { errors << error; };
        r->OnTransferComplete = [this](TDataMigrationService *) { ++completed; };
        return r;
    }

    // Runs the script bytes into the database; the failure's message, empty when none.
    QString run(const QByteArray &bytes, TestDatabase &to, bool useTransaction, const ScriptCheckLimits &limits = {})
    {
        // The bytes go in before the buffer is opened, because QBuffer ignores setData() while it
        // is open.
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // The reader is a temporary that is gone at the end of this statement, before the buffer
        // it reads from. What remains of the run is the database, the message and the fixture's
        // errors and completed.
        const QString message =
            testing_support::exceptionMessage([&] { reader(&buffer, to, useTransaction, limits)->Execute(); });
        // Only the first line of the message is kept, trimmed, so tests can compare it exactly;
        // the text in errors is not cut. The helper's "<no exception>" becomes an empty string,
        // which is how a test asks whether the run went through.
        return message == QLatin1String("<no exception>") ? QString() : message.section(u'\n', 0, 0).trimmed();
    }

    // The sqlite3 shell's .dump of the (closed) file, and the file the shell loads that dump
    // into: {dump, loaded}; empty names, the test failed, when the shell is missing or fails.
    std::pair<QString, QString> shellDumpAndLoad(const QString &file)
    {
        // The caller closes its database first, so that the shell finds everything in the file.
        // Both results have fixed names in the test's directory, so one call per test is the
        // limit: a second load would run the dump into the shell.db that is already filled.
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (shell.isEmpty()) {
            ADD_FAILURE() << "the sqlite3 shell is not installed";
            return {};
        }
        const QString dump = dir.file(QStringLiteral("dump.sql"));
        QProcess p;
        // The shell writes straight into the file, so the dump keeps its exact bytes, including
        // those that are no UTF-8 and would be lost on a way through QString. The redirection has
        // to be set before the process starts.
        p.setStandardOutputFile(dump);
        p.start(shell, {file, QStringLiteral(".dump")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            ADD_FAILURE() << "the shell's .dump failed";
            return {};
        }
        const QString loaded = dir.file(QStringLiteral("shell.db"));
        QProcess load;
        // The dump comes in on standard input, so the shell takes it as a user would pipe it. The
        // database file named on the command line does not exist yet and is made by the load.
        load.setStandardInputFile(dump);
        load.start(shell, {loaded});
        if (!load.waitForFinished(60000) || load.exitCode() != 0) {
            ADD_FAILURE() << "the shell failed to load its dump: " << load.readAllStandardError().toStdString();
            return {};
        }
        return {dump, loaded};
    }

    testing_support::TempDir dir;
    QStringList errors;
    int completed = 0;
};

// Every chunk small: statements are cut by the chunks again and again.
constexpr ScriptCheckLimits kTinyChunks{0, 7};

// hex() as well: quote() stops at a text's first U+0000.
const char *const kQuoteTypes = "select rowid, quote(i), typeof(i), quote(t), typeof(t), hex(t), quote(r), typeof(r), "
                                "quote(b), typeof(b), quote(n), typeof(n), quote(u), typeof(u) from v order by rowid";

// What the schema holds, whatever the spelling of its statements: the objects, and the
// columns and keys of every table and index.
QStringList schemaFacts(const TestDatabase &db)
{
    // The sql column is left out on purpose, because the writer spells statements its own way, for
    // example with bracketed names. Sorting by name makes two files comparable even when their
    // objects were created in a different order.
    QStringList facts;
    for (const QString &object : db.rows(QStringLiteral("select type, name, tbl_name from sqlite_master order by name"))) {
        facts << object;
        const QString name = object.section(u'|', 1, 1);
        // table_xinfo also lists generated columns, which table_info leaves out. Views and
        // triggers add only their sqlite_master row; what they do has to be checked by using them.
        if (object.startsWith(QLatin1String("table|")))
            facts << db.rows(QStringLiteral("select * from pragma_table_xinfo('%1')").arg(name))
                  << db.rows(QStringLiteral("select * from pragma_foreign_key_list('%1')").arg(name));
        else if (object.startsWith(QLatin1String("index|")))
            facts << db.rows(QStringLiteral("select * from pragma_index_xinfo('%1')").arg(name));
    }
    return facts;
}

QStringList insertLines(const QString &script)
{
    return script.split(kCRLF).filter(QRegularExpression(QStringLiteral("^INSERT ")));
}

} // namespace

// ---- the writer ----------------------------------------------------------------------------

TEST_F(SQLScript, GoldenScriptOfOneTableAndOneRow)
{
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table t(id integer primary key, name text)"),
                       QStringLiteral("insert into t values (1, 'O''Brien')")});
    // The null stream is replaced below. This test keeps its own buffer instead of calling
    // script(), because the encoding mark is part of what it compares.
    auto s = writer(from, nullptr, {QStringLiteral("t")});
    s->Options().IncludeComments = true;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    s->SetDestStream(&buffer);
    s->Execute();

    const QByteArray expected = "\xEF\xBB\xBF"
                                "/* Disable foreign keys */\r\n"
                                "PRAGMA foreign_keys = 'off';\r\n"
                                "\r\n"
                                "/* Begin transaction */\r\n"
                                "BEGIN;\r\n"
                                "\r\n"
                                "/* Database properties */\r\n"
                                "PRAGMA auto_vacuum = 0;\r\n"
                                "PRAGMA encoding = 'UTF-8';\r\n"
                                "PRAGMA page_size = 4096;\r\n"
                                "\r\n"
                                "/* Table structure [t] */\r\n"
                                "CREATE TABLE [main].[t](\r\n"
                                "  [id] integer PRIMARY KEY, \r\n"
                                "  [name] text);\r\n"
                                "\r\n"
                                "/* Table data [t] Record count: 1 */\r\n"
                                "INSERT INTO [t]([id], [name]) VALUES(1, 'O''Brien');\r\n"
                                "\r\n"
                                "/* Commit transaction */\r\n"
                                "COMMIT;\r\n"
                                "\r\n"
                                "/* Enable foreign keys */\r\n"
                                "PRAGMA foreign_keys = 'on';\r\n";
    EXPECT_EQ(buffer.data(), expected);
    EXPECT_EQ(completed, 1);

    // Without comments: the same statements and blank lines, no comment lines.
    auto plain = writer(from, nullptr, {QStringLiteral("t")});
    // The expected text is derived from the commented script: mid(3) skips the three bytes of the
    // mark, then each line that starts with a comment is removed. The blank lines stay, so a
    // writer that dropped them together with its comments would fail here. The plain writer leaves
    // IncludeComments at its default, which this comparison shows to be off.
    QStringList withoutComments = QString::fromUtf8(buffer.data().mid(3)).split(kCRLF);
    withoutComments.removeIf([](const QString &line) { return line.startsWith(QLatin1String("/* ")); });
    EXPECT_EQ(script(*plain), withoutComments.join(kCRLF));
}

TEST_F(SQLScript, ValuesAreWrittenAsTheLiteralsOfTheirStorageClass)
{
    // Each pair is a value as SQL and the literal expected for it. The replace() calls undo the
    // markers from the inside out: 'line\nnext\r\nend' first gets its carriage returns back, then
    // its line feeds. An infinite real, stored from 9e999, is written as 9e999 again, since SQL
    // has no word for it.
    const struct
    {
        const char *value; // as SQL
        const char *literal;
    } cases[] = {
        {"'O''Brien'", "'O''Brien'"},
        {"null", "null"},
        {"x'0A1B'", "x'0A1B'"},
        {"x''", "x''"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"3.0", "3.0"},
        {"0.1", "0.1"},
        {"1e300", "1e+300"},
        {"9e999", "9e999"},
        // Line breaks and U+0000 as markers that replace() gives back: readers of lines keep them.
        {"'line' || char(10) || 'next' || char(13, 10) || 'end'",
         "replace(replace('line\\nnext\\r\\nend', '\\r', char(13)), '\\n', char(10))"},
        {"'a' || char(0) || 'b'", "replace('a\\0b', '\\0', char(0))"},
        {"char(0) || 'a''b' || char(0, 0)", "replace('\\0a''b\\0\\0', '\\0', char(0))"},
        // A text that holds the backslash is written with the next character it does not hold.
        {"'c:\\x' || char(10)", "replace('c:\\x^n', '^n', char(10))"},
        // Bytes that are not UTF-8 (a stray byte, an encoded surrogate, an overlong "/") as
        // they are stored, not as U+FFFD.
        {"cast(x'61FF62' as text)", "cast(x'61FF62' as text)"},
        {"cast(x'EDA080' as text)", "cast(x'EDA080' as text)"},
        {"cast(x'C0AF' as text)", "cast(x'C0AF' as text)"},
        {"cast(x'F4908080' as text)", "cast(x'F4908080' as text)"},
        {"'\xF0\x9F\x98\x80 \xC3\xA9'", "'\xF0\x9F\x98\x80 \xC3\xA9'"},
        {"'12'", "'12'"},
    };
    // The column has no type, so SQLite applies no affinity and each value keeps the class it was
    // written with. In an INTEGER column the text '12' would become a number and its case would
    // prove nothing.
    QStringList statements{QStringLiteral("create table v(x)")};
    QStringList expected;
    for (const auto &c : cases) {
        statements << QStringLiteral("insert into v values (%1)").arg(QString::fromUtf8(c.value));
        expected << QStringLiteral("INSERT INTO [v] VALUES(%1);").arg(QString::fromUtf8(c.literal));
    }
    TestDatabase from(dir, QStringLiteral("a.db"), statements);
    auto s = writer(from, nullptr, {QStringLiteral("v")});
    // With the rowid preserved the writer would have to name columns, as in [v]([rowid], [x]).
    // Without it each line is just VALUES with the one literal, which is the form expected above.
    s->Options().PreserveRowID = false;

    const QString text = script(*s);

    QStringList inserts;
    // Each statement is cut out from its INSERT to the next ");" that a line end follows; the + 2
    // keeps the bracket and the semicolon and leaves out the line end. None of the values holds
    // either of the two search texts, so a cut cannot start or stop inside a literal.
    for (qsizetype at = text.indexOf(QLatin1String("INSERT ")); at >= 0; at = text.indexOf(QLatin1String("INSERT "), at + 1))
        inserts << text.mid(at, text.indexOf(QLatin1String(");\r\n"), at) + 2 - at);
    EXPECT_EQ(inserts, expected);
}

// A script carries line breaks to every reader: the sqlite3 shell's .read of a written file, which
// reads it line by line, stores what the program's own reader stores, and both what the file
// held. Texts hold CR LF, lone CRs and LFs, U+0000, every character a marker might be, and runs
// of line breaks longer than any expression or argument list SQLite takes.
TEST_F(SQLScript, TheShellReadsTheWrittenLineBreaksAsTheyWere)
{
    // These characters include the backslash and the caret, which the writer uses as markers in
    // the test above. There is no apostrophe among them, so the text can be put between quotes
    // below without doubling anything.
    const QString everyCandidate = QStringLiteral("\\^~`|#@$%&*!?=+<>{}[]_:;");
    // The eight rows go from one line break to 3000 CR LF pairs, made by replacing each of 3000
    // letters with 'ab' and a pair. The last one adds 300 lone carriage returns to a text that
    // holds every candidate. The update copies t into n, so the same texts are also tested in a
    // column without a type.
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table v(id integer primary key, t TEXT, n)"),
                       QStringLiteral("insert into v(t) values ('line 1' || char(13, 10) || 'line 2'), ('cr' || char(13)), "
                                      "(char(10) || 'lf'), ('a' || char(0) || char(13) || 'b'), "
                                      "('c:\\new' || char(10) || 'x\\n'), (%1 || char(13, 10) || 'end'), "
                                      "(replace(printf('%.*c', 3000, 'x'), 'x', 'ab' || char(13, 10))), "
                                      "(%1 || replace(printf('%.*c', 300, 'x'), 'x', char(13)))")
                           .arg(u'\'' + everyCandidate + u'\''),
                       QStringLiteral("update v set n = t")});
    const QString script = dir.file(QStringLiteral("lines.sql"));
    {
        // The inner block ends the writer first and then closes the file, so the script is
        // completely on disk before the reader and the shell open it.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        auto s = writer(from, &file, {QStringLiteral("v")});
        s->Execute();
        ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
    // hex() shows the text past a U+0000 and makes line breaks visible, and typeof() would show a
    // text that came back as a BLOB.
    const QString check = QStringLiteral("select id, typeof(t), hex(t), typeof(n), hex(n) from v order by id");
    const QStringList stored = from.rows(check);
    ASSERT_EQ(stored.size(), 8);

    TestDatabase ours(dir, QStringLiteral("ours.db"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // No frame here, because the script brings its own BEGIN and COMMIT.
    reader(&file, ours, false)->Execute();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(ours.rows(check), stored);

    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    ASSERT_FALSE(shell.isEmpty()) << "the sqlite3 shell is not installed";
    const QString loaded = dir.file(QStringLiteral("shell.db"));
    QProcess read;
    read.start(shell, {loaded, QStringLiteral(".read '%1'").arg(script)});
    ASSERT_TRUE(read.waitForFinished(60000));
    EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    // TestDatabase opens a file of its own first. It is closed and pointed at the shell's file, so
    // that the same rows() call reads both sides of the comparison.
    TestDatabase byShell(dir, QStringLiteral("unused.db"));
    byShell.db->Close();
    byShell.db->SetFileName(loaded);
    byShell.db->Open();
    EXPECT_EQ(byShell.rows(check), stored);
}

// The script's literal of a text stays about as long as the text, however long the runs of
// every character a marker could be made of, and the sqlite3 shell reads it back byte for
// byte; a negative zero in a column without a type reads back as a negative zero (quote() shows
// both zeros as 0.0: the shell's ieee754_to_blob() tells them apart).
TEST_F(SQLScript, TheLiteralOfATextDoesNotGrowWithItsRunsAndNegativeZeroKeepsItsSign)
{
    // There are 24 candidates. None is an apostrophe, so quoting adds nothing to the size measured
    // below.
    const QString candidates = QStringLiteral("\\^~`|#@$%&*!?=+<>{}[]_:;");
    QString runs;
    // A run of 1000 for each candidate gives 24000 characters. A marker made by repeating one
    // character until the text does not hold it would have to be 1001 long.
    for (const QChar c : candidates)
        runs += QString(1000, c);
    // Every pair of candidates side by side as well, so that a marker of two does not serve.
    for (const QChar a : candidates)
        for (const QChar b : candidates)
            runs += QString(a) + b + u' ';
    // The text comes to 24000 + 1728 + 20000 + 3 = 45731 characters, all of them ASCII, so
    // characters and UTF-8 bytes are the same number.
    const QString text = runs + QString(20000, u'\n') + QStringLiteral("end");
    TestDatabase from(dir, QStringLiteral("runs.db"), {QStringLiteral("create table v(id integer primary key, t, r)")});
    // The text goes in as hex and is cast, so no quoting rule of SQL can change it on the way. The
    // second row holds the positive zero that the first row's negative one must stay apart from.
    from.runRaw(QStringLiteral("insert into v(t, r) values (cast(x'%1' as text), -0.0), ('plain', 0.0);")
                    .arg(QString::fromLatin1(text.toUtf8().toHex())));
    const QString check = QStringLiteral("select id || ' ' || typeof(t) || ' ' || hex(t) || ' ' || quote(r) || ' ' || "
                                         "typeof(r) from v order by id");
    const QStringList stored = from.rows(check);
    ASSERT_EQ(stored.size(), 2);
    const QString script = dir.file(QStringLiteral("runs.sql"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        auto s = writer(from, &file, {QStringLiteral("v")});
        s->Execute();
        ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
    // A marker of three characters and a letter for each line feed, the rest as it is: the
    // runs would make it a thousand characters.
    EXPECT_LT(QFileInfo(script).size(), 4 * text.size());

    const QString loaded = dir.file(QStringLiteral("shell.db"));
    QProcess read;
    // The shell gets two commands in order: it loads the script, then prints the raw bytes of the
    // reals from the database it has just filled.
    read.start(testing_support::paths::sqliteShell(),
               {loaded, QStringLiteral(".read '%1'").arg(script),
                QStringLiteral("select group_concat(hex(ieee754_to_blob(r)), ' ') from v order by id")});
    ASSERT_TRUE(read.waitForFinished(120000));
    EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    // A double starts with its sign bit, so -0.0 is 80 followed by zero bytes and 0.0 is zero
    // bytes throughout. The row with the negative zero has the id 1 and comes first.
    EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()).trimmed(),
              QStringLiteral("8000000000000000 0000000000000000"));
    TestDatabase byShell(dir, QStringLiteral("unused.db"));
    byShell.db->Close();
    byShell.db->SetFileName(loaded);
    byShell.db->Open();
    EXPECT_EQ(byShell.rows(check), stored);
}

namespace {

// Texts drawn from what a script writer must take care of: every character a marker might be,
// alone and in runs, CR, LF, CR LF and U+0000, quotes, letters beyond ASCII; one of them holds
// every candidate and hundreds of line breaks between words, as source code in a column does.
QStringList GeneratedScriptTexts(quint64 seed, int count, qsizetype longest)
{
    static const QString candidates = QStringLiteral("\\^~`|#@$%&*!?=+<>{}[]_:;");
    // The seed alone decides the texts, so a run can be repeated with the same build from the seed
    // that the test prints. Only the part of the seed that fits an unsigned int is used.
    std::mt19937 random{unsigned(seed)};
    // Gives a number from 0 to bound - 1, so bound must not be 0. The slight unevenness of a plain
    // remainder does not matter for test data.
    const auto pick = [&random](qsizetype bound) { return qsizetype(random() % quint64(bound)); };
    QString everyCandidateAndBreaks = candidates;
    for (int i = 0; i < 500; ++i)
        everyCandidateAndBreaks += QStringLiteral("line %1").arg(i) + (i % 3 ? QStringLiteral("\n") : QStringLiteral("\r\n"));
    QStringList texts{everyCandidateAndBreaks};
    // This adds count texts to the one above, so the list has count + 1 entries.
    for (int i = 0; i < count; ++i) {
        // The longest once; the others spread from a few characters to it, more of them short.
        const qsizetype length =
            i == 0 ? longest
                   : std::max<qsizetype>(1, qsizetype(double(longest) * std::pow(double(pick(1000) + 1) / 1000.0, 4)));
        QString text;
        text.reserve(length + 16);
        // Pieces are added whole, so a text may end a little beyond its drawn length. The reserve
        // is only a hint and need not cover the last piece.
        while (text.size() < length) {
            // The five special pieces have one chance in eight each, and the plain words take the
            // remaining three, so the odd characters stand between ordinary text.
            switch (pick(8)) {
            case 0: text += QString(pick(6) + 1, candidates.at(pick(candidates.size()))); break;
            case 1: text += candidates; break;
            // The source has five characters, the last of them U+0000. A start from 0 to 3 and a
            // length from 1 to 3 cut it at uneven places: start 1 with length 2 gives LF CR, and
            // start 3 with length 2 gives LF and U+0000.
            case 2: text += (QStringLiteral("\r\n\r\n\0")).mid(pick(4), pick(3) + 1); break;
            case 3: text += QChar(0); break;
            // The last character lies outside the basic plane and takes two QChars, so the writer
            // has to keep a surrogate pair together.
            case 4: text += QStringLiteral("'it''s' caf\u00E9 \U0001F600"); break;
            default: text += QStringLiteral("word%1 ").arg(pick(100000)); break;
            }
        }
        texts << text;
    }
    return texts;
}

} // namespace

// Texts of every shape written as a script and read back by the program's reader, the sqlite3
// shell's .read and Python's executescript (each over the system's SQLite): every reader
// stores what the source holds, by typeof() and the bytes. Texts from a printed seed; a longer
// run takes texts of up to 10 MB.
TEST_F(SQLScript, EveryReaderReadsGeneratedTextsBackAsTheyWere)
{
    // Without these variables the same texts are used in every run, so an ordinary run does not
    // fail by chance. The printed line below holds all three numbers needed to repeat a longer
    // one.
    const quint64 seed = testing_support::envNumber("TAVIRO_SCRIPT_TEXTS_SEED", 109);
    const int count = int(testing_support::envNumber("TAVIRO_SCRIPT_TEXTS_COUNT", 24));
    const qsizetype longest = qsizetype(testing_support::envNumber("TAVIRO_SCRIPT_TEXTS_LONGEST", 65536));
    std::printf("script texts: seed %llu, %d texts of up to %lld characters\n", static_cast<unsigned long long>(seed),
                count, static_cast<long long>(longest));
    const QStringList texts = GeneratedScriptTexts(seed, count, longest);
    TestDatabase from(dir, QStringLiteral("texts.db"), {QStringLiteral("create table v(id integer primary key, t)")});
    // Hex keeps quotes, line breaks and U+0000 out of the SQL, so the source is right even where
    // the writer under test would be wrong.
    for (const QString &text : texts)
        from.runRaw(QStringLiteral("insert into v(t) values (cast(x'%1' as text));")
                        .arg(QString::fromLatin1(text.toUtf8().toHex())));
    // SQLite's length() stops at the first U+0000 of a text, so hex() is what proves that the rest
    // arrived.
    const QString check = QStringLiteral("select id || ' ' || typeof(t) || ' ' || length(t) || ' ' || hex(t) from v order by id");
    const QStringList stored = from.rows(check);
    ASSERT_EQ(stored.size(), texts.size());
    const QString script = dir.file(QStringLiteral("texts.sql"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        auto s = writer(from, &file, {QStringLiteral("v")});
        s->Execute();
        ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
    // Returns the numbers of the rows that differ, such as "3 17", or an empty string when all
    // agree; texts of this size would make a failure message unreadable. The numbers start at 1,
    // like the ids. value() gives an empty string beyond the end, so a short result does no harm
    // in the loop and is then reported by its row count.
    const auto differing = [&](const QStringList &read) {
        QStringList out;
        for (qsizetype i = 0; i < stored.size(); ++i)
            if (read.value(i) != stored.at(i))
                out << QString::number(i + 1);
        return read.size() == stored.size() ? out.join(u' ') : QStringLiteral("%1 rows").arg(read.size());
    };

    TestDatabase ours(dir, QStringLiteral("ours.db"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    reader(&file, ours, false)->Execute();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(differing(ours.rows(check)), QString()) << "the program's reader";

    // Runs another program on the script and reads back the database it made. The placeholder file
    // is named after the loaded one, unused-shell.db and unused-python.db, so the two calls do not
    // share it.
    const auto readBy = [&](const QString &program, const QStringList &arguments, const QString &loaded) {
        QProcess read;
        read.start(program, arguments);
        // These are EXPECT checks because the lambda returns a value, and a failing ASSERT would
        // return without one. Rows that are wrong or lacking then show up in differing().
        EXPECT_TRUE(read.waitForFinished(300000));
        EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
        TestDatabase by(dir, QStringLiteral("unused-%1.db").arg(QFileInfo(loaded).baseName()));
        by.db->Close();
        by.db->SetFileName(loaded);
        by.db->Open();
        return by.rows(check);
    };
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    ASSERT_FALSE(shell.isEmpty()) << "the sqlite3 shell is not installed";
    const QString byShell = dir.file(QStringLiteral("shell.db"));
    EXPECT_EQ(differing(readBy(shell, {byShell, QStringLiteral(".read '%1'").arg(script)}, byShell)), QString())
        << "the sqlite3 shell";
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is not installed";
    const QString byPython = dir.file(QStringLiteral("python.db"));
    // utf-8-sig takes the encoding mark off, which would otherwise stand before the first
    // statement. Python's text mode also turns CR LF into LF while it reads; that changes only the
    // ends of the script's lines, since the breaks inside values are markers.
    EXPECT_EQ(differing(readBy(python,
                               {QStringLiteral("-c"),
                                QStringLiteral("import sqlite3, sys\n"
                                               "c = sqlite3.connect(sys.argv[1])\n"
                                               "c.executescript(open(sys.argv[2], encoding='utf-8-sig').read())\n"
                                               "c.commit()\n"),
                                byPython, script},
                               byPython)),
              QString())
        << "Python's executescript";
}

TEST_F(SQLScript, ColumnListsFollowTheOptions)
{
    // Row 7 of t is its first row, so a lost rowid shows. In k the id column is the rowid itself,
    // so its list names [id] and needs no extra [rowid].
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table t(a, b)"), QStringLiteral("insert into t(rowid, a, b) values (7, 1, 2)"),
                       QStringLiteral("create table k(id integer primary key, c)"),
                       QStringLiteral("insert into k values (3, 'x')")});
    // Preserving the rowid forces a column list even where IncludeColumnList is off, because a
    // rowid can only be given by name. Without both options the INSERT has no list at all. The
    // rows of k come first although t is named first below.
    const struct
    {
        bool preserveRowID, includeColumnList;
        QStringList inserts;
    } cases[] = {
        {false, false, {"INSERT INTO [k] VALUES(3, 'x');", "INSERT INTO [t] VALUES(1, 2);"}},
        {false, true, {"INSERT INTO [k]([id], [c]) VALUES(3, 'x');", "INSERT INTO [t]([a], [b]) VALUES(1, 2);"}},
        {true, false, {"INSERT INTO [k]([id], [c]) VALUES(3, 'x');", "INSERT INTO [t]([rowid], [a], [b]) VALUES(7, 1, 2);"}},
    };
    for (const auto &c : cases) {
        auto s = writer(from, nullptr, {QStringLiteral("t"), QStringLiteral("k")});
        s->Options().PreserveRowID = c.preserveRowID;
        s->Options().IncludeColumnList = c.includeColumnList;
        EXPECT_EQ(insertLines(script(*s)), c.inserts) << c.preserveRowID << c.includeColumnList;
    }
}

TEST_F(SQLScript, ThePreambleFollowsTheEncoding)
{
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table t(x)"), QStringLiteral("insert into t values ('Grüße, 日本')")});
    const auto bytes = [&](const TEncodingPtr &encoding, bool preamble) {
        auto s = writer(from, nullptr, {QStringLiteral("t")});
        s->Options().Encoding = encoding;
        s->Options().WriteEncodingPreamble = preamble;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        s->SetDestStream(&buffer);
        s->Execute();
        return buffer.data();
    };
    // One script is written without a mark and the other with one, so the check below can show
    // that the mark is the only difference apart from the encoding.
    const QByteArray utf8 = bytes(TEncoding::UTF8(), false);
    const QByteArray utf16 = bytes(TEncoding::Unicode(), true);
    EXPECT_FALSE(utf8.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(utf8.contains("'Grüße, 日本'"));
    ASSERT_TRUE(utf16.startsWith("\xFF\xFE"));
    // The first two bytes are the mark FF FE; the rest is read as 16-bit units, hence the division
    // by two. The units are taken in the byte order of the machine, so this line expects a
    // little-endian one.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData() + 2), (utf16.size() - 2) / 2),
              QString::fromUtf8(utf8));
    EXPECT_TRUE(bytes(TEncoding::UTF8(), true).startsWith("\xEF\xBB\xBF"));
}

TEST_F(SQLScript, ACharacterTheEncodingLacksFailsAndKeepsTheOldFile)
{
    // Table a can be written in code page 1252 and table b cannot, so the failure lies in the data
    // of one table while the other is fine.
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table a(x)"), QStringLiteral("insert into a values ('café')"),
                       QStringLiteral("create table b(x)"), QStringLiteral("insert into b values ('日本')")});
    const QString target = dir.file(QStringLiteral("out.sql"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the user's old script");
    }
    auto s = writer(from, nullptr, {QStringLiteral("a"), QStringLiteral("b")});
    s->Options().Encoding = TEncoding::GetEncoding(1252);
    ASSERT_NE(s->Options().Encoding, nullptr);

    // The message names the first character that does not fit, U+65E5, and not the one after it.
    EXPECT_EQ(testing_support::exceptionMessage([&] { s->ExecuteToFile(target); }),
              QStringLiteral("The character U+65E5 cannot be written in the CP1252 encoding"));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(completed, 0);
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the user's old script"));
    // The listing includes hidden files, so a partly written script left under another name would
    // show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.db", "out.sql"}));

    // The characters it holds are written in it; the finished script replaces the old one.
    auto latin = writer(from, nullptr, {QStringLiteral("a")});
    latin->Options().Encoding = TEncoding::GetEncoding(1252);
    latin->ExecuteToFile(target);
    // The file is opened again by its name, because the handle from before may still belong to the
    // script that was replaced.
    old.close();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray written = old.readAll();
    // In code page 1252 the é is the single byte E9. The leading 1 is the rowid, which is written
    // by default when a table has no key of its own.
    EXPECT_TRUE(written.contains("VALUES(1, 'caf\xE9');")) << written.toStdString();
}

TEST_F(SQLScript, AnEmptyListOrAnAbortStillGivesAWellFormedScript)
{
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table t(x)"), QStringLiteral("insert into t values (1), (2)")});
    auto empty = writer(from, nullptr, {QStringLiteral("t")});
    // writer() takes an empty list of names as every object, so an empty choice has to be made by
    // clearing the list afterwards.
    empty->Options().ObjectOptions().Clear();
    const QStringList statements = script(*empty).split(kCRLF, Qt::SkipEmptyParts);
    // Seven statements remain without any object: foreign keys off, BEGIN, the three database
    // properties, COMMIT and foreign keys on.
    ASSERT_EQ(statements.size(), 7);
    EXPECT_TRUE(statements[0].startsWith(QLatin1String("PRAGMA foreign_keys"))) << statements[0].toStdString();
    EXPECT_EQ(statements[1], QStringLiteral("BEGIN;"));
    EXPECT_TRUE(statements[2].startsWith(QLatin1String("PRAGMA auto_vacuum")));
    EXPECT_EQ(statements[5], QStringLiteral("COMMIT;"));

    auto aborted = writer(from, nullptr, {QStringLiteral("t")});
    int asked = 0;
    // The first two questions are answered with no and all later ones with yes, which stops the
    // writer between the two rows: one INSERT is written. The script must still close its
    // transaction and turn the foreign keys on again.
    aborted->OnCheckAbort = [&](TDataMigrationService *, bool &abort) { abort = ++asked > 2; };
    const QString text = script(*aborted);
    EXPECT_TRUE(aborted->Aborted());
    EXPECT_EQ(insertLines(text).size(), 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("COMMIT;\r\n\r\nPRAGMA foreign_keys = 'on';\r\n"))) << text.toStdString();
    // One for the empty script and one for the aborted one: the writer reports completion after an
    // abort too, so Aborted() is what tells the two apart.
    EXPECT_EQ(completed, 2);
}

// ---- the writer and the reader together ------------------------------------------------------

TEST_F(SQLScript, ARoundTripKeepsEveryObjectAndValue)
{
    // The values do not match the types of their columns on purpose, such as a BLOB in a TEXT
    // column. The deleted rows leave gaps, so rowids must be carried over and not counted anew.
    // The names with an opening bracket and the generated columns, which cannot be inserted into,
    // test how the column lists are written.
    TestDatabase from(
        dir, QStringLiteral("a.db"),
        {QStringLiteral("create table v(i INTEGER, t TEXT, r REAL, b BLOB, n NUMERIC, u)"),
         QStringLiteral("insert into v values ('abc', x'00ff10', 1.5, 'text in blob', '12', 1e300)"),
         QStringLiteral("insert into v values (1.25, 'a' || char(0) || 'b', 2, x'', 'x', -0.0)"),
         QStringLiteral("insert into v values (9223372036854775807, 'cr' || char(13) || 'lf' || char(10) || 'crlf' "
                        "|| char(13, 10), 4.9e-324, zeroblob(0), 3.0, cast('7' as blob))"),
         QStringLiteral("insert into v values (null, 'O''Brien; -- not a comment', '1e3', -1, 1e20, 0.1)"),
         QStringLiteral("delete from v where rowid = 2"),
         QStringLiteral("insert into v(rowid, i) values (50, -9223372036854775808)"),
         QStringLiteral("create table seq(id integer primary key autoincrement, w text unique)"),
         QStringLiteral("insert into seq(w) values ('a'), ('b'), ('c')"), QStringLiteral("delete from seq where id = 3"),
         QStringLiteral("create table [br[ack]([br[ack] integer, v, primary key([br[ack] autoincrement))"),
         QStringLiteral("insert into [br[ack](v) values ('a'), ('b'), ('c')"), QStringLiteral("delete from [br[ack] where v = 'c'"),
         QStringLiteral("create table gen(a integer, b integer generated always as (a * 2) stored, "
                        "c text generated always as (a || 'x') virtual, d)"),
         QStringLiteral("insert into gen(a, d) values (1, 'one'), (5, 'five')"),
         QStringLiteral("create table wr(k text primary key, x) without rowid"),
         QStringLiteral("insert into wr values ('k1', 1.0)"),
         QStringLiteral("create index v_t on v(t)"),
         QStringLiteral("create view vv as select w from seq"),
         QStringLiteral("create trigger seq_ai after insert on seq begin update gen set d = new.w; end")});
    auto s = writer(from, nullptr);
    s->Options().IncludeComments = true;
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    s->SetDestStream(&text);
    s->Execute();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    // The sqlite_sequence check matters because the last row of seq is deleted: the counter stands
    // at 3 while the highest id is 2, and only the stored counter can tell.
    const QStringList checks{QString::fromLatin1(kQuoteTypes),
                             QStringLiteral("select * from seq order by id"),
                             QStringLiteral("select name, seq from sqlite_sequence order by name"),
                             QStringLiteral("select * from \"br[ack\""),
                             QStringLiteral("select a, b, c, d from gen order by a"),
                             QStringLiteral("select k, quote(x) from wr")};
    // The same script is read whole and in chunks of seven characters, each time into a new file
    // named after the chunk size.
    for (const ScriptCheckLimits &limits : {ScriptCheckLimits{}, kTinyChunks}) {
        TestDatabase to(dir, QStringLiteral("b%1.db").arg(limits.chunkChars));
        ASSERT_EQ(run(text.data(), to, false, limits), QString()) << errors.join(u'\n').toStdString();
        // The rows of gen also show that the trigger on seq did not fire during the load, since it
        // would have overwritten 'one' and 'five' in column d.
        for (const QString &check : checks)
            EXPECT_EQ(to.rows(check), from.rows(check)) << check.toStdString() << " in chunks of " << limits.chunkChars;
        EXPECT_EQ(schemaFacts(to), schemaFacts(from));
        // The trigger came along and fires.
        to.db->Execute(QStringLiteral("insert into seq(w) values ('new')"));
        // Ids 1 and 2 are in use and 3 was deleted, so AUTOINCREMENT gives 4 only if its counter
        // came along; without it the new row would get 3.
        EXPECT_EQ(to.rows(QStringLiteral("select id from seq where w = 'new'")), QStringList{"4"});
        EXPECT_EQ(to.rows(QStringLiteral("select distinct d from gen")), QStringList{"new"});
    }
}

TEST_F(SQLScript, TextWithNulOrBytesThatAreNotUtf8ComesBackWhole)
{
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table v(t)"),
                       QStringLiteral("insert into v values ('plain'), ('a' || char(0) || 'b'), (cast(x'61FF62' as text)), "
                                      "(cast(x'00C0' as text)), (char(0))")});
    // Called once with all five rows and again after two are deleted. Errors are cleared first, so
    // that the refused run in between does not fail the second script.
    const auto scriptOf = [&] {
        errors.clear();
        auto s = writer(from, nullptr, {QStringLiteral("v")});
        QBuffer text;
        text.open(QIODevice::WriteOnly);
        s->SetDestStream(&text);
        s->Execute();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        return text.data();
    };
    const QByteArray script = scriptOf();
    const QString check = QStringLiteral("select rowid, quote(t), typeof(t), hex(t) from v order by rowid");

    TestDatabase utf8(dir, QStringLiteral("utf8.db"));
    ASSERT_EQ(run(script, utf8, false), QString());
    EXPECT_EQ(utf8.rows(check), from.rows(check));

    // Bytes that are not UTF-8 have no form in a UTF-16 database: the run says which rows held
    // them, and nothing of it stays.
    // (A file takes its encoding with its first object.)
    TestDatabase utf16(dir, QStringLiteral("utf16.db"), {QStringLiteral("create table other(x)")},
                       QStringLiteral("UTF-16le"));
    ASSERT_EQ(utf16.value(QStringLiteral("pragma encoding")), QStringLiteral("UTF-16le"));
    // Rows 3 and 4 hold FF and C0, which do not occur in valid UTF-8. Rows 2 and 5 hold U+0000,
    // which is a valid character and is not listed.
    EXPECT_EQ(run(script, utf16, false),
              QStringLiteral("Text that is not valid UTF-8 cannot be stored in a UTF-16 database; not stored: "
                             "row 3 of [v], row 4 of [v]"));
    EXPECT_EQ(utf16.value(QStringLiteral("select count(*) from sqlite_master where name = 'v'")), QStringLiteral("0"));

    // Text with NUL arrives there character for character.
    from.db->Execute(QStringLiteral("delete from v where rowid in (3, 4)"));
    // The same UTF-16 file is used again, which also relies on the refused run having left no
    // table v behind.
    ASSERT_EQ(run(scriptOf(), utf16, false), QString());
    // The texts are compared as characters, since the file stores them in another encoding than
    // the source. The ids 1, 2 and 5 show that the gap left by the deleted rows is kept.
    EXPECT_EQ(utf16.rows(QStringLiteral("select rowid, typeof(t), t = 'plain', t = char(97, 0, 98), t = char(0) "
                                        "from v order by rowid")),
              QStringList({QStringLiteral("1|text|1|0|0"), QStringLiteral("2|text|0|1|0"), QStringLiteral("5|text|0|0|1")}));
}

// Into a UTF-16 file the reader refuses what a statement would store of bytes that are no
// UTF-8, however the cast is spelled and whatever text type it names; a view, a default or a
// comment that only mentions such a cast stores nothing and runs.
TEST_F(SQLScript, AUtf16FileRefusesTheStoredTextThatHasNoUtf16Form)
{
    TestDatabase to(dir, QStringLiteral("utf16.db"), {QStringLiteral("create table other(x)")},
                    QStringLiteral("UTF-16le"));
    // Here the cast stands in a line comment, a view, a default and a block comment. The INSERT
    // gives b a value of its own, so the default is not evaluated and no bad text is stored.
    const QByteArray mentions = "-- insert into t values (cast(x'ff' as text));\n"
                                "create view v as select cast(x'ff' as text) as c;\n"
                                "create table d(a, b default (cast(x'ff' as text)));\n"
                                "/* cast(x'ff' as text) */ insert into d(a, b) values (1, 'x');\n";
    EXPECT_EQ(run(mentions, to, true), QString());
    EXPECT_EQ(to.rows(QStringLiteral("select a, b from d")), QStringList{QStringLiteral("1|x")});

    // The rows of t are counted over its INSERTs. Row 1 is valid text, rows 2 and 4 are refused,
    // row 3 is a string that only looks like a cast, and row 5 is a BLOB. The UPDATE adds no row,
    // so it is named by its place in the script: one CREATE and five INSERTs come before it, which
    // makes it statement 7.
    const QByteArray stores = "create table t(a);\n"
                              "insert into t values (cast(x'61' as text));\n"
                              "insert into t values (cast( x'ff' as text ));\n"
                              "insert into t values ('cast(x''FF'' as text)');\n"
                              "insert into t values (CAST(x'61ff' AS VARCHAR(10)));\n"
                              "insert into t values (cast(x'ff' as blob));\n"
                              "update t set a = cast (X'C328' as nvarchar) where rowid = 1;\n";
    EXPECT_EQ(run(stores, to, true), QStringLiteral("Text that is not valid UTF-8 cannot be stored in a UTF-16 "
                                                    "database; not stored: row 2 of t, row 4 of t, statement 7"));
    EXPECT_EQ(to.value(QStringLiteral("select count(*) from sqlite_master where name = 't'")), QStringLiteral("0"));
}

// ---- the reader ------------------------------------------------------------------------------

// SQLite stops reading a statement at a NUL: "delete from t where a <NUL>= 1" would delete every
// row. A script holding one outside a value is refused before any statement of it runs, framed by
// a transaction or not, read whole or in passes (whose statements before the NUL, without the
// frame, would stay), and the message names the statement and the NUL's place in it.
TEST_F(SQLScript, AScriptWithANulIsRefusedBeforeItRuns)
{
    const char text[] = "create table t(a);\ninsert into t values (1);\ndelete from t where a \0= 1;\nselect 1;\n";
    // The length is passed because a constructor that takes only the pointer would stop at the NUL
    // and lose the rest; the - 1 leaves out the literal's own terminator.
    const QByteArray script(text, int(sizeof text) - 1);
    int n = 0;
    // Whole and in chunks, each with and without the frame: four runs, each on a file of its own,
    // so that nothing from one run can hide a failure in the next.
    for (const ScriptCheckLimits &limits : {ScriptCheckLimits{}, kTinyChunks})
        for (const bool frame : {true, false}) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << ", chunk " << limits.chunkChars);
            TestDatabase to(dir, QStringLiteral("nul%1.db").arg(++n));
            const QString message = run(script, to, frame, limits);
            EXPECT_TRUE(message.startsWith(
                QStringLiteral("Statement 3 of the script: The SQL holds a NUL character at line 2, column 23.")))
                << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("so nothing was run."))) << message.toStdString();
            EXPECT_EQ(to.value(QStringLiteral("select count(*) from sqlite_master where name = 't'")), QStringLiteral("0"));
        }
}

// A script read in passes without the transaction frame whose text cannot go into a UTF-16 file
// is refused before its first pass runs: nothing of it stays.
TEST_F(SQLScript, AScriptInPassesWithoutTheFrameIsRefusedWhole)
{
    TestDatabase to(dir, QStringLiteral("utf16.db"), {QStringLiteral("create table other(x)")},
                    QStringLiteral("UTF-16le"));
    // The bad row comes last. With chunks of seven characters and no frame, the CREATE and the
    // first two INSERTs would already be applied by the time a single pass reached it, so the
    // refusal needs a look at the whole script beforehand.
    const QByteArray script = "create table t(a);\ninsert into t values ('first');\ninsert into t values ('second');\n"
                              "insert into t values (cast(x'ff' as text));\n";
    EXPECT_EQ(run(script, to, false, kTinyChunks),
              QStringLiteral("Text that is not valid UTF-8 cannot be stored in a UTF-16 database; not stored: row 3 of t"));
    EXPECT_EQ(to.value(QStringLiteral("select count(*) from sqlite_master where name = 't'")), QStringLiteral("0"));
}

TEST_F(SQLScript, WholeAndPiecewiseRunsAgree)
{
    // Semicolons in texts, names and comments, a trigger body, and no ";" after the last one.
    const QByteArray script =
        "create table t(id integer primary key, note text unique, [semi;colon] int);\r\n"
        "create table log(x);\r\n"
        "create trigger t_ai after insert on t begin insert into log values (new.id); "
        "insert into log values ('; inside'); end;\r\n"
        "/* a; comment */ insert into t(note) values ('one; two');\n"
        "-- a line comment; with a semicolon\n"
        "insert into t(note, [semi;colon]) values ('three', 3);\n"
        "insert into t(note) values ('a long text that the chunks of seven characters cut into many parts')";
    QStringList results;
    // Chunks of one character cut at every possible place, including between the two characters
    // that open a comment. The chunk size also names the file, so the sizes in this list must
    // differ.
    for (const ScriptCheckLimits &limits : {ScriptCheckLimits{}, kTinyChunks, ScriptCheckLimits{0, 1}}) {
        TestDatabase to(dir, QStringLiteral("p%1.db").arg(limits.chunkChars));
        // A statement run twice would break the unique note or add a log row.
        EXPECT_EQ(run(script, to, true, limits), QString()) << limits.chunkChars;
        results << (to.rows(QStringLiteral("select * from t")) + to.rows(QStringLiteral("select * from log"))).join(u'/');
    }
    // The rows of t come first and those of log after them, joined by slashes. Each of the three
    // INSERTs fires the trigger once, and the trigger logs the new id and then '; inside', which
    // gives six rows in log.
    EXPECT_EQ(results[0], QStringLiteral("1|one; two|NULL/2|three|3/3|a long text that the chunks of seven characters "
                                         "cut into many parts|NULL/1/; inside/2/; inside/3/; inside"));
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
    // The fixture's counter adds up over the three runs, one completion for each.
    EXPECT_EQ(completed, 3);
}

// The chunks may end anywhere: in a quote whose doubled quote and semicolon come in the next
// one, in a bracketed name, a comment, a trigger body; a trigger earlier in the chunk included.
TEST_F(SQLScript, EveryChunkSizeGivesTheSameResult)
{
    // Each statement has something that misleads a simple search for semicolons: doubled quotes
    // before one, an apostrophe in a comment, CASE ... END inside a trigger body, and a whole
    // INSERT as text. The last statement has no semicolon and holds characters of two and four
    // bytes.
    const QByteArray script =
        "create table t(id integer primary key, note text unique, [a;b] text);\r\n"
        "create table log(x);\r\n"
        "create trigger \"x;y\" before delete on t begin select raise(abort, 'no;'); end;\r\n"
        "create trigger t_ai after insert on t begin insert into log values "
        "(case when new.id > 2 then 'late; '' end;' else 'early' end); end;\r\n"
        "insert into t values (1, 'it''s; row 1', 'x');\r\n"
        "insert into t values (2, 'it''s; row 2', '''; insert into log values (''bad'');');\r\n"
        "-- it's; a comment with a quote\r\n"
        "insert into t values (3, 'it''s; row 3', \"[a;b]\");\r\n"
        "/* '; */ insert into t([a;b], note, id) values ('''''', 'it''s; row 4', 4);\r\n"
        "insert into t values (5, 'caf\xC3\xA9 \xF0\x9F\x98\x80; it''s', 'end''')";
    const QString check = QStringLiteral("select 't', id, hex(note), hex([a;b]) from t union all "
                                         "select 'log', rowid, hex(x), null from log order by 1, 2");
    TestDatabase whole(dir, QStringLiteral("whole.db"));
    ASSERT_EQ(run(script, whole, true), QString());
    const QStringList expected = whole.rows(check);
    // Five rows in t and five in log, one for each INSERT. The check keeps the comparisons below
    // from passing on two empty results.
    ASSERT_EQ(expected.size(), 10);
    ASSERT_EQ(whole.value(QStringLiteral("select note from t where id = 5")),
              QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80; it's"));
    // One file for every size; each run starts from an empty one.
    TestDatabase to(dir, QStringLiteral("chunks.db"));
    // The sizes run from one character to one more than the script has bytes. As no character
    // takes less than one byte, the last size reads everything at once.
    for (int chunk = 1; chunk <= script.size() + 1; ++chunk) {
        // Dropping t takes both of its triggers along, so the script can create them again. DROP
        // TABLE does not fire delete triggers, so the one that raises an error does not get in the
        // way.
        to.db->Execute(QStringLiteral("drop table if exists t"));
        to.db->Execute(QStringLiteral("drop table if exists log"));
        EXPECT_EQ(run(script, to, true, {0, chunk}), QString()) << "chunks of " << chunk;
        EXPECT_EQ(to.rows(check), expected) << "chunks of " << chunk;
    }
}

TEST_F(SQLScript, LineBreaksInsideValuesAreKept)
{
    // CR LF line ends between statements; inside the texts a lone LF, a lone CR and CR LF.
    const QByteArray script = "create table v(x);\r\ninsert into v values ('a\nb');\r\n"
                              "insert into v values ('c\rd');\r\ninsert into v values ('e\r\nf');\r\n";
    for (const ScriptCheckLimits &limits : {ScriptCheckLimits{}, kTinyChunks}) {
        TestDatabase to(dir, QStringLiteral("n%1.db").arg(limits.chunkChars));
        EXPECT_EQ(run(script, to, true, limits), QString());
        // The bytes between the letters show which break arrived: 0A for LF, 0D for CR and 0D0A
        // for the pair. A reader that evened out line ends would give the same byte for all three.
        EXPECT_EQ(to.rows(QStringLiteral("select hex(x) from v order by rowid")),
                  (QStringList{"610A62", "630D64", "650D0A66"}))
            << limits.chunkChars;
    }
}

TEST_F(SQLScript, TheScriptIsReadInItsEncoding)
{
    const QString text = QStringLiteral("create table v(x); insert into v values ('Grüße, 日本');");
    // Two scripts start with the mark of their encoding and one has none. A mark passed on as part
    // of the text would stand before the first CREATE.
    const struct
    {
        TEncodingPtr encoding;
        QByteArray bytes;
    } cases[] = {
        {TEncoding::Unicode(), QByteArray("\xFF\xFE") + exchangetest::utf16(text)},
        {TEncoding::Default(), text.toUtf8()},
        {TEncoding::UTF8(), QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
    };
    int made = 0;
    for (const auto &c : cases)
        for (const ScriptCheckLimits &limits : {ScriptCheckLimits{}, kTinyChunks}) {
            TestDatabase to(dir, QStringLiteral("e%1.db").arg(++made));
            QBuffer buffer;
            buffer.setData(c.bytes);
            buffer.open(QIODevice::ReadOnly);
            auto r = reader(&buffer, to, true, limits);
            // Replaces the UTF-8 that reader() has set; it has to happen before Execute() starts
            // to read.
            r->Options().Encoding = c.encoding;
            r->Execute();
            EXPECT_EQ(to.value(QStringLiteral("select x from v")), QStringLiteral("Grüße, 日本")) << made;
        }
}

TEST_F(SQLScript, ProgressCountsStatementsOrThousandthsAndAnAbortRollsBack)
{
    TestDatabase to(dir, QStringLiteral("p.db"), {QStringLiteral("create table t(x)")});
    const QByteArray script = "insert into t values (1);\ninsert into t values (2);\ninsert into t values (3);\n";
    std::vector<std::pair<int, int>> progress;
    // Runs the script once, keeps each progress step and says whether the run was aborted. The
    // count of questions starts at 1, so an abortAfter of 0 never matches and the run goes to its
    // end.
    const auto runWith = [&](const ScriptCheckLimits &limits, int abortAfter) {
        progress.clear();
        QBuffer buffer;
        buffer.setData(script);
        buffer.open(QIODevice::ReadOnly);
        auto r = reader(&buffer, to, true, limits);
        r->OnProgress = [&](TDataMigrationService *, int position, int max) { progress.emplace_back(position, max); };
        int asked = 0;
        r->OnCheckAbort = [&](TDataMigrationService *, bool &abort) { abort = ++asked == abortAfter; };
        r->Execute();
        return r->Aborted();
    };

    EXPECT_FALSE(runWith({}, 0));
    // Read whole, the number of statements is known, so the steps count them up to 3.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(to.value(QStringLiteral("select group_concat(x) from t")), QStringLiteral("1,2,3"));

    // Read in chunks: thousandths of the stream read, one step per chunk.
    EXPECT_FALSE(runWith({0, 30}, 0));
    ASSERT_GE(progress.size(), 3u);
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, 1000);
        EXPECT_LE(progress[i].first, 1000);
        if (i > 0)
            EXPECT_GE(progress[i].first, progress[i - 1].first);
    }
    EXPECT_EQ(progress.back().first, 1000);
    EXPECT_EQ(to.value(QStringLiteral("select group_concat(x) from t")), QStringLiteral("1,2,3,1,2,3"));

    to.db->Execute(QStringLiteral("delete from t"));
    // The abort comes at the first question, after one progress step. The frame then has to take
    // back whatever was inserted and leave neither a transaction nor a savepoint open.
    EXPECT_TRUE(runWith({}, 1));
    EXPECT_EQ(progress.size(), 1u);
    EXPECT_EQ(to.value(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
    EXPECT_FALSE(to.db->InTransaction());
    EXPECT_TRUE(to.savepoints().isEmpty());
}

TEST_F(SQLScript, AScriptWithItsOwnTransactionNeedsTheFrameOff)
{
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table t(x)"), QStringLiteral("insert into t values ('one')")});
    auto s = writer(from, nullptr);
    const QByteArray text = script(*s).toUtf8();

    TestDatabase inFrame(dir, QStringLiteral("b.db"));
    // The frame has already opened a transaction when the script's own BEGIN arrives, and SQLite
    // does not nest them.
    EXPECT_EQ(run(text, inFrame, true), QStringLiteral("cannot start a transaction within a transaction"));
    ASSERT_EQ(errors.size(), 1);
    // Only the start is compared, since errors holds the full text while run() returns just its
    // first line.
    EXPECT_TRUE(errors[0].startsWith(QLatin1String("cannot start a transaction within a transaction")));
    EXPECT_EQ(inFrame.rows(QStringLiteral("select name from sqlite_master")), QStringList());
    EXPECT_FALSE(inFrame.db->InTransaction());

    TestDatabase plain(dir, QStringLiteral("c.db"));
    EXPECT_EQ(run(text, plain, false), QString());
    EXPECT_EQ(plain.rows(QStringLiteral("select x from t")), QStringList{"one"});
}

TEST_F(SQLScript, AFailingOrAbortedScriptThatOpenedItsTransactionIsRolledBack)
{
    TestDatabase to(dir, QStringLiteral("b.db"), {QStringLiteral("create table t(x)")});
    // Turned on first, so that the checks below show that neither a failure nor an abort changes
    // the connection's setting.
    to.db->Execute(QStringLiteral("pragma foreign_keys = on"));
    const QByteArray script = "begin;\ninsert into t values (1);\ninsert into missing values (2);\ncommit;\n";

    EXPECT_EQ(run(script, to, false), QStringLiteral("no such table: missing"));

    EXPECT_FALSE(to.db->InTransaction());
    EXPECT_EQ(to.value(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
    EXPECT_EQ(to.value(QStringLiteral("pragma foreign_keys")), QStringLiteral("1"));

    // An abort inside the script's own transaction ends it too.
    {
        QBuffer buffer;
        buffer.setData("begin;\ninsert into t values (1);\ninsert into t values (2);\ncommit;\n");
        buffer.open(QIODevice::ReadOnly);
        auto r = reader(&buffer, to, false);
        int asked = 0;
        // The second question is answered with yes, at a point where the script's BEGIN has run
        // and its COMMIT has not.
        r->OnCheckAbort = [&](TDataMigrationService *, bool &abort) { abort = ++asked == 2; };
        r->Execute();
        EXPECT_TRUE(r->Aborted());
    }
    EXPECT_FALSE(to.db->InTransaction());
    EXPECT_EQ(to.value(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
    EXPECT_EQ(to.value(QStringLiteral("pragma foreign_keys")), QStringLiteral("1"));

    // Statements outside a transaction of the script's own stay applied up to the failure.
    EXPECT_EQ(run("insert into t values (1);\ninsert into missing values (2);\n", to, false),
              QStringLiteral("no such table: missing"));
    EXPECT_EQ(to.value(QStringLiteral("select count(*) from t")), QStringLiteral("1"));
}

// A script cut after its BEGIN (a dump without its end) leaves its transaction open when it
// ends: the run asks how to end it, commits or rolls back as answered (dismissed: rolled back),
// and never calls a rolled-back run complete. The foreign keys it turned off are on again.
TEST_F(SQLScript, AScriptThatLeavesItsTransactionOpenAsksHowToEndIt)
{
    // The foreign keys are turned off before BEGIN, so a rollback does not bring them back; the
    // run has to restore the setting itself.
    const QByteArray cut = "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE t(a);\nINSERT INTO t VALUES(1);\n";
    struct Case
    {
        int answer; // -1: the question dismissed
        bool committed;
    };
    // The answers are positions in the list of choices checked below: 0 commits and 1 rolls back.
    // The + 1 in the file name turns the -1 of the dismissed question into 0.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.answer);
        errors.clear();
        completed = 0;
        TestDatabase to(dir, QStringLiteral("cut%1.db").arg(c.answer + 1));
        to.db->Execute(QStringLiteral("pragma foreign_keys = on"));
        auto options = std::make_shared<ScriptedOptions>();
        // With no answer queued, the scripted dialog stands for a question that the user
        // dismissed.
        if (c.answer >= 0)
            options->answers.push_back(c.answer);
        // The scripted dialog takes the place of the real one for this pass of the loop only, and
        // it has to be in place before the run starts.
        ScopedService<IOptionDialog> scoped(options);

        const QString message = run(cut, to, false);

        ASSERT_EQ(options->prompts.size(), 1u);
        EXPECT_TRUE(options->prompts[0].contains(QStringLiteral("transaction open"))) << options->prompts[0].toStdString();
        EXPECT_EQ(options->choices[0], (QStringList{QStringLiteral("Commit"), QStringLiteral("Roll back")}));
        EXPECT_FALSE(to.db->InTransaction());
        EXPECT_EQ(to.rows(QStringLiteral("select name from sqlite_master")),
                  c.committed ? QStringList{QStringLiteral("t")} : QStringList());
        if (c.committed)
            EXPECT_EQ(to.rows(QStringLiteral("select a from t")), QStringList{QStringLiteral("1")});
        EXPECT_EQ(completed, c.committed ? 1 : 0);
        // A rolled-back run must not pass for a success: it throws with a message, adds one error
        // and reports no completion. A committed run does the opposite in all three.
        EXPECT_EQ(message.isEmpty(), c.committed) << message.toStdString();
        EXPECT_EQ(errors.size(), c.committed ? 0 : 1);
        EXPECT_EQ(to.value(QStringLiteral("pragma foreign_keys")), QStringLiteral("1"));
    }

    // A script that ends its transaction is not asked about.
    TestDatabase whole(dir, QStringLiteral("whole.db"));
    auto options = std::make_shared<ScriptedOptions>();
    ScopedService<IOptionDialog> scoped(options);
    // The same text with its COMMIT added leaves nothing open, so no question may appear.
    EXPECT_EQ(run(cut + "COMMIT;\n", whole, false), QString());
    EXPECT_TRUE(options->prompts.empty());
    EXPECT_EQ(whole.rows(QStringLiteral("select a from t")), QStringList{QStringLiteral("1")});
}

TEST_F(SQLScript, TheShellsDumpLoadsAsTheShellLoadsIt)
{
    // The row that is deleted leaves the counter of parent at 3 with only ids 1 and 2 present. The
    // trigger has already filled audit with a row for each child, so a load that fired it again
    // would leave four rows there instead of two.
    TestDatabase from(
        dir, QStringLiteral("a.db"),
        {QStringLiteral("create table parent(id integer primary key autoincrement, name text not null)"),
         QStringLiteral("create table child(id integer primary key, parent_id integer references parent(id), "
                        "note text, data blob, amount real)"),
         QStringLiteral("create index child_parent on child(parent_id)"),
         QStringLiteral("create table audit(at text, what text)"),
         QStringLiteral("create trigger child_ai after insert on child begin "
                        "insert into audit values ('now', 'child ' || new.id || '; added'); end"),
         QStringLiteral("create view named as select child.id, parent.name from child join parent on parent.id = "
                        "child.parent_id"),
         QStringLiteral("insert into parent(name) values ('O''Brien'), ('line' || char(10) || 'break'), ('gone')"),
         QStringLiteral("delete from parent where name = 'gone'"),
         QStringLiteral("insert into child values (1, 1, 'x; -- y', x'00FF', 0.1), (2, 2, null, x'', 1e300)")});
    from.db->Close();
    const auto [dump, shellLoaded] = shellDumpAndLoad(from.file);
    ASSERT_FALSE(shellLoaded.isEmpty());

    TestDatabase expected(dir, QStringLiteral("unused.db"));
    expected.db->Close();
    expected.db->SetFileName(shellLoaded);
    expected.db->Open();
    // The sql column can be compared here, other than in schemaFacts(), because both files were
    // made from the very same statements of one dump.
    const QStringList checks{QStringLiteral("select type, name, tbl_name, sql from sqlite_master order by name"),
                             QStringLiteral("select quote(id), quote(name) from parent"),
                             QStringLiteral("select quote(id), quote(parent_id), quote(note), quote(data), quote(amount) "
                                            "from child"),
                             QStringLiteral("select * from audit"), QStringLiteral("select * from sqlite_sequence"),
                             QStringLiteral("select * from named")};
    // Makes sure that the shell's file really holds the two parents, so that the comparisons do
    // not pass on empty results.
    ASSERT_EQ(expected.rows(checks[1]).size(), 2);
    for (const ScriptCheckLimits &limits : {ScriptCheckLimits{}, ScriptCheckLimits{0, 64}}) {
        TestDatabase to(dir, QStringLiteral("ours%1.db").arg(limits.chunkChars));
        QFile file(dump);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The shell's dump has its own BEGIN TRANSACTION and COMMIT, so the frame stays off.
        auto r = reader(&file, to, false, limits);
        r->Execute();
        for (const QString &check : checks)
            EXPECT_EQ(to.rows(check), expected.rows(check)) << check.toStdString() << " in chunks of " << limits.chunkChars;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// The shell writes text whose bytes are no UTF-8 into its dump as those bytes, inside the quotes,
// and loads them back so: the reader keeps them too (into a UTF-16 file it refuses their rows).
TEST_F(SQLScript, BytesThatAreNotUtf8InsideTheShellsDumpAreKept)
{
    // Row 4 is a quote, the byte FE, a semicolon and a quote, so bad bytes stand next to the
    // characters that decide where a statement ends. Row 5 is a complete character of four bytes
    // followed by the first byte of one that is cut off. Row 2 is valid and serves as the
    // counterpart.
    TestDatabase from(dir, QStringLiteral("a.db"),
                      {QStringLiteral("create table v(id integer primary key, t)"),
                       QStringLiteral("insert into v values (1, cast(x'61FF62' as text)), (2, 'caf\u00e9'), "
                                      "(3, cast(x'C328' as text)), (4, cast(x'27FE3B27' as text)), "
                                      "(5, cast(x'F09F9880' as text) || cast(x'ED' as text))")});
    from.db->Close();
    const auto [dump, shellLoaded] = shellDumpAndLoad(from.file);
    ASSERT_FALSE(shellLoaded.isEmpty());
    QFile written(dump);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray script = written.readAll();
    // The literal is written in two parts because \xFFb would be read as one longer hex number.
    // The check makes sure that the dump really holds the raw byte, without which the runs below
    // would test nothing.
    ASSERT_TRUE(script.contains("'a\xFF" "b'")) << script.toStdString();
    TestDatabase expected(dir, QStringLiteral("unused.db"));
    expected.db->Close();
    expected.db->SetFileName(shellLoaded);
    expected.db->Open();
    const QString check = QStringLiteral("select id, typeof(t), hex(t) from v order by id");
    ASSERT_EQ(expected.rows(check).value(0), QStringLiteral("1|text|61FF62"));
    // With chunks of one character the bad byte is cut off from both of its neighbours, so it has
    // to be carried across the edges of the chunks unchanged.
    for (const ScriptCheckLimits &limits : {ScriptCheckLimits{}, kTinyChunks, ScriptCheckLimits{0, 1}}) {
        TestDatabase to(dir, QStringLiteral("ours%1.db").arg(limits.chunkChars));
        EXPECT_EQ(run(script, to, false, limits), QString()) << limits.chunkChars;
        EXPECT_EQ(to.rows(check), expected.rows(check)) << "in chunks of " << limits.chunkChars;
    }
    TestDatabase utf16(dir, QStringLiteral("utf16.db"), {QStringLiteral("create table other(x)")},
                       QStringLiteral("UTF-16le"));
    // Row 2 does not appear in the message, because its é is valid UTF-8 and has a UTF-16 form.
    EXPECT_EQ(run(script, utf16, false),
              QStringLiteral("Text that is not valid UTF-8 cannot be stored in a UTF-16 database; not stored: "
                             "row 1 of v, row 3 of v, row 4 of v, row 5 of v"));
    EXPECT_EQ(utf16.value(QStringLiteral("select count(*) from sqlite_master where name = 'v'")), QStringLiteral("0"));
}

// The script of a modern schema read into an empty file gives what SQLite holds in the source:
// terms, keys, values, what the triggers and constraints do.
TEST_F(SQLScript, TheSchemaZooComesBackAsItWas)
{
    TestDatabase from(dir, QStringLiteral("zoo.db"));
    from.runRaw(QString::fromUtf8(schemazoo::kZoo));
    // No names are given, so every object of the schema is written.
    auto s = writer(from, nullptr);
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    s->SetDestStream(&text);
    s->Execute();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    TestDatabase to(dir, QStringLiteral("read.db"));
    // The run goes without the frame because of the script's own transaction, and it must succeed
    // before the two files are compared.
    ASSERT_EQ(run(text.data(), to, false), QString()) << errors.join(u'\n').toStdString();
    schemazoo::ExpectSameButTexts(*SQLite3Driver(), to.file, from.file);
}
