// The Tools and Help commands of the main window's model: the font size steps on the real
// settings, the addresses handed to the desktop, and the version check on request read from a
// local file.
#include "FakeDialogs.h"
#include "MainViewModelTestSupport.h"
#include "ScopedService.h"
#include "CoreTestSupport.h"
#include "Taviro.DataTransferWizard.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.ToolsCommands.h"
#include "Vmx.Actions.h"
#include "Vmx.VersionCheck.h"

#include <QDesktopServices>
#include <QFile>
#include <QScopeGuard>
#include <QUrl>

#include <gtest/gtest.h>

using namespace taviro;

namespace {

// Stands in for the desktop's handlers of the schemes the commands open.
class TOpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Qt keeps one handler per scheme for the whole process. From here until destruction,
    // addresses opened through QDesktopServices with these schemes arrive in open() instead of at
    // the desktop.
    TOpenedUrls()
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // Gives the schemes back, so that later tests do not depend on an object that is gone.
    ~TOpenedUrls() override
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    // Qt finds this method at run time by the name given at registration, so it must stay
    // invokable, keep its name and take one QUrl. The compiler would not notice a mismatch.
    Q_INVOKABLE void open(const QUrl &url) { urls << url.toString(); }

    QStringList urls;

private:
    // Registration and removal walk the same list, so they cannot drift apart. A command that
    // opens a new scheme needs an entry here to be recorded.
    static constexpr const char *kSchemes[] = {"http", "https", "mailto", "file"};
};

class TFakeUpdateDialog : public vmx::IWebUpdateDialog
{
public:
    // The versions pile up, one per call, so an empty list means the dialog was not shown; the
    // info holds the latest call only.
    void ShowUpdateDialog(const QString &installedVersion, const QString &webVersion, const vmx::TUpdateInfo &info) override
    {
        webVersions << webVersion;
        shownInfo = info;
    }
    QStringList webVersions;
    vmx::TUpdateInfo shownInfo;
};

// Members are built in order and destroyed in reverse: the program folder and its setup are in
// place before the model is constructed and outlast it.
struct ToolsCommands : testing::Test
{
    // Replaces the silent check with an empty function, leaving the check on request as the one
    // these tests start.
    ToolsCommands() { vm.StartSilentUpdateCheck = [] {}; }

    testing_support::TempDir programDir;
    ProgramSetup program{programDir.path()};
    TTaviroMainViewModel vm;
};

// Each case sets three sizes, runs one command and reads them back. The bounds are 4 and 30: a
// step up turns 30, 10, 29 into 30, 11, 30, and a step down turns 30, 4, 31 into 29, 4, 30. A font
// held at its bound does not stop the others.
TEST_F(ToolsCommands, FontSizeStepsMoveEachFontWithinItsBounds)
{
    TTaviroSettings &settings = GetSettings();
    // These are the process's own settings, so the fonts are kept here and put back at the end.
    const vmx::TFont application = settings.ApplicationFont(), menu = settings.MenuFont(), editor = settings.EditorFont();
    const struct
    {
        int step;
        int before[3];
        int after[3];
    } cases[] = {
        {+1, {30, 10, 29}, {30, 11, 30}},
        {+1, {8, 9, 10}, {9, 10, 11}},
        {-1, {4, 12, 5}, {4, 11, 4}},
        {-1, {30, 4, 31}, {29, 4, 30}},
    };
    for (const auto &c : cases) {
        settings.SetApplicationFont(vmx::TFont(QStringLiteral("DejaVu Sans"), c.before[0]));
        settings.SetMenuFont(vmx::TFont(QStringLiteral("DejaVu Sans"), c.before[1]));
        // A different family and a bold style make it visible if a step rebuilds the font from its
        // size alone.
        settings.SetEditorFont(vmx::TFont(QStringLiteral("DejaVu Sans Mono"), c.before[2], vmx::TFont::fsBold));
        if (c.step > 0)
            vm.acIncreaseFontSizeExecute(nullptr);
        else
            vm.acDecreaseFontSizeExecute(nullptr);
        EXPECT_EQ(settings.ApplicationFont().Size(), c.after[0]) << c.before[0] << " by " << c.step;
        EXPECT_EQ(settings.MenuFont().Size(), c.after[1]) << c.before[1] << " by " << c.step;
        EXPECT_EQ(settings.EditorFont().Size(), c.after[2]) << c.before[2] << " by " << c.step;
        EXPECT_EQ(settings.EditorFont().Name(), QStringLiteral("DejaVu Sans Mono")) << "only the size moves";
        EXPECT_EQ(settings.EditorFont().Style(), vmx::TFont::fsBold);
    }
    // The checks above are EXPECTs, which do not leave the function, so the fonts are restored
    // even after a mismatch.
    settings.SetApplicationFont(application);
    settings.SetMenuFont(menu);
    settings.SetEditorFont(editor);
}

