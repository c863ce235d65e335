/*
 * Runs the ini reader, the folder functions and the file logger against a program that exists only
 * as a path in a temporary folder. A fixture test fills variables and writes the ini file first,
 * then calls system::initialize() itself, because SetUp leaves the foundation stopped. The
 * functions under test see the test's variables through the environment that apply() installs, and
 * that holds a copy, so a later change needs another apply(). What the foundation did is then read
 * from the returned paths, the disk and the log file.
 */
#include "Taviro.Folders.h"
#include "TestSupport.h"
#include "Vmx.AppFolders.h"
#include "Vmx.Exceptions.h"
#include "Vmx.FileLogger.h"
#include "Vmx.IniFile.h"
#include "Vmx.Logging.h"
#include "Vmx.System.AppFolders.h"
#include "Vmx.System.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vmx;
using testing_support::TempDir;

namespace {

void writeFile(const QString &path, const QByteArray &text)
{
    // QFile::open creates a missing file but no missing folder, so parents such as opt/bin are
    // made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE returns without a value, so this helper has to be void; a failure leaves the
    // helper and not the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QString readFile(const QString &path)
{
    // A file that cannot be opened reads as a null string, so a missing log shows up as a failed
    // comparison of its text.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A program installed in a temporary folder with an environment of the test's choosing. The
// foundation is stopped for the test and started again, on the real environment, afterwards.
class FakeProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The foundation already runs on the real environment here, so it is stopped before the
        // environment is exchanged.
        system::finalize();
        programPath = dir.file(QStringLiteral("opt/bin/taviro"));
        // The home folder is named but not created, which lets tests prove that nothing was
        // written there. The relative first entry of XDG_DATA_DIRS must be passed over, so
        // /srv/share is the common folder the tests expect.
        variables = {{QStringLiteral("HOME"), dir.file(QStringLiteral("home"))},
                     {QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("relative/share:/srv/share:/usr/share")}};
        apply();
    }
    void TearDown() override
    {
        // Some tests have already called finalize(), so a second call has to be harmless. It comes
        // before the fixture's members are destroyed, so a log still open is closed while its
        // temporary folder exists.
        system::finalize();
        SetAppEnvironment({});
        system::initialize();
    }
    void apply()
    {
        AppEnvironment env;
        env.programPath = programPath;
        // The lambda owns a copy of the table, so editing variables changes nothing until apply()
        // runs again. A name not in the table gives a null string, which stands for an unset
        // variable.
        env.variable = [vars = variables](const char *name) { return vars.value(QString::fromLatin1(name)); };
        previous = SetAppEnvironment(env);
    }
    void writeIni(const QByteArray &text) { writeFile(programPath + QStringLiteral(".ini"), text); }

    TempDir dir;
    QString programPath;
    QHash<QString, QString> variables;
    AppEnvironment previous;
};

} // namespace

TEST(IniFile, ValuesAreIntegersAndEverythingElseTakesTheDefault)
{
    TempDir dir;
    // The text begins with a UTF-8 byte order mark and a comment, and its first key has spaces
    // around name and value; none of this may keep [Flags] or "one" from being found.
    writeFile(dir.file(QStringLiteral("a.ini")),
              "\xEF\xBB\xBF; comment\r\n[Flags]\r\n one = 1\r\nzero=0\r\ntrue=true\r\nyes=yes\r\nhex=0x1\r\n"
              "HEX2=0X1f\r\nbarehex=0x\r\nminus=-1\r\nempty=\r\nbig=99999999999\r\nfull=0xFFFFFFFF\r\n"
              "one=0\r\n[other]\r\nzero=1\r\n");
    const TIniFile ini(dir.file(QStringLiteral("a.ini")));
    struct Case { const char *key; int fallback; int expected; };
    // No key has the value 7, so a 7 proves that the default was taken. 0X1f gives 1*16+15 = 31,
    // and 0xFFFFFFFF fills all 32 bits and comes back as -1, while 99999999999 does not fit and
    // falls back to 7.
    const Case cases[] = {
        {"one", 7, 1},      {"ONE", 7, 1},      // keys ignore case; the first occurrence wins
        {"zero", 7, 0},     {"true", 7, 7},     {"yes", 7, 7},     {"hex", 7, 1},
        {"hex2", 7, 31},    {"barehex", 7, 7},  {"minus", 7, -1},  {"empty", 7, 7},
        {"big", 7, 7},      {"full", 7, -1},    {"missing", 7, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("flags"), QString::fromLatin1(c.key), c.fallback), c.expected) << c.key;
    // A number other than zero is true, -1 included. "yes" is no integer, so below it yields the
    // default and not a value of its own.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Flags"), QStringLiteral("minus"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Flags"), QStringLiteral("zero"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Flags"), QStringLiteral("yes"), true));
    // Section names ignore case too, and "zero" is 1 in this section though it is 0 in [Flags].
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("OTHER"), QStringLiteral("zero"), false));

    // A file that does not exist behaves like an empty one: the default comes back and no error is
    // raised.
    const TIniFile missing(dir.file(QStringLiteral("none.ini")));
    EXPECT_TRUE(missing.ReadBool(QStringLiteral("Log"), QStringLiteral("Cached"), true));
}

