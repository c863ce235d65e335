/*
 * Collects the forms of one copy in memory and sets them on the clipboard in a single call;
 * reading back goes straight to the clipboard.
 */
#include "Vmx.ClipTools.h"

#include "Vmx.Exceptions.h"

namespace vmx {

TClipboardSession::TClipboardSession(std::shared_ptr<IClipboard> clipboard) : m_clipboard(std::move(clipboard))
{
    if (!m_clipboard)
        throw Exception(QStringLiteral("Cannot open clipboard"));
}

void TClipboardSession::SetClipboardBytes(const QString &format, const QByteArray &bytes)
{
    for (auto &[type, data] : m_formats)
        if (type == format) {
            data = bytes;
            return;
        }
    m_formats.append({format, bytes});
}

void TClipboardSession::Close()
{
    if (m_formats.isEmpty())
        return;
    m_clipboard->SetMimeData(m_formats);
    // Emptied only after the hand-over, so a second Close returns early instead of replacing the
    // clipboard again.
    m_formats.clear();
}

bool GetClipboardBytes(const QString &format, QByteArray &bytes)
{
    bytes.clear();
    std::shared_ptr<IClipboard> clipboard = GetClipboard();
    return clipboard && clipboard->GetMimeData(format, bytes);
}

} // namespace vmx
