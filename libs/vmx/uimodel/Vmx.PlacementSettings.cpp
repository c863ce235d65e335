/*
 * Finds the optional placement service and edits name=value lists; reader and writer share one
 * line search, so both use the first duplicate.
 */
#include "Vmx.PlacementSettings.h"

#include "Vmx.ServiceFactory.h"

namespace vmx {

std::shared_ptr<IPlacementSettings> FindPlacementSettings()
{
    return FindService<IPlacementSettings>();
}

namespace {
qsizetype lineOf(const QStringList &lines, const QString &name)
{
    // The size test keeps the index valid; requiring '=' there stops "Main" matching "MainForm=1".
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.size() > name.size() && line[name.size()] == u'='
            && QStringView(line).left(name.size()).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
} // namespace

QString NameValue(const QStringList &lines, const QString &name)
{
    const qsizetype i = lineOf(lines, name);
    // An empty stored value looks the same as a missing line.
    return i < 0 ? QString() : lines[i].mid(name.size() + 1);
}

void SetNameValue(QStringList &lines, const QString &name, const QString &value)
{
    const qsizetype i = lineOf(lines, name);
    // A replaced line takes the caller's letter case.
    const QString line = name + u'=' + value;
    if (i < 0)
        lines.append(line);
    else
        lines[i] = line;
}

} // namespace vmx
