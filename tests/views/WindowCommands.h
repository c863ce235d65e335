#pragma once
// A window holding a widget of the test under the program's own menus, so that a key reaches
// the command it is a shortcut of, as in the main window: the focused control is the view
// model's to know. The widget is lent: it is taken back before the window goes.
#include "TestSupport.h"
#include "Taviro.MainViewModel.h"
#include "Vmx.BarManager.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

struct WindowCommands
{
    WindowCommands(taviro::TTaviroMainViewModel &vm, QWidget *content)
    {
        window.setCentralWidget(content);
        vmx::CreateMainMenu(vm.Actions(), vm.MainMenu(), vm.ToolbarMenu(), &window);
        QObject::connect(qApp, &QApplication::focusChanged, &window,
                         [&vm](QWidget *, QWidget *now) { vm.SetActiveControl(now); });
        window.resize(900, 600);
        window.show();
        window.activateWindow();
        active = QTest::qWaitForWindowActive(&window);
    }
    ~WindowCommands() { window.takeCentralWidget(); }
    WindowCommands(const WindowCommands &) = delete;
    WindowCommands &operator=(const WindowCommands &) = delete;

    // The key pressed in the widget once its focus has reached the commands.
    void press(QWidget *widget, Qt::Key key)
    {
        widget->setFocus();
        testing_support::processPendingEvents();
        QTest::keyClick(widget, key);
        testing_support::processPendingEvents();
    }

    QMainWindow window;
    bool active = false;
};
