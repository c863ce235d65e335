#include "Vmx.Data.TextParser.h"

#include "Vmx.Data.CSVParser.h"
#include "Vmx.Data.TSVParser.h"
#include "Vmx.System.TextBuffers.h"

namespace vmx {

TTextParser::TTextParser(QIODevice *stream, TEncodingPtr encoding)
    : FBuffer(std::make_unique<TBuffer>(stream, std::move(encoding)))
{
}

TTextParser::~TTextParser() = default;

std::unique_ptr<TTextParser> CreateTextParser(QIODevice *stream, TEncodingPtr encoding, QChar delimiter)
{
    std::unique_ptr<TTextParser> parser = delimiter == u'\t' ? MakeTextParser<TTSVParser>(stream, std::move(encoding))
                                                             : MakeTextParser<TCSVParser>(stream, std::move(encoding));
    parser->Delimiter = delimiter;
    return parser;
}

bool IsBlankRecord(const TVariantArray &values)
{
    return values.size() == 1 && values.front().toString().trimmed().isEmpty();
}

} // namespace vmx
