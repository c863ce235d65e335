// The Design tab on real files: which designer shows for which object, how Modified travels
// from the edited copy to the tab, and the apply of each designer through the schema
// component's connection.
#include "CoreTestSupport.h"
#include "Taviro.DesignViewModel.h"
#include "Taviro.TableDesignViewModel.h"
#include "Taviro.ViewDesignViewModel.h"
#include "Taviro.VirtualTableDesignViewModel.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.Editor.Apply.h"

#include <gtest/gtest.h>

using namespace taviro;
using vmx::TSQLiteTableInfo;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// Runs the work that is still queued; the tests call it between changing a copy or the schema and
// checking what the designers made of it.
void settle()
{
    testing_support::processPendingEvents();
}

// The announcements of several objects in one order, each as "<class>.<property>".
class Announcements : public QObject
{
    Q_OBJECT
public:
    // With an empty list the object observes nothing and serves only as a receiver for Fired.
    explicit Announcements(QList<vmx::TNotifyPropertyChanged *> sources) : m_sources(std::move(sources))
    {
        for (vmx::TNotifyPropertyChanged *source : m_sources)
            source->AddObserver(vmx::TPropertyChangedEvent(this, &Announcements::changed));
    }
    // Takes the observers off again, so the sources must outlive this object; the tests declare it
    // after the tab, which makes it go first.
    ~Announcements() override
    {
        for (vmx::TNotifyPropertyChanged *source : m_sources)
            source->RemoveObserver(vmx::TPropertyChangedEvent(this, &Announcements::changed));
    }
    // Reached by its name through TEventHandler, so it has to stay invokable under this name.
    // Unlike changed, it keeps the namespace: "taviro::TTaviroTableDesignViewModel.Fired".
    Q_INVOKABLE void Fired(QObject *Sender) { names << QString::fromLatin1(Sender->metaObject()->className()) + q(".Fired"); }

    QStringList names;

private:
    void changed(QObject *sender, const QString &name)
    {
        names << QString::fromLatin1(sender->metaObject()->className()).section(u':', -1) + u'.' + name;
    }
    QList<vmx::TNotifyPropertyChanged *> m_sources;
};

// One object for each designer, plus an index, which has none. The row in child refers to parent
// row 1, so applying a change to parent happens with a live foreign key pointing at it.
const char *const kSchema =
    "CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE child (id INTEGER PRIMARY KEY, pid INT REFERENCES parent (id));"
    "CREATE INDEX child_pid ON child (pid);"
    "CREATE VIEW names AS SELECT name FROM parent;"
    "CREATE VIRTUAL TABLE notes USING fts5(body);"
    "INSERT INTO parent VALUES (1, 'one'), (2, 'two');"
    "INSERT INTO child VALUES (10, 1);"
    "INSERT INTO notes VALUES ('first note');";

struct DesignTab
{
    DesignTab() : file(q(kSchema)) {}
    ~DesignTab()
    {
        // The copies go before the tab, as the object editor frees them.
        host.TableDesignViewModel()->SetTarget(nullptr);
        host.ViewDesignViewModel()->SetTarget(nullptr);
        host.VirtualTableDesignViewModel()->SetTarget(nullptr);
    }

    QObject *object(const char *name) const
    {
        QObject *found = nullptr;
        file.meta->FindObject(q(name), found);
        return found;
    }
    // Lists every designer that shows, in a fixed order, so two showing at once would give
    // "table,view" and fail a comparison with either name alone.
    QString visible() const
    {
        QStringList shown;
        if (host.TableDesignViewModel()->Visible())
            shown << q("table");
        if (host.ViewDesignViewModel()->Visible())
            shown << q("view");
        if (host.VirtualTableDesignViewModel()->Visible())
            shown << q("virtual");
        return shown.join(u',');
    }
    // The designer's view hands back an edited copy of Source.
    template <class T, class D>
    std::unique_ptr<T> edit(D *designer)
    {
        // The designer gets only a raw pointer. The caller owns the copy and has to keep it alive
        // for as long as the designer works with it as its target.
        std::unique_ptr<T> copy = vmx::CloneObject(designer->Source());
        designer->SetTarget(copy.get());
        settle();
        return copy;
    }

    // Declared before host and so destroyed after it: the database and its metadata outlive the
    // view models that refer to them.
    OpenDatabase file;
    TTaviroDesignViewModel host;
};

} // namespace

