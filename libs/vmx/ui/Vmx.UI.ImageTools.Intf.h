#pragma once
// The picture service of the user interface: glyph variants, picture formats of BLOB values,
// loading and saving pictures, thumbnails. One process-wide instance, reached through
// GetImageTools(); user-interface thread only.
//
// A bitmap is a QImage: Indexed8 is an 8-bit bitmap, RGB888 and RGB32 24-bit ones (RGB32 only
// pads each pixel), ARGB32 (plain or premultiplied) a 32-bit one with alpha.
#include "Vmx.Guid.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>

class QImage;
class QIODevice;

namespace vmx {

class TField;
class TPicture;
class TVmxImage;
class TVmxImageList;

enum TImageType { itNormal, itDisabled, itHot };
enum TImageFitMode { imNormal, imFitWindow, imFitWidth, imStretch };
enum TImageFormat { ifUnknown, ifJPG, ifPNG, ifGIF, ifTIFF, ifBMP, ifICO };

// One list a glyph goes into, and the variant it takes there.
struct TImageListTarget
{
    TVmxImageList *images;
    TImageType imageType;
};

class IImageTools
{
public:
    static constexpr Guid IID{"{617F54DE-BC0B-40E6-8FFB-23E6DC1CAF8D}"};
    virtual ~IImageTools() = default;

    virtual void MakeDisabled(const QImage &source, QImage &dest) = 0;
    virtual void MakeHot(const QImage &source, QImage &dest) = 0;
    virtual void GetImageFormat(QIODevice &stream, TImageFormat &imageFormat, int &offset) = 0;
    virtual TImageFormat GetImageFormat(QIODevice &stream) = 0;
    virtual void GetImageFormat(const TField *field, TImageFormat &imageFormat, int &offset) = 0;
    virtual TImageFormat GetImageFormat(const TField *field) = 0;
    virtual TImageFormat GetImageFormat(const TVmxImage &image) = 0;
    virtual bool IsSupportedImage(const TField *field) = 0;
    virtual bool IsSupportedImage(const QString &fileName) = 0;
    virtual void LoadImageFromBlobField(TVmxImage &image, const TField *field) = 0;
    virtual void SaveImageToBlobField(const TVmxImage &image, TField *field) = 0;
    virtual void LoadImageFromFile(TVmxImage &image, const QString &fileName) = 0;
    virtual void SaveImageToFile(const TVmxImage &image, const QString &fileName) = 0;
    virtual void LoadImageFromBytes(TVmxImage &image, const QByteArray &bytes) = 0;
    virtual void SaveImageToBytes(const TVmxImage &image, QByteArray &bytes) = 0;
    virtual void LoadPictureFromBlobField(TPicture &picture, const TField *field) = 0;
    virtual bool MakeThumbnail(const QByteArray &source, QByteArray &dest) = 0;
    virtual void LoadBitmapFromRCData(QImage &bitmap, const QString &resourceName) = 0;
    virtual int AddImageToImageList(TVmxImageList &images, const QString &imageName, TImageType imageType) = 0;
    // The glyph into each list as AddImageToImageList puts it, reading each file once; its index
    // in the first list. Nothing is added when the glyph is not found.
    virtual int AddImageToImageLists(const QString &imageName, std::initializer_list<TImageListTarget> targets) = 0;
};

// The service made when the widgets start; nullptr before and after.
IImageTools *GetImageTools();

namespace imagetools {
void initialize();
void finalize();
} // namespace imagetools

} // namespace vmx
