// The designers' editor contexts over a real database: where an item's table and database are
// found, what the pick lists of the nested dialogs offer, and what keeps a table from applying.
#include "CoreTestSupport.h"
#include "Taviro.EditorContexts.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"

#include <gtest/gtest.h>

using namespace taviro;
using namespace vmx;

namespace {

// Asks the description the context gives for the item's class for the items of one row, as
// the object editor does when the row's list drops down.
QStringList itemsOf(IObjectEditorContext &context, QObject *item, const char *row)
{
    // The context is asked by class, not by instance, so the item reaches the supplier only in the
    // Invoke call below. A null answer is reported as a list of its own, which no expected list
    // can match by accident.
    std::unique_ptr<TObjectViewModel> description = context.CreateViewModel(item->metaObject());
    EXPECT_NE(description, nullptr) << item->metaObject()->className();
    if (!description)
        return {QStringLiteral("<no description>")};
    TProperty *property = description->GetPropertyByName(QLatin1String(row));
    EXPECT_NE(property, nullptr) << row;
    // The list goes in holding one stale entry, so a supplier that appends instead of replacing
    // fails the comparison. It also keeps three results apart: an empty list means a supplier ran
    // and had nothing to offer, while a missing description or supplier comes back as a text in
    // angle brackets.
    QStringList items{QStringLiteral("<left over>")};
    if (!property || !property->OnGetItems().Invoke(description.get(), item, items))
        return {QStringLiteral("<no supplier>")};
    return items;
}

// The new item is handed to the list and the tests never delete it. The returned pointer is for
// further set-up and must not be used after the list's owner is gone.
template <class T>
T *addTo(TVmxObjectList<T> &list)
{
    auto *item = new T;
    list.Add(item);
    return item;
}

TSQLiteFieldInfo *addColumn(TSQLiteTableInfo &table, const QString &name)
{
    auto *field = new TSQLiteFieldInfo;
    field->SetFieldName(name);
    table.Fields().Add(field);
    return field;
}

// A bare name such as "orders" is looked up in main and "archive.invoices" in the attached schema.
// EXPECT does not stop the test, so a name that is not found, or a table of another class, reaches
// the caller as null.
TSQLiteTableInfo *tableOf(TDLSQLiteMetadata &meta, const QString &name)
{
    TBaseTableInfo *found = meta.FindTable(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return qobject_cast<TSQLiteTableInfo *>(found);
}

// A main schema and an attached one that holds a table of the same name as one in main.
struct EditorContexts : testing::Test
{
    // The two customers tables share no column name: main's has id and name, the archive's has
    // code, region and since. A column list therefore shows by itself which schema a parent name
    // was resolved in.
    EditorContexts()
        : db(QStringLiteral("create table customers(id integer primary key, name text);"
                            "create table orders(id integer primary key, customer integer references customers(id));"
                            "create view big_orders as select id, customer from orders;"))
    {
        const QString archive = db.dir.file(QStringLiteral("archive.db"));
        MakeDatabase(archive, {QStringLiteral("create table customers(code text primary key, region text, since text)"),
                               QStringLiteral("create table invoices(id integer primary key, customer text)")});
        // The metadata object already exists when the archive is attached, so it is refreshed
        // afterwards to take in the attached tables. Only then is it given to the context as the
        // current one.
        db.db->Attach(archive, QStringLiteral("archive"), {});
        db.meta->Refresh();
        context->SetCurrentMetadata(db.meta.get());
    }

    // The context is given a plain pointer to this object's metadata. Members are destroyed in
    // reverse order, so declaring the database first keeps it alive longer than the fixture's hold
    // on the context.
    OpenDatabase db;
    std::shared_ptr<TSQLiteTableEditorContext> context = std::make_shared<TSQLiteTableEditorContext>();
};

TEST_F(EditorContexts, ANewTableFindsItsDatabaseThroughTheCurrentOne)
{
    TSQLiteTableInfo table; // not in the database yet: no owner
    TSQLiteFieldInfo *column = addColumn(table, QStringLiteral("id"));
    TSQLiteForeignKeyInfo *key = addTo(table.ForeignKeys());

    // FindOwner climbs from the item to the nearest owner of the class asked for. The chain ends
    // at the unowned table, so the metadata in the next check can come only from
    // SetCurrentMetadata.
    EXPECT_EQ(context->FindOwner(column, &TSQLiteTableInfo::staticMetaObject), &table);
    EXPECT_EQ(context->FindOwner(key, &TDLSQLiteMetadata::staticMetaObject), db.meta.get());
    EXPECT_EQ(itemsOf(*context, key, "ParentTableName"), (QStringList{"customers", "orders", "sqlite_master"}))
        << "main's tables only, the attached ones being of another schema";
    // The two key lists read different tables: ParentKey follows the parent name just set and
    // gives the columns of main's customers, while ChildKey gives the columns of the table being
    // designed, which has only id.
    key->SetParentTableName(QStringLiteral("customers"));
    EXPECT_EQ(itemsOf(*context, key, "ParentKey"), (QStringList{"id", "name"}));
    EXPECT_EQ(itemsOf(*context, key, "ChildKey"), QStringList{"id"});
    EXPECT_EQ(itemsOf(*context, column, "CollateValue"), (QStringList{"", "BINARY", "NOCASE", "RTRIM"}))
        << "the connection's collations";

    // The key still names customers as its parent here. Without a database the suppliers still run
    // and empty the list, so the dialog gets no choices rather than stale ones.
    context->SetCurrentMetadata(nullptr);
    EXPECT_EQ(context->FindOwner(key, &TDLSQLiteMetadata::staticMetaObject), nullptr);
    EXPECT_EQ(itemsOf(*context, key, "ParentTableName"), QStringList());
    EXPECT_EQ(itemsOf(*context, key, "ParentKey"), QStringList());
}

TEST_F(EditorContexts, AForeignKeyOfAnAttachedTableKeepsToItsSchema)
{
    // The designer edits a copy, which keeps the table's owner.
    const std::unique_ptr<TSQLiteTableInfo> copy = CloneObject(tableOf(*db.meta, QStringLiteral("archive.invoices")));
    // The owner is checked directly because the lists below might not reveal its loss: a table
    // without an owner can still reach this same metadata as the current one.
    ASSERT_EQ(copy->Owner(), db.meta.get());
    TSQLiteForeignKeyInfo *key = addTo(copy->ForeignKeys());
    EXPECT_EQ(itemsOf(*context, key, "ParentTableName"), (QStringList{"customers", "invoices", "sqlite_master"}));

    // A bare parent name is read in the child's schema, as SQLite reads it: not main's table.
    key->SetParentTableName(QStringLiteral("customers"));
    EXPECT_EQ(itemsOf(*context, key, "ParentKey"), (QStringList{"code", "region", "since"}));
    // This key is never added to the field; setting its owner is enough for the climb from key to
    // field to table. Field counts from zero, so Field(1) of invoices is customer. The key is
    // declared after the copy and so is destroyed before it.
    TSQLiteColumnForeignKeyInfo columnKey;
    columnKey.SetOwner(copy->Field(1));
    columnKey.SetParentTableName(QStringLiteral("customers"));
    EXPECT_EQ(itemsOf(*context, &columnKey, "ParentTableName"), (QStringList{"customers", "invoices", "sqlite_master"}));
    EXPECT_EQ(itemsOf(*context, &columnKey, "ParentColumn"), (QStringList{"code", "region", "since"}));
    columnKey.SetParentTableName(QStringLiteral("nowhere"));
    EXPECT_EQ(itemsOf(*context, &columnKey, "ParentColumn"), QStringList{""}) << "one empty choice";
}

TEST_F(EditorContexts, TypesComeFromTheConnectionOrElseFromTheSettings)
{
    TDLTypeMappings mappings;
    for (const char *name : {"zeta", "Alpha", "beta"})
        mappings.AppendTypeMapping(QLatin1String(name), ftString);
    // The names are appended as zeta, Alpha, beta and offered as Alpha, beta, zeta, so the context
    // sorts them and does not keep the order of the mappings.
    db.db->SetTypeMappings(mappings);
    TSQLiteTableInfo table;
    TSQLiteFieldInfo *column = addColumn(table, QStringLiteral("id"));
    EXPECT_EQ(itemsOf(*context, column, "SQLType"), (QStringList{"Alpha", "beta", "zeta"}));

    // This is a reference to the settings the whole process shares. The test saves a copy,
    // replaces the content and restores it before comparing, so that later tests find the list as
    // it was.
    TDLTypeMappingsExt &setting = *GetSettings().GetTypeMappings();
    TDLTypeMappingsExt kept;
    kept.Assign(setting);
    setting.Clear();
    setting.AddTypeMapping(QStringLiteral("Text"), ftWideString);
    setting.AddTypeMapping(QStringLiteral("blob"), ftBlob);
    // The column's table has no owner either, so clearing the current metadata leaves no
    // connection to ask. Types then come from the settings, upper-cased and sorted: Text and blob
    // become BLOB, TEXT. The collations shrink to a fixed list without RTRIM, which the live
    // connection did offer.
    context->SetCurrentMetadata(nullptr);
    const QStringList fromSettings = itemsOf(*context, column, "SQLType");
    setting.Assign(kept);
    EXPECT_EQ(fromSettings, (QStringList{"BLOB", "TEXT"}));
    EXPECT_EQ(itemsOf(*context, column, "CollateValue"), (QStringList{"", "BINARY", "NOCASE"}));
}

TEST_F(EditorContexts, KeyColumnsListTheirTablesColumns)
{
    const std::unique_ptr<TSQLiteTableInfo> copy = CloneObject(tableOf(*db.meta, QStringLiteral("orders")));
    TSQLitePrimaryKeyFieldInfo *primary = addTo(copy->PrimaryKeyColumns());
    // Columns keep the table's own order, id before customer, unlike the type and table lists,
    // which are sorted. The index column below has the table as its direct owner, with no index
    // between them, and still finds the same columns.
    EXPECT_EQ(itemsOf(*context, primary, "FieldName"), (QStringList{"id", "customer"}));
    EXPECT_EQ(itemsOf(*context, primary, "Collate").first(), QString());
    TSQLiteIndexFieldInfo column;
    column.SetOwner(copy.get());
    EXPECT_EQ(itemsOf(*context, &column, "FieldName"), (QStringList{"id", "customer"}));
}

TEST_F(EditorContexts, TriggerColumnsFollowTheEventInTablesAndNotInViews)
{
    const std::unique_ptr<TSQLiteTableInfo> copy = CloneObject(tableOf(*db.meta, QStringLiteral("orders")));
    auto *trigger = new TSQLiteTriggerInfo;
    copy->Triggers().Add(trigger);
    // A plain UPDATE takes no column list, so nothing is offered; only UPDATE OF does. The second
    // event is written in lower case to show that the comparison ignores case.
    trigger->SetDatabaseEvent(QStringLiteral("UPDATE"));
    EXPECT_EQ(itemsOf(*context, trigger, "Columns"), QStringList());
    trigger->SetDatabaseEvent(QStringLiteral("update of"));
    EXPECT_EQ(itemsOf(*context, trigger, "Columns"), (QStringList{"id", "customer"}));

    // This context gets no current metadata, so the view's columns can be found only through the
    // trigger's owner. They are offered even for DELETE, an event that gives a table's trigger no
    // columns.
    TSQLiteViewEditorContext viewContext;
    TBaseViewInfo *view = db.meta->FindView(QStringLiteral("big_orders"));
    ASSERT_NE(view, nullptr);
    TSQLiteTriggerInfo viewTrigger;
    viewTrigger.SetOwner(view);
    viewTrigger.SetDatabaseEvent(QStringLiteral("DELETE"));
    EXPECT_EQ(itemsOf(viewContext, &viewTrigger, "Columns"), (QStringList{"id", "customer"}));

    TSQLiteVirtualTableEditorContext virtualContext;
    // The trigger's description exists here too, but its Columns row has no supplier, which is
    // different from a supplier that returns an empty list.
    std::unique_ptr<TObjectViewModel> plain = virtualContext.CreateViewModel(&TSQLiteTriggerInfo::staticMetaObject);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->GetPropertyByName(QStringLiteral("Columns"))->OnGetItems().Assigned());
}

TEST(EditorContextDescriptions, OnlyTheNestedItemsGetDescriptionsOfTheContext)
{
    TSQLiteTableEditorContext table;
    TSQLiteViewEditorContext view;
    TSQLiteVirtualTableEditorContext virtualTable;
    for (const QMetaObject *own :
         {&TSQLiteForeignKeyInfo::staticMetaObject, &TSQLiteColumnForeignKeyInfo::staticMetaObject,
          &TSQLiteTriggerInfo::staticMetaObject, &TSQLiteFieldInfo::staticMetaObject,
          &TSQLiteIndexFieldInfo::staticMetaObject, &TSQLitePrimaryKeyFieldInfo::staticMetaObject}) {
        // Each class must get a description built for exactly that class, so a description of a
        // base class or of a sibling would fail the second check.
        std::unique_ptr<TObjectViewModel> description = table.CreateViewModel(own);
        ASSERT_NE(description, nullptr) << own->className();
        EXPECT_EQ(description->SourceClassType(), own);
    }
    // Null is the expected answer for these classes, not a failure: it says that the context has
    // no description of its own to put in place of the registered one.
    for (const QMetaObject *registered :
         {&TSQLiteTableInfo::staticMetaObject, &TSQLiteIndexInfo::staticMetaObject,
          &TSQLiteUniqueConstraintInfo::staticMetaObject, &TSQLiteCheckConstraintInfo::staticMetaObject}) {
        EXPECT_EQ(table.CreateViewModel(registered), nullptr) << registered->className();
        EXPECT_EQ(view.CreateViewModel(registered), nullptr) << registered->className();
        EXPECT_EQ(virtualTable.CreateViewModel(registered), nullptr) << registered->className();
    }
    EXPECT_EQ(view.CreateViewModel(&TSQLiteFieldInfo::staticMetaObject), nullptr);
    // The list type is spelled out because the three pointers have different types, from which the
    // compiler cannot deduce a common element type.
    for (IObjectEditorContext *context : std::initializer_list<IObjectEditorContext *>{&table, &view, &virtualTable})
        EXPECT_EQ(context->GetValidatorRows(), 2);
}

TEST(TableValidation, NamesColumnsThatSQLiteTakesForTheSame)
{
    // Each name is reported once, in its first spelling and in order of first appearance. For x,
    // Y, y, X, z the repeat of Y is met before that of x, yet x is named first because it stands
    // first. Three spellings of a still give one message.
    const struct
    {
        QStringList columns;
        QStringList messages;
    } cases[] = {
        {{}, {"No declared columns."}},
        {{"a", "b"}, {}},
        {{"a", "A", "a"}, {"Duplicate column names: a"}},
        {{"x", "Y", "y", "X", "z"}, {"Duplicate column names: x", "Duplicate column names: Y"}},
        // SQLite folds ASCII letters only.
        {{QStringLiteral("é"), QStringLiteral("É")}, {}},
        {{"Straße", "STRASSE"}, {}},
    };
    TSQLiteTableEditorContext context;
    for (const auto &c : cases) {
        TSQLiteTableInfo table;
        for (const QString &name : c.columns)
            addColumn(table, name);
        // The earlier message must be gone afterwards, even for a table without errors, so
        // Validate replaces the list and does not add to it. IsValid has to agree with an empty
        // list.
        QStringList errors{QStringLiteral("an earlier message")};
        context.Validate(&table, errors);
        EXPECT_EQ(errors, c.messages) << c.columns.join(u',').toStdString();
        EXPECT_EQ(context.IsValid(&table), c.messages.isEmpty());
    }

    TSQLitePrimaryKeyFieldInfo column;
    QStringList errors{QStringLiteral("an earlier message")};
    context.Validate(&column, errors);
    EXPECT_EQ(errors, QStringList()) << "anything but a table has nothing to say";
    TSQLiteTableInfo empty;
    TSQLiteViewEditorContext view;
    // The assignment yields the same list by reference, so the check below sees what Validate did
    // to it. The view's context leaves the message alone and does not complain about the missing
    // columns, as the table's context would.
    view.Validate(&empty, errors = {QStringLiteral("kept")});
    EXPECT_EQ(errors, QStringList{"kept"});
}

} // namespace
