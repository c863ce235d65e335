// The options editor form of the main window's model, built by the real object editor.
#include "Taviro.MainViewModel.h"
#include "Taviro.Settings.h"
#include "TestSupport.h"
#include "Vmx.ObjectEditor.Helper.h"

#include <QWidget>

#include <gtest/gtest.h>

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
