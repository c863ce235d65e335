// Draws the about box's header band and logo at each size the box uses, as PNG files named
// after their resources. Run at build time, so the artwork lives in the repository as code.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

const QColor kDeep(0x0b, 0x3d, 0x5c);
const QColor kTeal(0x14, 0x8f, 0x8a);
const QColor kLight(0xa8, 0xe6, 0xcf);

// A wide band: a deep-to-teal gradient with soft rising arcs, like stacked records seen edge on.
QImage header(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, width, height);
    band.setColorAt(0, kDeep);
    band.setColorAt(1, kTeal);
    p.fillRect(image.rect(), band);
    const double u = height / 100.0;
    for (int i = 0; i < 7; ++i) {
        QColor c = kLight;
        c.setAlphaF(0.10 + 0.03 * i);
        p.setPen(QPen(c, 2.5 * u));
        p.setBrush(Qt::NoBrush);
        const double x = width * 0.45 + i * 26 * u;
        p.drawEllipse(QRectF(x, 58 * u - i * 6 * u, 180 * u, 80 * u));
    }
    QColor glow = QColor(Qt::white);
    glow.setAlphaF(0.18);
    QRadialGradient spot(width * 0.15, height * 0.2, height);
    spot.setColorAt(0, glow);
    spot.setColorAt(1, Qt::transparent);
    p.fillRect(image.rect(), spot);
    return image;
}

// Three stacked discs of a database drum with a leaf-green top, on a transparent ground.
QImage logo(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);
    const QRectF body(20, 22, 88, 84);
    const double rim = 22;
    for (int layer = 2; layer >= 0; --layer) {
        const double top = body.top() + layer * (body.height() - rim) / 3;
        const double bottom = top + (body.height() - rim) / 3;
        QPainterPath side;
        side.moveTo(body.left(), top + rim / 2);
        side.lineTo(body.left(), bottom + rim / 2);
        side.arcTo(QRectF(body.left(), bottom, body.width(), rim), 180, 180);
        side.lineTo(body.right(), top + rim / 2);
        side.closeSubpath();
        QLinearGradient shade(body.left(), 0, body.right(), 0);
        shade.setColorAt(0, kDeep);
        shade.setColorAt(0.5, kTeal);
        shade.setColorAt(1, kDeep);
        p.setPen(QPen(kDeep.darker(130), 1.5));
        p.setBrush(shade);
        p.drawPath(side);
        p.drawEllipse(QRectF(body.left(), bottom, body.width(), rim).adjusted(0, -0.5, 0, 0));
    }
    p.setBrush(kLight);
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), rim));
    return image;
}

bool save(const QImage &image, const QString &folder, const QString &name)
{
    if (image.save(folder + u'/' + name, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(folder + u'/' + name));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int scales[] = {100, 125, 150, 175, 200};
    for (int s : scales) {
        const int w = 420 * s / 100, h = 100 * s / 100, l = 128 * s / 100;
        if (!save(header(w, h), folder, QStringLiteral("pngHeader_%1x%2").arg(w).arg(h))
            || !save(logo(l), folder, QStringLiteral("pngLogo_%1x%1").arg(l)))
            return 1;
    }
    return 0;
}
