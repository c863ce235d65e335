#pragma once
// A receiver of posted messages that lives on the thread that creates it, for objects that are
// not widgets but need notices from other threads delivered by their own thread's event loop.
#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;

namespace vmx {

struct TMessage
{
    unsigned Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
    qintptr Result = 0; // set by the handler when the sender needs an answer
};

class TThreadWindow
{
public:
    using Handler = std::function<void(TMessage &)>;

    // Belongs to the calling thread: messages arrive through that thread's event loop, one
    // at a time, in the order they were posted. An exception from the handler goes to the
    // process-wide handler and the next message is delivered as usual.
    explicit TThreadWindow(Handler handler);
    // On the owning thread only. Messages not yet delivered are dropped.
    ~TThreadWindow();
    TThreadWindow(const TThreadWindow &) = delete;
    TThreadWindow &operator=(const TThreadWindow &) = delete;

    // Any thread, as long as the window exists: whoever posts from another thread must have
    // stopped doing so before the window is destroyed.
    void Post(unsigned msg, quintptr wParam = 0, qintptr lParam = 0);

    // The object that receives the messages; a context for queued calls to the same thread.
    QObject *Receiver() const;

private:
    class Receiver_;
    std::unique_ptr<Receiver_> m_receiver;
};

std::unique_ptr<TThreadWindow> AllocateThreadWindow(TThreadWindow::Handler handler);

} // namespace vmx
