/*
 * Builds menus, toolbars and popup menus from name-based item lists and checks the Qt actions that
 * come out, then checks the glyph images behind them. A fixture supplies the actions, the item
 * lists and a main window; CreateMainMenu turns them into bars, and triggering an item ends in a
 * recorder that keeps the action's name. A fake settings object announces its changes by property
 * name, which drives toolbar visibility and the recent-files list. The glyph tests compare the
 * image lists with pictures read straight from resources or from a temporary folder.
 */
#include "TestSupport.h"
#include "TestPaths.h"
#include "UiTestSupport.h"
#include "Vmx.Actions.h"
#include "Vmx.Assert.h"
#include "Vmx.BarManager.h"
#include "Vmx.UI.ImageTools.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.UISettings.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// The settings as the bars see them: the large-icon choice and the one toolbar switch.
class FakeUISettings : public TNotifyPropertyChanged, public IUISettings
{
    Q_OBJECT
    Q_PROPERTY(bool ShowToolbar READ ShowToolbar WRITE SetShowToolbar)
    Q_PROPERTY(QStringList RecentDatabases READ RecentDatabases WRITE SetRecentDatabases)
public:
    // Set this before the bars are built if a test needs it: unlike the two properties, a change
    // here is not announced.
    bool largeIcons = false;
    bool ShowToolbar() const { return m_showToolbar; }
    // The value is stored before the notification goes out, so a listener that reads the property
    // back gets the new one. Setting an equal value notifies as well.
    void SetShowToolbar(bool value)
    {
        m_showToolbar = value;
        NotifyPropertyChanged(QStringLiteral("ShowToolbar"));
    }
    QStringList RecentDatabases() const { return m_recent; }
    // The name in the notification must match the Q_PROPERTY name, since listeners such as the
    // recent-files menu are given that name as a string.
    void SetRecentDatabases(const QStringList &value)
    {
        m_recent = value;
        NotifyPropertyChanged(QStringLiteral("RecentDatabases"));
    }
    // From here on the interface is filled in with stubs, apart from the large-icon getter:
    // setters drop their value and getters return an empty one, such as false, 0 or a default
    // font.
    void SetApplicationFont(const QFont &Value) override {}
    void SetMenuFont(const QFont &Value) override {}
    void SetEditorFont(const QFont &Value) override {}
    QFont GetApplicationFont() const override { return {}; }
    QFont GetMenuFont() const override { return {}; }
    QFont GetEditorFont() const override { return {}; }
    bool GetShowFilter() const override { return {}; }
    void SetShowFilter(bool Value) override {}
    bool GetCellSelect() const override { return {}; }
    void SetCellSelect(bool Value) override {}
    bool GetShowCellHints() const override { return {}; }
    void SetShowCellHints(bool Value) override {}
    bool GetCellAutoHeight() const override { return {}; }
    void SetCellAutoHeight(bool Value) override {}
    bool GetShowImages() const override { return {}; }
    void SetShowImages(bool Value) override {}
    bool GetShowNullValues() const override { return {}; }
    void SetShowNullValues(bool Value) override {}
    bool GetShowHyperlinks() const override { return {}; }
    void SetShowHyperlinks(bool Value) override {}
    bool GetThumbTracking() const override { return {}; }
    void SetThumbTracking(bool Value) override {}
    int GetMaxTextSize() const override { return {}; }
    TShowResults GetShowResults() const override { return {}; }
    void SetMaxTextSize(int Value) override {}
    void SetShowResults(TShowResults Value) override {}
    bool GetWordWrap() const override { return {}; }
    void SetWordWrap(bool Value) override {}
    int GetTabWidth() const override { return {}; }
    void SetTabWidth(int Value) override {}
    bool GetAutoSaveFiles() const override { return {}; }
    void SetAutoSaveFiles(bool Value) override {}
    bool GetShowEditButtons() const override { return {}; }
    void SetShowEditButtons(bool Value) override {}
    bool GetHighlightSuspiciousValues() const override { return {}; }
    void SetHighlightSuspiciousValues(bool Value) override {}
    bool GetLargeToolbarIcons() const override { return largeIcons; }
    void SetLargeToolbarIcons(bool Value) override {}
    bool GetSmartTabs() const override { return {}; }
    void SetSmartTabs(bool Value) override {}
    TVmxSyntaxHighlighterList *GetHighlighters() const override { return nullptr; }
    void SetHighlighters(TVmxSyntaxHighlighterList *Value) override {}
    bool GetImmediateEditor() const override { return {}; }
    void SetImmediateEditor(bool Value) override {}
    bool GetAlignmentFixed() const override { return {}; }
    void SetAlignmentFixed(bool Value) override {}
private:
    bool m_showToolbar = true;
    QStringList m_recent;
};

