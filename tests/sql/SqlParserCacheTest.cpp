/*
 * Checks the cached SQL parser from two sides: how the cache hands out parsers by text, and what a
 * parser answers about its text. Each test passes SQL to TSQLiteParser::GetParser, receives a
 * shared reference, and puts its questions to that. The cache is one state for the whole process,
 * so the tests that count entries or name slots use a fixture that rebuilds it first. The
 * SqlParserQuestions tests run on whatever the cache holds and therefore claim nothing about
 * slots.
 */
#include "SqlTestSupport.h"
#include "Vmx.SQLite3.Parser.h"
#include "Vmx.SQLiteParser.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vmx;

namespace {

// Starts each test from an empty cache, so slot numbers are known.
class SqlParserCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Finalizing has to come first: parsers left by an earlier test would otherwise fill slots
        // and upset the counts and slot numbers expected below.
        FinalizeSQLiteParserCache();
        InitializeSQLiteParserCache();
    }
};

// Gives a different text for each number, so each is its own cache entry: 0 becomes "select 0 from
// t".
QString numbered(int i)
{
    return QStringLiteral("select %1 from t").arg(i);
}

// An empty list becomes an empty string, which is how the tables below write "no entries".
QString joined(const QStringList &list)
{
    return list.join(u'|');
}

} // namespace

TEST_F(SqlParserCache, TrimmedTextHitsLetterCaseMisses)
{
    const TSQLiteParserRef plain = TSQLiteParser::GetParser(QStringLiteral("select a from t"));
    // The tail holds \x01, which is no white space, so trimming has to remove control characters
    // as well as blanks for this to be a hit.
    const TSQLiteParserRef padded =
        TSQLiteParser::GetParser(QStringLiteral(" \t\r\nselect a from t\x01 \r\n"));
    EXPECT_EQ(plain.get(), padded.get());
    EXPECT_EQ(padded->GetSQL(), QStringLiteral("select a from t"));

    const TSQLiteParserRef upper = TSQLiteParser::GetParser(QStringLiteral("SELECT a FROM t"));
    EXPECT_NE(plain.get(), upper.get());
    // Three requests leave two entries, because the padded text was a hit.
    EXPECT_EQ(SQLiteParserCacheCount(), 2);
}

TEST_F(SqlParserCache, FullCacheReusesSlotsFromOneOnward)
{
    for (int i = 0; i < TSQLiteParser::CacheCapacity; ++i)
        TSQLiteParser::GetParser(numbered(i));
    // The slot checks that follow only make sense on a full cache, so a wrong count ends the test
    // here.
    ASSERT_EQ(SQLiteParserCacheCount(), 64);
    // A hit does not move the parser nor disturb the replacement order.
    EXPECT_EQ(TSQLiteParser::GetParser(numbered(0)).get(), SQLiteParserCacheSlot(0).get());

    // The reference is taken before slot 1 is reused; it keeps the replaced parser alive for the
    // checks at the end.
    const TSQLiteParserRef held = SQLiteParserCacheSlot(1);
    // The 65th text finds no free slot and goes into slot 1, not 0; the 66th goes into slot 2. The
    // count stays at 64 because entries are replaced, not added.
    TSQLiteParser::GetParser(QStringLiteral("select 65"));
    EXPECT_EQ(SQLiteParserCacheSlot(0)->GetSQL(), numbered(0));
    EXPECT_EQ(SQLiteParserCacheSlot(1)->GetSQL(), QStringLiteral("select 65"));
    TSQLiteParser::GetParser(QStringLiteral("select 66"));
    EXPECT_EQ(SQLiteParserCacheSlot(2)->GetSQL(), QStringLiteral("select 66"));
    EXPECT_EQ(SQLiteParserCacheCount(), 64);

    // The holder of the replaced parser still has the answers for its own text.
    EXPECT_EQ(held->GetSQL(), numbered(1));
    EXPECT_TRUE(held->IsSelectSQL());
    EXPECT_EQ(held->GetFirstTableName(), QStringLiteral("t"));
    // The tokens are select, 1, from and t; the end of the text is not counted as one.
    EXPECT_EQ(held->GetTokens().size(), 4u);
    // Asking for that text again parses it into a new slot.
    const TSQLiteParserRef again = TSQLiteParser::GetParser(numbered(1));
    // Comparing addresses is sound because held still owns the old parser, so its memory cannot
    // have been reused for the new one.
    EXPECT_NE(again.get(), held.get());
    EXPECT_EQ(SQLiteParserCacheSlot(3).get(), again.get());
}

