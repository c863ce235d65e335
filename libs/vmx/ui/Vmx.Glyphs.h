#pragma once
// The menu and toolbar glyphs compiled into the program, by name and size, with the disabled
// and the hot look computed where no picture of its own exists.
#include <QImage>
#include <QString>

namespace vmx {

enum TImageType { itNormal, itDisabled, itHot };

// Name + "_" + Size first, then Name; for a variant its own picture (suffix "_d" or "_h")
// first, else the normal picture made into it. Raises "Image not found: " + Name when neither
// exists.
QImage LoadGlyph(const QString &name, int size, TImageType type = itNormal);
bool GlyphExists(const QString &name);

// The variants of a 32-bit picture, pixel by pixel: a gray of the pixel's brightness for the
// disabled look, stronger contrast for the hot one; alpha is kept.
QImage MakeDisabled(const QImage &source);
QImage MakeHot(const QImage &source);

namespace glyphs {
void initialize();
} // namespace glyphs

} // namespace vmx
