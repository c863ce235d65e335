#include "Vmx.ClipRows.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.CSVParser.h"
#include "Vmx.Data.DelimitedDetect.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Data.ImportFromJSON.h"
#include "Vmx.Data.TextParser.h"
#include "Vmx.Data.ValueRows.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"

#include <QBuffer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace vmx {

namespace {

// The encoding is judged from the start of the data: a sample decides as well as the whole
// text, which may be hundreds of megabytes.
constexpr qint64 EncodingSampleSize = 1 << 20;
// What the shape of the text is judged by: its first line and the lines after it.
constexpr qint64 ShapeSampleSize = 1 << 16;
constexpr int ShapeSampleRecords = 64;
// A character no text holds: with it as the delimiter, every line is one value.
constexpr QChar NoDelimiter(0xFFFF);

[[noreturn]] void RaiseLine(qint64 line, const QString &message)
{
    throw Exception(QStringLiteral("Line %1: %2").arg(line).arg(message));
}

// A first line that is one word the delimiter would cut: letters, digits and "_" joined by a
// punctuation mark, as order-date or 10.0.0.1 are. Commas, semicolons, tabs and bars separate
// values wherever they stand; the other candidates join words more often than they part
// columns.
bool IsOneWord(QStringView line, QChar delimiter)
{
    if (delimiter == u',' || delimiter == u';' || delimiter == u'\t' || delimiter == u'|')
        return false;
    if (!line.contains(delimiter))
        return false;
    for (const QChar c : line)
        if (c != delimiter && !c.isLetterOrNumber() && c != u'_')
            return false;
    return true;
}

// A header cell as another program may write a name: blanks around it, quoted as SQL quotes
// names.
QString PlainHeaderName(const QString &cell)
{
    const QString name = cell.trimmed();
    if (name.size() >= 2) {
        const QChar open = name.front(), close = name.back();
        if ((open == u'"' && close == u'"') || (open == u'[' && close == u']') || (open == u'`' && close == u'`')
            || (open == u'\'' && close == u'\''))
            return UnquoteIdentifier(name);
    }
    return name;
}

// The target's name a header cell stands for; empty for none.
QString TargetNameOf(const QString &cell, const QStringList &targetNames)
{
    const QString plain = PlainHeaderName(cell);
    for (const QString &target : targetNames)
        if (SameTextAscii(cell, target) || SameTextAscii(plain, target))
            return target;
    return QString();
}

bool AnyNameMatches(const QStringList &names, const QStringList &targetNames)
{
    for (const QString &name : names)
        if (!TargetNameOf(name, targetNames).isEmpty())
            return true;
    return false;
}

// Every cell names a column of the target, no column twice: a line that names the columns.
bool EveryNameMatches(const QStringList &names, const QStringList &targetNames)
{
    QStringList seen;
    for (const QString &name : names) {
        const QString target = TargetNameOf(name, targetNames);
        if (target.isEmpty() || seen.contains(target))
            return false;
        seen << target;
    }
    return !names.isEmpty();
}

struct TTextShape
{
    QChar Delimiter;
    bool LoneCR = false;
};

// How text from another program is cut into values. Detection measures only how regular the
// lines are; a delimiter that would give the data lines more values than a header of one name,
// or cut a one-word header, is found inside values, and the text is one column.
TTextShape DetectShape(QBuffer &stream, const TEncodingPtr &encoding, const QStringList &targetNames)
{
    TTextShape shape;
    stream.seek(0);
    shape.Delimiter = DetectDelimiter(&stream, encoding);
    stream.seek(0);
    QByteArray sampleBytes = stream.read(ShapeSampleSize);
    const bool cut = !stream.atEnd();
    QString sample = encoding->GetString(sampleBytes);
    if (sample.startsWith(QChar(0xFEFF)))
        sample.remove(0, 1);
    shape.LoneCR = EndsLinesWithLoneCR(sample);
    qsizetype firstEnd = sample.indexOf(shape.LoneCR ? u'\r' : u'\n');
    QStringView firstLine = QStringView(sample).left(firstEnd < 0 ? sample.size() : firstEnd);
    if (firstLine.endsWith(u'\r'))
        firstLine.chop(1);
    // The names of the first line cut by a delimiter.
    const auto firstNames = [&](QChar delimiter) {
        QBuffer lines(&sampleBytes);
        lines.open(QIODevice::ReadOnly);
        std::unique_ptr<TTextParser> parser = CreateTextParser(&lines, encoding, delimiter);
        parser->LoneCREndsRecord = shape.LoneCR;
        TVariantArray values;
        parser->ReadValues(values);
        QStringList names;
        for (const Value &value : values)
            names << value.toString();
        return names;
    };
    // A first line that names columns of the target is a header, and the delimiter is the one
    // it names them by, whatever the lines after it look like (they may be too few to measure,
    // or malformed: then the paste says which line).
    const auto headerDelimiter = [&](QChar found) {
        if (targetNames.isEmpty() || (found != NoDelimiter && AnyNameMatches(firstNames(found), targetNames)))
            return found;
        for (const QChar candidate : {QChar(u','), QChar(u';'), QChar(u'\t'), QChar(u'|')}) {
            if (candidate == found || !firstLine.contains(candidate))
                continue;
            const QStringList names = firstNames(candidate);
            if (names.size() > 1 && AnyNameMatches(names, targetNames))
                return candidate;
        }
        return found;
    };
    // A delimiter the text does not hold is detection's way of saying one column; the lines
    // may still be of different lengths.
    if (!cut && !shape.Delimiter.isNull() && !sample.contains(shape.Delimiter))
        shape.Delimiter = QChar();
    if (shape.Delimiter.isNull()) {
        // A single line, or lines of different lengths, give nothing to measure: tab-separated
        // values are what a spreadsheet puts there; else a single line is cut where it reads as
        // comma- (or semicolon-) separated values, as many as the target shows columns or fewer.
        // A line of more is one text with commas in it.
        if (sample.contains(u'\t')) {
            shape.Delimiter = headerDelimiter(u'\t');
            return shape;
        }
        shape.Delimiter = headerDelimiter(NoDelimiter);
        if (shape.Delimiter != NoDelimiter)
            return shape;
        for (const QChar candidate : {QChar(u';'), QChar(u',')}) {
            if (!firstLine.contains(candidate))
                continue;
            QBuffer line(&sampleBytes);
            line.open(QIODevice::ReadOnly);
            std::unique_ptr<TTextParser> parser = CreateTextParser(&line, encoding, candidate);
            parser->LoneCREndsRecord = shape.LoneCR;
            TVariantArray values;
            parser->ReadValues(values);
            if (parser->LastError().isEmpty() && values.size() > 1
                && (targetNames.isEmpty() || values.size() <= size_t(targetNames.size()))) {
                shape.Delimiter = candidate;
                return shape;
            }
        }
        return shape;
    }
    if (IsOneWord(firstLine, shape.Delimiter)) {
        shape.Delimiter = headerDelimiter(NoDelimiter);
        return shape;
    }
    QBuffer lines(&sampleBytes);
    lines.open(QIODevice::ReadOnly);
    std::unique_ptr<TTextParser> parser = CreateTextParser(&lines, encoding, shape.Delimiter);
    parser->LoneCREndsRecord = shape.LoneCR;
    TVariantArray values;
    size_t header = 0;
    size_t widest = 0;
    size_t last = 0;
    for (int reads = 0; reads < ShapeSampleRecords && !parser->Eof(); ++reads) {
        parser->ReadValues(values);
        if (values.empty() || IsBlankRecord(values))
            continue;
        if (header == 0) {
            header = values.size();
            continue;
        }
        widest = std::max(widest, last);
        last = values.size();
    }
    // The last record of a cut sample may be cut itself.
    if (!cut)
        widest = std::max(widest, last);
    // A first line of one value over lines of more: a header of one name over values that hold
    // the delimiter; a first line that names no column of the target is a row that is short.
    if (header == 1 && widest > 1 && (targetNames.isEmpty() || AnyNameMatches({firstLine.trimmed().toString()}, targetNames)))
        shape.Delimiter = NoDelimiter;
    shape.Delimiter = headerDelimiter(shape.Delimiter);
    return shape;
}

// What a placeholder of a form stands for, which the form left out.
enum class TLeftOut { Nothing, Blob, Text };

// Nothing, or what the value is the placeholder of: what it stood for is not there.
TLeftOut AppendValue(TValueRows &rows, const Value &value, bool quoted, TClipForm form, bool tabSeparated)
{
    if (value.isEmpty()) {
        // The program's own forms write NULL so; in text of other programs it is an empty cell,
        // which says nothing: the column's default, or what the user chooses.
        if (form == TClipForm::Text)
            rows.AppendEmpty();
        else
            rows.AppendNull();
        return TLeftOut::Nothing;
    }
    const QString text = value.toString();
    if (form == TClipForm::Text && !quoted) {
        // The placeholders of the program's own plain text; a text of that spelling is
        // written quoted there.
        if (text == u"[BLOB_DATA]")
            return TLeftOut::Blob;
        if (text == u"[INVALID_DATA]")
            return TLeftOut::Text;
    }
    if (tabSeparated) {
        if (text.isEmpty())
            rows.AppendEmpty();
        else
            rows.AppendText(text);
        return TLeftOut::Nothing;
    }
    if (form == TClipForm::Text || quoted) {
        rows.AppendText(text);
        return TLeftOut::Nothing;
    }
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes;
    switch (ClassifyCSVLiteral(text, &integer, &real, &bytes)) {
    case TCSVLiteral::Integer: rows.AppendInteger(integer); break;
    case TCSVLiteral::Real: rows.AppendReal(real); break;
    case TCSVLiteral::Blob: rows.AppendBlob(bytes); break;
    case TCSVLiteral::RawText: rows.AppendRawText(bytes); break;
    case TCSVLiteral::BlobPlaceholder: return TLeftOut::Blob;
    case TCSVLiteral::Text: rows.AppendText(text); break;
    }
    return TLeftOut::Nothing;
}

// Comma-separated text in UTF-8 read record by record as TCSVParser reads it, its values left
// as the bytes they are where they lie in a block of the stream: no character is decoded and
// no text is built for a value that holds no doubled quote, so that the lines of a large file
// cost a look at each byte. A record is read again from its start when a block ends inside it.
class TUtf8Records
{
public:
    // Delimiter: an ASCII character, or -1 where every line is one value.
    TUtf8Records(QIODevice &stream, int delimiter, bool loneCREndsRecord)
        : m_stream(stream), m_delimiter(delimiter), m_loneCR(loneCREndsRecord),
          m_atStart(stream.isSequential() || stream.pos() == 0)
    {
        for (const int c : {delimiter, int('"'), int('\n'), int('\r')})
            if (c >= 0)
                m_endsRun[size_t(c)] = true;
    }

