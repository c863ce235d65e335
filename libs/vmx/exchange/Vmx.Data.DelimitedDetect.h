#pragma once
// Guessing the layout of delimited text before it is loaded: which character separates the
// values, and which one separates the decimals of its numbers. Both parse a sample with the
// readers of the text and measure what comes out.
#include "Vmx.System.Encoding.h"

#include <QChar>

class QIODevice;

namespace vmx {

// The delimiter whose records have the most regular, and largest, value counts; the zero
// character when there is no encoding, no text, or no candidate qualifies (a single line gives
// nothing to measure). Reads at most 200000 bytes from the stream's position on.
QChar DetectDelimiter(QIODevice *stream, TEncodingPtr encoding);

// "." or ",": the separator that more of the numbers in the text read with (at most 1000000
// bytes and 256 records from the stream's position); "," when the votes are even. A comma
// delimiter leaves only "." possible.
QChar DetectDecimalSeparator(QIODevice *stream, TEncodingPtr encoding, QChar delimiter, bool hasHeader);

} // namespace vmx
