#include "Vmx.Data.TSVParser.h"

#include "Vmx.System.TextBuffers.h"

namespace vmx {

TTSVParser::TTSVParser(QIODevice *stream, TEncodingPtr encoding) : TTextParser(stream, std::move(encoding))
{
    Delimiter = u'\t';
}

void TTSVParser::ReadValues(TVariantArray &values)
{
    values.clear();
    FLastError.clear();
    FEof = false;
    enum class TState { Start, AfterTab, InValue } state = TState::Start;
    QString text;
    const auto finish = [&](TState next) {
        values.emplace_back(std::move(text));
        text = QString();
        state = next;
    };
    QChar c;
    for (;;) {
        if (!FBuffer->GetChar(c)) {
            if (state != TState::Start)
                finish(TState::Start);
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
            finish(TState::Start);
            if (LoneCREndsRecord)
                return;
        } else {
            text += c;
            state = TState::InValue;
        }
    }
}

} // namespace vmx