    // The next record, as TTextParser::ReadValues gives it.
    void ReadValues()
    {
        while (!parse())
            fill();
    }
    bool Eof() const { return m_eof; }
    const QString &LastError() const { return m_error ? *m_error : m_noError; }
    size_t Count() const { return m_cells.size(); }
    // A value of no character and no quote: NULL to the comma-separated reader.
    bool IsNull(size_t i) const { return m_cells[i].Null; }
    bool Quoted(size_t i) const { return m_cells[i].Quoted; }
    // The bytes of value I, valid until the next record is read.
    QByteArrayView Cell(size_t i) const
    {
        const TCell &cell = m_cells[i];
        return QByteArrayView((cell.InScratch ? m_scratch.constData() : m_buffer.constData()) + cell.Start, cell.Size);
    }

private:
    struct TCell
    {
        qsizetype Start = 0;
        qsizetype Size = 0;
        bool InScratch = false;
        bool Null = false;
        bool Quoted = false;
    };
    enum class TState { Start, AfterDelimiter, InQuotes, Unquoted, AfterQuote };
    static constexpr qsizetype ReadSize = 1 << 20;

    // Moves what is not read yet to the front and reads on; a record longer than the block
    // doubles it.
    void fill()
    {
        if (m_pos > 0) {
            std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(m_end - m_pos));
            m_end -= m_pos;
            m_pos = 0;
        }
        // A text in memory (a paste) is read at once, without a block larger than itself.
        const qint64 available = m_stream.bytesAvailable();
        const qsizetype wanted = std::max(available > 0 ? qsizetype(std::min<qint64>(ReadSize, available)) : ReadSize, m_end);
        if (m_buffer.size() < m_end + wanted)
            m_buffer.resize(m_end + wanted);
        const qint64 n = m_stream.read(m_buffer.data() + m_end, wanted);
        if (n <= 0) {
            m_streamEnded = true;
            return;
        }
        m_end += n;
        if (m_atStart)
            skipByteOrderMark();
    }

