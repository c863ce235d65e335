/*
 * Recognises pictures by their first bytes, decodes and saves them, and makes the glyph variants,
 * strips and thumbnails the user interface shows. A loaded TPicture keeps the decoded image
 * together with the bytes it came from, and saving prefers those bytes to encoding anew. Glyphs
 * come from a resource folder by name; a disabled or hot variant that has no picture there is
 * computed from the normal one. Icons choose between a light and a dark rendering when they are
 * painted. The service object exists between initialize() and finalize(), while the glyph folder
 * is kept outside it.
 */
#include "Vmx.UI.ImageTools.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Assert.h"
#include "Vmx.Colors.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.SQLite3.DataTypes.Storage.h" // RoundHalfEven
#include "Vmx.System.FileTools.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QIconEngine>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vmx {

namespace {

constexpr QRgb Fuchsia = 0xFF00FF;

std::unique_ptr<TImageTools> g_imageTools;
QString g_glyphFolder = QStringLiteral(":/rcdata");

// The pixel rules round to the nearest integer, ties to the even one.
int roundEven(double value)
{
    return int(RoundHalfEven(value));
}

// Drops the alpha byte, since QImage::pixel() returns opaque pixels as 0xFFrrggbb and they would
// never equal a key colour written without it.
QRgb rgbOf(QRgb pixel)
{
    return pixel & 0xFFFFFF;
}

// 8, 24 or 32: the bit depth whose pixel rules apply; any other format is a programming error.
int pixelBits(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Indexed8:
        return 8;
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
        return 24;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return 32;
    default:
        Assert(false);
        return 0;
    }
}

// Averages the three channels with one extra share of white, so the result is a light grey: black
// gives 255 / 4 = 63.75, rounded to 64, and white stays 255.
QRgb disabledRgb(QRgb c)
{
    const int g = roundEven((qRed(c) + qGreen(c) + qBlue(c) + 255) / 4.0);
    return qRgb(g, g, g);
}

// Darkens a channel by a third of its distance from 255, in whole numbers: 255 stays, 128 becomes
// 128 - 42 = 86, and 0 would be -85 and is held at 0.
int hotByte(int v)
{
    return std::max(v - (255 - v) / 3, 0);
}

QRgb hotRgb(QRgb c)
{
    return qRgb(hotByte(qRed(c)), hotByte(qGreen(c)), hotByte(qBlue(c)));
}

// The grey is scaled by alpha and lies between half of it and all of it, so no channel exceeds
// alpha. Opaque black gives 127.5, which rounds to the even 128; black at alpha 100 gives 50;
// opaque white stays 255.
QRgb disabledArgb(QRgb p)
{
    const int a = qAlpha(p);
    const int g = roundEven(a * double(qRed(p) + qGreen(p) + qBlue(p) + 765) / 1530.0);
    return qRgba(g, g, g, a);
}

// Two straight lines that nearly meet at 128: the lower half is cut to three quarters, the upper
// half climbs steeply back to full. So 128 gives 96, 129 gives 98, and 255 gives 255.25, which
// rounds to 255.
int hotByte32(int v)
{
    return std::clamp(v <= 128 ? roundEven(3.0 * v / 4.0) : roundEven(159.0 * v / 127.0 - 64.0), 0, 255);
}

QRgb hotArgb(QRgb p)
{
    return qRgba(hotByte32(qRed(p)), hotByte32(qGreen(p)), hotByte32(qBlue(p)), qAlpha(p));
}

// Rewrites every pixel that is not the key colour. An 8-bit bitmap's pixels are its colour
// table's entries, so rewriting the table rewrites each pixel the same way.
template <class Rule>
void mapKeyed(QImage &image, QRgb key, Rule rule)
{
    if (image.format() == QImage::Format_Indexed8) {
        QList<QRgb> table = image.colorTable();
        for (QRgb &entry : table)
            if (rgbOf(entry) != key)
                entry = rule(entry);
        image.setColorTable(table);
        return;
    }
    // Goes through pixel() and setPixel() because RGB888 packs three bytes per pixel and its lines
    // cannot be read as QRgb values.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = rgbOf(image.pixel(x, y));
            if (c != key)
                image.setPixel(x, y, rule(c));
        }
}

// Whole scan lines at a time: 32-bit glyphs come in strips of many images.
template <class Rule>
void mapRows(QImage &image, Rule rule)
{
    for (int y = 0; y < image.height(); ++y) {
        // The cast needs four bytes per pixel; makeVariant calls this only for formats that
        // pixelBits reports as 32.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::transform(line, line + image.width(), line, rule);
    }
}

