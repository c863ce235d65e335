/*
 * Helpers that let tests wait on events, read the environment and capture exception messages;
 * handlers run inside the two event functions.
 */
#include "TestSupport.h"

#include "Vmx.Exceptions.h"
#include "WaitForEvents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace testing_support {

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/taviro-test-XXXXXX")) {}

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!pred()) {
        // With a zero timeout, pred runs twice and no events are processed.
        if (deadline.hasExpired())
            return pred();
        testsupport::waitForEvents(10);
    }
    return true;
}

void processPendingEvents()
{
    // The fixed count ends this even when handlers keep posting events.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents can leave deleteLater() objects pending outside a running event loop, so their
    // deletion is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString fakeHome()
{
    return qEnvironmentVariable("HOME");
}

quint64 envNumber(const char *name, quint64 fallback)
{
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? value : fallback;
}

QString exceptionMessage(const std::function<void()> &fn)
{
    try {
        // Exceptions of other types pass through to the caller.
        fn();
    } catch (const vmx::Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no exception>");
}

} // namespace testing_support