TEST_F(SqlParserCache, ThreadsAskingAtOnceGetAnswersForTheirOwnTexts)
{
    // More texts than slots, so slots are replaced while other threads read their parsers.
    constexpr int threadCount = 6;
    constexpr int rounds = 300;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int r = 0; r < rounds; ++r) {
                // 7 shares no factor with 100, so 100 rounds take a thread through all 100 texts,
                // and 300 rounds do so three times. The term with t staggers the threads: thread 0
                // starts 0, 7, 14 and thread 1 starts 13, 20, 27.
                const int n = (r * 7 + t * 13) % 100;
                const QString table = QStringLiteral("t%1").arg(n);
                // The number goes into both the table and the parameter, as in "from t7 where c =
                // :p7", so an answer taken from another text's parser shows up as a mismatch.
                const TSQLiteParserRef parser = TSQLiteParser::GetParser(
                    QStringLiteral("select a, b from %1 where c = :p%2").arg(table).arg(n));
                QStringList params;
                parser->GetParams(params);
                if (parser->GetFirstTableName() != table || params != QStringList{QStringLiteral(":p%1").arg(n)}
                    || !parser->IsSimpleSelect())
                    ++wrong;
            }
        });
    }
    // Joining comes before the counter is read and before it goes out of scope, since the threads
    // hold it by reference.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(SQLiteParserCacheCount(), 64);
}

namespace {

struct Question
{
    const char *sql;
    TSQLCommand command;     // GetSQLCommand
    // Differs from command only for WITH, where it is the statement after the common tables.
    // EXPLAIN is not looked through: both stay scExplain.
    TSQLCommand mainCommand; // GetMainSQLCommand
    // Joins, stars, ORDER BY and table functions keep a SELECT simple. DISTINCT, GROUP BY, UNION,
    // computed columns, sub-selects or a second statement do not.
    bool simple;             // IsSimpleSelect
    // Repeats are kept, so a self-join gives "t|t". A sub-select in WHERE or FROM adds its tables,
    // one among the result columns does not, and INSERT, UPDATE and DELETE give none.
    const char *tables;      // GetTableNames joined by "|"
    const char *orderBy;     // GetOrderBy
    // Listed in the order written, with their prefix and with repeats: two bare question marks
    // give "?|?".
    const char *params;      // GetParams joined by "|"
    const char *name;        // GetSavepointName, else GetDatabaseName
};

} // namespace