// The names are Qt's format names, used for reading as well as writing. BMP also stands in for an
// unknown format.
const char *formatName(TImageFormat format)
{
    switch (format) {
    case ifJPG:
        return "JPG";
    case ifPNG:
        return "PNG";
    case ifGIF:
        return "GIF";
    case ifTIFF:
        return "TIFF";
    case ifICO:
        return "ICO";
    default:
        return "BMP";
    }
}

// TIFF is recognised by detectAt but does not count as supported, so the IsSupportedImage methods
// and MakeThumbnail refuse it.
bool isSupported(TImageFormat format)
{
    return format == ifJPG || format == ifPNG || format == ifGIF || format == ifBMP || format == ifICO;
}

quint16 le16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}

quint16 be16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}

// Each byte is widened before its shift: a uchar is promoted to a signed int, and 0x80 or more
// shifted by 24 would not fit there.
quint32 le32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// The format whose signature stands at offset of head, the first bytes of a stream of size
// bytes. A test needs the stream to be longer than the bytes it reads.
TImageFormat detectAt(const QByteArray &head, qint64 size, int offset)
{
    const auto *p = reinterpret_cast<const uchar *>(head.constData()) + offset;
    // Checks both the stream's full size and the bytes really read, so each test must call it
    // before touching p. At offset 8, fits(18) wants 26 bytes in head and a stream longer than 26.
    auto fits = [&](int count) { return size > offset + count && head.size() >= offset + count; };
    if (fits(3) && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return ifJPG;
    static const uchar png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (fits(8) && std::equal(png, png + 8, p))
        return ifPNG;
    if (fits(6)) {
        // Upper-casing lets a signature written in small letters match too.
        const QByteArray gif = head.mid(offset, 6).toUpper();
        if (gif == "GIF87A" || gif == "GIF89A")
            return ifGIF;
    }
    if (fits(8)) {
        if ((p[0] == 'I' && p[1] == 'I' && le16(p + 2) == 42) || (p[0] == 'M' && p[1] == 'M' && be16(p + 2) == 42))
            return ifTIFF;
    }
    // Needs 18 bytes because the info header size is the four bytes from position 14.
    if (fits(18) && p[0] == 'B' && p[1] == 'M') {
        const quint32 infoSize = le32(p + 14);
        if (infoSize == 40 || infoSize == 12)
            return ifBMP;
    }
    // This test has no letters to go by, only small numbers, so it comes after the distinctive
    // signatures. The bytes 00 00 01 00 02 00 pass it: type 1, two pictures.
    if (fits(6) && le16(p) == 0 && le16(p + 2) <= 1 && le16(p + 4) >= 1 && le16(p + 4) <= 255)
        return ifICO;
    return ifUnknown;
}

// A null field fails the cast as well, so callers get the same exception for null as for a field
// of another type.
const TBlobField *blobField(const TField *field)
{
    const auto *blob = dynamic_cast<const TBlobField *>(field);
    if (!blob)
        throw Exception(QStringLiteral("Not a blob field"));
    return blob;
}

QString glyphPath(const QString &name)
{
    return g_glyphFolder + u'/' + name;
}

} // namespace

namespace {

// The glyph pictures are drawn for light bars: dark grey lines on nothing. Under a dark palette
// each colourless pixel gets the opposite lightness (a disabled glyph's lighter grey so becomes a
// dimmer one), with its transparency; coloured pixels stay as they are.
QImage forDarkPalette(const QImage &source)
{
    // Plain ARGB32 holds colours not multiplied by alpha, so the test for grey and the inversion
    // work the same on half-transparent edge pixels.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (qAlpha(p) == 0 || std::max({r, g, b}) - std::min({r, g, b}) > 48)
                continue;
            // A line of grey 64 becomes 191, while its disabled form, grey 112, becomes 143: still
            // the weaker of the two on a dark bar.
            const int grey = 255 - (r + g + b) / 3;
            line[x] = qRgba(grey, grey, grey, qAlpha(p));
        }
    }
    return image;
}

