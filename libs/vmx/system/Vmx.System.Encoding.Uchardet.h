#pragma once
// The encoding detector of the program, over the uchardet charset detector.
#include "Vmx.System.Encoding.h"

namespace vmx {

class TEncodingDetectorUchardet : public TEncodingDetector
{
public:
    // At most this many bytes from the start are examined.
    static constexpr qint64 MaxSampleSize = 1000000;

    TEncodingPtr GetStreamEncoding(QIODevice &stream) const override;
    TEncodingPtr GetFileEncoding(const QString &fileName) const override;
    // An encoding that may need four bytes for one character is taken for misread UTF-16
    // text: the shared UTF-16 little-endian encoding is returned instead.
    TEncodingPtr GetBytesEncoding(const char *buffer, qint64 size) const override;

    static const TEncodingDetectorUchardet &Instance();
};

// Start-up: replaces the base detector.
void InstallUchardetEncodingDetector();

} // namespace vmx
