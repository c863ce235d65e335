// Writing records back to their table: the statements built from a record and its key, run
// on real files, and the guard against a row that changed or vanished since it was read.
#include "DataTestSupport.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.WriteBack.h"

#include <gtest/gtest.h>

using namespace vmx;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// A memory dataset whose records are SQLite records, as the records of every dataset that
// reads from a connection are: values keep the storage class they were written with. Given
// a connection, it posts and deletes through the write-back as the SQL dataset does.
class SQLiteRecordDataSet : public TDLMemDataSet, public ISQLiteActualValues
{
public:
    TRecDataClass GetRecordClass() override { return MakeRecData<TDLSQLiteRecData>; }
    Value GetActualValue(const TField *field) override
    {
        return static_cast<TDLSQLiteRecData *>(GetActiveRecData())->GetActualValue(field);
    }
    Value GetActualOldValue(const TField *field) override
    {
        const TDataSetState saved = SetTempState(dsOldValue);
        auto *record = static_cast<TDLSQLiteRecData *>(GetActiveRecData());
        const Value v = record ? record->GetActualValue(field) : Value::null();
        RestoreState(saved);
        return v;
    }
    TDLSQLiteDatabase *Database = nullptr;
    QString TableName;
    bool Refreshed = false;

protected:
    void InternalPost() override
    {
        if (Database) {
            if (State() == dsEdit)
                writeBack().PerformUpdate(this, TableName);
            else
                writeBack().PerformInsert(this, TableName);
            Refreshed = writeBack().RefreshCurrentRecord(this, TableName);
        }
        TDLMemDataSet::InternalPost();
    }
    void InternalDelete() override
    {
        if (Database)
            writeBack().PerformDelete(this, TableName);
        TDLMemDataSet::InternalDelete();
    }

private:
    TSQLiteWriteBack &writeBack()
    {
        if (!FWriteBack || FWriteBack->Database() != Database)
            FWriteBack = std::make_unique<TSQLiteWriteBack>(Database);
        return *FWriteBack;
    }
    std::unique_ptr<TSQLiteWriteBack> FWriteBack;
};

class WriteBackTest : public datatest::DatabaseFileTest
{
protected:
    void SetUp() override
    {
        DatabaseFileTest::SetUp();
        db->BeforeExecute = [this](TDLSQLiteDatabase *, const QString &sql) { executed << sql; };
    }

    void exec(const char *sql)
    {
        db->Execute(q(sql));
        executed.clear();
    }
    QString value(const char *sql) { return db->GetStringValue(q(sql)); }
    // A dataset of the given integer and text fields with one record per row.
    std::unique_ptr<SQLiteRecordDataSet> dataSet(const std::vector<std::pair<const char *, TFieldType>> &fields)
    {
        auto ds = std::make_unique<SQLiteRecordDataSet>();
        for (const auto &[name, type] : fields)
            ds->FieldDefs().Add(q(name), type, type == ftWideString ? 50 : 0);
        ds->Open();
        return ds;
    }
    void append(TDataSet &ds, const std::vector<Value> &values)
    {
        ds.Append();
        for (int i = 0; i < int(values.size()); ++i)
            if (!values[size_t(i)].isEmpty())
                ds.Fields()[i]->SetAsVariant(values[size_t(i)]);
        ds.Post();
    }

    // The write-back of records of datasets made in the test, as the SQL dataset owns one.
    TSQLiteWriteBack &writeBack()
    {
        if (!FWriteBack)
            FWriteBack = std::make_unique<TSQLiteWriteBack>(db.get());
        return *FWriteBack;
    }

    QStringList executed;

private:
    std::unique_ptr<TSQLiteWriteBack> FWriteBack;
};

// Rows of t as "id|name" lines, in id order.
QString tableRows(TDLSQLiteDatabase &db, const QString &table = QStringLiteral("t"))
{
    QStringList values;
    db.GetValues(QStringLiteral("select quote(id) || '|' || quote(name) from %1 order by id").arg(table), values);
    return values.join(u';');
}

