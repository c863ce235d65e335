#include "Taviro.CompletionProposal.h"

#include "Taviro.Settings.h"
#include "TestSupport.h"
#include "Vmx.SynCompletionProposal.h"
#include "Vmx.SynMemo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace taviro;

namespace {

// A typed character, as the keyboard delivers it to the editor.
void typeChar(QWidget &editor, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(&editor, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(&editor, &release);
}

// Runs the event loop for a while, so that a timer that should not fire has had its chance.
void runEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    testing_support::waitUntil([&] { return timer.elapsed() >= milliseconds; });
}

} // namespace

TEST(CompletionPopup, FollowsTheCompletionSettings)
{
    TTaviroSettings settings;
    settings.SetCodeCompletionDelay(50);
    TCompletionProposal content;
    vmx::TSynCompletionProposal popup;
    vmx::TVmxSynMemo editor;
    editor.resize(400, 200);
    editor.show();
    popup.AddEditor(&editor);
    BindCompletionPopup(settings, content, popup);
    EXPECT_EQ(popup.TimerInterval(), 50);
    EXPECT_TRUE(popup.AutoInvoke());

    // The lines come from the content: in an empty editor, the commands by name.
    popup.ActivateCompletion(&editor);
    ASSERT_TRUE(popup.Active());
    EXPECT_EQ(popup.VisibleItems().first().Name, QStringLiteral("ALTER TABLE"));
    popup.CancelCompletion();

    // A "." opens the list by itself once the setting's delay has passed.
    editor.setPlainText(QStringLiteral("SELECT t1"));
    editor.moveCursor(QTextCursor::End);
    typeChar(editor, u'.');
    EXPECT_FALSE(popup.Active());
    ASSERT_TRUE(testing_support::waitUntil([&] { return popup.Active(); }));
    EXPECT_EQ(popup.VisibleItems().first().Name, QStringLiteral("*"));
    popup.CancelCompletion();

    settings.SetCodeCompletionDelay(200);
    EXPECT_EQ(popup.TimerInterval(), 200);

    // Without auto-invoke only the short-cut opens it.
    settings.SetCodeCompletionAutoInvoke(false);
    EXPECT_FALSE(popup.AutoInvoke());
    typeChar(editor, u'.');
    runEventsFor(400);
    EXPECT_FALSE(popup.Active());

    // Ctrl+Space still opens it.
    popup.ActivateCompletion(&editor);
    EXPECT_TRUE(popup.Active());
    popup.RemoveEditor(&editor);
}
