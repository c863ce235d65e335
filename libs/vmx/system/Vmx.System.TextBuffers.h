#pragma once
// Characters read one by one from a byte stream in a given encoding, decoded a block at a
// time so that the per-character path is an array access.
#include "Vmx.System.Encoding.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace vmx {

class TBuffer
{
public:
    static constexpr qint64 BlockSize = 1048576;

    // Reads the stream forward from where it stands; neither the stream nor the encoding is
    // owned. A byte-order mark of the encoding at the very start of the stream is skipped.
    TBuffer(QIODevice *stream, TEncodingPtr encoding);
    virtual ~TBuffer();

    TBuffer(const TBuffer &) = delete;
    TBuffer &operator=(const TBuffer &) = delete;

    // The next character; false at the end of the stream.
    bool GetChar(QChar &c)
    {
        if (FCurrent >= FChars.size() && !ReadBlock())
            return false;
        c = FChars.at(FCurrent++);
        return true;
    }
    // The characters decoded and not read yet, as far as the decoded block goes (the next
    // block is decoded first when none are left); empty at the end of the stream. Readers take
    // a run of ordinary characters from it at once and then Skip over it.
    QStringView Pending()
    {
        if (FCurrent >= FChars.size() && !ReadBlock())
            return {};
        return QStringView(FChars).sliced(FCurrent);
    }
    // Takes Count characters of Pending() as read.
    void Skip(qsizetype count) { FCurrent += count; }

protected:
    // Decodes the next block into FChars; false when the stream holds no more characters.
    bool ReadBlock();

    QIODevice *FStream;
    TEncodingPtr FEncoding;
    QByteArray FBytes;
    QString FChars;
    qsizetype FCurrent = 0;

private:
    // Keeps a character cut at the end of one block for the next, so none is lost or doubled.
    std::unique_ptr<TTextDecoder> m_decoder;
    bool m_started = false;
};

class TStringBuffer : public TBuffer
{
public:
    using TBuffer::TBuffer;

    // Fills buffer from its first position for as many characters as it is long; returns how
    // many were filled (fewer at the end of the stream, the rest of buffer left as it was).
    int ReadBuffer(QString &buffer);
};

} // namespace vmx