// Holds the three variants and turns each into a pixmap only when it is first asked for, once per
// kind of palette. A missing disabled or hot picture is replaced by the normal one, so m_images
// has no null entry as long as normal is not null, which PaletteGlyphIcon checks.
class TPaletteGlyphEngine : public QIconEngine
{
public:
    TPaletteGlyphEngine(const QImage &normal, const QImage &disabled, const QImage &hot)
        : m_images{normal, disabled.isNull() ? normal : disabled, hot.isNull() ? normal : hot}
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Glyphs may shrink but are not enlarged: a 16 x 16 glyph asked for at 24 x 24 reports 16
        // x 16, while a 32 x 32 one asked for at 24 x 16 reports 16 x 16 to keep its shape. The
        // normal picture's size speaks for all three variants.
        const QSize own = m_images[0].size();
        return own.width() <= size.width() && own.height() <= size.height() ? own
                                                                             : own.scaled(size, Qt::KeepAspectRatio);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // Read at every paint: a palette switched while the program runs reaches the glyphs
        // with the repaint it causes.
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        const bool dark = IsDark(TColor::FromRgb(window.red(), window.green(), window.blue()));
        // The numbers must match the order of m_images: normal, disabled, hot. Selected mode falls
        // to the normal glyph.
        const int index = mode == QIcon::Disabled ? 1 : mode == QIcon::Active ? 2 : 0;
        QPixmap &cached = m_cache[dark ? 1 : 0][index];
        if (cached.isNull()) {
            const QImage &image = m_images[index];
            cached = QPixmap::fromImage(dark ? forDarkPalette(image) : image);
        }
        const QSize wanted = actualSize(size, mode, QIcon::Off);
        // The cache keeps the unscaled pixmap, so a request for another size starts from full
        // quality; the scaled copy is not kept.
        return cached.size() == wanted ? cached : cached.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QIconEngine *clone() const override { return new TPaletteGlyphEngine(*this); }
    QString key() const override { return QStringLiteral("TPaletteGlyphEngine"); }

private:
    QImage m_images[3];
    // First index: 0 light, 1 dark palette; second index: the variant as in m_images. An entry is
    // null until it is first painted.
    QPixmap m_cache[2][3];
};

} // namespace

QIcon PaletteGlyphIcon(const QImage &normal, const QImage &disabled, const QImage &hot)
{
    if (normal.isNull())
        return QIcon();
    // The icon takes ownership of the engine and deletes it with its last copy.
    return QIcon(new TPaletteGlyphEngine(normal, disabled, hot));
}

// Affects the lookups made from now on; glyphs already loaded keep their pictures.
void SetGlyphResourceFolder(const QString &folder)
{
    g_glyphFolder = folder;
}

QString GlyphResourceFolder()
{
    return g_glyphFolder;
}

IImageTools *GetImageTools()
{
    return g_imageTools.get();
}

namespace imagetools {
void initialize()
{
    g_imageTools = std::make_unique<TImageTools>();
}
// Destroys the instance, so pointers obtained earlier from GetImageTools() must not be used after
// this.
void finalize()
{
    g_imageTools.reset();
}
} // namespace imagetools

// ---- Picture objects ------------------------------------------------------------------------

void TPicture::SetImage(const QImage &image)
{
    // The empty data means there are no original bytes, so a later save encodes the image, as BMP.
    Load(image, image.isNull() ? ifUnknown : ifBMP, QByteArray());
}

// The three values belong together: data must be the encoded form of image in that format, or be
// empty, because saving writes data in preference to image.
void TPicture::Load(const QImage &image, TImageFormat format, const QByteArray &data)
{
    m_image = image;
    m_format = format;
    m_data = data;
}

void TPicture::Clear()
{
    Load(QImage(), ifUnknown, QByteArray());
}

TVmxImage::TVmxImage(QWidget *parent) : QWidget(parent) {}

void TVmxImage::SetStretch(bool value)
{
    m_stretch = value;
    update();
}

void TVmxImage::SetProportional(bool value)
{
    m_proportional = value;
    update();
}

