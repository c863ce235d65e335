#pragma once
// Small routines beside the controls: byte buffers as hex text (window placements are stored
// that way) and stored font descriptions as toolkit fonts. The colour tests and blending the
// controls use live in the UI model's colours.
#include "Vmx.Colors.h"
#include "Vmx.ValueTypes.h"

#include <QByteArray>
#include <QFont>
#include <QString>

class QTextDocument;

namespace vmx {

// 2 × Len upper-case hex digits, two per byte; empty for Len 0 or less.
QString BufferToHex(const void *data, int len);
// Exactly 2 × Size hex digits (either case) into Size bytes; otherwise "Invalid buffer size".
void HexToBuffer(const QString &text, void *data, int size);

// The toolkit font of a stored description: family, point size (kept when 0 or less) and
// styles; the colour is the palette's business.
QFont ToQFont(const TFont &font);

// A text editor's text with every character as typed (a no-break space stays one), its blocks
// joined by line feeds. The toolkit's plain text turns no-break spaces into blanks.
QString TextAsTyped(const QTextDocument &document);

namespace control_tools {
// Lets a stored font be bound to a control's font property.
void initialize();
} // namespace control_tools

} // namespace vmx
