/*
 * Checks the image tools on pictures built in memory: small solid images are encoded to bytes or
 * files, passed to the shared tools object, and the results compared by format, size or single
 * pixels. Most comparisons mask the pixel with 0xFFFFFF, so alpha counts only where the 32-bit
 * rules and the palette icons are checked. The glyph folder and the application palette are
 * process-wide, so the cases that change them save the former value first and put it back at the
 * end.
 */
#include "TestSupport.h"
#include "Vmx.Assert.h"
#include "Vmx.BarManager.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.UI.ImageTools.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vmx;
using testing_support::TempDir;
using testing_support::exceptionMessage;

namespace {

// The cast is unchecked, so the registered service has to be a TImageTools. It gives the cases the
// concrete class, while the palette case at the end gets by with the pointer GetImageTools
// returns.
TImageTools &tools()
{
    return *static_cast<TImageTools *>(GetImageTools());
}

// The colour goes through fromRgba, so its alpha reaches an ARGB32 image; the 32-bit pixel cases
// rely on that. Callers that care only about size pass 0.
QImage solid(int w, int h, QRgb color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(QColor::fromRgba(color));
    return image;
}

// A failed write is reported with the format's name but does not stop the caller, which then goes
// on with whatever bytes were written.
QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// The values fill the front and zeros the rest, so size must be at least the number of values. A
// size one above the signature's length gives a signature followed by a single byte of data.
QByteArray bytesOf(std::initializer_list<int> values, int size)
{
    QByteArray bytes(size, '\0');
    int i = 0;
    for (int v : values)
        bytes[i++] = char(v);
    return bytes;
}

} // namespace

// A signature counts only when at least one byte follows it: three JPEG bytes alone are unknown,
// four are a JPEG. Likewise 18 bytes of BMP header are unknown and 19 are a BMP.
TEST(ImageTools, DetectsFormatsBySignatureAtStartOrAfterEightBytes)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        TImageFormat format;
        int offset;
    };
    QByteArray bmp18 = bytesOf({'B', 'M'}, 18);
    // Bytes 14 to 17 of a BMP hold the size of its info header, low byte first; 40 is the common
    // one.
    bmp18[14] = 40;
    QByteArray notBm = QByteArray(18, 'x') + 'x';
    // Gives a valid info header size of 12 in data without the leading BM, so the size field alone
    // must not pass for a bitmap.
    notBm[14] = 12, notBm[15] = 0, notBm[16] = 0, notBm[17] = 0;
    const Case cases[] = {
        {"jpeg", bytesOf({0xFF, 0xD8, 0xFF}, 4), ifJPG, 0},
        {"jpeg of exactly 3 bytes", bytesOf({0xFF, 0xD8, 0xFF}, 3), ifUnknown, 0},
        {"jpeg after a header", QByteArray(8, 'h') + bytesOf({0xFF, 0xD8, 0xFF}, 4), ifJPG, 8},
        {"png", bytesOf({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 9), ifPNG, 0},
        {"gif in lower case", QByteArray("gif89a-"), ifGIF, 0},
        {"gif87", QByteArray("GIF87a-"), ifGIF, 0},
        {"tiff little-endian", bytesOf({'I', 'I', 42, 0}, 9), ifTIFF, 0},
        {"tiff big-endian", bytesOf({'M', 'M', 0, 42}, 9), ifTIFF, 0},
        {"bmp header alone", bmp18, ifUnknown, 0},
        {"bmp header and a byte", bmp18 + 'x', ifBMP, 0},
        {"12 at byte 14 without BM", notBm, ifUnknown, 0},
        {"icon", bytesOf({0, 0, 1, 0, 3, 0}, 7), ifICO, 0},
        {"icon count 0", bytesOf({0, 0, 1, 0, 0, 0}, 7), ifUnknown, 0},
        {"text", QByteArray("hello, world"), ifUnknown, 0},
    };
    for (const Case &c : cases) {
        // QBuffer needs a byte array it may modify, and the case is const, hence the copy.
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // Both outputs start with wrong values, so a call that left them untouched would show: no
        // case expects offset -1, and only the PNG case expects ifPNG. Unknown data has to report
        // offset 0.
        TImageFormat format = ifPNG;
        int offset = -1;
        tools().GetImageFormat(buffer, format, offset);
        EXPECT_EQ(format, c.format) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
    }
    EXPECT_EQ(tools().GetImageFormat(QByteArray()), ifUnknown);
}

