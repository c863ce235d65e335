// Work of the window's thread served behind a gate: what the user's input and closes do to it.
#include "TestSupport.h"
#include "Vmx.BusyGate.h"
#include "Vmx.ServedEvents.h"
#include "Vmx.WindowPump.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QCloseEvent>
#include <QTest>
#include <QEventLoop>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

QString q(const char *text) { return QString::fromUtf8(text); }

// Served work of 1.5 s, in steps of 5 ms; Act is called once, from the events the first
// steps serve. Answers whether the work ran to its end.
// AfterStep, when given, is called after each step, inside the work.
bool serveWork(const std::function<void()> &act, int &stepsDone, const std::function<void()> &afterStep = {})
{
    QMetaObject::invokeMethod(qApp, act, Qt::QueuedConnection);
    stepsDone = 0;
    return vmx::ServeSteps(q("Working\u2026"), [&](const vmx::TWorkStep &step) {
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!step(-1))
                return;
            ++stepsDone;
            if (afterStep)
                afterStep();
        }
    });
}

QWidget *shownBar()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == q("BusyBar") && w->isVisible())
            return w;
    return nullptr;
}

void postClick(QWidget *widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(widget, new QMouseEvent(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                             : Qt::NoButton,
                                                            Qt::NoModifier));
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

// Keys typed and a click given while the work runs are refused, never kept for later: by the
// time the work is over what they were aimed at may have moved (a row sorted elsewhere). A bar
// says at once why nothing happens, and that the input was not taken.
TEST(ServedWork, InputGivenMeanwhileIsRefusedVisiblyAndNeverComesLater)
{
    QWidget window;
    window.resize(300, 200);
    auto *edit = new QLineEdit(&window);
    auto *button = new QPushButton(q("Go"), &window);
    button->move(0, 50);
    window.show();
    testing_support::processPendingEvents();
    QApplication::setActiveWindow(&window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    edit->setFocus();
    QString typedInside, refusal;
    bool barShown = false;
    int steps = 0;
    const bool ranToItsEnd = serveWork(
        [&] {
            QTest::keyClicks(edit, q("ab"));
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, q("c"));
        },
        steps,
        [&] {
            typedInside += edit->text();
            if (QWidget *bar = shownBar()) {
                barShown = true;
                if (auto *note = bar->findChild<QLabel *>(q("BusyRefused")); note && note->isVisible())
                    refusal = note->text();
            }
        });
    EXPECT_TRUE(ranToItsEnd);
    EXPECT_EQ(steps, 300);
    EXPECT_EQ(typedInside, QString());
    EXPECT_TRUE(barShown) << "the input was refused without a word";
    EXPECT_TRUE(refusal.contains(q("not taken"))) << refusal.toStdString();
    // Nothing of it comes once the work is over.
    testing_support::processPendingEvents();
    QTest::qWait(200);
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(shownBar(), nullptr);
    // And the window takes input as usual again.
    QTest::keyClicks(edit, q("d"));
    EXPECT_EQ(edit->text(), q("d"));
}

// A box the work shows from inside the wait (an error, a question) is the one window the user
// can reach: Return, a click on its button and the window manager's close each close it, and a
// quit asked while it is up closes it, stops the work and comes once the work is over.
TEST(ServedWork, ABoxShownInsideTheWaitClosesAndAQuitEndsTheWork)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    testing_support::processPendingEvents();
    // Sees the held quit once it is delivered, instead of the application.
    struct QuitSeen : QObject
    {
        int quits = 0;
        bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Quit && ++quits; }
    } quitSeen;
    qApp->installEventFilter(&quitSeen);
    const auto removeFilter = qScopeGuard([&] { qApp->removeEventFilter(&quitSeen); });

    const struct
    {
        const char *how;
        std::function<void(QMessageBox &)> answer;
        bool stops;
    } cases[] = {
        {"Return", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"a click on OK", [](QMessageBox &box) { QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton); }, false},
        {"the window manager's close",
         [](QMessageBox &box) {
             QCloseEvent close;
             QCoreApplication::sendEvent(box.windowHandle(), &close);
         },
         false},
        {"a quit",
         [](QMessageBox &) {
             QEvent quit(QEvent::Quit);
             QCoreApplication::sendEvent(qApp, &quit);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        quitSeen.quits = 0;
        bool closedByTheUser = false, shown = false;
        int steps = 0;
        const bool ranToItsEnd = serveWork(
            [&] {
                auto *box = new QMessageBox(QMessageBox::Critical, q("Error"), q("file is not a database"),
                                            QMessageBox::Ok, &window);
                const QPointer<QMessageBox> alive(box);
                // The user's answer, then (only were it lost) a way out for the test.
                QMetaObject::invokeMethod(
                    qApp,
                    [&, alive] {
                        shown = alive && alive->isVisible();
                        if (alive)
                            c.answer(*alive);
                    },
                    Qt::QueuedConnection);
                QMetaObject::invokeMethod(
                    qApp,
                    [&, alive] {
                        QMetaObject::invokeMethod(
                            qApp,
                            [&, alive] {
                                closedByTheUser = !alive || !alive->isVisible();
                                if (!closedByTheUser)
                                    alive->done(QMessageBox::Ok);
                            },
                            Qt::QueuedConnection);
                    },
                    Qt::QueuedConnection);
                box->exec();
                delete box;
            },
            steps);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(closedByTheUser);
        EXPECT_EQ(ranToItsEnd, !c.stops);
        EXPECT_EQ(quitSeen.quits, 0) << "the quit came inside the work";
        testing_support::processPendingEvents();
        QTest::qWait(50);
        EXPECT_EQ(quitSeen.quits, c.stops ? 1 : 0);
        EXPECT_EQ(shownBar(), nullptr);
    }
}

