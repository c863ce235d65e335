#include "Vmx.DBGrid.Cells.h"

#include "Vmx.Data.DateTime.h"

#include "Vmx.DBControls.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLKeywords.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QIcon>
#include <QPixmap>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGlyphRun>
#include <QRawFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QHeaderView>
#include <QUrl>

#include <limits>
#include <map>
#include <string_view>

namespace vmx {

namespace {
constexpr int MaxCellText = 1024;
// A wrapped cell shows at most this many lines of its width.
constexpr int MaxWrappedLines = 64;

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}
} // namespace

QString CellTextToPaint(const QString &text, int width, bool wrap)
{
    // Every character advances at least one pixel, so a cut after Width characters is never
    // seen: the text overflows the cell either way and is elided the same.
    const qsizetype lineLimit = width > 0 ? qsizetype(width) + 1 : MaxCellText;
    if (wrap) {
        const qsizetype limit = lineLimit * MaxWrappedLines;
        qsizetype lines = 0, end = 0;
        for (; end < text.size() && end < limit; ++end)
            if (text[end] == u'\n' && ++lines >= MaxWrappedLines)
                break;
        return end >= text.size() ? text : text.left(end) + QChar(0x2026);
    }
    const qsizetype scanned = std::min(text.size(), lineLimit);
    for (qsizetype i = 0; i < scanned; ++i)
        if (isLineBreak(text[i]))
            return text.left(i) + QChar(0x2026); // more lines follow
    return text.size() > lineLimit ? text.left(lineLimit) : text;
}

QString CutCellText(const QString &text)
{
    if (text.size() <= MaxCellText)
        return text;
    qsizetype firstBreak = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\r' || c == u'\n') {
            firstBreak = i;
            break;
        }
    }
    if (firstBreak < 0 || firstBreak >= MaxCellText)
        return text.left(MaxCellText) + QStringLiteral("(...)");
    return text;
}

QString OrderByName(const QString &name)
{
    // Brackets cannot hold a "]": such a name goes in double quotes, inner ones doubled.
    if (name.contains(u']'))
        return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return u'[' + name + u']';
}

QString FilterFieldName(const QString &name)
{
    // The name as stored, quoted as the order clause quotes it: unquoting it first would read
    // a name such as "[a]" as another column's.
    return IsSQLKeyword(name) || !IsValidIdentifier(name) ? OrderByName(name) : name;
}

QString FilterCondition(const QString &quotedName, bool textColumn, const QString &input, bool keepsAnyType)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return QString();
    static const char *const operators[] = {"<=", ">=", "<>", "=", "<", ">"};
    QString op;
    for (const char *candidate : operators)
        if (text.startsWith(QLatin1String(candidate))) {
            op = QLatin1String(candidate);
            text = text.mid(op.size()).trimmed();
            break;
        }
    if (text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 && (op.isEmpty() || op == u'=' || op == QLatin1String("<>")))
        return quotedName + (op == QLatin1String("<>") ? QStringLiteral(" is not null") : QStringLiteral(" is null"));
    auto quoted = [](const QString &value) { return u'\'' + QString(value).replace(u'\'', QStringLiteral("''")) + u'\''; };
    const bool number = IsDecimalNumberLiteral(text);
    // TRUE and FALSE are words of the filter language, which a Boolean value equals; a quoted
    // 'true' is a text, which none does.
    const bool truth = text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                       || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    const bool asNumber = !textColumn ? number || truth : keepsAnyType && !op.isEmpty() && number;
    const QString literal = asNumber ? text : quoted(text);
    if (op.isEmpty()) {
        if (textColumn)
            return quotedName + QStringLiteral(" like ") + quoted(text + u'%');
        op = QStringLiteral("=");
    }
    return quotedName + u' ' + op + u' ' + literal;
}

// The font's glyphs of the Latin-1 characters, looked up once, and the buffers a line is
// drawn from, so that drawing a cell allocates nothing.
struct TCharWidths::Glyphs
{
    explicit Glyphs(const QFont &font) : raw(QRawFont::fromFont(font)) { index.fill(Unknown); }
    static constexpr quint32 Unknown = ~quint32(0);
    QRawFont raw;
    // 0 for a character the font lacks.
    std::array<quint32, 256> index{};
    // The glyphs' advances as the general layout places them (kerning aside).
    std::array<qreal, 256> advance{};
    std::vector<quint32> line;
    std::vector<QPointF> positions;
    QGlyphRun run;
};