TEST(ImageTools, LoadsPicturesAndWritesBackExactlyTheBytesRead)
{
    const QImage source = solid(40, 30, qRgb(200, 10, 10));
    // A JPEG behind 8 bytes of another header is found and loads from where it starts.
    TVmxImage image;
    tools().LoadImageFromBytes(image, QByteArray(8, 'z') + encode(source, "JPG"));
    EXPECT_EQ(image.Picture().Format(), ifJPG);
    EXPECT_EQ(image.Picture().Image().size(), QSize(40, 30));

    // GIF cannot be written by Qt; the loaded bytes are what a save hands back, cut to size.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP8AAP///yH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==");
    tools().LoadImageFromBytes(image, gif);
    ASSERT_EQ(image.Picture().Format(), ifGIF);
    QByteArray saved;
    tools().SaveImageToBytes(image, saved);
    // Byte equality proves that the save returns the stored bytes, since encoding the picture anew
    // is not possible for GIF.
    EXPECT_EQ(saved, gif);
    EXPECT_EQ(tools().GetImageFormat(image), ifGIF);

    // Bad data leaves the picture empty and raises nothing.
    tools().LoadImageFromBytes(image, bytesOf({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 40));
    // The data has a full PNG signature and then only zeros, so it is recognised and fails later,
    // in decoding. The GIF loaded before must be gone as well.
    EXPECT_TRUE(image.Picture().IsEmpty());

    TIntegerField notBlob;
    try {
        tools().LoadImageFromBlobField(image, &notBlob);
        // FAIL returns from the test instead of throwing, so the catch below sees only the tools'
        // own exception.
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not a blob field"));
    }
}

TEST(ImageTools, TiffIsRecognisedAndLoadedButNotSupported)
{
    TempDir dir;
    // Both sides exceed the thumbnail bound of 200, so the refusal further down comes from the
    // format and not from the size.
    const QByteArray tiff = encode(solid(300, 250, qRgb(0, 0, 255)), "TIFF");
    const QString file = dir.file(QStringLiteral("picture.tif"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(tiff);
    // Closing flushes the buffered bytes; the calls below open the file by name and need it
    // complete.
    out.close();
    EXPECT_EQ(tools().GetImageFormat(file), ifTIFF);
    EXPECT_FALSE(tools().IsSupportedImage(file));
    TPicture picture;
    tools().LoadPictureFromFile(picture, file);
    EXPECT_EQ(picture.Image().size(), QSize(300, 250));
    QByteArray thumb;
    EXPECT_FALSE(tools().MakeThumbnail(tiff, thumb));
    EXPECT_THROW(tools().GetImageFormat(dir.file(QStringLiteral("missing.png"))), Exception);
}

TEST(ImageTools, PixelRulesRoundTiesToEven)
{
    // The fuchsia background is the key colour of every 8-bit and 24-bit case below.
    struct Gray
    {
        QRgb in;
        int out;
    };
    // The rows fit this sum: halve r+g+b and drop the fraction, then average with 128, ties going
    // to the even number. (7,0,0) gives 3, then 65.5, so 66; (3,0,0) gives 1, then 64.5, so 64.
    const Gray disabled24[] = {{qRgb(0, 0, 1), 64}, {qRgb(3, 0, 0), 64},   {qRgb(7, 0, 0), 66},
                               {qRgb(1, 1, 1), 64}, {qRgb(0, 0, 0), 64},   {qRgb(200, 100, 5), 140}};
    for (const Gray &g : disabled24) {
        QImage image = solid(2, 2, qRgb(255, 0, 255));
        image.setPixel(1, 0, g.in);
        QImage out;
        tools().MakeDisabled(image, out);
        EXPECT_EQ(out.pixel(1, 0) & 0xFFFFFF, qRgb(g.out, g.out, g.out) & 0xFFFFFF) << qRed(g.in);
        EXPECT_EQ(out.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu) << "the key colour stays";
    }
    struct Byte
    {
        int in, out;
    };
    // The rows fit 255 - (255 - in) * 4 div 3, held at 0 from below. For 70 that is 255 - 246 = 9;
    // for 60 it is 255 - 260, so 0. Blue is 255 on input and stays there.
    const Byte hot24[] = {{0, 0}, {128, 86}, {255, 255}, {60, 0}, {70, 9}};
    for (const Byte &b : hot24) {
        QImage image = solid(2, 2, qRgb(255, 0, 255));
        image.setPixel(1, 1, qRgb(b.in, b.in, 255));
        QImage out;
        tools().MakeHot(image, out);
        EXPECT_EQ(qRed(out.pixel(1, 1)), b.out) << b.in;
        EXPECT_EQ(qBlue(out.pixel(1, 1)), 255);
        EXPECT_EQ(out.pixel(0, 1) & 0xFFFFFF, 0xFF00FFu);
    }
    // Without a key colour the curve differs. Low values fit three quarters of the input: 2 gives
    // 1.5, so 2, and 6 gives 4.5, so 4. Above 128 the rows fit 255 - 1.25 * (255 - in): 129 gives
    // 97.5, so 98. Alpha 77 must come through unchanged.
    const Byte hot32[] = {{2, 2}, {6, 4}, {128, 96}, {129, 98}, {200, 186}, {255, 255}};
    for (const Byte &b : hot32) {
        QImage image = solid(1, 1, qRgba(b.in, b.in, b.in, 77), QImage::Format_ARGB32);
        tools().MakeHot(image, image); // in place
        EXPECT_EQ(image.pixel(0, 0), qRgba(b.out, b.out, b.out, 77)) << b.in;
    }
    struct Argb
    {
        QRgb in;
        int gray;
    };
    // The gray fits the mean of the pixel's gray and its alpha, ties to even: opaque black gives
    // 127.5, so 128; alpha 1 gives 0.5, so 0; alpha 3 gives 1.5, so 2.
    const Argb disabled32[] = {{qRgba(0, 0, 0, 255), 128}, {qRgba(255, 255, 255, 255), 255},
                               {qRgba(0, 0, 0, 1), 0},     {qRgba(0, 0, 0, 3), 2}};
    for (const Argb &a : disabled32) {
        QImage out;
        tools().MakeDisabled(solid(1, 1, a.in, QImage::Format_ARGB32), out);
        EXPECT_EQ(out.pixel(0, 0), qRgba(a.gray, a.gray, a.gray, qAlpha(a.in))) << qAlpha(a.in);
    }
    QImage mono;
    EXPECT_THROW(tools().MakeDisabled(solid(2, 2, 0, QImage::Format_Mono), mono), EAssertionFailed);
}

TEST(ImageTools, ThumbnailsScaleOnlyPicturesLargerThanTheBoundOnBothSides)
{
    struct Case
    {
        QSize source;
        bool made;
        QSize thumb;
    };
    // The longer side becomes 200 and the other is scaled and cut down: 250 * 200 / 300 = 166.67,
    // so 166. One side within the bound, as in 300 x 150, is enough for no thumbnail.
    const Case cases[] = {{{300, 250}, true, {200, 166}},
                          {{250, 300}, true, {166, 200}},
                          {{300, 150}, false, {}},
                          {{150, 150}, false, {}}};
    for (const Case &c : cases) {
        QByteArray thumb;
        const QByteArray png = encode(solid(c.source.width(), c.source.height(), qRgb(1, 2, 3)), "PNG");
        ASSERT_EQ(tools().MakeThumbnail(png, thumb), c.made) << c.source.width();
        if (!c.made)
            continue;
        EXPECT_EQ(tools().GetImageFormat(thumb), ifBMP);
        EXPECT_EQ(QImage::fromData(thumb, "BMP").size(), c.thumb);
    }

    TPicture picture;
    // 400 x 200 shrinks to 100 x 50 and is centred, so blue covers rows 25 to 74 and the green
    // background fills the rest. The four pixels below sit on either side of both edges.
    tools().CreateThumbnail(solid(400, 200, qRgb(0, 0, 255)), picture, 100, 100, TColor::FromRgb(0, 255, 0));
    const QImage &t = picture.Image();
    ASSERT_EQ(t.size(), QSize(100, 100));
    EXPECT_EQ(t.pixel(50, 24) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(t.pixel(50, 25) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(t.pixel(99, 74) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(t.pixel(50, 75) & 0xFFFFFF, 0x00FF00u);
    const std::pair<QSize, const char *> bad[] = {{{0, 5}, "Cannot create thumbnail: invalid width"},
                                                  {{5, 0}, "Cannot create thumbnail: invalid height"}};
    for (const auto &[size, message] : bad) {
        try {
            tools().CreateThumbnail(t, picture, size.width(), size.height(), 0);
            FAIL() << message;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(message));
        }
    }
}

TEST(ImageTools, StripsAndOverlaysCheckTheirSizes)
{
    QImage strip;
    QImage glyph = solid(16, 16, qRgb(255, 0, 255));
    glyph.setPixel(5, 5, qRgb(0, 0, 0));
    tools().SimpleToCompositeImage(glyph, &strip);
    // Three cells of 16 pixels lie side by side; the second, from x = 16, is the disabled variant.
    ASSERT_EQ(strip.size(), QSize(48, 16));
    EXPECT_EQ(strip.pixel(16 + 5, 5) & 0xFFFFFF, 0x404040u); // black disabled is gray 64
    EXPECT_EQ(strip.pixel(16, 0) & 0xFFFFFF, 0xFF00FFu);
    EXPECT_THROW(tools().CombineImages(solid(2, 2, 0), solid(2, 3, 0), &strip), Exception);
    // A null image adds nothing, so the result has the size of the other one, and the height check
    // that failed above does not apply.
    tools().CombineImages(QImage(), solid(3, 2, 0), &strip);
    EXPECT_EQ(strip.size(), QSize(3, 2));

    QImage overlay = solid(2, 2, qRgb(255, 0, 255));
    overlay.setPixel(1, 1, qRgb(9, 9, 9));
    QImage out;
    // The overlay's key colour lets the base show through, while its one other pixel replaces the
    // base.
    tools().OverlayImages(solid(2, 2, qRgb(1, 1, 1)), overlay, &out);
    EXPECT_EQ(out.pixel(0, 0) & 0xFFFFFF, 0x010101u);
    EXPECT_EQ(out.pixel(1, 1) & 0xFFFFFF, 0x090909u);
    EXPECT_THROW(tools().OverlayImages(solid(2, 2, 0), solid(3, 3, 0), &out), Exception);

    TVmxImageList list(4, 4);
    list.Add(solid(4, 4, qRgb(1, 1, 1)));
    list.Add(solid(4, 4, qRgb(2, 2, 2)));
    // The list was filled from RGB32 images and the search uses ARGB32, so the match has to rest
    // on pixel colours and not on the storage format.
    EXPECT_EQ(tools().FindImageIndex(&list, solid(4, 4, qRgb(2, 2, 2), QImage::Format_ARGB32)), 1);
    EXPECT_EQ(tools().FindImageIndex(&list, solid(4, 4, qRgb(3, 3, 3))), -1);
}

TEST(ImageTools, GlyphsFallBackFromSizedToPlainNamesAndMakeMissingVariants)
{
    TempDir dir;
    const QString previous = GlyphResourceFolder();
    SetGlyphResourceFolder(dir.path());
    auto write = [&](const QString &name, QRgb color) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QImage glyph = solid(16, 16, color);
        glyph.setPixel(0, 15, qRgb(255, 0, 255)); // the key colour
        f.write(encode(glyph, name.startsWith(QLatin1String("png")) ? "PNG" : "BMP"));
    };
    // Each resource is a solid colour; the disabled variant of 0 (black) is gray 64.
    struct Case
    {
        QStringList files;
        QRgb expected;
    };
    // Names are tried from Open_16_d through Open_16 and Open_d to Open. A sized glyph beats a
    // ready disabled one: in the second case black Open_16 is turned into gray 64 although Open_d,
    // with 30, exists. A file ending in _d is used as it is.
    const Case cases[] = {
        {{"Open_16_d", "Open_16", "Open_d", "Open"}, qRgb(10, 10, 10)},
        {{"Open_16", "Open_d", "Open"}, qRgb(64, 64, 64)},
        {{"Open_d", "Open"}, qRgb(30, 30, 30)},
        {{"Open"}, qRgb(64, 64, 64)},
    };
    // Runs parallel to the list of all names in the loop; the index found there picks the colour,
    // so both must keep the same order.
    const QRgb colors[] = {qRgb(10, 10, 10), qRgb(0, 0, 0), qRgb(30, 30, 30), qRgb(0, 0, 0)};
    for (const Case &c : cases) {
        // Files left from the case before would win the lookup, as the cases go from the most
        // specific name to the plainest.
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.file(f));
        const QStringList all = {"Open_16_d", "Open_16", "Open_d", "Open"};
        for (const QString &f : c.files)
            write(f, colors[all.indexOf(f)]);
        TVmxImageList list(16, 16);
        const int index = tools().AddImageToImageList(list, QStringLiteral("Open"), itDisabled);
        ASSERT_EQ(index, 0) << c.files.join(u',').toStdString();
        EXPECT_EQ(list.Image(0).pixel(3, 3) & 0xFFFFFF, c.expected & 0xFFFFFF) << c.files.join(u',').toStdString();
    }
    write(QStringLiteral("pngSave"), qRgb(5, 6, 7));
    TVmxImageList list(16, 16);
    EXPECT_EQ(tools().AddImageToImageList(list, QStringLiteral("pngSave"), itNormal), 0);
    EXPECT_EQ(list.Image(0).pixel(0, 0) & 0xFFFFFF, qRgb(5, 6, 7) & 0xFFFFFF);
    // An empty name means no image and yields -1, whereas a name that matches no file raises an
    // error.
    EXPECT_EQ(tools().AddImageToImageList(list, QString(), itNormal), -1);
    try {
        tools().AddImageToImageList(list, QStringLiteral("Nothing"), itHot);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Image not found: Nothing"));
    }
    SetGlyphResourceFolder(previous);
}

TEST(ImageTools, FitModesPlaceTheImageInTheRectangle)
{
    QWidget parent;
    // The parent widget owns the image and deletes it when the test ends.
    auto *image = new TVmxImage(&parent);
    image->Picture().SetImage(solid(200, 100, 0));
    const QRect r(0, 0, 100, 100);
    tools().ResizeImage(*image, r, imFitWindow);
    EXPECT_EQ(image->geometry(), QRect(0, 25, 100, 50));
    EXPECT_TRUE(image->Stretch());
    image->Picture().SetImage(solid(100, 400, 0));
    tools().ResizeImage(*image, r, imFitWindow);
    // 100 x 400 fits as 25 x 100; the free width of 75 is halved and cut down to 37.
    EXPECT_EQ(image->geometry(), QRect(37, 0, 25, 100));
    tools().ResizeImage(*image, r, imFitWidth);
    // The width already matches, so the height stays 400 and centring gives (100 - 400) / 2 =
    // -150: the picture runs out of the rectangle above and below.
    EXPECT_EQ(image->geometry(), QRect(0, -150, 100, 400));
    tools().ResizeImage(*image, r, imNormal);
    EXPECT_EQ(image->geometry(), QRect(0, 0, 100, 400));
    EXPECT_FALSE(image->Stretch());
    image->Picture().Clear();
    tools().ResizeImage(*image, r, imFitWidth);
    // An empty picture has no width to scale by, and the control shrinks to nothing.
    EXPECT_EQ(image->geometry().size(), QSize(0, 0));
}

namespace {

// The mean lightness of the pixels that are not transparent.
int inkLightness(const QPixmap &pixmap)
{
    // ARGB32 holds colours not multiplied by alpha, so half-transparent edge pixels count with
    // their true lightness. The result lies between 0 and 255, or is -1 if nothing is drawn.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    qint64 sum = 0, count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                sum += QColor(image.pixel(x, y)).lightness();
                ++count;
            }
    return count ? int(sum / count) : -1;
}

} // namespace

TEST(ImageToolsTest, GlyphsFollowThePaletteAndKeepTheirColours)
{
    // A dark grey line beside a red dot, on nothing: a glyph drawn for light bars.
    QImage glyph(16, 16, QImage::Format_ARGB32);
    glyph.fill(Qt::transparent);
    for (int x = 2; x < 14; ++x)
        glyph.setPixel(x, 8, qRgba(0x2e, 0x34, 0x36, 255));
    glyph.setPixel(3, 3, qRgba(220, 20, 20, 255));
    QImage disabled;
    GetImageTools()->MakeDisabled(glyph, disabled);
    // The icon is built once, before either palette is set, and asked for pixmaps under both. It
    // therefore has to consult the palette when it draws; colours fixed here, or a pixmap kept
    // from the light palette, would fail the dark checks.
    const QIcon icon = PaletteGlyphIcon(glyph, disabled);
    const QPalette previous = QGuiApplication::palette();

    QGuiApplication::setPalette(*LookAndFeelPalette(LightPaletteName));
    const int lightNormal = inkLightness(icon.pixmap(16, QIcon::Normal));
    // Twelve line pixels of lightness 50 and one red pixel of 120 average about 55, well below the
    // limit.
    EXPECT_LT(lightNormal, 80) << "as drawn on a light palette";

    QGuiApplication::setPalette(*LookAndFeelPalette(DarkPaletteName));
    const QPixmap darkNormal = icon.pixmap(16, QIcon::Normal);
    EXPECT_GT(inkLightness(darkNormal), 170) << "light lines on a dark palette";
    EXPECT_LT(inkLightness(icon.pixmap(16, QIcon::Disabled)), inkLightness(darkNormal)) << "disabled stays dimmer";
    EXPECT_EQ(darkNormal.toImage().pixel(3, 3), qRgba(220, 20, 20, 255)) << "colours are kept";

    QGuiApplication::setPalette(previous);
}
