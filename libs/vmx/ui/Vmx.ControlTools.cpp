/*
 * Converts byte buffers to and from hex text, reads a document's raw text, and turns stored fonts
 * into toolkit fonts. The hex routines mirror each other, and decoding is strict about length and
 * digits. The font routine also serves as the meta-type converter that initialize() registers.
 */
#include "Vmx.ControlTools.h"

#include "Vmx.Exceptions.h"

#include <QTextDocument>

namespace vmx {

namespace {

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    // Negative marks a character that is no hex digit, since 0 is a valid result.
    return -1;
}

} // namespace

QString BufferToHex(const void *data, int len)
{
    if (len <= 0)
        return QString();
    return QString::fromLatin1(QByteArray(static_cast<const char *>(data), len).toHex().toUpper());
}

void HexToBuffer(const QString &text, void *data, int size)
{
    if (size < 0 || text.size() != 2 * qsizetype(size))
        throw Exception(QStringLiteral("Invalid buffer size"));
    // Decoded into a temporary first, so a bad digit throws with the caller's buffer unchanged.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            throw Exception(QStringLiteral("Invalid buffer size"));
        // For "3F", high is 3 and low is 15, giving 63.
        bytes[i] = char(high * 16 + low);
    }
    if (size > 0)
        memcpy(data, bytes.constData(), size_t(size));
}

QString TextAsTyped(const QTextDocument &document)
{
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QFont ToQFont(const TFont &font)
{
    QFont result(font.Name());
    if (font.Size() > 0)
        result.setPointSize(font.Size());
    result.setBold(font.Style().testFlag(TFont::fsBold));
    result.setItalic(font.Style().testFlag(TFont::fsItalic));
    result.setUnderline(font.Style().testFlag(TFont::fsUnderline));
    result.setStrikeOut(font.Style().testFlag(TFont::fsStrikeOut));
    return result;
}

namespace control_tools {

void initialize()
{
    // Qt refuses a second converter for the same pair of types, so repeated calls skip the
    // registration.
    if (!QMetaType::hasRegisteredConverterFunction(QMetaType::fromType<TFont>(), QMetaType::fromType<QFont>()))
        QMetaType::registerConverter<TFont, QFont>(&ToQFont);
}

} // namespace control_tools

} // namespace vmx
