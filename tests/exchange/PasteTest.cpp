// Rows pasted from the clipboard's in-memory stand-in into a query over a real table: which
// form is read, how columns pair, the savepoint around the inserts, and bad input that must
// change nothing.
#include "ExchangeTestSupport.h"

#include "FakeClipboard.h"
#include "ScopedService.h"
#include "Vmx.ClipData.Intf.h"
#include "Vmx.ClipData.h"
#include "Vmx.ClipTools.h"
#include "Vmx.ServiceFactory.h"

using namespace vmx;
using exchangetest::s;
using testing_support::exceptionMessage;

namespace {

struct ClipboardPaste : exchangetest::DatabaseTest
{
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<IClipboard> scoped{clipboard};
    int mappingCalls = 0;

    void put(const TClipboardFormats &forms) { clipboard->SetMimeData(forms); }
    void putText(const QByteArray &utf8) { put({{TextClipboardFormat, utf8}}); }

    // Through the service the grids use.
    void paste(TDataSet &target, bool mapFields = false, TMapFieldsEvent handler = {})
    {
        GetService<IDataSetClipboard>()->PasteDataSetFromClipboard(&target, QString(), mapFields, handler);
    }
    QStringList rows(const QString &sql)
    {
        QStringList out;
        TDLSQLDataSet &ds = query(sql);
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList values;
            for (const auto &f : ds.Fields())
                if (f->Visible())
                    values << (f->IsNull() ? s("NULL") : f->AsString());
            out << values.join(u'|');
        }
        return out;
    }
    TMapFieldsEvent countingHandler()
    {
        return [this](TDataSet &, TDataSet &, QStringList &, QStringList &, const QString &) { ++mappingCalls; };
    }
};

} // namespace

TEST_F(ClipboardPaste, BadInputChangesNothing)
{
    exec({s("create table t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)"), s("insert into t values (1, 'kept')")});
    TDLSQLDataSet &target = query(s("select * from t"));
    struct Case
    {
        const char *name;
        TClipboardFormats forms;
        const char *message; // empty: nothing happens and nothing is said
    };
    const Case cases[] = {
        {"no known format", {{s("application/x-other"), "id\r\n5\r\n"}}, ""},
        {"zero bytes", {{TextClipboardFormat, QByteArray()}}, ""},
        {"malformed JSON", {{JSONDatasetClipboardFormat, "{\"columns\":[}"}, {TextClipboardFormat, "id\r\n5\r\n"}},
         "Invalid JSON dataset: unexpected character at position 13"},
        {"decimal column",
         {{JSONDatasetClipboardFormat, "{\"columns\":[{\"name\":\"id\",\"type\":\"decimal\",\"size\":0}],\"rows\":[]}"}},
         "Unsupported data type decimal"},
        {"stray quote on line 3", {{TextClipboardFormat, "id,name\r\n5,a\r\n6,b\"c\r\n7,d\r\n"}},
         "Line 3: CSV parser error: unexpected double-quote character."},
        {"a single line", {{TextClipboardFormat, "hello"}}, ""},
        {"constraint failure on row 3", {{TextClipboardFormat, "id,name\r\n5,a\r\n6,b\r\n7,\r\n8,c\r\n"}},
         "NOT NULL constraint failed: t.name"},
    };
    for (const Case &c : cases) {
        put(c.forms);
        mappingCalls = 0;
        const QString message = exceptionMessage([&] { paste(target, true, countingHandler()); });
        EXPECT_TRUE(message.startsWith(s(c.message))) << c.name << ": " << message.toStdString();
        EXPECT_EQ(rows(s("select * from t")), QStringList{s("1|kept")}) << c.name;
        EXPECT_FALSE(db->InTransaction()) << c.name;
        EXPECT_EQ(target.State(), dsBrowse) << c.name;
    }
    // Only the constraint failure came as far as asking for a mapping: the readers fail first.
    EXPECT_EQ(mappingCalls, 1);
}

TEST_F(ClipboardPaste, FailureInsideTheUsersTransactionKeepsItOpen)
{
    exec({s("create table t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)"), s("begin"),
          s("insert into t values (1, 'mine')")});
    TDLSQLDataSet &target = query(s("select * from t"));
    putText("id,name\r\n5,a\r\n6,b\r\n7,\r\n");
    EXPECT_TRUE(exceptionMessage([&] { paste(target); }).startsWith(s("NOT NULL constraint failed: t.name")));
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(rows(s("select * from t")), QStringList{s("1|mine")});
    // The savepoint was released after its rollback: none of that name is left.
    EXPECT_TRUE(exceptionMessage([&] { db->Execute(s("release savepoint taviro_paste_transaction")); })
                    .startsWith(s("no such savepoint: taviro_paste_transaction")));
    db->Execute(s("commit"));
}

