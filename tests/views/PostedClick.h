#pragma once
// A left click in the middle of a widget, posted as a press and a release: it arrives through
// the event loop, as the user's does, also at a loop that runs inside a long statement.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

inline void postClick(QWidget *widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(widget, new QMouseEvent(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                             : Qt::NoButton,
                                                            Qt::NoModifier));
}