    // A byte-order mark at the very start of the text is no character of it, even when a slow
    // device gives its three bytes in more than one read.
    void skipByteOrderMark()
    {
        m_atStart = false;
        static constexpr char Mark[] = "\xEF\xBB\xBF";
        while (m_end < 3 && std::memcmp(m_buffer.constData(), Mark, size_t(m_end)) == 0) {
            if (m_buffer.size() < 3)
                m_buffer.resize(3);
            const qint64 more = m_stream.read(m_buffer.data() + m_end, 3 - m_end);
            if (more <= 0)
                return;
            m_end += more;
        }
        if (m_end >= 3 && std::memcmp(m_buffer.constData(), Mark, 3) == 0)
            m_pos = 3;
    }

    // The value being read takes N bytes from From on: where they follow its bytes it grows in
    // place, else (a doubled quote left out) it goes on in the scratch.
    void take(TCell &cell, qsizetype from, qsizetype n)
    {
        if (!cell.InScratch) {
            if (cell.Size == 0) {
                cell.Start = from;
                cell.Size = n;
                return;
            }
            if (cell.Start + cell.Size == from) {
                cell.Size += n;
                return;
            }
            const qsizetype at = m_scratch.size();
            m_scratch.append(m_buffer.constData() + cell.Start, cell.Size);
            cell.Start = at;
            cell.InScratch = true;
        }
        m_scratch.append(m_buffer.constData() + from, n);
        cell.Size += n;
    }

