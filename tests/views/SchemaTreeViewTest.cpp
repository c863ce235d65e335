// The schema tree of the main window over the real data source and real files: what it shows,
// expansion kept by path across rebuilds, the selection handed over, row counts arriving from
// the background counter, and the tree staying usable when an icon is missing.
#include "Taviro.SchemaTree.h"

#include "Taviro.MetadataList.h"
#include "Taviro.TreeViewAdapterSQLiteMetadata.h"
#include "TestSupport.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using taviro::TTaviroSchemaTree;
using testing_support::waitUntil;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

void makeDatabase(const QString &file, const QStringList &statements)
{
    vmx::TSQLite3Driver *driver = vmx::SQLite3Driver();
    if (!driver->DriverLoaded()) {
        ASSERT_TRUE(driver->sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
    }
    vmx::TDLSQLiteDatabase db;
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
    for (const QString &sql : statements)
        db.Execute(sql);
}

// Records the tree's property notices in order.
class Notices : public QObject
{
public:
    explicit Notices(TTaviroSchemaTree &tree) : m_tree(tree)
    {
        tree.AddObserver(vmx::TPropertyChangedEvent(this, &Notices::changed));
    }
    ~Notices() override { m_tree.RemoveObserver(vmx::TPropertyChangedEvent(this, &Notices::changed)); }
    QStringList names;

private:
    void changed(QObject *, const QString &name) { names << name; }
    TTaviroSchemaTree &m_tree;
};

struct Fixture
{
    Fixture()
    {
        makeDatabase(dir.file(q("aux.db")), {q("create table a2(k)")});
        makeDatabase(dir.file(q("main.db")),
                     {q("create table t(id integer primary key, name text)"), q("create index t_name on t(name)"),
                      q("create table \"my t\"(x)"), q("create view v as select id from t"),
                      q("create virtual table docs using fts5(body)"),
                      q("insert into t(name) values ('a'), ('b'), ('c')")});
        adapter.SetMetadataList(&list);
        list.OpenDatabase(dir.file(q("main.db")), q("maindb"), false, {});
        db = list.FindAlias(q("maindb"));
        list.Database(db)->Attach(dir.file(q("aux.db")), q("aux"), {});
        db->Refresh();
        tree.resize(400, 600);
        tree.show();
        tree.SetTreeViewAdapter(&adapter);
        tree.RefreshTree();
    }
    ~Fixture()
    {
        tree.SetTreeViewAdapter(nullptr);
        adapter.SetMetadataList(nullptr);
    }

    QModelIndex node(const QStringList &texts) const
    {
        QModelIndex at;
        for (const QString &text : texts) {
            const QAbstractItemModel *m = tree.model();
            QModelIndex found;
            for (int i = 0; i < m->rowCount(at) && !found.isValid(); ++i)
                if (m->index(i, 0, at).data().toString() == text)
                    found = m->index(i, 0, at);
            if (!found.isValid())
                return QModelIndex();
            at = found;
        }
        return at;
    }
    QStringList texts(const QModelIndex &parent) const
    {
        QStringList out;
        for (int i = 0; i < tree.model()->rowCount(parent); ++i)
            out << tree.model()->index(i, 0, parent).data().toString();
        return out;
    }

    testing_support::TempDir dir;
    taviro::TMetadataList list;
    taviro::TTreeViewAdapterSQLiteMetadata adapter;
    vmx::TDLSQLiteMetadata *db = nullptr;
    TTaviroSchemaTree tree{nullptr, 16};
};

} // namespace

TEST(SchemaTreeView, ShowsDatabasesGroupsObjectsAndColumnsWithTheirIcons)
{
    Fixture f;
    EXPECT_EQ(f.texts(QModelIndex()), QStringList{q("maindb")});
    const QModelIndex database = f.node({q("maindb")});
    EXPECT_EQ(f.tree.NodeData(database), f.db);
    EXPECT_EQ(f.tree.model()->rowCount(database), 5);

    // The switches of the source reach the tree through the binding and rebuild it.
    f.adapter.SetGroupObjectsByType(true);
    f.adapter.SetShowObjectDetails(true);
    EXPECT_TRUE(f.tree.GroupObjectsByType() && f.tree.ShowObjectDetails());
    EXPECT_EQ(f.texts(f.node({q("maindb")})), (QStringList{q("Tables"), q("Virtual Tables"), q("Views")}));
    EXPECT_EQ(f.texts(f.node({q("maindb"), q("Tables"), q("t")})),
              (QStringList{q("Columns"), q("Indexes"), q("Triggers")}));
    EXPECT_EQ(f.texts(f.node({q("maindb"), q("Tables"), q("t"), q("Columns")})),
              (QStringList{q("[id]: integer"), q("[name]: text")}));
    EXPECT_TRUE(f.texts(f.node({q("maindb"), q("Tables")})).contains(q("aux.a2")));
    EXPECT_EQ(f.texts(f.node({q("maindb"), q("Virtual Tables")})), QStringList{q("docs")});

    // One picture per icon, keyed by name and size, whatever number of nodes shows it.
    const QStringList keys = f.tree.TreeImageNames();
    for (const char *key : {"pngDatabaseConnected_16", "pngTables_16", "pngTable_16", "pngColumns_16"})
        EXPECT_EQ(keys.count(q(key)), 1) << key;
    EXPECT_FALSE(f.node({q("maindb"), q("Tables"), q("t")}).data(Qt::DecorationRole).value<QIcon>().isNull());

    // At another density the same icons come under keys of that size.
    TTaviroSchemaTree large(nullptr, 24);
    large.SetTreeViewAdapter(&f.adapter);
    large.RefreshTree();
    EXPECT_TRUE(large.TreeImageNames().contains(q("pngDatabaseConnected_24")));
    EXPECT_EQ(large.TreeImageNames().filter(q("_16")), QStringList());
    large.SetTreeViewAdapter(nullptr);
}

