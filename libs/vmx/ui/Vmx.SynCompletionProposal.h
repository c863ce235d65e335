#pragma once
// The completion popup of the SQL editors: a small two-column list under the caret, opened with
// Ctrl+Space or by itself a while after a trigger character. Whoever handles OnExecute decides
// what it lists; the popup narrows the list as the user types, and Enter, Tab or an
// end-of-token character puts the chosen line's text in place of the word being typed. The
// editor keeps the keyboard focus all along: the popup reads the editor's keys.
#include "Vmx.SynCompletion.h"
#include "Vmx.ValueTypes.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QKeyEvent;
class QTreeWidget;

namespace vmx {

class TSynMemoDX;

class TSynCompletionProposal : public QObject
{
    Q_OBJECT
    // Opens by itself TimerInterval milliseconds after a trigger character.
    Q_PROPERTY(bool AutoInvoke READ AutoInvoke WRITE SetAutoInvoke)
    Q_PROPERTY(int TimerInterval READ TimerInterval WRITE SetTimerInterval)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(vmx::TShortCut ShortCut READ ShortCut WRITE SetShortCut)
    Q_PROPERTY(QString TriggerChars READ TriggerChars WRITE SetTriggerChars)
    Q_PROPERTY(QString EndOfTokenChr READ EndOfTokenChr WRITE SetEndOfTokenChr)
    Q_PROPERTY(vmx::TCompletionExecuteEvent OnExecute MEMBER m_onExecute)

public:
    explicit TSynCompletionProposal(QObject *parent = nullptr);
    ~TSynCompletionProposal() override;

    bool AutoInvoke() const { return m_autoInvoke; }
    void SetAutoInvoke(bool value);
    int TimerInterval() const { return m_timer.interval(); }
    // Never negative.
    void SetTimerInterval(int value) { m_timer.setInterval(qMax(value, 0)); }
    int Width() const { return m_width; }
    void SetWidth(int value);
    QFont Font() const { return m_font; }
    void SetFont(const QFont &font);
    TShortCut ShortCut() const { return m_shortCut; }
    void SetShortCut(TShortCut value) { m_shortCut = value; }
    QString TriggerChars() const { return m_triggerChars; }
    void SetTriggerChars(const QString &value) { m_triggerChars = value; }
    QString EndOfTokenChr() const { return m_endOfTokenChr; }
    void SetEndOfTokenChr(const QString &value) { m_endOfTokenChr = value; }

    // Editors must be removed before they are destroyed, or are dropped when they are.
    void AddEditor(TSynMemoDX *editor);
    void RemoveEditor(TSynMemoDX *editor);

    // Opens the popup at Editor's caret, as Ctrl+Space does.
    void ActivateCompletion(TSynMemoDX *editor);
    void CancelCompletion();
    bool Active() const;

    // The word before the caret of Editor: the characters back to a blank or a character that
    // cannot belong to a name.
    QString CurrentWord(const TSynMemoDX &editor) const;

    // The lines shown now, in order, and the selected one (-1 when none).
    TSynCompletionItems VisibleItems() const;
    int Position() const;
    // The list itself, for placing and painting.
    QTreeWidget *List() const { return m_list; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKey(TSynMemoDX *editor, QKeyEvent *event);
    void execute(TSynMemoDX *editor);
    void applyColours();
    void refilter();
    void accept();
    void place();
    void timerFired();
    void editorTextChanged();

    bool m_autoInvoke = true;
    int m_width = 400;
    QFont m_font;
    TShortCut m_shortCut;
    QString m_triggerChars = QStringLiteral(".");
    QString m_endOfTokenChr = QStringLiteral("()[]. ");
    TCompletionExecuteEvent m_onExecute;

    QList<QPointer<TSynMemoDX>> m_editors;
    QPointer<TSynMemoDX> m_current;   // the editor the popup serves while open
    QPointer<TSynMemoDX> m_timerEditor;
    QTimer m_timer;
    TSynCompletionItems m_items;      // as the handler gave them
    TSynCompletionItems m_visible;    // those matching the word typed
    int m_wordStart = 0;              // where the word being replaced begins
    QTreeWidget *m_list = nullptr;    // owned: a top-level popup window
};

} // namespace vmx