// Without stretching the picture is drawn at its own size and clipped by the widget. Proportional
// matters only when stretching, and the result stays at the top left: a 400 x 200 picture in a 100
// x 100 widget covers the upper 100 x 50.
void TVmxImage::paintEvent(QPaintEvent *)
{
    if (m_picture.IsEmpty())
        return;
    QPainter painter(this);
    const QImage &image = m_picture.Image();
    if (!m_stretch) {
        painter.drawImage(0, 0, image);
        return;
    }
    QSize size = this->size();
    if (m_proportional)
        size = image.size().scaled(size, Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
}

int TVmxImageList::Add(const QImage &image)
{
    m_images.push_back(image);
    return Count() - 1;
}

// ---- Glyph variants -------------------------------------------------------------------------

bool TImageTools::IsEmpty(const QImage &bitmap)
{
    return bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0;
}

// The colour that counts as background in a bitmap without alpha. Fuchsia in either left corner
// wins; otherwise it is whatever the bottom left pixel holds, so a glyph drawn into that corner
// loses that colour from its variants. Alpha is ignored in the comparison.
QRgb TImageTools::KeyColor(const QImage &bitmap)
{
    if (IsEmpty(bitmap))
        return Fuchsia;
    const QRgb bottomLeft = rgbOf(bitmap.pixel(0, bitmap.height() - 1));
    if (rgbOf(bitmap.pixel(0, 0)) == Fuchsia || bottomLeft == Fuchsia)
        return Fuchsia;
    return bottomLeft;
}

namespace {

// A glyph variant: 32-bit bitmaps by the 32-bit rule on every pixel, the others by the 8/24-bit
// rule on every pixel that is not the key colour.
template <class Rule, class Rule32>
void makeVariant(const QImage &source, QImage &dest, Rule rule, Rule32 rule32)
{
    const QImage src = source; // source and dest may be one bitmap
    if (TImageTools::IsEmpty(src)) {
        dest = src;
        return;
    }
    // A deep copy, so rewriting the pixels of dest cannot reach the source.
    dest = src.copy();
    // 32-bit bitmaps carry their transparency in alpha and need no key colour, so all their pixels
    // are mapped.
    if (pixelBits(src) == 32)
        mapRows(dest, rule32);
    else
        mapKeyed(dest, TImageTools::KeyColor(src), rule);
}

} // namespace

void TImageTools::MakeDisabled(const QImage &source, QImage &dest)
{
    makeVariant(source, dest, disabledRgb, disabledArgb);
}

void TImageTools::MakeHot(const QImage &source, QImage &dest)
{
    makeVariant(source, dest, hotRgb, hotArgb);
}

// Joins two pictures side by side. If one is empty the other is returned alone, and two empty ones
// give a null image. Heights must be equal, widths may differ. dest is assigned last, so it may
// point to one of the sources.
void TImageTools::CombineImages(const QImage &source1, const QImage &source2, QImage *dest)
{
    if (!dest)
        return;
    if (IsEmpty(source1) || IsEmpty(source2)) {
        *dest = !IsEmpty(source1) ? source1.copy() : !IsEmpty(source2) ? source2.copy() : QImage();
        return;
    }
    if (source1.height() != source2.height())
        throw Exception(QStringLiteral("Image heights differ"));
    // One picture with alpha is enough to make the whole strip carry it.
    const QImage::Format format = source1.hasAlphaChannel() || source2.hasAlphaChannel()
                                      ? QImage::Format_ARGB32
                                      : QImage::Format_RGB32;
    QImage strip(source1.width() + source2.width(), source1.height(), format);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    // Source mode copies the pixels with their alpha; the default mode would blend them with what
    // the strip already holds.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, source1);
    painter.drawImage(source1.width(), 0, source2);
    // The painter must let go of the strip before it is handed to dest.
    painter.end();
    *dest = strip;
}

void TImageTools::CombineImages(const QImage &source1, const QImage &source2, const QImage &source3, QImage *dest)
{
    // Joins left to right through a temporary strip: three 16 x 16 pictures make 32 x 16 and then
    // 48 x 16.
    QImage first;
    CombineImages(source1, source2, &first);
    CombineImages(first, source3, dest);
}

// Builds the strip in the order normal, disabled, hot. The last two arguments are also outputs: an
// empty one is filled with the computed variant, and the caller keeps it. With no normal picture
// the result is null, even if the others are present.
void TImageTools::MakeCompositeImage(QImage &normal, QImage &disabled, QImage &hot, QImage *dest)
{
    if (!dest)
        return;
    if (IsEmpty(normal)) {
        *dest = QImage();
        return;
    }
    if (IsEmpty(disabled))
        MakeDisabled(normal, disabled);
    if (IsEmpty(hot))
        MakeHot(normal, hot);
    CombineImages(normal, disabled, hot, dest);
}

void TImageTools::MakeCompositeImage(const QString &normal, const QString &disabled, const QString &hot, QImage *dest)
{
    auto load = [this](const QString &fileName) {
        try {
            std::unique_ptr<QImage> image = LoadBitmap(fileName);
            return image ? *image : QImage();
        } catch (const Exception &) {
            return QImage(); // an unreadable file counts as no variant
        }
    };
    // A missing file gives an empty image here, so a missing disabled or hot file is replaced by a
    // computed variant, and a missing normal file empties the result.
    QImage n = load(normal), d = load(disabled), h = load(hot);
    MakeCompositeImage(n, d, h, dest);
}

void TImageTools::SimpleToCompositeImage(const QImage &normal, QImage *dest)
{
    QImage n = normal, d, h;
    MakeCompositeImage(n, d, h, dest);
}

void TImageTools::OverlayImages(const QImage &source, const QImage &overlay, QImage *dest)
{
    if (!dest)
        return;
    if (IsEmpty(overlay)) {
        *dest = source.copy();
        return;
    }
    if (IsEmpty(source)) {
        *dest = overlay.copy();
        return;
    }
    if (source.size() != overlay.size())
        throw Exception(QStringLiteral("Image sizes differ"));
    // Works in ARGB32 because setPixel() on an 8-bit bitmap takes a table index, not a colour. For
    // the same reason an 8-bit source comes back as RGB32: the overlay's colours need not be in
    // its table.
    QImage result = source.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = KeyColor(overlay);
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = 0; x < overlay.width(); ++x) {
            const QRgb c = overlay.pixel(x, y);
            // Pixels of the key colour let the source show through; the others replace it
            // completely, alpha included, with no blending.
            if (rgbOf(c) != key)
                result.setPixel(x, y, c);
        }
    *dest = result.convertToFormat(source.format() == QImage::Format_Indexed8 ? QImage::Format_RGB32 : source.format());
}

