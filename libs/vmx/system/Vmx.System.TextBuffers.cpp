#include "Vmx.System.TextBuffers.h"

#include <QIODevice>

#include <cstring>

namespace vmx {

TBuffer::TBuffer(QIODevice *stream, TEncodingPtr encoding)
    : FStream(stream)
    , FEncoding(std::move(encoding))
    , FBytes(BlockSize, Qt::Uninitialized)
{
    if (!FEncoding)
        FEncoding = TEncoding::Default();
}

TBuffer::~TBuffer() = default;

bool TBuffer::ReadBlock()
{
    FChars.clear();
    FCurrent = 0;
    if (!FStream)
        return false;
    if (!m_decoder)
        m_decoder = FEncoding->CreateDecoder();
    // A block that ends inside a character may decode to nothing; read on until characters
    // come or the stream ends. What is left open at the end of the stream is dropped.
    while (FChars.isEmpty()) {
        const bool first = !m_started;
        const bool atStart = first && (FStream->isSequential() || FStream->pos() == 0);
        m_started = true;
        const qint64 n = FStream->read(FBytes.data(), BlockSize);
        if (n <= 0)
            return false;
        m_decoder->Decode(QByteArrayView(FBytes.constData(), n), FChars);
        const QByteArray &preamble = FEncoding->GetPreamble();
        if (atStart && !preamble.isEmpty() && n >= preamble.size()
            && std::memcmp(FBytes.constData(), preamble.constData(), preamble.size()) == 0
            && !FChars.isEmpty())
            FCurrent = 1; // the decoded byte-order mark
        if (FCurrent >= FChars.size()) {
            FChars.clear();
            FCurrent = 0;
        }
    }
    return true;
}

int TStringBuffer::ReadBuffer(QString &buffer)
{
    const qsizetype wanted = buffer.size();
    qsizetype filled = 0;
    while (filled < wanted) {
        if (FCurrent >= FChars.size() && !ReadBlock())
            break;
        const qsizetype count = std::min(wanted - filled, FChars.size() - FCurrent);
        std::memcpy(static_cast<void *>(buffer.data() + filled), FChars.constData() + FCurrent,
                    size_t(count) * sizeof(QChar));
        FCurrent += count;
        filled += count;
    }
    return int(filled);
}

} // namespace vmx
