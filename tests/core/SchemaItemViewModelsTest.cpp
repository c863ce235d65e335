/*
 * Compares the property rows that view models build for schema items with golden text, once with
 * constraint names hidden and once with them shown, and checks when that switch takes effect. The
 * golden file gives a class by name, schemaClass turns the name into a meta-object, and
 * TObjectEditor creates the view model whose dump is compared. The switch is shared by the whole
 * process, so a scope object sets it and turns it off again.
 */
#include "DescriptionDump.h"
#include "TestPaths.h"
#include "Taviro.SchemaItemViewModels.h"
#include "TestSupport.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.SQLite3.Metadata.h"

#include <gtest/gtest.h>

using namespace taviro;
using namespace vmx;

namespace {

// Null for a name not in the list, so a class added to the golden file must be added here too.
const QMetaObject *schemaClass(const QString &name)
{
    for (const QMetaObject *metaObject :
         {&TSQLiteTableInfo::staticMetaObject, &TSQLiteViewInfo::staticMetaObject, &TSQLiteVirtualTableInfo::staticMetaObject,
          &TSQLiteFieldInfo::staticMetaObject, &TSQLiteCheckConstraintInfo::staticMetaObject,
          &TSQLiteColumnForeignKeyInfo::staticMetaObject, &TSQLiteIndexFieldInfo::staticMetaObject,
          &TSQLitePrimaryKeyFieldInfo::staticMetaObject, &TSQLiteIndexInfo::staticMetaObject,
          &TSQLiteTriggerInfo::staticMetaObject, &TSQLiteForeignKeyInfo::staticMetaObject,
          &TSQLiteUniqueConstraintInfo::staticMetaObject})
        if (ShortClassName(metaObject) == name)
            return metaObject;
    return nullptr;
}

// Restores the switch as the program starts with it.
struct ConstraintNamesScope
{
    explicit ConstraintNamesScope(bool value) { SetShowConstraintNames(value); }
    // Writes false, not the value found on entry, so a scope nested inside one that set true would
    // leave the switch off for the rest of the outer one.
    ~ConstraintNamesScope() { SetShowConstraintNames(false); }
};

TEST(SchemaItemViewModelsTest, DescriptionsMatchTheGoldenRowsWithAndWithoutConstraintNames)
{
    EXPECT_FALSE(ShowConstraintNames()) << "off when the program starts";
    for (bool constraintNames : {false, true}) {
        ConstraintNamesScope scope(constraintNames);
        const std::vector<TGoldenDescription> golden =
            ReadGoldenDescriptions(testing_support::paths::coreTestData() + QStringLiteral("/schema_item_descriptions.txt"), constraintNames);
        // Stops here on an empty or short file, since the loop below would pass with nothing to
        // compare.
        ASSERT_EQ(golden.size(), 12u);
        for (const TGoldenDescription &description : golden) {
            const QMetaObject *sourceClass = schemaClass(description.sourceClass);
            ASSERT_NE(sourceClass, nullptr) << description.sourceClass.toStdString();
            // Through the registry, as the designers reach them.
            std::unique_ptr<TObjectViewModel> viewModel = TObjectEditor::CreateViewModel(sourceClass);
            EXPECT_TRUE(viewModel->inherits("taviro::TSQLiteViewModel")) << description.sourceClass.toStdString();
            EXPECT_EQ(DumpDescription(*viewModel), description.lines) << description.sourceClass.toStdString() << " names " << constraintNames;
        }
    }
}

TEST(SchemaItemViewModelsTest, TheSwitchIsReadWhenADescriptionIsBuilt)
{
    // Built while the switch is off but counted after the scope has turned it on and off again.
    TSQLiteFieldInfoViewModel before;
    {
        ConstraintNamesScope scope(true);
        TSQLiteFieldInfoViewModel after;
        EXPECT_EQ(after.Properties().Count(), 20);
        EXPECT_NE(after.GetPropertyByName(QStringLiteral("notnullconstraintname")), nullptr);
    }
    EXPECT_EQ(before.Properties().Count(), 15) << "a description built earlier keeps its rows";
    EXPECT_EQ(before.GetPropertyByName(QStringLiteral("NotNullConstraintName")), nullptr);
}

} // namespace