// Finds the glyph that equals the bitmap or comes closest, and returns -1 when even the best match
// is below 99 percent. Pictures of another size score 0.
int TImageTools::FindImageIndex(const TVmxImageList *imageList, const QImage &bitmap)
{
    if (!imageList || IsEmpty(bitmap))
        return -1;
    // Both sides as the list stores glyphs, so that equal pictures compare equal whatever
    // format each was read in.
    const QImage wanted = bitmap.convertToFormat(QImage::Format_ARGB32);
    int best = -1, bestSimilarity = -1;
    for (int i = 0; i < imageList->Count(); ++i) {
        const QImage candidate = imageList->Image(i).convertToFormat(QImage::Format_ARGB32);
        int similarity = 0;
        if (candidate.size() == wanted.size()) {
            qint64 equal = 0;
            for (int y = 0; y < wanted.height(); ++y)
                for (int x = 0; x < wanted.width(); ++x)
                    equal += candidate.pixel(x, y) == wanted.pixel(x, y);
            // The percentage is cut down to a whole number, so 100 means that every pixel is
            // equal. In a 16 x 16 glyph 254 equal pixels of 256 give 99 and still match; 253 give
            // 98 and do not.
            similarity = int(equal * 100 / (qint64(wanted.width()) * wanted.height()));
        }
        if (similarity == 100)
            return i;
        // The strict comparison keeps the earliest of equally similar glyphs.
        if (similarity > bestSimilarity) {
            bestSimilarity = similarity;
            best = i;
        }
    }
    return bestSimilarity >= 99 ? best : -1;
}

// ---- Formats --------------------------------------------------------------------------------

void TImageTools::GetImageFormat(QIODevice &stream, TImageFormat &imageFormat, int &offset)
{
    const qint64 size = stream.size();
    stream.seek(0);
    // 26 bytes cover the longest test, the 18 bytes of BMP, at the farther of the two offsets
    // tried.
    const QByteArray head = stream.read(8 + 18);
    // A picture may start at once or after eight other bytes. The start is tried first and wins;
    // offset tells the caller where the picture data begins, and is 0 when nothing is recognised.
    for (int at : {0, 8}) {
        imageFormat = detectAt(head, size, at);
        if (imageFormat != ifUnknown) {
            offset = at;
            return;
        }
    }
    offset = 0;
}

TImageFormat TImageTools::GetImageFormat(QIODevice &stream)
{
    TImageFormat format;
    int offset;
    GetImageFormat(stream, format, offset);
    return format;
}

void TImageTools::GetImageFormat(const TField *field, TImageFormat &imageFormat, int &offset)
{
    Assert(field != nullptr);
    QByteArray bytes = field->AsBytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    GetImageFormat(buffer, imageFormat, offset);
}

TImageFormat TImageTools::GetImageFormat(const TField *field)
{
    TImageFormat format;
    int offset;
    GetImageFormat(field, format, offset);
    return format;
}

TImageFormat TImageTools::GetImageFormat(const TVmxImage &image)
{
    // Detects the format from what a save would write, not from the format stored in the picture.
    // An empty picture writes nothing and so gives ifUnknown.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    SaveImageToStream(image, buffer);
    return GetImageFormat(buffer);
}

TImageFormat TImageTools::GetImageFormat(const QString &fileName)
{
    return GetImageFormat(*OpenFileForReading(fileName));
}

TImageFormat TImageTools::GetImageFormat(const QByteArray &blob)
{
    if (blob.isEmpty())
        return ifUnknown;
    // Detection reads at most 26 bytes, so a short piece of the BLOB gives the same answer as the
    // whole of it.
    QByteArray head = blob.left(128);
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    return GetImageFormat(buffer);
}

