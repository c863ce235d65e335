#pragma once
// Object-editor descriptions as text lines, and golden files of them, so that a description
// transcribed row by row can be compared whole.
#include <QString>
#include <QStringList>

#include <vector>

namespace vmx {
class TObjectViewModel;
}

// The class name without its namespace.
QString ShortClassName(const QMetaObject *metaObject);

// "[class] title; flags that differ from the defaults", then one line per row:
// "name; kind; descriptor" and, for a pick list, "; editor; items" with the items split by "|".
QStringList DumpDescription(const vmx::TObjectViewModel &viewModel);

struct TGoldenDescription
{
    QString sourceClass;
    QStringList lines;
};

// The descriptions of a golden file in that form ("#" starts a comment). A row starting with
// "*" is optional: kept, without its mark, only when WithOptionalRows is set.
std::vector<TGoldenDescription> ReadGoldenDescriptions(const QString &fileName, bool withOptionalRows);
