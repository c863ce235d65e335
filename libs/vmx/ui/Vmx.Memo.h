#pragma once
// The multi-line plain text box and the rich text box of forms built in code.
#include "Vmx.Events.h"

#include <QPlainTextEdit>
#include <QPoint>
#include <QTextEdit>

class QMimeData;

namespace vmx {

// Whether a paste of this data may reach Qt's text control. The text control of Qt 6.4 reads
// the first format of what it pastes without looking whether there is one, and the X clipboard
// with no owner (nothing copied since log-in, or the program that copied has ended) offers
// data without any: every editable text box of ours refuses such data before Qt sees it.
bool IsPastableMimeData(const QMimeData *source);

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
    // The caret as (column, line), both from 0; the column counts characters, a surrogate
    // pair being one.
    QPoint CharCaretPos() const;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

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

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

} // namespace vmx
