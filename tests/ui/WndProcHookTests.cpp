/*
 * Tests two additions to ordinary widgets: hooks that run before and after a control's own event
 * handling, and TDragDrop, which reports files dropped on a target widget. The hook tests send a
 * private event and let each hook and the control write a name into one shared log, so the log
 * shows who ran and in which order. The drop tests send a drag-enter and a drop event straight to
 * a widget and look at the acceptance and the reported files.
 */
#include "TestSupport.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.WndProcHook.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace vmx;

namespace {

// Hooks see the control's other events as well. Only this private type is logged, so events sent
// by the toolkit cannot disturb the expected order.
const QEvent::Type kProbe = QEvent::Type(QEvent::User + 17);

using Log = std::vector<QString>;

class Control : public QWidget
{
public:
    explicit Control(Log &log) : m_log(log) {}

protected:
    bool event(QEvent *e) override
    {
        // Marks the place of the control's own handling in the log: before-hooks must stand ahead
        // of "own" and after-hooks behind it.
        if (e->type() == kProbe)
            m_log.push_back(QStringLiteral("own"));
        return QWidget::event(e);
    }

private:
    Log &m_log;
};

// Run is called by its name through the meta-object, so it has to be invokable and the class needs
// the moc include at the end of the file.
class Hook : public QObject
{
    Q_OBJECT
public:
    Hook(Log &log, QString name, bool answer = false) : m_log(log), m_name(std::move(name)), m_answer(answer) {}
    std::function<void()> action;

    Q_INVOKABLE bool Run(QEvent *event)
    {
        // Returning false lets the event go on to the next hook and the control; a true here would
        // swallow events the test does not deal with.
        if (event->type() != kProbe)
            return false;
        // Logged before the action runs, so a hook that removes itself or deletes the control
        // still appears in the log.
        m_log.push_back(m_name);
        if (action)
            action();
        return m_answer;
    }