TEST(SqlParserQuestions, StatementKindsTablesOrderingParametersAndNames)
{
    // GetOrderBy returns rewritten text, such as "[a] DESC, [b]", so the writer's settings are
    // fixed here to keep the expected strings independent of other tests.
    ScopedWriterSettings writer(csUpper);
    const Question questions[] = {
        {"select a, b from t", scSelect, scSelect, true, "t", "", "", ""},
        {"SELECT * FROM main.t1 ORDER BY a DESC, b", scSelect, scSelect, true, "main.t1",
         "[a] DESC, [b]", "", ""},
        {"select t.* from t, [my table] m where m.id = t.id", scSelect, scSelect, true,
         "t|[my table]", "", "", ""},
        {"with c as (select x from u) select * from c", scWith, scSelect, false, "", "", "", ""},
        {"select distinct a from t", scSelect, scSelect, false, "t", "", "", ""},
        {"select a, count(*) from t group by a", scSelect, scSelect, false, "t", "", "", ""},
        {"select a from t union all select b from u order by 1", scSelect, scSelect, false, "t|u",
         "1", "", ""},
        {"select a from t where exists (select 1 from u)", scSelect, scSelect, false, "t|u", "",
         "", ""},
        {"select a + 1 from t", scSelect, scSelect, false, "t", "", "", ""},
        {"select (select max(x) from u) from t", scSelect, scSelect, false, "t", "", "", ""},
        {"select x.a from t join t as x on x.id = t.pid left join v using (id)", scSelect,
         scSelect, true, "t|t|v", "", "", ""},
        {"select * from (select a from t) s, (u natural join w)", scSelect, scSelect, false,
         "t|u|w", "", "", ""},
        {"select * from generate_series(1, 5)", scSelect, scSelect, true, "", "", "", ""},
        {"select 1; select a from t order by a", scSelect, scSelect, false, "t", "", "", ""},
        {"insert into t values (:a, ?2, @b, $c, ?)", scInsert, scInsert, false, "", "",
         ":a|?2|@b|$c|?", ""},
        {"with c as (select 1) delete from t where id = :id", scWith, scDelete, false, "", "",
         ":id", ""},
        {"update t set a = ? where b = ?", scUpdate, scUpdate, false, "", "", "?|?", ""},
        {"savepoint sp1", scSavepoint, scSavepoint, false, "", "", "", "sp1"},
        {"release savepoint [sp 2]", scRelease, scRelease, false, "", "", "", "[sp 2]"},
        {"rollback to sp1", scRollback, scRollback, false, "", "", "", "sp1"},
        {"attach database 'x.db' as aux", scAttach, scAttach, false, "", "", "", "aux"},
        {"detach aux", scDetach, scDetach, false, "", "", "", "aux"},
        {"explain query plan select a from t", scExplain, scExplain, false, "", "", "", ""},
        {"alter table t add column c", scAlterTable, scAlterTable, false, "", "", "", ""},
        {" \r\n ", scUnknown, scUnknown, false, "", "", "", ""},
    };
    for (const Question &q : questions) {
        SCOPED_TRACE(q.sql);
        const TSQLiteParserRef parser = TSQLiteParser::GetParser(QString::fromUtf8(q.sql));
        // The blank row counts as successful too, with scUnknown as its command, although
        // TSQLiteBaseParser reports an error for an empty text.
        EXPECT_TRUE(parser->GetSuccessful()) << parser->GetErrorMessage().toStdString();
        EXPECT_EQ(parser->GetSQLCommand(), q.command);
        EXPECT_EQ(parser->GetMainSQLCommand(), q.mainCommand);
        EXPECT_EQ(parser->IsSelectSQL(), q.mainCommand == scSelect);
        EXPECT_EQ(parser->IsSimpleSelect(), q.simple);
        QStringList tables;
        parser->GetTableNames(tables);
        EXPECT_EQ(joined(tables), QString::fromUtf8(q.tables));
        EXPECT_EQ(parser->GetTableCount(), tables.size());
        EXPECT_EQ(parser->GetOrderBy(), QString::fromUtf8(q.orderBy));
        QStringList params;
        parser->GetParams(params);
        EXPECT_EQ(joined(params), QString::fromUtf8(q.params));
        // Joining the two names also proves that the one not expected is empty.
        EXPECT_EQ(parser->GetSavepointName() + parser->GetDatabaseName(), QString::fromUtf8(q.name));
    }
}

TEST(SqlParserQuestions, OrderingAcrossStatementsAndSmallerKinds)
{
    // HasOrderBy looks at every statement, GetOrderBy only at the first.
    const TSQLiteParserRef two =
        TSQLiteParser::GetParser(QStringLiteral("select 1; select a from t order by a"));
    EXPECT_TRUE(two->HasOrderBy());
    EXPECT_FALSE(TSQLiteParser::GetParser(QStringLiteral("select a from t"))->HasOrderBy());

    const TSQLiteParserRef attach = TSQLiteParser::GetParser(
        QStringLiteral("attach 'x.db' as aux key x'00ff41'"));
    // The length must be given: the key's first byte is zero, and without a length QByteArray
    // would stop there and be empty.
    EXPECT_EQ(attach->GetEncryptionKey(), QByteArray("\x00\xff\x41", 3));
    EXPECT_TRUE(TSQLiteParser::GetParser(QStringLiteral("attach 'x.db' as aux"))
                    ->GetEncryptionKey()
                    .isEmpty());

    EXPECT_TRUE(TSQLiteParser::GetParser(QStringLiteral("rollback"))->IsRollbackSQL());
    EXPECT_TRUE(TSQLiteParser::GetParser(QStringLiteral("alter table t rename to u"))->IsAlterSQL());
    EXPECT_TRUE(TSQLiteParser::GetParser(QStringLiteral("explain select 1"))->IsExplainSQL());

    const TSQLiteParserRef table = TSQLiteParser::GetParser(
        QStringLiteral("create table t (a int primary key, b text) without rowid, strict"));
    EXPECT_TRUE(table->IsWithoutRowID());
    EXPECT_TRUE(table->IsStrict());
    EXPECT_FALSE(TSQLiteParser::GetParser(QStringLiteral("create table t (a)"))->IsStrict());
    // A question about tables put to a SELECT is answered with false, not with an error.
    EXPECT_FALSE(TSQLiteParser::GetParser(QStringLiteral("select 1"))->IsWithoutRowID());
}

