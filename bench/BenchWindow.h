// For the benchmarks of the program's window (the programs named *_view, which link the views).
#pragma once

#include "BenchHome.h"

#include "Taviro.Core.h"
#include "Taviro.Views.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"

#include "Taviro.MainView.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"

#include <QPointer>
#include <QTest>

#include <memory>

namespace bench {

// Every library of the program's window, started in the program's order.
class WindowLibraries : public Libraries
{
public:
    WindowLibraries()
        : Libraries{{vmx::uimodel::initialize, vmx::uimodel::finalize},
                    {vmx::schema::initialize, vmx::schema::finalize},
                    {vmx::exchange::initialize, vmx::exchange::finalize},
                    {vmx::ui::initialize, vmx::ui::finalize},
                    {taviro::core::initialize, taviro::core::finalize},
                    {taviro::views::initialize, taviro::views::finalize}}
    {
    }
};

// The program's main window over Database, shown and active, as a user who opened the file sees it.
class MainWindow
{
public:
    MainWindow(const QString &database, const QString &alias)
        : vm(new taviro::TTaviroMainViewModel)
    {
        vm->SetCommandLine({});
        vm->StartSilentUpdateCheck = [] {};
        form.reset(qobject_cast<taviro::TTaviroMainForm *>(vmx::TViewFactory::CreateView(vm)));
        vm->MetadataList()->OpenDatabase(database, alias, false, QByteArray());
        form->resize(1200, 740);
        form->show();
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get());
    }
    ~MainWindow()
    {
        form.reset();
        delete vm.data();
    }
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    QPointer<taviro::TTaviroMainViewModel> vm;
    std::unique_ptr<taviro::TTaviroMainForm> form;
};

} // namespace bench
