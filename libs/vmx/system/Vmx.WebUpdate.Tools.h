#pragma once
// Small downloads for the update check: an HTTP or HTTPS GET into a device, a string or a
// file, or a copy of a local file through the same interface. They wait in a local event loop,
// so they run on any thread and keep the user-interface thread responsive.
#include <QObject>
#include <QString>

#include <functional>

class QIODevice;

namespace vmx {

// Cancels a running download from the thread it runs on (a button, a key).
class TDownloadCancel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool Cancelled() const { return m_cancelled; }
    void Cancel();
    void Reset() { m_cancelled = false; }

signals:
    void CancelRequested();

private:
    bool m_cancelled = false;
};

// Called after each block with (total size, bytes so far); total is -1 while unknown.
using TDownloadProgress = std::function<void(qint64 total, qint64 received)>;

struct TDownloadResult
{
    bool Ok = false;
    bool Cancelled = false;
    qint64 Received = 0;
    qint64 Total = -1;
};

// Source: an http:// or https:// address (a bare host/path is taken as http://), or a local
// file (a path or a file:// address), which is copied. Only a 2xx answer with a Content-Length
// counts; without one the transfer is not even read when RequireLength is set.
TDownloadResult DownloadToStream(const QString &source, bool requireLength, QIODevice *stream,
                                 const TDownloadProgress &onProgress = {}, TDownloadCancel *cancel = nullptr);
// Creates or truncates the file first.
TDownloadResult DownloadToFile(const QString &source, bool requireLength, const QString &fileName,
                               const TDownloadProgress &onProgress = {}, TDownloadCancel *cancel = nullptr);
// The body as UTF-8 text.
TDownloadResult DownloadToString(const QString &source, bool requireLength, QString &text,
                                 const TDownloadProgress &onProgress = {}, TDownloadCancel *cancel = nullptr);
// DownloadToString without requiring a length; on failure the text is empty.
bool GetWebText(const QString &url, QString &text, TDownloadCancel *cancel = nullptr);

} // namespace vmx
