// The main() of every test program: pins the time zone and locale, keeps the user's real home
// out of reach, starts the Qt application object and the program's subsystems, runs the tests.
#include "HangWatchdog.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace {

// Every test runs under a watchdog: a test stuck for good (a wait that nothing will end, a box
// nobody answers) fails with every thread's stack and its name instead of running until CTest
// kills the program without a word.
class TestHangListener : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo &test) override
    {
        m_watchdog.emplace(std::string(test.test_suite_name()) + "." + test.name(), testsupport::TestHangLimit());
    }
    void OnTestEnd(const ::testing::TestInfo &) override { m_watchdog.reset(); }

private:
    std::optional<testsupport::HangWatchdog> m_watchdog;
};

} // namespace

int main(int argc, char **argv)
{
    // A test may switch TZ itself (setenv + tzset); the default is pinned here.
    if (!std::getenv("TZ"))
        setenv("TZ", "UTC", 1);
    tzset();
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/taviro-home-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray homePath = home.path().toLocal8Bit();
    setenv("HOME", homePath.constData(), 1);
    setenv("XDG_DATA_HOME", (homePath + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (homePath + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (homePath + "/.cache").constData(), 1);
    setenv("XDG_DATA_DIRS", (homePath + "/usr-share").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (homePath + "/run").constData(), 1);
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestHangListener);
    std::unique_ptr<QCoreApplication> app;
    if (TestProgramUsesWidgets())
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QLocale::setDefault(QLocale::c());

    InitializeTestProgram();
    const int result = RUN_ALL_TESTS();
    FinalizeTestProgram();
    app.reset();
    return result;
}