TEST_F(ToolsCommands, AddressesOpenOnTheDesktopAndAMissingHelpFileIsSaidSo)
{
    TOpenedUrls opened;
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};

    vm.acTaviroHomepageExecute(nullptr);
    vm.acSQLiteHomepageExecute(nullptr);
    vm.acSQLiteOnlineHelpExecute(nullptr);
    vm.acSendFeedbackExecute(nullptr);
    EXPECT_EQ(opened.urls, (QStringList{"https://taviro.org/", "https://www.sqlite.org/",
                                        "https://www.sqlite.org/docs.html", "mailto:support@taviro.org"}));
    EXPECT_TRUE(messages->shown.empty());

    opened.urls.clear();
    // The new program folder holds no help file yet, so the command warns with the full path it
    // looked for and opens nothing.
    vm.acHelpContentsExecute(nullptr);
    EXPECT_TRUE(opened.urls.isEmpty());
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].first, vmx::TMsgDlgType::mtWarning);
    EXPECT_EQ(messages->last(), QStringLiteral("The help file was not found: ") + programDir.file(QStringLiteral("Taviro.chm")));

    QFile help(programDir.file(QStringLiteral("Taviro.chm")));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    // An empty file is enough: the command depends on the file being there, not on its contents.
    help.close();
    vm.acHelpContentsExecute(nullptr);
    EXPECT_EQ(opened.urls, QStringList{QUrl::fromLocalFile(help.fileName()).toString()});
    // Still the one warning from the first attempt; the second added none.
    EXPECT_EQ(messages->shown.size(), 1u);
}

TEST_F(ToolsCommands, AnAddressTheDesktopCannotOpenIsSaidSoWithTheAddress)
{
    QStringList handed;
    // The init-capture copies the present opener, so this must come before the replacement below.
    // The guard also runs when an ASSERT returns early, and before handed is destroyed, which the
    // replacement refers to.
    const auto restore = qScopeGuard([desktop = DesktopAddressOpener()] { DesktopAddressOpener() = desktop; });
    DesktopAddressOpener() = [&handed](const QUrl &url) {
        handed << url.toString();
        return false;
    };
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    const struct
    {
        void (TTaviroMainViewModel::*command)(QObject *);
        const char *address;
    } cases[] = {
        {&TTaviroMainViewModel::acTaviroHomepageExecute, "https://taviro.org/"},
        {&TTaviroMainViewModel::acSQLiteOnlineHelpExecute, "https://www.sqlite.org/docs.html"},
        {&TTaviroMainViewModel::acSQLiteHomepageExecute, "https://www.sqlite.org/"},
        {&TTaviroMainViewModel::acSendFeedbackExecute, "mailto:support@taviro.org"},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so that exactly one message can be expected every time.
        messages->shown.clear();
        (vm.*c.command)(nullptr);
        // value() yields an empty string for an index out of range, so a command that handed over
        // nothing fails the comparison instead of reading past the list.
        EXPECT_EQ(handed.value(handed.size() - 1), QLatin1String(c.address));
        ASSERT_EQ(messages->shown.size(), 1u) << c.address;
        EXPECT_EQ(messages->shown[0].first, vmx::TMsgDlgType::mtWarning);
        EXPECT_EQ(messages->last(), QStringLiteral("The desktop could not open the address: ") + QLatin1String(c.address));
    }
}

