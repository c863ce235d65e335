#include "Vmx.SynHighlighter.h"

#include "Vmx.Colors.h"

#include <QTextDocument>

namespace vmx {

// ---- TSynHighlighterAttributes -----------------------------------------------------------

TSynHighlighterAttributes::TSynHighlighterAttributes(QObject *parent)
    : TSynHighlighterAttributes(QString(), QString(), parent)
{
}

TSynHighlighterAttributes::TSynHighlighterAttributes(const QString &name, const QString &friendlyName,
                                                     QObject *parent)
    : QObject(parent), m_name(name), m_friendlyName(friendlyName), m_background(clNone), m_foreground(clNone)
{
}

void TSynHighlighterAttributes::SetBackground(TColor color)
{
    if (m_background == color)
        return;
    m_background = color;
    changed();
}

void TSynHighlighterAttributes::SetForeground(TColor color)
{
    if (m_foreground == color)
        return;
    m_foreground = color;
    changed();
}

void TSynHighlighterAttributes::SetStyle(TFont::TFontStyles style)
{
    if (m_style == style)
        return;
    m_style = style;
    changed();
}

void TSynHighlighterAttributes::Assign(const TSynHighlighterAttributes &source)
{
    if (m_background == source.m_background && m_foreground == source.m_foreground && m_style == source.m_style)
        return;
    m_background = source.m_background;
    m_foreground = source.m_foreground;
    m_style = source.m_style;
    changed();
}

QTextCharFormat TSynHighlighterAttributes::Format() const
{
    QTextCharFormat format;
    auto toQColor = [](TColor c) {
        const TColor rgb = ColorToRGB(c);
        return QColor(rgb.Red(), rgb.Green(), rgb.Blue());
    };
    if (m_background.Value != clNone)
        format.setBackground(toQColor(m_background));
    if (m_foreground.Value != clNone)
        format.setForeground(toQColor(m_foreground));
    if (m_style & TFont::fsBold)
        format.setFontWeight(QFont::Bold);
    if (m_style & TFont::fsItalic)
        format.setFontItalic(true);
    if (m_style & TFont::fsUnderline)
        format.setFontUnderline(true);
    if (m_style & TFont::fsStrikeOut)
        format.setFontStrikeOut(true);
    return format;
}

void TSynHighlighterAttributes::changed()
{
    if (auto *owner = qobject_cast<TSynCustomHighlighter *>(parent()))
        owner->attributeChanged();
}

// ---- TSynCustomHighlighter ---------------------------------------------------------------

TSynCustomHighlighter::TSynCustomHighlighter(QObject *parent) : QSyntaxHighlighter(parent) {}

TSynCustomHighlighter::~TSynCustomHighlighter() = default;

TSynHighlighterAttributes *TSynCustomHighlighter::AddAttribute(const QString &name, const QString &friendlyName,
                                                               TFont::TFontStyles style)
{
    auto *attr = new TSynHighlighterAttributes(name, friendlyName, this);
    attr->m_style = style;
    attr->m_index = int(m_attributes.size());
    m_attributes.push_back(attr);
    m_formatsValid = false;
    return attr;
}

TSynHighlighterAttributes *TSynCustomHighlighter::AttributeByName(const QString &name) const
{
    for (TSynHighlighterAttributes *attr : m_attributes)
        if (attr->Name() == name)
            return attr;
    return nullptr;
}

void TSynCustomHighlighter::SetDefaultFilter(const QString &filter)
{
    m_defaultFilter = filter;
}

void TSynCustomHighlighter::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    DefHighlightChange();
}

void TSynCustomHighlighter::Assign(const TSynCustomHighlighter &source)
{
    BeginUpdate();
    for (const TSynHighlighterAttributes *from : source.m_attributes)
        if (TSynHighlighterAttributes *to = AttributeByName(from->Name()))
            to->Assign(*from);
    SetDefaultFilter(source.DefaultFilter());
    SetEnabled(source.Enabled());
    EndUpdate();
}

void TSynCustomHighlighter::BeginUpdate()
{
    ++m_updateCount;
}

void TSynCustomHighlighter::EndUpdate()
{
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_changedInUpdate) {
        m_changedInUpdate = false;
        DefHighlightChange();
    }
}

void TSynCustomHighlighter::DefHighlightChange()
{
    if (m_updateCount > 0) {
        m_changedInUpdate = true;
        return;
    }
    if (document())
        rehighlight();
}

void TSynCustomHighlighter::attributeChanged()
{
    m_formatsValid = false;
    DefHighlightChange();
}

void TSynCustomHighlighter::SetLine(QStringView line)
{
    m_line = line;
    m_run = 0;
    m_tokenPos = 0;
}

void TSynCustomHighlighter::rebuildFormats()
{
    // Attributes with equal formats share one id, so that neighbouring tokens of such kinds
    // become one format range.
    m_formats.clear();
    m_formatIds.assign(m_attributes.size(), -1);
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        const QTextCharFormat format = m_attributes[i]->Format();
        if (format.properties().isEmpty())
            continue; // the editor's own look: nothing to set
        size_t id = 0;
        while (id < m_formats.size() && m_formats[id] != format)
            ++id;
        if (id == m_formats.size())
            m_formats.push_back(format);
        m_formatIds[i] = int(id);
    }
    m_formatsValid = true;
}

void TSynCustomHighlighter::highlightBlock(const QString &text)
{
    if (!m_formatsValid)
        rebuildFormats();
    const int previous = previousBlockState();
    if (previous < 0)
        ResetRange();
    else
        SetRange(previous);
    SetLine(text);
    qsizetype runStart = 0;
    int runId = -1;
    auto flush = [&](qsizetype end) {
        end = qMin(end, text.size());
        if (runId >= 0 && end > runStart && m_enabled)
            setFormat(int(runStart), int(end - runStart), m_formats[size_t(runId)]);
    };
    while (!GetEol()) {
        Next();
        const TSynHighlighterAttributes *attr = GetTokenAttribute();
        const int id = attr ? m_formatIds[size_t(attr->m_index)] : -1;
        if (id != runId) {
            flush(m_tokenPos);
            runStart = m_tokenPos;
            runId = id;
        }
    }
    flush(text.size());
    setCurrentBlockState(GetRange());
    m_line = QStringView();
}

} // namespace vmx