// All cases run in one tab, one after the other, so each also proves that the designer of the case
// before has hidden again.
TEST(DesignViewModel, OnlyTheDesignerOfTheObjectsExactClassShows)
{
    DesignTab tab;
    const struct
    {
        const char *object;
        const char *visible;
        bool sourced;
    } cases[] = {
        {"parent", "table", true}, {"names", "view", true},  {"notes", "virtual", true},
        {"child", "table", true},  {nullptr, "", false},
    };
    for (const auto &c : cases) {
        QObject *object = c.object ? tab.object(c.object) : nullptr;
        ASSERT_TRUE(object || !c.object) << c.object;
        tab.host.SetSourceObject(object);
        EXPECT_EQ(tab.visible(), q(c.visible)) << (c.object ? c.object : "nothing");
        const QList<TTaviroBaseDesignViewModel *> designers{tab.host.TableDesignViewModel(), tab.host.ViewDesignViewModel(),
                                                            tab.host.VirtualTableDesignViewModel()};
        for (TTaviroBaseDesignViewModel *designer : designers) {
            // Every designer is told the current object, but only the one that shows takes it as
            // its source; the hidden ones must hold null.
            EXPECT_EQ(designer->CurrentObject(), object);
            EXPECT_EQ(designer->SourceObject(), designer->Visible() ? object : nullptr) << designer->metaObject()->className();
        }
    }
    // An index has no designer, nor has a base class of the designed ones.
    QObject *index = qobject_cast<TSQLiteTableInfo *>(tab.object("child"))->Indexes().Items(0);
    tab.host.SetSourceObject(index);
    EXPECT_EQ(tab.visible(), QString());
    tab.host.SetSourceClass(&vmx::TMetadataBaseItem::staticMetaObject);
    EXPECT_EQ(tab.visible(), QString());

    // Switching shows the new designer before the old one hides.
    tab.host.SetSourceObject(tab.object("parent"));
    // Observed only from here on, so the list holds the announcements of the one switch from
    // parent to names.
    Announcements order({tab.host.TableDesignViewModel(), tab.host.ViewDesignViewModel(), &tab.host});
    tab.host.SetSourceObject(tab.object("names"));
    // Other properties are announced during the switch too; only visibility and the source class
    // matter for the order.
    order.names.removeIf([](const QString &name) { return !name.endsWith(q(".Visible")) && !name.endsWith(q("Class")); });
    EXPECT_EQ(order.names, (QStringList{q("TTaviroDesignViewModel.SourceClass"), q("TTaviroViewDesignViewModel.Visible"),
                                        q("TTaviroTableDesignViewModel.Visible")}));
}

TEST(DesignViewModel, ANewTableIsModifiedWhileItsDesignerShowsAndItsApplyCreatesIt)
{
    DesignTab tab;
    TTaviroTableDesignViewModel *designer = tab.host.TableDesignViewModel();
    Announcements reset({});
    designer->setProperty("OnResetTab", QVariant::fromValue(vmx::TNotifyEvent(vmx::TEventHandler(&reset, "Fired"))));

    // With no object, the class alone picks the designer. This is how a new table is designed:
    // there is a kind, but nothing yet to copy from, so Source stays null.
    tab.host.SetSourceObject(nullptr);
    tab.host.SetSourceClass(&TSQLiteTableInfo::staticMetaObject);
    tab.host.ResetTab();
    EXPECT_EQ(reset.names, QStringList{q("taviro::TTaviroTableDesignViewModel.Fired")});
    EXPECT_EQ(tab.visible(), q("table"));
    EXPECT_EQ(designer->Source(), nullptr);

    TSQLiteTableInfo fresh;
    fresh.SetTableName(q("fresh"));
    auto field = std::make_unique<vmx::TSQLiteFieldInfo>();
    field->SetFieldName(q("a"));
    fresh.Fields().AddCreated(std::move(field));
    designer->SetTarget(&fresh);
    settle();
    // There is no source to compare with, and the new table counts as a modification as soon as it
    // is the target.
    EXPECT_TRUE(designer->Modified());
    EXPECT_TRUE(tab.host.Modified());
    // The table designer keeps its target while the view designer shows, which is why switching
    // back makes the tab modified again without another SetTarget.
    tab.host.SetSourceClass(&vmx::TSQLiteViewInfo::staticMetaObject);
    EXPECT_FALSE(tab.host.Modified()) << "a hidden designer's copy does not count";
    tab.host.SetSourceClass(&TSQLiteTableInfo::staticMetaObject);
    EXPECT_TRUE(tab.host.Modified());

    // A new object belongs to no schema component: without a current one nothing runs.
    designer->EditorApply(nullptr, nullptr, &fresh);
    EXPECT_FALSE(tab.file.db->TableExists(q("fresh")));
    designer->SetCurrentMetadata(tab.file.meta.get());
    designer->EditorApply(nullptr, nullptr, &fresh);
    EXPECT_TRUE(tab.file.db->TableExists(q("fresh")));
    EXPECT_NE(tab.file.meta->FindTable(q("fresh")), nullptr) << "the schema was read again";

    // The table designer is handed a view here, and it must refuse an object of the wrong class
    // instead of applying it.
    EXPECT_EQ(testing_support::exceptionMessage([&] { designer->EditorApply(nullptr, nullptr, tab.object("names")); }),
              q("Assertion failure"));
    // fresh is declared after tab and so is destroyed before it; the designer lets go of the
    // pointer while the object still exists.
    designer->SetTarget(nullptr);
}

