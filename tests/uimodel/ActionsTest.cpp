/*
 * Tests the model behind commands and menus without showing a window. An action reports each
 * property change to its observers by name, an action list creates and finds actions, and a menu
 * is one flat list whose tree comes from the parent name given with each entry. A small target
 * object counts handler calls, and a log object collects notices so that their order can be
 * compared.
 */
#include "TestSupport.h"

#include "Vmx.Actions.h"
#include "Vmx.Assert.h"

#include <gtest/gtest.h>

using namespace vmx;
using testing_support::exceptionMessage;

namespace {

class TCommandTarget : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    int runs = 0;
    // Handlers are given to TNotifyEvent as an object and a method name, so the method must be
    // invokable to be found through the meta-object.
    Q_INVOKABLE void FileNew(QObject *Sender) { ++runs; }
};

// Records every property notice of one observable object.
class TNoticeLog : public QObject
{
public:
    QStringList names;
    void Changed(QObject *, const QString &name) { names.append(name); }
    // Bound by member function pointer instead of by name, so this class needs neither Q_OBJECT
    // nor an invokable method.
    TPropertyChangedEvent method() { return {this, &TNoticeLog::Changed}; }
};

} // namespace

TEST(Actions, NewActionAndItsNotices)
{
    TVmxAction action;
    EXPECT_TRUE(action.Enabled());
    EXPECT_TRUE(action.Visible());
    TNoticeLog log;
    action.AddObserver(log.method());

    // No caption of its own has been set, so Caption() falls back to the default. One call
    // therefore raises two notices, DefaultCaption first.
    action.SetDefaultCaption("&New");
    EXPECT_EQ(action.Caption(), "&New");
    EXPECT_EQ(log.names, (QStringList{"DefaultCaption", "Caption"}));

    log.names.clear();
    // Of these five calls only two change anything. Enabled is already true, "&New" is already
    // what Caption() returns through the default, and the second shortcut equals the first.
    action.SetEnabled(true);
    action.SetCaption("&New");
    action.SetShortcut(TShortCut(TShortCut::scCtrl | 'N'));
    action.SetShortcut(TShortCut(TShortCut::scCtrl | 'N'));
    action.SetCaption("&new"); // texts compare with their case
    EXPECT_EQ(log.names, (QStringList{"Shortcut", "Caption"}));

    // The handler counts as unchanged when it is the same method, whatever its object.
    TCommandTarget a, b;
    log.names.clear();
    action.SetOnExecute(TNotifyEvent(&a, "FileNew"));
    action.SetOnExecute(TNotifyEvent(&b, "FileNew"));
    EXPECT_EQ(log.names, (QStringList{"OnExecute"}));
    // The second assignment was dropped as a whole, so the event still holds a, and a.runs becomes
    // 1.
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(a.runs, 1);
}

TEST(Actions, ActionListAddsInOrderAndFindsByExactName)
{
    TCommandTarget target;
    TVmxActionList actions;
    TVmxAction *open = actions.Add("acFileOpen", "&Open...", "pngFileOpen", TNotifyEvent(&target, "FileNew"),
                                   TShortCut(TShortCut::scCtrl | 'O'));
    // Leaves out the handler and the shortcut, so OnExecute stays unassigned.
    TVmxAction *close = actions.Add("acFileClose", "&Close", "");
    ASSERT_EQ(actions.Count(), 2);
    EXPECT_EQ(actions.Items(0), open);
    EXPECT_EQ(open->Caption(), "&Open...");
    EXPECT_EQ(open->ImageName(), "pngFileOpen");
    EXPECT_EQ(open->Shortcut(), TShortCut(TShortCut::scCtrl | 'O'));
    EXPECT_FALSE(close->OnExecute().Assigned());

    EXPECT_EQ(actions.GetItemByName("acFileOpen"), open);
    // Names must match in case here, unlike in the menu below. A name that is not found gives
    // null, not an exception.
    EXPECT_EQ(actions.ItemByName("ACFILEOPEN"), nullptr);
    EXPECT_EQ(actions.GetItemByName("acMissing"), nullptr);
}

TEST(Actions, MenuTree)
{
    TVmxMenu menu;
    menu.AddSubItem("miFile", "", "&File");
    menu.Add("miFileNew", "miFile", "acFileNew", "&New", "pngFileNew");
    // The parent is matched without regard to case, so this separator lands under miFile.
    menu.AddSeparator("MIFILE");
    menu.AddSubItem("miFileReopen", "miFile", "&Reopen");
    menu.Add("miHelp", "", "acHelp", "&Help");

    // The empty name stands for the top level, which holds miFile and miHelp. The three children
    // of miFile are miFileNew, the separator and miFileReopen. An unknown parent counts as 0 and
    // does not fail.
    const struct
    {
        const char *name;
        int children;
    } counts[] = {{"", 2}, {"miFile", 3}, {"MIFILE", 3}, {"miFileReopen", 0}, {"miNone", 0}};
    for (const auto &c : counts)
        EXPECT_EQ(menu.ChildCount(c.name), c.children) << c.name;

    TVmxMenuItem *reopen = menu.GetItemByName("mifilereopen");
    ASSERT_NE(reopen, nullptr);
    EXPECT_TRUE(reopen->IsSubItem());
    EXPECT_TRUE(reopen->ActionName().isEmpty());
    EXPECT_EQ(reopen->Caption(), "&Reopen");
    // Items run in the order of adding, whatever their depth: miFile is 0, miFileNew is 1 and the
    // separator is 2.
    const TVmxMenuItem *separator = menu.Items(2);
    EXPECT_TRUE(separator->IsSeparator());
    EXPECT_TRUE(separator->Name().isEmpty());
    const TVmxMenuItem *fileNew = menu.GetItemByName("miFileNew");
    EXPECT_EQ(fileNew->ActionName(), "acFileNew");
    EXPECT_EQ(fileNew->ImageName(), "pngFileNew");
    EXPECT_FALSE(fileNew->IsSubItem() || fileNew->IsSeparator());

    // A child before its parent fails, whichever way it is added.
    const int before = menu.Count();
    EXPECT_EQ(exceptionMessage([&] { menu.Add("miEditCopy", "miEdit", "acEditCopy", "&Copy"); }), "Assertion failure");
    EXPECT_EQ(exceptionMessage([&] { menu.AddSubItem("miEditMore", "miEdit", "More"); }), "Assertion failure");
    EXPECT_EQ(exceptionMessage([&] { menu.AddSeparator("miEdit"); }), "Assertion failure");
    // The parent is checked before anything is stored, so a refused entry leaves the menu at its
    // old size.
    EXPECT_EQ(menu.Count(), before);
}

#include "ActionsTest.moc"
