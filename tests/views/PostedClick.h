#pragma once
// A left click in the middle of a widget, posted as a press and a release: it arrives through
// the event loop, as the user's does, also at a loop that runs inside a long statement.
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

inline void postClick(QWidget *widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(widget, new QMouseEvent(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                             : Qt::NoButton,
                                                            Qt::NoModifier));
}

// While it lives, posts an empty event to the creating thread every 20 ms. A loop that runs
// inside a statement which a posted event started delivers the events posted before that one
// only once something new is posted. The user's clicks and the window's repaints come from the
// window system and always are; posted stand-ins need this.
class PostNudger : public QObject
{
public:
    PostNudger()
        : m_thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; }))
                QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        })
    {
    }
    ~PostNudger() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    PostNudger(const PostNudger &) = delete;
    PostNudger &operator=(const PostNudger &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};
