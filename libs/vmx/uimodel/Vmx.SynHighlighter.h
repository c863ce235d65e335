#pragma once
// The base of our syntax highlighters: a scanner that is asked, line by line, for consecutive
// tokens and their display attributes, with a range state carried from the end of one line to
// the start of the next. Over Qt the range is the text block's user state, so a document is
// rescanned only from the first line whose carried range changed.
#include "Vmx.ValueTypes.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <vector>

namespace vmx {

class TSynCustomHighlighter;

// The colours and font style of one kind of token. The name is the key of saved colour sets;
// the friendly name is what a colour editor shows.
class TSynHighlighterAttributes : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vmx::TColor Background READ Background WRITE SetBackground)
    Q_PROPERTY(vmx::TColor Foreground READ Foreground WRITE SetForeground)
    Q_PROPERTY(vmx::TFont::TFontStyles Style READ Style WRITE SetStyle)

public:
    Q_INVOKABLE explicit TSynHighlighterAttributes(QObject *parent = nullptr);
    TSynHighlighterAttributes(const QString &name, const QString &friendlyName, QObject *parent = nullptr);

    const QString &Name() const { return m_name; }
    const QString &FriendlyName() const { return m_friendlyName; }

    // clNone leaves the editor's own colour.
    TColor Background() const { return m_background; }
    void SetBackground(TColor color);
    TColor Foreground() const { return m_foreground; }
    void SetForeground(TColor color);
    TFont::TFontStyles Style() const { return m_style; }
    void SetStyle(TFont::TFontStyles style);

    // Colours and style, not the names.
    void Assign(const TSynHighlighterAttributes &source);
    QTextCharFormat Format() const;

private:
    friend class TSynCustomHighlighter;
    void changed();

    int m_index = -1; // place in the owner's attribute list
    QString m_name;
    QString m_friendlyName;
    TColor m_background;
    TColor m_foreground;
    TFont::TFontStyles m_style;
};

// Colours a QTextDocument as Qt's syntax highlighter does (the changed lines, then every following
// line whose carried range changed), but hands each line's format ranges to its layout whole
// rather than through a format per character, and leaves a line whose ranges are unchanged as
// it is.
class TSynCustomHighlighter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DefaultFilter READ DefaultFilter WRITE SetDefaultFilter)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    // The indexes GetDefaultAttribute answers to.
    enum TDefaultAttribute {
        SYN_ATTR_COMMENT = 0,
        SYN_ATTR_IDENTIFIER = 1,
        SYN_ATTR_KEYWORD = 2,
        SYN_ATTR_STRING = 3,
        SYN_ATTR_WHITESPACE = 4,
        SYN_ATTR_SYMBOL = 5,
    };

    explicit TSynCustomHighlighter(QObject *parent = nullptr);
    ~TSynCustomHighlighter() override;

    // Attributes in the order they were added.
    int AttrCount() const { return int(m_attributes.size()); }
    TSynHighlighterAttributes *Attribute(int index) const { return m_attributes[size_t(index)]; }
    TSynHighlighterAttributes *AttributeByName(const QString &name) const;
    virtual TSynHighlighterAttributes *GetDefaultAttribute(int index) const = 0;

    virtual QString GetLanguageName() const = 0;
    virtual QString GetFriendlyLanguageName() const = 0;
    virtual QString GetSampleSource() const { return QString(); }

    QString DefaultFilter() const { return m_defaultFilter; }
    void SetDefaultFilter(const QString &filter);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    // Attributes matched by name (colours and styles), the filter and the enabled state.
    virtual void Assign(const TSynCustomHighlighter &source);

    // Changes between these are announced once, at the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    // The document coloured. A change of document takes the colours off the former one; a new
    // document with text is coloured from the event loop.
    void setDocument(QTextDocument *document);
    QTextDocument *document() const { return m_document; }
    // Colours the whole document now.
    void rehighlight();
    // Colours the line, and the lines after it as far as their carried range changes.
    void rehighlightBlock(const QTextBlock &block);

    // The token interface: the line is handed over once, then Next runs until GetEol.
    virtual void SetLine(QStringView line);
    virtual void Next() = 0;
    bool GetEol() const { return m_run > m_line.size(); }
    virtual int GetRange() const = 0;
    virtual void SetRange(int range) = 0;
    virtual void ResetRange() = 0;
    virtual int GetTokenKind() const = 0;
    virtual TSynHighlighterAttributes *GetTokenAttribute() const = 0;
    QStringView GetToken() const { return m_line.mid(m_tokenPos, qMin(m_run, m_line.size()) - m_tokenPos); }
    int GetTokenPos() const { return int(m_tokenPos); }
    int GetTokenLen() const { return int(m_run - m_tokenPos); }

    // Called when the highlighter changed: formats, or what the scanner recognises. Outside an
    // update the attached document is rehighlighted at once.
    void DefHighlightChange();

    // Bounds the work of one pass of the event loop. Without a bound (0, the default) an edit
    // that changes the carried range, such as an opened block comment, colours every following
    // line before the edit returns, and loading a script colours all of it before anything is
    // painted. With a bound, at most that many lines are coloured in one pass; the remaining
    // lines keep their former colours and are coloured in short slices from later passes of the
    // event loop, starting with the first line left over.
    void SetLinesPerPass(int lines);
    int LinesPerPass() const { return m_linesPerPass; }
    // Whether some lines still wait for their colours.
    bool HighlightPending() const { return !m_pendingFrom.isNull(); }
    // Colours every waiting line now.
    void FinishHighlight();

