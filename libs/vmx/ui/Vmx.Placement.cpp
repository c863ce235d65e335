/*
 * Converts window placements to and from hex text and works out where a stored placement lands on
 * the present monitors. PlacementToText and PlacementFromText are inverses over the same eleven
 * fields, so their order must change in both together. ResolvePlacement uses NearestMonitor to
 * find the monitor a window came from and the one it goes to, then shifts or centres the bounds.
 * Nothing here keeps state or touches a window.
 */
#include "Vmx.Placement.h"

#include "Vmx.ControlTools.h"

#include <QtEndian>

#include <array>
#include <cstdlib>

namespace vmx {

namespace {
constexpr int kFields = 11;

std::array<qint32, kFields> toFields(const TWindowPlacement &p)
{
    // Right and bottom are computed as left + width because QRect::right() is one less: left 10
    // and width 100 store 110, not 109.
    return {p.length, p.flags, p.showCmd, p.minPosition.x(), p.minPosition.y(),
            p.maxPosition.x(), p.maxPosition.y(), p.normal.left(), p.normal.top(),
            p.normal.left() + p.normal.width(), p.normal.top() + p.normal.height()};
}
} // namespace

QString PlacementToText(const TWindowPlacement &placement)
{
    const std::array<qint32, kFields> fields = toFields(placement);
    unsigned char bytes[4 * kFields];
    for (int i = 0; i < kFields; ++i)
        qToLittleEndian<qint32>(fields[size_t(i)], bytes + 4 * i);
    return BufferToHex(bytes, int(sizeof bytes));
}

TWindowPlacement PlacementFromText(const QString &text)
{
    unsigned char bytes[4 * kFields];
    HexToBuffer(text, bytes, int(sizeof bytes));
    qint32 f[kFields];
    for (int i = 0; i < kFields; ++i)
        f[i] = qFromLittleEndian<qint32>(bytes + 4 * i);
    TWindowPlacement p;
    p.length = f[0];
    p.flags = f[1];
    p.showCmd = f[2];
    p.minPosition = QPoint(f[3], f[4]);
    p.maxPosition = QPoint(f[5], f[6]);
    // Subtracting the exclusive edges gives the size back: 110 - 10 is width 100.
    p.normal = QRect(QPoint(f[7], f[8]), QSize(f[9] - f[7], f[10] - f[8]));
    return p;
}

int NearestMonitor(const QList<QRect> &monitors, const QRect &rect)
{
    int best = -1;
    // Starting from zero with a strict comparison means mere contact does not count, and the
    // earlier monitor wins a tie.
    qint64 bestArea = 0;
    for (int i = 0; i < monitors.size(); ++i) {
        const QRect common = monitors[i].intersected(rect);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best >= 0)
        return best;
    qint64 bestDistance = -1;
    for (int i = 0; i < monitors.size(); ++i) {
        const QRect &m = monitors[i];
        // The horizontal gap, zero when the spans overlap: a window starting at 2000 beside a
        // monitor spanning 0 to 1920 gives 80.
        const qint64 dx = std::max({0, m.left() - (rect.left() + rect.width()), rect.left() - (m.left() + m.width())});
        const qint64 dy = std::max({0, m.top() - (rect.top() + rect.height()), rect.top() - (m.top() + m.height())});
        const qint64 distance = dx * dx + dy * dy;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

TPlacementTarget ResolvePlacement(TWindowPlacement placement, const QList<QRect> &monitors,
                                  const std::optional<QRect> &mainFormBounds, bool showState)
{
    if (placement.showCmd == swShowMinimized)
        placement.showCmd = swShowNormal;
    const int source = NearestMonitor(monitors, placement.normal);
    const int target = mainFormBounds ? NearestMonitor(monitors, *mainFormBounds) : source;

    TPlacementTarget result;
    result.normal = placement.normal;
    if (placement.showCmd == swShowMaximized) {
        if (target >= 0 && (monitors[target].left() != 0 || monitors[target].top() != 0))
            result.maximizeOn = monitors[target];
        result.maximized = true;
    }
    // A maximised window gets its normal bounds too, on the monitor it maximises on: they are
    // where it goes when the user restores it.
    if (target >= 0) {
        const QRect &monitor = monitors[target];
        // Keeps the offset within the monitor: (100, 50) on one at (0, 0) becomes (2020, 50) on
        // one at (1920, 0).
        if (source >= 0 && source != target)
            result.normal.translate(monitor.topLeft() - monitors[source].topLeft());
        if (monitor.intersected(result.normal) != result.normal) {
            result.normal.moveTo(monitor.left() + (monitor.width() - result.normal.width()) / 2,
                                 monitor.top() + (monitor.height() - result.normal.height()) / 2);
        }
    }
    // showState affects only this command; maximized and maximizeOn are filled in either way.
    result.showCmd = showState ? placement.showCmd : swHide;
    return result;
}

} // namespace vmx
