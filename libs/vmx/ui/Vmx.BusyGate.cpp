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

TBusyGate::TBusyGate(QWidget *owner, QWidget *rows, QWidget *stop, bool &stopped)
    : m_owner(owner), m_rows(rows), m_stop(stop), m_stopped(stopped)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TBusyGate::~TBusyGate()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool TBusyGate::eventFilter(QObject *watched, QEvent *event)
{
    if (WaitLetsThrough(watched, m_stop))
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
    default:
        break;
    }
    if (!TakeWaitingInput(watched, event))
        return false;
    // The user who closes the window, or ends the program, wants the work over: it stops, and
    // the close comes once it has.
    if (event->type() == QEvent::Quit || (event->type() == QEvent::Close && closesOwnersWindow(watched)))
        m_stopped = true;
    return true;
}

bool TBusyGate::closesOwnersWindow(QObject *watched) const
{
    if (!m_owner)
        return true;
    const QWidget *window = m_owner->window();
    return watched == window || watched == window->windowHandle();
}

namespace {

// A worker's question (a parameter its statement needs) may be asked inside the wait for that
// worker: its dialog is modal, the one window the user can reach, and it uses no connection.
bool answersWorkerQuestion(QObject *watched)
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

} // namespace

bool TakeWaitingInput(QObject *Watched, QEvent *Event)
{
    if (Event->type() != QEvent::Close)
        return TWaitingInput::Take(Watched, Event);
    // The close is done afterwards by the widget's own close(), which asks it as the user's does.
    if (Watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(Watched);
        if (!widget->isWindow() || !widget->windowHandle())
            return false;
        return TWaitingInput::Take(widget->windowHandle(), Event, widget);
    }
    QWidget *closer = nullptr;
    if (auto *window = qobject_cast<QWindow *>(Watched))
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window)
                closer = w;
    return TWaitingInput::Take(Watched, Event, closer);
}

bool WaitLetsThrough(QObject *Watched, const QWidget *Stop)
{
    if (answersWorkerQuestion(Watched) || TWorkerStop::Covers(Watched))
        return true;
    if (!Watched->isWidgetType())
        return false;
    // A Stop only asks the work to end: the Stop of any bar a wait shows, nested waits' too.
    const auto *widget = static_cast<QWidget *>(Watched);
    return widget == Stop || widget->objectName() == QLatin1String("BusyStop");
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

} // namespace

QWidget *MakeStopBar(const QString &Caption, std::function<void()> Stop, QWidget *Parent)
{
    QWidget *over = Parent ? Parent : QApplication::activeWindow();
    auto *bar = Parent ? new QFrame(Parent) : new QFrame(over, Qt::Tool | Qt::FramelessWindowHint);
    bar->setObjectName(QStringLiteral("BusyBar"));
    bar->setAutoFillBackground(true);
    bar->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(bar);
    auto *label = new QLabel(Caption, bar);
    label->setObjectName(QStringLiteral("BusyCaption"));
    layout->addWidget(label);
    if (Stop) {
        auto *stop = new QPushButton(QStringLiteral("Stop"), bar);
        stop->setObjectName(QStringLiteral("BusyStop"));
        // A click on Stop leaves the keys where they were: taking the focus, the button would
        // hand it to the next control of the window once the bar goes.
        stop->setFocusPolicy(Qt::NoFocus);
        QObject::connect(stop, &QPushButton::clicked, bar, std::move(Stop));
        layout->addWidget(stop);
    }
    bar->adjustSize();
    if (Parent)
        bar->move((Parent->width() - bar->width()) / 2, (Parent->height() - bar->height()) / 2);
    else if (over)
        bar->move(over->geometry().center() - QPoint(bar->width() / 2, bar->height() / 2));
    bar->show();
    bar->raise();
    return bar;
}

namespace {

// The bar of a wait of the window's thread, shown once the wait has lasted the Stop delay or
// the user's input has been held: the user then sees why nothing happens, and can stop it.
// Without Stop (the work must run to its end) it only tells what the window waits for.
class TWaitBar
{
public:
    TWaitBar(QString caption, std::function<void()> stop) : m_caption(std::move(caption)), m_stop(std::move(stop))
    {
        m_clock.start();
    }
    // Shows the bar when it is due; true when it was shown now.
    bool ShowWhenDue()
    {
        if (m_bar || (m_clock.elapsed() < g_servedWorkStopDelayMs && !TWaitingInput::Holding()))
            return false;
        m_bar = MakeStopBar(m_caption, m_stop);
        return true;
    }
    ~TWaitBar() { delete m_bar.data(); }
    TWaitBar(const TWaitBar &) = delete;
    TWaitBar &operator=(const TWaitBar &) = delete;
    bool Shown() const { return bool(m_bar); }
    qint64 Elapsed() const { return m_clock.elapsed(); }
    QWidget *Stop() const { return m_bar ? m_bar->findChild<QPushButton *>(QStringLiteral("BusyStop")) : nullptr; }
    void SetPercent(int percent)
    {
        if (!m_bar || percent < 0 || percent == m_percent)
            return;
        m_percent = percent;
        if (auto *label = m_bar->findChild<QLabel *>(QStringLiteral("BusyCaption")))
            label->setText(m_caption + QStringLiteral(" ") + QString::number(percent) + QStringLiteral("%"));
    }
    void Disable()
    {
        if (m_bar)
            m_bar->setEnabled(false);
    }

private:
    QString m_caption;
    std::function<void()> m_stop;
    QElapsedTimer m_clock;
    int m_percent = -1;
    // Gone with the window it stands over, should that go first.
    QPointer<QWidget> m_bar;
};

// One turn of a wait's pump: the events processed behind a gate with no owner.
void pumpOnce(QWidget *stop, bool &stopped)
{
    TBusyGate gate(nullptr, nullptr, stop, stopped);
    const TServingEvents serving;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeSocketNotifiers);
}

