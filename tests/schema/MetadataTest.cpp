// The schema objects: what they announce and in which order, how a column rename or delete
// reaches every place that names the column, the orders by kind and by dependency, weak
// references, published members, and the generated text kept up to date.
#include "SchemaTestSupport.h"
#include "TestSupport.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.SQLGen.h"

#include <gtest/gtest.h>

using namespace vmx;
using schematest::q;

namespace {

// Records announcements and events of several objects in one sequence.
class Recorder : public QObject
{
public:
    // All objects share one handler, so the label is looked up by the sender's address. That keeps
    // the events of several objects in one list, where their order can be compared.
    void Watch(TNotifyPropertyChanged &object, const QString &label)
    {
        m_labels[&object] = label;
        object.AddObserver(TPropertyChangedEvent(this, &Recorder::changed));
    }
    void changed(QObject *sender, const QString &name) { events << m_labels.value(sender) + QLatin1Char('.') + name; }
    void renamed(QObject *, const QString &oldName, const QString &newName)
    {
        events << QStringLiteral("OnFieldRename ") + oldName + QStringLiteral("->") + newName;
    }
    void deleted(QObject *, const QString &name) { events << QStringLiteral("OnFieldDelete ") + name; }

    QStringList events;

private:
    QHash<QObject *, QString> m_labels;
};

// Builds a table whose column a is named by a unique constraint, the primary key, a foreign key,
// an index and a trigger. All but the trigger name it alone, so deleting it leaves them without
// columns.
std::unique_ptr<TSQLiteTableInfo> fourPlaces()
{
    auto table = schematest::TableFromDDL(
        q("CREATE TABLE t (a INT, c INT, UNIQUE (a), PRIMARY KEY (a), FOREIGN KEY (a) REFERENCES p (x))"));
    auto index = table->CreateIndex();
    index->SetIndexName(q("ix"));
    auto column = index->CreateIndexField();
    column->SetFieldName(q("A")); // another letter case is the same column
    index->IndexFields().AddCreated(std::move(column));
    table->Indexes().AddCreated(std::move(index));
    auto trigger = std::make_unique<TSQLiteTriggerInfo>();
    trigger->SetTriggerName(q("tr"));
    // The event comes before the columns, because a change of the event can clear them.
    trigger->SetDatabaseEvent(q("UPDATE OF"));
    // Column a stands second here, so a rename has to keep its place in the list and a deletion
    // has to leave c.
    trigger->SetColumns({q("c"), q("a")});
    trigger->SetTriggerBody(q("SELECT 1;"));
    table->Triggers().AddCreated(std::move(trigger));
    return table;
}

TEST(Metadata, RenameAndDeleteReachEveryPlaceInOrder)
{
    auto table = fourPlaces();
    Recorder rec;
    // Handlers and watchers are attached only after the table is complete, so nothing from
    // building it is recorded.
    table->SetOnFieldRename(TRenameEvent(&rec, &Recorder::renamed));
    table->SetOnFieldDelete(TDeleteEvent(&rec, &Recorder::deleted));
    rec.Watch(*table, q("table"));
    rec.Watch(*table->Fields().Items(0), q("field"));
    rec.Watch(*table->Indexes().Items(0)->IndexFields().Items(0), q("indexcolumn"));

    table->Fields().Items(0)->SetFieldName(q("b"));
    // A copy is kept because the recorder is cleared before the deletion further down.
    const QStringList renameEvents = rec.events;
    // The table's own rename event comes before every announcement. The places that name the
    // column follow, and the column announces itself after them, so whoever reacts to its change
    // finds the index already using the new name.
    EXPECT_EQ(renameEvents.first(), q("OnFieldRename a->b"));
    EXPECT_TRUE(renameEvents.indexOf(q("indexcolumn.FieldName")) < renameEvents.indexOf(q("field.FieldName")));
    EXPECT_TRUE(renameEvents.indexOf(q("table.Indexes")) < renameEvents.indexOf(q("table.Fields")));
    EXPECT_EQ(renameEvents.count(q("OnFieldRename a->b")), 1);
    // A constraint announces the list and its display text, each passed on to the table.
    EXPECT_EQ(renameEvents.count(q("table.UniqueConstraints")), 2);
    EXPECT_EQ(renameEvents.count(q("table.ForeignKeys")), 2);
    // A primary key column has no display text to announce in addition, hence one announcement
    // where the constraints above have two.
    EXPECT_EQ(renameEvents.count(q("table.PrimaryKeyColumns")), 1);
    EXPECT_EQ(renameEvents.count(q("table.Triggers")), 2);
    EXPECT_TRUE(renameEvents.contains(q("table.GeneratedSQL")));

    auto *trigger = static_cast<TSQLiteTriggerInfo *>(table->Triggers().Items(0));
    EXPECT_EQ(table->Indexes().Items(0)->IndexFieldsDisplay(), q("b"));
    EXPECT_EQ(table->UniqueConstraints().Items(0)->FieldsDisplay(), q("b"));
    EXPECT_EQ(table->ForeignKeys().Items(0)->ChildKey(), QStringList{q("b")});
    EXPECT_EQ(table->ForeignKeys().Items(0)->ParentKey(), QStringList{q("x")}); // the parent's, untouched
    EXPECT_EQ(table->PrimaryKeyColumns().Items(0)->FieldName(), q("b"));
    // The new name takes the position of the old one; the list is neither sorted nor appended to.
    EXPECT_EQ(trigger->Columns(), (QStringList{q("c"), q("b")}));

    rec.events.clear();
    table->Fields().Delete(0);
    EXPECT_EQ(rec.events.count(q("OnFieldDelete b")), 1);
    // An index or constraint naming the column goes with it: none is left without columns.
    EXPECT_EQ(table->Indexes().Count(), 0);
    EXPECT_EQ(table->UniqueConstraints().Count(), 0);
    EXPECT_EQ(table->ForeignKeys().Count(), 0);
    EXPECT_EQ(table->PrimaryKeyColumns().Count(), 0);
    // The trigger stays because c is still in its list.
    EXPECT_EQ(trigger->Columns(), QStringList{q("c")});

    // Clearing the columns deletes each, from the last to the first.
    rec.events.clear();
    // Only c is left at this point, so the new column lands at index 1 and is named there.
    table->Fields().AddCreated(table->CreateField());
    table->Fields().Items(1)->SetFieldName(q("d"));
    table->Fields().Clear();
    // Naming d was recorded as well, so the list is filtered for the deletions.
    EXPECT_EQ(rec.events.filter(q("OnFieldDelete")), (QStringList{q("OnFieldDelete d"), q("OnFieldDelete c")}));
}

TEST(Metadata, DuplicateColumnNameIsRefused)
{
    auto table = schematest::TableFromDDL(q("CREATE TABLE t (id INT, name TEXT, PRIMARY KEY (id))"));
    TBaseFieldInfo *name = table->Fields().Items(1);
    // ID collides with id because letter case does not count. The refusal has to come before
    // anything is changed: the column keeps its name and the primary key still points at id.
    EXPECT_EQ(testing_support::exceptionMessage([&] { name->SetFieldName(q("ID")); }), q("Duplicate column names: ID"));
    EXPECT_EQ(name->FieldName(), q("name"));
    EXPECT_EQ(table->PrimaryKeyColumns().Items(0)->FieldName(), q("id"));
    // Its own name in another letter case is no collision.
    table->Fields().Items(0)->SetFieldName(q("Id"));
    EXPECT_EQ(table->PrimaryKeyColumns().Items(0)->FieldName(), q("Id"));

    // A column dialog's copy takes every name as it is typed, another column's too; the name
    // is judged when the dialog's OK writes the copy back to its column. A copy that joined the
    // list is a column of its own.
    std::unique_ptr<QObject> copy = vmx::CloneObject(name);
    auto *edited = qobject_cast<TBaseFieldInfo *>(copy.get());
    ASSERT_NE(edited, nullptr);
    // The column moves on to title while the copy still says name, so the two differ from here on.
    name->SetFieldName(q("title"));
    for (const char *typed : {"caption", "TITLE", "name", "i", "id", "id2"})
        EXPECT_NO_THROW(edited->SetFieldName(q(typed))) << typed;
    // The last name typed was id2, which no other column has, so copying back succeeds.
    EXPECT_NO_THROW(vmx::CopyObjectProperties(edited, name));
    EXPECT_EQ(name->FieldName(), q("id2"));
    // The copy accepts ID, but writing it back runs the column's own check against Id and fails.
    // The copy routine reports this in its own words, naming class and property, and the column
    // keeps id2.
    edited->SetFieldName(q("ID"));
    // The dialog's OK shows the column's own reason ("Duplicate column names: ID").
    EXPECT_EQ(testing_support::exceptionMessage([&] { vmx::CopyObjectProperties(edited, name); }),
              q("Can not copy property TSQLiteFieldInfo.FieldName"));
    EXPECT_EQ(name->FieldName(), q("id2"));
    EXPECT_NO_THROW(vmx::CopyObjectProperties(name, edited)) << "Cancel puts the column's name back";
    EXPECT_EQ(edited->FieldName(), q("id2"));
    // Both carry the name title when the copy joins the list, which takes it without complaint.
    // The pointer edited stays valid, because the list now owns the same object.
    name->SetFieldName(q("title"));
    vmx::CopyObjectProperties(name, edited);
    table->Fields().AddCreated(std::move(copy));
    // The step through other matters. Coming from title, TITLE would be the column's own name in
    // another letter case and would pass; coming from other, it collides with the first column.
    EXPECT_EQ(testing_support::exceptionMessage([&] { edited->SetFieldName(q("other")); edited->SetFieldName(q("TITLE")); }),
              q("Duplicate column names: TITLE"));
}

TEST(Metadata, SettersAnnounceOnlyRealChanges)
{
    TSQLiteFieldInfo field;
    Recorder rec;
    rec.Watch(field, q("f"));
    // The second call sets the value already there and stays silent. The two display properties
    // set after it announce nothing even though their values change, so one event remains.
    field.SetSQLType(q("DECIMAL"));
    field.SetSQLType(q("DECIMAL"));
    field.SetPKDisplay(true);
    field.SetFKDisplay(q("p.id"));
    EXPECT_EQ(rec.events, QStringList{q("f.SQLType")});

    // Scale counts only together with a size: an empty size with scale 2 gives plain DECIMAL. A
    // size of 0 is still a size and gives DECIMAL(0), so the test for absence is the empty text
    // and not the number zero.
    const struct
    {
        const char *size;
        const char *scale;
        const char *full;
    } types[] = {{"10", "2", "DECIMAL(10, 2)"}, {"", "2", "DECIMAL"}, {"0", "", "DECIMAL(0)"}};
    for (const auto &t : types) {
        field.SetSize(q(t.size));
        field.SetScale(q(t.scale));
        EXPECT_EQ(field.FullSQLType(), q(t.full));
    }
}

TEST(Metadata, LookupsAndOrderByKindAndName)
{
    auto table = schematest::TableFromDDL(q("CREATE TABLE t ([Order Id] INT, other INT)"));
    // The lookup takes the bare name without brackets and ignores letter case; an unknown name
    // gives null.
    EXPECT_EQ(table->FieldByName(q("order id")), table->Fields().Items(0));
    EXPECT_EQ(table->FieldByName(q("none")), nullptr);

    // Kind is compared before name: virtual tables, then tables, then views. So the virtual table
    // z sorts before the table a, and the table b before the view a. Within a kind, brackets and
    // ASCII letter case do not count, which makes [B] equal to b.
    TSQLiteTableInfo b, bracketB, a;
    b.SetTableName(q("b"));
    bracketB.SetTableName(q("[B]"));
    a.SetTableName(q("a"));
    TSQLiteViewInfo viewA;
    viewA.SetViewName(q("a"));
    TSQLiteVirtualTableInfo virtualZ;
    virtualZ.SetTableName(q("z"));
    EXPECT_LT(CompareMetadataItems(&b, &viewA), 0);
    EXPECT_GT(CompareMetadataItems(&bracketB, &a), 0);
    EXPECT_EQ(CompareMetadataItems(&bracketB, &b), 0);
    EXPECT_LT(CompareMetadataItems(&virtualZ, &a), 0);
    // Unicode letters have no case for SQL names.
    TSQLiteTableInfo upper, lower;
    upper.SetTableName(q("Ä"));
    lower.SetTableName(q("ä"));
    // SQLite folds only the ASCII letters, so these two are different tables and must not compare
    // as equal.
    EXPECT_NE(CompareMetadataItems(&upper, &lower), 0);
}

TEST(Metadata, DependencySortPutsReferencedObjectsFirst)
{
    std::vector<std::unique_ptr<TMetadataBaseItem>> owned;
    // Sets the name while the concrete type is still known, then hands back a base pointer. That
    // pointer survives the growth of the vector, because only the owning pointers move and not the
    // objects.
    auto make = [&](auto object, const char *name) {
        object->SetTableName(q(name));
        owned.push_back(std::move(object));
        return owned.back().get();
    };
    TMetadataBaseItem *orders = make(std::make_unique<TSQLiteTableInfo>(), "orders");
    TMetadataBaseItem *customers = make(std::make_unique<TSQLiteTableInfo>(), "customers");
    TMetadataBaseItem *audit = make(std::make_unique<TSQLiteTableInfo>(), "audit");
    TMetadataBaseItem *fts = make(std::make_unique<TSQLiteVirtualTableInfo>(), "zdocs");
    // The chain runs from orders over customers to zdocs, so these three must come out in the
    // reverse order. The reference of audit to itself must neither hold it back nor count as a
    // cycle.
    orders->References().Add(customers);
    customers->References().Add(fts);
    audit->References().Add(audit); // a self reference is no dependency

    // Created with false, the list does not own its items; the vector does, and it is declared
    // first so that it outlives the list.
    TVmxObjectList<TMetadataBaseItem> list(false);
    for (TMetadataBaseItem *item : {orders, audit, customers, fts})
        list.Add(item);
    EXPECT_TRUE(SortMetadataItems(list));
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Items(i)->Name();
    EXPECT_EQ(names, (QStringList{q("zdocs"), q("audit"), q("customers"), q("orders")}));

    // A cycle: every object still comes out once, and the sort says it could not settle.
    customers->References().Add(orders);
    EXPECT_FALSE(SortMetadataItems(list));
    names.clear();
    for (int i = 0; i < list.Count(); ++i)
        names << list.Items(i)->Name();
    EXPECT_EQ(names, (QStringList{q("zdocs"), q("audit"), q("customers"), q("orders")}));

    TVmxObjectList<TMetadataBaseItem> empty(false);
    // An empty list also gives false, so false alone does not prove a cycle.
    EXPECT_FALSE(SortMetadataItems(empty));
}

TEST(Metadata, ReferencesAndOwnersDoNotOutliveTheirObjects)
{
    TSQLiteTableInfo orders;
    Recorder rec;
    rec.Watch(orders, q("orders"));
    auto customers = std::make_unique<TSQLiteTableInfo>();
    // The same object may be referenced twice, and each entry counts on its own.
    orders.References().Add(customers.get());
    orders.References().Add(customers.get());
    EXPECT_TRUE(MetadataItemReferences(&orders, customers.get()));
    rec.events.clear();
    // Destroying the referenced table removes both entries from the list, and each removal is
    // announced, so the list holds no dangling pointer.
    customers.reset();
    EXPECT_EQ(orders.References().Count(), 0);
    EXPECT_EQ(rec.events, (QStringList{q("orders.References"), q("orders.References")}));

    auto owner = std::make_unique<TSQLiteTableInfo>();
    owner->Fields().AddCreated(owner->CreateField());
    // The clone is held outside the table and therefore outlives it. Its owner pointer must turn
    // null when the table goes, instead of pointing at freed memory.
    std::unique_ptr<TBaseFieldInfo> clone = CloneObject(owner->Fields().Items(0));
    EXPECT_EQ(clone->Owner(), owner.get());
    owner.reset();
    EXPECT_EQ(clone->Owner(), nullptr);
}

TEST(Metadata, PublishedPropertiesInDeclarationOrder)
{
    // Joins the names into one string, so that a property added, dropped or moved shows up as a
    // difference.
    auto names = [](const QMetaObject *meta) {
        QStringList result;
        for (const QMetaProperty &p : PublishedProperties(meta))
            result << QString::fromLatin1(p.name());
        return result.join(QLatin1Char(','));
    };
    EXPECT_EQ(names(&TSQLiteFieldInfo::staticMetaObject),
              q("FieldName,SQLType,Size,Precision,Scale,PKDisplay,DefaultValue,NotNull,NotNullConstraintName,"
                "NotNullConflictClause,Unique,UniqueConstraintName,UniqueConflictClause,CollateConstraintName,"
                "CollateValue,DefaultConstraintName,GeneratedConstraintName,GeneratedExpr,GeneratedStorage,FKDisplay"));
    EXPECT_EQ(names(&TSQLiteTableInfo::staticMetaObject),
              q("Fields,Indexes,TableName,Triggers,IsTemporary,ForeignKeys,UniqueConstraints,CheckConstraints,"
                "PrimaryKeyConstraintName,PrimaryKeyConflictClause,PrimaryKeyColumns,GeneratedSQL,ChangeScript,"
                "WithoutRowID,Strict"));
    EXPECT_EQ(names(&TSQLiteForeignKeyInfo::staticMetaObject),
              q("ConstraintName,ParentTableName,ChildKey,ParentKey,ChildKeyDisplay,ParentKeyDisplay,OnDeleteAction,"
                "OnUpdateAction,MatchIdentifier,Deferrable,Initially"));
    EXPECT_EQ(names(&TSQLiteViewInfo::staticMetaObject),
              q("ViewName,IsTemporary,Fields,Columns,ColumnsDisplay,AsClause,Triggers,GeneratedSQL,ChangeScript"));
    EXPECT_EQ(names(&TSQLiteTriggerInfo::staticMetaObject),
              q("TriggerName,IsTemporary,Columns,ColumnsDisplay,TriggerBody,WhenClause,DatabaseEvent,TriggerAction,"
                "WhenExpression"));
    EXPECT_EQ(names(&TSQLiteVirtualTableInfo::staticMetaObject),
              q("TableName,ModuleName,ModuleArguments,GeneratedSQL,ChangeScript,ChangeScript1,ChangeScript2,OldTableName"));
    EXPECT_EQ(names(&TSQLiteIndexInfo::staticMetaObject), q("IndexName,IndexFields,IndexFieldsDisplay,Where,Unique"));
    // Classes are found by name without regard to letter case.
    EXPECT_EQ(FindClass(q("tsqliteindexfieldinfo")), &TSQLiteIndexFieldInfo::staticMetaObject);
}

TEST(Metadata, DependentPropertiesFollowTheirMaster)
{
    // An index column is either a plain column or an expression, and setting one clears the other.
    // Clearing the expression is not setting one, so the name b survives the last call.
    TSQLiteIndexFieldInfo column;
    column.SetFieldName(q("a"));
    column.SetExpression(q("a + 1"));
    EXPECT_EQ(column.FieldName(), QString());
    column.SetFieldName(q("b"));
    EXPECT_EQ(column.Expression(), QString());
    column.SetExpression(QString());
    EXPECT_EQ(column.FieldName(), q("b"));

    TSQLiteTriggerInfo trigger;
    trigger.SetDatabaseEvent(q("UPDATE OF"));
    trigger.SetColumns({q("a")});
    // The same event in another letter case is no change, so the columns stay. INSERT has no
    // column list in SQLite, and switching to it empties the columns.
    trigger.SetDatabaseEvent(q("update of"));
    EXPECT_EQ(trigger.Columns(), QStringList{q("a")});
    trigger.SetDatabaseEvent(q("INSERT"));
    EXPECT_TRUE(trigger.Columns().isEmpty());

    TSQLiteForeignKeyInfo key;
    key.SetParentTableName(q("p"));
    key.SetParentKey({q("id"), q("my col")});
    // Only a name that needs quoting gets brackets: my col has a space in it, id does not.
    EXPECT_EQ(key.ParentKeyDisplay(), q("id, [my col]"));
    // The key columns belong to the former parent table, so naming another parent drops them.
    key.SetParentTableName(q("q"));
    EXPECT_TRUE(key.ParentKey().isEmpty());
}

TEST(Metadata, GeneratedTextIsComputedOnceAtTheOutermostEndUpdate)
{
    TSQLiteTableInfo table;
    Recorder rec;
    rec.Watch(table, q("t"));
    // Updates nest, and the text is generated only when the count of open ones returns to zero.
    table.BeginUpdate();
    table.BeginUpdate();
    table.SetTableName(q("t"));
    // Ten columns without a name stand in the list together until the next loop names them, so an
    // empty name must not count as a duplicate.
    for (int i = 0; i < 10; ++i)
        table.Fields().AddCreated(table.CreateField());
    for (int i = 0; i < 10; ++i)
        table.Fields().Items(i)->SetFieldName(QStringLiteral("c%1").arg(i));
    // One update is still open here. Nothing is announced, and reading the property yields the old
    // text, still empty, instead of forcing the generation.
    table.EndUpdate();
    EXPECT_EQ(rec.events.count(q("t.GeneratedSQL")), 0);
    EXPECT_EQ(table.GeneratedSQL(), QString());
    table.EndUpdate();
    EXPECT_EQ(rec.events.count(q("t.GeneratedSQL")), 1);
    EXPECT_EQ(table.GeneratedSQL(), TableGeneratedSQL(table));

    rec.events.clear();
    // An update in which nothing changed generates and announces nothing. The extra EndUpdate
    // after it must not push the count below zero, or the change further down would no longer
    // regenerate at once.
    table.BeginUpdate();
    table.EndUpdate();
    table.EndUpdate(); // unmatched: nothing
    EXPECT_TRUE(rec.events.isEmpty());

    // Outside an update every change regenerates, and a column's own change reaches the table.
    static_cast<TSQLiteFieldInfo *>(table.Fields().Items(0))->SetCollateValue(q("NOCASE"));
    // The table passes on the column's change first, then announces the regenerated text, and each
    // of them once.
    EXPECT_EQ(rec.events, (QStringList{q("t.Fields"), q("t.GeneratedSQL")}));
    EXPECT_TRUE(table.GeneratedSQL().contains(q("[c0] COLLATE NOCASE")));
}

// Nobody watching: changes leave the text to the next read, which must still see every one
// of them; a watcher added later is told of the next change, and the owner is not a change.
TEST(Metadata, GeneratedTextOfAnUnwatchedObjectFollowsEveryChange)
{
    TSQLiteTableInfo table;
    table.SetTableName(q("t"));
    table.Fields().AddCreated(table.CreateField());
    table.Fields().Items(0)->SetFieldName(q("a"));
    // The read itself brings the text up to date, since no announcement has done so before.
    EXPECT_EQ(table.GeneratedSQL(), TableGeneratedSQL(table));
    EXPECT_TRUE(table.GeneratedSQL().contains(q("[a]"))) << qPrintable(table.GeneratedSQL());

    // This rename is still waiting for a read when the watcher joins. It is not reported late:
    // setting the owner announces the owner alone.
    table.Fields().Items(0)->SetFieldName(q("b"));
    Recorder rec;
    rec.Watch(table, q("t"));
    QObject owner;
    table.SetOwner(&owner);
    EXPECT_EQ(rec.events, QStringList{q("t.Owner")});
    // One announcement covers both the pending rename and this change, and the text must show
    // both: the name b and the collation.
    static_cast<TSQLiteFieldInfo *>(table.Fields().Items(0))->SetCollateValue(q("NOCASE"));
    EXPECT_EQ(rec.events.count(q("t.GeneratedSQL")), 1);
    EXPECT_TRUE(table.GeneratedSQL().contains(q("[b] COLLATE NOCASE"))) << qPrintable(table.GeneratedSQL());

    // Views follow the same rule: unwatched, their text is computed on reading.
    TSQLiteViewInfo view;
    view.SetViewName(q("v"));
    view.SetAsClause(q("SELECT 1"));
    EXPECT_EQ(view.GeneratedSQL(), ViewGeneratedSQL(view));
    EXPECT_TRUE(view.GeneratedSQL().contains(q("SELECT 1")));
}

TEST(Metadata, DDLTextOfATableWithAnIndex)
{
    TSQLiteTableInfo table;
    // DDL is put together from the SQL texts set on the table and its indexes, not generated from
    // the fields, which are empty here.
    table.SetSQL(q("CREATE TABLE t (a)"));
    auto index = table.CreateIndex();
    index->SetSQL(q("CREATE INDEX i ON t (a)"));
    table.Indexes().AddCreated(std::move(index));
    table.RefreshDDL();
    // A semicolon follows each statement, a blank line separates them, and a single line break
    // ends the text.
    EXPECT_EQ(table.DDL(), q("CREATE TABLE t (a);\r\n\r\nCREATE INDEX i ON t (a);\r\n"));
}

} // namespace
