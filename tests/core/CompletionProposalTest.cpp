/*
 * Checks what the completion proposal offers at a caret in SQL text, using real SQLite files in a
 * temporary directory. TCompletionNames supplies the names of tables, columns, savepoints and the
 * like, from either a single connection or the current entry of a TMetadataList. It has to be
 * attached to a TCompletionProposal, whose Execute takes the text before and after the caret and
 * returns the entries. The identifier quotes are a global setting that the tests change, so they
 * have to be put back afterwards.
 */
#include "Taviro.CompletionProposal.h"

#include "CoreTestSupport.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"

#include <QTextDocument>

#include <gtest/gtest.h>

using namespace taviro;

namespace {

// A main schema with a plain table, a table whose name needs quotes, a view, an index and a
// trigger; an attached file; a temporary table; one open savepoint.
class CompletionProposalTest : public ::testing::Test
{
protected:
    // A fatal failure in here keeps the test body from running, so a missing SQLite library shows
    // up as one clear failure per test.
    void SetUp() override
    {
        ASSERT_TRUE(vmx::SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
        {
            // The inner scope destroys this connection before the main database attaches the same
            // file.
            vmx::TDLSQLiteDatabase aux;
            aux.SetFileName(dir.file(QStringLiteral("aux.db")));
            aux.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
            aux.Execute(QStringLiteral("create table a1(x)"));
        }
        db.SetFileName(dir.file(QStringLiteral("main.db")));
        db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        db.Execute(QStringLiteral("create table t1(a, b)"));
        db.Execute(QStringLiteral("create table \"Order Details\"(OrderID, \"Unit Price\")"));
        db.Execute(QStringLiteral("create view v1 as select a from t1"));
        db.Execute(QStringLiteral("create index ix1 on t1(b)"));
        db.Execute(QStringLiteral("create trigger tr1 after insert on t1 begin select 1; end"));
        db.Execute(QStringLiteral("create temp table tt(z)"));
        db.Attach(dir.file(QStringLiteral("aux.db")), QStringLiteral("aux"), QByteArray());
        // The savepoint is never released, so it is still open when the RELEASE test asks for
        // savepoint names.
        db.Execute(QStringLiteral("savepoint sp1"));
        names.SetDatabase(&db);
        names.Attach(proposal);
        // Taken before a test body can change the quotes, so that TearDown restores the value
        // found at the start.
        savedQuotes = vmx::IdentifierQuotes();
    }
    void TearDown() override { vmx::SetIdentifierQuotes(savedQuotes); }

    // Every entry as "category:name=insert", the caret at "|".
    QStringList entriesAt(const QString &textWithCaret, const QString &word = QString())
    {
        // The first "|" is taken as the caret, so the text must contain one, and SQL using the
        // "||" operator before the caret cannot be tested this way.
        const qsizetype caret = textWithCaret.indexOf(u'|');
        QStringList lines;
        // The insert text is shown only where it differs from the name: a column needing quotes
        // reads field:Unit Price="Unit Price", a plain one just field:a. The order is that of the
        // proposal, so the comparisons check sorting too.
        for (const TCompletionEntry &e : proposal.Execute(textWithCaret.left(caret), textWithCaret.mid(caret + 1), word))
            lines << e.Category + u':' + e.Name + (e.InsertText == e.Name ? QString() : u'=' + e.InsertText);
        return lines;
    }

    // Members are destroyed in reverse order, so the directory goes last, after the connection
    // that has its files open.
    testing_support::TempDir dir;
    vmx::TDLSQLiteDatabase db;
    TCompletionNames names;
    TCompletionProposal proposal;
    QString savedQuotes;
};

QStringList q(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

} // namespace

TEST_F(CompletionProposalTest, EmptyEditorOffersTheCommandsByName)
{
    const QStringList entries = entriesAt(QStringLiteral("|"));
    // Asserted, since first and last need a list that is not empty.
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first(), QStringLiteral("command:ALTER TABLE"));
    EXPECT_EQ(entries.last(), QStringLiteral("command:VACUUM"));
    EXPECT_TRUE(entries.contains(QStringLiteral("command:CREATE TABLE")));
    EXPECT_TRUE(entries.contains(QStringLiteral("command:CREATE TEMPORARY TABLE")));
    EXPECT_TRUE(entries.contains(QStringLiteral("command:ATTACH DATABASE")));
    EXPECT_FALSE(entries.contains(QStringLiteral("command:WITH")));
    QStringList sorted = entries;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(entries, sorted);
}

TEST_F(CompletionProposalTest, TablesAndViewsAfterFromInGroupOrder)
{
    // The string holds the opening and the closing quote. Names of the main schema carry no
    // prefix, the others do, and views are listed under the table category. The list is sorted by
    // the text shown, so the bracket puts [Order Details] ahead of aux.a1.
    vmx::SetIdentifierQuotes(QStringLiteral("[]"));
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT * FROM |")),
              q({"database:aux", "database:main", "database:temp", "table:[Order Details]", "table:aux.a1",
                 "table:t1", "table:temp.tt", "table:v1"}));
    // After a schema and a dot, only that schema's names, without the schema.
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT * FROM aux.|")), q({"table:a1"}));
    // After the schema the entry shows the bare name and puts the quotes only in the insert text,
    // so here Order Details sorts by its first letter.
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT * FROM main.|")),
              q({"table:Order Details=[Order Details]", "table:t1", "table:v1"}));
    vmx::SetIdentifierQuotes(QStringLiteral("\"\""));
    // Schema names match without regard to case.
    EXPECT_EQ(entriesAt(QStringLiteral("select * from MAIN.|")),
              q({"table:Order Details=\"Order Details\"", "table:t1", "table:v1"}));
    // Index names also come under the table category.
    EXPECT_EQ(entriesAt(QStringLiteral("DROP INDEX |")),
              q({"database:aux", "database:main", "database:temp", "table:ix1", "keyword:IF EXISTS"}));
}

