#pragma once
// Tab-separated text: no quoting, so no record can be malformed; every value is a string.
#include "Vmx.Data.TextParser.h"

namespace vmx {

class TTSVParser : public TTextParser
{
public:
    TTSVParser(QIODevice *stream, TEncodingPtr encoding);
    void ReadValues(TVariantArray &values) override;
};

} // namespace vmx