    // False where the bytes read end inside the record and the stream holds more.
    bool parse()
    {
        m_cells.clear();
        m_scratch.resize(0);
        m_error = nullptr;
        m_eof = false;
        const char *const bytes = m_buffer.constData();
        const qsizetype end = m_end;
        qsizetype i = m_pos;
        TState state = TState::Start;
        TCell cell;
        const auto finish = [&] {
            cell.Null = state == TState::Start || state == TState::AfterDelimiter;
            cell.Quoted = state == TState::InQuotes || state == TState::AfterQuote;
            m_cells.push_back(cell);
            cell = TCell();
        };
        for (;;) {
            if (state != TState::AfterQuote) {
                qsizetype run = i;
                if (state == TState::InQuotes) {
                    const void *quote = i < end ? std::memchr(bytes + i, '"', size_t(end - i)) : nullptr;
                    run = quote ? static_cast<const char *>(quote) - bytes : end;
                } else {
                    while (run < end && !m_endsRun[uchar(bytes[run])])
                        ++run;
                }
                if (run > i) {
                    take(cell, i, run - i);
                    i = run;
                    if (state != TState::InQuotes)
                        state = TState::Unquoted;
                    continue;
                }
            }
            if (i >= end) {
                if (!m_streamEnded)
                    return false;
                m_eof = true;
                break;
            }
            const char c = bytes[i++];
            if (state == TState::InQuotes) {
                state = TState::AfterQuote;
                continue;
            }
            if (c == '\n' || (c == '\r' && m_loneCR)) {
                if (state != TState::Start || m_cells.empty())
                    finish();
                state = TState::Start;
                break;
            }
            if (c == '\r') {
                if (state != TState::Start || m_cells.empty())
                    finish();
                state = TState::Start;
                continue;
            }
            if (int(uchar(c)) == m_delimiter) {
                finish();
                state = TState::AfterDelimiter;
                continue;
            }
            if (c == '"') {
                switch (state) {
                case TState::Start:
                case TState::AfterDelimiter:
                    cell = TCell();
                    state = TState::InQuotes;
                    break;
                case TState::AfterQuote: // a doubled quote inside quotes
                    take(cell, i - 1, 1);
                    state = TState::InQuotes;
                    break;
                default:
                    m_error = &UnexpectedQuoteError();
                    break;
                }
                continue;
            }
            if (state == TState::AfterQuote) {
                if (c != ' ' && c != '\t')
                    m_error = &UnexpectedQuoteError();
                continue;
            }
            take(cell, i - 1, 1);
            state = TState::Unquoted;
        }
        if (state == TState::InQuotes && !m_error)
            m_error = &UnclosedQuoteError();
        if (state != TState::Start)
            finish();
        if (m_error)
            m_cells.clear();
        m_pos = i;
        return true;
    }

