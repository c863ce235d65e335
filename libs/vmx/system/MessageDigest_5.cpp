/*
 * Feeds message chunks into one Qt MD5 hash object; the hexadecimal and GUID forms both go through
 * Final, so all three outputs come from the same digest.
 */
#include "MessageDigest_5.h"

#include "Vmx.System.DataConversion.h"

#include <QCryptographicHash>

namespace vmx {

TMD5::TMD5()
    : FHash(std::make_unique<QCryptographicHash>(QCryptographicHash::Md5))
{
}

// Defined here because the header only forward-declares QCryptographicHash, and unique_ptr needs
// the complete type to delete it.
TMD5::~TMD5() = default;

void TMD5::Init()
{
    FHash->reset();
}

void TMD5::Update(QByteArrayView input)
{
    FHash->addData(input);
}

void TMD5::Update(const QString &input)
{
    if (!input.isEmpty())
        FHash->addData(input.toUtf8());
}

QByteArray TMD5::Final()
{
    return FHash->result();
}

QString TMD5::AsString()
{
    return BytesToHex(Final());
}

QString TMD5::AsGUID()
{
    const QString hex = AsString();
    // Dashes before bytes 4, 6, 8 and 10, which are hex positions 8, 12, 16 and 20.
    return u'{' + hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-'
           + hex.mid(16, 4) + u'-' + hex.mid(20, 12) + u'}';
}

std::shared_ptr<IMD5> CreateMD5()
{
    return std::make_shared<TMD5>();
}

} // namespace vmx
