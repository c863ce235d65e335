/*
 * Checks how file extensions are tied to a program on a freedesktop system, through three kinds of
 * text file: a MIME package with the glob patterns, a desktop entry with the command, and the
 * mimeapps.list that names the default program. The fixture points the XDG folders at a temporary
 * folder, so the tests can write, compare and remove these files without touching the user's own.
 * Tests register extensions, then look both at the raw text and at the extensions read back for a
 * given program. The later tests go through the layers above: the file dialog's filter, which
 * mixes registered extensions with those from the fake settings, and the list of ticked and
 * unticked associations, whose Apply writes or removes the same files.
 */
#include "FakeBaseSettings.h"
#include "Taviro.FileAssociations.h"
#include "Vmx.Rtti.h"
#include "Taviro.FileTypeUtils.h"
#include "Taviro.Tools.h"
#include "TestSupport.h"
#include "Vmx.Exceptions.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.System.AppFolders.h"
#include "Vmx.System.RegFileType.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using testing_support::TempDir;

namespace {

const QString kType = QStringLiteral("sqlitedb");
// The space in the path is deliberate: the command in the desktop entry has to be quoted and read
// back as one program.
const QString kProgram = QStringLiteral("/opt/Taviro Apps/taviro");

// A missing file reads as empty, the same as an empty one, so tests for removal ask QFile::exists
// instead.
QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, by cutting the last path section:
// "/t/data/applications/other.desktop" gives "/t/data/applications". Existing content is replaced,
// not extended.
void writeFile(const QString &name, const QByteArray &content)
{
    QDir().mkpath(name.section(u'/', 0, -2));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The desktop folders of one test, thrown away afterwards.
class FileTypeTest : public ::testing::Test
{
protected:
    // The system-wide data folders are redirected as well, or types installed on the machine could
    // appear in the results. The order of the saved values must match the indexes in TearDown. A
    // variable that was unset comes back as empty, which the XDG rules treat the same way.
    void SetUp() override
    {
        m_saved = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_DIRS")};
        qputenv("XDG_DATA_HOME", m_dir.file(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dir.file(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", m_dir.file(QStringLiteral("system")).toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", m_saved[0]);
        qputenv("XDG_CONFIG_HOME", m_saved[1]);
        qputenv("XDG_DATA_DIRS", m_saved[2]);
    }

    void registerExtension(const QString &extension, const QString &program = kProgram)
    {
        vmx::RegisterFileType(extension, kType, QStringLiteral("SQLite Database"), vmx::DesktopExecProgram(program),
                              QString());
    }
    // The list starts with an entry that belongs to no type, so a comparison with the exact result
    // also proves that the old content is cleared, not added to.
    QStringList associated(const QString &program = kProgram)
    {
        QStringList list{QStringLiteral("stale")};
        vmx::GetAssociatedExtensions(list, kType, program);
        return list;
    }

    TempDir m_dir;
    QList<QByteArray> m_saved;
};

// Holds a comment, a blank line, a second group and a foreign default, so that a byte-for-byte
// comparison shows whether editing the list disturbs what others wrote.
const QByteArray kForeignMimeApps = "# chosen by the user\n"
                                    "[Default Applications]\n"
                                    "text/plain=editor.desktop\n"
                                    "\n"
                                    "[Added Associations]\n"
                                    "image/png=viewer.desktop;paint.desktop;\n";

} // namespace

TEST_F(FileTypeTest, TickingWritesOurFilesAndUntickingRemovesThemLeavingForeignEntries)
{
    writeFile(vmx::MimeAppsListFile(), kForeignMimeApps);

    registerExtension(QStringLiteral(".sqlite"));
    registerExtension(QStringLiteral("..db3")); // dots do not matter
    registerExtension(QStringLiteral(".SQLITE")); // one glob per extension, letter case aside

    const QByteArray package = readFile(vmx::FileTypePackageFile(kType));
    EXPECT_TRUE(package.contains("type=\"application/x-sqlitedb\"")) << package.constData();
    EXPECT_TRUE(package.contains("<comment>SQLite Database</comment>"));
    // Three registrations leave two globs: ".SQLITE" matches ".sqlite" without regard to case, and
    // the spelling registered first stays.
    EXPECT_EQ(package.count("<glob "), 2);
    EXPECT_EQ(vmx::FileTypeExtensions(kType), (QStringList{".sqlite", ".db3"}));

    const QByteArray desktop = readFile(vmx::FileTypeDesktopFile(kType));
    EXPECT_TRUE(desktop.contains("Exec=\"/opt/Taviro Apps/taviro\" %f\n")) << desktop.constData();
    EXPECT_TRUE(desktop.contains("MimeType=application/x-sqlitedb;\n"));

    // The new line goes to the end of its group, before the blank line that separates the groups,
    // and nothing else moves.
    EXPECT_EQ(readFile(vmx::MimeAppsListFile()), QByteArray("# chosen by the user\n"
                                                            "[Default Applications]\n"
                                                            "text/plain=editor.desktop\n"
                                                            "application/x-sqlitedb=sqlitedb.desktop\n"
                                                            "\n"
                                                            "[Added Associations]\n"
                                                            "image/png=viewer.desktop;paint.desktop;\n"));
    EXPECT_EQ(associated(), (QStringList{".sqlite", ".db3"}));

    // The desktop's own tool accepts the package.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty()) {
        // The test does not run the tool itself, so this file exists only if registering did.
        // Lines in globs2 begin with a weight, which the search text leaves out.
        const QByteArray globs = readFile(m_dir.file(QStringLiteral("data/mime/globs2")));
        EXPECT_TRUE(globs.contains("application/x-sqlitedb:*.sqlite")) << globs.constData();
        EXPECT_TRUE(globs.contains("application/x-sqlitedb:*.db3"));
    }

    vmx::UnregisterFileType(QStringLiteral(".sqlite"), kType);
    EXPECT_EQ(associated(), QStringList{".db3"});
    vmx::UnregisterFileType(QStringLiteral(".db3"), kType);
    EXPECT_EQ(associated(), QStringList());

    // Taking away the last extension empties the result, and this step then removes the files and
    // our default line, leaving the list exactly as the user had it.
    vmx::UnregisterFileTypeName(kType);
    EXPECT_FALSE(QFile::exists(vmx::FileTypePackageFile(kType)));
    EXPECT_FALSE(QFile::exists(vmx::FileTypeDesktopFile(kType)));
    EXPECT_EQ(readFile(vmx::MimeAppsListFile()), kForeignMimeApps);
}

TEST_F(FileTypeTest, MimeAppsListIsCreatedOrExtendedWhereItHasNoDefaultGroup)
{
    registerExtension(QStringLiteral("db"));
    EXPECT_EQ(readFile(vmx::MimeAppsListFile()),
              QByteArray("[Default Applications]\napplication/x-sqlitedb=sqlitedb.desktop\n"));

    // This content has no default group and no final line break. The missing break must be added
    // before the new group, or the group's heading would run on from the viewer entry. The
    // extension is already registered from above, yet the default line is written again.
    writeFile(vmx::MimeAppsListFile(), "[Added Associations]\nimage/png=viewer.desktop;");
    registerExtension(QStringLiteral("db"));
    EXPECT_EQ(readFile(vmx::MimeAppsListFile()), QByteArray("[Added Associations]\nimage/png=viewer.desktop;\n"
                                                            "\n[Default Applications]\n"
                                                            "application/x-sqlitedb=sqlitedb.desktop\n"));
}

TEST_F(FileTypeTest, TypeOpenedByAnotherProgramCountsNoExtension)
{
    registerExtension(QStringLiteral(".sqlite"));
    EXPECT_EQ(associated(QStringLiteral("/usr/bin/other")), QStringList());

    // The user made another program the default for our type.
    writeFile(m_dir.file(QStringLiteral("data/applications/other.desktop")),
              "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other %f\n");
    // The package still lists .sqlite for the type, but the type's default now leads through
    // other.desktop to /usr/bin/other. The extension therefore counts for that program and no
    // longer for ours.
    writeFile(vmx::MimeAppsListFile(), "[Default Applications]\napplication/x-sqlitedb=other.desktop;\n");
    EXPECT_EQ(associated(), QStringList());
    EXPECT_EQ(associated(QStringLiteral("/usr/bin/other")), QStringList{".sqlite"});

    // Unticking the whole type keeps the line that names the other program.
    vmx::UnregisterFileTypeName(kType);
    EXPECT_EQ(readFile(vmx::MimeAppsListFile()),
              QByteArray("[Default Applications]\napplication/x-sqlitedb=other.desktop;\n"));
}

TEST_F(FileTypeTest, SystemWideTypeCountsLikeTheUsersOwn)
{
    // Nothing is registered in the user's own folders here. Of the two patterns, "*.s3db" is a
    // plain extension and counts, while "*.[sS]3" is a wildcard expression that names no single
    // extension and is passed over.
    writeFile(m_dir.file(QStringLiteral("system/mime/packages/sqlitedb.xml")),
              "<?xml version=\"1.0\"?><mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
              "<mime-type type=\"application/x-sqlitedb\"><comment>SQLite Database</comment>"
              "<glob pattern=\"*.s3db\"/><glob pattern=\"*.[sS]3\"/></mime-type></mime-info>");
    writeFile(m_dir.file(QStringLiteral("system/applications/sqlitedb.desktop")),
              "[Desktop Entry]\nExec=\"/opt/Taviro Apps/taviro\" %f\n");
    writeFile(m_dir.file(QStringLiteral("system/applications/mimeapps.list")),
              "[Default Applications]\napplication/x-sqlitedb=sqlitedb.desktop\n");
    EXPECT_EQ(associated(), QStringList{".s3db"});
}

TEST_F(FileTypeTest, ExtensionsAreCheckedAndEscaped)
{
    // Wildcard characters, slashes and white space would change the meaning of the glob or the
    // path. The refusal has to come before anything is written, as the check for the package file
    // after the loop shows.
    for (const char *bad : {"*.db", "d?b", "[db]", "a/b", "a b", "a\tb", "a\\b"}) {
        EXPECT_THROW(registerExtension(QString::fromLatin1(bad)), vmx::Exception) << bad;
    }
    EXPECT_FALSE(QFile::exists(vmx::FileTypePackageFile(kType)));

    // Nothing to register: no error, no file.
    registerExtension(QStringLiteral("..."));
    // An empty program also means there is nothing to register, even though the extension is
    // valid.
    vmx::RegisterFileType(QStringLiteral(".db"), kType, QStringLiteral("SQLite Database"), QString(), QString());
    EXPECT_FALSE(QFile::exists(vmx::FileTypePackageFile(kType)));

    // The characters &, < and " are allowed in an extension but are special in XML, so the file
    // holds them escaped and reading gives them back as they were.
    registerExtension(QStringLiteral(".a&b<\"c"));
    const QByteArray package = readFile(vmx::FileTypePackageFile(kType));
    EXPECT_TRUE(package.contains("pattern=\"*.a&amp;b&lt;&quot;c\"")) << package.constData();
    EXPECT_EQ(vmx::FileTypeExtensions(kType), QStringList{".a&b<\"c"});

    // Program paths with characters the desktop-entry format reserves survive the round trip.
    const QString odd = QStringLiteral("/opt/a \"b\" $c `d` 100% e\\f/taviro");
    // Quotes, the dollar sign, backquotes, the backslash and the percent sign all have a meaning
    // in an Exec line. The program is found again only if writing and reading treat them in
    // exactly opposite ways.
    registerExtension(QStringLiteral("db"), odd);
    EXPECT_EQ(associated(odd), (QStringList{".a&b<\"c", ".db"}));
    // This is what remains of the odd path if the command is cut at its first space; it must not
    // pass for the program.
    EXPECT_EQ(associated(QStringLiteral("/opt/a")), QStringList());
}

TEST_F(FileTypeTest, DialogFilterListsAssociatedAndDefaultExtensionsOnce)
{
    FakeBaseSettings::install({QStringLiteral(".db"), QStringLiteral(".db3")});
    EXPECT_EQ(vmx::GetDatabaseFileFilter(),
              QStringLiteral("SQLite database files (*.db, *.db3)|*.db;*.db3|All files (*.*)|*.*"));

    // Registered for the running program, not for kProgram, since the filter is about the
    // extensions that this program opens.
    registerExtension(QStringLiteral(".sqlite"), vmx::GetProgramPath());
    registerExtension(QStringLiteral(".DB"), vmx::GetProgramPath());
    // The registered ".DB" and the default ".db" are one extension, shown once in the registered
    // spelling. The result is in alphabetical order although .sqlite was registered first.
    EXPECT_EQ(vmx::GetDatabaseFileFilter(),
              QStringLiteral("SQLite database files (*.DB, *.db3, *.sqlite)|*.DB;*.db3;*.sqlite|All files (*.*)|*.*"));
    EXPECT_EQ(vmx::DefaultDatabaseExtension(), QStringLiteral(".db3"));
}

namespace {

// Writes an item as its tick and extension, so "+.db" is ticked and "-.db" is not; one comparison
// then checks order, ticks and extensions together.
QStringList describe(const vmx::TFileAssociationList &list)
{
    QStringList items;
    for (int i = 0; i < list.Count(); ++i)
        items << (list.Items(i)->Selected() ? u'+' : u'-') + list.Items(i)->Extension();
    return items;
}

} // namespace

TEST_F(FileTypeTest, TickingAndUntickingInTheListRegistersAndRemovesTheType)
{
    FakeBaseSettings::install({QStringLiteral(".db"), QStringLiteral(".db3")});
    writeFile(vmx::MimeAppsListFile(), kForeignMimeApps);
    vmx::TFileAssociationList list;
    list.Refresh();
    EXPECT_EQ(describe(list), (QStringList{"-.db", "-.db3"}));

    // An extension ticked in the options that the settings do not list stays after refresh.
    auto *sqlite = new vmx::TFileAssociation;
    sqlite->SetExtension(QStringLiteral(".sqlite"));
    list.Add(sqlite);
    list.Items(1)->SetSelected(true);
    list.Apply();
    EXPECT_EQ(describe(list), (QStringList{"-.db", "+.db3", "+.sqlite"}));
    EXPECT_EQ(list.FileExtensions(), (QStringList{".db3", ".sqlite"}));
    EXPECT_EQ(associated(vmx::GetProgramPath()), (QStringList{".db3", ".sqlite"}));
    EXPECT_TRUE(QFile::exists(vmx::FileTypeDesktopFile(kType)));

    // Apply also refreshes the list, so items are fetched by index again after each call. Once
    // unticked, .sqlite is neither registered nor among the defaults and drops out, while an
    // unticked default such as .db stays visible.
    list.Items(2)->SetSelected(false);
    list.Apply();
    EXPECT_EQ(describe(list), (QStringList{"-.db", "+.db3"}));

    // With the last tick gone the whole type goes: package, desktop entry and default line, which
    // brings the user's list back to its first state.
    list.Items(1)->SetSelected(false);
    list.Apply();
    EXPECT_EQ(describe(list), (QStringList{"-.db", "-.db3"}));
    EXPECT_FALSE(QFile::exists(vmx::FileTypePackageFile(kType)));
    EXPECT_FALSE(QFile::exists(vmx::FileTypeDesktopFile(kType)));
    EXPECT_EQ(readFile(vmx::MimeAppsListFile()), kForeignMimeApps);
}

TEST_F(FileTypeTest, AssociationsCompareByExtensionThenSelection)
{
    // Splits "+.DB3" into the tick, from the first character, and the extension ".DB3", from the
    // rest.
    const auto make = [](vmx::TFileAssociationList &list, const QStringList &items) {
        for (const QString &text : items) {
            auto *item = new vmx::TFileAssociation;
            item->SetExtension(text.mid(1));
            item->SetSelected(text[0] == u'+');
            list.Add(item);
        }
    };
    vmx::TFileAssociationList a, b;
    make(a, {"+.DB3", "-.db", "+.db"});
    make(b, {"+.db", "-.db", "+.db3"});
    // The lists were filled in different orders and with different letter case, yet they are
    // equal. Afterwards the first one reads in sorted order: by extension without regard to case,
    // and for equal extensions the ticked item first.
    EXPECT_TRUE(a.SameAs(b));
    EXPECT_EQ(describe(a), (QStringList{"+.db", "-.db", "+.DB3"}));

    b.Items(2)->SetSelected(false);
    EXPECT_FALSE(a.SameAs(b));
    vmx::TFileAssociationList shorter;
    // Matches the first two items of the longer list, so only the number of items can tell the two
    // apart.
    make(shorter, {"+.db", "-.db"});
    EXPECT_FALSE(a.SameAs(shorter));

    // The settings file recreates associations by class name.
    const std::unique_ptr<QObject> created = vmx::CreateObjectByRtti(vmx::GetClass(QStringLiteral("TFileAssociation")));
    ASSERT_NE(qobject_cast<vmx::TFileAssociation *>(created.get()), nullptr);

    // The setters announce real changes only.
    vmx::TFileAssociation item;
    EXPECT_TRUE(item.Selected());
    QStringList changes;
    struct Observer : QObject
    {
        QStringList *changes;
        void changed(QObject *, const QString &name) { *changes << name; }
    } observer;
    observer.changes = &changes;
    item.AddObserver(vmx::TPropertyChangedEvent(&observer, &Observer::changed));
    // Of the four calls two change something: the item is already ticked, and the second
    // SetExtension repeats the first. The observer therefore hears "Extension" once and "Selected"
    // once, in that order.
    item.SetSelected(true);
    item.SetExtension(QStringLiteral(".db"));
    item.SetExtension(QStringLiteral(".db"));
    item.SetSelected(false);
    EXPECT_EQ(changes, (QStringList{"Extension", "Selected"}));
}
