#include "Vmx.System.MD5.h"

#include "MessageDigest_5.h"
#include "Vmx.System.FileTools.h"

#include <QCoreApplication>

namespace vmx {

QString FileMD5(const QString &fileName)
{
    constexpr qint64 kBlockSize = 65536;
    const std::unique_ptr<QIODevice> file = OpenFileForReading(fileName);
    TMD5 md5;
    QByteArray block(kBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file->read(block.data(), kBlockSize);
        if (n < 0)
            throw EFileError(QCoreApplication::translate("Vmx.System.MD5", "Cannot read file \"%1\". %2")
                                 .arg(fileName, file->errorString()));
        if (n == 0)
            break;
        md5.Update(QByteArrayView(block.constData(), n));
    }
    return md5.AsString();
}

} // namespace vmx