bool TImageTools::IsSupportedImage(QIODevice &stream)
{
    return isSupported(GetImageFormat(stream));
}

bool TImageTools::IsSupportedImage(const TField *field)
{
    return isSupported(GetImageFormat(field));
}

bool TImageTools::IsSupportedImage(const QString &fileName)
{
    return isSupported(GetImageFormat(fileName));
}

// ---- Loading and saving ---------------------------------------------------------------------

void TImageTools::LoadPictureFromStream(TPicture &picture, QIODevice &stream)
{
    // Cleared first, so each early return below leaves an empty picture rather than the previous
    // one.
    picture.Clear();
    TImageFormat format;
    int offset;
    GetImageFormat(stream, format, offset);
    if (format == ifUnknown || !stream.seek(offset))
        return;
    // Reads from the signature onwards: bytes standing before it are not kept, and a later save
    // writes the picture without them.
    const QByteArray data = stream.readAll();
    QImage image;
    if (!image.loadFromData(data, formatName(format)) || image.isNull())
        return; // bad picture data leaves the picture empty
    picture.Load(image, format, data);
}

void TImageTools::LoadPictureFromFile(TPicture &picture, const QString &fileName)
{
    LoadPictureFromStream(picture, *OpenFileForReading(fileName));
}

void TImageTools::LoadPictureFromBlobField(TPicture &picture, const TField *field)
{
    // The buffer only points to this array, so the array must live as long as the buffer is read.
    QByteArray bytes = blobField(field)->AsBytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadPictureFromStream(picture, buffer);
}

void TImageTools::PictureToBitmap(const TPicture &picture, QImage &bitmap)
{
    bitmap = picture.Image().copy();
}

// Data that cannot be recognised or decoded gives a null bitmap, not an exception.
void TImageTools::LoadBitmapFromStream(QImage &bitmap, QIODevice &stream)
{
    TPicture picture;
    LoadPictureFromStream(picture, stream);
    PictureToBitmap(picture, bitmap);
}

void TImageTools::LoadBitmapFromFile(QImage &bitmap, const QString &fileName)
{
    LoadBitmapFromStream(bitmap, *OpenFileForReading(fileName));
}

// Tells two failures apart: nullptr when the file does not exist, a null QImage inside the pointer
// when its content is no readable picture.
std::unique_ptr<QImage> TImageTools::LoadBitmap(const QString &fileName)
{
    if (!QFile::exists(fileName))
        return nullptr;
    auto bitmap = std::make_unique<QImage>();
    LoadBitmapFromFile(*bitmap, fileName);
    return bitmap;
}

void TImageTools::LoadImageFromStream(TVmxImage &image, QIODevice &stream)
{
    LoadPictureFromStream(image.Picture(), stream);
    image.update();
}

void TImageTools::LoadImageFromBytes(TVmxImage &image, const QByteArray &bytes)
{
    // QBuffer wants an array it may modify; the copy shares its data with the original, so it
    // costs little.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    LoadImageFromStream(image, buffer);
}

void TImageTools::LoadImageFromFile(TVmxImage &image, const QString &fileName)
{
    LoadImageFromStream(image, *OpenFileForReading(fileName));
}

void TImageTools::LoadImageFromBlobField(TVmxImage &image, const TField *field)
{
    LoadImageFromBytes(image, blobField(field)->AsBytes());
}

// An empty picture writes nothing, so SaveImageToBytes then yields an empty array.
void TImageTools::SaveImageToStream(const TVmxImage &image, QIODevice &stream)
{
    const TPicture &picture = image.Picture();
    if (picture.IsEmpty())
        return;
    stream.seek(0);
    // The bytes as loaded are written unchanged, so loading and saving a JPG does not compress it
    // a second time.
    if (!picture.Data().isEmpty()) {
        stream.write(picture.Data());
        return;
    }
    QImageWriter writer(&stream, formatName(picture.Format()));
    if (!writer.write(picture.Image()))
        throw Exception(QStringLiteral("Cannot save the picture: %1").arg(writer.errorString()));
}

void TImageTools::SaveImageToBytes(const TVmxImage &image, QByteArray &bytes)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveImageToStream(image, buffer);
    bytes = buffer.data();
}

