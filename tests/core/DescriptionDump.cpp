/*
 * Turns an object editor's view model into text lines and reads golden files into the same shape,
 * so that a test can compare string lists. DumpDescription writes a header line and then one line
 * per property row. ReadGoldenDescriptions groups a file's lines under their bracketed class names
 * and evens out the spacing around semicolons to match the dump.
 */
#include "DescriptionDump.h"

#include "Vmx.ObjectEditor.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vmx;

QString ShortClassName(const QMetaObject *metaObject)
{
    // "vmx::TFoo" splits at its colons into "vmx", "" and "TFoo", and section -1 takes the last; a
    // name without a colon comes back whole.
    return QString::fromLatin1(metaObject->className()).section(u':', -1);
}

QStringList DumpDescription(const TObjectViewModel &viewModel)
{
    QStringList flags;
    const std::pair<const char *, bool> defaults[] = {{"ShowList", true},        {"ShowTabs", true},
                                                      {"ShowOkButton", true},    {"ShowCancelButton", true},
                                                      {"ShowApplyButton", true}, {"ShowResetButton", false}};
    for (const auto &[name, byDefault] : defaults)
        if (viewModel.property(name).toBool() != byDefault)
            flags << QLatin1String(name) + (byDefault ? QStringLiteral("=False") : QStringLiteral("=True"));
    QStringList lines{QStringLiteral("[%1] %2; %3")
                          .arg(ShortClassName(viewModel.SourceClassType()), viewModel.Title, flags.join(u','))};
    for (int i = 0; i < viewModel.Properties().Count(); ++i) {
        const TProperty *row = viewModel.Properties().Items(i);
        QString line = row->Name() + QStringLiteral("; ") + ShortClassName(row->metaObject()) + QStringLiteral("; ")
                       + row->PropertiesText();
        if (const auto *pick = qobject_cast<const TPickListProperty *>(row)) {
            // EditorType is the index into this array, so the order here has to follow the enum's
            // values.
            static const char *const editors[] = {"plRadioGroup", "plDropDown", "plDropDownList"};
            line += QStringLiteral("; ") + QLatin1String(editors[pick->EditorType]) + QStringLiteral("; ")
                    + pick->Items().join(u'|');
        }
        lines << line;
    }
    return lines;
}

std::vector<TGoldenDescription> ReadGoldenDescriptions(const QString &fileName, bool withOptionalRows)
{
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << fileName.toStdString();
    std::vector<TGoldenDescription> golden;
    for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // For "[TFoo] Title" the closing bracket is at 5, so mid(1, 4) gives "TFoo". The
            // header line itself is also kept below, as the first of the lines.
            golden.push_back({line.mid(1, line.indexOf(u']') - 1), {}});
        } else if (line.startsWith(u'*')) {
            if (!withOptionalRows)
                continue;
            line.remove(0, 1);
        }
        QStringList parts = line.split(u';');
        for (QString &part : parts)
            part = part.trimmed();
        // A header has to come before any row, since back() needs an element.
        golden.back().lines << parts.join(QStringLiteral("; "));
    }
    return golden;
}