TEST_F(FakeProgram, FoldersFollowXdgAndTheIniFileSitsBesideTheProgram)
{
    system::initialize();
    const QString product = QStringLiteral("Taviro/") + GetEditionFolder() + u'/';
    EXPECT_EQ(GetIniFileName(), dir.file(QStringLiteral("opt/bin/taviro.ini")));
    EXPECT_FALSE(IsPortableMode());
    // With XDG_DATA_HOME unset, the user folder falls back to .local/share below HOME.
    EXPECT_EQ(AppFolders()->GetUserDataPath(), dir.file(QStringLiteral("home/.local/share/")) + product);
    EXPECT_EQ(AppFolders()->GetCommonDataPath(), QStringLiteral("/srv/share/") + product);
    EXPECT_EQ(GetUserDataFolder(), AppFolders()->GetUserDataPath());
    EXPECT_EQ(GetCommonDataFolder(), AppFolders()->GetCommonDataPath());
    // The edition folder names the major version and the 64-bit build.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z]+-\\d+-64bit$")).match(GetEditionFolder()).hasMatch())
        << qPrintable(GetEditionFolder());
    // Nothing was created by asking.
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("home"))).exists());

    variables[QStringLiteral("XDG_DATA_HOME")] = dir.file(QStringLiteral("data"));
    variables.remove(QStringLiteral("XDG_DATA_DIRS"));
    // The foundation keeps running here: the folders must follow the new environment without
    // another initialize(). With XDG_DATA_DIRS gone, the common folder falls back to
    // /usr/local/share.
    apply();
    EXPECT_EQ(GetUserDataFolder(), dir.file(QStringLiteral("data/")) + product);
    EXPECT_EQ(GetCommonDataFolder(), QStringLiteral("/usr/local/share/") + product);

    // A plain folder object has no product folder of its own.
    TAppFolders plain;
    EXPECT_EQ(plain.GetUserDataPath(), dir.file(QStringLiteral("data/")));
}

TEST_F(FakeProgram, WithoutAHomeFolderTheUserFolderIsAnErrorNotTheCurrentDirectory)
{
    // Assigning the whole table also drops HOME. The relative XDG_DATA_HOME does not count, so no
    // source for a user folder remains.
    variables = {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("relative/data")}};
    apply();
    // Logging is switched on because its folder lies below the user folder, which makes the
    // missing home matter during initialize().
    writeIni("[Log]\nEnabled=1\n");
    system::initialize(); // logging cannot start, the rest does
    EXPECT_EQ(file_logger::Instance(), nullptr);
    EXPECT_FALSE(TLogging::IsEnabled());
    try {
        (void)GetUserDataFolder();
        // FAIL() returns from the test and throws nothing, so it does not land in the handler
        // below, which checks that the message names the variable to set.
        FAIL() << "no error raised";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("HOME"))) << qPrintable(e.message());
    }
    EXPECT_THROW((void)AppFolders()->GetUserDataPath(), Exception);
}