TEST_F(ToolsCommands, TheVersionCheckOnRequestSpeaksEvenWhenThereIsNothingNew)
{
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};
    auto updates = std::make_shared<TFakeUpdateDialog>();
    ScopedService<vmx::IWebUpdateDialog> updateService{updates};
    const QString versionFile = programDir.file(QStringLiteral("version.txt"));
    // Pointing the version address at a local file keeps the check off the network and lets
    // publish() decide what it finds.
    vm.UpdateInfo.UrlVersion = QUrl::fromLocalFile(versionFile).toString();
    auto publish = [&](const QByteArray &version) {
        QFile file(versionFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(version + '\n');
    };
    // Connects before the command starts, so that an early finish is not missed, then waits for
    // the signal. The slot refers to the local counter while its context, the model, lives on, so
    // it must be disconnected before returning.
    auto check = [&] {
        int finished = 0;
        QObject::connect(vmx::VersionCheckNotifier(), &vmx::TVersionCheckNotifier::Finished, &vm, [&] { ++finished; });
        vm.acCheckForNewVersionExecute(nullptr);
        EXPECT_TRUE(testing_support::waitUntil([&] { return finished > 0; }));
        QObject::disconnect(vmx::VersionCheckNotifier(), nullptr, &vm, nullptr);
    };

    publish("0");
    check();
    ASSERT_EQ(messages->shown.size(), 1u) << "not silent: the user asked";
    EXPECT_TRUE(messages->last().startsWith(QStringLiteral("You are running the most recent version of Taviro: ")))
        << messages->last().toStdString();
    EXPECT_TRUE(updates->webVersions.isEmpty());

    // Far above the installed version, so this time the update dialog is called and the message
    // count stays at one.
    publish("999.0.0.0");
    check();
    EXPECT_EQ(updates->webVersions, QStringList{"999.0.0.0"});
    EXPECT_EQ(updates->shownInfo.ProductName, QStringLiteral("Taviro"));
    // The test changed only the version address; the installer address must reach the dialog as
    // the program defines it.
    EXPECT_EQ(updates->shownInfo.UrlInstaller, TaviroUpdateInfo().UrlInstaller);
    EXPECT_EQ(messages->shown.size(), 1u);
}

} // namespace

// The command area on its own works on the settings it is given, not on the process's; without
// an object editor (no widgets here) there is no options form and Options does nothing.
TEST(ToolsCommandsArea, StepsTheFontsOfItsOwnSettings)
{
    TTaviroSettings own;
    // Starts at the upper bound and must stay there, while the menu font going from 9 to 10 proves
    // that the step ran.
    own.SetEditorFont(vmx::TFont(QStringLiteral("DejaVu Sans Mono"), MaxFontSize));
    own.SetMenuFont(vmx::TFont(QStringLiteral("DejaVu Sans"), 9));
    const int processMenu = GetSettings().MenuFont().Size();
    TToolsCommands commands(own);
    commands.IncreaseFontSize();
    EXPECT_EQ(own.EditorFont().Size(), MaxFontSize);
    EXPECT_EQ(own.MenuFont().Size(), 10);
    EXPECT_EQ(GetSettings().MenuFont().Size(), processMenu);

    EXPECT_EQ(commands.SettingsForm(), nullptr);
    EXPECT_NO_THROW(commands.ToolsOptions());
    EXPECT_EQ(commands.SettingsEditorHelper(), nullptr);
}

#include "ToolsCommandsTest.moc"

namespace {

// Records what the wizard was shown over.
class TFakeDataTransferWizard : public IDataTransferWizard
{
public:
    TMetadataList *GetMetadataList() override { return list; }
    void SetMetadataList(TMetadataList *Value) override { list = Value; }
    int Execute() override
    {
        // Notes the database current at the moment of the call; null stands for a wizard run
        // without a list.
        shownOver.push_back(list ? list->CurrentMetadata() : nullptr);
        return 2;
    }
    TMetadataList *list = nullptr;
    std::vector<vmx::TDLSQLiteMetadata *> shownOver;
};

} // namespace

TEST_F(ToolsCommands, DataTransferWizardOpensOverTheCurrentDatabase)
{
    auto wizard = std::make_shared<TFakeDataTransferWizard>();
    ScopedService<IDataTransferWizard> service{wizard};
    vm.acDataTransferWizardExecute(nullptr);
    EXPECT_TRUE(wizard->shownOver.empty()) << "no database is current";

    const QString file = programDir.file(QStringLiteral("a.db"));
    MakeDatabase(file);
    vm.MetadataList()->OpenDatabase(file, QStringLiteral("a"), false, {});
    // Run through the action's name this time, which also covers the link from the action to the
    // command.
    vm.Actions()->GetItemByName(QStringLiteral("acDataTransferWizard"))->Execute();
    ASSERT_EQ(wizard->shownOver.size(), 1u);
    EXPECT_EQ(wizard->list, vm.MetadataList());
    EXPECT_EQ(wizard->shownOver[0], vm.MetadataList()->FindAlias(QStringLiteral("a")));
    vm.MetadataList()->CloseAllDatabases();
}
