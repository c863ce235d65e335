/*
 * Builds the modal search and replace dialogs and the question asked before a single replacement,
 * and offers them through two registered services. The search service copies a data record into
 * the form, runs it, and copies the values back only when the user accepts. The replace form
 * reuses the search form and adds one row, which the shared layout code takes in through the
 * overridden row height and label list. Controls are created in the constructors, but sizes are
 * worked out when the dialog is shown, from the measures of the UX guide. Histories travel as text
 * with one entry per line, and the accepted text joins them before the modal loop ends.
 */
#include "Vmx.TextSearchDialog.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Exceptions.h"
#include "Vmx.InputDialogs.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.Panel.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SynSearch.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QStyle>

#include <cmath>

namespace vmx {

namespace {

// The limit applies when a list is turned back into text; HistoryItems reads however many lines it
// is given.
constexpr int kHistoryLimit = 10;

// The boxes are docked to the top, so they stand in the order of their creation. Their height and
// margins come later, from ArrangeControls.
TVmxCheckBox *newCheckBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new TVmxCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setText(caption);
    SetAlign(box, TAlign::alTop);
    return box;
}

} // namespace

// Accepts CRLF and plain LF as line ends. Empty lines in the middle stay as entries: "a\r\n\r\nb"
// gives "a", "" and "b".
QStringList HistoryItems(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    // A final line end leaves an empty last piece that is no entry: "a\r\nb\r\n" gives two items.
    // Only one such piece is dropped.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Keeps entries from the front, so with 12 items the last two are lost. No line end follows the
// last entry, and HistoryItems reads the result back unchanged.
QString HistoryText(const QStringList &items)
{
    return items.mid(0, kHistoryLimit).join(QStringLiteral("\r\n"));
}

// ---- TfrmTextSearchDialog ------------------------------------------------------------------

TVmxPanel *TfrmTextSearchDialog::NewPanel(QWidget *parent, const char *name, TAlign align)
{
    auto *panel = new TVmxPanel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    SetAlign(panel, align);
    return panel;
}

TVmxComboBox *TfrmTextSearchDialog::NewHistoryCombo(QWidget *parent, const char *name)
{
    auto *combo = new TVmxComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->SetStyle(TVmxComboBox::csDropDown);
    combo->SetAutoComplete(false);
    // By default Qt adds the typed text to the list on Enter. Here entries come only from
    // SetHistory and KeepInHistory, so a cancelled dialog adds nothing.
    combo->setInsertPolicy(QComboBox::NoInsert);
    SetAlign(combo, TAlign::alClient);
    return combo;
}

// The label gets no width of its own here; alignRowLabels sets it together with the other row
// labels, and the combo box fills the rest of the row.
TVmxLabel *TfrmTextSearchDialog::NewRowLabel(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new TVmxLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setText(caption);
    label->SetLayout(TVmxLabel::tlCenter);
    SetAlign(label, TAlign::alLeft);
    return label;
}

// Adds the current text to the drop-down list, with letter case deciding or not whether two
// entries count as the same. Empty text leaves the list as it was.
void TfrmTextSearchDialog::KeepInHistory(TVmxComboBox *combo, bool caseSensitive)
{
    const QString text = combo->currentText();
    if (text.isEmpty())
        return;
    combo->SetItems(AddToHistory(combo->Items(), text, caseSensitive));
    // Exchanging the items can disturb the edit text, and the service reads that text after the
    // dialog has closed, so it is put back.
    combo->SetText(text);
}


// The font is set before the controls exist, so that they inherit it from the form.
TfrmTextSearchDialog::TfrmTextSearchDialog(QWidget *owner) : TViewForm(owner)
{
    setFont(GetUxGuide()->GetMainFont());
    CreateControls();
}

// Creates and nests the controls without sizing them. The order of creation matters among controls
// docked to the same side, as it decides which stands nearer the edge.
void TfrmTextSearchDialog::CreateControls()
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    SetCaption(Localize(QStringLiteral("Search Text")));
    SetPosition(poOwnerFormCenter);

    // Created without a parent because FMiddlePanel does not exist yet; it is handed to that panel
    // further down, which then owns it.
    FSearchOptionsGroupBox = new TVmxGroupBox;
    FSearchOptionsGroupBox->setObjectName(QStringLiteral("FSearchOptionsGroupBox"));
    FSearchOptionsGroupBox->setTitle(Localize(QStringLiteral("Options")));
    FSearchCaseSensitiveCheckBox =
        newCheckBox(FSearchOptionsGroupBox, "FSearchCaseSensitiveCheckBox", Localize(QStringLiteral("Case sensitive")));
    FSearchWholeWordsCheckBox =
        newCheckBox(FSearchOptionsGroupBox, "FSearchWholeWordsCheckBox", Localize(QStringLiteral("Whole words only")));
    FSearchFromCursorCheckBox =
        newCheckBox(FSearchOptionsGroupBox, "FSearchFromCursorCheckBox", Localize(QStringLiteral("Search from cursor")));
    FSearchSelectedOnlyCheckBox = newCheckBox(FSearchOptionsGroupBox, "FSearchSelectedOnlyCheckBox",
                                              Localize(QStringLiteral("Selected text only")));
    FRegularExpressionCheckBox = newCheckBox(FSearchOptionsGroupBox, "FRegularExpressionCheckBox",
                                             Localize(QStringLiteral("Regular expression")));

    FTopPanel = NewPanel(this, "FTopPanel", TAlign::alTop);
    FMiddlePanel = NewPanel(this, "FMiddlePanel", TAlign::alClient);
    FSearchOptionsGroupBox->setParent(FMiddlePanel);
    SetAlign(FSearchOptionsGroupBox, TAlign::alLeft);
    FSearchForLabel = NewRowLabel(FTopPanel, "FSearchForLabel", Localize(QStringLiteral("Search for:")));
    FSearchTextComboBox = NewHistoryCombo(FTopPanel, "FSearchTextComboBox");
    FSearchForLabel->setBuddy(FSearchTextComboBox);

    FRightPanel = NewPanel(FMiddlePanel, "FRightPanel", TAlign::alClient);
    FSearchDirectionRadioGroup = new TVmxGroupBox(FRightPanel);
    FSearchDirectionRadioGroup->setObjectName(QStringLiteral("FSearchDirectionRadioGroup"));
    FSearchDirectionRadioGroup->setTitle(Localize(QStringLiteral("Direction")));
    SetAlign(FSearchDirectionRadioGroup, TAlign::alTop);
    FForwardRadioButton = new TVmxRadioButton(FSearchDirectionRadioGroup);
    FForwardRadioButton->setText(Localize(QStringLiteral("Forward")));
    // One direction is checked from the start, so SearchBackwards has a definite answer even if
    // nobody sets it.
    FForwardRadioButton->setChecked(true);
    SetAlign(FForwardRadioButton, TAlign::alTop);
    FBackwardRadioButton = new TVmxRadioButton(FSearchDirectionRadioGroup);
    FBackwardRadioButton->setText(Localize(QStringLiteral("Backward")));
    SetAlign(FBackwardRadioButton, TAlign::alTop);

    FBottomPanel = NewPanel(FRightPanel, "FBottomPanel", TAlign::alBottom);
    CreateOkCancelButtons(FBottomPanel, FOKButton, FCancelButton);
    // The form is not visible yet, so Qt remembers this as the control that gets the focus once
    // the window is activated.
    FSearchTextComboBox->setFocus();
}