TEST(DesignViewModel, EachDesignerAppliesItsCopyToTheDatabaseItCameFrom)
{
    DesignTab tab;
    tab.host.SetSourceObject(tab.object("parent"));
    auto table = tab.edit<TSQLiteTableInfo>(tab.host.TableDesignViewModel());
    auto column = std::make_unique<vmx::TSQLiteFieldInfo>();
    column->SetFieldName(q("note"));
    table->Fields().AddCreated(std::move(column));
    settle();
    EXPECT_TRUE(tab.host.Modified());
    tab.host.TableDesignViewModel()->EditorApply(nullptr, tab.object("parent"), table.get());
    // Rows that were there before have NULL in the new column. Without ifnull the whole
    // concatenation would be NULL and group_concat would skip the row; with it, row 1 gives
    // "1one-".
    EXPECT_EQ(tab.file.db->GetStringValue(q("SELECT group_concat(id || name || ifnull(note, '-')) FROM parent")), q("1one-,2two-"));

    tab.host.SetSourceObject(tab.object("names"));
    auto view = tab.edit<vmx::TSQLiteViewInfo>(tab.host.ViewDesignViewModel());
    view->SetAsClause(q("SELECT upper(name) AS name FROM parent"));
    tab.host.ViewDesignViewModel()->EditorApply(nullptr, tab.object("names"), view.get());
    EXPECT_EQ(tab.file.db->GetStringValue(q("SELECT group_concat(name) FROM names")), q("ONE,TWO"));

    tab.host.SetSourceObject(tab.object("notes"));
    auto notes = tab.edit<vmx::TSQLiteVirtualTableInfo>(tab.host.VirtualTableDesignViewModel());
    // The module arguments are written one per line: first the column, then the tokenizer option.
    notes->SetModuleArguments(q("body\r\ntokenize = 'porter'"));
    tab.host.VirtualTableDesignViewModel()->EditorApply(nullptr, tab.object("notes"), notes.get());
    // The porter tokenizer stems both "notes" and "note" to the same term, so the search finds
    // "first note". The default tokenizer does no stemming and would find nothing.
    EXPECT_EQ(tab.file.db->GetStringValue(q("SELECT body FROM notes WHERE notes MATCH 'notes'")), q("first note"))
        << "the rows are carried over and found by the new tokenizer";
}

TEST(DesignViewModel, AnUnchangedCopyRunsNothingAndAFailedApplyLeavesTableAndPragmas)
{
    DesignTab tab;
    Announcements refreshes({});
    // The metadata fires this after reading the schema, so an empty list below shows that the
    // apply did not even refresh.
    tab.file.meta->setProperty("AfterRefresh", QVariant::fromValue(vmx::TNotifyEvent(vmx::TEventHandler(&refreshes, "Fired"))));
    tab.host.SetSourceObject(tab.object("parent"));
    TTaviroTableDesignViewModel *designer = tab.host.TableDesignViewModel();
    auto copy = tab.edit<TSQLiteTableInfo>(designer);
    EXPECT_FALSE(tab.host.Modified());
    designer->EditorApply(nullptr, tab.object("parent"), copy.get());
    EXPECT_EQ(refreshes.names, QStringList()) << "nothing ran, nothing was read again";

    // A row breaks the new CHECK when it is copied, after the old table was moved aside.
    auto check = std::make_unique<vmx::TSQLiteCheckConstraintInfo>();
    // Row 1, 'one', passes and row 2, 'two', fails, so the error comes with the copying already
    // under way.
    check->SetExpression(q("name <> 'two'"));
    copy->CheckConstraints().AddCreated(std::move(check));
    settle();
    // The same copy is applied in both rounds. The second can start from the same state only
    // because the first failure left the table as it was.
    for (const char *foreignKeys : {"on", "off"}) {
        tab.file.db->Execute(q("PRAGMA foreign_keys = ") + q(foreignKeys));
        const QString ddl = tab.file.db->GetStringValue(q("SELECT sql FROM sqlite_master WHERE name = 'parent'"));
        const QString error = testing_support::exceptionMessage([&] { designer->EditorApply(nullptr, tab.object("parent"), copy.get()); });
        EXPECT_TRUE(error.contains(q("CHECK constraint failed"))) << error.toStdString();
        EXPECT_EQ(tab.file.db->GetStringValue(q("SELECT sql FROM sqlite_master WHERE name = 'parent'")), ddl);
        EXPECT_EQ(tab.file.db->GetStringValue(q("SELECT count(*) FROM parent")), q("2"));
        EXPECT_EQ(tab.file.db->GetStringValue(q("PRAGMA foreign_keys")), q(foreignKeys) == q("on") ? q("1") : q("0"));
        EXPECT_EQ(tab.file.db->GetStringValue(q("PRAGMA legacy_alter_table")), q("0"));
        EXPECT_FALSE(tab.file.db->InTransaction());
    }
}

