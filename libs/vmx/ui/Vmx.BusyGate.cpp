#include "Vmx.BusyGate.h"

#include "Vmx.ServedEvents.h"
#include "Vmx.SQLite3.Database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QEvent>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vmx {

TBusyGate::TBusyGate(QWidget *owner, QWidget *rows, QWidget *stop, bool &closeAsked, bool &quitAsked, bool &stopped)
    : m_owner(owner), m_rows(rows), m_stop(stop), m_closeAsked(closeAsked), m_quitAsked(quitAsked), m_stopped(stopped)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TBusyGate::~TBusyGate()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool TBusyGate::eventFilter(QObject *watched, QEvent *event)
{
    if (answersWorkerQuestion(watched) || TWorkerStop::Covers(watched))
        return false;
    switch (event->type()) {
    // Window timers alone pace the repaints; other timers (automatic refreshes, the
    // connection's idle checks) would use the connection. Qt fires a held-back timer again
    // at its next interval.
    case QEvent::Timer:
        return !qobject_cast<QWindow *>(watched);
    case QEvent::MetaCall:
        return m_owner && ownedByOwner(watched);
    // The rows are half read: painting them would read them in the middle of their
    // statement. What they showed stays on the screen meanwhile.
    case QEvent::Paint:
        if (!watched->isWidgetType())
            return false;
        if (m_rows)
            return watched == m_rows || m_rows->isAncestorOf(static_cast<QWidget *>(watched));
        // A wait outside any work may be a grid's own read: no grid paints its rows meanwhile.
        for (QObject *o = watched; o; o = o->parent())
            if (o->inherits("vmx::TVmxDBGridDX"))
                return true;
        return false;
    case QEvent::Quit:
        m_quitAsked = m_stopped = true;
        return true;
    case QEvent::Close: {
        QWidget *window = nullptr;
        if (m_owner) {
            window = m_owner->window();
            if (watched != window && watched != window->windowHandle())
                return false;
        } else if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
            window = static_cast<QWidget *>(watched);
        } else if (auto *handle = qobject_cast<QWindow *>(watched)) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->windowHandle() == handle)
                    window = w;
            if (!window)
                return false;
        } else {
            return false;
        }
        // A popup or a tip closes itself as the focus moves (to another program, say): no
        // user asked for a window to close, so the work goes on.
        if (!m_owner && (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip))
            return false;
        m_refusedClose = window;
        m_closeAsked = m_stopped = true;
        event->ignore();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        // The window system's windows hand input on to their widgets, which are let
        // through or not here; shortcuts of actions are dropped.
        if (qobject_cast<QWindow *>(watched))
            return event->type() == QEvent::Shortcut || event->type() == QEvent::ShortcutOverride;
        return !m_stop || watched != m_stop;
    default:
        return false;
    }
}

// A worker's question (a parameter its statement needs) may be asked inside the wait for that
// worker: its dialog is modal, the one window the user can reach, and it uses no connection.
bool TBusyGate::answersWorkerQuestion(QObject *watched)
{
    if (!TWorkerQuestion::Active())
        return false;
    QWidget *question = QApplication::activeModalWidget();
    if (!question)
        return false;
    if (watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        return widget == question || question->isAncestorOf(widget);
    }
    return watched == question->windowHandle();
}

bool TBusyGate::ownedByOwner(QObject *object) const
{
    for (QObject *o = object; o; o = o->parent())
        if (o == m_owner)
            return true;
    return false;
}

