/*
 * Puts text, images and named byte formats on the system clipboard through Qt and reads them back,
 * behind the IClipboard service. Callers get the object from GetClipboard, which relies on
 * initialize having registered the factory. Each operation fetches the QClipboard through one
 * private helper that raises when there is no GUI application, so nothing is cached between calls.
 */
#include "Vmx.Clipboard.h"

#include "Vmx.Exceptions.h"
#include "Vmx.ServiceFactory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <memory>

namespace vmx {

namespace {

class TSystemClipboard : public IClipboard
{
public:
    using Interfaces = InterfaceList<IClipboard>;

    void SetText(const QString &text) override { clipboard()->setText(text); }
    QString GetText() override { return clipboard()->text(); }
    void SetFormatData(const QString &format, const QByteArray &data, const QString &text) override
    {
        // The unique_ptr owns the data until release; QClipboard::setMimeData then takes
        // ownership, so it must not be deleted here.
        auto mime = std::make_unique<QMimeData>();
        mime->setData(mimeType(format), data);
        mime->setText(text);
        clipboard()->setMimeData(mime.release());
    }
    bool HasFormat(const QString &format) override
    {
        const QMimeData *mime = clipboard()->mimeData();
        return mime && mime->hasFormat(mimeType(format));
    }
    QByteArray GetFormatData(const QString &format) override
    {
        const QMimeData *mime = clipboard()->mimeData();
        return mime ? mime->data(mimeType(format)) : QByteArray();
    }

    void SetMimeData(const TClipboardFormats &formats) override
    {
        auto mime = std::make_unique<QMimeData>();
        for (const auto &[type, bytes] : formats)
            mime->setData(type, bytes);
        clipboard()->setMimeData(mime.release());
    }
    bool GetMimeData(const QString &mimeType, QByteArray &bytes) override
    {
        // Cleared first, so that a false result never leaves the caller's old bytes in place.
        bytes.clear();
        const QMimeData *mime = clipboard()->mimeData();
        if (!mime || !mime->hasFormat(mimeType))
            return false;
        bytes = mime->data(mimeType);
        return true;
    }

private:
    void SetImage(const QImage &image) override { clipboard()->setImage(image); }
    QImage GetImage() override { return clipboard()->image(); }
    // Format names become private MIME types: "Rows" is stored as "application/x-Rows".
    // GetMimeData and SetMimeData bypass this and use the type as given.
    static QString mimeType(const QString &format) { return QStringLiteral("application/x-") + format; }
    static QClipboard *clipboard()
    {
        // The cast gives null both for a missing application object and for a console
        // QCoreApplication.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            throw Exception(QStringLiteral("Cannot open clipboard: no display"));
        return QGuiApplication::clipboard();
    }
};

} // namespace

std::shared_ptr<IClipboard> GetClipboard()
{
    return GetService<IClipboard>();
}

namespace clipboard {
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TSystemClipboard>>();
}
} // namespace clipboard

} // namespace vmx
