#pragma once
// A wait for what the events of the calling thread bring (a worker's end, a paint, a reply),
// as the tests and the benchmarks wait for them.
//
// QCoreApplication::processEvents with a time limit drops WaitForMoreEvents: it returns at once
// when nothing is pending, and a loop around it keeps a processor busy for as long as it waits.
// A benchmark would count that spin as the program's processor time, and on a machine of two
// cores it takes one from the workers it waits for.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace testsupport {

// Serves the calling thread's events, sleeping until the first arrives or Ms milliseconds
// pass: the turn of a loop that waits as an event loop does.
inline void waitForEvents(int ms)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace testsupport
