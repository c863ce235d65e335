#pragma once
// A character accumulator for per-character loops (the CSV and TSV readers): no checks, the
// buffer doubles from 256 code units, and Clear keeps the object for the next field.
#include <QString>

#include <memory>

namespace vmx {

class TFastStringBuilder
{
public:
    static constexpr qsizetype InitialSize = 256;

    TFastStringBuilder();
    ~TFastStringBuilder();

    TFastStringBuilder(const TFastStringBuilder &) = delete;
    TFastStringBuilder &operator=(const TFastStringBuilder &) = delete;

    void AppendChar(QChar value)
    {
        if (FLength == FSize)
            Grow();
        FData[FLength++] = value.unicode();
    }
    // Empty, with the buffer back at its initial size.
    void Clear();
    QString ToString() const;

    qsizetype Length() const { return FLength; }
    qsizetype BufferSize() const { return FSize; }

private:
    void Grow();

    struct FreeData
    {
        void operator()(char16_t *data) const;
    };
    void Resize(qsizetype size);

    // Held by malloc so that growth can extend the block in place.
    std::unique_ptr<char16_t[], FreeData> FData;
    qsizetype FSize = 0;
    qsizetype FLength = 0;
};

} // namespace vmx
