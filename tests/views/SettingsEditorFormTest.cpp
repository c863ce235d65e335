// The options editor form of the main window's model, built by the real object editor.
#include "FakeDialogs.h"
#include "MainViewModelTestSupport.h"
#include "ScopedService.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.Settings.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.Edit.h"
#include "Vmx.ObjectEditor.Helper.h"
#include "Vmx.SQLite3.Driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

// Exercises the Options dialog through a real main window model, from the deferred building of its
// form to the values it writes back. The dialog tests share one pattern: a zero-delay timer is
// queued, the Options command then opens a modal dialog and blocks, and the timer's callback works
// the widgets from inside and closes the dialog. What the callback sees is copied into locals and
// checked after the command returns. The settings object is shared by the whole process, so values
// set by a test outlive its view model.
TEST(SettingsEditorForm, IsBuiltForTheSettingsOnceStartUpReachesTheEventLoop)
{
    taviro::TTaviroMainViewModel vm;
    vm.StartSilentUpdateCheck = [] {};
    auto *form = qobject_cast<QWidget *>(vm.SettingsForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("Settings_Editor"));
    // Has to be checked before anything runs the event loop: the wait on the next line lets the
    // deferred build happen, after which the helper is no longer null.
    EXPECT_EQ(vm.SettingsEditorHelper(), nullptr) << "the view waits for the event loop";
    ASSERT_TRUE(testing_support::waitUntil([&] { return vm.SettingsEditorHelper() != nullptr; }));
    EXPECT_EQ(vm.SettingsEditorHelper()->SourceClass(), &taviro::TTaviroSettings::staticMetaObject);
    EXPECT_TRUE(vm.SettingsEditorHelper()->ViewBuilt());
    EXPECT_FALSE(form->findChildren<QWidget *>().isEmpty()) << "the settings' editors are on the form";
}

// The Options command shows the form over the live settings; OK writes the edits back, Cancel
// drops them, and the delay accepts 0 to 10000 only.
TEST(SettingsEditorForm, TheOptionsCommandEditsTheLiveSettings)
{
    testing_support::TempDir programDir;
    ProgramSetup program{programDir.path()};
    taviro::TTaviroSettings &settings = taviro::GetSettings();
    // Both values are kept because the settings are shared with other tests. Only EXPECT checks
    // follow, so a failed one does not return early and the restoring lines at the end are still
    // reached.
    const int delay = settings.GetCodeCompletionDelay();
    const int tabWidth = settings.GetTabWidth();
    settings.SetCodeCompletionDelay(250);
    settings.SetTabWidth(4);
    taviro::TTaviroMainViewModel vm;
    vm.StartSilentUpdateCheck = [] {};

    struct
    {
        // Every starting value differs from the one expected below, for example apply is true
        // where false is expected and delayMin is -1 where 0 is expected. If the callback never
        // reaches the dialog, the checks fail instead of passing on defaults.
        QString form;
        bool apply = true, reset = false;
        int delayShown = -1, delayMin = -1, delayMax = -1, aboveMax = -1, belowMin = -1;
        int tabMin = 0, tabMax = 0;
        QStringList libraries;
    } seen;
    // Before the deferred build: the command builds the view itself.
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seen.form = modal->objectName();
        seen.apply = modal->findChild<vmx::TVmxButton *>(QStringLiteral("btnApply")) != nullptr;
        seen.reset = modal->findChild<vmx::TVmxButton *>(QStringLiteral("btnReset")) != nullptr;
        auto *delaySpin = modal->findChild<vmx::TVmxSpinEdit *>(QStringLiteral("spnCodeCompletionDelay"));
        auto *tabSpin = modal->findChild<vmx::TVmxSpinEdit *>(QStringLiteral("spnTabWidth"));
        if (!delaySpin || !tabSpin) {
            // Without this the modal dialog would stay open and the command would never return,
            // hanging the test instead of failing it.
            modal->close();
            return;
        }
        seen.delayShown = delaySpin->value();
        seen.delayMin = delaySpin->minimum();
        seen.delayMax = delaySpin->maximum();
        // The spin box clamps instead of rejecting: 10001 becomes 10000 and -1 becomes 0. The last
        // value set, 10000, is the one OK must store, and it differs from the initial 250, so an
        // unwritten edit would be noticed.
        delaySpin->setValue(10001);
        seen.aboveMax = delaySpin->value();
        delaySpin->setValue(-1);
        seen.belowMin = delaySpin->value();
        delaySpin->setValue(10000);
        seen.tabMin = tabSpin->minimum();
        seen.tabMax = tabSpin->maximum();
        tabSpin->setValue(8);
        // The trailing space in the prefix matters: a button showing the bare library name with no
        // description after it is not counted.
        for (QRadioButton *radio : modal->findChildren<QRadioButton *>())
            if (radio->text().startsWith(QStringLiteral("libsqlite3.so.0 ")))
                seen.libraries << radio->text();
        modal->findChild<vmx::TVmxButton *>(QStringLiteral("btnOk"))->click();
    });
    // Blocks until the callback clicks a button, so the timer must be queued before this call, and
    // the locals it captured by reference are still alive when it fires.
    vm.acToolsOptionsExecute(nullptr);
    EXPECT_EQ(seen.form, QStringLiteral("Settings_Editor"));
    EXPECT_FALSE(seen.apply);
    EXPECT_TRUE(seen.reset);
    EXPECT_EQ(seen.delayShown, 250);
    EXPECT_EQ(seen.delayMin, 0);
    EXPECT_EQ(seen.delayMax, 10000);
    EXPECT_EQ(seen.aboveMax, 10000);
    EXPECT_EQ(seen.belowMin, 0);
    EXPECT_EQ(seen.tabMin, std::numeric_limits<int>::min()) << "the tab width has no bounds in the dialog";
    EXPECT_EQ(seen.tabMax, std::numeric_limits<int>::max());
    EXPECT_EQ(seen.libraries.size(), 1) << "the system's library is offered with its description";
    EXPECT_EQ(settings.GetCodeCompletionDelay(), 10000);
    EXPECT_EQ(settings.GetTabWidth(), 8);

    // A change outside the dialog shows the next time; Cancel keeps the settings as they are.
    settings.SetTabWidth(3);
    int tabShown = 0;
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto *tabSpin = modal->findChild<vmx::TVmxSpinEdit *>(QStringLiteral("spnTabWidth"));
        if (tabSpin) {
            tabShown = tabSpin->value();
            // 12 differs from the live value 3, so a Cancel that wrote the edit back would show up
            // in the last check.
            tabSpin->setValue(12);
        }
        modal->findChild<vmx::TVmxButton *>(QStringLiteral("btnCancel"))->click();
    });
    vm.acToolsOptionsExecute(nullptr);
    EXPECT_EQ(tabShown, 3);
    EXPECT_EQ(settings.GetTabWidth(), 3);

    settings.SetCodeCompletionDelay(delay);
    settings.SetTabWidth(tabWidth);
}