bool TfrmTextSearchDialog::SearchBackwards() const { return FBackwardRadioButton->isChecked(); }
// Checks the wanted button instead of unchecking the other: the two share a parent, and Qt radio
// buttons with one parent exclude each other.
void TfrmTextSearchDialog::SetSearchBackwards(bool value)
{
    (value ? FBackwardRadioButton : FForwardRadioButton)->setChecked(true);
}
bool TfrmTextSearchDialog::SearchCaseSensitive() const { return FSearchCaseSensitiveCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchCaseSensitive(bool value) { FSearchCaseSensitiveCheckBox->setChecked(value); }
bool TfrmTextSearchDialog::SearchWholeWords() const { return FSearchWholeWordsCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchWholeWords(bool value) { FSearchWholeWordsCheckBox->setChecked(value); }
bool TfrmTextSearchDialog::SearchFromCursor() const { return FSearchFromCursorCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchFromCursor(bool value) { FSearchFromCursorCheckBox->setChecked(value); }
bool TfrmTextSearchDialog::SearchInSelectionOnly() const { return FSearchSelectedOnlyCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchInSelectionOnly(bool value) { FSearchSelectedOnlyCheckBox->setChecked(value); }
bool TfrmTextSearchDialog::SearchRegularExpression() const { return FRegularExpressionCheckBox->isChecked(); }
void TfrmTextSearchDialog::SetSearchRegularExpression(bool value) { FRegularExpressionCheckBox->setChecked(value); }
QString TfrmTextSearchDialog::SearchText() const { return FSearchTextComboBox->currentText(); }
void TfrmTextSearchDialog::SetSearchText(const QString &value) { FSearchTextComboBox->SetText(value); }
QString TfrmTextSearchDialog::SearchTextHistory() const { return HistoryText(FSearchTextComboBox->Items()); }
void TfrmTextSearchDialog::SetSearchTextHistory(const QString &value) { SetHistory(FSearchTextComboBox, value); }

// Replaces the list but keeps the edit text, which is why Execute may set the text first and the
// history after it.
void TfrmTextSearchDialog::SetHistory(TVmxComboBox *combo, const QString &history)
{
    const QString text = combo->currentText();
    combo->SetItems(HistoryItems(history));
    combo->SetText(text);
}

// Accepting and cancelling both end here. The history is updated before the base class ends the
// modal loop, so Execute already finds the new entry in it; any result other than mrOk leaves the
// history alone.
void TfrmTextSearchDialog::done(int result)
{
    if (result == mrOk)
        GuardedCall([this] { FormCloseQuery(); });
    TViewForm::done(result);
}

void TfrmTextSearchDialog::FormCloseQuery()
{
    // The search history tells texts of other letter case apart.
    KeepInHistory(FSearchTextComboBox, true);
}

// The layout waits until now because the constructor of the search form could not reach the
// overrides of the replace form, and because check boxes hidden after construction must be left
// out of the height.
void TfrmTextSearchDialog::showEvent(QShowEvent *event)
{
    GuardedCall([this] { ArrangeControls(); });
    TViewForm::showEvent(event);
}

// Gives the labels the width of the longest caption, so that the combo boxes beside them start at
// the same x. Captions of 62 and 78 pixels both get 78.
void TfrmTextSearchDialog::alignRowLabels(const QList<TVmxLabel *> &labels)
{
    int widest = 0;
    for (const TVmxLabel *label : labels)
        widest = qMax(widest, label->fontMetrics().horizontalAdvance(label->text()));
    for (TVmxLabel *label : labels)
        label->setFixedWidth(widest);
}

// Height of the rows above the options. It reads the current panel height, so the row panels must
// have their fixed height before this is called.
int TfrmTextSearchDialog::RowsHeight() const
{
    return FTopPanel->height();
}

void TfrmTextSearchDialog::ArrangeControls()
{
    auto g = GetUxGuide();
    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    const int marginV = g->GetSpacingDialogBoxMarginVert();
    const int unrelatedH = g->GetSpacingUnrelatedControlsHorz();
    const int unrelatedV = g->GetSpacingUnrelatedControlsVert();
    // Two buttons and the gap between them: with a button width of 75 and a gap of 6 this is 156.
    const int groupWidth = 2 * g->GetCommandButtonWidth() + g->GetSpacingBetweenButtonsHorz();

    FTopPanel->setFixedHeight(marginV + g->GetComboBoxHeight());
    SetMargins(FSearchForLabel, marginH, marginV, 0, 0);
    SetMargins(FSearchTextComboBox, g->GetSpacingTextLabelHorz(), marginV, marginH, 0);
    FSearchTextComboBox->setFixedHeight(g->GetComboBoxHeight());
    // RowLabels is overridden by the replace dialog, so its second label takes part here too.
    alignRowLabels(RowLabels());

    // The options at the left, as wide as two command buttons. A group box keeps its title
    // and frame out of its contents rectangle, where its children are laid out.
    const int checkHeight = g->GetCheckBoxHeight();
    const int firstInGroup = g->GetSpacingFirstControlInGroupBoxVert();
    const int betweenInGroup = g->GetSpacingBetweenControlsInGroupBoxVert();
    const int leftInGroup = g->GetSpacingFromLeftEdgeOfGroupBoxHorz();
    // The style must be applied before the margins are read, or the frame and title would be
    // measured without it.
    FSearchOptionsGroupBox->ensurePolished();
    const QMargins frame = FSearchOptionsGroupBox->contentsMargins();
    int visibleChecks = 0;
    for (TVmxCheckBox *box : {FSearchCaseSensitiveCheckBox, FSearchWholeWordsCheckBox, FSearchFromCursorCheckBox,
                              FSearchSelectedOnlyCheckBox, FRegularExpressionCheckBox}) {
        box->setFixedHeight(checkHeight);
        // The counter grows only for boxes that are not hidden. If the first box is hidden, the
        // second still finds 0 and gets the larger role of first control, so no gap is left at the
        // top.
        SetMargins(box, leftInGroup, visibleChecks == 0 ? firstInGroup : betweenInGroup, leftInGroup, 0);
        if (!box->isHidden())
            ++visibleChecks;
    }
    // With frame margins of 20 and 4, five boxes of 17, 4 above the first, 3 between and 8 below
    // the last, this is 24 + 4 + 85 + 12 + 8 = 133. qMax keeps the gaps from turning negative when
    // no box is shown.
    const int groupHeight = frame.top() + frame.bottom() + firstInGroup + visibleChecks * checkHeight
                            + qMax(0, visibleChecks - 1) * betweenInGroup + g->GetSpacingLastControlInGroupBoxVert();
    FSearchOptionsGroupBox->setFixedSize(groupWidth, groupHeight);
    SetMargins(FSearchOptionsGroupBox, marginH, unrelatedV, 0, marginV);

    // The direction and the buttons at the right.
    const int radioHeight = 4 * checkHeight;
    FSearchDirectionRadioGroup->setFixedHeight(radioHeight);
    SetMargins(FSearchDirectionRadioGroup, unrelatedH, unrelatedV, marginH, 0);
    for (TVmxRadioButton *radio : {FForwardRadioButton, FBackwardRadioButton}) {
        radio->setFixedHeight(checkHeight);
        SetMargins(radio, leftInGroup, radio == FForwardRadioButton ? 0 : betweenInGroup, 0, 0);
    }
    // The gap above the buttons, the buttons themselves and the margin of the dialog below them.
    const int buttonRow = g->GetCommandButtonHeight() + unrelatedV + marginV;
    FBottomPanel->setFixedHeight(buttonRow);

    // The options at the left and the direction with the buttons at the right stand side by side,
    // so the taller column decides. With a gap of 10, a margin of 12, a group of 133, radios of 68
    // and a button row of 47, that is the larger of 155 and 125.
    const int columns = qMax(unrelatedV + groupHeight + marginV, unrelatedV + radioHeight + buttonRow);
    // Both columns are groupWidth wide, with unrelatedH between them and marginH outside. The size
    // is fixed, so a further row must be counted in RowsHeight or it would take room from the
    // middle panel.
    setFixedSize(2 * marginH + 2 * groupWidth + unrelatedH, RowsHeight() + columns);
}

// ---- TfrmTextReplaceDialog -----------------------------------------------------------------

TfrmTextReplaceDialog::TfrmTextReplaceDialog(QWidget *owner) : TfrmTextSearchDialog(owner)
{
    // The base constructor has already run its own CreateControls, so this one adds only the
    // replace row and must not call the base version again.
    CreateControls();
}

void TfrmTextReplaceDialog::CreateControls()
{
    // Directly below the search row: created after it on the same side.
    FReplacePanel = NewPanel(this, "FReplacePanel", TAlign::alTop);
    FReplaceWithLabel = NewRowLabel(FReplacePanel, "FReplaceWithLabel", Localize(QStringLiteral("Replace with:")));
    FReplaceTextComboBox = NewHistoryCombo(FReplacePanel, "FReplaceTextComboBox");
    FReplaceWithLabel->setBuddy(FReplaceTextComboBox);
    // The replace box was created after the buttons and would come after them in the tab order;
    // this moves it right behind the search box.
    setTabOrder(FSearchTextComboBox, FReplaceTextComboBox);
}

QString TfrmTextReplaceDialog::ReplaceText() const { return FReplaceTextComboBox->currentText(); }
void TfrmTextReplaceDialog::SetReplaceText(const QString &value) { FReplaceTextComboBox->SetText(value); }
QString TfrmTextReplaceDialog::ReplaceTextHistory() const { return HistoryText(FReplaceTextComboBox->Items()); }
void TfrmTextReplaceDialog::SetReplaceTextHistory(const QString &value) { SetHistory(FReplaceTextComboBox, value); }

// Runs from done when the dialog is accepted. An empty replacement is accepted as well but gets no
// history entry, because KeepInHistory skips empty text.
void TfrmTextReplaceDialog::FormCloseQuery()
{
    TfrmTextSearchDialog::FormCloseQuery();
    // A replacement in other letter case takes the place of the old entry.
    KeepInHistory(FReplaceTextComboBox, false);
}

int TfrmTextReplaceDialog::RowsHeight() const
{
    return TfrmTextSearchDialog::RowsHeight() + FReplacePanel->height();
}

void TfrmTextReplaceDialog::ArrangeControls()
{
    auto g = GetUxGuide();
    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    const int related = g->GetSpacingRelatedControlsVert();
    FReplacePanel->setFixedHeight(related + g->GetComboBoxHeight());
    SetMargins(FReplaceWithLabel, marginH, related, 0, 0);
    SetMargins(FReplaceTextComboBox, g->GetSpacingTextLabelHorz(), related, marginH, 0);
    FReplaceTextComboBox->setFixedHeight(g->GetComboBoxHeight());
    // Comes last because the base version aligns the labels and fixes the size of the form from
    // RowsHeight, which needs the final height of FReplacePanel.
    TfrmTextSearchDialog::ArrangeControls();
}

QList<TVmxLabel *> TfrmTextReplaceDialog::RowLabels() const
{
    return TfrmTextSearchDialog::RowLabels() << FReplaceWithLabel;
}

// ---- TConfirmReplaceDialog -----------------------------------------------------------------

namespace {
// The confirm dialog built last, not owned here. A QPointer turns null by itself when its object
// is destroyed.
QPointer<TConfirmReplaceDialog> g_confirmReplaceDialog;

// The result given here is what exec returns when the button is clicked. The width is left to
// arrange, which measures the captions.
TVmxButton *newCommandButton(QWidget *parent, const char *name, const QString &caption, int result)
{
    auto *button = new TVmxButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->SetCaption(caption);
    button->SetAutoWidth(true);
    button->SetModalResult(result);
    button->setFixedHeight(GetUxGuide()->GetCommandButtonHeight());
    SetAlign(button, TAlign::alLeft);
    return button;
}
} // namespace

// Returns null while no confirm dialog exists; it does not create one, and the caller must not
// delete the result.
TConfirmReplaceDialog *ConfirmReplaceDialog()
{
    return g_confirmReplaceDialog.data();
}

// Shortens a question that is wider than about 80% of the screen less 64 pixels; a screen of 1920
// leaves 1472. The cut goes by the share of characters, not by measuring again: at a width of 2944
// the ratio is 0.5, so 298 characters before the closing quote become 149, followed by the dots,
// quote and question mark.
QString ConfirmReplaceQuestion(const QString &foundText, const QFontMetrics &metrics, int screenWidth)
{
    QString question = Localize(QStringLiteral("Replace this occurrence of \"%s\"?")).replace(QStringLiteral("%s"), foundText);
    const int available = (screenWidth * 8 - 640) / 10;
    const int width = metrics.horizontalAdvance(question);
    if (width > available && width > 0) {
        const double ratio = double(available) / double(width);
        // This relies on the translated question also ending with exactly these two characters.
        question.chop(2); // the closing quote and the question mark
        question = question.left(qsizetype(std::lround(double(question.size()) * ratio))) + QStringLiteral("...\"?");
    }
    return question;
}

// Places the dialog near the found text without covering it; y1 and y2 are the upper and lower
// edge of that text. All values are screen coordinates.
QPoint ConfirmReplacePosition(const QSize &dialog, const QRect &editorRect, int x, int y1, int y2)
{
    int left;
    if (dialog.width() < editorRect.width()) {
        left = x;
        // Moves the dialog left until its right edge meets that of the editor. With an editor from
        // 100 to 900, a dialog 300 wide and x at 700, left becomes 600.
        if (left + dialog.width() > editorRect.left() + editorRect.width())
            left = editorRect.left() + editorRect.width() - dialog.width();
    } else {
        // A dialog at least as wide as the editor is centred on it and may stick out on both
        // sides: 500 over an editor of 400 starting at 100 gives 50.
        left = editorRect.left() + (editorRect.width() - dialog.width()) / 2;
    }
    // Text ending in the lower third of the editor gets the dialog above it, otherwise below, 4
    // pixels away. With an editor top of 100 and a height of 600, y2 = 500 still puts it below at
    // 504, while y2 = 520 puts it above y1.
    const int top = y2 - editorRect.top() > editorRect.height() * 2 / 3 ? y1 - dialog.height() - 4 : y2 + 4;
    return QPoint(left, top);
}

TConfirmReplaceDialog::TConfirmReplaceDialog(QWidget *owner) : TViewForm(owner)
{
    // A dialog built later takes over this pointer, which the destructor allows for.
    g_confirmReplaceDialog = this;
    auto g = GetUxGuide();
    setFont(g->GetMainFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    SetCaption(Localize(QStringLiteral("Confirm replace")));

    FBottomPanel = TfrmTextSearchDialog::NewPanel(this, "FBottomPanel", TAlign::alBottom);
    FReplaceButton = newCommandButton(FBottomPanel, "FReplaceButton", Localize(QStringLiteral("&Yes")), mrYes);
    // Enter answers Yes, while the cancel button below is the one meant for Escape.
    FReplaceButton->setDefault(true);
    FSkipButton = newCommandButton(FBottomPanel, "FSkipButton", Localize(QStringLiteral("&No")), mrNo);
    FCancelButton = newCommandButton(FBottomPanel, "FCancelButton", Localize(QStringLiteral("&Cancel")), mrCancel);
    FCancelButton->SetCancel(true);
    FReplaceAllButton =
        newCommandButton(FBottomPanel, "FReplaceAllButton", Localize(QStringLiteral("Yes to &all")), mrYesToAll);

    FTopPanel = TfrmTextSearchDialog::NewPanel(this, "FTopPanel", TAlign::alClient);
    FImage = new QLabel(FTopPanel);
    FImage->setObjectName(QStringLiteral("FImage"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    FImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize, iconSize));
    // Qt may return a pixmap smaller than asked for; the fixed size keeps the space that arrange
    // counts on.
    FImage->setFixedSize(iconSize, iconSize);
    SetAlign(FImage, TAlign::alLeft);
    FConfirmationLabel = new TVmxLabel(FTopPanel);
    FConfirmationLabel->setObjectName(QStringLiteral("FConfirmationLabel"));
    FConfirmationLabel->SetLayout(TVmxLabel::tlCenter);
    SetAlign(FConfirmationLabel, TAlign::alClient);
}

TConfirmReplaceDialog::~TConfirmReplaceDialog()
{
    // Clears the pointer only if it still means this dialog, so destroying an older one does not
    // hide a newer one.
    if (g_confirmReplaceDialog == this)
        g_confirmReplaceDialog = nullptr;
}

// Must be called before each exec: it sets the question and then the size and position that follow
// from it. The rectangle and coordinates are stored for arrange.
void TConfirmReplaceDialog::PrepareShow(const QRect &editorRect, int x, int y1, int y2, const QString &foundText)
{
    FEditorRect = editorRect;
    FX = x;
    FY1 = y1;
    FY2 = y2;
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // The 1024 is used only when Qt reports no screen at all.
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    FConfirmationLabel->setText(ConfirmReplaceQuestion(foundText, FConfirmationLabel->fontMetrics(), screenWidth));
    arrange();
}

// Sizes the dialog to the wider of the button row and the question, then moves it, since the
// position depends on the final size.
void TConfirmReplaceDialog::arrange()
{
    auto g = GetUxGuide();
    const int marginH = g->GetSpacingDialogBoxMarginHorz();
    const int marginV = g->GetSpacingDialogBoxMarginVert();
    const int between = g->GetSpacingBetweenButtonsHorz();

    int row = 2 * marginH;
    // The same order as in the constructor, and so from left to right; the margins below rely on
    // the first entry being the leftmost button.
    const QList<TVmxButton *> buttons{FReplaceButton, FSkipButton, FCancelButton, FReplaceAllButton};
    for (TVmxButton *button : buttons) {
        button->AdjustWidth();
        row += button->width();
    }
    // Four buttons have three gaps. With buttons of 75, margins of 11 and gaps of 6 the row is 22
    // + 300 + 18 = 340.
    row += 3 * between;

    const int textWidth = FConfirmationLabel->fontMetrics().horizontalAdvance(FConfirmationLabel->text());
    const int labelHeight = FConfirmationLabel->fontMetrics().height();
    const int content = marginH + FImage->width() + g->GetSpacingRelatedControlsHorz() + textWidth + marginH;
    const int width = qMax(row, content);
    // The buttons stay centred under a wider question.
    const int centring = width > row ? (width - row) / 2 : 0;
    // Only the first button carries the margin and the centring, and the others follow it. With a
    // row of 340 and a question needing 400, the first starts at 11 + 30 = 41.
    for (int i = 0; i < buttons.size(); ++i)
        SetMargins(buttons[i], i == 0 ? marginH + centring : between, g->GetSpacingUnrelatedControlsVert(), 0,
                   marginV);
    FBottomPanel->setFixedHeight(g->GetCommandButtonHeight() + g->GetSpacingUnrelatedControlsVert() + marginV);
    SetMargins(FImage, marginH, marginV, 0, 0);
    SetMargins(FConfirmationLabel, g->GetSpacingRelatedControlsHorz(), marginV, marginH, 0);
    const int top = qMax(64, labelHeight + 2 * marginV);
    setFixedSize(width, top + FBottomPanel->height());

    // Before the window is first shown Qt does not know its frame, so frameGeometry can lack it;
    // afterwards the frame counts too. expandedTo makes sure the size just set is the least that
    // is used.
    move(ConfirmReplacePosition(frameGeometry().size().expandedTo(size()), FEditorRect, FX, FY1, FY2));
}

// ---- The services --------------------------------------------------------------------------

namespace {

class TTextSearchDialogVcl : public ITextSearchDialog
{
public:
    using Interfaces = InterfaceList<ITextSearchDialog>;

    // Returns true and fills data only if the dialog is accepted; after a cancel, data is as the
    // caller passed it. The form lives just for this call.
    bool Execute(TTextSearchDialogData &data, bool replace) override
    {
        // The active window becomes the owner, over which the form centres itself; it may be null.
        std::unique_ptr<TfrmTextSearchDialog> form =
            replace ? std::make_unique<TfrmTextReplaceDialog>(QApplication::activeWindow())
                    : std::make_unique<TfrmTextSearchDialog>(QApplication::activeWindow());
        form->SetSearchBackwards(data.SearchBackwards);
        form->SetSearchCaseSensitive(data.SearchCaseSensitive);
        form->SetSearchFromCursor(data.SearchFromCursor);
        form->SetSearchInSelectionOnly(data.SearchInSelectionOnly);
        form->SetSearchWholeWords(data.SearchWholeWords);
        form->SetSearchRegularExpression(data.SearchRegularExpression);
        form->SetSearchText(data.SearchText);
        form->SetSearchTextHistory(data.SearchTextHistory);
        // Null for the plain search form, in which case the replace fields of data are neither
        // read nor written.
        auto *replaceForm = qobject_cast<TfrmTextReplaceDialog *>(form.get());
        if (replaceForm) {
            replaceForm->SetReplaceText(data.ReplaceText);
            replaceForm->SetReplaceTextHistory(data.ReplaceTextHistory);
        }
        if (form->exec() != mrOk)
            return false;
        data.SearchBackwards = form->SearchBackwards();
        data.SearchCaseSensitive = form->SearchCaseSensitive();
        data.SearchFromCursor = form->SearchFromCursor();
        data.SearchInSelectionOnly = form->SearchInSelectionOnly();
        data.SearchWholeWords = form->SearchWholeWords();
        data.SearchRegularExpression = form->SearchRegularExpression();
        data.SearchText = form->SearchText();
        // Already contains the text just searched for, because done added it before exec returned.
        data.SearchTextHistory = form->SearchTextHistory();
        if (replaceForm) {
            data.ReplaceText = replaceForm->ReplaceText();
            data.ReplaceTextHistory = replaceForm->ReplaceTextHistory();
        }
        return true;
    }
};

// Keeps one dialog for the questions of one replace run.
class TConfirmReplaceDialogVcl : public IConfirmReplaceDialog
{
public:
    using Interfaces = InterfaceList<IConfirmReplaceDialog>;

    // Returns the modal result of the button: mrYes, mrNo, mrCancel or mrYesToAll. The dialog is
    // created at the first question and only hidden between questions; PrepareShow fits it to the
    // next occurrence.
    int Confirm(const QRect &editorRect, int x, int y1, int y2, const QString &foundText) override
    {
        if (!m_form)
            m_form = std::make_unique<TConfirmReplaceDialog>();
        m_form->PrepareShow(editorRect, x, y1, y2, foundText);
        return m_form->exec();
    }

private:
    // The dialog has no parent widget and is destroyed with this service object, after which
    // ConfirmReplaceDialog no longer returns it.
    std::unique_ptr<TConfirmReplaceDialog> m_form;
};

} // namespace

namespace textsearchdialog {
// Has to run before either dialog interface is requested, since the two classes are reachable only
// through these registrations.
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TTextSearchDialogVcl>>();
    RegisterServiceFactory<TNewObjectServiceFactory<TConfirmReplaceDialogVcl>>();
}
} // namespace textsearchdialog

} // namespace vmx
