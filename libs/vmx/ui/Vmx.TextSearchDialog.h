#pragma once
// The dialogs of the editor search: the search dialog, the replace dialog that adds the
// replacement, and the question asked before each replacement, placed next to the found text.
#include "Vmx.AlignLayout.h"
#include "Vmx.Forms.h"

#include <QPointer>
#include <QRect>

class QLabel;

namespace vmx {

class TVmxButton;
class TVmxCheckBox;
class TVmxComboBox;
class TVmxGroupBox;
class TVmxLabel;
class TVmxPanel;
class TVmxRadioButton;

class TfrmTextSearchDialog : public TViewForm
{
    Q_OBJECT
    Q_PROPERTY(bool SearchBackwards READ SearchBackwards WRITE SetSearchBackwards)
    Q_PROPERTY(bool SearchCaseSensitive READ SearchCaseSensitive WRITE SetSearchCaseSensitive)
    Q_PROPERTY(bool SearchWholeWords READ SearchWholeWords WRITE SetSearchWholeWords)
    Q_PROPERTY(bool SearchFromCursor READ SearchFromCursor WRITE SetSearchFromCursor)
    Q_PROPERTY(bool SearchInSelectionOnly READ SearchInSelectionOnly WRITE SetSearchInSelectionOnly)
    Q_PROPERTY(bool SearchRegularExpression READ SearchRegularExpression WRITE SetSearchRegularExpression)
    Q_PROPERTY(QString SearchText READ SearchText WRITE SetSearchText)
    Q_PROPERTY(QString SearchTextHistory READ SearchTextHistory WRITE SetSearchTextHistory)

public:
    explicit TfrmTextSearchDialog(QWidget *owner = nullptr);

    bool SearchBackwards() const;
    void SetSearchBackwards(bool value);
    bool SearchCaseSensitive() const;
    void SetSearchCaseSensitive(bool value);
    bool SearchWholeWords() const;
    void SetSearchWholeWords(bool value);
    bool SearchFromCursor() const;
    void SetSearchFromCursor(bool value);
    bool SearchInSelectionOnly() const;
    void SetSearchInSelectionOnly(bool value);
    bool SearchRegularExpression() const;
    void SetSearchRegularExpression(bool value);
    QString SearchText() const;
    void SetSearchText(const QString &value);
    QString SearchTextHistory() const;
    void SetSearchTextHistory(const QString &value);

    // Closing with OK keeps the histories up to date.
    void done(int result) override;

    // The parts of a row above the options: its label and its combo box of earlier texts.
    static TVmxLabel *NewRowLabel(QWidget *parent, const char *name, const QString &caption);
    static TVmxComboBox *NewHistoryCombo(QWidget *parent, const char *name);
    static TVmxPanel *NewPanel(QWidget *parent, const char *name, TAlign align);
    // Puts the combo's text on top of its items (an equal item, letter case ignored unless
    // CaseSensitive, is removed first) and makes it the combo's text again.
    static void KeepInHistory(TVmxComboBox *combo, bool caseSensitive);
    // Sets the combo's items from the lines of History, keeping its text.
    static void SetHistory(TVmxComboBox *combo, const QString &history);

    TVmxGroupBox *FSearchOptionsGroupBox;
    TVmxCheckBox *FSearchCaseSensitiveCheckBox;
    TVmxCheckBox *FSearchWholeWordsCheckBox;
    TVmxCheckBox *FSearchFromCursorCheckBox;
    TVmxCheckBox *FSearchSelectedOnlyCheckBox;
    TVmxCheckBox *FRegularExpressionCheckBox;
    TVmxPanel *FTopPanel;
    TVmxPanel *FMiddlePanel;
    TVmxLabel *FSearchForLabel;
    TVmxComboBox *FSearchTextComboBox;
    TVmxPanel *FRightPanel;
    TVmxGroupBox *FSearchDirectionRadioGroup;
    TVmxRadioButton *FForwardRadioButton;
    TVmxRadioButton *FBackwardRadioButton;
    TVmxPanel *FBottomPanel;
    TVmxButton *FOKButton;
    TVmxButton *FCancelButton;

protected:
    virtual void CreateControls();
    virtual void ArrangeControls();
    // History upkeep on OK.
    virtual void FormCloseQuery();
    // The height of the rows above the options, and their labels (which line up).
    virtual int RowsHeight() const;
    virtual QList<TVmxLabel *> RowLabels() const { return {FSearchForLabel}; }
    void showEvent(QShowEvent *event) override;

    // The labels of the rows above the options get the width of the widest.
    void alignRowLabels(const QList<TVmxLabel *> &labels);
};

class TfrmTextReplaceDialog : public TfrmTextSearchDialog
{
    Q_OBJECT
    Q_PROPERTY(QString ReplaceText READ ReplaceText WRITE SetReplaceText)
    Q_PROPERTY(QString ReplaceTextHistory READ ReplaceTextHistory WRITE SetReplaceTextHistory)

public:
    explicit TfrmTextReplaceDialog(QWidget *owner = nullptr);

    QString ReplaceText() const;
    void SetReplaceText(const QString &value);
    QString ReplaceTextHistory() const;
    void SetReplaceTextHistory(const QString &value);

    TVmxPanel *FReplacePanel = nullptr;
    TVmxComboBox *FReplaceTextComboBox = nullptr;
    TVmxLabel *FReplaceWithLabel = nullptr;

protected:
    // Only the replacement row: the search dialog's constructor built the rest.
    void CreateControls() override;
    void ArrangeControls() override;
    void FormCloseQuery() override;
    int RowsHeight() const override;
    QList<TVmxLabel *> RowLabels() const override;
};

class TConfirmReplaceDialog : public TViewForm
{
    Q_OBJECT
public:
    explicit TConfirmReplaceDialog(QWidget *owner = nullptr);
    ~TConfirmReplaceDialog() override;

    // Sets the question for the found text and places the dialog next to it.
    void PrepareShow(const QRect &editorRect, int x, int y1, int y2, const QString &foundText);

    TVmxPanel *FBottomPanel;
    TVmxButton *FReplaceButton;
    TVmxButton *FSkipButton;
    TVmxButton *FCancelButton;
    TVmxButton *FReplaceAllButton;
    TVmxPanel *FTopPanel;
    QLabel *FImage;
    TVmxLabel *FConfirmationLabel;

private:
    void arrange();

    QRect FEditorRect;
    int FX = 0, FY1 = 0, FY2 = 0;
};

// The confirmation dialog of the replace run in progress, or null.
TConfirmReplaceDialog *ConfirmReplaceDialog();

// The question "Replace this occurrence of "text"?", cut short with "..."?" when it would be
// wider (in Metrics' font) than 80 % of the screen width less 80 pixels.
QString ConfirmReplaceQuestion(const QString &foundText, const QFontMetrics &metrics, int screenWidth);
// Where a dialog of that size goes: at the found text's left (moved left to end at the editor's
// right edge) when narrower than the editor, else centred on it; above the found text when its
// bottom lies below two thirds of the editor, else below it; 4 pixels apart.
QPoint ConfirmReplacePosition(const QSize &dialog, const QRect &editorRect, int x, int y1, int y2);

// A history as the combo boxes hold it: lines in, at most the first 10 items out, CR LF.
QStringList HistoryItems(const QString &text);
QString HistoryText(const QStringList &items);

namespace textsearchdialog {
// Registers the dialogs as the search services.
void initialize();
} // namespace textsearchdialog

} // namespace vmx
