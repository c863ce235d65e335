#pragma once
// The cells of the data grid: the kinds of editor a cell can have, one delegate per kind behind
// one router the view holds, the grid's text rules, and the display-format dialog.
#include <QDialog>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QString>

#include <array>

#include <functional>
#include <memory>

class QAbstractItemDelegate;
class QPainter;
class QLineEdit;
class QModelIndex;
class QUrl;
class QWidget;

namespace vmx {

class TField;

enum TCellKind {
    ckDefault, ckText, ckRichText, ckNumber, ckNumberButton, ckCurrency, ckDate, ckDateTime,
    ckNullLabel, ckBlobLabel, ckJPG, ckPNG, ckGIF, ckTIFF, ckBMP, ckICO
};

inline bool isPictureKind(TCellKind kind)
{
    return kind >= ckJPG;
}

// A text over 1024 characters whose first blank, CR or LF comes after character 1024 (or that
// has none) becomes its first 1024 characters and "(...)"; any other text stays whole.
QString CutCellText(const QString &text);
// What a cell Width pixels wide paints of its text, so that painting and sizing a cell cost
// the same whatever the value's size. Unwrapped: the first line only (followed by "…" when
// lines follow), cut after Width characters, which cannot all fit. Wrapped: as much as 64 such
// lines hold, "…" marking a cut. Without a width, a line is cut after 1024 characters.
QString CellTextToPaint(const QString &text, int width, bool wrap);
// A field name in the grid's ORDER BY clause: in brackets, or in double quotes when it holds "]".
QString OrderByName(const QString &name);
// A field name in a filter: SQL keywords always quoted, other names only when they need it.
QString FilterFieldName(const QString &name);
// One filter-row cell as a condition of the filter language. A leading =, <>, <, <=, > or >=
// is the operator; without one a text column takes LIKE 'x%' and any other column =; NULL
// means IS NULL (IS NOT NULL after <>). Empty input gives no condition. A column that keeps
// what it is given (no declared type, or ANY) compares a number after an operator as SQLite's
// own literal would: a quoted one is a text there, which SQLite orders after every number.
QString FilterCondition(const QString &quotedName, bool textColumn, const QString &input, bool keepsAnyType = false);

// The width of a text as the sum of its characters' advances, each measured once. Close enough
// to size columns and to tell whether a cell's text fits, at a small part of the cost of shaping
// the text, which painting and measuring a screen of cells would otherwise do for every cell.
class TCharWidths
{
public:
    explicit TCharWidths(const QFont &font);
    ~TCharWidths();
    int Width(QStringView text) const;
    // Draws one line of Latin-1 text glyph by glyph, within the rectangle and aligned in it. Shaping is what painting a cell costs most, and such text
    // needs none but kerning. False, drawing nothing, for any other text or a character the
    // font lacks: the caller then draws it the general way.
    bool DrawLine(QPainter *painter, const QRect &rect, Qt::Alignment alignment, QStringView text) const;

private:
    struct Glyphs;
    QFontMetrics m_metrics;
    // -1 until measured.
    mutable std::array<int, 256> m_latin1{};
    mutable QHash<char16_t, int> m_other;
    std::unique_ptr<Glyphs> m_glyphs;
};

// Where a cell shows its ellipsis button: a square at its right edge, at most 20 pixels wide.
QRect EditButtonRect(const QRect &cell);

// Links in cells open only for http, https, ftp and mailto: a cell's content must never start
// a program or open a local file.
bool IsSafeLink(const QUrl &url);

// Whether an open cell editor holds what the user typed or chose in it, which a reading of its
// row again must not replace.
bool CellEditorHoldsInput(const QWidget *editor);

// The delegates of the grid's cells, one per editor kind, and the router that hands each cell
// to the delegate of its kind.
class TGridCellDelegate
{
public:
    explicit TGridCellDelegate(QObject *parent);
    ~TGridCellDelegate();
    QAbstractItemDelegate *Router() const;
    QAbstractItemDelegate *DelegateFor(TCellKind kind) const;
    // Character widths of a font the cells are painted in.
    const TCharWidths &CharWidths(const QFont &font) const;

    std::function<TCellKind(const QModelIndex &)> CellKind;
    std::function<QImage(const QModelIndex &)> Picture;
    std::function<bool(const QUrl &)> IsSafeLink;
    // Page Up/Down and Up/Down in an editor move the dataset by this many rows.
    std::function<void(int rows)> MoveDataSet;
    std::function<int()> VisibleRows;
    std::function<void(int column, const QString &text)> EditedText;
    // Asked before an editor opens on the cell: false (the reason told) when it must not.
    std::function<bool(const QModelIndex &)> MayOpenEditor;
    // An editor's input changed: typed, chosen, or edited back.
    std::function<void()> InputChanged;
    // The model refused an editor's input (the exception is the current one): the view keeps
    // the editor open and says why. Without it the delegate says why itself.
    std::function<void(QWidget *editor)> InputRefused;
    // Whether the view kept the editor open after its input was refused: what would follow a
    // commit (a move to another row, the edit button's action) does not happen then.
    std::function<bool(QWidget *editor)> EditorKept;
    // The user asked for the editor's input to be handed over (Return, Enter, Tab): input
    // refused before is handed over again, and a refusal said again.
    std::function<void(QWidget *editor)> CommitAsked;
    std::function<void(const QModelIndex &)> Painted;
    // A cell's single line of text was cut to fit, Text being the line it was cut from. Called
    // while the cell is painted.
    std::function<void(const QModelIndex &, const QString &text)> TextCut;
    // The button of a number-with-button editor, after the editor handed over its text, or the
    // button drawn on a cell that HasEditButton names.
    std::function<void(int column)> EditButtonClick;
    // Cells that show an ellipsis button at their right edge, with or without an editor open.
    std::function<bool(const QModelIndex &)> HasEditButton;
    // Opens a link that IsSafeLink accepted.
    std::function<void(const QUrl &)> OpenLink;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The display format of a number or date field. Built, loaded and applied apart, so that it is
// driven without showing it.
class TCustomFormatDialog : public QDialog
{
public:
    explicit TCustomFormatDialog(QWidget *parent = nullptr);
    // False for a field without a display format (neither a number nor a date).
    bool Load(const TField *field);
    void Apply(TField *field) const;
    QLineEdit *FormatEdit() const { return m_format; }

private:
    QLineEdit *m_format;
};

} // namespace vmx
