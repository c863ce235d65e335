// What the benchmarks of a user's action in the program's window share, beside the window
// itself: the program started as the window needs it, the action timed as the user lives it
// while poking the window, the best of a few turns beside a reference measured in the same run,
// and the three figures each action prints. Each program keeps only its action, its reference
// and what makes a turn count.
#pragma once

#include "BenchSQLite.h"
#include "BenchWindow.h"
#include "PingingUser.h"

#include <QApplication>

#include <algorithm>
#include <string>
#include <utility>

namespace bench {

// Body(driver, quick) run with the settings in a home of this run, an application with widgets
// and every library of the window started; answers Body's exit code.
template <class Body>
int runWindowBench(int argc, char **argv, Body body)
{
    ScratchHome home;
    return runWithSQLite<QApplication>(argc, argv, [&](vmx::TSQLite3Driver &driver, bool quick) {
        WindowLibraries libraries;
        return body(driver, quick);
    });
}

// What one turn measured, of the window or of its reference: the processor seconds of the whole
// process (the window hands steps to other threads, which a thread's clock would not see) and
// the seconds the user waits, -1 when the turn gave no figure. Of the window also the longest a
// call posted to it every 5 ms waited to be served, in the window thread's own time (a busy
// machine stretches every wall-clock wait alike), the same while it was idle where that is the
// reference, and whether it offered Stop while it worked.
struct WindowFigures
{
    double cpu = -1;
    double wall = -1;
    double pingMs = -1;
    double idlePingMs = -1;
    bool stopOffered = false;
};

// Action run while User pokes the window, timed from its start. Action is handed Done, to call
// at the moment the user has the answer when that comes before Action returns (a message read
// and closed afterwards is not the program's time); otherwise the figure ends with Action.
template <class Action>
WindowFigures pokedWhile(testsupport::TPingingUser &user, Action action)
{
    WindowFigures figures;
    ProcessCpuTimer processor;
    Timer wall;
    const auto done = [&] {
        if (figures.cpu >= 0)
            return;
        figures.cpu = processor.seconds();
        figures.wall = wall.seconds();
    };
    user.during([&] {
        action(done);
        done();
    });
    figures.pingMs = user.worstMs;
    figures.stopOffered = user.servedBeforeStop < user.servedDuring;
    return figures;
}

// The longest a call of User waited while the window only waited for events, for 300 ms: how
// promptly this machine lets an idle window answer just now. User's tally starts again after it.
inline double idlePingMs(testsupport::TPingingUser &user)
{
    user.during([] {
        for (Timer idle; idle.seconds() < 0.3;)
            testsupport::waitForEvents(20);
    });
    const double worst = user.worstMs;
    user.worstMs = 0;
    user.servedDuring = user.servedBeforeStop = 0;
    return worst;
}

// The turns of one action and its reference: each side's best time, the window's worst wait
// (the worst answer is the one a user meets), and whether every turn offered Stop; then the
// figures Name, Name_wait and Name_ping.
class WindowRun
{
public:
    // The unit the two times are printed in.
    enum class Scale { Milliseconds, Seconds };
    // What the window's longest wait is printed against: its own while idle in the same turns,
    // with the goal of staying under 100 ms; or 100 ms itself, the longest a user waits for an
    // answer.
    enum class PingGoal { BesideIdle, Under100Ms };

    WindowRun(std::string name, Scale scale, PingGoal ping) : m_name(std::move(name)), m_scale(scale), m_ping(ping) {}

    // One turn's figures taken in; false when either side gave none, which fails the run.
    bool add(const WindowFigures &ours, const WindowFigures &theirs)
    {
        const bool first = m_turns++ == 0;
        const auto best = [first](double &kept, double now) { kept = first ? now : std::min(kept, now); };
        best(window.cpu, ours.cpu);
        best(window.wall, ours.wall);
        best(reference.cpu, theirs.cpu);
        best(reference.wall, theirs.wall);
        window.pingMs = std::max(window.pingMs, ours.pingMs);
        window.idlePingMs = std::max(window.idlePingMs, ours.idlePingMs);
        window.stopOffered = (first || window.stopOffered) && ours.stopOffered;
        return ours.cpu >= 0 && ours.wall >= 0 && theirs.cpu >= 0 && theirs.wall >= 0;
    }

    // Prints the three figures; false when one misses its goal (a full-size run then fails).
    bool report() const
    {
        const bool ms = m_scale == Scale::Milliseconds;
        const double scale = ms ? 1000 : 1;
        bench::report(m_name, window.cpu * scale, ms ? "cpu_ms" : "cpu_s", reference.cpu * scale, "<=1.5");
        bench::report(m_name + "_wait", window.wall * scale, ms ? "ms" : "s", reference.wall * scale, "<=1.5");
        bool met = window.cpu <= 1.5 * reference.cpu && window.wall <= 1.5 * reference.wall;
        if (m_ping == PingGoal::BesideIdle)
            bench::report(m_name + "_ping", window.pingMs, "ms", window.idlePingMs, "value<100");
        else
            bench::report(m_name + "_ping", window.pingMs, "ms", 100, "<=1");
        met = met && window.pingMs < 100;
        if (!met)
            std::fprintf(stderr, "%s: a figure missed its goal\n", m_name.c_str());
        return met;
    }

    // The best of the turns so far; of the window, stopOffered holds when every turn offered it.
    WindowFigures window;
    WindowFigures reference;

private:
    std::string m_name;
    Scale m_scale;
    PingGoal m_ping;
    int m_turns = 0;
};

} // namespace bench