TEST(SchemaTreeView, RebuildsKeepTheExpansionByPath)
{
    Fixture f;
    f.adapter.SetGroupObjectsByType(true);
    f.adapter.SetShowObjectDetails(true);
    // Every node came back collapsed: nothing was expanded before.
    EXPECT_FALSE(f.tree.isExpanded(f.node({q("maindb")})));
    for (const QStringList &path : {QStringList{q("maindb")}, QStringList{q("maindb"), q("Tables")},
                                    QStringList{q("maindb"), q("Tables"), q("t")}})
        f.tree.expand(f.node(path));

    f.adapter.SetShowSystemTables(true);
    EXPECT_EQ(f.texts(f.node({q("maindb")})).last(), q("System Tables"));
    EXPECT_TRUE(f.tree.isExpanded(f.node({q("maindb")})));
    EXPECT_TRUE(f.tree.isExpanded(f.node({q("maindb"), q("Tables")})));
    EXPECT_TRUE(f.tree.isExpanded(f.node({q("maindb"), q("Tables"), q("t")})));
    EXPECT_FALSE(f.tree.isExpanded(f.node({q("maindb"), q("Views")})));

    // The expansion is kept by path: stored before a table is renamed (as the window stores it
    // when it closes), it brings the renamed table back collapsed.
    QStringList stored;
    f.tree.SaveExpanded(QModelIndex(), stored);
    EXPECT_EQ(stored, (QStringList{q("maindb"), q("maindb,Tables"), q("maindb,Tables,t")}));
    f.list.Database(f.db)->Execute(q("alter table t rename to t2"));
    f.db->Refresh();
    ASSERT_TRUE(f.node({q("maindb"), q("Tables"), q("t2")}).isValid());
    f.tree.LoadExpanded(QModelIndex(), stored);
    EXPECT_TRUE(f.tree.isExpanded(f.node({q("maindb"), q("Tables")})));
    EXPECT_FALSE(f.tree.isExpanded(f.node({q("maindb"), q("Tables"), q("t2")})));
}

TEST(SchemaTreeView, HandsOverTheSelectionAndForgetsItemsThatGo)
{
    Fixture f;
    f.adapter.SetGroupObjectsByType(true);
    Notices notices(f.tree);

    // The user focuses a table: the tree publishes it, and announces after the event.
    const QModelIndex t = f.node({q("maindb"), q("Tables"), q("t")});
    f.tree.setCurrentIndex(t);
    QObject *table = f.tree.NodeData(t);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(f.tree.CurrentItem(), table);
    EXPECT_EQ(f.tree.Selection().Count(), 1);
    EXPECT_EQ(f.tree.Selection().Items(0), table);
    EXPECT_TRUE(notices.names.isEmpty());
    testing_support::processPendingEvents();
    EXPECT_EQ(notices.names, (QStringList{q("Selection"), q("CurrentItem")}));

    // Written from outside, the focus moves to the item's node.
    QObject *view = f.tree.NodeData(f.node({q("maindb"), q("Views"), q("v")}));
    f.tree.SetCurrentItem(view);
    EXPECT_EQ(f.tree.currentIndex(), f.node({q("maindb"), q("Views"), q("v")}));

    // A second database opens as a node of its own; removing it while its table is focused
    // leaves no current item behind.
    makeDatabase(f.dir.file(q("other.db")), {q("create table o(x)")});
    f.list.OpenDatabase(f.dir.file(q("other.db")), q("other"), false, {});
    EXPECT_EQ(f.texts(QModelIndex()), (QStringList{q("maindb"), q("other")}));
    const QModelIndex o = f.node({q("other"), q("Tables"), q("o")});
    ASSERT_TRUE(o.isValid());
    f.tree.setCurrentIndex(o);
    EXPECT_EQ(f.tree.CurrentItem(), f.tree.NodeData(o));
    f.list.CloseCurrentDatabase();
    EXPECT_EQ(f.texts(QModelIndex()), QStringList{q("maindb")});
    EXPECT_EQ(f.tree.CurrentItem(), nullptr);
    EXPECT_EQ(f.tree.Selection().Count(), 0);

    // The same for a focused database node.
    f.list.OpenDatabase(f.dir.file(q("other.db")), q("other"), false, {});
    f.tree.setCurrentIndex(f.node({q("other")}));
    EXPECT_EQ(f.tree.CurrentItem(), f.list.FindAlias(q("other")));
    f.list.CloseCurrentDatabase();
    EXPECT_EQ(f.tree.CurrentItem(), nullptr);
    EXPECT_FALSE(f.tree.currentIndex().isValid());
}

