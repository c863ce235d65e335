/*
 * Gathers UTF-16 units in a malloc block that doubles when full, and copies them out as a QString.
 */
#include "Vmx.System.FastStringBuilder.h"

#include <cstdlib>
#include <new>

namespace vmx {

void TFastStringBuilder::FreeData::operator()(char16_t *data) const
{
    std::free(data);
}

TFastStringBuilder::TFastStringBuilder()
{
    Resize(InitialSize);
}

TFastStringBuilder::~TFastStringBuilder() = default;

void TFastStringBuilder::Resize(qsizetype size)
{
    auto *data = static_cast<char16_t *>(std::realloc(FData.get(), size_t(size) * sizeof(char16_t)));
    // On failure the old block is untouched and still owned by FData. On success realloc has
    // disposed of it, hence release() instead of a second free.
    if (!data)
        throw std::bad_alloc();
    (void)FData.release();
    FData.reset(data);
    FSize = size;
}

void TFastStringBuilder::Grow()
{
    Resize(FSize * 2);
}

void TFastStringBuilder::Clear()
{
    FLength = 0;
    if (FSize != InitialSize)
        Resize(InitialSize);
}

QString TFastStringBuilder::ToString() const
{
    return QString(reinterpret_cast<const QChar *>(FData.get()), FLength);
}

} // namespace vmx
