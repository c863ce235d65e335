#include "Vmx.PageControl.h"

#include "Vmx.AlignLayout.h"

namespace vmx {

namespace {
QList<TVmxPageControl *> g_pageControls;
} // namespace

TVmxTabSheet::TVmxTabSheet(QWidget *parent) : QWidget(parent)
{
    new TVmxAlignLayout(this);
}

TVmxPageControl *TVmxTabSheet::PageControl() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *pages = qobject_cast<TVmxPageControl *>(w))
            return pages->indexOf(const_cast<TVmxTabSheet *>(this)) >= 0 ? pages : nullptr;
    return nullptr;
}

TVmxPageControl::TVmxPageControl(QWidget *parent) : QTabWidget(parent)
{
    g_pageControls.append(this);
}

TVmxPageControl::~TVmxPageControl()
{
    g_pageControls.removeOne(this);
}

TVmxTabSheet *TVmxPageControl::AddTab(const QString &caption)
{
    auto *sheet = new TVmxTabSheet(this);
    addTab(sheet, caption);
    return sheet;
}

QList<TVmxPageControl *> TVmxPageControl::PageControls()
{
    return g_pageControls;
}

} // namespace vmx
