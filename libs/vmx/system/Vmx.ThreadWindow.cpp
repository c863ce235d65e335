#include "Vmx.ThreadWindow.h"

#include "Vmx.Exceptions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace vmx {

namespace {

QEvent::Type messageEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

class MessageEvent : public QEvent
{
public:
    explicit MessageEvent(const TMessage &message) : QEvent(messageEventType()), message(message) {}
    TMessage message;
};

} // namespace

class TThreadWindow::Receiver_ : public QObject
{
public:
    explicit Receiver_(Handler handler) : m_handler(std::move(handler)) {}

    bool event(QEvent *e) override
    {
        if (e->type() != messageEventType())
            return QObject::event(e);
        auto &message = static_cast<MessageEvent *>(e)->message;
        // A copy, so that a handler that destroys its window does not destroy itself midway.
        if (Handler handler = m_handler)
            GuardedCall([&] { handler(message); });
        return true;
    }

private:
    Handler m_handler;
};

TThreadWindow::TThreadWindow(Handler handler)
    : m_receiver(std::make_unique<Receiver_>(std::move(handler)))
{
    // Touch the event type here, on a thread that is certainly alive, not first in a poster.
    messageEventType();
}

TThreadWindow::~TThreadWindow() = default;

void TThreadWindow::Post(unsigned msg, quintptr wParam, qintptr lParam)
{
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    QCoreApplication::postEvent(m_receiver.get(), new MessageEvent(message));
}

QObject *TThreadWindow::Receiver() const
{
    return m_receiver.get();
}

std::unique_ptr<TThreadWindow> AllocateThreadWindow(TThreadWindow::Handler handler)
{
    return std::make_unique<TThreadWindow>(std::move(handler));
}

} // namespace vmx
