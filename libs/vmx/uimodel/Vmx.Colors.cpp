#include "Vmx.Colors.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace vmx {

namespace {

QPalette::ColorRole systemColorRole(int index)
{
    switch (index) {
    case 5: return QPalette::Base;          // window
    case 8: return QPalette::Text;          // window text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;       // button face
    case 18: return QPalette::ButtonText;
    case 23: return QPalette::ToolTipText;  // info text
    case 24: return QPalette::ToolTipBase;  // info background
    default: return QPalette::Window;
    }
}

} // namespace

TColor ColorToRGB(TColor color)
{
    if (color.Value >= 0)
        return color;
    // Without a GUI application there is no palette of the user's; Qt's default stands in.
    const QPalette palette = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                 ? QGuiApplication::palette()
                                 : QPalette();
    const QColor c = palette.color(systemColorRole(color.Value & 0xFF));
    return TColor::FromRgb(c.red(), c.green(), c.blue());
}

QColor ToQColor(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    return QColor(rgb.Red(), rgb.Green(), rgb.Blue());
}

bool IsDark(TColor color)
{
    const TColor c = ColorToRGB(color);
    return 30 * c.Red() + 59 * c.Green() + 11 * c.Blue() < 16500;
}

TColor BlendColors(TColor color1, TColor color2, quint8 alpha)
{
    const TColor c1 = ColorToRGB(color1);
    const TColor c2 = ColorToRGB(color2);
    // Single precision and ties to even, so that blended skin colours match the stored themes.
    const float a = alpha / 255.0f;
    auto mix = [a](int ch1, int ch2) { return int(std::nearbyint((1 - a) * ch2 + a * ch1)); };
    return TColor::FromRgb(mix(c1.Red(), c2.Red()), mix(c1.Green(), c2.Green()), mix(c1.Blue(), c2.Blue()));
}

} // namespace vmx
