/*
 * Steps the primary screen's horizontal DPI into a scale percent and icon sizes, and provides the
 * rounding division that ScaleValue applies to that percent.
 */
#include "Vmx.UI.Scaling.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

namespace vmx {

int ScalePercentForDpi(int dpi)
{
    if (dpi <= 96)
        return 100;
    // 24 DPI per quarter step from 97 up to 264, 300 above.
    if (dpi > 264)
        return 300;
    // 97 to 120 give 125, 121 to 144 give 150, and 264 gives 100 + 25 * (167 / 24 + 1) = 275.
    return 100 + 25 * ((dpi - 97) / 24 + 1);
}

int SmallIconSizeForDpi(int dpi)
{
    return dpi <= 96 ? 16 : dpi <= 120 ? 24 : 32;
}

int LargeIconSizeForDpi(int dpi)
{
    return dpi <= 96 ? 24 : dpi <= 120 ? 32 : 48;
}

int ScreenHorzDpi()
{
    // The first call fixes the value for the process, so one made before a QGuiApplication exists
    // keeps 96 from then on.
    static const int dpi = [] {
        const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                    ? QGuiApplication::primaryScreen()
                                    : nullptr;
        return screen ? int(screen->logicalDotsPerInchX() + 0.5) : 96;
    }();
    return dpi;
}

int ScalePercent()
{
    return ScalePercentForDpi(ScreenHorzDpi());
}

int ScaleValue(int value)
{
    return MulDiv(value, ScalePercent(), 100);
}

int GetSmallIconSize()
{
    return SmallIconSizeForDpi(ScreenHorzDpi());
}

int GetLargeIconSize()
{
    return LargeIconSizeForDpi(ScreenHorzDpi());
}

int MulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const long long product = (long long)value * numerator;
    // Half the divisor goes onto the magnitude and the sign comes back last: -5 * 1 / 2 becomes (5
    // + 1) / 2 = 3, then -3.
    const long long half = std::llabs(denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    return int(negative ? -magnitude : magnitude);
}

} // namespace vmx