    QIODevice &m_stream;
    int m_delimiter;
    bool m_loneCR;
    bool m_atStart;
    bool m_endsRun[256] = {};
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_streamEnded = false;
    bool m_eof = false;
    std::vector<TCell> m_cells;
    QByteArray m_scratch;
    const QString *m_error = nullptr;
    const QString m_noError;
};

// Whether a value read as bytes is blank as a line of blanks is.
bool IsBlankUtf8(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x80)
            return Utf8CellText(bytes).trimmed().isEmpty();
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    }
    return true;
}

} // namespace

// The reading of delimited text, resumable: each Read goes on where the last one stopped, so
// that a file is read a batch of rows at a time. The column readings and the names are the
// reader's, over every row read so far; each batch's rows get them.
class TDelimitedRowsReader::TState
{
public:
    TState(TClipForm form, QIODevice &stream, const TEncodingPtr &encoding, const TTextShape &shape,
           const QStringList &targetNames, const std::function<void()> &step)
        : form(form), targetNames(targetNames), step(step), tabSeparated(shape.Delimiter == u'\t')
    {
        // UTF-8 text of other programs cut by an ASCII character (the tab aside, whose reader
        // has rules of its own), or by none, is read by its bytes.
        const char16_t delimiter = shape.Delimiter.unicode();
        if (form == TClipForm::Text && encoding->CodePage() == 65001 && encoding != TEncoding::UTF8KeepingBytes()
            && !tabSeparated && (delimiter < 0x80 || shape.Delimiter == NoDelimiter)) {
            utf8 = std::make_unique<TUtf8Records>(stream, delimiter < 0x80 ? int(delimiter) : -1, shape.LoneCR);
        } else {
            parser = CreateTextParser(&stream, encoding, shape.Delimiter);
            parser->LoneCREndsRecord = shape.LoneCR;
        }
        blankLinesAreRows = form != TClipForm::Text;
        if (!next()) {
            ended = true;
            return;
        }
        blankLines = 0;
        if (utf8) {
            for (size_t i = 0; i < utf8->Count(); ++i)
                values.push_back(utf8->IsNull(i) ? Value::null() : Value(Utf8CellText(utf8->Cell(i))));
        }
        names = HeaderNames(values);
        // Text of other programs: whether its first line is a header is the user's to say, as a
        // header over columns of text cannot be told from a row. It is one to begin with only
        // where each of its cells names a column of the target; otherwise it is a row, paired
        // with the columns the target shows by position, and lines of more values add columns.
        const bool text = form == TClipForm::Text && !targetNames.isEmpty();
        namesColumns = text && EveryNameMatches(names, targetNames);
        firstIsData = text && !namesColumns;
        if (firstIsData) {
            names = positionalNames(names.size());
        } else if (form == TClipForm::Text) {
            // Names written with blanks around them or quoted name the target's columns.
            for (QString &name : names)
                if (const QString target = TargetNameOf(name, targetNames); !target.isEmpty() && !names.contains(target))
                    name = target;
        }
        // How the texts of each column read as numbers; the first row apart, as it may be a header.
        readsNumbers = form == TClipForm::Text;
        if (readsNumbers) {
            columnReadings.assign(size_t(names.size()), DotReading | CommaReading);
            firstRowReadings.assign(size_t(names.size()), DotReading | CommaReading);
        }
        firstIsRow = firstIsData || namesColumns;
        blankLinesAreRows = blankLinesAreRows || names.size() == 1;
        firstPending = firstIsRow;
    }

    bool Read(TValueRows &rows, qint64 maxRows)
    {
        rows.Names = names;
        if (form == TClipForm::Text)
            rows.ShortRowCells = TValueRows::TKind::Empty;
        const qint64 start = rows.RowCount();
        if (firstPending) {
            firstPending = false;
            inFirstRow = true;
            append(rows, line);
            inFirstRow = false;
        }
        while (rows.RowCount() - start < maxRows && !ended) {
            if (!next()) {
                ended = true;
                break;
            }
            if (blankLinesAreRows && utf8) {
                for (; blankLines > 0; --blankLines)
                    appendBlankUtf8(rows, line - blankLines);
            } else if (blankLinesAreRows) {
                const TVariantArray record = std::exchange(values, {});
                for (; blankLines > 0; --blankLines) {
                    values.assign(1, tabSeparated ? Value(QString()) : Value::null());
                    append(rows, line - blankLines);
                }
                values = record;
            }
            blankLines = 0;
            append(rows, line);
        }
        rows.ColumnReadings = columnReadings;
        rows.FirstRowReadings = firstRowReadings;
        rowsRead += rows.RowCount() - start;
        rows.FirstRowMayBeHeader = firstIsRow && rowsRead > 1;
        rows.FirstRowLooksLikeHeader = namesColumns;
        return rows.RowCount() > start;
    }

