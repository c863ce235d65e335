#include "Taviro.SchemaItemViewModels.h"
#include "TestSupport.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.SQLite3.Metadata.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace taviro;
using namespace vmx;

namespace {

QString shortClassName(const QMetaObject *metaObject)
{
    return QString::fromLatin1(metaObject->className()).section(u':', -1);
}

// A description as lines in the form of the golden file.
QStringList dump(const TObjectViewModel &viewModel)
{
    QStringList flags;
    const std::pair<const char *, bool> defaults[] = {{"ShowList", true},        {"ShowTabs", true},
                                                      {"ShowOkButton", true},    {"ShowCancelButton", true},
                                                      {"ShowApplyButton", true}, {"ShowResetButton", false}};
    for (const auto &[name, byDefault] : defaults)
        if (viewModel.property(name).toBool() != byDefault)
            flags << QLatin1String(name) + (byDefault ? QStringLiteral("=False") : QStringLiteral("=True"));
    QStringList lines{QStringLiteral("[%1] %2; %3")
                          .arg(shortClassName(viewModel.SourceClassType()), viewModel.Title, flags.join(u','))};
    for (int i = 0; i < viewModel.Properties().Count(); ++i) {
        const TProperty *row = viewModel.Properties().Items(i);
        QString line = row->Name() + QStringLiteral("; ") + shortClassName(row->metaObject()) + QStringLiteral("; ")
                       + row->PropertiesText();
        if (const auto *pick = qobject_cast<const TPickListProperty *>(row)) {
            static const char *const editors[] = {"plRadioGroup", "plDropDown", "plDropDownList"};
            line += QStringLiteral("; ") + QLatin1String(editors[pick->EditorType]) + QStringLiteral("; ")
                    + pick->Items().join(u'|');
        }
        lines << line;
    }
    return lines;
}

struct TGolden
{
    QString sourceClass;
    QStringList lines;
};

// The golden descriptions with or without the rows marked as constraint-name rows.
std::vector<TGolden> readGolden(bool constraintNames)
{
    QFile file(QStringLiteral(TAVIRO_CORE_TEST_DATA "/schema_item_descriptions.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    std::vector<TGolden> golden;
    for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            golden.push_back({line.mid(1, line.indexOf(u']') - 1), {}});
        } else if (line.startsWith(u'*')) {
            if (!constraintNames)
                continue;
            line.remove(0, 1);
        }
        QStringList parts = line.split(u';');
        for (QString &part : parts)
            part = part.trimmed();
        golden.back().lines << parts.join(QStringLiteral("; "));
    }
    return golden;
}

const QMetaObject *schemaClass(const QString &name)
{
    for (const QMetaObject *metaObject :
         {&TSQLiteTableInfo::staticMetaObject, &TSQLiteViewInfo::staticMetaObject, &TSQLiteVirtualTableInfo::staticMetaObject,
          &TSQLiteFieldInfo::staticMetaObject, &TSQLiteCheckConstraintInfo::staticMetaObject,
          &TSQLiteColumnForeignKeyInfo::staticMetaObject, &TSQLiteIndexFieldInfo::staticMetaObject,
          &TSQLitePrimaryKeyFieldInfo::staticMetaObject, &TSQLiteIndexInfo::staticMetaObject,
          &TSQLiteTriggerInfo::staticMetaObject, &TSQLiteForeignKeyInfo::staticMetaObject,
          &TSQLiteUniqueConstraintInfo::staticMetaObject})
        if (shortClassName(metaObject) == name)
            return metaObject;
    return nullptr;
}

// Restores the switch as the program starts with it.
struct ConstraintNamesScope
{
    explicit ConstraintNamesScope(bool value) { SetShowConstraintNames(value); }
    ~ConstraintNamesScope() { SetShowConstraintNames(false); }
};

TEST(SchemaItemViewModelsTest, DescriptionsMatchTheGoldenRowsWithAndWithoutConstraintNames)
{
    EXPECT_FALSE(ShowConstraintNames()) << "off when the program starts";
    for (bool constraintNames : {false, true}) {
        ConstraintNamesScope scope(constraintNames);
        const std::vector<TGolden> golden = readGolden(constraintNames);
        ASSERT_EQ(golden.size(), 12u);
        for (const TGolden &description : golden) {
            const QMetaObject *sourceClass = schemaClass(description.sourceClass);
            ASSERT_NE(sourceClass, nullptr) << description.sourceClass.toStdString();
            // Through the registry, as the designers reach them.
            std::unique_ptr<TObjectViewModel> viewModel = TObjectEditor::CreateViewModel(sourceClass);
            EXPECT_TRUE(viewModel->inherits("taviro::TSQLiteViewModel")) << description.sourceClass.toStdString();
            EXPECT_EQ(dump(*viewModel), description.lines) << description.sourceClass.toStdString() << " names " << constraintNames;
        }
    }
}

TEST(SchemaItemViewModelsTest, TheSwitchIsReadWhenADescriptionIsBuilt)
{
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
