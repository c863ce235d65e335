#include "Vmx.Data.DelimitedDetect.h"

#include "Vmx.Data.CSVParser.h"
#include "Vmx.Data.TSVParser.h"
#include "Vmx.Data.Tools.h"

#include <QBuffer>
#include <QIODevice>

#include <climits>

namespace vmx {

namespace {

constexpr qint64 DelimiterSampleSize = 200000;
constexpr qint64 DecimalSampleSize = 1000000;
constexpr int MaxSampleReads = 256;
constexpr int UTF8CodePage = 65001;

// Where a UTF-8 text cut after `size` bytes ends on a whole character: before a lead byte
// whose sequence the cut left incomplete.
qsizetype WholeUTF8Prefix(const QByteArray &bytes)
{
    qsizetype lead = bytes.size();
    int continuation = 0;
    while (lead > 0 && continuation < 4 && (quint8(bytes.at(lead - 1)) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return bytes.size();
    const quint8 first = quint8(bytes.at(lead - 1));
    const int length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return continuation + 1 >= length ? bytes.size() : lead - 1;
}

// Line ends in the bytes, counting CR LF once; the bytes of a line end are the same in every
// encoding the readers take but UTF-16, where they are counted twice at most.
int CountLineEnds(const QByteArray &bytes, int enough)
{
    int count = 0;
    for (qsizetype i = 0; i < bytes.size() && count < enough; ++i)
        if (bytes.at(i) == '\n' || (bytes.at(i) == '\r' && (i + 1 >= bytes.size() || bytes.at(i + 1) != '\n')))
            ++count;
    return count;
}

// At most `limit` bytes from the stream, or more while they hold fewer than three line ends:
// a first line longer than the sample would leave nothing to measure. A full sample of UTF-8
// is cut back so that the readers never see a broken line or character: after its last line
// end, or, with none, after its last whole character.
QByteArray ReadSample(QIODevice *stream, qint64 limit, const TEncoding &encoding)
{
    QByteArray bytes = stream->read(limit);
    while (!stream->atEnd() && CountLineEnds(bytes, 3) < 3) {
        const QByteArray more = stream->read(limit);
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (stream->atEnd() || encoding.CodePage() != UTF8CodePage)
        return bytes;
    qsizetype end = bytes.size();
    while (end > 0 && bytes.at(end - 1) != '\r' && bytes.at(end - 1) != '\n')
        --end;
    bytes.truncate(end > 0 ? end : WholeUTF8Prefix(bytes));
    return bytes;
}

// One record of the sample; a read that fails counts as an empty record.
void ReadSampleRecord(TTextParser &parser, TVariantArray &values)
{
    try {
        parser.ReadValues(values);
    } catch (const std::exception &) {
        values.clear();
    }
}

// The smallest value count among the measured records; -1 when the candidate does not qualify.
// Whole: the sample is the whole text, whose last record is as long as it was written: it is
// measured too where records before it were.
int ScoreDelimiter(QBuffer &sample, const TEncodingPtr &encoding, TTextParserClass parserClass, QChar delimiter,
                   bool loneCR, bool whole)
{
    try {
        sample.seek(0);
        std::unique_ptr<TTextParser> parser = parserClass(&sample, encoding);
        parser->Delimiter = delimiter;
        parser->LoneCREndsRecord = loneCR;
        int min = INT_MAX;
        int max = 0;
        TVariantArray previous;
        TVariantArray values;
        for (int reads = 0; reads < MaxSampleReads;) {
            ++reads;
            ReadSampleRecord(*parser, values);
            if (values.empty())
                break;
            if (IsBlankRecord(values))
                continue;
            // The record before is measured only now: the last one read may be cut short by
            // the end of the sample.
            if (!previous.empty()) {
                min = std::min(min, int(previous.size()));
                max = std::max(max, int(previous.size()));
            }
            previous.swap(values);
        }
        // A single line alone has nothing to be measured against.
        if (whole && !previous.empty() && max > 0) {
            min = std::min(min, int(previous.size()));
            max = std::max(max, int(previous.size()));
        }
        if (max >= min && min >= max / 2)
            return min;
    } catch (const std::exception &) {
    }
    return -1;
}

} // namespace

QChar DetectDelimiter(QIODevice *stream, TEncodingPtr encoding)
{
    if (!encoding || !stream)
        return QChar();
    QByteArray bytes = ReadSample(stream, DelimiterSampleSize, *encoding);
    if (bytes.isEmpty())
        return QChar();
    const bool whole = stream->atEnd();
    const QString text = encoding->GetString(bytes);
    QBuffer sample(&bytes);
    sample.open(QIODevice::ReadOnly);

    struct TCandidate
    {
        QChar delimiter;
        TTextParserClass parserClass;
    };
    std::vector<TCandidate> candidates = {{u',', MakeTextParser<TCSVParser>},
                                          {u';', MakeTextParser<TCSVParser>},
                                          {u'\t', MakeTextParser<TTSVParser>}};
    for (const QChar c : QStringLiteral("!#$%&()*+-./:<=>?@[\\]{|}~"))
        if (text.contains(c))
            candidates.push_back({c, MakeTextParser<TCSVParser>});

    int best = 0;
    QChar result;
    for (const TCandidate &candidate : candidates) {
        const int score =
            ScoreDelimiter(sample, encoding, candidate.parserClass, candidate.delimiter, EndsLinesWithLoneCR(text), whole);
        if (score > best) {
            best = score;
            result = candidate.delimiter;
        }
    }
    return result;
}

QChar DetectDecimalSeparator(QIODevice *stream, TEncodingPtr encoding, QChar delimiter, bool hasHeader)
{
    if (delimiter == u',')
        return u'.';
    const TFormatSettings commaSettings{u',', u'.'};
    const TFormatSettings dotSettings{u'.', u','};
    int commaVotes = 0;
    int dotVotes = 0;
    if (encoding && stream) {
        QByteArray bytes = ReadSample(stream, DecimalSampleSize, *encoding);
        QBuffer sample(&bytes);
        sample.open(QIODevice::ReadOnly);
        try {
            std::unique_ptr<TTextParser> parser = CreateTextParser(&sample, encoding, delimiter);
            parser->LoneCREndsRecord = EndsLinesWithLoneCR(encoding->GetString(bytes));
            TVariantArray values;
            if (hasHeader)
                ReadSampleRecord(*parser, values);
            for (int reads = 0; reads < MaxSampleReads;) {
                ++reads;
                ReadSampleRecord(*parser, values);
                if (values.empty())
                    break;
                if (IsBlankRecord(values))
                    continue;
                for (const Value &value : values) {
                    const QString s = value.toString().trimmed();
                    const qsizetype dot = s.indexOf(u'.');
                    const qsizetype comma = s.indexOf(u',');
                    double number = 0;
                    if (dot >= 0 && comma >= 0) {
                        if (dot < comma && TryTextToFloat(s, number, commaSettings))
                            ++commaVotes;
                        else if (comma < dot && TryTextToFloat(s, number, dotSettings))
                            ++dotVotes;
                    } else if (comma >= 0) {
                        if (TryTextToFloat(s, number, commaSettings))
                            ++commaVotes;
                    } else if (dot >= 0) {
                        if (TryTextToFloat(s, number, dotSettings))
                            ++dotVotes;
                    }
                }
            }
        } catch (const std::exception &) {
            // The votes so far decide.
        }
    }
    return dotVotes > commaVotes ? QChar(u'.') : QChar(u',');
}

} // namespace vmx
