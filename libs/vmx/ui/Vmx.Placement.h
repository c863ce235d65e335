#pragma once
// Window placements as stored text: the 44-byte placement record (eleven little-endian 32-bit
// integers: length, flags, show command, minimised and maximised positions, the normal
// rectangle as left, top, right, bottom) written as 88 upper-case hex digits. Restoring is a
// pure function over the monitors' rectangles, so it is tested without real screens.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace vmx {

enum TShowCmd : qint32 { swHide = 0, swShowNormal = 1, swShowMinimized = 2, swShowMaximized = 3 };

struct TWindowPlacement
{
    qint32 length = 44;
    qint32 flags = 0;
    qint32 showCmd = swShowNormal;
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    // The normal (restored) bounds; stored with exclusive right and bottom edges.
    QRect normal;

    friend bool operator==(const TWindowPlacement &, const TWindowPlacement &) = default;
};

QString PlacementToText(const TWindowPlacement &placement);
// Raises "Invalid buffer size" unless the text is exactly 88 hex digits.
TWindowPlacement PlacementFromText(const QString &text);

// The monitor nearest to a rectangle: the one sharing the largest area with it, else the one
// closest to it; -1 without monitors.
int NearestMonitor(const QList<QRect> &monitors, const QRect &rect);

struct TPlacementTarget
{
    QRect normal;
    bool maximized = false;
    // For a window maximised on a monitor away from the origin: that monitor's bounds, set
    // before maximising so that the window maximises there.
    std::optional<QRect> maximizeOn;
    qint32 showCmd = swShowNormal;
};

// Where a stored placement puts a window: a minimised window comes back normal; a window moves
// to the monitor of the main form (when there is one) and is centred there when it does not
// lie wholly inside it. Without ShowState only bounds are applied (show command hidden).
TPlacementTarget ResolvePlacement(TWindowPlacement placement, const QList<QRect> &monitors,
                                  const std::optional<QRect> &mainFormBounds, bool showState);

} // namespace vmx
