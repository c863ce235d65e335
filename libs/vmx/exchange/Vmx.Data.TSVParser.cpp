/*
 * Splits delimited text into records one character at a time, with a tab as the delimiter its
 * constructor sets. ReadValues runs a small state machine over NextChar and hands a value that
 * begins with a quote to ReadQuoted, which reads ahead and returns everything through PushBack if
 * the value proves not to be quoted. Characters given back outlast the call, so reading ahead
 * across line ends loses no record.
 */
#include "Vmx.Data.TSVParser.h"

#include "Vmx.System.TextBuffers.h"

namespace vmx {

TTSVParser::TTSVParser(QIODevice *stream, TEncodingPtr encoding) : TTextParser(stream, std::move(encoding))
{
    Delimiter = u'\t';
}

bool TTSVParser::NextChar(QChar &c)
{
    if (FPendingAt < FPending.size()) {
        c = FPending.at(FPendingAt++);
        return true;
    }
    return FBuffer->GetChar(c);
}

void TTSVParser::PushBack(const QString &chars)
{
    FPending = chars + FPending.mid(FPendingAt);
    FPendingAt = 0;
}

bool TTSVParser::ReadQuoted(QString &text)
{
    // Every character read, to be given back when the value turns out to be no quoted one.
    QString read;
    QString value;
    QChar c;
    for (;;) {
        if (!NextChar(c)) {
            FNoClosingQuote = true;
            PushBack(read);
            return false;
        }
        if (c != u'"') {
            read += c;
            value += c;
            continue;
        }
        // A quote closes the value only before a delimiter, a line end or the end of the text, so
        // the next character decides.
        QChar after;
        if (!NextChar(after)) {
            text += value;
            return true;
        }
        if (after == u'"') {
            read += QLatin1String("\"\"");
            value += c;
            continue;
        }
        if (after == Delimiter || after == u'\r' || after == u'\n') {
            PushBack(QString(after));
            text += value;
            return true;
        }
        // In "a"b the second quote closes nothing: a"b is given back, and ReadValues puts the
        // opening quote before it.
        read += c;
        read += after;
        PushBack(read);
        return false;
    }
}

void TTSVParser::ReadValues(TVariantArray &values)
{
    values.clear();
    FQuoted.clear();
    FLastError.clear();
    FEof = false;
    enum class TState { Start, AfterTab, InValue } state = TState::Start;
    QString text;
    bool quoted = false;
    const auto finish = [&](TState next) {
        values.emplace_back(std::move(text));
        FQuoted.push_back(quoted);
        text = QString();
        quoted = false;
        state = next;
    };
    QChar c;
    for (;;) {
        if (!NextChar(c)) {
            if (state != TState::Start)
                finish(TState::Start);
            // Set only on running out of characters, so text ending in a line break takes one more
            // call, which gives no values.
            FEof = true;
            return;
        }
        if (c == Delimiter) {
            finish(TState::AfterTab);
        } else if (c == u'\n') {
            if (state != TState::Start)
                finish(TState::Start);
            // An empty line of its own (no CR before it) is no record.
            if (!values.empty())
                return;
        } else if (c == u'\r') {
            // After CR LF the LF ends the record or, with LoneCREndsRecord, is passed over at the
            // start of the next call.
            finish(TState::Start);
            if (LoneCREndsRecord)
                return;
        } else if (c == u'"' && state != TState::InValue && !FNoClosingQuote) {
            quoted = ReadQuoted(text);
            if (!quoted)
                text += c;
            state = TState::InValue;
        } else {
            text += c;
            state = TState::InValue;
        }
    }
}

} // namespace vmx