namespace {

// How often, at most, a wait for a lock or served work processes the events.
constexpr qint64 kLockWaitPumpIntervalMs = 10;

int g_servedWorkStopDelayMs = 1000;

// A close or quit a gate refused is done once the statement has let go of the connection: on
// a timer, which no gate lets through (a queued call would pass the next one, still inside
// the statement).
void doRefused(QPointer<QWidget> refusedClose, bool quitAsked)
{
    const auto afterwards = [](QObject *context, std::function<void()> fn) {
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, context, [timer, fn = std::move(fn)] {
            timer->deleteLater();
            fn();
        });
        timer->start(0);
    };
    if (refusedClose)
        afterwards(refusedClose, [refusedClose] {
            if (refusedClose)
                refusedClose->close();
        });
    if (quitAsked)
        afterwards(QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}

// The bar offering Stop, over the middle of the window the user worked in; without Stop
// (stopped null) it only tells what the window waits for.
QWidget *makeStopBar(const QString &caption, bool *stopped)
{
    QWidget *over = QApplication::activeWindow();
    auto *bar = new QFrame(over, Qt::Tool | Qt::FramelessWindowHint);
    bar->setObjectName(QStringLiteral("BusyBar"));
    bar->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(bar);
    auto *label = new QLabel(caption, bar);
    label->setObjectName(QStringLiteral("BusyCaption"));
    layout->addWidget(label);
    if (stopped) {
        auto *stop = new QPushButton(QStringLiteral("Stop"), bar);
        stop->setObjectName(QStringLiteral("BusyStop"));
        QObject::connect(stop, &QPushButton::clicked, bar, [stopped] { *stopped = true; });
        layout->addWidget(stop);
    }
    bar->adjustSize();
    if (over)
        bar->move(over->geometry().center() - QPoint(bar->width() / 2, bar->height() / 2));
    bar->show();
    bar->raise();
    return bar;
}

// Served work of the window's thread: the events processed every 10 ms at most behind a gate
// with no owner, the bar offering Stop after the delay, and what the gate refused done once the
// work is over. Work that must run to its end gets the bar without Stop, and a close or quit
// asked meanwhile waits for its end.
class TServedWork
{
public:
    explicit TServedWork(const QString &caption, bool stoppable = true) : m_caption(caption), m_stoppable(stoppable)
    {
        m_clock.start();
    }
    ~TServedWork()
    {
        m_bar.reset();
        doRefused(m_closeAsked ? m_refusedClose : nullptr, m_quitAsked);
    }

    // False once Stop was pressed, or a close or quit refused. Short work pays only for reading
    // the clock. A percentage of 0 or more is shown on the bar beside the caption.
    bool Step(int percent = -1)
    {
        if (m_pumping)
            return !Stopped();
        const qint64 now = m_clock.elapsed();
        const bool offerStop = now >= g_servedWorkStopDelayMs && !m_bar;
        if (offerStop || now - m_lastPump >= kLockWaitPumpIntervalMs) {
            m_lastPump = now;
            m_pumping = true;
            const auto done = qScopeGuard([&] { m_pumping = false; });
            if (offerStop)
                m_bar.reset(makeStopBar(m_caption, m_stoppable ? &m_stopped : nullptr));
            if (m_bar && percent >= 0 && percent != m_percent) {
                m_percent = percent;
                if (auto *label = m_bar->findChild<QLabel *>(QStringLiteral("BusyCaption")))
                    label->setText(m_caption + QStringLiteral(" ") + QString::number(percent) + QStringLiteral("%"));
            }
            QWidget *stop = m_bar ? m_bar->findChild<QPushButton *>(QStringLiteral("BusyStop")) : nullptr;
            TBusyGate gate(nullptr, nullptr, stop, m_closeAsked, m_quitAsked, m_stopped);
            const TServingEvents serving;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeSocketNotifiers);
            if (gate.RefusedClose())
                m_refusedClose = gate.RefusedClose();
        }
        return !Stopped();
    }
    bool Stopped() const { return m_stopped && m_stoppable; }

private:
    QString m_caption;
    bool m_stoppable;
    QElapsedTimer m_clock;
    qint64 m_lastPump = 0;
    int m_percent = -1;
    bool m_pumping = false, m_stopped = false, m_closeAsked = false, m_quitAsked = false;
    QPointer<QWidget> m_refusedClose;
    std::unique_ptr<QWidget> m_bar;
};

bool ServeWork(TDLSQLiteDatabase &db, const QString &caption, const std::function<void()> &work, bool stoppable)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Inside other served work (a grid's or this road's) the work is part of it, under its Stop.
    if (!app || QThread::currentThread() != app->thread() || db.OnProgress || db.FOnProgressEvent.Assigned()) {
        work();
        return true;
    }
    TServedWork served(caption, stoppable);
    // Once stopped, every later step of the work's statements stops as well; work that must run to
    // its end only notes a close or quit, done once it is over.
    db.OnProgress = [&](TDLSQLiteDatabase *, bool &goOn) {
        if (!served.Step())
            goOn = false;
    };
    const QPointer<TDLSQLiteDatabase> alive(&db);
    const auto restore = qScopeGuard([&] {
        if (alive)
            alive->OnProgress = nullptr;
    });
    try {
        work();
    } catch (...) {
        // A statement that Stop ended fails; that is no error to show.
        if (!served.Stopped())
            throw;
    }
    return !served.Stopped();
}

