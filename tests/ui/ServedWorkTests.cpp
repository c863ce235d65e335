// Work of the window's thread served behind a gate: what the user's closes do to it.
#include "TestSupport.h"
#include "Vmx.BusyGate.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

QString q(const char *text) { return QString::fromUtf8(text); }

// Served work of 1.5 s, in steps of 5 ms; Act is called once, from the events the first
// steps serve. Answers whether the work ran to its end.
bool serveWork(const std::function<void()> &act, int &stepsDone)
{
    QMetaObject::invokeMethod(qApp, act, Qt::QueuedConnection);
    stepsDone = 0;
    return vmx::ServeSteps(q("Working\u2026"), [&](const vmx::TWorkStep &step) {
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!step(-1))
                return;
            ++stepsDone;
        }
    });
}

} // namespace

// A popup menu or a tip that closes while the work runs (as they do when the focus moves to
// another program) stops nothing; the close of a window the user works in stops the work,
// and the window closes once the work is over.
TEST(ServedWork, OnlyAWindowsCloseStopsTheWork)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    testing_support::processPendingEvents();
    ASSERT_TRUE(window.isVisible());

    QMenu menu(&window);
    menu.addAction(q("Entry"));
    QLabel tip(q("A tip"), nullptr, Qt::ToolTip);
    const struct
    {
        const char *what;
        std::function<void()> open;
        QWidget *closed;
        bool stops;
    } cases[] = {
        {"a popup menu", [&] { menu.popup(window.mapToGlobal(QPoint(10, 10))); }, &menu, false},
        {"a tip", [&] { tip.show(); }, &tip, false},
        {"the window", [] {}, &window, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        testing_support::processPendingEvents();
        ASSERT_TRUE(c.closed->isVisible());
        int steps = 0;
        const bool ranToItsEnd = serveWork([&] { c.closed->close(); }, steps);
        EXPECT_EQ(ranToItsEnd, !c.stops);
        EXPECT_EQ(steps == 300, !c.stops) << steps << " steps";
        // The refused close of the window is done once the work is over.
        testing_support::processPendingEvents();
        EXPECT_FALSE(c.closed->isVisible());
        EXPECT_EQ(window.isVisible(), !c.stops);
    }
}