TEST_F(FakeProgram, PortableModePutsBothFoldersBesideTheProgram)
{
    struct Case { const char *value; bool portable; };
    // Portable is read as an integer: 0x1 and -1 are not zero and switch it on, while "true" and
    // "yes" are no integers and leave it off.
    const Case cases[] = {{"1", true}, {"0x1", true}, {"-1", true}, {"0", false}, {"true", false}, {"yes", false}};
    for (const Case &c : cases) {
        writeIni(QByteArray("[Settings]\nPortable=") + c.value + "\n");
        system::initialize();
        EXPECT_EQ(IsPortableMode(), c.portable) << c.value;
        if (c.portable) {
            EXPECT_EQ(AppFolders()->GetUserDataPath(), dir.file(QStringLiteral("opt/bin/")));
            EXPECT_EQ(AppFolders()->GetCommonDataPath(), dir.file(QStringLiteral("opt/bin/")));
            EXPECT_EQ(GetUserDataFolder(), dir.file(QStringLiteral("opt/bin/")));
        } else {
            EXPECT_TRUE(AppFolders()->GetUserDataPath().startsWith(dir.file(QStringLiteral("home/.local/share/Taviro/"))));
        }
        // Stopping at the end of the round lets the next one write its ini file before
        // initialize() runs again.
        system::finalize();
    }
}

TEST_F(FakeProgram, LoggingOffLeavesNoFolderAndNoFile)
{
    // Cached alone does not switch logging on; without Enabled there is no logger, BeginProc gives
    // null and Log drops its text.
    writeIni("[Log]\nCached=0\n");
    system::initialize();
    EXPECT_EQ(file_logger::Instance(), nullptr);
    EXPECT_EQ(TLogging::BeginProc(QStringLiteral("x")), nullptr);
    TLogging::Log(QStringLiteral("nowhere"));
    system::finalize();
    // Checked after the stop, so that anything written during finalize() would be noticed as well.
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("home"))).exists());
}

TEST_F(FakeProgram, LoggingOnWritesTheStartedLineAndNestedScopes)
{
    // Lower case on purpose: section and key are found regardless of case. Cached is left out, and
    // the logger is expected to be cached by default.
    writeIni("[log]\nenabled=1\n");
    system::initialize();
    auto logger = file_logger::Instance();
    ASSERT_NE(logger, nullptr);
    EXPECT_TRUE(logger->Cached());
    const QString folder = AppFolders()->GetUserDataPath() + QStringLiteral("Log/");
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(logger->Folder(), folder);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d{6}\\.log$")).match(logger->FileName()).hasMatch())
        << qPrintable(logger->FileName());
    const QString path = folder + logger->FileName();
    {
        // Locals are destroyed in reverse order, so Inner's exit line is written before Outer's.
        auto outer = TLogging::BeginProc(QStringLiteral("Outer"));
        auto inner = TLogging::BeginProc(QStringLiteral("Inner"), QStringLiteral("p"));
    }
    // The test lets go of its pointer before the stop, so that it does not hold the logger beyond
    // it; the path was worked out earlier for that reason.
    logger.reset();
    system::finalize(); // "Program stopped", then the writer's last round

    const QStringList lines = readFile(path).split(QStringLiteral("\r\n"));
    // One started line, four scope lines and one stopped line make six; the line break after the
    // last one adds an empty seventh part.
    ASSERT_EQ(lines.size(), 7) << qPrintable(readFile(path));
    // On Linux the main thread's id equals the process id, so getpid() gives the expected id,
    // right-aligned to ten characters.
    const QString thread = QStringLiteral("%1 main=True ").arg(qlonglong(getpid()), 10);
    // The \Q and \E marks make the pattern take the thread text literally, with its padding.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} {5}[ \\d]{5}\\d \\Q") + thread + QStringLiteral("Program started \\E$"))
                    .match(lines[0]).hasMatch()) << qPrintable(lines[0]);
    // An exit line repeats the number and the text of its enter line: 0 for Outer, 1 and "p" for
    // Inner.
    const QString tails[] = {QStringLiteral("Outer enter 0000000000 "), QStringLiteral("Inner enter 0000000001 p"),
                             QStringLiteral("Inner exit  0000000001 p"), QStringLiteral("Outer exit  0000000000 "),
                             QStringLiteral("Program stopped ")};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(lines[i + 1].endsWith(QStringLiteral(" ") + thread + tails[i])) << qPrintable(lines[i + 1]);
    EXPECT_EQ(lines[6], QString());
}

TEST_F(FakeProgram, UncachedLoggingWritesEachLineAtOnce)
{
    // Cached=0 has to be written out, since a missing key means a cached log.
    writeIni("[Log]\nEnabled=1\nCached=0\n");
    system::initialize();
    const auto logger = file_logger::Instance();
    ASSERT_NE(logger, nullptr);
    EXPECT_FALSE(logger->Cached());
    // Without waiting for any writer round, the line is there.
    EXPECT_TRUE(readFile(logger->Folder() + logger->FileName()).contains(QStringLiteral("Program started")));
}