TCharWidths::TCharWidths(const QFont &font) : m_metrics(font), m_glyphs(std::make_unique<Glyphs>(font))
{
    m_latin1.fill(-1);
    m_glyphs->run.setRawFont(m_glyphs->raw);
}

TCharWidths::~TCharWidths() = default;

bool TCharWidths::DrawLine(QPainter *painter, const QRect &rect, Qt::Alignment alignment, QStringView text) const
{
    Glyphs &g = *m_glyphs;
    if (!g.raw.isValid())
        return false;
    g.line.clear();
    g.positions.clear();
    qreal x = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Control characters and the soft hyphen are the layout's business.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xAD || u > 0xFF)
            return false;
        quint32 &glyph = g.index[u];
        if (glyph == Glyphs::Unknown) {
            int found = 1;
            QPointF advance;
            if (!g.raw.glyphIndexesForChars(&c, 1, &glyph, &found) || found != 1
                || !g.raw.advancesForGlyphIndexes(&glyph, &advance, 1))
                glyph = 0;
            g.advance[u] = advance.x();
        }
        if (glyph == 0)
            return false;
        g.line.push_back(glyph);
        g.positions.emplace_back(x, 0);
        x += g.advance[u];
    }
    if (g.line.empty())
        return true;
    qreal left = rect.left();
    if (alignment & Qt::AlignRight)
        left = rect.right() + 1 - x;
    else if (alignment & Qt::AlignHCenter)
        left = rect.left() + (rect.width() - x) / 2;
    const qreal ascent = m_metrics.ascent(), height = ascent + m_metrics.descent();
    qreal top = rect.top();
    if (alignment & Qt::AlignBottom)
        top = rect.bottom() + 1 - height;
    else if (alignment & Qt::AlignVCenter)
        top = rect.top() + (rect.height() - height) / 2;
    g.run.setRawData(g.line.data(), g.positions.data(), int(g.line.size()));
    painter->drawGlyphRun(QPointF(qRound(left), qRound(top + ascent)), g.run);
    return true;
}

int TCharWidths::Width(QStringView text) const
{
    int width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 256) {
            int &known = m_latin1[u];
            if (known < 0)
                known = m_metrics.horizontalAdvance(c);
            width += known;
            continue;
        }
        auto it = m_other.constFind(u);
        if (it == m_other.constEnd())
            it = m_other.insert(u, m_metrics.horizontalAdvance(c));
        width += *it;
    }
    return width;
}

bool IsSafeLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")
           || scheme == QLatin1String("mailto");
}

// ---- Delegates ------------------------------------------------------------------------------

QRect EditButtonRect(const QRect &cell)
{
    const int width = std::min(cell.height(), 20);
    return QRect(cell.right() - width + 1, cell.top(), width, cell.height());
}

