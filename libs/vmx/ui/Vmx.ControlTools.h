#pragma once
// Small routines beside the controls: colour tests and blending, and byte buffers as hex text
// (window placements are stored that way).
#include "Vmx.ValueTypes.h"

#include <QByteArray>
#include <QString>

namespace vmx {

// A colour as plain RGB: system colours (high bit set) are resolved through the application
// palette.
TColor ColorToRGB(TColor color);
// Dark when 30 R + 59 G + 11 B is below 16500.
bool IsDark(TColor color);
// Alpha 255 gives Color1, 0 gives Color2; channels rounded half to even.
TColor BlendColors(TColor color1, TColor color2, quint8 alpha);

// 2 × Len upper-case hex digits, two per byte; empty for Len 0 or less.
QString BufferToHex(const void *data, int len);
// Exactly 2 × Size hex digits (either case) into Size bytes; otherwise "Invalid buffer size".
void HexToBuffer(const QString &text, void *data, int size);

} // namespace vmx
