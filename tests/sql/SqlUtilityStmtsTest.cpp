#include "SqlTestSupport.h"
#include "TestSqlParser.h"
#include "Vmx.SQLite3.SelectStmt.h"
#include "Vmx.SQLite3.UtilityStmts.h"

#include <gtest/gtest.h>

using namespace vmx;

TEST(SqlUtilityStmts, Transactions)
{
    TBeginStmt begin;
    EXPECT_EQ(begin.Text(), QStringLiteral("BEGIN"));
    // The kind is treated as a keyword: any spelling is accepted and written in the current case,
    // so "Immediate" becomes IMMEDIATE.
    begin.TransactionKind = QStringLiteral("Immediate");
    begin.FullForm = true;
    EXPECT_EQ(begin.Text(), QStringLiteral("BEGIN IMMEDIATE TRANSACTION"));

    TCommitStmt commit;
    EXPECT_EQ(commit.Text(), QStringLiteral("COMMIT"));
    // The same class writes both spellings; the constructor argument selects END, and COMMIT is
    // the default.
    TCommitStmt end(scEnd);
    end.FullForm = true;
    EXPECT_EQ(end.Text(), QStringLiteral("END TRANSACTION"));
    EXPECT_EQ(end.SQLCommand, scEnd);

    TRollbackStmt rollback;
    // Without a savepoint the text keeps a trailing blank.
    EXPECT_EQ(rollback.Text(), QStringLiteral("ROLLBACK "));
    rollback.SavepointName = QStringLiteral("sp");
    rollback.FullSavepoint = true;
    ExpectUnderBothQuotes(rollback, QStringLiteral("ROLLBACK TO SAVEPOINT [sp]"));
    // The two flags are independent: FullForm adds TRANSACTION, FullSavepoint adds SAVEPOINT
    // before the name.
    rollback.FullForm = true;
    EXPECT_EQ(rollback.Text(), QStringLiteral("ROLLBACK TRANSACTION TO SAVEPOINT [sp]"));

    TSavepointStmt savepoint;
    savepoint.SavepointName = QStringLiteral("taviro_paste_transaction");
    ExpectUnderBothQuotes(savepoint, QStringLiteral("SAVEPOINT [taviro_paste_transaction]"));
    TReleaseStmt release;
    release.SavepointName = QStringLiteral("sp");
    EXPECT_EQ(release.Text(), QStringLiteral("RELEASE [sp]"));
    // For RELEASE this flag controls the word SAVEPOINT; the effect is checked below in lower
    // case.
    release.FullForm = true;

    // The nodes were filled under upper case and now print in lower case, so the setting is read
    // when the text is written.
    ScopedWriterSettings lower(csLower);
    EXPECT_EQ(begin.Text(), QStringLiteral("begin immediate transaction"));
    EXPECT_EQ(release.Text(), QStringLiteral("release savepoint [sp]"));
    EXPECT_EQ(rollback.Text(), QStringLiteral("rollback transaction to savepoint [sp]"));
}

TEST(SqlUtilityStmts, AttachAndDetach)
{
    TAttachStmt attach;
    attach.FileName = QStringLiteral("'other.db'");
    attach.DatabaseName = QStringLiteral("aux");
    ExpectUnderBothQuotes(attach, QStringLiteral("ATTACH 'other.db' AS [aux]"));
    attach.SetEncryptionKey(QString());
    EXPECT_EQ(attach.Text(), QStringLiteral("ATTACH 'other.db' AS [aux]"));
    attach.FullForm = true;
    // A text literal loses its quotes and is stored as UTF-8: é takes two bytes, so the key is 6B
    // C3 A9 79. It is always written back as a hex literal here, whatever form it came in.
    attach.SetEncryptionKey(QStringLiteral("'k\u00e9y'"));
    EXPECT_EQ(attach.EncryptionKey, QByteArray("k\xc3\xa9y"));
    EXPECT_EQ(attach.Text(), QStringLiteral("ATTACH DATABASE 'other.db' AS [aux] KEY x'6BC3A979'"));
    // A blob literal is decoded to its bytes, not taken as text, so it comes back with the same
    // content and upper-case digits.
    attach.SetEncryptionKey(QStringLiteral("x'00ff'"));
    EXPECT_EQ(attach.Text(), QStringLiteral("ATTACH DATABASE 'other.db' AS [aux] KEY x'00FF'"));

    TDetachStmt detach;
    detach.DatabaseName = QStringLiteral("aux");
    detach.FullForm = true;
    EXPECT_EQ(detach.Text(), QStringLiteral("DETACH DATABASE [aux]"));
}

