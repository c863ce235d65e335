#pragma once
// The SQL editor of every view: a plain-text editor with a line-number gutter, a right-edge
// line, the editing options of a code editor, block (column) selection with Alt+drag, and the
// colours of the editor theme, which it follows when the look and feel changes.
#include "Vmx.Events.h"
#include "Vmx.SynHighlighter.h"
#include "Vmx.SynSearch.h"

#include <QPlainTextEdit>
#include <QPointer>

namespace vmx {

class TSynMemoDX : public QPlainTextEdit, public ISynEditor
{
    Q_OBJECT
    Q_PROPERTY(vmx::TSynMemoDX::TSynEditorOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool ShowGutter READ ShowGutter WRITE SetShowGutter)
    Q_PROPERTY(int GutterDigitCount READ GutterDigitCount WRITE SetGutterDigitCount)
    Q_PROPERTY(int RightEdge READ RightEdge WRITE SetRightEdge)
    Q_PROPERTY(vmx::TReplaceTextEvent OnReplaceText MEMBER m_onReplaceText)

public:
    enum TSynEditorOption {
        eoAltSetsColumnMode = 1 << 0, // Alt+drag selects a block of columns
        eoAutoIndent = 1 << 1,     // a new line starts with the blanks that begin the line above
        eoAutoSizeMaxScrollWidth = 1 << 2, // the horizontal scroll range follows the longest line
        eoDragDropEditing = 1 << 3, // selected text can be dragged to another place
        eoDropFiles = 1 << 4,      // dropped files go to the window's drop handler, not into the text
        eoEnhanceHomeKey = 1 << 5, // Home toggles between the first non-blank and the line start
        eoEnhanceEndKey = 1 << 6,  // End toggles between the line end and the last non-blank
        eoGroupUndo = 1 << 7,      // consecutive typing is undone as one step
        eoHideShowScrollbars = 1 << 8, // scroll bars only when needed
        eoKeepCaretX = 1 << 9,     // up and down keep the caret's column
        eoShowScrollHint = 1 << 10, // the top line is shown while the scroll bar is dragged
        eoShowSpecialChars = 1 << 11, // blanks and tabs are drawn visibly
        eoSmartTabDelete = 1 << 12, // Backspace in leading blanks goes back to an earlier indentation
        eoSmartTabs = 1 << 13,     // Tab goes to the next word start of the line above
        eoTabIndent = 1 << 14,     // Tab and Shift+Tab indent and unindent the selected lines
        eoTabsToSpaces = 1 << 15,  // Tab inserts blanks
    };
    Q_ENUM(TSynEditorOption)
    Q_DECLARE_FLAGS(TSynEditorOptions, TSynEditorOption)
    Q_FLAG(TSynEditorOptions)

    explicit TSynMemoDX(QWidget *parent = nullptr);
    ~TSynMemoDX() override;

    TSynEditorOptions Options() const { return m_options; }
    void SetOptions(TSynEditorOptions options);
    int TabWidth() const { return m_tabWidth; }
    void SetTabWidth(int width);
    bool WordWrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
    void SetWordWrap(bool value);
    bool ShowGutter() const { return m_showGutter; }
    void SetShowGutter(bool value);
    // How many digits the gutter leaves room for at least (one or more); it widens when the
    // line numbers need more, so a growing text does not shift the text sideways until then.
    int GutterDigitCount() const { return m_gutterDigitCount; }
    void SetGutterDigitCount(int digits);
    // The column the right-edge line stands at; 0 hides it.
    int RightEdge() const { return m_rightEdge; }
    void SetRightEdge(int column);

    // The highlighter colouring the text; the caller owns it. Attaching one does not apply
    // the editor theme to it: whoever attaches it does.
    TSynCustomHighlighter *Highlighter() const { return m_highlighter; }
    void SetHighlighter(TSynCustomHighlighter *highlighter);

    // Takes the colours of the editor theme, then paints the highlighter in them.
    void UpdateTheme();