namespace {

// The radio buttons of the SQLite library page of an open Options dialog, "[x] " before the
// checked ones.
QStringList libraryRadios(QWidget *options)
{
    QStringList shown;
    // If the page's panel is missing the list stays empty, which the callers' size checks turn
    // into a test failure.
    if (auto *row = options->findChild<QWidget *>(QStringLiteral("pnlSQLiteLibrary")))
        for (QRadioButton *radio : row->findChildren<QRadioButton *>())
            shown << (radio->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + radio->text();
    return shown;
}

} // namespace

// The SQLite library page shows the library in use as checked, the system's one with nothing
// stored included; a file chosen anywhere is refused unless it loads as SQLite, and one that
// does is stored, loaded at the next start and shown checked there.
TEST(SettingsEditorForm, TheSQLiteLibraryInUseIsCheckedAndAFileChosenAnywhereServesTheNextStart)
{
    testing_support::TempDir programDir; // no library beside the program
    testing_support::TempDir dataDir;
    ProgramSetup program{programDir.path()};
    taviro::TTaviroSettings &settings = taviro::GetSettings();
    ASSERT_TRUE(QDir(dataDir.path()).mkdir(QStringLiteral("keys")));
    const QString keyLibrary = dataDir.file(QStringLiteral("keys/libsqlcipher.so"));
    ASSERT_TRUE(QFile::copy(testing_support::paths::cipherLibrary(), keyLibrary));
    const QString text = dataDir.file(QStringLiteral("libnotes.so"));
    {
        // The inner block closes the file, so its content is flushed to disk before the dialog
        // tries to load it.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a shared object");
    }
    // The test keeps its own pointer to each fake, to set the file that will be chosen and to read
    // back the messages and the filter.
    auto files = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> fileService{files};
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService{messages};

    struct Seen
    {
        QStringList before, after;
        // One entry per choice, in the same order; an empty string means that no message appeared
        // and the file was accepted.
        std::vector<QString> refusals;
    };
    // Chooses each file in turn on the library page, then closes the dialog by the named button.
    auto runOptions = [&](taviro::TTaviroMainViewModel &vm, const QStringList &choices, const char *closeBy) {
        Seen seen;
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            seen.before = libraryRadios(modal);
            auto *choose = modal->findChild<vmx::TVmxButton *>(QStringLiteral("btnChooseItem"));
            for (const QString &choice : choices) {
                // Stopping here leaves refusals shorter than the choices, so the caller's size
                // check fails before any entry is indexed.
                if (!choose)
                    break;
                files->chosen = choice;
                // The count is compared because the last message may belong to an earlier choice.
                // With the three files below it goes 0 to 1, 1 to 2, then stays at 2, so the third
                // entry is empty and not a repeat of the second refusal.
                const size_t shown = messages->shown.size();
                choose->click();
                seen.refusals.push_back(messages->shown.size() > shown ? messages->last() : QString());
            }
            seen.after = libraryRadios(modal);
            modal->findChild<vmx::TVmxButton *>(QString::fromLatin1(closeBy))->click();
        });
        vm.acToolsOptionsExecute(nullptr);
        return seen;
    };

    // Must come before the view model is created, since the library is picked at start-up from the
    // stored setting.
    settings.SetSQLiteLibrary(QString());
    {
        taviro::TTaviroMainViewModel vm;
        vm.StartSilentUpdateCheck = [] {};
        ASSERT_EQ(vmx::SQLite3Driver()->DLLFileName(), QStringLiteral("libsqlite3.so.0"));
        // Neither a file that is no shared object nor a shared object without SQLite in it.
        const Seen seen = runOptions(vm, {text, testing_support::paths::tinyExtension("answer"), keyLibrary}, "btnOk");
        // An ASSERT, because the next line indexes the list and must not run on an empty one.
        ASSERT_EQ(seen.before.size(), 1) << seen.before.join(u'\n').toStdString();
        EXPECT_TRUE(seen.before[0].startsWith(QStringLiteral("[x] libsqlite3.so.0 3."))) << seen.before[0].toStdString();
        ASSERT_EQ(seen.refusals.size(), 3u);
        EXPECT_EQ(seen.refusals[0], QStringLiteral("\"%1\" is not an SQLite library: it could not be loaded as one. "
                                                   "The SQLite library was not changed.")
                                        .arg(text));
        EXPECT_TRUE(seen.refusals[1].startsWith(u'"' + testing_support::paths::tinyExtension("answer")
                                                + QStringLiteral("\" is not an SQLite library")))
            << seen.refusals[1].toStdString();
        EXPECT_EQ(seen.refusals[2], QString()) << "the key-capable library is taken";
        // Two rows for three choices: the refused files add none, and the accepted one takes the
        // check mark from the system's library.
        ASSERT_EQ(seen.after.size(), 2) << seen.after.join(u'\n').toStdString();
        EXPECT_TRUE(seen.after[0].startsWith(QStringLiteral("[ ] libsqlite3.so.0 ")));
        EXPECT_TRUE(seen.after[1].startsWith(QStringLiteral("[x] ") + keyLibrary + QStringLiteral(" 3.")))
            << seen.after[1].toStdString();
        EXPECT_TRUE(seen.after[1].contains(QStringLiteral("ENC"))) << "what the library can do is shown";
        EXPECT_EQ(settings.GetSQLiteLibrary(), keyLibrary);
    }

    // The next start loads the stored file and shows it as the one in use.
    {
        // The first view model is gone with its block, so creating another one plays the part of a
        // restart and reads the path that OK stored.
        taviro::TTaviroMainViewModel vm;
        vm.StartSilentUpdateCheck = [] {};
        EXPECT_EQ(vmx::SQLite3Driver()->LoadedFilePath(), keyLibrary);
        EXPECT_TRUE(vmx::SQLite3Driver()->sqlite3drv_supports_encryption());
        // With no choices the callback only records the rows and cancels, so what is checked comes
        // from the start-up alone.
        const Seen seen = runOptions(vm, {}, "btnCancel");
        ASSERT_EQ(seen.before.size(), 2) << seen.before.join(u'\n').toStdString();
        EXPECT_TRUE(seen.before[0].startsWith(QStringLiteral("[ ] libsqlite3.so.0 ")));
        EXPECT_TRUE(seen.before[1].startsWith(QStringLiteral("[x] ") + keyLibrary)) << seen.before[1].toStdString();
    }
    // The filter alternates descriptions and patterns. The second pattern, *.so.*, is needed for
    // versioned names such as libsqlite3.so.0, which *.so does not match.
    EXPECT_EQ(files->filter, QStringLiteral("SQLite libraries (*.so *.so.*)|*.so;*.so.*|All files (*)|*"));
}