void ServeLockWait()
{
    static QElapsedTimer lastPump;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    if (lastPump.isValid() && lastPump.elapsed() < kLockWaitPumpIntervalMs)
        return;
    lastPump.start();
    const TServingEvents serving;
    bool closeAsked = false, quitAsked = false, stopped = false;
    QPointer<QWidget> refusedClose;
    {
        TBusyGate gate(nullptr, nullptr, nullptr, closeAsked, quitAsked, stopped);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeSocketNotifiers);
        refusedClose = gate.RefusedClose();
    }
    doRefused(closeAsked ? refusedClose : nullptr, quitAsked);
}

// The window's thread waits for a connection's handle, which a worker's statement holds: the
// window is served meanwhile as in a wait for a lock (paints and queued calls, no input), and
// after the Stop delay a bar offers Stop, which stops the worker's statement as the worker's
// own Stop does; the wait then goes on until the stopped statement has let go of the handle.
// Nothing here waits for the worker: the Stop only asks it to stop (StopHandleHolders). A wait
// inside the served events (a call let through that needs the handle too) serves them as well,
// under a bar of its own. A wait that cannot be stopped (for a worker stopped already) shows its
// bar without Stop, and a close or quit refused meanwhile is only done once it is over.
void ServeHandleWait(TDLSQLiteDatabase &db, const std::function<bool()> &free, const QString &caption, bool stoppable)
{
    QCoreApplication *app = QCoreApplication::instance();
    const bool window = app && QThread::currentThread() == app->thread();
    QElapsedTimer clock;
    clock.start();
    qint64 lastPump = -kLockWaitPumpIntervalMs;
    bool closeAsked = false, quitAsked = false, stopped = false, stopAsked = false;
    QPointer<QWidget> refusedClose;
    std::unique_ptr<QWidget> bar;
    const QPointer<TDLSQLiteDatabase> alive(&db);
    const auto restore = qScopeGuard([&] {
        bar.reset();
        doRefused(closeAsked ? refusedClose : nullptr, quitAsked);
    });
    while (!free()) {
        const qint64 now = clock.elapsed();
        if (window && now - lastPump >= kLockWaitPumpIntervalMs) {
            lastPump = now;
            if (!bar && !(stoppable && stopped) && now >= g_servedWorkStopDelayMs) {
                bar.reset(makeStopBar(caption, stoppable ? &stopped : nullptr));
                // Stopped at once, not at the wait's next look: the query may be reading its
                // result on this thread, inside the events served here, until it is stopped.
                if (auto *stop = stoppable ? bar->findChild<QPushButton *>(QStringLiteral("BusyStop")) : nullptr)
                    QObject::connect(stop, &QPushButton::clicked, bar.get(), [alive] {
                        if (alive)
                            alive->StopHandleHolders();
                    });
            }
            QWidget *stop = bar ? bar->findChild<QPushButton *>(QStringLiteral("BusyStop")) : nullptr;
            TBusyGate gate(nullptr, nullptr, stop, closeAsked, quitAsked, stopped);
            const TServingEvents serving;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeSocketNotifiers);
            if (gate.RefusedClose())
                refusedClose = gate.RefusedClose();
        }
        // A close or quit refused meanwhile asks for the stop as well: it is done once the
        // worker has let go.
        if (stoppable && stopped && !stopAsked && alive) {
            stopAsked = true;
            if (bar)
                bar->setEnabled(false);
            alive->StopHandleHolders();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Served work inside served work is part of the outer one, under its Stop.
int g_servedStepsDepth = 0;

} // namespace

bool ServeSteps(const QString &caption, const std::function<void(const TWorkStep &step)> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || g_servedStepsDepth > 0) {
        work([](int) { return true; });
        return true;
    }
    ++g_servedStepsDepth;
    const auto leave = qScopeGuard([] { --g_servedStepsDepth; });
    TServedWork served(caption);
    work([&served](int percent) { return served.Step(percent); });
    return !served.Stopped();
}

void InstallLockWaitServer()
{
    TDLSQLiteDatabase::SetLockWaitServer(&ServeLockWait);
    TDLSQLiteDatabase::SetHandleWaitServer(&ServeHandleWait);
}

void InstallWorkServer()
{
    TDLSQLiteDatabase::SetWorkServer(&ServeWork);
}

void SetServedWorkStopDelay(int Ms)
{
    g_servedWorkStopDelayMs = Ms;
}

} // namespace vmx
