#pragma once
// Where forms keep their window placements: a name=value list, one line per form name,
// implemented by the settings object. Optional: without it forms neither store nor restore.
#include "Vmx.Guid.h"

#include <QStringList>

#include <memory>

namespace vmx {

class IPlacementSettings
{
public:
    static constexpr Guid IID{"{80B652B5-549C-4CED-9206-6DA064889FBB}"};
    virtual ~IPlacementSettings() = default;
    virtual QStringList GetPlacements() = 0;
    virtual void SetPlacements(const QStringList &placements) = 0;
};

// The registered service, or null.
std::shared_ptr<IPlacementSettings> FindPlacementSettings();

// The value of the first line "Name=..." (names compared ignoring case), empty when absent.
QString NameValue(const QStringList &lines, const QString &name);
// Replaces that line's value, or appends a line.
void SetNameValue(QStringList &lines, const QString &name, const QString &value);

} // namespace vmx