TEST_F(ClipboardPaste, JSONDatasetIsPreferredAndTextIsTheLastResort)
{
    exec({s("create table t(id INTEGER, name TEXT)")});
    TDLSQLDataSet &target = query(s("select * from t"));
    put({{TextClipboardFormat, "id\tname\r\n1\tfrom text\r\n"},
         {JSONDatasetClipboardFormat, "{\"columns\":[{\"name\":\"id\",\"type\":\"integer\",\"size\":0},"
                                      "{\"name\":\"name\",\"type\":\"text\",\"size\":0}],"
                                      "\"rows\":[{\"id\":2,\"name\":\"from json\"}]}"}});
    paste(target);
    putText("id\tname\r\n1\tfrom text\r\n");
    paste(target);
    EXPECT_EQ(rows(s("select id, name, typeof(id) from t order by id")),
              (QStringList{s("1|from text|integer"), s("2|from json|integer")}));
}

TEST_F(ClipboardPaste, ByNameWithoutMappingAndInsertSettingsGivenBack)
{
    exec({s("create table t(ID INTEGER, Name TEXT, extra TEXT DEFAULT 'dflt', d DATE)")});
    TDLSQLDataSet &target = query(s("select * from t"));
    // Two of five source columns match, in another letter case; the rest is dropped.
    putText("id,NAME,x,y,z\r\n1,a,b,c,d\r\n");
    paste(target);
    // Mapping asked for but nobody to ask: names pair as without mapping.
    putText("id,d\r\n2,2024-02-29\r\n");
    paste(target, true);
    // Inserted with every field listed: a column without a source is NULL, not its default.
    EXPECT_EQ(rows(s("select ID, Name, quote(extra), d from t order by ID")),
              (QStringList{s("1|a|NULL|NULL"), s("2|NULL|NULL|2024-02-29")}));
    EXPECT_FALSE(target.InsertNulls);
    EXPECT_TRUE(target.RefreshAfterPost);
    // A later insert of the user gets the column default again.
    target.Append();
    target.FieldByName(s("ID"))->SetAsLargeInt(3);
    target.Post();
    EXPECT_EQ(rows(s("select extra from t where ID = 3")), QStringList{s("dflt")});

    // A date text that reads as no date is refused rather than stored as day zero.
    putText("id,d\r\n4,soon\r\n");
    EXPECT_EQ(exceptionMessage([&] { paste(target); }), s("'soon' is not a valid date and time"));
    EXPECT_EQ(rows(s("select count(*) from t")), QStringList{s("3")});
}

// The target shows what was pasted, after the rows it showed before, once the paste is done;
// and posts of the user afterwards are read back again (the column default, the new rowid).
TEST_F(ClipboardPaste, TheTargetShowsThePastedRowsAndReadsLaterPostsBack)
{
    exec({s("create table t(id integer primary key, name text, extra text default 'dflt')"),
          s("insert into t(name) values ('old')")});
    TDLSQLDataSet &target = query(s("select * from t"));
    // More rows than the target keeps in one window.
    QByteArray text = "name\r\n";
    for (int i = 1; i <= 1200; ++i)
        text += "n" + QByteArray::number(i) + "\r\n";
    putText(text);
    paste(target);
    QStringList names;
    for (target.First(); !target.Eof(); target.Next())
        names << target.FieldByName(s("name"))->AsString();
    ASSERT_EQ(names.size(), 1201);
    EXPECT_EQ(names.front(), s("old"));
    EXPECT_EQ(names.at(1), s("n1"));
    EXPECT_EQ(names.back(), s("n1200"));
    EXPECT_EQ(target.RecordCount(), 1201);

    target.Append();
    target.FieldByName(s("name"))->SetAsString(s("later"));
    target.Post();
    EXPECT_EQ(target.FieldByName(s("name"))->AsString(), s("later"));
    EXPECT_EQ(target.FieldByName(s("extra"))->AsString(), s("dflt"));
    EXPECT_EQ(target.FieldByName(s("id"))->AsLargeInt(), 1202);
}

TEST_F(ClipboardPaste, MappingDecidesWhichColumnGoesWhere)
{
    exec({s("create table t(a TEXT, b TEXT)")});
    TDLSQLDataSet &target = query(s("select * from t"));
    putText("x,y\r\n1,2\r\n");
    QStringList offeredSource;
    QString prompt;
    paste(target, true, [&](TDataSet &, TDataSet &, QStringList &source, QStringList &dest, const QString &text) {
        offeredSource = source;
        prompt = text;
        source = {s("y"), s("x")};
        dest = {s("a"), s("b")};
    });
    EXPECT_EQ(offeredSource, (QStringList{s("x"), s("y")}));
    EXPECT_EQ(prompt, s("Please review the field mapping for the Paste operation:"));
    EXPECT_EQ(rows(s("select a, b from t")), QStringList{s("2|1")});

    // Cancel empties the lists: nothing is inserted and no savepoint is made.
    paste(target, true, [](TDataSet &, TDataSet &, QStringList &source, QStringList &dest, const QString &) {
        source.clear();
        dest.clear();
    });
    EXPECT_EQ(rows(s("select count(*) from t")), QStringList{s("1")});
}
