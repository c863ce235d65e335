/*
 * Sends made-up key and mouse events straight to widgets, and acts on modal dialogs from a polling
 * timer, because the call that opens one blocks.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

// Call this before the blocking call; action then runs inside the dialog's event loop, at most
// once.
void whenModal(std::function<void(QWidget *)> action)
{
    auto *timer = new QTimer;
    auto remaining = std::make_shared<int>(3000); // 30 s, for a loaded machine
    QObject::connect(timer, &QTimer::timeout, [timer, remaining, action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            // Stopped first, so that an event loop started by action cannot fire it again; deleted
            // later, as this is the timer's own signal.
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (--*remaining <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

void pressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

void clickWidget(QWidget *widget)
{
    clickWidget(widget, QRectF(widget->rect()).center());
}

void clickWidget(QWidget *widget, QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The button just released no longer counts as held, hence NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        // Key code 0: only the text identifies the character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}