TEST(DesignViewModel, AChangedTableIsDesignedAgainUnlessTheDesignHoldsEdits)
{
    DesignTab tab;
    TTaviroTableDesignViewModel *designer = tab.host.TableDesignViewModel();
    tab.host.SetSourceObject(tab.object("parent"));
    auto unedited = tab.edit<TSQLiteTableInfo>(designer);
    Announcements sources({designer});
    // Returns the announcements of Source since the last call and empties the list, so that each
    // check sees only its own step.
    const auto sourceAnnouncements = [&] {
        QStringList names = sources.names;
        names.removeIf([](const QString &name) { return name != q("TTaviroTableDesignViewModel.Source"); });
        sources.names.clear();
        return names;
    };

    // Changed from the SQL tab: the view is handed the table again and takes a fresh copy.
    tab.file.db->Execute(q("ALTER TABLE parent ADD COLUMN extra"));
    // The ALTER went straight to the connection; the metadata learns of the new column only by
    // reading the schema again.
    tab.file.meta->Refresh();
    settle();
    EXPECT_EQ(sourceAnnouncements(), (QStringList{q("TTaviroTableDesignViewModel.Source"), q("TTaviroTableDesignViewModel.Source")}));
    // The object is looked up by name once more, so the designer must hold what the metadata has
    // after the refresh.
    EXPECT_EQ(designer->SourceObject(), tab.object("parent"));

    // With an edit of the user's waiting, the design stays as it is; the apply will refuse it.
    auto edited = tab.edit<TSQLiteTableInfo>(designer);
    auto column = std::make_unique<vmx::TSQLiteFieldInfo>();
    column->SetFieldName(q("note"));
    edited->Fields().AddCreated(std::move(column));
    settle();
    // Setting the target and adding the column may have announced something already; only the
    // refresh below is to be judged.
    sources.names.clear();
    tab.file.db->Execute(q("ALTER TABLE parent ADD COLUMN extra2"));
    tab.file.meta->Refresh();
    settle();
    EXPECT_EQ(sourceAnnouncements(), QStringList());
    EXPECT_EQ(designer->Target(), edited.get());
    // Lets go of the copy while it still exists, since edited is destroyed before tab.
    designer->SetTarget(nullptr);
}

TEST(DesignViewModel, TheForeignKeyGuardRefusesOnlyWithKeysOnInsideATransaction)
{
    const struct
    {
        const char *foreignKeys;
        bool transaction;
        // SQLite ignores a change of foreign_keys inside a transaction, so keys that are on cannot
        // be switched off there for the apply. With keys already off, or with no transaction open,
        // that obstacle is gone and the apply goes through.
        bool refused;
    } cases[] = {{"on", true, true}, {"off", true, false}, {"on", false, false}};
    for (const auto &c : cases) {
        // A new tab for each case, because an apply that succeeds leaves the column in the table.
        DesignTab tab;
        tab.host.SetSourceObject(tab.object("parent"));
        auto copy = tab.edit<TSQLiteTableInfo>(tab.host.TableDesignViewModel());
        auto column = std::make_unique<vmx::TSQLiteFieldInfo>();
        column->SetFieldName(q("note"));
        copy->Fields().AddCreated(std::move(column));
        settle();
        tab.file.db->Execute(q("PRAGMA foreign_keys = ") + q(c.foreignKeys));
        if (c.transaction)
            tab.file.db->Execute(q("BEGIN"));
        const QString error = testing_support::exceptionMessage(
            [&] { tab.host.TableDesignViewModel()->EditorApply(nullptr, tab.object("parent"), copy.get()); });
        EXPECT_EQ(error, c.refused ? vmx::kForeignKeyGuardMessage : q("<no exception>")) << c.foreignKeys << c.transaction;
        // Counts the columns called note: 0 when the apply was refused and 1 when it ran, so a
        // refusal must also have changed nothing.
        EXPECT_EQ(tab.file.db->GetStringValue(q("SELECT count(*) FROM pragma_table_info('parent') WHERE name = 'note'")),
                  c.refused ? q("0") : q("1"));
        EXPECT_EQ(tab.file.db->GetStringValue(q("SELECT count(*) FROM child")), q("1"));
        // SQLite rejects a COMMIT with no transaction open, so this step relies on the apply,
        // refused or not, having left the user's transaction open.
        if (c.transaction)
            tab.file.db->Execute(q("COMMIT"));
    }
}

#include "DesignViewModelTest.moc"