TEST_F(CompletionProposalTest, ColumnsOfTheTableBeforeTheCaret)
{
    vmx::SetIdentifierQuotes(QStringLiteral("\"\""));
    // An alias that the FROM clause after the caret declares.
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT o.| FROM \"Order Details\" o")),
              q({"field:OrderID", "field:Unit Price=\"Unit Price\"", "field:*"}));
    // The word already typed does not narrow the list: OrderID is still returned although it does
    // not begin with "Unit".
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT o.Unit| FROM \"Order Details\" AS o"), QStringLiteral("Unit")),
              q({"field:OrderID", "field:Unit Price=\"Unit Price\"", "field:*"}));
    // No alias of that name: the table of that name.
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT t1.| FROM t1 x")), q({"field:a", "field:b", "field:*"}));
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT * FROM aux.a1 WHERE aux.a1.|")), q({"field:x", "field:*"}));
    // The parentheses after REFERENCES name the parent's columns; the column list does not.
    EXPECT_EQ(entriesAt(QStringLiteral("CREATE TABLE c (x INTEGER REFERENCES t1(|")), q({"field:a", "field:b"}));
    EXPECT_EQ(entriesAt(QStringLiteral("CREATE TABLE c (x INTEGER, |")), QStringList());
    // The names assigned by UPDATE are columns, so the columns of the table are offered after
    // them.
    EXPECT_TRUE(entriesAt(QStringLiteral("UPDATE t1 SET a = 1 WHERE |")).contains(QStringLiteral("field:b")));
}

TEST_F(CompletionProposalTest, SavepointsCollationsAndFixedLists)
{
    // The SAVEPOINT keyword is optional after RELEASE, so it is offered beside the name itself.
    EXPECT_EQ(entriesAt(QStringLiteral("RELEASE |")), q({"savepoint:sp1", "command:SAVEPOINT"}));
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT a FROM t1 ORDER BY a COLLATE |")),
              q({"collation:BINARY", "collation:NOCASE", "collation:RTRIM"}));
    const QStringList pragmas = entriesAt(QStringLiteral("PRAGMA |"));
    EXPECT_EQ(pragmas.size(), 27);
    EXPECT_EQ(pragmas.first(), QStringLiteral("pragma:auto_vacuum"));
    EXPECT_EQ(entriesAt(QStringLiteral("WITH |")), q({"keyword:RECURSIVE"}));
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT load_extension('x.so', |")),
              q({"entry point:'sqlite3_extension_init'"}));

    // Where every kind is expected, a word two kinds give (NULL) is listed once, and the "*"
    // sorts under its category among the other entries.
    const QStringList all = entriesAt(QStringLiteral("x + |"));
    EXPECT_EQ(all.count(QStringLiteral("keyword:NULL")), 1);
    EXPECT_TRUE(all.contains(QStringLiteral("keyword:CONFLICT")));
    EXPECT_TRUE(all.contains(QStringLiteral("keyword:PRECEDING")));
    const qsizetype star = all.indexOf(QStringLiteral("field:*"));
    // Covers both a missing entry, where the index is -1, and an entry at the very front, which
    // would have no neighbour to look at.
    ASSERT_GT(star, 0);
    // The categories sort as entry point, field, keyword. With neighbours from the other two, the
    // star is the only field listed here.
    EXPECT_TRUE(all.at(star - 1).startsWith(QStringLiteral("entry point:")));
    EXPECT_TRUE(all.at(star + 1).startsWith(QStringLiteral("keyword:")));
}