namespace {

using Hooks = TGridCellDelegate;

// One line of text in a cell, drawn the way the style would but without its general text layout,
// which shapes every text three times to place an icon and a check box that no such cell has.
// Painting the screen is most of showing a table, so this is the grid's own path. False for
// anything the path does not cover (several lines, wrapping, icons, check boxes). TextColor,
// when given, stands for the palette's text colour of a cell that is not selected.
bool paintSingleLine(const Hooks &h, QPainter *painter, QStyleOptionViewItem &opt, const QColor *textColor = nullptr)
{
    const QString &text = opt.text;
    if (opt.features & (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator
                        | QStyleOptionViewItem::HasDecoration))
        return false;
    for (const QChar c : text)
        if (isLineBreak(c))
            return false;
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // A cell neither selected, hovered nor coloured has no panel; the style would work out
    // its colours to draw nothing.
    if ((opt.state & (QStyle::State_Selected | QStyle::State_MouseOver)) || opt.backgroundBrush.style() != Qt::NoBrush)
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                           : QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    if (!text.isEmpty()) {
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect rect = opt.rect.adjusted(margin, 0, -margin, 0);
        // Only a text that may not fit is shaped to be cut; most cells are shaped once, to draw.
        const TCharWidths &widths = h.CharWidths(opt.font);
        const bool cut = widths.Width(text) > rect.width();
        const QString shown = cut ? QFontMetrics(opt.font).elidedText(text, opt.textElideMode, rect.width()) : text;
        if (cut && h.TextCut)
            h.TextCut(opt.index, text);
        // The pen (and the font, which only the general path reads) are put back rather than
        // the whole state saved and restored.
        const QPen pen = painter->pen();
        painter->setPen(textColor && !selected ? *textColor
                                               : opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        if (!widths.DrawLine(painter, rect, opt.displayAlignment, shown)) {
            const QFont font = painter->font();
            painter->setFont(opt.font);
            painter->drawText(rect, int(opt.displayAlignment) | Qt::TextSingleLine, shown);
            painter->setFont(font);
        }
        painter->setPen(pen);
    }
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    return true;
}

// The glyph of an editor's ellipsis button: three dots in the text colour.
QIcon ellipsisIcon(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int x : {3, 7, 11})
        painter.drawEllipse(QRectF(x, 10, 2.5, 2.5));
    return QIcon(pixmap);
}

// A delegate whose single-line cells are painted by paintSingleLine.
class TSingleLineDelegate : public QStyledItemDelegate
{
public:
    TSingleLineDelegate(const Hooks &hooks, QObject *parent) : QStyledItemDelegate(parent), h(hooks) {}
    // Painting, sizing and link finding all start here, and none of them needs more of a long
    // value than the cell can show.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = CellTextToPaint(option->text, option->rect.width(),
                                       option->features.testFlag(QStyleOptionViewItem::WrapText));
        // In a row grown to show a neighbour's many lines, a value stays level with their first
        // line: in the row's middle it can lie out of view, the cell looking empty.
        if (const auto *view = qobject_cast<const QTableView *>(option->widget);
            view && (option->displayAlignment & Qt::AlignVCenter)
            && option->rect.height() > view->verticalHeader()->defaultSectionSize())
            option->displayAlignment = (option->displayAlignment & ~Qt::AlignVertical_Mask) | Qt::AlignTop;
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (!paintSingleLine(h, painter, opt))
            QStyledItemDelegate::paint(painter, option, index);
    }

protected:
    const Hooks &h;
};

// Qt's line editor shapes its whole text again each time it paints, and a caret that blinks
// has it paint twice a second: on a text of a hundred thousand characters (more so one of many
// scripts, each drawn from a font of its own, as bytes that are no UTF-8 read) each paint
// costs the window's thread tenths of a second to seconds. On a text past this many characters
// the caret stays lit instead; the editor still holds, and posts, the whole text.
constexpr int SteadyCaretChars = 16 * 1024;

// Keeps the caret of Edit lit: the timer that blinks it belongs to the editor's inner control,
// whose timers only blink the caret and end a password's echo.
class TSteadyCaret : public QObject
{
public:
    static void Apply(QLineEdit *edit)
    {
        for (QObject *child : edit->children())
            if (std::string_view(child->metaObject()->className()) == "QWidgetLineControl"
                && !child->findChild<TSteadyCaret *>(QString(), Qt::FindDirectChildrenOnly))
                child->installEventFilter(new TSteadyCaret(child));
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Timer; }

private:
    explicit TSteadyCaret(QObject *parent) : QObject(parent) {}
};

// Plain text, numbers and currency: a line editor.
class TTextDelegate : public TSingleLineDelegate
{
public:
    TTextDelegate(const Hooks &hooks, bool button, QObject *parent)
        : TSingleLineDelegate(hooks, parent), m_button(button)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        // A line editor keeps 32767 characters unless told otherwise: a longer value would be
        // cut when the editor's text is written back, changed or not.
        edit->setMaxLength(std::numeric_limits<int>::max());
        if (m_button || (h.HasEditButton && h.HasEditButton(index))) {
            auto *button = new QAction(ellipsisIcon(edit->palette().color(QPalette::Text)), QStringLiteral("\u2026"), edit);
            button->setObjectName(QStringLiteral("EditButton"));
            edit->addAction(button, QLineEdit::TrailingPosition);
        }
        const int column = index.column();
        connect(edit, &QLineEdit::textEdited, edit, [this, column](const QString &text) {
            if (h.EditedText)
                h.EditedText(column, text);
            if (h.InputChanged)
                h.InputChanged();
        });
        return edit;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (CellEditorHoldsInput(editor))
            return;
        // Loaded again with the record now at its place (rows read again): a text selected
        // whole stays so, for the next key to replace it as it would have.
        auto *line = static_cast<QLineEdit *>(editor);
        const bool whole = !line->text().isEmpty() && line->selectedText() == line->text();
        const QString text = index.data(Qt::EditRole).toString();
        if (text.size() > SteadyCaretChars)
            TSteadyCaret::Apply(line);
        // Laid out again only when it changed: a long text costs its whole layout each time.
        if (text != line->text())
            line->setText(text);
        if (whole)
            line->selectAll();
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // As a date's: no exception crosses the view's commit, the message says why.
        try {
            model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
        } catch (...) {
            refused(editor);
        }
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TSingleLineDelegate::paint(painter, option, index);
        if (h.Painted)
            h.Painted(index);
    }