    const QStringList &Names() const { return names; }

private:
    QStringList positionalNames(qsizetype count) const
    {
        QStringList out;
        for (qsizetype i = 0; i < count; ++i)
            out << (i < targetNames.size() ? targetNames.at(i) : QStringLiteral("Field_%1").arg(i + 1));
        return out;
    }

    // The next record that is not an empty line (or is one that is a row); false at the end.
    bool next()
    {
        while (utf8 ? !utf8->Eof() : !parser->Eof()) {
            if (step)
                step();
            ++line;
            if (utf8) {
                utf8->ReadValues();
                if (!utf8->LastError().isEmpty())
                    RaiseLine(line, utf8->LastError());
                if (utf8->Count() == 0)
                    continue;
                if (utf8->Count() > 1 || (!utf8->IsNull(0) && !IsBlankUtf8(utf8->Cell(0))))
                    return true;
                ++blankLines;
                continue;
            }
            parser->ReadValues(values);
            // Also on the last line: a record that ends the text is no less a record.
            if (!parser->LastError().isEmpty())
                RaiseLine(line, parser->LastError());
            if (values.empty())
                continue;
            if (!IsBlankRecord(values) || (blankLinesAreRows && form != TClipForm::Text))
                return true;
            ++blankLines;
        }
        return false;
    }

    void noteReadings(size_t column, quint8 readings)
    {
        if (inFirstRow)
            firstRowReadings[column] = readings;
        else
            columnReadings[column] &= readings;
    }

    void noteReadings(size_t column, const Value &value)
    {
        if (!readsNumbers || value.isEmpty())
            return;
        const QString cell = value.toString();
        if (!cell.isEmpty())
            noteReadings(column, NumberReadings(cell));
    }

    // A record of Count values: more than the columns add columns where the first line is a
    // row, and are refused under a header.
    void widenFor(TValueRows &rows, size_t count, qint64 recordLine)
    {
        if (count <= size_t(names.size()))
            return;
        if (!firstIsData)
            RaiseLine(recordLine, QStringLiteral("the line holds %1 values, more than the %2 columns of the first line")
                                      .arg(count)
                                      .arg(names.size()));
        names = positionalNames(qsizetype(count));
        rows.Widen(names);
        columnReadings.resize(size_t(names.size()), DotReading | CommaReading);
        firstRowReadings.resize(size_t(names.size()), DotReading | CommaReading);
    }

    [[noreturn]] void raiseLeftOut(TLeftOut leftOut, size_t column, qint64 recordLine) const
    {
        if (leftOut == TLeftOut::Blob)
            RaiseLine(recordLine, QStringLiteral("column %1 holds a BLOB whose bytes the copied text does not carry")
                                      .arg(names.at(qsizetype(column))));
        RaiseLine(recordLine, QStringLiteral("column %1 holds a text with a tab, a line break or a character "
                                             "that the copied text does not carry")
                                  .arg(names.at(qsizetype(column))));
    }

    void append(TValueRows &rows, qint64 recordLine)
    {
        if (utf8) {
            appendUtf8(rows, recordLine);
            return;
        }
        widenFor(rows, values.size(), recordLine);
        rows.NoteLine(recordLine);
        for (size_t i = 0; i < values.size(); ++i) {
            noteReadings(i, values[i]);
            const TLeftOut leftOut = AppendValue(rows, values[i], parser->Quoted(i), form, tabSeparated);
            if (leftOut != TLeftOut::Nothing)
                raiseLeftOut(leftOut, i, recordLine);
        }
        rows.EndRow();
    }