TEST_F(CompletionProposalTest, FailuresAndAbsentNamesLeaveOnlyWhatIsKnown)
{
    // A column query that fails shows nothing this time, and the next opening works again.
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT nosuch.| FROM t1")), QStringList());
    // Same fixture and same proposal as the failed query above, so nothing of the failure may be
    // kept.
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT t1.| FROM t1")), q({"field:a", "field:b", "field:*"}));

    proposal.SetEnabled(false);
    EXPECT_EQ(entriesAt(QStringLiteral("|")), QStringList());
    proposal.SetEnabled(true);

    // Without a database only the fixed entries remain.
    names.SetDatabase(nullptr);
    // Even the schema names come from the connection, so this list is empty and not just short of
    // tables.
    EXPECT_EQ(entriesAt(QStringLiteral("SELECT * FROM |")), QStringList());
    EXPECT_EQ(entriesAt(QStringLiteral("RELEASE |")), q({"command:SAVEPOINT"}));
}

TEST_F(CompletionProposalTest, DocumentCaretSeesOnlyItsStatement)
{
    QTextDocument document;
    document.setPlainText(QStringLiteral("DELETE FROM t1;\nSELECT * FROM aux.\n;SELECT 1"));
    // The search starts at 17 to pass the first line break, at 15. It finds the one at 34, which
    // puts the caret directly behind the dot of "aux.".
    const int caret = int(document.toPlainText().indexOf(u'\n', 17));
    // Through the event a popup fires, bound to the handler by name.
    const vmx::TCompletionExecuteEvent execute(&proposal, "CompletionProposalExecute");
    vmx::TSynCompletionItems items;
    ASSERT_TRUE(execute.Invoke(nullptr, &document, caret, QString(), items));
    EXPECT_EQ(items, (vmx::TSynCompletionItems{{QStringLiteral("table"), QStringLiteral("a1"), QStringLiteral("a1")}}));
    // The statement starts right behind the previous semicolon, so the line break belongs to it.
    // At the other end the closing semicolon is included, but not the SELECT that follows.
    EXPECT_EQ(proposal.SQLBefore(), QStringLiteral("\nSELECT * FROM aux."));
    EXPECT_EQ(proposal.SQLAfter(), QStringLiteral("\n;"));
}

