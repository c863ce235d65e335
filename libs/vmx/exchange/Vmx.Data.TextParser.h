#pragma once
// Delimited text read record by record: the base of the comma- and tab-separated readers, so
// that detection and import can take either by its class and set the delimiter afterwards.
#include "Vmx.Data.Value.h"
#include "Vmx.System.Encoding.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QIODevice;

namespace vmx {

class TBuffer;

// One record: a value per column, Null for a CSV value that had neither characters nor quotes.
using TVariantArray = std::vector<Value>;

class TTextParser
{
public:
    // Reads the stream from where it stands, decoding it in Encoding (a byte-order mark of that
    // encoding at the very start is skipped). Neither the stream nor the encoding is owned.
    TTextParser(QIODevice *stream, TEncodingPtr encoding);
    virtual ~TTextParser();
    TTextParser(const TTextParser &) = delete;
    TTextParser &operator=(const TTextParser &) = delete;

    // The next record in Values (rebuilt on every call). An empty array means no record: either
    // the input is exhausted (Eof) or the record was malformed (LastError says why).
    virtual void ReadValues(TVariantArray &values) = 0;

    QChar Delimiter = u',';
    // Text whose lines end in a lone CR (and nowhere in LF) sets this: a CR outside quotes then
    // ends the record as LF does, rather than separating two values of one record.
    bool LoneCREndsRecord = false;
    bool Eof() const { return FEof; }
    const QString &LastError() const { return FLastError; }
    // Whether value i of the last record was enclosed in quotes: "1" is a text where 1 is
    // whatever its reader makes of it. Always false for text without quoting.
    bool Quoted(size_t i) const { return i < FQuoted.size() && FQuoted[i]; }

protected:
    std::unique_ptr<TBuffer> FBuffer;
    bool FEof = false;
    QString FLastError;
    std::vector<bool> FQuoted;
};

using TTextParserClass = std::unique_ptr<TTextParser> (*)(QIODevice *stream, TEncodingPtr encoding);

template <class P>
std::unique_ptr<TTextParser> MakeTextParser(QIODevice *stream, TEncodingPtr encoding)
{
    return std::make_unique<P>(stream, std::move(encoding));
}

// The reader the delimiter calls for: tab-separated text has no quoting, any other has.
// The parser's Delimiter is set to the one given.
std::unique_ptr<TTextParser> CreateTextParser(QIODevice *stream, TEncodingPtr encoding, QChar delimiter);

// A record of one value that is blank after trimming: an empty line.
bool IsBlankRecord(const TVariantArray &values);

// Whether the lines of a text (a sample of its start) end in a lone CR: it holds CR and no LF.
bool EndsLinesWithLoneCR(QStringView sample);

// Column names from a header record: an empty cell is named by its position ("Field_<i>"),
// and a name used already (in any letter case) gets "_1", "_2", ... until it is free.
QStringList HeaderNames(const TVariantArray &header);

} // namespace vmx
