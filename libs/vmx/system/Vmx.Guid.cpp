/*
 * Writes a GUID as text and supplies the abort behind the compile-time check.
 */
#include "Vmx.Guid.h"

#include <cstdlib>

namespace vmx {

void Guid::invalid()
{
    std::abort();
}

QString Guid::toString() const
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    // 32 digits, 4 dashes and 2 braces.
    text.reserve(38);
    text += u'{';
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        // Dashes fall after 4, 6, 8 and 10 bytes.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += u'-';
        text += QLatin1Char(digits[m_bytes[i] >> 4]);
        text += QLatin1Char(digits[m_bytes[i] & 0x0f]);
    }
    text += u'}';
    return text;
}

} // namespace vmx