    // The record the bytes reader holds, as AppendValue takes text of other programs: NULL is
    // an empty cell, a placeholder left unquoted is refused, every other value is text.
    void appendUtf8(TValueRows &rows, qint64 recordLine)
    {
        const size_t count = utf8->Count();
        widenFor(rows, count, recordLine);
        rows.NoteLine(recordLine);
        for (size_t i = 0; i < count; ++i) {
            if (utf8->IsNull(i)) {
                rows.AppendEmpty();
                continue;
            }
            const QByteArrayView bytes = utf8->Cell(i);
            if (!bytes.isEmpty())
                noteReadings(i, NumberReadings(bytes));
            if (!utf8->Quoted(i)) {
                if (bytes == QByteArrayView("[BLOB_DATA]"))
                    raiseLeftOut(TLeftOut::Blob, i, recordLine);
                if (bytes == QByteArrayView("[INVALID_DATA]"))
                    raiseLeftOut(TLeftOut::Text, i, recordLine);
            }
            rows.AppendUtf8Text(bytes);
        }
        rows.EndRow();
    }

    // An empty line that is a row (text of one column): one empty cell.
    void appendBlankUtf8(TValueRows &rows, qint64 recordLine)
    {
        rows.NoteLine(recordLine);
        rows.AppendEmpty();
        rows.EndRow();
    }

    TClipForm form;
    QStringList targetNames;
    std::function<void()> step;
    std::unique_ptr<TTextParser> parser;
    // In place of the parser, for UTF-8 text read by its bytes.
    std::unique_ptr<TUtf8Records> utf8;
    bool tabSeparated;
    qint64 line = 0;
    TVariantArray values;
    // Empty lines passed over, and whether they are rows: the program's own forms write a line
    // for every row, and a row of one NULL is an empty line; in text of one column an empty
    // line is an empty cell. Empty lines at the end of the text are no rows of other programs.
    qint64 blankLines = 0;
    bool blankLinesAreRows = false;
    QStringList names;
    bool namesColumns = false;
    bool firstIsData = false;
    bool firstIsRow = false;
    bool firstPending = false;
    bool readsNumbers = false;
    bool inFirstRow = false;
    bool ended = false;
    qint64 rowsRead = 0;
    std::vector<quint8> columnReadings;
    std::vector<quint8> firstRowReadings;
};

TDelimitedRowsReader::TDelimitedRowsReader(QIODevice &stream, const QStringList &targetNames,
                                           const std::function<void()> &step)
{
    // The shape is judged from the start of the text, as a paste judges the whole.
    const qint64 at = stream.pos();
    const QByteArray sample = stream.read(EncodingSampleSize);
    stream.seek(at);
    const TEncodingPtr encoding = GetBytesEncoding(sample.constData(), sample.size());
    QByteArray shapeBytes = sample;
    QBuffer shapeStream(&shapeBytes);
    shapeStream.open(QIODevice::ReadOnly);
    const TTextShape shape = DetectShape(shapeStream, encoding, targetNames);
    m_state = std::make_unique<TState>(TClipForm::Text, stream, encoding, shape, targetNames, step);
}

TDelimitedRowsReader::~TDelimitedRowsReader() = default;

bool TDelimitedRowsReader::Read(TValueRows &rows, qint64 maxRows)
{
    return m_state->Read(rows, maxRows);
}

const QStringList &TDelimitedRowsReader::Names() const
{
    return m_state->Names();
}

namespace {

void ReadDelimitedRows(TClipForm form, const QByteArray &bytes, const QStringList &targetNames, TValueRows &rows,
                       const std::function<void()> &step)
{
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    const TEncodingPtr encoding =
        GetBytesEncoding(bytes.constData(), std::min<qint64>(bytes.size(), EncodingSampleSize));
    // The program's own forms are comma-separated, with CR LF after each line.
    const TTextShape shape = form == TClipForm::Text ? DetectShape(stream, encoding, targetNames) : TTextShape{u',', false};
    stream.seek(0);
    TDelimitedRowsReader::TState reader(form, stream, encoding, shape, targetNames, step);
    reader.Read(rows, std::numeric_limits<qint64>::max());
}

// Runs of digits and the separators between them: 1.234,5 is {1, 3, 1} with {'.', ','}.
struct TDigitRuns
{
    static constexpr size_t MaxSeparators = 32;
    // Only the first Count are set.
    qsizetype Digits[MaxSeparators + 1];
    char16_t Separators[MaxSeparators];
    size_t Count = 0; // of digit runs

