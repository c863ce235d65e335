/*
 * Finds glyph pictures in the compiled-in resources and computes the disabled or hot look when no
 * drawn one exists. LoadGlyph tries names from the sized to the plain one, and each try goes
 * through loadVariant, which falls back to MakeDisabled or MakeHot. Both of these run a per-pixel
 * rule through mapPixels.
 */
#include "Vmx.Glyphs.h"

#include "Vmx.Exceptions.h"

#include <QFile>

#include <algorithm>
#include <cmath>

static void initGlyphResources()
{
    // Q_INIT_RESOURCE must expand outside a namespace, so this function stands at global scope and
    // glyphs::initialize calls it.
    Q_INIT_RESOURCE(glyphs);
}

namespace vmx {

namespace {

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/glyphs/") + name + QStringLiteral(".png");
}

bool loadResource(const QString &name, QImage &image)
{
    if (!QFile::exists(resourcePath(name)))
        return false;
    image.load(resourcePath(name));
    image = image.convertToFormat(QImage::Format_ARGB32);
    return !image.isNull();
}

// One variant of a base name: its own picture, else the normal one turned into it.
bool loadVariant(const QString &base, TImageType type, QImage &image)
{
    const QString suffix = type == itDisabled ? QStringLiteral("_d") : type == itHot ? QStringLiteral("_h") : QString();
    if (loadResource(base + suffix, image))
        return true;
    // For the normal look the suffix is empty, so a second try would only repeat the same name.
    if (suffix.isEmpty() || !loadResource(base, image))
        return false;
    image = type == itDisabled ? MakeDisabled(image) : MakeHot(image);
    return true;
}

int roundEven(double v)
{
    return int(std::nearbyint(v)); // the default rounding mode rounds ties to even
}

template <class Fn>
QImage mapPixels(const QImage &source, Fn fn)
{
    // The rules work on premultiplied pixels, as glyph bitmaps hold them.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = fn(line[x]);
    }
    return image;
}

} // namespace

QImage MakeDisabled(const QImage &source)
{
    return mapPixels(source, [](QRgb p) {
        const int a = qAlpha(p);
        // Averages the brightness with white and scales by alpha: opaque black gives 127.5,
        // rounded to 128, and opaque white stays 255.
        const int g = roundEven(a * (qRed(p) + qGreen(p) + qBlue(p) + 765) / 1530.0);
        return qRgba(g, g, g, a);
    });
}

QImage MakeHot(const QImage &source)
{
    // Darkens up to 128 and stretches the rest: 100 becomes 75, 128 becomes 96, 255 stays 255.
    const auto channel = [](int v) { return v <= 128 ? roundEven(3 * v / 4.0) : roundEven(159.0 * v / 127 - 64); };
    return mapPixels(source, [&](QRgb p) {
        // A premultiplied channel never exceeds its alpha.
        const int a = qAlpha(p);
        return qRgba(std::clamp(channel(qRed(p)), 0, a), std::clamp(channel(qGreen(p)), 0, a),
                     std::clamp(channel(qBlue(p)), 0, a), a);
    });
}

bool GlyphExists(const QString &name)
{
    return QFile::exists(resourcePath(name)) || QFile::exists(resourcePath(name + QStringLiteral("_16")));
}

QImage LoadGlyph(const QString &name, int size, TImageType type)
{
    QImage image;
    // For "copy", 16 and itDisabled the order is copy_16_d, copy_16 grayed, copy_d, copy grayed.
    if (!name.isEmpty()
        && (loadVariant(name + u'_' + QString::number(size), type, image) || loadVariant(name, type, image)))
        return image;
    throw Exception(QStringLiteral("Image not found: ") + name);
}

namespace glyphs {
void initialize()
{
    initGlyphResources();
}
} // namespace glyphs

} // namespace vmx
