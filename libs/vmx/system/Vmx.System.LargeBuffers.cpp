#include "Vmx.System.LargeBuffers.h"

#include <sys/mman.h>

namespace vmx {

namespace {

constexpr quintptr kHugePage = 2 * 1024 * 1024;

// Only the whole huge pages inside the buffer are advised: the advice covers pages, and the
// memory around the buffer is not ours to change. Smaller buffers gain nothing from it.
void adviseHugePages(void *Data, qsizetype Bytes)
{
    if (Bytes < qsizetype(2 * kHugePage))
        return;
    const quintptr first = (quintptr(Data) + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr last = (quintptr(Data) + quintptr(Bytes)) & ~(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE); // only advice: failure is harmless
}

} // namespace

QByteArray NewLargeByteArray(qsizetype Size)
{
    QByteArray bytes(Size, Qt::Uninitialized);
    adviseHugePages(bytes.data(), Size);
    return bytes;
}

QString NewLargeString(qsizetype Size)
{
    QString text(Size, Qt::Uninitialized);
    adviseHugePages(text.data(), Size * qsizetype(sizeof(QChar)));
    return text;
}

} // namespace vmx
