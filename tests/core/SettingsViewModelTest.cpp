// The Options dialog's description: the rows as transcribed, each row on a real setting, and
// the SQLite library choices read from a program folder of the test's own.
#include "DescriptionDump.h"
#include "TestPaths.h"
#include "MainViewModelTestSupport.h"
#include "Taviro.FileAssociations.h"
#include "Taviro.SettingsViewModel.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.Rtti.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace taviro;
using namespace vmx;

namespace {

// Each golden record holds a class name and the lines its description should dump to. The name is
// matched against three meta-objects, the registry builds the view model for the match, and the
// two dumps are compared whole, so a row added, dropped, reordered or reworded fails here.
TEST(SettingsViewModel, DescriptionsMatchTheGoldenRows)
{
    testing_support::TempDir programDir; // no library beside the program
    // Declared after the folder, so it is destroyed first, while the folder object still exists.
    ProgramSetup program{programDir.path()};
    const std::vector<TGoldenDescription> golden =
        ReadGoldenDescriptions(testing_support::paths::coreTestData() + QStringLiteral("/settings_description.txt"), false);
    // Without this count an empty list would let the loop pass with nothing compared.
    ASSERT_EQ(golden.size(), 3u);
    for (const TGoldenDescription &description : golden) {
        // Stays null when a record names none of the three classes; the assertion below then ends
        // the test before a null class reaches the registry.
        const QMetaObject *sourceClass = nullptr;
        for (const QMetaObject *described :
             {&TTaviroSettings::staticMetaObject, &TDLTypeMappingExt::staticMetaObject, &TFileAssociation::staticMetaObject})
            if (ShortClassName(described) == description.sourceClass)
                sourceClass = described;
        ASSERT_NE(sourceClass, nullptr) << description.sourceClass.toStdString();
        // Through the registry, as the object editor finds them.
        std::unique_ptr<TObjectViewModel> viewModel = TObjectEditor::CreateViewModel(sourceClass);
        EXPECT_EQ(DumpDescription(*viewModel), description.lines) << description.sourceClass.toStdString();
    }
}

// Checks the dialog from both sides: each row must name a published setting, and the published
// settings without a row must equal a fixed list. A new setting therefore fails here until it gets
// a row or joins that list.
TEST(SettingsViewModel, EveryRowEditsASettingAndTheOthersStayOutOfTheDialog)
{
    const TTaviroSettingsViewModel description;
    QStringList rows;
    for (int i = 0; i < description.Properties().Count(); ++i) {
        const TProperty *row = description.Properties().Items(i);
        rows << row->Name();
        // The object editor leaves out a row whose name is no published property.
        const QMetaProperty property = FindProperty(&TTaviroSettings::staticMetaObject, row->Name());
        ASSERT_TRUE(property.isValid()) << row->Name().toStdString();
        // An enumeration is offered as a pick list, so a value added to the enumeration without a
        // matching choice shows up as a difference in size.
        if (property.isEnumType())
            EXPECT_EQ(qobject_cast<const TPickListProperty *>(row)->Items().size(), EnumerationItems(property).size())
                << "one choice per value of " << row->Name().toStdString();
    }
    QStringList hidden;
    for (const QMetaProperty &property : PublishedProperties(&TTaviroSettings::staticMetaObject))
        if (!rows.contains(QLatin1String(property.name())))
            hidden << QLatin1String(property.name());
    // String lists compare position by position; sorting both sides keeps the declaration order of
    // the properties out of the result.
    hidden.sort();
    QStringList expected{"Language", "StoredProperties", "StoredValues", "RememberEncryptionKeys",
                         "OpenDatabasesAsReadOnly", "AlwaysShowOpenOptionsDialog", "DefaultEncryptionKey",
                         "RecentDatabases", "RecentSQLScripts", "RecentScripts", "DefaultDBExtensions", "LookAndFeel",
                         "DataTransferWizardState", "Placements", "DbCache", "AutoExtensions", "ExpandedNodes",
                         "SQLFiles", "ColumnsCache", "ScriptLanguage", "ScriptFile", "HiddenToolbars", "Highlighters",
                         "AlignmentFixed"};
    expected.sort();
    EXPECT_EQ(hidden, expected);
}

// Follows the scan counter through three constructions: the first adds one scan, the second finds
// the folder unchanged and adds none, the third comes after a new file and brings the total to
// two.
TEST(SettingsViewModel, LibrariesBesideTheProgramComeFirstAndAreProbedOnlyWhenTheFolderChanges)
{
    testing_support::TempDir programDir;
    ProgramSetup program{programDir.path()};
    ASSERT_TRUE(QFile::copy(testing_support::paths::cipherLibrary(), programDir.file(QStringLiteral("libsqlcipher.so"))));
    // Has the name of a library but plain text inside, so it can only be told apart by trying it.
    // The choices expected below do not include it.
    QFile notALibrary(programDir.file(QStringLiteral("libnotes.so")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a shared object");
    notALibrary.close();

    // The counter is shared by the process and earlier tests may have raised it, so the checks
    // compare with this starting value.
    const int scans = SQLiteLibraryScanCount();
    auto libraryRow = [](const TObjectViewModel &description) {
        return qobject_cast<const TPickListProperty *>(description.GetPropertyByName(QStringLiteral("SQLiteLibrary")));
    };
    {
        const TTaviroSettingsViewModel description;
        const TPickListProperty *row = libraryRow(description);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->EditorType, plRadioGroup);
        EXPECT_EQ(row->Items(), (QStringList{"libsqlcipher.so", "libsqlite3.so.0"}));
        ASSERT_EQ(row->DisplayValues().size(), 2);
        // Only the major version is compared, which lets the library be updated without touching
        // the test.
        EXPECT_TRUE(row->DisplayValues()[0].startsWith(QStringLiteral("libsqlcipher.so 3."))) << row->DisplayValues()[0].toStdString();
        EXPECT_TRUE(row->DisplayValues()[0].contains(QStringLiteral("ENC"))) << "a library with keys says so";
        EXPECT_TRUE(row->DisplayValues()[1].startsWith(QStringLiteral("libsqlite3.so.0 3.")));
        EXPECT_EQ(SQLiteLibraryScanCount(), scans + 1);
    }
    // Built again, as after a change of the layout metrics: nothing is loaded again.
    EXPECT_EQ(libraryRow(TTaviroSettingsViewModel())->Items().size(), 2);
    EXPECT_EQ(SQLiteLibraryScanCount(), scans + 1);

    // A library added later shows when the dialog is built again.
    ASSERT_TRUE(QFile::copy(testing_support::paths::cipherLibrary(), programDir.file(QStringLiteral("libsqlite3.so.0"))));
    const TTaviroSettingsViewModel after;
    QStringList items = libraryRow(after)->Items();
    // Both names now come from the folder, and this check is about which names appear, not their
    // order.
    items.sort();
    EXPECT_EQ(items, (QStringList{"libsqlcipher.so", "libsqlite3.so.0"}))
        << "the file beside the program stands for the name, not the system's";
    EXPECT_TRUE(libraryRow(after)->DisplayValues().join(u'\n').count(QStringLiteral("ENC")) == 2);
    EXPECT_EQ(SQLiteLibraryScanCount(), scans + 2);
}

} // namespace