protected:
    // Called inside the handler of the exception that refused the editor's input.
    void refused(QWidget *editor) const
    {
        if (h.InputRefused)
            h.InputRefused(editor);
        else
            HandleCurrentException();
    }

private:
    bool m_button;
};

// The sectioned editor of a date or a date-time, typed into as the cell shows the value: a
// section the user filled moves the editor on to the next, and the separator typed after it
// then only confirms that move instead of skipping a further section. What was typed is kept
// while the user does nothing but type, so that the value stored is the one typed, section by
// section, and never what the editor made of keys it could not take.
class TGridDateEdit : public QDateTimeEdit
{
public:
    TGridDateEdit(bool withTime, QWidget *parent) : QDateTimeEdit(parent)
    {
        setDisplayFormat(withTime ? QStringLiteral("yyyy-MM-dd hh:mm:ss") : QStringLiteral("yyyy-MM-dd"));
        setCalendarPopup(true);
        // A change that no key of ours made (the calendar, the wheel) ends plain typing.
        connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (m_opening)
                return;
            m_changed = true;
            if (!m_inKey)
                m_typing = false;
            if (InputChanged)
                InputChanged();
        });
    }

    // Told after each key and each change of the value.
    std::function<void()> InputChanged;

    // The keys typed since the editor opened, while nothing but printable keys were typed;
    // null once anything else moved or changed the editor.
    QString Typed() const { return m_typing ? m_typed : QString(); }
    // Whether the user typed or changed anything since the editor opened.
    bool Changed() const { return m_changed || !m_typed.isEmpty(); }
    // The value the editor opens on; typing starts from it.
    void Open(const QDateTime &value)
    {
        m_opening = true;
        setDateTime(value);
        m_opening = false;
        m_typed.clear();
        m_typing = true;
        m_changed = false;
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const QString text = event->text();
        const bool printable = text.size() == 1 && text.at(0).isPrint();
        if (!printable) {
            // The keys that end the edit change nothing that was typed: what the editor makes
            // of its text on them is not the user's.
            static constexpr int kept[] = {Qt::Key_Shift, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Backtab,
                                           Qt::Key_Escape};
            const bool ends = std::find(std::begin(kept), std::end(kept), event->key()) != std::end(kept);
            if (!ends)
                m_typing = false;
            m_inKey = ends;
            m_sectionKeys.KeyPress(*this, event, [&] { QDateTimeEdit::keyPressEvent(event); });
            m_inKey = false;
            return;
        }
        m_typed += text;
        m_inKey = true;
        m_sectionKeys.KeyPress(*this, event, [&] { QDateTimeEdit::keyPressEvent(event); });
        m_inKey = false;
        if (InputChanged)
            InputChanged();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_typing = false;
        QDateTimeEdit::mousePressEvent(event);
    }

private:
    TDateSectionKeys m_sectionKeys;
    QString m_typed;
    bool m_typing = true;
    bool m_inKey = false;
    bool m_opening = false;
    bool m_changed = false;
};

