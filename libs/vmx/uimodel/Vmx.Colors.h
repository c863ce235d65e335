#pragma once
// Colour arithmetic on TColor values: system colours resolved through the application palette,
// the darkness test and blending. Editor themes and skinned controls decide their colours
// with these.
#include "Vmx.ValueTypes.h"

#include <QColor>

namespace vmx {

// System colours carry the high byte 0xFF and the colour's index in the low byte; they are
// resolved to RGB before any arithmetic.
constexpr qint32 clSystemColor = qint32(0xFF000000u);
constexpr qint32 clWindow = clSystemColor | 5;
constexpr qint32 clWindowText = clSystemColor | 8;
constexpr qint32 clBtnFace = clSystemColor | 15;
// "No colour": the attribute leaves the editor's own colour in place.
constexpr qint32 clNone = 0x1FFFFFFF;
constexpr qint32 clBlack = 0x000000;
constexpr qint32 clWhite = 0xFFFFFF;
constexpr qint32 clSilver = 0xC0C0C0;

// A colour as plain RGB: system colours are read from the application palette.
TColor ColorToRGB(TColor color);
// The colour for painting: system colours resolved as above.
QColor ToQColor(TColor color);
// Dark when 30 R + 59 G + 11 B is below 16500.
bool IsDark(TColor color);
// Alpha 255 gives Color1, 0 gives Color2; each channel round((1 - a) * c2 + a * c1), ties to even.
TColor BlendColors(TColor color1, TColor color2, quint8 alpha);

} // namespace vmx
