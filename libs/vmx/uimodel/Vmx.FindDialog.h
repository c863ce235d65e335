#pragma once
// The standard find dialog of text controls, without its window: the text to find, the direction
// and the match options kept between uses, and the find event that the dialog's Find Next button
// fires. The widget layer makes the window for it and takes it down when this object goes, so
// that a view model can own the dialog without holding a widget.
#include "Vmx.Events.h"

#include <QObject>
#include <QString>

namespace vmx {

class TFindDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FindText READ FindText WRITE SetFindText)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(bool MatchCase READ MatchCase WRITE SetMatchCase)
    Q_PROPERTY(bool WholeWord READ WholeWord WRITE SetWholeWord)
    Q_PROPERTY(vmx::TNotifyEvent OnFind MEMBER FOnFind)
public:
    Q_INVOKABLE explicit TFindDialog(QObject *parent = nullptr);

    QString FindText() const { return FFindText; }
    void SetFindText(const QString &Value) { FFindText = Value; }
    // Searches towards the end of the text; true until the user picks Up.
    bool Down() const { return FDown; }
    void SetDown(bool Value) { FDown = Value; }
    bool MatchCase() const { return FMatchCase; }
    void SetMatchCase(bool Value) { FMatchCase = Value; }
    bool WholeWord() const { return FWholeWord; }
    void SetWholeWord(bool Value) { FWholeWord = Value; }

    // What Find Next does: fires OnFind.
    void Find();

    TNotifyEvent FOnFind;

private:
    QString FFindText;
    bool FDown = true;
    bool FMatchCase = false;
    bool FWholeWord = false;
};

} // namespace vmx