TEST(SchemaTreeView, DraggedNodesCarryTheirObjectsNamesAsText)
{
    Fixture f;
    f.adapter.SetGroupObjectsByType(true);
    const QModelIndex t = f.node({q("maindb"), q("Tables"), q("t")});
    const QModelIndex spaced = f.node({q("maindb"), q("Tables"), q("my t")});
    const QModelIndex v = f.node({q("maindb"), q("Views"), q("v")});
    ASSERT_TRUE(t.isValid() && spaced.isValid() && v.isValid());
    EXPECT_EQ(f.tree.dragDropMode(), QAbstractItemView::DragOnly) << "nodes are never moved";
    EXPECT_TRUE(f.tree.model()->flags(t).testFlag(Qt::ItemIsDragEnabled));

    std::unique_ptr<QMimeData> one(f.tree.model()->mimeData({t}));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->text(), q("t"));
    std::unique_ptr<QMimeData> several(f.tree.model()->mimeData({v, spaced, t, v}));
    ASSERT_NE(several, nullptr);
    // A name that needs quoting arrives quoted, ready for SQL.
    EXPECT_EQ(several->text(), q("v, [my t], t"));
}

TEST(SchemaTreeView, RowCountsArriveInCollapsedNodesWithoutChangingTheExpansion)
{
    Fixture f;
    f.adapter.SetGroupObjectsByType(true);
    f.tree.expand(f.node({q("maindb")}));
    ASSERT_FALSE(f.tree.isExpanded(f.node({q("maindb"), q("Tables")})));
    f.adapter.SetShowRecordCounts(true);
    // The counter waits for a quiet second, then counts on the background workers.
    EXPECT_TRUE(waitUntil([&] { return f.node({q("maindb"), q("Tables"), q("t (3)")}).isValid(); }));
    EXPECT_TRUE(waitUntil([&] { return f.node({q("maindb"), q("Tables"), q("aux.a2 (0)")}).isValid(); }));
    EXPECT_TRUE(f.tree.isExpanded(f.node({q("maindb")})));
    EXPECT_FALSE(f.tree.isExpanded(f.node({q("maindb"), q("Tables")})));
}

// A source of plain objects: text is the object's name, icon its "icon" property.
class TPlainAdapter : public vmx::TTreeViewAdapter
{
public:
    QObject root;
    QObject *GetRoot() const override { return const_cast<QObject *>(&root); }
    void SetRoot(QObject *) override {}
    QString GetText(QObject *item) const override { return item->objectName(); }
    QString GetName(QObject *item) const override { return item->objectName(); }
    QString GetIconName(QObject *item) const override { return item->property("icon").toString(); }
    QObject *GetItem(QObject *parent, int index) const override
    {
        return (parent ? parent : GetRoot())->children().at(index);
    }
    int GetItemCount(QObject *parent) const override { return int((parent ? parent : GetRoot())->children().size()); }
    QObject *add(QObject *parent, const char *name, const char *icon = "")
    {
        auto *item = new QObject(parent ? parent : &root);
        item->setObjectName(q(name));
        item->setProperty("icon", q(icon));
        return item;
    }
};

TEST(SchemaTreeView, AMissingIconEndsTheRebuildWithTheTreeUsable)
{
    TPlainAdapter adapter;
    QObject *a = adapter.add(nullptr, "a", "pngTable");
    adapter.add(a, "a1");
    QObject *b = adapter.add(nullptr, "b");
    QObject *b1 = adapter.add(b, "b1");
    adapter.add(nullptr, "c");
    TTaviroSchemaTree tree(nullptr, 16);
    tree.SetTreeViewAdapter(&adapter);
    tree.RefreshTree();
    tree.expand(tree.FindNode(a));

    b1->setProperty("icon", q("pngNoSuchPicture"));
    EXPECT_EQ(testing_support::exceptionMessage([&] { tree.RefreshTree(); }), q("Image not found: pngNoSuchPicture"));
    EXPECT_TRUE(tree.updatesEnabled());
    // What was built before the failure shows, with its expansion restored; a node without an
    // icon has no picture.
    ASSERT_TRUE(tree.FindNode(a).isValid());
    EXPECT_TRUE(tree.isExpanded(tree.FindNode(a)));
    EXPECT_TRUE(tree.FindNode(b).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(tree.TreeImageNames(), QStringList{q("pngTable_16")});

    // The same failure inside a notice leaves the tree painting too.
    QObject *d = adapter.add(nullptr, "d", "pngNoSuchPicture");
    EXPECT_EQ(testing_support::exceptionMessage(
                  [&] { adapter.NotifyObservers(d, vmx::TVmxCollectionNotification::vnAdded); }),
              q("Image not found: pngNoSuchPicture"));
    EXPECT_TRUE(tree.updatesEnabled());
    EXPECT_FALSE(tree.FindNode(d).isValid());
    tree.SetTreeViewAdapter(nullptr);
}
