#pragma once
// A main window over a main view model started as the program starts it, in a program folder
// of its own, with the messages, questions and errors it shows recorded (no question is
// answered yes unless a test says so).
#include "FakeDialogs.h"
#include "MainViewModelTestSupport.h"
#include "ScopedService.h"
#include "Taviro.MainView.h"
#include "Taviro.MainViewFactory.h"
#include "Taviro.MainViewModel.h"
#include "TestSupport.h"
#include "Vmx.ViewModels.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

class ProgramWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vm = new taviro::TTaviroMainViewModel;
        vm->SetCommandLine({});
        vm->StartSilentUpdateCheck = [] {};
        form.reset(qobject_cast<taviro::TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
        form->show();
        testing_support::processPendingEvents();
    }
    void TearDown() override
    {
        delete vm.data();
        form.reset();
    }

    testing_support::TempDir programDir;
    testing_support::TempDir dataDir;
    ProgramSetup program{programDir.path()};
    RecordedErrors errors;
    std::shared_ptr<RecordedMessages> messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    ScopedService<vmx::IOptionDialog> optionService{std::make_shared<ScriptedOptions>()};
    QPointer<taviro::TTaviroMainViewModel> vm;
    std::unique_ptr<taviro::TTaviroMainForm> form;
};