// Dates and date-times. A cell whose text is no date the editor can hold (a number, a date
// with a zone or with milliseconds, any other text) is edited as text; a date left as it was
// writes nothing, so that the stored form stays. Typed text that makes no date is refused
// with a message, and the cell keeps its value.
class TDateDelegate : public TTextDelegate
{
public:
    TDateDelegate(const Hooks &hooks, bool withTime, QObject *parent)
        : TTextDelegate(hooks, false, parent), m_withTime(withTime)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        if (!text.isEmpty() && !dateOf(text).isValid())
            return TTextDelegate::createEditor(parent, option, index);
        auto *edit = new TGridDateEdit(m_withTime, parent);
        edit->InputChanged = [this] {
            if (h.InputChanged)
                h.InputChanged();
        };
        return edit;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *edit = dynamic_cast<TGridDateEdit *>(editor);
        if (!edit) {
            TTextDelegate::setEditorData(editor, index);
            return;
        }
        if (edit->Changed())
            return;
        const QDateTime value = dateOf(index.data(Qt::EditRole).toString());
        edit->Open(value.isValid() ? value : QDateTime::currentDateTime());
        edit->setProperty(kShown, edit->dateTime());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const auto *edit = dynamic_cast<const TGridDateEdit *>(editor);
        if (!edit) {
            TTextDelegate::setModelData(editor, model, index);
            return;
        }
        const QDateTime shown = edit->property(kShown).toDateTime();
        QDateTime value = edit->dateTime();
        const QString typed = edit->Typed();
        try {
            const QString kind = m_withTime ? QStringLiteral("date and time") : QStringLiteral("date");
            // Seconds with a fraction are more than the editor's sections hold: such a text, as
            // SQLite's datetime() reads it, goes to the field, which stores it as typed.
            static const QRegularExpression withFraction(
                QStringLiteral("\\A\\s*[0-9]{4}-[0-9][0-9]-[0-9][0-9][ T][0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+\\s*\\z"));
            if (m_withTime && withFraction.match(typed).hasMatch()) {
                model->setData(index, typed.trimmed(), Qt::EditRole);
                return;
            }
            if (!typed.isEmpty()) {
                value = TypedDateTime(typed, shown, m_withTime);
                if (!value.isValid())
                    throw Exception(QStringLiteral("'%1' is not a valid %2").arg(typed, kind));
            } else if (!edit->hasAcceptableInput()) {
                // Edited some other way into a text that is no date: the editor's value would
                // be the last date it held.
                throw Exception(QStringLiteral("'%1' is not a valid %2").arg(edit->text(), kind));
            }
            if (shown == value)
                return;
            model->setData(index, m_withTime ? QVariant(value) : QVariant(value.date()), Qt::EditRole);
        } catch (...) {
            // No exception crosses the view's commit: the message says why, the cell stays.
            refused(editor);
        }
    }

private:
    static constexpr const char *kShown = "taviroShownDateTime";

    // The date and time of a text the editor shows exactly: to the second, without a zone.
    QDateTime dateOf(const QString &text) const
    {
        const QString t = text.trimmed();
        const QDateTime withTime = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (withTime.isValid())
            return withTime;
        const QDateTime withMs = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (withMs.isValid() && withMs.time().msec() == 0)
            return withMs;
        const QDate date = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            return date.startOfDay();
        return QDateTime();
    }

    bool m_withTime;
};

// "(null)" and "(blob)": the label's text whatever the value, centred, without an editor.
class TLabelDelegate : public TSingleLineDelegate
{
public:
    using TSingleLineDelegate::TSingleLineDelegate;
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        TSingleLineDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
    }
    // The label's colour goes to the painting directly: a changed copy of the palette costs
    // more than drawing the label.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        TSingleLineDelegate::initStyleOption(&opt, index);
        opt.displayAlignment = Qt::AlignCenter;
        const QColor dimmed = opt.palette.color(QPalette::Disabled, QPalette::Text);
        if (!paintSingleLine(h, painter, opt, &dimmed))
            QStyledItemDelegate::paint(painter, option, index);
    }
};

// A picture, fitted into the cell: stretched keeping its aspect, or (bitmaps) drawn as it is.
class TImageDelegate : public TSingleLineDelegate
{
public:
    TImageDelegate(const Hooks &hooks, bool stretch, bool proportional, QObject *parent)
        : TSingleLineDelegate(hooks, parent), m_stretch(stretch), m_proportional(proportional)
    {
    }
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TSingleLineDelegate::paint(painter, option, index);
        const QImage image = h.Picture ? h.Picture(index) : QImage();
        if (image.isNull())
            return;
        const QRect cell = option.rect.adjusted(1, 1, -1, -1);
        QRect target(cell.topLeft(), image.size());
        if (m_stretch && (image.width() > cell.width() || image.height() > cell.height())) {
            const QSize size = m_proportional ? image.size().scaled(cell.size(), Qt::KeepAspectRatio) : cell.size();
            target = QRect(cell.topLeft(), size);
        }
        painter->save();
        painter->setClipRect(cell);
        painter->drawImage(target, image);
        painter->restore();
    }

