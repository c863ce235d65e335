#pragma once
// A byte editor: addresses, the bytes as hex digits and as text side by side, the caret in
// either column. It edits its buffer in place (a keystroke changes one byte, not a copy of
// them all), in insert or overwrite mode, with selection, copy and paste through the
// clipboard service, and undo.
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QHash>

#include <vector>

namespace vmx {

class TVmxHexEditor : public QAbstractScrollArea
{
    Q_OBJECT
    Q_PROPERTY(QByteArray AsBytes READ AsBytes WRITE SetAsBytes)
    Q_PROPERTY(int TopRow READ TopRow WRITE SetTopRow)
    Q_PROPERTY(bool InsertMode READ InsertMode WRITE SetInsertMode)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
public:
    enum TColumn { cHex, cText };
    Q_ENUM(TColumn)

    static constexpr int BytesPerRow = 16;

    Q_INVOKABLE explicit TVmxHexEditor(QWidget *parent = nullptr);
    ~TVmxHexEditor() override;

    // A copy of the whole buffer; setting replaces it, forgets the undo steps and puts the
    // caret at the start.
    QByteArray AsBytes() const { return m_data; }
    void SetAsBytes(const QByteArray &bytes);
    qsizetype Size() const { return m_data.size(); }

    // Rows of the buffer, the row after the last byte included (the caret may stand there).
    int RowCount() const;
    int TopRow() const;
    void SetTopRow(int row);
    int VisibleRowCount() const;

    bool InsertMode() const { return m_insertMode; }
    void SetInsertMode(bool on) { m_insertMode = on; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    // True: the editor takes its parent's font; false: a fixed-pitch font of the same size.
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool on);

    // The caret: a byte position from 0 to Size, the digit within the byte (0 high, 1 low) in
    // the hex column, and the column it types into.
    qsizetype CaretPos() const { return m_caret; }
    int CaretDigit() const { return m_digit; }
    TColumn CaretColumn() const { return m_column; }
    void SetCaret(qsizetype pos, TColumn column, bool extendSelection = false);
    // Selected bytes run from SelStart for SelLength bytes; nothing selected: length 0.
    qsizetype SelStart() const;
    qsizetype SelLength() const;
    void Select(qsizetype start, qsizetype length);

    // Typing: a hex digit in the hex column, a character (its Latin-1 byte) in the text column.
    void TypeChar(QChar c);
    // Deletes the selection, else the byte before the caret (Backspace) or at it (Delete).
    void DeleteBack();
    void DeleteForward();

    bool CanCopy() const { return SelLength() > 0; }
    bool CanPaste() const;
    // The selection goes to the clipboard as hex digits from the hex column, as text from the
    // text column.
    void Copy();
    void Cut();
    // Hex digits (blanks between them allowed) pasted into the hex column become those bytes;
    // any other text, and text pasted into the text column, is taken as UTF-8 bytes. Overwrite
    // mode writes over the bytes at the caret and extends the buffer past its end.
    void Paste();

    bool CanUndo() const { return !m_undo.empty(); }
    void Undo();

    // The colours by name (AddressText, AddressBkGnd, BkGnd, DigitTextOdd, DigitTextEven,
    // DigitBkGnd, HorzLines, InactiveCaretBkGnd, InactiveCaretSelBkGnd, InactiveCaretSelText,
    // InactiveCaretText, LinesHighLight, SelBkGnd, SelBkGndFocused, SelText, SelTextFocused,
    // Separators, TextText, TextBkgnd, VertLines).
    QColor Color(const QString &name) const { return m_colors.value(name); }
    // The colours from the current palette, so a dark look gives a dark editor.
    void SetDefaultThemeColors();

signals:
    void Changed();
    // The caret or the selection moved (also when the data was replaced).
    void CaretMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // One change: at Pos the Removed bytes were replaced by Inserted; the caret as it was.
    struct Edit
    {
        qsizetype pos;
        QByteArray removed;
        QByteArray inserted;
        qsizetype caret;
        int digit;
        // Typing the low digit of a byte joins the step that typed its high digit.
        bool joinable;
    };

    void replace(qsizetype pos, qsizetype removeCount, const QByteArray &bytes, bool joinable = false);
    void endTyping();
    void deleteSelection();
    void writeBytes(const QByteArray &bytes);
    // Repaints and announces a caret or selection move.
    void refresh();
    void updateMetrics();
    void updateScrollBars();
    void ensureCaretVisible();
    // The byte and column under a point of the viewport; false outside the bytes.
    bool hitTest(const QPoint &point, qsizetype &pos, TColumn &column, int &digit) const;
    void moveCaret(qsizetype pos, bool extend);

    QByteArray m_data;
    qsizetype m_caret = 0;
    int m_digit = 0;
    qsizetype m_anchor = -1; // selection anchor; -1 without selection
    TColumn m_column = cHex;
    bool m_insertMode = false;
    bool m_readOnly = false;
    bool m_parentFont = false;
    qsizetype m_shownCaret = 0;
    int m_shownDigit = 0;
    qsizetype m_shownAnchor = -1;
    std::vector<Edit> m_undo;
    QHash<QString, QColor> m_colors;

    int m_charWidth = 8;
    int m_lineHeight = 16;
    int m_hexLeft = 0;
    int m_textLeft = 0;
};

} // namespace vmx