TEST(SqlUtilityStmts, Maintenance)
{
    TAnalyzeStmt analyze;
    // With no target set, the node writes the bare command and a trailing blank, as REINDEX does
    // below.
    EXPECT_EQ(analyze.Text(), QStringLiteral("ANALYZE "));
    analyze.DatabaseName = QStringLiteral("main");
    analyze.TableName = QStringLiteral("t");
    EXPECT_EQ(analyze.Text(), QStringLiteral("ANALYZE [main].[t]"));

    TVacuumStmt vacuum;
    EXPECT_EQ(vacuum.Text(), QStringLiteral("VACUUM"));
    vacuum.SchemaName = QStringLiteral("main");
    vacuum.FileName = QStringLiteral("'copy.db'");
    ExpectUnderBothQuotes(vacuum, QStringLiteral("VACUUM [main] INTO 'copy.db'"));

    TReindexStmt reindex;
    EXPECT_EQ(reindex.Text(), QStringLiteral("REINDEX "));
    reindex.DatabaseName = QStringLiteral("main");
    reindex.ObjectName = QStringLiteral("ix");
    EXPECT_EQ(reindex.Text(), QStringLiteral("REINDEX [main].[ix]"));
}

TEST(SqlUtilityStmts, PragmaValues)
{
    struct Case
    {
        const char *value;
        bool paren;
        const char *text;
    };
    // Values that read as numbers are written bare; other words become text literals with inner
    // quotes doubled. $1F is 1 * 16 + 15 = 31. Twenty nines exceed a 64-bit integer and are
    // therefore quoted. 'a'b' has a single quote inside, so it is no complete literal, and all
    // three of its quotes are doubled within a new pair.
    for (const Case &c : std::vector<Case>{
             {"", false, "PRAGMA cache_size"},
             {"2000", false, "PRAGMA cache_size = 2000"},
             {"-2000", false, "PRAGMA cache_size = -2000"},
             {"0x10", false, "PRAGMA cache_size = 0x10"},
             // A $ number would be read as a parameter: written in decimal.
             {"$1F", false, "PRAGMA cache_size = 31"},
             {"WAL", false, "PRAGMA cache_size = 'WAL'"},
             {"it's", false, "PRAGMA cache_size = 'it''s'"},
             // Already a quoted literal: written as it is, not quoted again.
             {"'WAL'", false, "PRAGMA cache_size = 'WAL'"},
             {"'it''s'", true, "PRAGMA cache_size('it''s')"},
             {"'a'b'", false, "PRAGMA cache_size = '''a''b'''"},
             {"t", true, "PRAGMA cache_size('t')"},
             {"99999999999999999999", false, "PRAGMA cache_size = '99999999999999999999'"},
         }) {
        TPragmaStmt pragma;
        pragma.PragmaName = QStringLiteral("cache_size");
        pragma.Value = QString::fromUtf8(c.value);
        pragma.UseParen = c.paren;
        EXPECT_EQ(pragma.Text(), QString::fromUtf8(c.text)) << c.value;
    }
    TPragmaStmt schema;
    schema.DatabaseName = QStringLiteral("aux");
    schema.PragmaName = QStringLiteral("Table_Info");
    schema.Value = QStringLiteral("t");
    schema.UseParen = true;
    ExpectUnderBothQuotes(schema, QStringLiteral("PRAGMA [aux].Table_Info('t')"));
}

TEST(SqlUtilityStmts, Explain)
{
    TExplainStmt explain;
    // Without an inner statement the node writes its head and does not throw.
    EXPECT_EQ(explain.Text(), QStringLiteral("EXPLAIN "));
    auto select = std::make_unique<TSelectStmt>();
    auto core = std::make_unique<TSelectCore>();
    core->Columns.Add(std::make_unique<TResultColumn>());
    core->Columns[0]->All = true;
    select->SetSelectCore(std::move(core));
    explain.SetStatement(std::move(select));
    explain.QueryPlan = true;
    EXPECT_EQ(explain.Text(), QStringLiteral("EXPLAIN QUERY PLAN SELECT *"));
    // The case setting reaches the inner statement too, not just the EXPLAIN words.
    ScopedWriterSettings lower(csLower);
    EXPECT_EQ(explain.Text(), QStringLiteral("explain query plan select *"));
    // The command is that of the outer node, even with a SELECT inside.
    EXPECT_EQ(explain.SQLCommand, scExplain);
}