private:
    bool m_stretch;
    bool m_proportional;
};

const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?:https?://|ftp://|mailto:|www\.)[^\s<>"']+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Text whose links show underlined and open with a click; only safe schemes open.
class TRichTextDelegate : public TTextDelegate
{
public:
    TRichTextDelegate(const Hooks &hooks, QObject *parent) : TTextDelegate(hooks, false, parent) {}

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        TTextDelegate::initStyleOption(option, index);
        if (linkPattern().match(option->text).hasMatch()) {
            option->font.setUnderline(true);
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
        }
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const QRegularExpressionMatch match = linkPattern().match(index.data(Qt::DisplayRole).toString());
            if (match.hasMatch()) {
                QString text = match.captured();
                if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
                    text.prepend(QStringLiteral("http://"));
                const QUrl url(text);
                if (h.IsSafeLink && h.IsSafeLink(url) && h.OpenLink)
                    h.OpenLink(url);
            }
        }
        return TTextDelegate::editorEvent(event, model, option, index);
    }
};

// Hands every call to the delegate of the cell's kind; moves the dataset for the paging keys
// of an editor.
class TRouter : public QStyledItemDelegate
{
public:
    TRouter(const Hooks &hooks, std::map<TCellKind, QAbstractItemDelegate *> &delegates, QObject *parent)
        : QStyledItemDelegate(parent), h(hooks), m_delegates(delegates)
    {
    }

    QAbstractItemDelegate *of(const QModelIndex &index) const
    {
        const TCellKind kind = h.CellKind ? h.CellKind(index) : ckText;
        const auto it = m_delegates.find(kind);
        return it != m_delegates.end() ? it->second : m_delegates.at(ckText);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!h.HasEditButton || !h.HasEditButton(index)) {
            of(index)->paint(painter, option, index);
            return;
        }
        // The value keeps the cell's width less the button's, so that the button covers no
        // part of a narrow or right-aligned value; the cell's background still runs under it.
        QStyleOptionViewItem beside = option;
        beside.rect.setRight(EditButtonRect(option.rect).left() - 1);
        QStyleOptionViewItem under = option;
        under.rect = EditButtonRect(option.rect);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &under, painter, widget);
        of(index)->paint(painter, beside, index);
        {
            QStyleOptionButton button;
            button.rect = EditButtonRect(option.rect);
            button.state = QStyle::State_Enabled | QStyle::State_Raised;
            button.icon = ellipsisIcon(option.palette.color(QPalette::ButtonText));
            button.iconSize = QSize(16, 16);
            style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
        }
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return of(index)->sizeHint(option, index);
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (h.MayOpenEditor && !h.MayOpenEditor(index))
            return nullptr;
        QWidget *editor = of(index)->createEditor(parent, option, index);
        if (!editor)
            return nullptr;
        m_editorKinds[editor] = of(index);
        if (auto *button = editor->findChild<QAction *>(QStringLiteral("EditButton"))) {
            const int column = index.column();
            // What was typed belongs to the record before the button's action reads or writes it.
            connect(button, &QAction::triggered, editor, [this, editor, column] {
                emit const_cast<TRouter *>(this)->commitData(editor);
                emit const_cast<TRouter *>(this)->closeEditor(editor, QAbstractItemDelegate::NoHint);
                if (h.EditorKept && h.EditorKept(editor))
                    return;
                if (h.EditButtonClick)
                    h.EditButtonClick(column);
            });
        }
        return editor;
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        m_editorKinds.erase(editor);
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        of(index)->setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        of(index)->setModelData(editor, model, index);
    }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        of(index)->updateEditorGeometry(editor, option, index);
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            && h.HasEditButton && h.HasEditButton(index)) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && EditButtonRect(option.rect).contains(mouse->position().toPoint())) {
                if (event->type() == QEvent::MouseButtonRelease && h.EditButtonClick)
                    h.EditButtonClick(index.column());
                return true;
            }
        }
        return of(index)->editorEvent(event, model, option, index);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        if (editor && event->type() == QEvent::KeyPress && h.CommitAsked) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab)
                h.CommitAsked(editor);
        }
        if (editor && event->type() == QEvent::KeyPress && h.MoveDataSet) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            int rows = 0;
            const int page = h.VisibleRows ? std::max(1, h.VisibleRows()) : 1;
            if (key == Qt::Key_PageUp)
                rows = -page;
            else if (key == Qt::Key_PageDown)
                rows = page;
            else if (key == Qt::Key_Up)
                rows = -1;
            else if (key == Qt::Key_Down)
                rows = 1;
            if (rows != 0) {
                // The edit belongs to the row it was made on: it is stored before the move.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                if (!h.EditorKept || !h.EditorKept(editor))
                    h.MoveDataSet(rows);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    const Hooks &h;
    std::map<TCellKind, QAbstractItemDelegate *> &m_delegates;
    mutable std::map<QWidget *, QAbstractItemDelegate *> m_editorKinds;
};

} // namespace