protected:
    TSynHighlighterAttributes *AddAttribute(const QString &name, const QString &friendlyName,
                                            TFont::TFontStyles style = {});
    virtual QString GetDefaultFilter() const { return QString(); }
    static void AssignAttribute(TSynHighlighterAttributes *target, const TSynHighlighterAttributes *value)
    {
        if (value && value != target)
            target->Assign(*value);
    }
    // The character at Index, 0 past the end of the line, as the scanners read it.
    QChar At(qsizetype index) const { return index < m_line.size() ? m_line[index] : QChar(0); }

    // Scans one line of the document (the current block) into its format ranges and sets the
    // range it leaves as the block's state.
    virtual void highlightBlock(const QString &text);
    QTextBlock currentBlock() const { return m_currentBlock; }

    QStringView m_line;
    qsizetype m_run = 0;       // scan position
    qsizetype m_tokenPos = 0;  // start of the current token

private:
    friend class TSynHighlighterAttributes;
    void attributeChanged();
    void rebuildFormats();
    bool passBudgetSpent() const;
    void contentsChanged(int from, int charsRemoved, int charsAdded);
    void rehighlightFrom(QTextCursor &cursor, QTextCursor::MoveOperation operation);
    void reformatBlocks(int from, int charsRemoved, int charsAdded);
    void reformatBlock(const QTextBlock &block, int position);
    void applyRanges(const QTextBlock &block, int position);
    void deferBlocks(const QTextBlock &first, const QTextBlock &last);
    void continueHighlight(bool unbounded);
    void clearPending();
    void endOfPass();

    QPointer<QTextDocument> m_document;
    QMetaObject::Connection m_contentsConnection;
    bool m_rehighlightPending = false; // a new document waits for its first colouring
    bool m_inReformat = false;         // our own format changes are not edits to follow
    bool m_collectDirty = false;       // a slice announces its changed lines at its end
    int m_dirtyFrom = -1;              // the span of those lines
    int m_dirtyEnd = -1;
    QTextBlock m_currentBlock;
    QList<QTextLayout::FormatRange> m_ranges; // the current line's, built by highlightBlock

    std::vector<TSynHighlighterAttributes *> m_attributes;
    // Formats per token kind, built when first needed after a change.
    std::vector<QTextCharFormat> m_formats;
    std::vector<int> m_formatIds;
    bool m_formatsValid = false;
    QString m_defaultFilter;
    bool m_enabled = true;
    int m_updateCount = 0;
    bool m_changedInUpdate = false;

    int m_linesPerPass = 0;
    int m_linesThisPass = 0;
    bool m_continuing = false;  // colouring left-over lines in a time slice
    bool m_unbounded = false;   // FinishHighlight: no slice
    QElapsedTimer m_slice;
    // First and last line waiting for colours (cursors follow edits made meanwhile); null
    // when none waits.
    QTextCursor m_pendingFrom;
    QTextCursor m_pendingTo;
    QTextBlock m_lastColoured;
    QTimer m_passTimer;
};

} // namespace vmx
