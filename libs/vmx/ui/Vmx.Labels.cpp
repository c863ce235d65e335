/*
 * Translates between the label's own alignment and layout values and the single alignment flag set
 * that QLabel keeps, so no second copy of the state can drift from it. Each setter replaces its
 * own half of the flags and keeps the other.
 */
#include "Vmx.Labels.h"

#include "Vmx.Exceptions.h"

namespace vmx {

TVmxLabel::TVmxLabel(QWidget *parent) : QLabel(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // QLabel centres text vertically by default; this makes tlTop the starting layout.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TVmxLabel::TAlignment TVmxLabel::Alignment() const
{
    const Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
    // Flags other than right or centre, such as justified, read back as taLeftJustify.
    return h & Qt::AlignRight ? taRightJustify : h & Qt::AlignHCenter ? taCenter : taLeftJustify;
}

void TVmxLabel::SetAlignment(TAlignment value)
{
    const Qt::Alignment h = value == taRightJustify ? Qt::AlignRight
                            : value == taCenter     ? Qt::AlignHCenter
                                                    : Qt::AlignLeft;
    // Without the vertical mask, a label set to tlCenter would lose that when its alignment
    // changes.
    setAlignment((alignment() & Qt::AlignVertical_Mask) | h);
}

TVmxLabel::TTextLayout TVmxLabel::Layout() const
{
    const Qt::Alignment v = alignment() & Qt::AlignVertical_Mask;
    return v & Qt::AlignBottom ? tlBottom : v & Qt::AlignVCenter ? tlCenter : tlTop;
}

void TVmxLabel::SetLayout(TTextLayout value)
{
    const Qt::Alignment v = value == tlBottom ? Qt::AlignBottom
                            : value == tlCenter ? Qt::AlignVCenter
                                                : Qt::AlignTop;
    setAlignment((alignment() & Qt::AlignHorizontal_Mask) | v);
}

void TVmxLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    GuardedCall([this] { m_onResize.Invoke(this); });
}

} // namespace vmx