bool CellEditorHoldsInput(const QWidget *editor)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->isModified();
    if (const auto *date = dynamic_cast<const TGridDateEdit *>(editor))
        return date->Changed();
    return false;
}

struct TGridCellDelegate::Impl
{
    // Cells use the view's font and, for links, its underlined form: a handful of entries.
    std::vector<std::pair<QFont, std::unique_ptr<TCharWidths>>> charWidths;
    std::map<TCellKind, QAbstractItemDelegate *> delegates;
    TRouter *router = nullptr;
};

TGridCellDelegate::TGridCellDelegate(QObject *parent) : d(std::make_unique<Impl>())
{
    OpenLink = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    auto &m = d->delegates;
    m[ckText] = new TTextDelegate(*this, false, parent);
    m[ckDefault] = m[ckText];
    m[ckNumber] = new TTextDelegate(*this, false, parent);
    m[ckNumberButton] = new TTextDelegate(*this, true, parent);
    m[ckCurrency] = new TTextDelegate(*this, false, parent);
    m[ckRichText] = new TRichTextDelegate(*this, parent);
    m[ckDate] = new TDateDelegate(*this, false, parent);
    m[ckDateTime] = new TDateDelegate(*this, true, parent);
    m[ckNullLabel] = new TLabelDelegate(*this, parent);
    m[ckBlobLabel] = new TLabelDelegate(*this, parent);
    m[ckJPG] = new TImageDelegate(*this, true, true, parent);
    m[ckGIF] = new TImageDelegate(*this, true, true, parent);
    m[ckPNG] = new TImageDelegate(*this, true, true, parent);
    m[ckBMP] = new TImageDelegate(*this, false, false, parent);
    m[ckICO] = new TImageDelegate(*this, true, false, parent);
    m[ckTIFF] = new TImageDelegate(*this, true, true, parent);
    d->router = new TRouter(*this, d->delegates, parent);
}

TGridCellDelegate::~TGridCellDelegate() = default;

QAbstractItemDelegate *TGridCellDelegate::Router() const
{
    return d->router;
}

const TCharWidths &TGridCellDelegate::CharWidths(const QFont &font) const
{
    for (const auto &[known, widths] : d->charWidths)
        if (known == font)
            return *widths;
    d->charWidths.emplace_back(font, std::make_unique<TCharWidths>(font));
    return *d->charWidths.back().second;
}

QAbstractItemDelegate *TGridCellDelegate::DelegateFor(TCellKind kind) const
{
    return d->delegates.at(kind);
}

// ---- Display format -------------------------------------------------------------------------

TCustomFormatDialog::TCustomFormatDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Display Format"));
    auto *form = new QFormLayout(this);
    m_format = new QLineEdit(this);
    form->addRow(QStringLiteral("Format:"), m_format);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

bool TCustomFormatDialog::Load(const TField *field)
{
    if (const auto *number = dynamic_cast<const TNumericField *>(field)) {
        m_format->setText(number->DisplayFormat());
        return true;
    }
    if (const auto *date = dynamic_cast<const TDateTimeField *>(field)) {
        m_format->setText(date->DisplayFormat());
        return true;
    }
    return false;
}

void TCustomFormatDialog::Apply(TField *field) const
{
    if (auto *number = dynamic_cast<TNumericField *>(field))
        number->SetDisplayFormat(m_format->text());
    else if (auto *date = dynamic_cast<TDateTimeField *>(field))
        date->SetDisplayFormat(m_format->text());
}

} // namespace vmx
