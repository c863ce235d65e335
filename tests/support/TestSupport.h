#pragma once
// Fixtures shared by every test program.
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <ostream>

// Readable failure messages for Qt strings in GoogleTest assertions.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Each test program defines these: its subsystems' initialize() calls in order, and their
// finalize() calls in reverse order. TestMain calls them around the test run.
void InitializeTestProgram();
void FinalizeTestProgram();
// True for programs that test widgets: TestMain then creates a QApplication (offscreen).
bool TestProgramUsesWidgets();

namespace testing_support {

// A fresh folder removed at the end of the test.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Runs the event loop until pred() is true or the timeout passes; returns pred().
bool waitUntil(const std::function<bool()> &pred,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Processes the events already queued (and those they queue) without waiting for new ones.
void processPendingEvents();

// The folder that stands in for the user's home while tests run; nothing writes the real one.
QString fakeHome();

// The message of the vmx::Exception that fn raises; "<no exception>" when it raises none.
QString exceptionMessage(const std::function<void()> &fn);

// A seed or budget a longer run sets through the environment; the fallback when unset or not a number.
quint64 envNumber(const char *name, quint64 fallback);

} // namespace testing_support
