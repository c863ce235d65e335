#pragma once
// Rows of values as SQLite stores them (integer, real, text, BLOB, NULL), read once from a
// clipboard form and walked once by the paste. Values lie one after the other in large blocks:
// no object per value, so a million rows take about the room of their text.
#include "Vmx.Data.Value.h"

#include <QByteArray>
#include <QStringList>

#include <utility>
#include <vector>

namespace vmx {

// The characters of a value read as UTF-8, as AppendUtf8Text keeps them.
QString Utf8CellText(QByteArrayView utf8);

class TValueRows
{
public:
    enum class TKind : quint8 {
        Null,
        // An empty value of text that cannot say NULL (tab-separated): empty text for a text
        // column, NULL for any other.
        Empty,
        Integer,
        Real,
        Text,
        Blob,
        // Text given by its bytes, which are no valid UTF-8 (read as Value::rawText).
        RawText,
    };

    // The column names; every row holds one value for each.
    QStringList Names;
    // Text from other programs: per column, the readings as a number (TNumberReading bits) that
    // every text of the column has, over the rows after the first; and those of the first
    // row's text alone (every reading for a value that is no text). Empty for other forms.
    std::vector<quint8> ColumnReadings;
    std::vector<quint8> FirstRowReadings;
    // The first row of text from another program may be a header, which the paste passes over
    // if the user says so: it is offered whenever more rows follow.
    bool FirstRowMayBeHeader = false;
    // And it is a header to begin with: every cell of it names a column of the target.
    bool FirstRowLooksLikeHeader = false;
    // What a row shorter than the others holds in the cells it lacks: NULL in the program's own
    // forms, an empty cell (decided as every empty cell is) in text of other programs.
    TKind ShortRowCells = TKind::Null;

    // The line of the text the next row starts on (the reader's count of records), so that a
    // message names it; kept only where it departs from the row's own number by another shift
    // than the row before, so that it costs no room per row.
    void NoteLine(qint64 line)
    {
        const qint64 shift = line - m_rows;
        if (m_lineShifts.empty() || m_lineShifts.back().second != shift)
            m_lineShifts.emplace_back(m_rows, shift);
    }
    // The line a row (from 0) was read from; 0 where none was noted.
    qint64 LineOf(qint64 row) const;

    void AppendNull() { appendKind(TKind::Null); }
    void AppendEmpty()
    {
        m_holdsEmpty = true;
        appendKind(TKind::Empty);
    }
    void AppendInteger(qint64 value);
    void AppendReal(double value);
    void AppendText(QStringView text);
    // A text given by its UTF-8 as a reader of text decodes it: bytes that are no UTF-8 as
    // U+FFFD, a U+FEFF at its start kept.
    void AppendUtf8Text(QByteArrayView utf8);
    void AppendBlob(QByteArrayView bytes);
    void AppendRawText(QByteArrayView bytes);
    // Ends the row: values missing up to the column count are ShortRowCells. A row holding
    // more values than there are columns is the caller's to refuse before, or to Widen for.
    void EndRow();
    // More columns from the row being read on, named so: the rows before it lack the cells of
    // the new columns, which read as ShortRowCells.
    void Widen(const QStringList &names);

    qint64 RowCount() const { return m_rows; }
    // Whether a text holds a surrogate without its other half (kept as it is, with no UTF-8
    // form): only then need a reader look for one.
    bool HoldsUnpairedSurrogates() const { return m_unpairedSurrogates; }
    bool IsEmpty() const { return m_rows == 0; }
    // Whether a value is Empty: only then is there a choice of what empty cells are.
    bool HoldsEmpty() const { return m_holdsEmpty; }

    // Walks the values row by row, column by column.
    class TReader
    {
    public:
        explicit TReader(const TValueRows &rows) : m_rows(rows) {}
        // The next value of the walk; false after the last value of the last row. With
        // Utf8Text, a text that has a UTF-8 form comes as the Value::rawText of those bytes,
        // which stay in the rows (valid while they are): a writer that stores UTF-8 binds
        // them as they are, with no round through UTF-16.
        bool Next(TKind &kind, Value &value, bool utf8Text = false);

    private:
        const TValueRows &m_rows;
        size_t m_block = 0;
        qsizetype m_offset = 0;
        // Where the walk stands, for the cells of rows read before the rows were widened.
        qint64 m_row = 0;
        qsizetype m_column = 0;
        qsizetype m_width = -1;
        size_t m_nextWidth = 0;
    };

private:
    void appendKind(TKind kind);
    char *reserve(qsizetype size);
    void appendSized(TKind kind, const char *data, qsizetype size);

    std::vector<QByteArray> m_blocks;
    // (first row, line minus row) from that row on.
    std::vector<std::pair<qint64, qint64>> m_lineShifts;
    // (first row, values a row holds) from that row on, where the rows were widened.
    std::vector<std::pair<qint64, qsizetype>> m_widths;
    qint64 m_rows = 0;
    qsizetype m_inRow = 0;
    bool m_unpairedSurrogates = false;
    bool m_holdsEmpty = false;
};

} // namespace vmx
