#pragma once
// The clipboard formats in which rows travel, and raw bytes to and from the clipboard. Each
// format is a MIME type of one clipboard entry, so that a receiving program takes the richest
// form it understands.
#include "Vmx.Clipboard.h"

#include <QByteArray>
#include <QString>

namespace vmx {

// Tab-separated rows in UTF-8, for every program.
inline const QString TextClipboardFormat = QStringLiteral("text/plain");
// Comma-separated rows, UTF-16LE with byte-order mark, BLOBs as the text "(BLOB)".
inline const QString CSVClipboardFormat = QStringLiteral("application/x-taviro-csv");
// The same with BLOBs as literals x'0A1B'.
inline const QString CSVBinaryClipboardFormat = QStringLiteral("application/x-taviro-csv-binary");
// The same with every text value quoted.
inline const QString CSVBinaryQuotedClipboardFormat = QStringLiteral("application/x-taviro-csv-binary-quoted");
// The JSON dataset document, UTF-8 (pure ASCII), BLOBs included.
inline const QString JSONDatasetClipboardFormat = QStringLiteral("application/x-taviro-json-dataset");

// The clipboard held open for one copy: the forms put under it are handed over together when
// it closes, replacing what the clipboard held. Closing after a failure hands over what was
// put before it.
class TClipboardSession
{
public:
    explicit TClipboardSession(std::shared_ptr<IClipboard> clipboard = GetClipboard());
    // Puts exactly the bytes under the format; a format put twice keeps the later bytes.
    void SetClipboardBytes(const QString &format, const QByteArray &bytes);
    // Hands the forms over; nothing when nothing was put.
    void Close();

private:
    std::shared_ptr<IClipboard> m_clipboard;
    TClipboardFormats m_formats;
};

// The bytes under the format. False with empty bytes when the clipboard does not hold it;
// the clipboard is not changed.
bool GetClipboardBytes(const QString &format, QByteArray &bytes);

} // namespace vmx
