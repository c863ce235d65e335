#pragma once
// SIGTERM (a session ending) and SIGINT ask the program to quit as closing the window does, so
// the subsystems shut down in order instead of the process vanishing mid-way. The request goes
// through the window's close question: when the user cancels it the program keeps running, and
// the next signal asks again.
#include <QObject>

class QSocketNotifier;

namespace taviro {

// How many termination signals the program has had so far. A run of statements that holds the
// window open compares it with the count at its start: a new signal stops the run rather than
// leave the session waiting on it.
int TerminationRequests();

// Counts a quit request that comes as no signal, a session manager's at a log-out, as one more
// termination: a run stops for it as it stops for a signal.
void RequestTermination();

class TTerminationSignals : public QObject
{
public:
    // Installs the handlers of both signals; the previous ones come back with the destructor.
    explicit TTerminationSignals(QObject *parent = nullptr);
    ~TTerminationSignals() override;

    // A signal came before the event loop ran, when quitting does nothing: the loop is not to
    // start.
    bool QuitRequested() const { return FQuitRequested; }

private:
    void signalled();

    QSocketNotifier *FNotifier = nullptr;
    bool FQuitRequested = false;
};

} // namespace taviro
