#pragma once
// MD5 message digest (RFC 1321), fed in chunks of any size.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "Vmx.Guid.h"

#include <memory>

class QCryptographicHash;

namespace vmx {

class IMD5
{
public:
    static constexpr Guid IID{"{887C9EF0-15B9-41B4-A403-0431793B6E41}"};

    virtual ~IMD5() = default;

    // Starts a new message.
    virtual void Init() = 0;
    virtual void Update(QByteArrayView input) = 0;
    // The UTF-8 bytes of the text.
    virtual void Update(const QString &input) = 0;
    // Finishes the message and gives its 16 bytes. Exactly one of Final, AsString and AsGUID
    // per message; the next message starts with Init.
    virtual QByteArray Final() = 0;
    // 32 upper-case hexadecimal digits.
    virtual QString AsString() = 0;
    // The same digits in digest byte order as {00010203-0405-0607-0809-0A0B0C0D0E0F}.
    virtual QString AsGUID() = 0;
};

class TMD5 : public IMD5
{
public:
    TMD5();
    ~TMD5() override;

    void Init() override;
    void Update(QByteArrayView input) override;
    void Update(const QString &input) override;
    QByteArray Final() override;
    QString AsString() override;
    QString AsGUID() override;

private:
    std::unique_ptr<QCryptographicHash> FHash;
};

// A new digest, already initialised.
std::shared_ptr<IMD5> CreateMD5();

} // namespace vmx