// Served work of the window's thread: the events processed every 10 ms at most behind a gate
// with no owner, the bar offering Stop once due, and what the user did meanwhile done once the
// work is over. Work that must run to its end gets the bar without Stop, and a close or quit
// asked meanwhile waits for its end.
class TServedWork
{
public:
    explicit TServedWork(const QString &caption, bool stoppable = true)
        : m_stoppable(stoppable), m_bar(caption, stoppable ? std::function<void()>([this] { m_stopped = true; }) : nullptr)
    {
    }

    // False once Stop was pressed, or a close or quit asked. Short work pays only for reading
    // the clock. A percentage of 0 or more is shown on the bar beside the caption.
    bool Step(int percent = -1)
    {
        if (m_pumping)
            return !Stopped();
        const qint64 now = m_bar.Elapsed();
        const bool offerStop = now >= g_servedWorkStopDelayMs && !m_bar.Shown();
        if (offerStop || now - m_lastPump >= kLockWaitPumpIntervalMs) {
            m_lastPump = now;
            m_pumping = true;
            const auto done = qScopeGuard([&] { m_pumping = false; });
            m_bar.ShowWhenDue();
            m_bar.SetPercent(percent);
            pumpOnce(m_bar.Stop(), m_stopped);
            m_bar.ShowWhenDue();
        }
        return !Stopped();
    }
    bool Stopped() const { return m_stopped && m_stoppable; }

private:
    const TWaitingInput m_waiting;
    bool m_stoppable;
    bool m_pumping = false, m_stopped = false;
    qint64 m_lastPump = 0;
    TWaitBar m_bar;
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

// A wait for a lock outside any stoppable work: each call is one turn, and what the user does
// meanwhile comes once the wait is over.
void ServeLockWait()
{
    static QElapsedTimer lastPump;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    if (lastPump.isValid() && lastPump.elapsed() < kLockWaitPumpIntervalMs)
        return;
    lastPump.start();
    const TWaitingInput waiting;
    bool stopped = false;
    pumpOnce(nullptr, stopped);
}

// The window's thread waits for a connection's handle, which a worker's statement holds: the
// window is served meanwhile as in a wait for a lock (paints and queued calls, the user's input
// held for afterwards), and once the Stop delay has passed or input was held a bar offers Stop,
// which stops the worker's statement as the worker's own Stop does; the wait then goes on until
// the stopped statement has let go of the handle. Nothing here waits for the worker: the Stop
// only asks it to stop (StopHandleHolders). A wait inside the served events (a call let through
// that needs the handle too) serves them as well, under a bar of its own. A wait that cannot be
// stopped (for a worker stopped already) shows its bar without Stop, and a close or quit asked
// meanwhile is only done once it is over.
void ServeHandleWait(TDLSQLiteDatabase &db, const std::function<bool()> &free, const QString &caption, bool stoppable)
{
    QCoreApplication *app = QCoreApplication::instance();
    const bool window = app && QThread::currentThread() == app->thread();
    const TWaitingInput waiting;
    qint64 lastPump = -kLockWaitPumpIntervalMs;
    bool stopped = false, stopAsked = false;
    const QPointer<TDLSQLiteDatabase> alive(&db);
    // Stopped at once, not at the wait's next look: the query may be reading its result on this
    // thread, inside the events served here, until it is stopped.
    TWaitBar bar(caption, stoppable ? std::function<void()>([&stopped, alive] {
        stopped = true;
        if (alive)
            alive->StopHandleHolders();
    })
                                    : nullptr);
    while (!free()) {
        const qint64 now = bar.Elapsed();
        if (window && now - lastPump >= kLockWaitPumpIntervalMs) {
            lastPump = now;
            if (!(stoppable && stopped))
                bar.ShowWhenDue();
            pumpOnce(bar.Stop(), stopped);
        }
        // A close or quit asked meanwhile asks for the stop as well: it is done once the
        // worker has let go.
        if (stoppable && stopped && !stopAsked && alive) {
            stopAsked = true;
            bar.Disable();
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
