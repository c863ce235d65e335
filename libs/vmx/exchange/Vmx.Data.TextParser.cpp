/*
 * Picks a reader by delimiter and holds what detection and import share when they judge and name
 * records. CreateTextParser maps the delimiter to a reader class; the helpers work on a finished
 * record or a text sample and keep no state.
 */
#include "Vmx.Data.TextParser.h"

#include "Vmx.Data.CSVParser.h"
#include "Vmx.Data.TSVParser.h"
#include "Vmx.System.TextBuffers.h"

namespace vmx {

TTextParser::TTextParser(QIODevice *stream, TEncodingPtr encoding)
    : FBuffer(std::make_unique<TBuffer>(stream, std::move(encoding)))
{
}

// Defined here, where TBuffer is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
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
    // An empty array is not blank: it means end of input or a malformed record.
    return values.size() == 1 && values.front().toString().trimmed().isEmpty();
}

bool EndsLinesWithLoneCR(QStringView sample)
{
    return sample.contains(u'\r') && !sample.contains(u'\n');
}

QStringList HeaderNames(const TVariantArray &header)
{
    QStringList names;
    names.reserve(qsizetype(header.size()));
    for (size_t i = 0; i < header.size(); ++i) {
        QString text = header[i].toString();
        if (text.trimmed().isEmpty())
            text = QStringLiteral("Field_%1").arg(i + 1);
        QString name = text;
        // The suffix goes on the original text, not on the last try: the cells a, A, a and an
        // empty one give a, A_1, a_2 and Field_4.
        for (int n = 1; names.contains(name, Qt::CaseInsensitive); ++n)
            name = text + u'_' + QString::number(n);
        names << name;
    }
    return names;
}

} // namespace vmx
