#pragma once
// The program's application object: the last line of defence that keeps an exception thrown in
// an event handler from crossing the event loop; and the start-up and shut-down of every
// subsystem. Included by the program and by tests that run its window as the program does, so
// that both start the same way.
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

// Every subsystem, each after those it builds on, with the application object made; the
// shut-down goes in the reverse order and may follow a start-up that stopped half-way.
void InitializeSubsystems();
void FinalizeSubsystems();

} // namespace taviro
