#pragma once
// Small routines beside the controls: byte buffers as hex text (window placements are stored
// that way). The colour tests and blending the controls use live in the UI model's colours.
#include "Vmx.Colors.h"

#include <QByteArray>
#include <QString>

namespace vmx {

// 2 × Len upper-case hex digits, two per byte; empty for Len 0 or less.
QString BufferToHex(const void *data, int len);
// Exactly 2 × Size hex digits (either case) into Size bytes; otherwise "Invalid buffer size".
void HexToBuffer(const QString &text, void *data, int size);

} // namespace vmx