// A wait begun inside served work (a read the served events start that waits for a connection's
// handle) is part of the work: one bar on show, whose one Stop ends both, the inner wait told at
// once so that it can stop what it waits for.
TEST(ServedWork, AWaitInsideServedWorkSharesItsBarAndItsStop)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    testing_support::processPendingEvents();
    vmx::SetServedWorkStopDelay(0);
    const auto restore = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });

    int barsAtOnce = 0, innerStopsCalled = 0, innerTurns = 0;
    bool innerStopped = false, stopPosted = false;
    int steps = 0;
    const bool ranToItsEnd = serveWork(
        [&] {
            vmx::TServedWait inner({.Caption = q("Waiting for the running query\u2026"), .OnStop = [&] { ++innerStopsCalled; }});
            for (; innerTurns < 2000 && inner.Serve(); ++innerTurns) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                int bars = 0;
                for (QWidget *w : QApplication::topLevelWidgets())
                    bars += w->objectName() == q("BusyBar") && w->isVisible();
                barsAtOnce = std::max(barsAtOnce, bars);
                if (!stopPosted && innerTurns >= 20)
                    if (auto *stop = shownBar() ? shownBar()->findChild<QPushButton *>(q("BusyStop")) : nullptr) {
                        postClick(stop);
                        stopPosted = true;
                    }
            }
            innerStopped = inner.Stopped();
        },
        steps);
    EXPECT_TRUE(stopPosted);
    EXPECT_EQ(barsAtOnce, 1);
    EXPECT_TRUE(innerStopped);
    EXPECT_LT(innerTurns, 2000);
    EXPECT_EQ(innerStopsCalled, 1);
    // The outer work ends at its next step, stopped by the same Stop.
    EXPECT_FALSE(ranToItsEnd);
    EXPECT_LT(steps, 300);
    testing_support::processPendingEvents();
    EXPECT_EQ(shownBar(), nullptr);
}

// An object whose deletion was asked just before work began, from a question's own event loop
// (a window's model, closed by a quit answered there), is not deleted by the events the work
// serves, where its destructor would free what the work uses: it goes once the work is over.
TEST(ServedWork, ADeletionAskedBeforeTheWorkIsDoneAfterIt)
{
    auto *model = new QObject;
    QPointer<QObject> alive(model);
    bool deletedInside = false;
    bool ranToItsEnd = false;
    int steps = 0;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            QEventLoop question;
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    model->deleteLater();
                    question.quit();
                },
                Qt::QueuedConnection);
            question.exec();
            ranToItsEnd = serveWork([] {}, steps, [&] { deletedInside = deletedInside || !alive; });
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(testing_support::waitUntil([&] { return steps == 300; }, std::chrono::milliseconds(10000)));
    EXPECT_TRUE(ranToItsEnd);
    EXPECT_FALSE(deletedInside);
    EXPECT_TRUE(testing_support::waitUntil([&] { return alive.isNull(); }, std::chrono::milliseconds(2000)));
}