TEST(SqlParserQuestions, TextThatDoesNotParseAnswersFromWhatWasBuilt)
{
    const TSQLiteParserRef parser =
        TSQLiteParser::GetParser(QStringLiteral("select a from t where"));
    EXPECT_FALSE(parser->GetSuccessful());
    EXPECT_TRUE(parser->GetErrorMessage().contains(QLatin1String("****")));
    EXPECT_FALSE(parser->GetFriendlyErrorMessage().isEmpty());
    // The SELECT was already built when its WHERE condition turned out to be missing, so the
    // command is known although the parse failed. Callers must ask GetSuccessful before relying on
    // it.
    EXPECT_EQ(parser->GetSQLCommand(), scSelect);

    const TSQLiteParserRef junk = TSQLiteParser::GetParser(QStringLiteral("this is not sql"));
    EXPECT_FALSE(junk->GetSuccessful());
    // No statement could be started from this text, so there is nothing to take a command from.
    EXPECT_EQ(junk->GetMainSQLCommand(), scUnknown);
    EXPECT_FALSE(junk->IsSelectSQL());
}

TEST(SqlParserQuestions, TokensStartAtTheirSymbolAndAreRecordedOnce)
{
    // "t.a" and "x" make the grammar look ahead and step back.
    const QString sql = QStringLiteral("select t.a, 'it''s' x from t");
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(sql);
    QStringList seen;
    for (const TTokenInfo &token : parser->GetTokens()) {
        // Position counts from zero in the trimmed text. This sql has no blanks around it, so the
        // offsets fit it directly.
        EXPECT_EQ(sql.mid(token.Position, token.Len), token.CurrentString);
        seen << QStringLiteral("%1@%2").arg(token.CurrentString).arg(token.Position);
    }
    // A token recorded again after a step back would appear twice in this string. The literal
    // 'it''s' is one token of seven characters with its doubled quote kept, from 12 to 18, which
    // puts x at 20.
    EXPECT_EQ(seen.join(u' '),
              QStringLiteral("select@0 t@7 .@8 a@9 ,@10 'it''s'@12 x@20 from@22 t@27"));
    // CurrentName is the grammar's spelling of the symbol, while CurrentString keeps the lower
    // case of the source.
    EXPECT_EQ(parser->GetTokens().front().CurrentName, QStringLiteral("SELECT"));
    EXPECT_EQ(parser->GetTokens().front().InputSymbol, TSQLiteBaseParser::SelectSymbol());
}

TEST(SqlParserQuestions, SplitSelectStatementCutsBeforeTheFirstFrom)
{
    QString select, tail;
    TSQLiteParser::GetParser(QStringLiteral("select a, (select 1 from u) b from t where x"))
        ->SplitSelectStatement(select, tail);
    // The cut ignores nesting: the first FROM is the one inside the sub-select. The blank before
    // it stays with the first part, so the two parts joined give the whole text again.
    EXPECT_EQ(select, QStringLiteral("select a, (select 1 "));
    EXPECT_EQ(tail, QStringLiteral("from u) b from t where x"));

    TSQLiteParser::GetParser(QStringLiteral("select 1 + 2"))->SplitSelectStatement(select, tail);
    EXPECT_EQ(select, QStringLiteral("select 1 + 2"));
    // The tail still held the previous result, so this also shows that the outputs are overwritten
    // when there is no FROM.
    EXPECT_TRUE(tail.isEmpty());

    // This text has a FROM but is no SELECT, so both parts come back empty.
    TSQLiteParser::GetParser(QStringLiteral("delete from t"))->SplitSelectStatement(select, tail);
    EXPECT_TRUE(select.isEmpty());
    EXPECT_TRUE(tail.isEmpty());
}