// QSaveFile collects the output in a temporary file and replaces the target only in commit(). If
// encoding throws before that, the old file stays as it was.
void TImageTools::SaveImageToFile(const TVmxImage &image, const QString &fileName)
{
    CheckFileFreeToReplace(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    SaveImageToStream(image, file);
    if (!file.commit())
        throw EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

void TImageTools::SaveImageToBlobField(const TVmxImage &image, TField *field)
{
    // Called only for its check, so a field of the wrong type is refused before the picture is
    // encoded.
    blobField(field);
    QByteArray bytes;
    SaveImageToBytes(image, bytes);
    field->SetAsBytes(bytes);
}

// ---- Thumbnails and fitting -----------------------------------------------------------------

bool TImageTools::ScaleTo(const QImage &source, TPicture &dest, int maxSize)
{
    const int w = source.width(), h = source.height();
    if (w <= maxSize || h <= maxSize)
        return false;
    // The longer side becomes maxSize and the other follows, multiplied before it is divided to
    // keep precision: with maxSize 200, 800 x 400 gives 200 x 100 and 300 x 600 gives 100 x 200.
    const QSize size = w > h ? QSize(maxSize, maxSize * h / w) : QSize(maxSize * w / h, maxSize);
    dest.SetImage(source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return true;
}

// Writes dest only on success. Data that passes the format test but cannot be decoded leaves a
// picture of width 0, which ScaleTo turns down. The thumbnail has no original bytes, so it is
// saved as BMP whatever the source format was.
bool TImageTools::MakeThumbnail(const QByteArray &source, QByteArray &dest)
{
    QByteArray bytes = source;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!IsSupportedImage(buffer))
        return false;
    TPicture picture, scaled;
    LoadPictureFromStream(picture, buffer);
    if (!ScaleTo(picture.Image(), scaled, 200))
        return false;
    // A widget that is never shown, needed because saving takes a TVmxImage; this ties the method
    // to the user-interface thread.
    TVmxImage holder;
    holder.Picture() = scaled;
    SaveImageToBytes(holder, dest);
    return true;
}

void TImageTools::CreateThumbnail(const QImage &source, TPicture &dest, int width, int height, TColor fillColor)
{
    if (width < 1)
        throw Exception(QStringLiteral("Cannot create thumbnail: invalid width"));
    if (height < 1)
        throw Exception(QStringLiteral("Cannot create thumbnail: invalid height"));
    const TColor rgb = ColorToRGB(fillColor);
    QImage bitmap(width, height, QImage::Format_RGB32);
    bitmap.fill(QColor(rgb.Red(), rgb.Green(), rgb.Blue()));
    const int w = source.width(), h = source.height();
    QPainter painter(&bitmap);
    // A picture that fits is centred at its own size, not enlarged: 50 x 30 in a 100 x 100
    // thumbnail goes to (25, 35). An empty source also comes this way, which keeps its zero height
    // out of the division below.
    if (w <= width && h <= height) {
        painter.drawImage((width - w) / 2, (height - h) / 2, source);
    } else {
        const double aspect = double(w) / double(h);
        QRect target;
        // A wide picture takes the full width: 400 x 200 in 100 x 100 has aspect 2, is drawn 50
        // high and starts 25 from the top, with the fill colour above and below.
        if (aspect > 1) {
            const int drawn = roundEven(width / aspect);
            target = QRect(0, (height - drawn) / 2, width, drawn);
        } else {
            const int drawn = roundEven(aspect * height);
            target = QRect((width - drawn) / 2, 0, drawn, height);
        }
        painter.drawImage(target, source);
    }
    painter.end();
    dest.SetImage(bitmap);
}

void TImageTools::ResizeImage(TVmxImage &image, const QRect &r, TImageFitMode fitMode)
{
    auto *layout = image.parentWidget() ? qobject_cast<TVmxAlignLayout *>(image.parentWidget()->layout()) : nullptr;
    if (fitMode == imStretch) {
        image.SetStretch(true);
        if (image.parentWidget())
            SetAlign(&image, TAlign::alClient);
        return;
    }
    // Alignment is switched off before the geometry is set by hand, so that the layout does not
    // place the image again.
    if (layout)
        layout->setAlign(&image, TAlign::alNone);
    const int w = image.Picture().Width(), h = image.Picture().Height();
    const bool hasPicture = w > 0 && h > 0;
    if (fitMode == imNormal) {
        image.SetStretch(false);
        image.setGeometry(0, 0, hasPicture ? w : 0, hasPicture ? h : 0);
        return;
    }
    image.SetStretch(true);
    if (!hasPicture) {
        image.setGeometry(0, 0, 0, 0);
        return;
    }
    // Only the size of r is used; the image is placed relative to the parent's origin.
    const int rw = r.width(), rh = r.height();
    int width, height;
    // Compares the proportions w / h and rw / rh by cross-multiplying, in 64 bits so that large
    // pictures do not overflow. A 100 x 200 picture in 400 x 300 has 30000 < 80000, so the height
    // decides: 150 x 300, at x = 125.
    if (fitMode == imFitWindow && qint64(w) * rh < qint64(h) * rw) {
        height = rh;
        width = int(qint64(rh) * w / h);
    } else {
        width = rw;
        height = int(qint64(rw) * h / w);
    }
    image.setGeometry((rw - width) / 2, (rh - height) / 2, width, height);
}

// When no window of the program is active, a request for the active window falls back to the
// primary screen. Without a screen the result is a null image.
void TImageTools::ScreenShot(bool activeWindow, QImage &destBitmap)
{
    QWidget *window = activeWindow ? QApplication::activeWindow() : nullptr;
    if (window) {
        destBitmap = window->grab().toImage();
        return;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    destBitmap = screen ? screen->grabWindow(0).toImage() : QImage();
}

// ---- Glyph resources ------------------------------------------------------------------------

void TImageTools::LoadBitmapFromRCData(QImage &bitmap, const QString &resourceName)
{
    const QString path = glyphPath(resourceName);
    if (!QFile::exists(path))
        throw Exception(QStringLiteral("Resource %1 not found").arg(resourceName));
    // The format is taken from the start of the resource name, not from an extension: names
    // beginning with "png" in any letter case are read as PNG, the others as BMP.
    const bool png = resourceName.startsWith(QLatin1String("png"), Qt::CaseInsensitive);
    QImage image;
    image.load(path, png ? "PNG" : "BMP");
    bitmap = image;
}

bool TImageTools::LoadBitmapFromRCData(QImage &bitmap, const QString &imageName, TImageType imageType)
{
    TDecodedGlyphs decoded;
    return LoadBitmapFromRCData(bitmap, imageName, imageType, decoded);
}

bool TImageTools::LoadBitmapFromRCData(QImage &bitmap, const QString &imageName, TImageType imageType,
                                       TDecodedGlyphs &decoded)
{
    // Decodes each resource once per cache and returns a reference into the cache, to be used
    // before the next load adds an entry.
    auto load = [&](const QString &resourceName) -> const QImage & {
        auto found = decoded.constFind(resourceName);
        if (found == decoded.cend()) {
            QImage image;
            LoadBitmapFromRCData(image, resourceName);
            found = decoded.insert(resourceName, image);
        }
        return *found;
    };
    const QString suffix = imageType == itDisabled ? QStringLiteral("_d")
                           : imageType == itHot    ? QStringLiteral("_h")
                                                   : QString();
    // A picture drawn for the variant is preferred. For the normal type the suffix is empty, so
    // this tests the plain name, and there is nothing left to derive it from if that is missing.
    if (QFile::exists(glyphPath(imageName + suffix))) {
        bitmap = load(imageName + suffix);
        return true;
    }
    if (suffix.isEmpty() || !QFile::exists(glyphPath(imageName)))
        return false;
    if (imageType == itDisabled)
        MakeDisabled(load(imageName), bitmap);
    else
        MakeHot(load(imageName), bitmap);
    return true;
}

// Size goes before variant. For "open", width 24, disabled, the order is open_24_d, open_24 turned
// disabled, open_d, open turned disabled; when none exists it throws.
QImage TImageTools::LoadGlyph(const QString &imageName, int width, TImageType imageType, TDecodedGlyphs &decoded)
{
    QImage bitmap;
    if (!LoadBitmapFromRCData(bitmap, imageName + u'_' + QString::number(width), imageType, decoded)
        && !LoadBitmapFromRCData(bitmap, imageName, imageType, decoded))
        throw Exception(QStringLiteral("Image not found: ") + imageName);
    return bitmap;
}

int TImageTools::AddImageToImageList(TVmxImageList &images, const QString &imageName, TImageType imageType)
{
    return AddImageToImageLists(imageName, {{&images, imageType}});
}

int TImageTools::AddImageToImageLists(const QString &imageName, std::initializer_list<TImageListTarget> targets)
{
    if (imageName.isEmpty() || targets.size() == 0)
        return -1;
    // Shared by all targets of this call, so a normal picture from which both the disabled and the
    // hot glyph are computed is decoded once.
    TDecodedGlyphs decoded;
    std::vector<QImage> glyphs;
    // All glyphs are loaded before the first one is added: LoadGlyph may throw, and the lists then
    // stay unchanged and in step with each other.
    for (const TImageListTarget &target : targets)
        glyphs.push_back(LoadGlyph(imageName, target.images->Width(), target.imageType, decoded));
    int first = -1;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // Only the first list's index is returned, so callers that use it for the other lists must
        // keep them all equally long.
        const int index = targets.begin()[i].images->Add(glyphs[i]);
        if (i == 0)
            first = index;
    }
    return first;
}

} // namespace vmx
