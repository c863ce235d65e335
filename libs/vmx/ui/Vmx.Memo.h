#pragma once
// The multi-line plain text box and the rich text box of forms built in code.
#include "Vmx.Events.h"

#include <QPlainTextEdit>
#include <QPoint>
#include <QTextEdit>

namespace vmx {

class TVmxMemo : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ toPlainText WRITE setPlainText)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
    Q_PROPERTY(bool SmartTabs READ SmartTabs WRITE SetSmartTabs)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    Q_INVOKABLE explicit TVmxMemo(QWidget *parent = nullptr);

    bool WordWrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
    void SetWordWrap(bool value);
    // A plain memo has fixed tabs; the setters are there for views that set editor options.
    int TabWidth() const { return 2; }
    void SetTabWidth(int) {}
    bool SmartTabs() const { return false; }
    void SetSmartTabs(bool) {}

private:
    TNotifyEvent m_onChange;
};

class TVmxRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxRichEdit(QWidget *parent = nullptr);
    // The caret as (column, line), both from 0; the column counts characters, a surrogate
    // pair being one.
    QPoint CharCaretPos() const;
};

} // namespace vmx
