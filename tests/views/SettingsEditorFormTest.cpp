// The options editor form of the main window's model, built by the real object editor.
#include "MainViewModelTestSupport.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.Settings.h"
#include "TestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.Edit.h"
#include "Vmx.ObjectEditor.Helper.h"

#include <QApplication>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

TEST(SettingsEditorForm, IsBuiltForTheSettingsOnceStartUpReachesTheEventLoop)
{
    taviro::TTaviroMainViewModel vm;
    vm.StartSilentUpdateCheck = [] {};
    auto *form = qobject_cast<QWidget *>(vm.SettingsForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("Settings_Editor"));
    EXPECT_EQ(vm.SettingsEditorHelper(), nullptr) << "the view waits for the event loop";
    ASSERT_TRUE(testing_support::waitUntil([&] { return vm.SettingsEditorHelper() != nullptr; }));
    EXPECT_EQ(vm.SettingsEditorHelper()->SourceClass(), &taviro::TTaviroSettings::staticMetaObject);
    EXPECT_TRUE(vm.SettingsEditorHelper()->ViewBuilt());
    EXPECT_FALSE(form->findChildren<QWidget *>().isEmpty()) << "the settings' editors are on the form";
}

// The Options command shows the form over the live settings; OK writes the edits back, Cancel
// drops them, and the delay accepts 0 to 10000 only.
TEST(SettingsEditorForm, TheOptionsCommandEditsTheLiveSettings)
{
    testing_support::TempDir programDir;
    ProgramSetup program{programDir.path()};
    taviro::TTaviroSettings &settings = taviro::GetSettings();
    const int delay = settings.GetCodeCompletionDelay();
    const int tabWidth = settings.GetTabWidth();
    settings.SetCodeCompletionDelay(250);
    settings.SetTabWidth(4);
    taviro::TTaviroMainViewModel vm;
    vm.StartSilentUpdateCheck = [] {};

    struct
    {
        QString form;
        bool apply = true, reset = false;
        int delayShown = -1, delayMin = -1, delayMax = -1, aboveMax = -1, belowMin = -1;
        int tabMin = 0, tabMax = 0;
        QStringList libraries;
    } seen;
    // Before the deferred build: the command builds the view itself.
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seen.form = modal->objectName();
        seen.apply = modal->findChild<vmx::TVmxButton *>(QStringLiteral("btnApply")) != nullptr;
        seen.reset = modal->findChild<vmx::TVmxButton *>(QStringLiteral("btnReset")) != nullptr;
        auto *delaySpin = modal->findChild<vmx::TVmxSpinEdit *>(QStringLiteral("spnCodeCompletionDelay"));
        auto *tabSpin = modal->findChild<vmx::TVmxSpinEdit *>(QStringLiteral("spnTabWidth"));
        if (!delaySpin || !tabSpin) {
            modal->close();
            return;
        }
        seen.delayShown = delaySpin->value();
        seen.delayMin = delaySpin->minimum();
        seen.delayMax = delaySpin->maximum();
        delaySpin->setValue(10001);
        seen.aboveMax = delaySpin->value();
        delaySpin->setValue(-1);
        seen.belowMin = delaySpin->value();
        delaySpin->setValue(10000);
        seen.tabMin = tabSpin->minimum();
        seen.tabMax = tabSpin->maximum();
        tabSpin->setValue(8);
        for (QRadioButton *radio : modal->findChildren<QRadioButton *>())
            if (radio->text().startsWith(QStringLiteral("libsqlite3.so.0 ")))
                seen.libraries << radio->text();
        modal->findChild<vmx::TVmxButton *>(QStringLiteral("btnOk"))->click();
    });
    vm.acToolsOptionsExecute(nullptr);
    EXPECT_EQ(seen.form, QStringLiteral("Settings_Editor"));
    EXPECT_FALSE(seen.apply);
    EXPECT_TRUE(seen.reset);
    EXPECT_EQ(seen.delayShown, 250);
    EXPECT_EQ(seen.delayMin, 0);
    EXPECT_EQ(seen.delayMax, 10000);
    EXPECT_EQ(seen.aboveMax, 10000);
    EXPECT_EQ(seen.belowMin, 0);
    EXPECT_EQ(seen.tabMin, std::numeric_limits<int>::min()) << "the tab width has no bounds in the dialog";
    EXPECT_EQ(seen.tabMax, std::numeric_limits<int>::max());
    EXPECT_EQ(seen.libraries.size(), 1) << "the system's library is offered with its description";
    EXPECT_EQ(settings.GetCodeCompletionDelay(), 10000);
    EXPECT_EQ(settings.GetTabWidth(), 8);

    // A change outside the dialog shows the next time; Cancel keeps the settings as they are.
    settings.SetTabWidth(3);
    int tabShown = 0;
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto *tabSpin = modal->findChild<vmx::TVmxSpinEdit *>(QStringLiteral("spnTabWidth"));
        if (tabSpin) {
            tabShown = tabSpin->value();
            tabSpin->setValue(12);
        }
        modal->findChild<vmx::TVmxButton *>(QStringLiteral("btnCancel"))->click();
    });
    vm.acToolsOptionsExecute(nullptr);
    EXPECT_EQ(tabShown, 3);
    EXPECT_EQ(settings.GetTabWidth(), 3);

    settings.SetCodeCompletionDelay(delay);
    settings.SetTabWidth(tabWidth);
}