    char16_t LastSeparator() const { return Separators[Count - 2]; }
};

// The character at I of a text given as UTF-16 or as UTF-8 (whose bytes outside ASCII are no
// digit, sign, separator or exponent in either).
inline char16_t UnitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}
inline char16_t UnitAt(QByteArrayView text, qsizetype i)
{
    return char16_t(uchar(text[i]));
}

// Thousands in groups of three after a first group of one to three digits that does not start
// with 0, joined by Group; after the last group, Decimal and the fraction may follow.
template <class TText>
bool IsGroupedNumber(const TDigitRuns &runs, TText text, qsizetype firstDigit, char16_t group, char16_t decimal)
{
    const size_t count = runs.Count;
    if (count < 2)
        return false;
    size_t groups = count;
    if (runs.LastSeparator() == decimal) {
        groups = count - 1;
        if (runs.Digits[count - 1] < 1)
            return false;
    }
    if (groups < 2 || runs.Digits[0] < 1 || runs.Digits[0] > 3 || UnitAt(text, firstDigit) == u'0')
        return false;
    for (size_t i = 0; i + 1 < groups; ++i)
        if (runs.Separators[i] != group)
            return false;
    for (size_t i = 1; i < groups; ++i)
        if (runs.Digits[i] != 3)
            return false;
    return true;
}

template <class TText>
quint8 ReadingsOf(TText text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto at = [&text](qsizetype k) { return UnitAt(text, k); };
    if (i < n && (at(i) == u'+' || at(i) == u'-'))
        ++i;
    const qsizetype firstDigit = i;
    TDigitRuns runs;
    for (;;) {
        const qsizetype start = i;
        while (i < n && at(i) >= u'0' && at(i) <= u'9')
            ++i;
        runs.Digits[runs.Count++] = i - start;
        if (i < n && (at(i) == u',' || at(i) == u'.') && runs.Count <= TDigitRuns::MaxSeparators) {
            runs.Separators[runs.Count - 1] = at(i++);
            continue;
        }
        break;
    }
    const size_t count = runs.Count;
    if (i < n) {
        // Only a number as SQLite writes it has more: an exponent.
        if (count > 2 || (count == 2 && runs.Separators[0] != u'.') || runs.Digits[count - 1] < 1
            || (at(i) != u'e' && at(i) != u'E'))
            return NoNumberReading;
        ++i;
        if (i < n && (at(i) == u'+' || at(i) == u'-'))
            ++i;
        const qsizetype start = i;
        while (i < n && at(i) >= u'0' && at(i) <= u'9')
            ++i;
        return i == n && i > start ? DotReading : NoNumberReading;
    }
    if (count == 1)
        return runs.Digits[0] > 0 ? DotReading | CommaReading : NoNumberReading;
    quint8 readings = NoNumberReading;
    if (count == 2 && runs.Digits[1] > 0) {
        // 1.5 or .5; 1,5.
        if (runs.Separators[0] == u'.')
            readings |= DotReading;
        else if (runs.Digits[0] > 0)
            readings |= CommaReading;
    }
    if (IsGroupedNumber(runs, text, firstDigit, u',', u'.'))
        readings |= DotReading;
    if (IsGroupedNumber(runs, text, firstDigit, u'.', u','))
        readings |= CommaReading;
    return readings;
}

} // namespace

quint8 NumberReadings(QStringView text)
{
    return ReadingsOf(text);
}

quint8 NumberReadings(QByteArrayView utf8)
{
    return ReadingsOf(utf8);
}

quint8 ColumnReading(quint8 readings)
{
    // Both readings left: nothing in the column tells 1,000 from 1.000. Whole numbers without
    // separators read the same either way; the rest is kept as the text it is.
    if (readings == (DotReading | CommaReading))
        return NoNumberReading;
    return readings;
}

QString NumberTextForSQLite(const QString &text, quint8 reading)
{
    QString out = text;
    if (reading == DotReading) {
        out.remove(u',');
    } else if (reading == CommaReading) {
        out.remove(u'.');
        out.replace(u',', u'.');
    }
    return out;
}

void ReadClipRows(TClipForm form, const QByteArray &bytes, const QStringList &targetNames, TValueRows &rows,
                  const std::function<void()> &step)
{
    if (form == TClipForm::JSONDataset)
        ImportJSONRows(bytes, rows, step);
    else
        ReadDelimitedRows(form, bytes, targetNames, rows, step);
}

} // namespace vmx
