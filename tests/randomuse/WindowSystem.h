#pragma once
// Input that reaches the program through the X server, as a user's and a window manager's does:
// the pointer moved and clicked by another client (xdotool's test extension), and the close
// message a window manager sends when its close button is pressed. The program's events are
// served while the other client works: the window may be inside long work when the input comes.
#include <QPoint>
#include <QWindow>

#include <functional>
#include <memory>

class QProcess;

namespace randomuse {

// Waits for the process to end, the window's events served meanwhile, for at most Ms (forever
// when negative); a process still running then is killed. False when it had to be.
bool FinishServed(QProcess &process, int ms);

// Moves the pointer to the point of the screen and clicks the left button there; false when
// the other client could not do it.
bool ClickOnScreen(QPoint at);
// Asks the top-level window to close as a window manager does (WM_DELETE_WINDOW), through a
// connection of its own to the display; false when none could be made.
bool AskToClose(WId window);
// Presses the keys (xdotool's names) through the X server, one after another; false when the
// other client could not.
bool PressKeys(const QStringList &keys);
// Starts another client that moves the pointer to At, clicks there, presses Delete and types
// Text, and returns at once: the input reaches the window whatever it is doing.
std::unique_ptr<QProcess> StartRowInput(QPoint at, const QString &text);
// Starts another client that moves the pointer to At and clicks there, and returns at once.
std::unique_ptr<QProcess> StartClick(QPoint at);
// Calls Seen as each button press (true) or key press (false) arrives from the display, before
// the toolkit or the program's own filters decide what becomes of it.
void WatchInputArrivals(std::function<void(bool button)> seen);
// How many close messages of a window manager the display has handed to this process so far,
// as the toolkit reads them (counted from the first call on).
int CloseMessagesDelivered();

} // namespace randomuse