// Records which actions ran, in order. The handler is bound by the string "Run", so renaming the
// method means changing the bindings in the fixture too. The cast is unchecked, so it may be bound
// only to events whose sender is a TVmxAction.
class Commands : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Run(QObject *sender) { ran.append(static_cast<TVmxAction *>(sender)->Name()); }
    QStringList ran;
};

// One complete set of actions, menus and window, built anew for each test or case so that a change
// made to one cannot reach another. Items are tied together by name: an item names its parent and
// its action, and an empty parent puts it at the top level.
struct Fixture
{
    Fixture()
    {
        // All three actions share one handler and are told apart by the name it records. This one
        // alone carries a shortcut.
        actions.Add(QStringLiteral("acNew"), QStringLiteral("&New"), QStringLiteral("pngFileNew"),
                    TNotifyEvent(&commands, "Run"), TShortCut(TShortCut::scCtrl | 'N'));
        actions.Add(QStringLiteral("acOpen"), QStringLiteral("&Open..."), QStringLiteral("pngFileOpen"),
                    TNotifyEvent(&commands, "Run"));
        actions.Add(QStringLiteral("acCopy"), QStringLiteral("&Copy"), QStringLiteral("pngCopy"),
                    TNotifyEvent(&commands, "Run"));
        mainMenu.AddSubItem(QStringLiteral("miFile"), QString(), QStringLiteral("&File"));
        // An empty caption means the item shows its action's caption, so this one reads "&New" and
        // follows later caption changes.
        mainMenu.Add(QStringLiteral("miNew"), QStringLiteral("miFile"), QStringLiteral("acNew"), QString());
        // Two separators in a row check that they are drawn as one line.
        mainMenu.AddSeparator(QStringLiteral("miFile"));
        mainMenu.AddSeparator(QStringLiteral("miFile"));
        mainMenu.Add(QStringLiteral("miOpen"), QStringLiteral("miFile"), QStringLiteral("acOpen"), QString());
        mainMenu.AddSubItem(QStringLiteral("miFileReopen"), QStringLiteral("miFile"), QStringLiteral("Reopen"));
        // This separator ends the File list, where it draws nothing; the expected tree shows a
        // line before Edit at the top level instead.
        mainMenu.AddSeparator(QStringLiteral("miFile"));
        // Children but no sub-item flag: still a sub-menu.
        mainMenu.Add(QStringLiteral("miEdit"), QString(), QString(), QStringLiteral("&Edit"));
        // A caption of its own takes the place of the action's "&Copy" and stays when the action
        // is renamed.
        mainMenu.Add(QStringLiteral("miCopy"), QStringLiteral("miEdit"), QStringLiteral("acCopy"), QStringLiteral("Copy it"));
        mainMenu.AddSeparator(QStringLiteral("miEdit")); // the last item: draws nothing
        // An entry without a parent is the toolbar itself; the entries naming it as parent become
        // its buttons.
        toolbars.Add(QStringLiteral("tbStandard"), QString(), QString(), QStringLiteral("Standard"));
        toolbars.Add(QStringLiteral("tbNew"), QStringLiteral("tbStandard"), QStringLiteral("acNew"), QString());
        toolbars.Add(QStringLiteral("tbCopy"), QStringLiteral("tbStandard"), QStringLiteral("acCopy"), QString());
        popupMenu.Add(QStringLiteral("pmCopy"), QString(), QStringLiteral("acCopy"), QString());
        popupMenu.Add(QStringLiteral("pmOpen"), QString(), QStringLiteral("acOpen"), QString());
    }
    // Members are destroyed in reverse order: the window goes first, then the item lists and the
    // actions, and last the object whose handler the actions call. Keep that order when adding
    // members.
    Commands commands;
    TVmxActionList actions;
    TVmxMenu mainMenu, toolbars, popupMenu;
    QMainWindow window;
};

// Flattens a menu or bar into one line per action, as "name text" with two more spaces for each
// level, so a whole structure can be compared at once. An action with no text still leaves the
// space after its name.
QStringList tree(QWidget *menu, const QString &indent = QString())
{
    QStringList lines;
    for (QAction *a : menu->actions()) {
        lines.append(indent + (a->isSeparator() ? QStringLiteral("----") : a->objectName() + u' ' + a->text()));
        // A submenu's lines follow directly after the item that opens it.
        if (a->menu())
            lines += tree(a->menu(), indent + QStringLiteral("  "));
    }
    return lines;
}

