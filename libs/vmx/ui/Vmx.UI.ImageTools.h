#pragma once
// The picture service and the small picture objects it works on: a picture (an image and the
// format it was read in), an image control, and an image list of glyphs of one size.
#include "Vmx.UI.ImageTools.Intf.h"
#include "Vmx.ValueTypes.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include <memory>
#include <vector>

class QRect;

namespace vmx {

// A picture: the image and the format it came in. A picture read from bytes keeps those bytes,
// so that saving it writes them back unchanged (Qt cannot write every format it reads, GIF
// among them); a picture given an image in code saves as BMP.
class TPicture
{
public:
    bool IsEmpty() const { return m_image.isNull(); }
    const QImage &Image() const { return m_image; }
    TImageFormat Format() const { return m_format; }
    const QByteArray &Data() const { return m_data; }
    void SetImage(const QImage &image);
    void Load(const QImage &image, TImageFormat format, const QByteArray &data);
    void Clear();
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }

private:
    QImage m_image;
    TImageFormat m_format = ifUnknown;
    QByteArray m_data;
};

// An image control: paints its picture at its own size, stretched (keeping the aspect when
// proportional) or unscaled from its top-left corner.
class TVmxImage : public QWidget
{
    Q_OBJECT
public:
    explicit TVmxImage(QWidget *parent = nullptr);
    TPicture &Picture() { return m_picture; }
    const TPicture &Picture() const { return m_picture; }
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool value);
    bool Proportional() const { return m_proportional; }
    void SetProportional(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TPicture m_picture;
    bool m_stretch = false;
    bool m_proportional = false;
};

// Glyphs of one size, by index.
class TVmxImageList
{
public:
    TVmxImageList(int width, int height) : m_width(width), m_height(height) {}
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return int(m_images.size()); }
    const QImage &Image(int index) const { return m_images.at(size_t(index)); }
    // Answers the new image's index.
    int Add(const QImage &image);

private:
    int m_width;
    int m_height;
    std::vector<QImage> m_images;
};

class TImageTools : public IImageTools
{
public:
    void MakeDisabled(const QImage &source, QImage &dest) override;
    void MakeHot(const QImage &source, QImage &dest) override;
    void GetImageFormat(QIODevice &stream, TImageFormat &imageFormat, int &offset) override;
    TImageFormat GetImageFormat(QIODevice &stream) override;
    void GetImageFormat(const TField *field, TImageFormat &imageFormat, int &offset) override;
    TImageFormat GetImageFormat(const TField *field) override;
    TImageFormat GetImageFormat(const TVmxImage &image) override;
    bool IsSupportedImage(const TField *field) override;
    bool IsSupportedImage(const QString &fileName) override;
    void LoadImageFromBlobField(TVmxImage &image, const TField *field) override;
    void SaveImageToBlobField(const TVmxImage &image, TField *field) override;
    void LoadImageFromFile(TVmxImage &image, const QString &fileName) override;
    void SaveImageToFile(const TVmxImage &image, const QString &fileName) override;
    void LoadImageFromBytes(TVmxImage &image, const QByteArray &bytes) override;
    // The bytes are exactly those written.
    void SaveImageToBytes(const TVmxImage &image, QByteArray &bytes) override;
    void LoadPictureFromBlobField(TPicture &picture, const TField *field) override;
    bool MakeThumbnail(const QByteArray &source, QByteArray &dest) override;
    void LoadBitmapFromRCData(QImage &bitmap, const QString &resourceName) override;
    int AddImageToImageList(TVmxImageList &images, const QString &imageName, TImageType imageType) override;
    int AddImageToImageLists(const QString &imageName, std::initializer_list<TImageListTarget> targets) override;

    static bool IsEmpty(const QImage &bitmap);
    // The colour standing for transparency in 8-bit and 24-bit glyphs, as 0xRRGGBB.
    static QRgb KeyColor(const QImage &bitmap);
    void OverlayImages(const QImage &source, const QImage &overlay, QImage *dest);
    void MakeCompositeImage(QImage &normal, QImage &disabled, QImage &hot, QImage *dest);
    void MakeCompositeImage(const QString &normal, const QString &disabled, const QString &hot, QImage *dest);
    void SimpleToCompositeImage(const QImage &normal, QImage *dest);
    void CombineImages(const QImage &source1, const QImage &source2, QImage *dest);
    void CombineImages(const QImage &source1, const QImage &source2, const QImage &source3, QImage *dest);
    // nullptr when the file does not exist.
    std::unique_ptr<QImage> LoadBitmap(const QString &fileName);
    int FindImageIndex(const TVmxImageList *imageList, const QImage &bitmap);
    TImageFormat GetImageFormat(const QString &fileName);
    TImageFormat GetImageFormat(const QByteArray &blob);
    bool IsSupportedImage(QIODevice &stream);
    void LoadImageFromStream(TVmxImage &image, QIODevice &stream);
    void SaveImageToStream(const TVmxImage &image, QIODevice &stream);
    void LoadPictureFromStream(TPicture &picture, QIODevice &stream);
    void LoadPictureFromFile(TPicture &picture, const QString &fileName);
    void LoadBitmapFromStream(QImage &bitmap, QIODevice &stream);
    void LoadBitmapFromFile(QImage &bitmap, const QString &fileName);
    void PictureToBitmap(const TPicture &picture, QImage &bitmap);
    void ScreenShot(bool activeWindow, QImage &destBitmap);
    void ResizeImage(TVmxImage &image, const QRect &r, TImageFitMode fitMode);
    void CreateThumbnail(const QImage &source, TPicture &dest, int width, int height, TColor fillColor);
    bool ScaleTo(const QImage &source, TPicture &dest, int maxSize);
    bool LoadBitmapFromRCData(QImage &bitmap, const QString &imageName, TImageType imageType);

private:
    // Glyph resources decoded so far, by resource name. Each lives for one call only: the files
    // may change between calls.
    using TDecodedGlyphs = QHash<QString, QImage>;
    bool LoadBitmapFromRCData(QImage &bitmap, const QString &imageName, TImageType imageType, TDecodedGlyphs &decoded);
    QImage LoadGlyph(const QString &imageName, int width, TImageType imageType, TDecodedGlyphs &decoded);
};

// A glyph's icon that follows the application palette: under a dark palette the dark, colourless
// parts of the pictures (the glyph's lines) are drawn light, so that the glyph reads on dark
// bars and lists; coloured parts keep their colour. Hot is optional.
QIcon PaletteGlyphIcon(const QImage &normal, const QImage &disabled, const QImage &hot = QImage());

// The folder glyph resources are read from: ":/rcdata" (the program's resources) unless set.
void SetGlyphResourceFolder(const QString &folder);
QString GlyphResourceFolder();

} // namespace vmx
