/*
 * Builds a frameless panel whose children the align layout arranges.
 */
#include "Vmx.Panel.h"

#include "Vmx.AlignLayout.h"

namespace vmx {

TVmxPanel::TVmxPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    new TVmxAlignLayout(this);
}

} // namespace vmx
