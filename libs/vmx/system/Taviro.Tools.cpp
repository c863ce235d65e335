/*
 * Turns typed cell text into typed values, and builds the file filter and the recent list for
 * database files. The filter merges two sources of extensions through AddSortedUnique, whose
 * binary search needs a list already in its order. SQLTextToVariant tries its forms in a fixed
 * order, and the first match decides.
 */
#include "Taviro.Tools.h"

#include "Taviro.BaseSettings.h"
#include "Taviro.FileTypeUtils.h"
#include "Vmx.System.AppFolders.h"
#include "Vmx.System.DataConversion.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vmx {

void AddSortedUnique(QStringList &list, const QString &entry)
{
    const auto less = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    const auto at = std::lower_bound(list.begin(), list.end(), entry, less);
    if (at != list.end() && at->compare(entry, Qt::CaseInsensitive) == 0)
        return;
    list.insert(at, entry);
}

QString DefaultDatabaseExtension()
{
    return QStringLiteral(".db3");
}

QString GetDatabaseFileFilter()
{
    QStringList associated;
    GetAssociatedExtensions(associated, QStringLiteral("sqlitedb"), GetProgramPath());
    QStringList patterns;
    for (const QString &extension : associated)
        AddSortedUnique(patterns, u'*' + extension);
    // Added second, so an extension that differs only in letter case keeps the associated
    // spelling.
    for (const QString &extension : GetBaseSettings()->DefaultDBExtensions())
        AddSortedUnique(patterns, u'*' + extension);
    return QCoreApplication::translate("Tools", "SQLite database files") + QStringLiteral(" (%1)|%2|").arg(patterns.join(QStringLiteral(", ")), patterns.join(u';'))
           + QCoreApplication::translate("Tools", "All files") + QStringLiteral(" (*.*)|*.*");
}

void AddToRecentList(const QString &fileName, QStringList &list)
{
    if (fileName.isEmpty())
        return;
    // Removing first moves a known name instead of repeating it; a new name on a list of ten makes
    // eleven, and the oldest drops off.
    list.removeAll(fileName);
    list.prepend(fileName);
    while (list.size() > RecentListCapacity)
        list.removeLast();
}

bool HasLeadingZero(const QString &text)
{
    return text.size() >= 2 && text[0] == u'0' && QStringView(text).mid(1, 1) != QLocale().decimalPoint();
}

QVariant SQLTextToVariant(const QString &text)
{
    if (text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return QVariant::fromValue(nullptr);
    // The size check keeps a lone quote from serving as both ends; two quotes give an empty text.
    if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'')
        return text.mid(1, text.size() - 2);
    if (IsBlobLiteral(text))
        return SQLLiteralToBytes(text);
    // Must come before the integer attempts, which would turn "007" into 7.
    if (HasLeadingZero(text))
        return text;

    bool ok = false;
    const int int32 = text.toInt(&ok);
    if (ok)
        return int32;
    // 2147483648 overflows the 32-bit attempt and is stored here as a 64-bit integer.
    const qlonglong int64 = text.toLongLong(&ok);
    if (ok)
        return int64;
    // The user's number format; thousands separators are not part of a number typed here,
    // and "inf" or "nan" are words, not numbers.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    const double number = locale.toDouble(text, &ok);
    if (ok && std::isfinite(number))
        return number;
    return text;
}

} // namespace vmx
