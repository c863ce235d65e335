#pragma once
// The clipboard as a service, so that tests put an in-memory one in its place.
#include "Vmx.Guid.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QImage;

#include <memory>
#include <utility>

namespace vmx {

// Forms of one piece of data, each under its MIME type ("text/plain", "application/x-...").
using TClipboardFormats = QList<std::pair<QString, QByteArray>>;

class IClipboard
{
public:
    static constexpr Guid IID{"{C4A1F3E7-2B9D-4E60-8D5A-97F0B3C6E218}"};
    virtual ~IClipboard() = default;
    virtual void SetText(const QString &text) = 0;
    virtual QString GetText() = 0;
    // Data of the program's own under a format name, with a text form for other programs;
    // setting it replaces whatever the clipboard held.
    virtual void SetFormatData(const QString &format, const QByteArray &data, const QString &text) = 0;
    virtual bool HasFormat(const QString &format) = 0;
    // Empty when the clipboard does not hold the format.
    virtual QByteArray GetFormatData(const QString &format) = 0;
    // A picture, as other programs paste it; setting it replaces whatever the clipboard held.
    virtual void SetImage(const QImage &image) = 0;
    // A null image when the clipboard holds no picture.
    virtual QImage GetImage() = 0;
    // Every form at once, under the MIME types as given, so that each receiving program picks
    // the richest it understands; replaces whatever the clipboard held.
    virtual void SetMimeData(const TClipboardFormats &formats) = 0;
    // The bytes under a MIME type. False with empty bytes when the clipboard does not hold it
    // (or holds nothing); the clipboard is left as it was either way.
    virtual bool GetMimeData(const QString &mimeType, QByteArray &bytes) = 0;
};

std::shared_ptr<IClipboard> GetClipboard();

namespace clipboard {
// Registers the system clipboard.
void initialize();
} // namespace clipboard

} // namespace vmx