TEST(BarManagerTest, MenuBarToolbarAndPopupsCarryTheirNamesAndFollowTheActions)
{
    auto settings = std::make_shared<FakeUISettings>();
    // The fake has to be in place before the bars are created, so that they see its icon choice
    // and its later changes. It is declared before the fixture and so outlives it.
    ScopedService<IUISettings> fake(settings);
    Fixture f;
    CreateMainMenu(&f.actions, &f.mainMenu, &f.toolbars, &f.window);

    TBarManager *bars = GetBarManager(&f.window);
    ASSERT_EQ(bars->objectName(), QStringLiteral("BarManager"));
    ASSERT_EQ(f.window.menuBar(), bars->MainMenu());
    EXPECT_EQ(bars->MainMenu()->objectName(), QStringLiteral("bar_MainMenu"));
    EXPECT_EQ(tree(bars->MainMenu()), (QStringList{
                                          QStringLiteral("bar_MainMenu_miFile &File"),
                                          QStringLiteral("  bar_MainMenu_miNew &New"),
                                          QStringLiteral("  ----"), // two separators, one line
                                          QStringLiteral("  bar_MainMenu_miOpen &Open..."),
                                          QStringLiteral("  bar_MainMenu_miFileReopen Reopen"),
                                          // the separator before it in the list starts a group
                                          QStringLiteral("----"),
                                          QStringLiteral("bar_MainMenu_miEdit &Edit"),
                                          QStringLiteral("  bar_MainMenu_miCopy Copy it"),
                                      }));
    QToolBar *standard = bars->FindBar(QStringLiteral("bar_tbStandard"));
    ASSERT_NE(standard, nullptr);
    // Toolbar items carry no text, hence the trailing space; the caption appears as the tooltip
    // instead.
    EXPECT_EQ(tree(standard), (QStringList{QStringLiteral("tbitem_tbNew "), QStringLiteral("tbitem_tbCopy ")}));
    EXPECT_EQ(standard->actions()[0]->toolTip(), QStringLiteral("&New"));
    EXPECT_EQ(standard->iconSize().width(), bars->SmallSize()); // small icons unless chosen
    EXPECT_EQ(bars->LargeImages().Count(), bars->Images().Count()); // the large lists are filled anyway
    EXPECT_EQ(bars->DisabledLargeImages().Count(), bars->Images().Count());
    EXPECT_EQ(bars->LargeImages().Image(0).width(), bars->LargeSize());

    QMenu first, second;
    first.setObjectName(QStringLiteral("pmGrid"));
    second.setObjectName(QStringLiteral("pmTree"));
    InitPopupMenu(&f.actions, &f.popupMenu, &first, &f.window);
    InitPopupMenu(&f.actions, &f.popupMenu, &second, &f.window);
    // Popup items are named menu, running number, item. For "pmGrid_5_pmCopy" the first cut gives
    // "pmGrid_5" and the next one 5, so the second menu's item must be "pmTree_6_pmCopy". The
    // number is read rather than assumed because it goes on from one popup menu to the next.
    const QString firstPrefix = first.actions()[0]->objectName().section(u'_', 0, 1);
    const int count = firstPrefix.section(u'_', 1).toInt();
    EXPECT_EQ(second.actions()[0]->objectName(), QStringLiteral("pmTree_%1_pmCopy").arg(count + 1));

    // The action's state reaches every item showing it at once.
    TVmxAction *copy = f.actions.GetItemByName(QStringLiteral("acCopy"));
    QAction *menuCopy = bars->MainMenu()->findChild<QAction *>(QStringLiteral("bar_MainMenu_miCopy"));
    QAction *toolCopy = standard->findChild<QAction *>(QStringLiteral("tbitem_tbCopy"));
    QAction *popupCopy = second.actions()[0];
    ASSERT_TRUE(menuCopy && toolCopy);
    // One change at the action must show in the menu bar, the toolbar and both popup menus without
    // any rebuilding.
    copy->SetEnabled(false);
    for (QAction *item : {menuCopy, toolCopy, popupCopy, first.actions()[0]})
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    copy->SetEnabled(true);
    copy->SetCaption(QStringLiteral("Duplicate"));
    EXPECT_EQ(toolCopy->toolTip(), QStringLiteral("Duplicate"));
    EXPECT_EQ(popupCopy->text(), QStringLiteral("Duplicate"));
    EXPECT_EQ(menuCopy->text(), QStringLiteral("Copy it")); // the menu item's own caption stays

    // Items trigger their action, which carries the shortcut.
    menuCopy->trigger();
    toolCopy->trigger();
    // One entry for each trigger: a handler connected twice would show up here as extra names.
    EXPECT_EQ(f.commands.ran, (QStringList{QStringLiteral("acCopy"), QStringLiteral("acCopy")}));
    // The lookup uses "acnew" for an action added as "acNew", so it has to ignore case.
    EXPECT_EQ(GetActionList(&f.window)->Find(QStringLiteral("acnew"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));

    // Every toolbar shows and hides with the one setting.
    f.window.show();
    // isVisible() is true only if the parents are shown too, so the window is shown first.
    // isHidden() below looks at the toolbar's own state.
    EXPECT_TRUE(standard->isVisible());
    settings->SetShowToolbar(false);
    EXPECT_TRUE(standard->isHidden());
    settings->SetShowToolbar(true);
    EXPECT_TRUE(standard->isVisible());
}

TEST(BarManagerTest, MissingActionsBarsAndImagesFailAsAssertions)
{
    // The change spoils a good fixture in one place, and the message is what building the menus
    // must then report, including the missing name.
    struct Case
    {
        const char *what;
        std::function<void(Fixture &)> change;
        QString message;
    };
    const Case cases[] = {
        {"action", [](Fixture &f) { f.mainMenu.Add(QStringLiteral("miX"), QString(), QStringLiteral("acMissing"), QString()); },
         QStringLiteral("Action not found: acMissing")},
        {"bar", [](Fixture &f) {
             f.toolbars.Add(QStringLiteral("tbLost"), QString(), QString(), QString());
             // The unknown parent is set after the item has been added, so it is CreateMainMenu
             // that meets it. The change runs outside the try block and must not throw itself.
             f.toolbars.Items(f.toolbars.Count() - 1)->SetParentName(QStringLiteral("tbNowhere"));
         },
         QStringLiteral("Bar not found: tbNowhere")},
        {"image", [](Fixture &f) { f.actions.GetItemByName(QStringLiteral("acOpen"))->SetImageName(QStringLiteral("pngNoSuchGlyph")); },
         QStringLiteral("Image not found: pngNoSuchGlyph")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case keeps one spoiled entry from causing the failure expected of
        // the next.
        Fixture f;
        c.change(f);
        try {
            CreateMainMenu(&f.actions, &f.mainMenu, &f.toolbars, &f.window);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(BarManagerTest, RecentFilesAreCappedAndAnEmptyEntryCallsNothing)
{
    auto settings = std::make_shared<FakeUISettings>();
    Fixture f;
    CreateMainMenu(&f.actions, &f.mainMenu, &f.toolbars, &f.window);
    QStringList opened;
    // The name given is just the end of the item's full name, "bar_MainMenu_miFileReopen". One
    // list comes back for the one matching item, and the callback receives the file that was
    // chosen.
    const QList<TRecentItemsList *> lists =
        AddRecentFilesMenu(GetBarManager(&f.window), QStringLiteral("_miFileReopen"), settings.get(),
                           QStringLiteral("RecentDatabases"), [&](const QString &file) { opened.append(file); });
    ASSERT_EQ(lists.size(), 1);
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files.append(QStringLiteral("/data/db%1.db3").arg(i));
    // An empty name in the middle shows that the entry keeps its place: entry 2 still stands for
    // db2.db3.
    files[1].clear();
    // The menu is not told directly; it fills its entries in answer to the notification this
    // setter sends.
    settings->SetRecentDatabases(files);
    // Twelve names are offered, so this shows the cap only while MaxItems is below twelve.
    EXPECT_EQ(lists[0]->Entries().size(), TRecentItemsList::MaxItems);
    lists[0]->Entries()[2]->trigger();
    // Click takes the index directly, without going through the entry's action. The list of opened
    // files must still hold one name afterwards.
    lists[0]->Click(1); // the empty entry
    EXPECT_EQ(opened, QStringList{QStringLiteral("/data/db2.db3")});
}

// The glyph names the program's resources are built from.
QStringList glyphNames()
{
    QFile list(testing_support::paths::glyphList());
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    for (const QByteArray &line : list.readAll().split('\n'))
        if (line.startsWith("png"))
            names.append(QString::fromLatin1(line.split(' ').first()));
    return names;
}

TEST(GlyphsTest, EveryGlyphNameResolvesInEverySize)
{
    const QStringList names = glyphNames();
    for (const QString &name : names) {
        for (int size : {16, 24, 32, 48}) {
            // A fresh list for each size, since a list holds images of one size; the name alone
            // does not say which size is wanted.
            TVmxImageList images(size, size);
            const int index = GetImageTools()->AddImageToImageList(images, name, itDisabled);
            EXPECT_EQ(images.Image(index).width(), size) << name.toStdString() << " " << size;
        }
    }
    // Without this check an empty or unreadable list would let the loop above pass having tested
    // nothing.
    EXPECT_GT(names.size(), 70);
    const QStringList styles = GetLookAndFeelNames();
    EXPECT_TRUE(styles.contains(QStringLiteral("Fusion")));
    // The program's own two styles must come last and in this order, whatever styles the platform
    // puts before them.
    EXPECT_EQ(styles.mid(styles.size() - 2), (QStringList{QStringLiteral("Dark"), QStringLiteral("Light")}));
}

// The bars read each glyph file once for all its variants; every variant must still be the
// picture reading the file afresh for that variant alone gives.
TEST(GlyphsTest, EveryBarVariantEqualsTheGlyphReadOnItsOwn)
{
    const QStringList names = glyphNames();
    QMainWindow window;
    TBarManager bars(&window);
    // The two sizes have to differ, or the large lists would be compared with the same files as
    // the small ones.
    ASSERT_NE(bars.SmallSize(), bars.LargeSize());
    // The disabling and heating steps are called on the concrete class, so the tools in use must
    // be a TImageTools for this unchecked cast to hold.
    auto *tools = static_cast<TImageTools *>(GetImageTools());
    const struct
    {
        const char *list;
        // Held by reference, so the table sees the glyphs added in the loop below.
        TVmxImageList &images;
        TImageType type;
    } variants[] = {
        {"normal", bars.Images(), itNormal},
        {"disabled", bars.DisabledImages(), itDisabled},
        {"hot", bars.HotImages(), itHot},
        {"large", bars.LargeImages(), itNormal},
        {"large disabled", bars.DisabledLargeImages(), itDisabled},
    };
    for (const QString &name : names) {
        // A single index is used for all five lists, so they must grow in step.
        const int index = bars.AddGlyph(name);
        for (const auto &v : variants) {
            // The resource name is the glyph name, an underscore and the pixel width, such as
            // "pngCopy_16" for a list 16 wide. It has no file extension, so the format is given
            // outright.
            QImage alone(QStringLiteral(":/rcdata/%1_%2").arg(name).arg(v.images.Width()), "PNG");
            ASSERT_FALSE(alone.isNull()) << name.toStdString() << " " << v.list;
            if (v.type == itDisabled)
                tools->MakeDisabled(alone, alone);
            else if (v.type == itHot)
                tools->MakeHot(alone, alone);
            EXPECT_TRUE(v.images.Image(index) == alone) << name.toStdString() << " " << v.list;
        }
    }
    EXPECT_GT(names.size(), 70);
}

// A glyph file rewritten between two glyphs of the same name gives the second its new picture.
TEST(GlyphsTest, AGlyphAddedAgainReadsItsFileAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The glyph folder is not tied to the objects of this test, so the old one is kept and put
    // back once both glyphs have been read.
    const QString previous = GlyphResourceFolder();
    SetGlyphResourceFolder(dir.path());
    QMainWindow window;
    TBarManager bars(&window);
    // Writes the glyph in both sizes, because the bars read the small and the large picture from
    // separate files. The names follow the same pattern, name and size without an extension, so
    // saving needs the format too.
    auto write = [&](QRgb color) {
        for (int size : {bars.SmallSize(), bars.LargeSize()}) {
            QImage glyph(size, size, QImage::Format_ARGB32);
            glyph.fill(color);
            ASSERT_TRUE(glyph.save(dir.filePath(QStringLiteral("pngDot_%1").arg(size)), "PNG"));
        }
    };
    write(qRgba(200, 0, 0, 255));
    const int first = bars.AddGlyph(QStringLiteral("pngDot"));
    write(qRgba(0, 0, 200, 255));
    const int second = bars.AddGlyph(QStringLiteral("pngDot"));
    SetGlyphResourceFolder(previous);
    // The first glyph keeps its red although its file has been overwritten. The second must be
    // blue in both sizes, which fails if a picture is kept by name from one AddGlyph call to the
    // next.
    EXPECT_EQ(bars.Images().Image(first).pixel(1, 1), qRgba(200, 0, 0, 255));
    EXPECT_EQ(bars.Images().Image(second).pixel(1, 1), qRgba(0, 0, 200, 255));
    EXPECT_EQ(bars.LargeImages().Image(second).pixel(1, 1), qRgba(0, 0, 200, 255));
}

} // namespace

#include "BarManagerTests.moc"