// A wait the window's own loop keeps for a worker (a Database tab command) runs none of the work
// on this thread: a window whose deletion is asked meanwhile goes at once, as outside any wait,
// not once the worker is done.
TEST(ServedWork, AWindowDeletedWhileTheLoopWaitsForAWorkerGoesAtOnce)
{
    auto *editor = new QWidget;
    QPointer<QWidget> alive(editor);
    QEventLoop loop;
    std::optional<vmx::TLoopWait> wait;
    wait.emplace(vmx::TWaitInfo{.Caption = q("Working\u2026")});
    std::mutex mutex;
    std::condition_variable told;
    bool release = false;
    // The worker ends when told, or after a time no passing run comes near; its end is handed
    // to the window's loop, which ends the wait.
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        told.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        QMetaObject::invokeMethod(&loop, [&] {
            wait.reset();
            loop.quit();
        }, Qt::QueuedConnection);
    });
    bool goneWhileWaiting = false;
    QTimer watch;
    watch.callOnTimeout([&] {
        if (alive)
            return;
        watch.stop();
        goneWhileWaiting = wait.has_value();
        const std::lock_guard lock(mutex);
        release = true;
        told.notify_one();
    });
    watch.start(5);
    QMetaObject::invokeMethod(&loop, [editor] { editor->deleteLater(); }, Qt::QueuedConnection);
    loop.exec();
    worker.join();
    EXPECT_TRUE(goneWhileWaiting);
    testing_support::processPendingEvents();
    EXPECT_TRUE(alive.isNull());
}

namespace {

class PaintCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// Counts the repaints the window is asked for.
class UpdateRequests : public QObject
{
public:
    explicit UpdateRequests(QWidget &window) : m_window(window) { qApp->installEventFilter(this); }
    ~UpdateRequests() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::UpdateRequest)
            ++count;
        return false;
    }

private:
    QWidget &m_window;
};

} // namespace

// A wait's rows are half read: they keep what they showed while it lasts, asked to paint by the
// work or not, and the turns that serve the window meanwhile do not repaint it; the rows paint
// once the wait is over. A wait inside it over other rows holds those instead, for its own time.
TEST(ServedWork, AWaitsRowsKeepWhatTheyShowedUntilItEnds)
{
    PaintCounter window;
    window.resize(300, 200);
    auto *rows = new PaintCounter(&window);
    rows->setGeometry(10, 10, 280, 100);
    auto *otherRows = new PaintCounter(&window);
    otherRows->setGeometry(10, 120, 280, 70);
    window.show();
    testing_support::processPendingEvents();
    ASSERT_TRUE(rows->updatesEnabled());
    UpdateRequests requests(window);
    rows->paints = otherRows->paints = 0;
    const auto turns = [](vmx::TServedWait &wait, int count, QWidget *changed) {
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            wait.Serve();
            // The work's new rows ask for a paint.
            changed->update();
        }
    };
    int requestsWhileHeld = -1, paintsWhileHeld = -1;
    {
        vmx::TServedWait outer({.Caption = q("Reading rows\u2026"), .Owner = &window, .Rows = rows, .StopDelayMs = 60000});
        turns(outer, 60, rows);
        EXPECT_FALSE(rows->updatesEnabled());
        requestsWhileHeld = requests.count;
        paintsWhileHeld = rows->paints;
        {
            vmx::TServedWait inner({.Caption = q("Reading rows\u2026"), .Owner = &window, .Rows = otherRows});
            turns(inner, 30, otherRows);
            EXPECT_FALSE(otherRows->updatesEnabled());
            EXPECT_EQ(otherRows->paints, 0);
        }
        EXPECT_TRUE(otherRows->updatesEnabled());
        turns(outer, 30, rows);
        EXPECT_FALSE(rows->updatesEnabled());
    }
    // Not one paint, nor one repaint of the window, in some thirty turns of the pump.
    EXPECT_EQ(paintsWhileHeld, 0);
    EXPECT_EQ(requestsWhileHeld, 0);
    EXPECT_TRUE(rows->updatesEnabled());
    rows->paints = 0;
    testing_support::processPendingEvents();
    EXPECT_GE(rows->paints, 1);
}
