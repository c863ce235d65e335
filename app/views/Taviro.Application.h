#pragma once
// The program's application object: the last line of defence that keeps an exception thrown in
// an event handler from crossing the event loop. Included by the program and by tests that run
// its window as the program does.
#include "Vmx.Exceptions.h"

#include <QApplication>

namespace taviro {

class TTaviroApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            vmx::HandleCurrentException();
            return false;
        }
    }
};

} // namespace taviro
