#include "Taviro.Tools.Script.h"
#include "TestSupport.h"
#include "Vmx.System.FileTools.h"

#include <QFile>

#include <gtest/gtest.h>

using testing_support::TempDir;
using vmx::TEncoding;

namespace {

void writeBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Statements of filler up to exactly length characters.
QString filler(qsizetype length)
{
    const QString statement = QStringLiteral("INSERT INTO t VALUES(1, 'row');\n");
    return statement.repeated(length / statement.size()) + QString(length % statement.size(), u' ');
}

// Small pieces prove the same carrying as the program's 10 MB limit and 256 K pieces, in a
// fraction of the bytes.
constexpr vmx::ScriptCheckLimits kSmall{64 * 1024, 4096};

} // namespace

TEST(ScriptCheck, BeginStatementsAreToldFromLookalikes)
{
    const struct
    {
        const char *sql;
        bool begin;
    } cases[] = {
        {"BEGIN", true},
        {"begin transaction;", true},
        {"-- start\nBEGIN IMMEDIATE TRANSACTION t1 ;", true},
        {"Begin Exclusive", true},
        {"BEGIN DEFERRED;", true},
        {"\"BEGIN\";", false},
        {"SELECT 'BEGIN';", false},
        {"BEGIN INSERT INTO t VALUES(1);", false},
        {"BEGIN TRANSACTION a b", false},
        {"COMMIT;", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vmx::IsBeginStatement(QString::fromUtf8(c.sql)), c.begin) << c.sql;
}

TEST(ScriptCheck, SmallScriptsAreJudgedWhole)
{
    TempDir dir;
    const struct
    {
        const char *script;
        bool begin;
    } cases[] = {
        {"CREATE TABLE t(a);\nBEGIN;\nINSERT INTO t VALUES(1);\nCOMMIT;\n", true},
        {"CREATE TABLE t(a);\nINSERT INTO t VALUES(1);\n", false},
        {"/* BEGIN; */ SELECT 1; -- BEGIN;\n", false},
        // A carriage return alone does not end a line comment: SQLite reads on to the line feed.
        {"SELECT 1; -- note\rBEGIN;\nSELECT 2;", false},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET a = 1; END;\nSELECT 1;", false},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET a = 1; END;\nbegin;", true},
        {"", false},
    };
    const QString name = dir.file(QStringLiteral("script.sql"));
    for (const auto &c : cases) {
        writeBytes(name, QByteArray(c.script));
        EXPECT_EQ(vmx::CheckSQLScriptFile(name, nullptr), c.begin) << c.script;
    }
    EXPECT_THROW(vmx::CheckSQLScriptFile(dir.file(QStringLiteral("missing.sql")), nullptr), vmx::EFileError);
}

TEST(ScriptCheck, TheGivenEncodingIsUsedForSmallAndLargeFiles)
{
    TempDir dir;
    const QString name = dir.file(QStringLiteral("utf16.sql"));
    // UTF-16 without a byte-order mark reads as nonsense unless the encoding is believed.
    const QString small = QStringLiteral("SELECT 'ä';\nBEGIN;\n");
    writeBytes(name, TEncoding::Unicode()->GetBytes(small));
    EXPECT_TRUE(vmx::CheckSQLScriptFile(name, TEncoding::Unicode()));
    EXPECT_FALSE(vmx::CheckSQLScriptFile(name, TEncoding::UTF8()));

    const QString large = filler(kSmall.wholeFileLimit / 2) + QStringLiteral("BEGIN;\n");
    writeBytes(name, TEncoding::Unicode()->GetBytes(large));
    ASSERT_GE(QFile(name).size(), kSmall.wholeFileLimit);
    EXPECT_TRUE(vmx::CheckSQLScriptFile(name, TEncoding::Unicode(), kSmall));
    EXPECT_FALSE(vmx::CheckSQLScriptFile(name, TEncoding::UTF8(), kSmall));

    // Without an encoding, a byte-order mark decides on the large path too.
    writeBytes(name, TEncoding::Unicode()->GetPreamble() + TEncoding::Unicode()->GetBytes(large));
    EXPECT_TRUE(vmx::CheckSQLScriptFile(name, nullptr, kSmall));
}

TEST(ScriptCheck, LargeScriptsCarryTheUnfinishedStatementAcrossPieces)
{
    TempDir dir;
    const QString name = dir.file(QStringLiteral("large.sql"));
    const qsizetype chunk = kSmall.chunkChars;
    const qsizetype size = kSmall.wholeFileLimit + chunk / 2;

    // "BEG" ends the first piece, "IN;" starts the second.
    QString script = filler(chunk - 3) + QStringLiteral("BEGIN;\n");
    script += filler(size - script.size());
    writeBytes(name, script.toUtf8());
    ASSERT_GE(QFile(name).size(), kSmall.wholeFileLimit);
    EXPECT_TRUE(vmx::CheckSQLScriptFile(name, nullptr, kSmall));

    // A literal that spans a piece boundary and holds "BEGIN;" at its start is no statement.
    script = filler(3 * chunk - 10) + QStringLiteral("INSERT INTO t VALUES('\nBEGIN;\n");
    script += QString(chunk, u'x') + QStringLiteral("');\n");
    script += filler(size - script.size());
    writeBytes(name, script.toUtf8());
    EXPECT_FALSE(vmx::CheckSQLScriptFile(name, nullptr, kSmall));

    // The statement left over at the end of the file counts too.
    script = filler(size) + QStringLiteral("BEGIN TRANSACTION");
    writeBytes(name, script.toUtf8());
    EXPECT_TRUE(vmx::CheckSQLScriptFile(name, nullptr, kSmall));

    // A trigger cut between its header and its body keeps its BEGIN.
    script = filler(2 * chunk - 40) + QStringLiteral("CREATE TRIGGER tr AFTER INSERT ON t      \n   ");
    script += QStringLiteral("   BEGIN UPDATE t SET a = 1; END;\n");
    script += filler(size - script.size());
    writeBytes(name, script.toUtf8());
    EXPECT_FALSE(vmx::CheckSQLScriptFile(name, nullptr, kSmall));
}