TEST(CompletionNames, FollowTheCurrentDatabaseOfTheOpenDatabaseList)
{
    ASSERT_TRUE(vmx::SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    testing_support::TempDir dir;
    const QString first = dir.file(QStringLiteral("first.db"));
    const QString second = dir.file(QStringLiteral("second.db"));
    MakeDatabase(first, {QStringLiteral("create table alpha(a)")});
    MakeDatabase(second, {QStringLiteral("create table beta(b)")});
    TMetadataList list;
    TCompletionNames names;
    names.SetMetadataList(&list);
    TCompletionProposal proposal;
    names.Attach(proposal);
    // Asking behind "main." leaves out the schema names and the prefixes, so the result is just
    // the tables of the current database.
    const auto tables = [&] {
        QStringList result;
        for (const TCompletionEntry &e : proposal.Execute(QStringLiteral("SELECT * FROM main."), QString(), QString()))
            result << e.Name;
        return result;
    };

    // With nothing open the list is empty, and no error is raised.
    EXPECT_EQ(tables(), QStringList());
    list.OpenDatabase(first, QStringLiteral("first"), false, {});
    EXPECT_EQ(tables(), QStringList{QStringLiteral("alpha")});
    // The database opened last becomes the current one. Attach was called only once, so the names
    // are looked up anew for every request.
    list.OpenDatabase(second, QStringLiteral("second"), false, {});
    EXPECT_EQ(tables(), QStringList{QStringLiteral("beta")});
    list.CloseAllDatabases();
    EXPECT_EQ(tables(), QStringList());
}

// The schema model answers for the current database of the list, and lists exactly what the
// connection's own queries list: every schema, system tables and indexes and the shadow tables
// of full-text and R*Tree tables left out, virtual tables last, names quoted where needed.
TEST(CompletionNames, SchemaModelListsWhatTheConnectionLists)
{
    ASSERT_TRUE(vmx::SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("main.db"));
    MakeDatabase(dir.file(QStringLiteral("aux.db")), {QStringLiteral("create table a1(x)"),
                                                      QStringLiteral("create view av as select x from a1")});
    // Several of these make SQLite create more than they name: the unique column gets an automatic
    // index, and the fts5 and rtree tables get shadow tables. None of those may appear in the
    // lists below.
    MakeDatabase(file, {
        QStringLiteral("create table t1(a, b unique)"),
        QStringLiteral("create table \"Order Details\"(OrderID)"),
        QStringLiteral("create table Zeta(z)"),
        QStringLiteral("create table alpha(a primary key) without rowid"),
        QStringLiteral("create virtual table docs using fts5(body)"),
        QStringLiteral("create virtual table boxes using rtree(id, x0, x1)"),
        QStringLiteral("create view v1 as select a from t1"),
        QStringLiteral("create index ix1 on t1(a)"),
        QStringLiteral("create trigger tr1 after insert on t1 begin select 1; end"),
    });
    TMetadataList list;
    list.OpenDatabase(file, QStringLiteral("main"), false, {});
    vmx::TDLSQLiteDatabase *db = list.Database(list.CurrentMetadata());
    ASSERT_NE(db, nullptr);
    // Attached files and temporary tables exist only on the connection that made them, so both
    // steps must use the connection of the list for the model to see them.
    db->Attach(dir.file(QStringLiteral("aux.db")), QStringLiteral("aux"), QByteArray());
    db->Execute(QStringLiteral("create temp table tt(z)"));

    // There is no fixture to restore the quotes here. From this point on the checks are EXPECT
    // ones, which do not return early and so cannot skip the restoring line at the end.
    const QString savedQuotes = vmx::IdentifierQuotes();
    vmx::SetIdentifierQuotes(QStringLiteral("\"\""));
    TCompletionNames fromModel;
    fromModel.SetMetadataList(&list);
    TCompletionNames fromConnection;
    fromConnection.SetDatabase(db);
    using Getter = void (TCompletionNames::*)(QObject *, QStringList &);
    // Runs one getter on both sources and compares them, then returns the model's list so that the
    // caller can check it against fixed names as well. Agreement alone would not reveal a mistake
    // that both share.
    const auto both = [&](Getter get) {
        QStringList model, connection;
        (fromModel.*get)(nullptr, model);
        (fromConnection.*get)(nullptr, connection);
        EXPECT_EQ(model, connection);
        return model;
    };
    // The order is main first, then temp, then the attached file. Within main, ordinary tables
    // come before virtual ones and case is ignored, so Zeta follows t1. Order Details is placed by
    // its name and not by its quote.
    EXPECT_EQ(both(&TCompletionNames::GetTableNames),
              q({"alpha", "\"Order Details\"", "t1", "Zeta", "boxes", "docs", "temp.tt", "aux.a1"}));
    EXPECT_EQ(both(&TCompletionNames::GetViewNames), q({"v1", "aux.av"}));
    EXPECT_EQ(both(&TCompletionNames::GetIndexNames), q({"ix1"}));
    EXPECT_EQ(both(&TCompletionNames::GetTriggerNames), q({"tr1"}));

    // A table made afterwards is listed as soon as the connection has run the statement.
    db->Execute(QStringLiteral("create table later(x)"));
    EXPECT_TRUE(both(&TCompletionNames::GetTableNames).contains(QStringLiteral("later")));
    // Closes the connection that fromConnection works on, so neither source is asked for names
    // after this.
    list.CloseAllDatabases();
    vmx::SetIdentifierQuotes(savedQuotes);
}