    // Block (column) selection: active while a block is selected; the text is the block's
    // piece of every line, one line each.
    bool BlockSelectionActive() const { return m_block.active; }
    int BlockSelectionTopLine() const { return qMin(m_block.anchorLine, m_block.caretLine); }
    int BlockSelectionBottomLine() const { return qMax(m_block.anchorLine, m_block.caretLine); }
    QString BlockSelectionText() const;
    // Selects the columns [fromColumn, toColumn) of the lines fromLine to toLine (from 0).
    void SelectBlock(int fromLine, int fromColumn, int toLine, int toColumn);
    void ClearBlockSelection();

    // Caret and selection as editor positions; the caret is where the cursor's position is.
    void SetSelection(int anchor, int caret);

    const TReplaceTextEvent &OnReplaceText() const { return m_onReplaceText; }

    // The colours in use, as the theme gave them.
    QColor GutterColor() const { return m_gutterColor; }
    QColor GutterFontColor() const { return m_gutterFontColor; }
    QColor RightEdgeColor() const { return m_rightEdgeColor; }

    int GutterWidth() const;

    // ISynEditor
    QTextDocument *EditorDocument() const override { return document(); }
    QTextCursor EditorCursor() const override { return textCursor(); }
    void SetEditorCursor(const QTextCursor &cursor) override;
    bool EditorReadOnly() const override { return isReadOnly(); }
    QRect EditorScreenRect() const override;
    QRect PositionScreenRect(int position) const override;
    bool DoReplaceText(const QString &found, const QString &replacement, int line, int column,
                       TSynReplaceAction &action) override;
    void Beep() override;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    class TGutter;
    struct TBlockSelection
    {
        bool active = false;
        bool dragging = false;
        int anchorLine = 0, anchorX = 0; // x in document pixels
        int caretLine = 0, caretX = 0;
    };

    void applyOptions();
    void updateGutterWidth();
    void paintGutter(QPaintEvent *event);
    int columnWidth() const;
    bool handleEditingKey(QKeyEvent *event);
    bool handleBlockKey(QKeyEvent *event);
    void insertTab();
    void indentLines(bool unindent);
    bool smartBackspace();
    void moveHome(bool select);
    void moveEnd(bool select);
    void newLineWithIndent();
    QString indentText(int columns) const;
    // The piece of each line of the block, as cursors selecting it.
    QList<QTextCursor> blockPieces() const;
    void deleteBlock();
    void updateBlockHighlight();
    QPoint documentPoint(const QPoint &viewportPoint) const;
    bool isFileDrop(const QMimeData *data) const;

    TSynEditorOptions m_options;
    int m_tabWidth = 8;
    int m_rightEdge = 80;
    bool m_showGutter = true;
    int m_gutterDigitCount = 2;
    bool m_themeChanging = false;
    TGutter *m_gutter = nullptr;
    QPointer<TSynCustomHighlighter> m_highlighter;
    TBlockSelection m_block;
    TReplaceTextEvent m_onReplaceText;

    QColor m_color, m_fontColor;
    bool m_gutterGradient = false;
    QColor m_gutterGradientStart, m_gutterGradientEnd;
    QColor m_gutterColor, m_gutterFontColor, m_gutterBorderColor;
    QColor m_rightEdgeColor;
};

class TVmxSynMemo : public TSynMemoDX
{
    Q_OBJECT
    Q_PROPERTY(bool SmartTabs READ SmartTabs WRITE SetSmartTabs)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(vmx::TNotifyEvent OnResize MEMBER m_onResize)
    // Every change of the text, typed or set; bindings copy the text back on it.
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)

public:
    Q_INVOKABLE explicit TVmxSynMemo(QWidget *parent = nullptr);

    bool SmartTabs() const { return Options().testFlag(eoSmartTabs); }
    void SetSmartTabs(bool value);
    // Every character as typed: what runs is what the user sees.
    QString Text() const;
    void SetText(const QString &text) { setPlainText(text); }

    // The option set every placed editor has.
    static TSynEditorOptions DefaultOptions();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TNotifyEvent m_onResize;
    TNotifyEvent m_onChange;
};

// Comments the lines of the selection (or the caret's line) with Prefix at their first column,
// or uncomments them when the first of them starts with it; one undo step, which also restores
// the caret and the selection.
void ToggleComment(TSynMemoDX &editor, const QString &prefix);

} // namespace vmx

Q_DECLARE_OPERATORS_FOR_FLAGS(vmx::TSynMemoDX::TSynEditorOptions)
