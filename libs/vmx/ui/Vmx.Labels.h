#pragma once
// The label of forms built in code: transparent, with a horizontal alignment and a vertical
// layout of its text.
#include "Vmx.Events.h"

#include <QLabel>

namespace vmx {

class TVmxLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(TAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(TTextLayout Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(bool WordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(vmx::TNotifyEvent OnResize MEMBER m_onResize)
public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)
    enum TTextLayout { tlTop, tlCenter, tlBottom };
    Q_ENUM(TTextLayout)

    Q_INVOKABLE explicit TVmxLabel(QWidget *parent = nullptr);

    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);
    TTextLayout Layout() const;
    void SetLayout(TTextLayout value);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TNotifyEvent m_onResize;
};

} // namespace vmx