TEST_F(WriteBackTest, StatementTextsRunOnTheFile)
{
    exec("create table t(id integer primary key, name text, k text)");
    exec("insert into t values(1, 'one', 'a'), (2, 'two', null)");
    auto ds = dataSet({{"id", ftLargeint}, {"name", ftWideString}, {"k", ftWideString}});
    append(*ds, {qint64(1), q("one"), q("a")});
    append(*ds, {qint64(2), q("two"), Value()});

    struct Case
    {
        const char *keys;
        int record;
        const char *where;
    };
    const Case cases[] = {
        {"id", 1, "where [id] = ?"},
        {"k", 2, "where [k] is ?"},         // a NULL key is matched with IS
        {"id;k", 2, "where [id] = ? and [k] is ?"},
        {"[id];\"k\"", 1, "where [id] = ? and [k] = ?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        ds->SetKeyFieldNames(q(c.keys));
        ds->SetOriginKeyFieldNames(q(c.keys));
        ds->SetRecNo(c.record);
        EXPECT_EQ(writeBack().GetKeyWhereClause(ds.get()), q(c.where));
    }

    ds->SetKeyFieldNames(q("id;k"));
    ds->SetOriginKeyFieldNames(q("id;k"));
    ds->SetRecNo(2);
    ds->Edit();
    ds->FieldByName(q("name"))->SetAsString(q("TWO"));
    writeBack().PerformUpdate(ds.get(), q("t"));
    ds->Post();
    EXPECT_EQ(executed, QStringList{q("update [t] set [name] = ? where [id] = ? and [k] is ?")});
    EXPECT_EQ(tableRows(*db), q("1|'one';2|'TWO'"));

    executed.clear();
    ds->SetRecNo(1);
    writeBack().PerformDelete(ds.get(), q("main.t"));
    EXPECT_EQ(executed, QStringList{q("delete from [main].[t] where [id] = ? and [k] = ?")});
    EXPECT_EQ(tableRows(*db), q("2|'TWO'"));

    executed.clear();
    writeBack().InsertCurrentRecord(ds.get(), q("t"), false);
    EXPECT_EQ(executed, QStringList{q("insert into [t]([id], [name], [k]) values(?, ?, ?)")});
    EXPECT_EQ(tableRows(*db), q("1|'one';2|'TWO'"));

    EXPECT_EQ(TSQLiteWriteBack::FormatFieldsList(q("a; [b c];\"d;e\"")), q("[a], [b c], [d;e]"));
    EXPECT_EQ(TSQLiteWriteBack::FormatFieldsList(QString()), QString());
}

TEST_F(WriteBackTest, UpdateWritesOnlyModifiedFieldsAndFollowsAChangedKey)
{
    exec("create table t(id integer primary key, name text, note text)");
    exec("insert into t values(1, 'one', 'x'), (2, 'two', 'y')");
    auto ds = dataSet({{"id", ftLargeint}, {"name", ftWideString}, {"note", ftWideString}});
    append(*ds, {qint64(1), q("one"), q("x")});
    ds->SetKeyFieldNames(q("id"));
    ds->SetOriginKeyFieldNames(q("id"));

    // Nothing modified: nothing runs.
    ds->Edit();
    writeBack().PerformUpdate(ds.get(), q("t"));
    EXPECT_TRUE(executed.isEmpty());
    ds->Cancel();

    // The key itself changes: the row is found by the old value.
    ds->Edit();
    ds->FieldByName(q("id"))->SetAsLargeInt(7);
    ds->FieldByName(q("name"))->SetAsString(q("seven"));
    writeBack().PerformUpdate(ds.get(), q("t"));
    ds->Post();
    EXPECT_EQ(executed, QStringList{q("update [t] set [id] = ?, [name] = ? where [id] = ?")});
    EXPECT_EQ(tableRows(*db), q("2|'two';7|'seven'"));
    EXPECT_EQ(value("select note from t where id = 7"), q("x"));

    // The next edit finds it by the new value.
    ds->Edit();
    ds->FieldByName(q("note"))->SetAsString(q("z"));
    writeBack().PerformUpdate(ds.get(), q("t"));
    ds->Post();
    EXPECT_EQ(value("select note from t where id = 7"), q("z"));
    EXPECT_EQ(value("select note from t where id = 2"), q("y"));
}

TEST_F(WriteBackTest, NullKeyRowIsDeleted)
{
    exec("create table t(id integer, name text)");
    exec("insert into t values(null, 'nothing'), (1, 'one')");
    auto ds = dataSet({{"id", ftLargeint}, {"name", ftWideString}});
    append(*ds, {Value(), q("nothing")});
    ds->SetKeyFieldNames(q("id"));
    ds->SetOriginKeyFieldNames(q("id"));
    writeBack().PerformDelete(ds.get(), q("t"));
    EXPECT_EQ(tableRows(*db), q("1|'one'"));
}

// A 64-bit rowid whose low 32 bits are those of another row: the key must reach SQLite whole.
TEST_F(WriteBackTest, RowidAbove32BitsFindsItsOwnRow)
{
    const qint64 big = (qint64(1) << 40) + 5;
    exec("create table t(name text)");
    db->Execute(q("insert into t(rowid, name) values(?, 'big'), (5, 'small')"), {Value(big)});
    auto ds = dataSet({{"rowid", ftLargeint}, {"name", ftWideString}});
    append(*ds, {Value(big), q("big")});
    ds->SetKeyFieldNames(q("rowid"));
    ds->SetOriginKeyFieldNames(q("rowid"));
    ds->Edit();
    ds->FieldByName(q("name"))->SetAsString(q("BIG"));
    writeBack().PerformUpdate(ds.get(), q("t"));
    ds->Post();
    EXPECT_EQ(value("select name from t where rowid = 5"), q("small"));
    EXPECT_EQ(db->GetStringValue(QStringLiteral("select name from t where rowid = %1").arg(big)), q("BIG"));
    writeBack().PerformDelete(ds.get(), q("t"));
    EXPECT_EQ(value("select group_concat(rowid || '=' || name) from t"), q("5=small"));
}

// Another connection deletes (or re-keys) the row between reading and posting: the post must
// fail and change nothing, neither the file nor the record being edited.
TEST_F(WriteBackTest, RowGoneBeforePostRaisesAndChangesNothing)
{
    exec("create table t(id integer primary key, name text)");
    exec("insert into t values(1, 'one'), (2, 'two')");
    auto ds = dataSet({{"id", ftLargeint}, {"name", ftWideString}});
    append(*ds, {qint64(1), q("one")});
    append(*ds, {qint64(2), q("two")});
    ds->SetKeyFieldNames(q("id"));
    ds->SetOriginKeyFieldNames(q("id"));

    TDLSQLiteDatabase other;
    other.SetFileName(db->FileName());
    other.Open();
    other.Execute(q("delete from t where id = 1"));
    other.Execute(q("update t set id = 3 where id = 2"));
    const QString before = tableRows(*db);

    ds->SetRecNo(1);
    ds->Edit();
    ds->FieldByName(q("name"))->SetAsString(q("edited"));
    try {
        writeBack().PerformUpdate(ds.get(), q("t"));
        FAIL() << "an update of a deleted row reported success";
    } catch (const ESQLiteException &e) {
        EXPECT_TRUE(e.message().startsWith(q("The record was not found: it was changed or deleted meanwhile.")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(q("update [t] set [name] = ? where [id] = ?")));
    }
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName(q("name"))->AsString(), q("edited"));
    ds->Cancel();

    ds->SetRecNo(2);
    EXPECT_THROW(writeBack().PerformDelete(ds.get(), q("t")), ESQLiteException);
    EXPECT_EQ(tableRows(*db), before);
    EXPECT_EQ(tableRows(other), before);
    EXPECT_EQ(ds->RecordCount(), 2);
}

// An INSTEAD OF trigger does the work of a view's update, yet SQLite counts no changed row:
// that is no reason to fail.
TEST_F(WriteBackTest, ViewsWithInsteadOfTriggersAreExempt)
{
    exec("create table t(id integer primary key, name text)");
    exec("insert into t values(1, 'one')");
    exec("create view v as select id, name from t");
    exec("create trigger vu instead of update on v begin update t set name = new.name where id = old.id; end");
    exec("create trigger vd instead of delete on v begin delete from t where id = old.id; end");
    auto ds = dataSet({{"id", ftLargeint}, {"name", ftWideString}});
    append(*ds, {qint64(1), q("one")});
    ds->SetKeyFieldNames(q("id;name"));
    ds->SetOriginKeyFieldNames(q("id;name"));
    ds->Edit();
    ds->FieldByName(q("name"))->SetAsString(q("uno"));
    EXPECT_NO_THROW(writeBack().PerformUpdate(ds.get(), q("v")));
    ds->Post();
    EXPECT_EQ(tableRows(*db), q("1|'uno'"));
    EXPECT_NO_THROW(writeBack().PerformDelete(ds.get(), q("v")));
    EXPECT_EQ(tableRows(*db), QString());
}

TEST_F(WriteBackTest, InsertColumnsAndErrors)
{
    exec("create table t(id integer primary key, name text default 'dflt', ro text)");
    auto ds = dataSet({{"id", ftLargeint}, {"name", ftWideString}, {"ro", ftWideString}});
    ds->FieldByName(q("ro"))->SetReadOnly(true);
    ds->SetKeyFieldNames(q("id"));
    ds->SetOriginKeyFieldNames(q("id"));

    ds->Append();
    // No value anywhere: nothing to insert, unless NULLs are asked for.
    EXPECT_THROW(
        {
            try {
                writeBack().InsertCurrentRecord(ds.get(), q("t"), false);
            } catch (const EDatabaseError &e) {
                EXPECT_EQ(e.message(), q("Could not insert empty record"));
                throw;
            }
        },
        EDatabaseError);
    writeBack().InsertCurrentRecord(ds.get(), q("t"), true);
    EXPECT_EQ(executed.last(), q("insert into [t]([id], [name]) values(?, ?)"));
    EXPECT_EQ(tableRows(*db), q("1|NULL"));

    ds->FieldByName(q("id"))->SetAsLargeInt(5);
    writeBack().PerformInsert(ds.get(), q("t"));
    EXPECT_EQ(executed.last(), q("insert into [t]([id]) values(?)"));
    EXPECT_EQ(tableRows(*db), q("1|NULL;5|'dflt'"));
    ds->Cancel();

    // Without a key there is no row to name.
    ds->SetKeyFieldNames(QString());
    ds->SetOriginKeyFieldNames(QString());
    append(*ds, {qint64(5), q("x")});
    ds->Edit();
    ds->FieldByName(q("name"))->SetAsString(q("y"));
    EXPECT_THROW(writeBack().PerformUpdate(ds.get(), q("t")), EDatabaseError);
    ds->Cancel();
    EXPECT_THROW(writeBack().PerformDelete(ds.get(), q("t")), EDatabaseError);
    EXPECT_EQ(writeBack().GetKeyWhereClause(ds.get()), QString());
    EXPECT_EQ(writeBack().GetKeyWhereClause(nullptr), QString());

    // A key field the dataset lacks is the field lookup's error.
    ds->SetKeyFieldNames(q("nope"));
    ds->SetOriginKeyFieldNames(q("nope"));
    EXPECT_THROW(writeBack().PerformDelete(ds.get(), q("t")), EDatabaseError);
}

// Values of datasets that are not SQLite records are written the way the storage settings
// store them, so that they read back as the same dates and GUIDs.
TEST_F(WriteBackTest, PlainDatasetValuesFollowTheStorageSettings)
{
    exec("create table t(d date, dt datetime, g guid, n integer)");
    TDLMemDataSet ds;
    ds.FieldDefs().Add(q("d"), ftDate);
    ds.FieldDefs().Add(q("dt"), ftDateTime);
    ds.FieldDefs().Add(q("g"), ftGuid);
    ds.FieldDefs().Add(q("n"), ftInteger);
    ds.Open();
    const QString guid = q("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    const double day = *TryEncodeDate(2024, 2, 29);
    const double moment = day + *TryEncodeTime(13, 45, 30, 250);

    const TSQLiteStorageSettings saved = StorageSettings();
    struct Case
    {
        TTimeType time;
        TGuidType guid;
        const char *expected;
    };
    const Case cases[] = {
        {ttText, gtBlob, "'2024-02-29'|'2024-02-29 13:45:30.250'|X'5BAD8F0FCBD99F46A16570867728950E'|7"},
        {ttTextISO8601, gtText, "'2024-02-29'|'2024-02-29T13:45:30.250'|'0F8FAD5B-D9CB-469F-A165-70867728950E'|7"},
        {ttNumeric, gtTextWithBraces, "2460369.5|2.46037007326678233221e+06|'{0F8FAD5B-D9CB-469F-A165-70867728950E}'|7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.time));
        StorageSettings().DefaultTimeType = c.time;
        StorageSettings().DefaultGuidType = c.guid;
        StorageSettings().DefaultNumTimeType = ntJulianDay;
        ds.Append();
        ds.FieldByName(q("d"))->SetAsDateTime(day);
        ds.FieldByName(q("dt"))->SetAsDateTime(moment);
        ds.FieldByName(q("g"))->SetAsString(guid);
        ds.FieldByName(q("n"))->SetAsInteger(7);
        writeBack().InsertCurrentRecord(static_cast<TDataSet *>(&ds), q("t"), false);
        ds.Cancel();
        EXPECT_EQ(value("select quote(d) || '|' || quote(dt) || '|' || quote(g) || '|' || quote(n) from t"),
                  q(c.expected));
        exec("delete from t");
    }
    StorageSettings() = saved;
}

// Posting through the write-back and reading the row again: defaults and trigger values show
// in the record, a new row is found by its 64-bit rowid, and the edits after it reach that
// row and no other.
TEST_F(WriteBackTest, RoundTripsShowWhatTheTableMadeOfTheRow)
{
    exec("create table t(id integer primary key, name text default 'dflt', stamp text)");
    exec("create trigger ti after insert on t begin update t set stamp = 'ins ' || new.id where id = new.id; end");
    exec("create trigger tu after update of name on t begin update t set stamp = 'upd ' || new.name where id = new.id; end");
    const qint64 big = qint64(1) << 40;
    db->Execute(q("insert into t(id, name) values(1, 'low'), (?, 'big')"), {Value(big)});

    auto ds = dataSet({{"rowid", ftLargeint}, {"id", ftLargeint}, {"name", ftWideString}, {"stamp", ftWideString}});
    ds->FieldByName(q("rowid"))->SetReadOnly(true);
    ds->Database = db.get();
    ds->TableName = q("t");
    ds->SetKeyFieldNames(q("rowid"));
    ds->SetOriginKeyFieldNames(q("rowid"));

    // Insert: the new rowid (2^40 + 1, whose low 32 bits are those of row 1) comes back with
    // the default and the trigger's value.
    ds->Append();
    ds->FieldByName(q("stamp"))->SetAsString(q("mine"));
    ds->Post();
    EXPECT_TRUE(ds->Refreshed);
    EXPECT_EQ(ds->FieldByName(q("rowid"))->AsLargeInt(), big + 1);
    EXPECT_EQ(ds->FieldByName(q("id"))->AsLargeInt(), big + 1);
    EXPECT_EQ(ds->FieldByName(q("name"))->AsString(), q("dflt"));
    EXPECT_EQ(ds->FieldByName(q("stamp"))->AsString(), QStringLiteral("ins %1").arg(big + 1));
    EXPECT_TRUE(executed.contains(q("select [rowid] [rowid], [id] [id], [name] [name], [stamp] [stamp] from [t] where [rowid] = ?")))
        << executed.join(u'\n').toStdString();

    // Edit: the update reaches the new row only; its trigger's value shows.
    ds->Edit();
    ds->FieldByName(q("name"))->SetAsString(q("new"));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(q("stamp"))->AsString(), q("upd new"));
    EXPECT_EQ(value("select name || '/' || ifnull(stamp, '-') from t where id = 1"), q("low/ins 1"));
    EXPECT_EQ(db->GetStringValue(QStringLiteral("select name from t where id = %1").arg(big + 1)), q("new"));

    // Delete: that row goes, the others stay.
    ds->Delete();
    EXPECT_EQ(value("select group_concat(id) from t"), QStringLiteral("1,%1").arg(big));
}

// A key that the edit changes: the update finds the row by the old value, the re-read by the
// new one; a NULL key is read back with IS.
TEST_F(WriteBackTest, ReReadFollowsAChangedOrNullKey)
{
    exec("create table t(code text, name text, stamp text)");
    exec("create trigger tu after update on t begin update t set stamp = 'was ' || ifnull(old.code, 'null') where rowid = new.rowid; end");
    exec("insert into t values('a', 'one', null), (null, 'two', null)");
    auto ds = dataSet({{"code", ftWideString}, {"name", ftWideString}, {"stamp", ftWideString}});
    append(*ds, {q("a"), q("one"), Value()});
    append(*ds, {Value(), q("two"), Value()});
    ds->Database = db.get();
    ds->TableName = q("t");
    ds->SetKeyFieldNames(q("code"));
    ds->SetOriginKeyFieldNames(q("code"));

    ds->SetRecNo(1);
    ds->Edit();
    ds->FieldByName(q("code"))->SetAsString(q("b"));
    ds->Post();
    EXPECT_TRUE(ds->Refreshed);
    EXPECT_EQ(ds->FieldByName(q("stamp"))->AsString(), q("was a"));

    ds->SetRecNo(2);
    ds->Edit();
    ds->FieldByName(q("name"))->SetAsString(q("deux"));
    ds->Post();
    EXPECT_TRUE(ds->Refreshed);
    EXPECT_EQ(ds->FieldByName(q("stamp"))->AsString(), q("was null"));
    EXPECT_EQ(value("select group_concat(ifnull(code, '~') || name || stamp, ';') from t"), q("bonewas a;~deuxwas null"));
}

// The statements of the write-back stay prepared between posts: a failed post, a changed
// table and a closed and reopened connection must not leave one behind that misbehaves.
TEST_F(WriteBackTest, KeptStatementsSurviveErrorsSchemaChangesAndReopening)
{
    exec("create table t(id integer primary key, name text not null)");
    auto ds = dataSet({{"id", ftLargeint}, {"name", ftWideString}});
    ds->Append();
    ds->FieldByName(q("id"))->SetAsLargeInt(1);
    ds->FieldByName(q("name"))->SetAsString(q("one"));
    writeBack().InsertCurrentRecord(ds.get(), q("t"), false);
    EXPECT_THROW(writeBack().InsertCurrentRecord(ds.get(), q("t"), false), ESQLiteException); // same key
    ds->FieldByName(q("id"))->SetAsLargeInt(2);
    writeBack().InsertCurrentRecord(ds.get(), q("t"), false);
    EXPECT_EQ(executed.count(q("insert into [t]([id], [name]) values(?, ?)")), 3);

    exec("alter table t add column note text default 'n'");
    ds->FieldByName(q("id"))->SetAsLargeInt(3);
    writeBack().InsertCurrentRecord(ds.get(), q("t"), false);
    db->Close();
    db->Open();
    ds->FieldByName(q("id"))->SetAsLargeInt(4);
    writeBack().InsertCurrentRecord(ds.get(), q("t"), false);
    ds->Cancel();
    EXPECT_EQ(value("select group_concat(id || name || note) from t"), q("1onen,2onen,3onen,4onen"));

    // The table goes while a statement for it is kept: the next post reports it.
    exec("drop table t");
    ds->Append();
    ds->FieldByName(q("id"))->SetAsLargeInt(5);
    ds->FieldByName(q("name"))->SetAsString(q("five"));
    EXPECT_THROW(writeBack().InsertCurrentRecord(ds.get(), q("t"), false), ESQLiteException);
    exec("create table t(name text, id integer primary key)");
    writeBack().InsertCurrentRecord(ds.get(), q("t"), false);
    EXPECT_EQ(value("select group_concat(id || name) from t"), q("5five"));
}

// Posting row after row reuses the insert and the re-read of the post before: whatever makes
// their texts (the table, the fields written and where they point, the kind of key) must
// still give the text it gives when written afresh.
TEST_F(WriteBackTest, PostsInARowFollowWhatTheirTextsAreMadeOf)
{
    exec("create table t(id integer primary key, name text default 'dflt', other text default 'o')");
    exec("create table u(id integer primary key, name text default 'udflt', other text)");
    auto ds = dataSet({{"id", ftLargeint}, {"name", ftWideString}, {"other", ftWideString}});
    ds->Database = db.get();
    ds->SetKeyFieldNames(q("id"));
    ds->SetOriginKeyFieldNames(q("id"));
    struct Post
    {
        const char *table;
        const char *nameOrigin; // where the name field writes
        std::vector<Value> values;
        const char *insert;
    };
    const Post posts[] = {
        {"t", "", {qint64(1), q("a"), q("x")}, "insert into [t]([id], [name], [other]) values(?, ?, ?)"},
        {"t", "", {qint64(2), Value(), q("y")}, "insert into [t]([id], [other]) values(?, ?)"},
        {"t", "", {qint64(3), q("c"), Value()}, "insert into [t]([id], [name]) values(?, ?)"},
        {"u", "", {qint64(4), q("d"), Value()}, "insert into [u]([id], [name]) values(?, ?)"},
        {"u", "[u].[other]", {qint64(5), q("e"), Value()}, "insert into [u]([id], [other]) values(?, ?)"},
        {"t", "", {qint64(6), q("f"), q("z")}, "insert into [t]([id], [name], [other]) values(?, ?, ?)"},
    };
    for (const Post &post : posts) {
        SCOPED_TRACE(post.insert);
        ds->TableName = q(post.table);
        ds->FieldByName(q("name"))->SetOrigin(q(post.nameOrigin));
        executed.clear();
        append(*ds, post.values);
        ASSERT_FALSE(executed.isEmpty());
        EXPECT_EQ(executed.first(), q(post.insert));
        EXPECT_TRUE(ds->Refreshed);
    }
    // Each read back what its table made of it: the defaults of the columns left out.
    EXPECT_EQ(value("select group_concat(id || name || other, ',') from t"), q("1ax,2dflty,3co,6fz"));
    EXPECT_EQ(value("select group_concat(id || name || ifnull(other, '-'), ',') from u"), q("4d-,5udflte"));
    ds->FieldByName(q("name"))->SetOrigin(QString());
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName(q("name"))->AsString(), q("dflt"));

    // Keyed by its rowid, a new row is found by the rowid its insert gave it; once a column
    // takes the name "rowid", the key is that column's value, and the re-read is written anew.
    auto byRowid = dataSet({{"rowid", ftWideString}, {"id", ftLargeint}, {"name", ftWideString}});
    byRowid->Database = db.get();
    byRowid->TableName = q("t");
    byRowid->SetKeyFieldNames(q("rowid"));
    byRowid->SetOriginKeyFieldNames(q("rowid"));
    append(*byRowid, {Value(), qint64(7), Value()});
    EXPECT_TRUE(byRowid->Refreshed);
    EXPECT_EQ(byRowid->FieldByName(q("name"))->AsString(), q("dflt"));
    exec("drop table t");
    exec("create table t(rowid text, id integer primary key, name text default 'new')");
    append(*byRowid, {q("k"), qint64(8), Value()});
    EXPECT_TRUE(byRowid->Refreshed);
    EXPECT_EQ(byRowid->FieldByName(q("name"))->AsString(), q("new"));
}

TEST_F(WriteBackTest, InsertDataSetCopiesEveryRecord)
{
    exec("create table t(id integer primary key, name text)");
    auto ds = dataSet({{"id", ftLargeint}, {"name", ftWideString}});
    append(*ds, {qint64(1), q("one")});
    append(*ds, {qint64(2), Value()});
    append(*ds, {qint64(3), q("it's")});
    writeBack().InsertDataSet(ds.get(), q("t"), true);
    EXPECT_EQ(tableRows(*db), q("1|'one';2|NULL;3|'it''s'"));
}

} // namespace
