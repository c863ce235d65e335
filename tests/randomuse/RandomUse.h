#pragma once
// The random-use test of the main window: a list of user steps drawn from a seed, replayed by
// a driver process on the real window, judged and shrunk by the process that started it.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace randomuse {

// One user step as a line of text: "<answer> <verb> <arguments>". The answer decides every
// choice a dialog asks for during the step, so that a line replays the same way wherever it
// stands in a list.
struct TStep
{
    quint32 answer = 0;
    QString verb;
    QStringList args;
    // The user presses the Stop the window offers while this step runs, once this many ms of
    // the step have passed (-1: only a patient user's Stop, when the step never returns).
    // Written as a last word "stop-during=<ms>", so that a shrunk list keeps it on its step.
    int stopDuringMs = -1;
    // The user, while this step's work runs and once this many ms of it have passed, clicks a
    // row of a grid, presses Delete and types, through the X server (-1: no such input).
    // Written as a last word "input-during=<ms>".
    int inputDuringMs = -1;

    QString ToLine() const;
    static bool FromLine(const QString &line, TStep &step);
};

QList<TStep> GenerateSteps(quint64 seed, int count);
// The steps of a file written a line each; false when it cannot be read.
bool ReadSteps(const QString &fileName, QList<TStep> &steps);

// The statements the SQL tab runs and the other connection runs, errors included.
const QStringList &StatementPool();
// A statement that only reads (a single SELECT or WITH ... SELECT).
bool IsReadOnlyStatement(const QString &sql);
const QStringList &OutsideStatementPool();
// What is typed into the focused control.
const QStringList &TypingPool();
// The keys pressed, by name.
const QStringList &KeyPool();
// What a stretch of steps that must leave the files as they were presses and runs.
const QStringList &ReadOnlyKeyPool();
const QStringList &ReadOnlyActions();
// The commands of the action table a random step never runs: they reach the network, another
// program or the end of the run.
bool IsExcludedAction(const QString &name);

// Driver process: replays the steps of the file from step First on in a window over the
// databases of the work folder and returns its verdict as the exit code. First 0 makes the
// small databases and opens them; a later one is a restart, which finds what the program
// remembered.
int RunDriver(int argc, char **argv, const QString &stepsFile, const QString &workDir, int first);
// A second instance of the program on the same settings and files, beside the first window:
// it opens the run's databases, shows a table's rows, and after LiveMs leaves by File > Exit,
// every box it shows answered by Escape. Its verdict is its exit code.
int RunSecondInstance(int argc, char **argv, const QString &workDir, int liveMs);
// The second connection: runs one statement on the file and ends. A statement that can run in
// a transaction first takes the write lock (BEGIN IMMEDIATE) and says so; with HoldMs, it takes
// the exclusive lock and keeps the transaction that long before the commit.
int RunOutside(const QString &fileName, const QString &sql, int holdMs);
// Another program writing to the file: a row committed a second, Commits times, in
// write-ahead-log mode when the file can be switched to it.
int RunWriter(const QString &fileName, int commits);
// The digests of the database files of Folder (those of Skip left out), a line "<md5> <name>"
// each, read by a process of its own beside the window's.
int RunFingerprints(const QString &folder, const QStringList &skip);

// Exit codes of a driver that judged its own run.
enum TDriverExit : int {
    deOk = 0,
    deInternalError = 3,
    deIntegrity = 4,
    deHang = 5,
    deLock = 6,
    // The window closed as asked in the middle of the steps: the next driver goes on.
    deRestart = 7,
    deChanged = 8,
    // Stop, pressed while a step's work ran, did not end it, or left the grid changed.
    deStopped = 9,
    // A request to close the window (its menu, the window manager, a termination signal) that
    // neither closed it nor asked the user, with no work left running.
    deClosed = 10,
    // The same dialog came back again and again after its answers within one step: a loop
    // that no answer of the user's ends.
    deDialogLoop = 11,
    // A dialog was shown before the driver began (while the window first showed): nobody
    // would answer it.
    deEarlyDialog = 12,
    // Input given during work acted on a row other than the one on screen when it arrived.
    deInputMoved = 13,
    // The program warned of a fault (a turn inside a step, an object used from another thread).
    deWarning = 14,
    // A script the user ran once ran twice (Execute pressed again during its run).
    deRanTwice = 15,
    // A value SQLite refused was told more than once, lost unseen, or changed other rows.
    deRefusedValue = 16,
    // A second instance of the program on the same files failed, or did not end.
    deSecondInstance = 17,
    // A click given during work that neither took effect nor was refused visibly, or one
    // refused and then done later all the same.
    deInputLost = 18,
    deUsage = 64,
};

} // namespace randomuse