namespace {

// Writes each column as name/alias/table index: "b/bb/0" is column b, shown as bb, from the first
// table.
QString describeFields(const TFieldInfoRecs &fields)
{
    QStringList parts;
    for (const TFieldInfoRec &f : fields)
        parts << QStringLiteral("%1/%2/%3").arg(f.FieldName, f.FieldAlias).arg(f.TableIndex);
    return parts.join(u' ');
}

// Writes each table as schema/name/alias, so "/t/x" is t without a schema under the alias x.
QString describeTables(const TTableInfoRecs &tables)
{
    QStringList parts;
    for (const TTableInfoRec &t : tables)
        parts << QStringLiteral("%1/%2/%3").arg(t.DatabaseName, t.TableName, t.TableAlias);
    return parts.join(u' ');
}

} // namespace

TEST(SqlParserQuestions, FieldInfoMapsResultColumnsToTheirTables)
{
    struct Case
    {
        const char *sql;
        const char *tables;
        // The index points into the tables of the same case, and -1 means no single table is
        // known. In the join case x.a finds t through its alias and gets 0, main.u.b gets 1, and
        // the bare star and c get -1 because either table could supply them.
        const char *fields;
    };
    const Case cases[] = {
        // One table: every column belongs to it, whatever it is called.
        {"select a, t.b as bb, [c d], x.e from t", "/t/", "a//0 b/bb/0 c d//0 e//0"},
        // Aliases, schemas, stars and an unqualified column in a join.
        {"select x.a, main.u.b, x.*, *, c from t as x join main.u on 1",
         "/t/x main/u/", "a//0 b//1 *//0 *//-1 c//-1"},
        {"select [my t].a from \"my t\", u", "/[my t]/ /u/", "a//0"},
        // Expression columns keep their places, so later columns stay on their sources.
        {"select a + 1 as s, 5, count(*), (b), t.c from t join u", "/t/ /u/",
         "/s/-1 //-1 //-1 //-1 c//0"},
        // Sub-selects and parenthesised joins give their tables, in order.
        {"select a from (select * from t1, t2) q, (t3 join aux.t4 z)",
         "/t1/ /t2/ /t3/ aux/t4/z", "a//-1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // Both arrays start with a stale record, so the comparison fails unless GetFieldInfo
        // empties them before filling.
        TFieldInfoRecs fields{TFieldInfoRec{}};
        TTableInfoRecs tables{TTableInfoRec{}};
        TSQLiteParser::GetParser(QString::fromUtf8(c.sql))->GetFieldInfo(fields, tables);
        EXPECT_EQ(describeTables(tables), QString::fromUtf8(c.tables));
        EXPECT_EQ(describeFields(fields), QString::fromUtf8(c.fields));
    }

    // Only a text of exactly one SELECT is analysed; the arrays are emptied all the same.
    for (const char *sql : {"select a from t; select b from u", "delete from t", ""}) {
        TFieldInfoRecs fields{TFieldInfoRec{}};
        TTableInfoRecs tables{TTableInfoRec{}};
        TSQLiteParser::GetParser(QString::fromUtf8(sql))->GetFieldInfo(fields, tables);
        EXPECT_TRUE(fields.empty()) << sql;
        EXPECT_TRUE(tables.empty()) << sql;
    }

    TFieldInfoRecs recs;
    // The return value is the index of the record just added.
    EXPECT_EQ(AddFieldInfoRec(recs), 0);
    EXPECT_EQ(AddFieldInfoRec(recs), 1);
    // A new record starts without a table; zero would already mean the first one.
    EXPECT_EQ(recs[1].TableIndex, -1);
}
