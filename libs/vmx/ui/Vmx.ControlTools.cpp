#include "Vmx.ControlTools.h"

#include "Vmx.Exceptions.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace vmx {

namespace {

QPalette::ColorRole systemColorRole(int index)
{
    switch (index) {
    case 5: return QPalette::Base;             // window
    case 8: return QPalette::Text;             // window text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;          // button face
    case 18: return QPalette::ButtonText;
    case 23: return QPalette::ToolTipText;     // info text
    case 24: return QPalette::ToolTipBase;     // info background
    default: return QPalette::Window;
    }
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

TColor ColorToRGB(TColor color)
{
    if (color.Value >= 0)
        return color;
    const QPalette palette = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                 ? QGuiApplication::palette()
                                 : QPalette();
    const QColor c = palette.color(systemColorRole(color.Value & 0xFF));
    return TColor::FromRgb(c.red(), c.green(), c.blue());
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
    const float a = alpha / 255.0f;
    auto mix = [a](int ch1, int ch2) { return int(std::nearbyint((1 - a) * ch2 + a * ch1)); };
    return TColor::FromRgb(mix(c1.Red(), c2.Red()), mix(c1.Green(), c2.Green()), mix(c1.Blue(), c2.Blue()));
}

QString BufferToHex(const void *data, int len)
{
    if (len <= 0)
        return QString();
    return QString::fromLatin1(QByteArray(static_cast<const char *>(data), len).toHex().toUpper());
}

void HexToBuffer(const QString &text, void *data, int size)
{
    if (size < 0 || text.size() != 2 * qsizetype(size))
        throw Exception(QStringLiteral("Invalid buffer size"));
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            throw Exception(QStringLiteral("Invalid buffer size"));
        bytes[i] = char(high * 16 + low);
    }
    if (size > 0)
        memcpy(data, bytes.constData(), size_t(size));
}

} // namespace vmx
