#include "Vmx.Data.CSVParser.h"

#include "Vmx.System.TextBuffers.h"

namespace vmx {

const QString &UnexpectedQuoteError()
{
    static const QString text = QStringLiteral("CSV parser error: unexpected double-quote character.");
    return text;
}

const QString &UnclosedQuoteError()
{
    static const QString text = QStringLiteral("CSV parser error: a quoted value is not closed before the end of the text.");
    return text;
}

namespace {

// Start: nothing read for the value, at the start of the record or right after a CR.
enum class TCSVState { Start, AfterDelimiter, InQuotes, Unquoted, AfterQuote };

// The characters that end a value outside quotes or open one.
inline bool EndsUnquotedRun(QChar c, QChar delimiter)
{
    return c == delimiter || c == u'"' || c == u'\n' || c == u'\r';
}

} // namespace

void TCSVParser::ReadValues(TVariantArray &values)
{
    values.clear();
    FQuoted.clear();
    FLastError.clear();
    FEof = false;
    QString text;
    QString error;
    TCSVState state = TCSVState::Start;
    // A value of no character and no quote is NULL; a quoted empty one is an empty string.
    const auto finish = [&] {
        if (state == TCSVState::Start || state == TCSVState::AfterDelimiter)
            values.emplace_back(Value::null());
        else
            values.emplace_back(std::move(text));
        FQuoted.push_back(state == TCSVState::InQuotes || state == TCSVState::AfterQuote);
        text = QString();
    };
    QChar c;
    for (;;) {
        // Characters that neither end a value nor change the state are taken as one run:
        // values are mostly made of them.
        if (state != TCSVState::AfterQuote) {
            const QStringView pending = FBuffer->Pending();
            qsizetype run = 0;
            if (state == TCSVState::InQuotes) {
                run = pending.indexOf(u'"');
                if (run < 0)
                    run = pending.size();
            } else {
                while (run < pending.size() && !EndsUnquotedRun(pending[run], Delimiter))
                    ++run;
            }
            if (run > 0) {
                text += pending.first(run);
                FBuffer->Skip(run);
                if (state != TCSVState::InQuotes)
                    state = TCSVState::Unquoted;
                continue;
            }
        }
        if (!FBuffer->GetChar(c)) {
            FEof = true;
            break;
        }
        const char16_t ch = c.unicode();
        if (state == TCSVState::InQuotes) {
            if (ch == u'"')
                state = TCSVState::AfterQuote;
            else
                text += c;
            continue;
        }
        if (ch == u'\n' || (ch == u'\r' && LoneCREndsRecord)) {
            if (state != TCSVState::Start || values.empty())
                finish();
            state = TCSVState::Start;
            break;
        }
        if (ch == u'\r') {
            if (state != TCSVState::Start || values.empty())
                finish();
            state = TCSVState::Start;
            continue;
        }
        if (c == Delimiter) {
            finish();
            state = TCSVState::AfterDelimiter;
            continue;
        }
        if (ch == u'"') {
            switch (state) {
            case TCSVState::Start:
            case TCSVState::AfterDelimiter:
                text.clear();
                state = TCSVState::InQuotes;
                break;
            case TCSVState::AfterQuote: // a doubled quote inside quotes
                text += c;
                state = TCSVState::InQuotes;
                break;
            default:
                error = UnexpectedQuoteError();
                break;
            }
            continue;
        }
        if (state == TCSVState::AfterQuote) {
            // Blanks may pad a quoted value up to its delimiter; anything else there would be
            // lost without a word, so the record is refused instead.
            if (ch != u' ' && ch != u'\t')
                error = UnexpectedQuoteError();
            continue;
        }
        text += c;
        state = TCSVState::Unquoted;
    }
    // A quote opened and never closed would take the rest of the text into one value.
    if (state == TCSVState::InQuotes && error.isEmpty())
        error = UnclosedQuoteError();
    if (state != TCSVState::Start)
        finish();
    if (!error.isEmpty()) {
        values.clear();
        FLastError = error;
    }
}

} // namespace vmx