    // Builds a new value on each call. Unregistering works with such a fresh value because a hook
    // is matched by its receiver and method, not by the instance that was registered.
    TControlHook hook() { return TControlHook(this, "Run"); }

private:
    Log &m_log;
    QString m_name;
    bool m_answer;
};

// sendEvent delivers synchronously, so the log is complete when this returns and no event loop is
// needed.
void probe(QWidget *w)
{
    QEvent e(kProbe);
    QApplication::sendEvent(w, &e);
}

TEST(WndProcHookTest, ChainsRunAroundTheControlsOwnHandling)
{
    Log log;
    Control control(log);
    Hook b1(log, QStringLiteral("b1")), b2(log, QStringLiteral("b2")), a1(log, QStringLiteral("a1")),
        late(log, QStringLiteral("late")), stop(log, QStringLiteral("stop"), true);
    ASSERT_TRUE(RegisterWndProcHook(&control, b1.hook(), hoBeforeMsg));
    RegisterWndProcHook(&control, b2.hook(), hoBeforeMsg);
    RegisterWndProcHook(&control, a1.hook(), hoAfterMsg);
    // A null control and an empty hook are both refused with false.
    EXPECT_FALSE(RegisterWndProcHook(nullptr, b1.hook(), hoBeforeMsg));
    EXPECT_FALSE(RegisterWndProcHook(&control, TControlHook(), hoBeforeMsg));

    struct Case
    {
        const char *what;
        std::function<void()> setUp;
        Log expected;
    };
    // The cases build on each other: hooks registered or removed by one setUp stay that way for
    // the next, so the rows cannot be reordered or run singly.
    const Case cases[] = {
        {"in order", [] {}, {"b1", "b2", "own", "a1"}},
        // b1 removes itself while it runs: the dispatch goes on with b2.
        {"self removal",
         [&] { b1.action = [&] { UnRegisterWndProcHook(&control, b1.hook(), hoBeforeMsg); }; },
         {"b1", "b2", "own", "a1"}},
        // b2 adds an after-hook during the dispatch: it runs already.
        {"added during dispatch",
         [&] {
             // b1 left the chain in the case before, so the order now starts with b2. The new hook
             // goes to the end of the after chain, behind a1.
             b1.action = nullptr;
             b2.action = [&] {
                 RegisterWndProcHook(&control, late.hook(), hoAfterMsg);
                 b2.action = nullptr;
             };
         },
         {"b2", "own", "a1", "late"}},
        // A first hook that handles the event hides it from the rest.
        {"handled first",
         [&] {
             // New hooks are appended, so b2 is taken out and put back to stand behind stop. When
             // stop then answers true, b2, the control and both after-hooks are all skipped.
             UnRegisterWndProcHook(&control, b2.hook(), hoBeforeMsg);
             RegisterWndProcHook(&control, stop.hook(), hoBeforeMsg);
             RegisterWndProcHook(&control, b2.hook(), hoBeforeMsg);
         },
         {"stop"}},
        // The same method twice gives two entries; one removal leaves one.
        {"twice",
         [&] {
             UnRegisterWndProcHook(&control, stop.hook(), hoBeforeMsg);
             RegisterWndProcHook(&control, b2.hook(), hoBeforeMsg);
         },
         {"b2", "b2", "own", "a1", "late"}},
        {"once", [&] { EXPECT_TRUE(UnRegisterWndProcHook(&control, b2.hook(), hoBeforeMsg)); },
         {"b2", "own", "a1", "late"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        log.clear();
        probe(&control);
        EXPECT_EQ(log, c.expected);
    }

    // With every hook gone the control handles its events alone.
    for (Hook *h : {&b2, &a1, &late})
        UnRegisterWndProcHook(&control, h->hook(), h == &b2 ? hoBeforeMsg : hoAfterMsg);
    log.clear();
    probe(&control);
    EXPECT_EQ(log, Log{QStringLiteral("own")});
}

TEST(WndProcHookTest, AControlFreedInsideItsHookIsNotTouchedAgain)
{
    Log log;
    auto *control = new Control(log);
    Hook killer(log, QStringLiteral("killer")), after(log, QStringLiteral("after")), before(log, QStringLiteral("b"));
    // killer is the first before-hook, so the second before-hook, the control's own handling and
    // the after-hook must all stay silent once it has run.
    killer.action = [&] { delete control; };
    RegisterWndProcHook(control, killer.hook(), hoBeforeMsg);
    RegisterWndProcHook(control, before.hook(), hoBeforeMsg);
    RegisterWndProcHook(control, after.hook(), hoAfterMsg);
    // A QPointer turns null when its object is deleted, which lets the test see at what moment the
    // hook list is really freed.
    const QPointer<THookInfos> infos = TWndProcHook::Instance()->Find(control);
    ASSERT_TRUE(infos);

    probe(control);
    EXPECT_EQ(log, Log{QStringLiteral("killer")});
    EXPECT_EQ(TWndProcHook::Instance()->Find(control), nullptr);
    ASSERT_TRUE(infos); // freed later, not inside the dispatch that still runs on it
    EXPECT_TRUE(infos->ControlIsDead());
    // Carries out pending deleteLater requests, which would otherwise wait for an event loop that
    // this test does not run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(infos);
}

class DropLog : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Dropped(QObject *sender, const QPoint &pos, const QStringList &files)
    {
        drops.push_back({pos, files});
    }
    std::vector<std::pair<QPoint, QStringList>> drops;
};

// A drag entering the target and dropping there, as the desktop delivers it: the toolkit
// hands the drop only to the widget that accepted the drag.
bool drop(QWidget *target, const QList<QUrl> &urls, QPoint pos)
{
    // Both events keep only a pointer to the data, so it must outlive the two sendEvent calls.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(target, &enter);
    QDropEvent event(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so an accepted event at the end can only come from its delivery to the
    // target.
    event.setAccepted(false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

TEST(DragDropTest, DroppedLocalFilesAreReportedWholeWithThePosition)
{
    QWidget first, second;
    TDragDrop dragDrop;
    DropLog log;
    dragDrop.setProperty("OnDrop", QVariant::fromValue(TDropEvent(&log, "Dropped")));
    QStringList copy;
    dragDrop.SetTargetStrings(&copy);
    dragDrop.SetDropTarget(&first);
    EXPECT_FALSE(first.acceptDrops()); // nothing accepted before AcceptDrag
    dragDrop.SetAcceptDrag(true);
    EXPECT_TRUE(first.acceptDrops());

    // 5 + 290 + 4 characters make 299, and one more makes 300. A path of that length must arrive
    // uncut.
    const QString longPath = QStringLiteral("/tmp/") + QString(290, u'x') + QStringLiteral(".db3");
    ASSERT_EQ(longPath.size(), 299);
    const QString path300 = longPath + u'3';
    EXPECT_TRUE(drop(&first, {QUrl::fromLocalFile(path300), QUrl(QStringLiteral("https://example.org/a.db"))}, {12, 34}));
    ASSERT_EQ(log.drops.size(), 1u);
    EXPECT_EQ(log.drops[0].first, QPoint(12, 34));
    EXPECT_EQ(log.drops[0].second, QStringList{path300}); // the web address is no file
    EXPECT_EQ(dragDrop.Files(), QStringList{path300});
    EXPECT_EQ(copy, QStringList{path300});

    // A drag without any local file is refused.
    EXPECT_FALSE(drop(&first, {QUrl(QStringLiteral("https://example.org/a.db"))}, {1, 1}));
    EXPECT_EQ(log.drops.size(), 1u);

    // Another target takes the acceptance over; switching it off refuses drops.
    dragDrop.SetDropTarget(&second);
    EXPECT_FALSE(first.acceptDrops());
    EXPECT_TRUE(second.acceptDrops());
    // The return value is left unchecked on purpose of the count below: what matters is that the
    // former target no longer reaches the handler.
    drop(&first, {QUrl::fromLocalFile(QStringLiteral("/tmp/a.db"))}, {1, 1});
    EXPECT_EQ(log.drops.size(), 1u);
    EXPECT_TRUE(drop(&second, {QUrl::fromLocalFile(QStringLiteral("/tmp/b.db"))}, {5, 6}));
    ASSERT_EQ(log.drops.size(), 2u);
    EXPECT_EQ(log.drops[1].second, QStringList{QStringLiteral("/tmp/b.db")});
    dragDrop.SetAcceptDrag(false);
    EXPECT_FALSE(second.acceptDrops());
    drop(&second, {QUrl::fromLocalFile(QStringLiteral("/tmp/c.db"))}, {1, 1});
    EXPECT_EQ(log.drops.size(), 2u);
}

} // namespace

#include "WndProcHookTests.moc"
