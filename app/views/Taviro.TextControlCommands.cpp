/*
 * Carries out text commands on whatever control it is handed, choosing the operation by the
 * control's runtime type, and runs the find window for rich-text controls. The service object
 * keeps no state; the one thing shared between calls is the guarded pointer to the single find
 * window. ShowFindDialog creates or reuses that window, the window writes the user's choices into
 * the find dialog object, and FindText reads them back from there to search. The service is
 * available only after initialize has registered its factory, and finalize disposes of the window.
 */
#include "Taviro.TextControlCommands.h"

#include "Taviro.TextCommands.h"
#include "Vmx.Exceptions.h"
#include "Vmx.FindDialog.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SynMemo.h"
#include "Vmx.UI.Tools.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

namespace taviro {

// ---- find dialog

TfrmFindText::TfrmFindText(vmx::TFindDialog &Dialog, QWidget *parent) : QDialog(parent), FDialog(&Dialog)
{
    setObjectName(QStringLiteral("frmFindText"));
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    auto *label = new QLabel(QStringLiteral("Fi&nd what:"), this);
    edFindText = new QLineEdit(this);
    edFindText->setObjectName(QStringLiteral("edFindText"));
    label->setBuddy(edFindText);
    cbWholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), this);
    cbWholeWord->setObjectName(QStringLiteral("cbWholeWord"));
    cbMatchCase = new QCheckBox(QStringLiteral("Match &case"), this);
    cbMatchCase->setObjectName(QStringLiteral("cbMatchCase"));
    auto *direction = new QGroupBox(QStringLiteral("Direction"), this);
    rbUp = new QRadioButton(QStringLiteral("&Up"), direction);
    rbUp->setObjectName(QStringLiteral("rbUp"));
    rbDown = new QRadioButton(QStringLiteral("&Down"), direction);
    rbDown->setObjectName(QStringLiteral("rbDown"));
    // Checked before the handlers are connected, so this default is not written to the dialog;
    // Load then shows the dialog's real direction.
    rbDown->setChecked(true);
    auto *directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(rbUp);
    directionLayout->addWidget(rbDown);
    btnFindNext = new QPushButton(QStringLiteral("&Find Next"), this);
    btnFindNext->setObjectName(QStringLiteral("btnFindNext"));
    btnFindNext->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(edFindText, 0, 1, 1, 2);
    grid->addWidget(cbWholeWord, 1, 0, 1, 2);
    grid->addWidget(cbMatchCase, 2, 0, 1, 2);
    grid->addWidget(direction, 1, 2, 2, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnFindNext);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 3, 3, 1);

    connect(edFindText, &QLineEdit::textChanged, this, [this](const QString &text) {
        btnFindNext->setEnabled(!text.isEmpty());
        if (FDialog)
            FDialog->SetFindText(text);
    });
    // The field is still empty here and no textChanged has fired; Load enables the button again if
    // it brings in some text.
    btnFindNext->setEnabled(false);
    connect(cbMatchCase, &QCheckBox::toggled, this, [this](bool on) {
        if (FDialog)
            FDialog->SetMatchCase(on);
    });
    connect(cbWholeWord, &QCheckBox::toggled, this, [this](bool on) {
        if (FDialog)
            FDialog->SetWholeWord(on);
    });
    // The two radio buttons exclude each other within their group box, so choosing Up toggles Down
    // off and this one handler reports both directions.
    connect(rbDown, &QRadioButton::toggled, this, [this](bool on) {
        if (FDialog)
            FDialog->SetDown(on);
    });
    connect(btnFindNext, &QPushButton::clicked, this, [this] {
        vmx::GuardedCall([this] {
            if (FDialog)
                FDialog->Find();
        });
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The window is the dialog's: it goes with it.
    connect(&Dialog, &QObject::destroyed, this, [this] {
        // Deletion is deferred because this runs inside a signal handler; hiding first takes the
        // window off the screen until the event loop gets to it.
        hide();
        deleteLater();
    });
    Load();
}

vmx::TFindDialog *TfrmFindText::Dialog() const
{
    return FDialog.data();
}

void TfrmFindText::Load()
{
    if (!FDialog)
        return;
    // Read before any of them is shown: each control writes its change back at once.
    const QString text = FDialog->FindText();
    const bool matchCase = FDialog->MatchCase();
    const bool wholeWord = FDialog->WholeWord();
    const bool down = FDialog->Down();
    edFindText->setText(text);
    cbMatchCase->setChecked(matchCase);
    cbWholeWord->setChecked(wholeWord);
    (down ? rbDown : rbUp)->setChecked(true);
}

// Keeps the horizontal position and changes only the height. On a screen 1080 high, a caret at 300
// puts the window's top at 340; a caret at 800 with a window 200 high puts it at 580, leaving 20
// pixels above the caret.
void TfrmFindText::MoveOffCaret(QTextEdit &Target)
{
    if (!isVisible())
        return;
    const QRect caret = Target.cursorRect();
    const QPoint caretOnScreen = Target.viewport()->mapToGlobal(caret.topLeft());
    // A nominal caret of 2 by 20 pixels, in screen coordinates like the frame geometry it is
    // tested against.
    const QRect caretArea(caretOnScreen, QSize(2, 20));
    const QRect dialog = frameGeometry();
    if (!dialog.intersects(caretArea))
        return;
    QScreen *screen = Target.screen();
    const int middle = screen ? screen->geometry().center().y() : 0;
    if (caretOnScreen.y() < middle)
        move(dialog.x(), caretOnScreen.y() + 40);
    else
        move(dialog.x(), caretOnScreen.y() - dialog.height() - 20);
}

namespace text_control_commands {

namespace {

// The window can vanish by itself, with its find dialog or with its parent window, and the guarded
// pointer then turns null. At most one window is held at a time.
QPointer<TfrmFindText> g_findDialog;

// Deletes the selection the way the control's Delete key would, within the control's own undo.
void deleteSelection(QObject *control)
{
    // The SQL editor is also a QPlainTextEdit, so it must be tested first or its block selection
    // would be passed over.
    if (auto *editor = qobject_cast<vmx::TSynMemoDX *>(control)) {
        if (editor->isReadOnly())
            return;
        if (editor->BlockSelectionActive()) {
            // The editor's own key handling removes the block. sendEvent delivers at once, so an
            // event on the stack is enough.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(editor, &press);
            return;
        }
        QTextCursor cursor = editor->textCursor();
        // With nothing selected this removes nothing, whereas a pressed Delete key would take the
        // next character.
        cursor.removeSelectedText();
        editor->setTextCursor(cursor);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(control)) {
        if (plain->isReadOnly())
            return;
        QTextCursor cursor = plain->textCursor();
        cursor.removeSelectedText();
        plain->setTextCursor(cursor);
    } else if (auto *rich = qobject_cast<QTextEdit *>(control)) {
        if (rich->isReadOnly())
            return;
        QTextCursor cursor = rich->textCursor();
        cursor.removeSelectedText();
        rich->setTextCursor(cursor);
    }
}

// The whole text goes as one step the user can undo.
void clearAll(vmx::TSynMemoDX &editor)
{
    if (editor.isReadOnly())
        return;
    // A leftover block selection would refer to text that is about to go.
    editor.ClearBlockSelection();
    QTextCursor cursor(editor.document());
    cursor.select(QTextCursor::Document);
    // Removing through a cursor keeps the undo history, which the control's clear() would discard.
    cursor.removeSelectedText();
    editor.setTextCursor(cursor);
}

// A template because QTextEdit and QPlainTextEdit offer the same operations without a common base
// that declares them. Delete finds the runtime type again, so an SQL editor passed in as a
// QPlainTextEdit still gets its own branch. Clear is settled by Execute and does not arrive here.
template <class Edit>
void standard(Edit &edit, TTextCommand command)
{
    switch (command) {
    case TTextCommand::Cut: edit.cut(); break;
    case TTextCommand::Copy: edit.copy(); break;
    case TTextCommand::Paste: edit.paste(); break;
    case TTextCommand::SelectAll: edit.selectAll(); break;
    case TTextCommand::Delete: deleteSelection(&edit); break;
    case TTextCommand::Clear: break;
    }
}

class TTextControlCommands : public ITextControlCommands
{
public:
    using Interfaces = vmx::InterfaceList<ITextControlCommands>;

    // The result tells whether the control's type supports the command, not whether text changed:
    // Delete on a read-only memo still returns true. Clear is supported by the SQL editor alone.
    bool Execute(QObject *Control, TTextCommand Command) override
    {
        if (auto *editor = qobject_cast<vmx::TSynMemoDX *>(Control)) {
            if (Command == TTextCommand::Clear)
                clearAll(*editor);
            else
                standard<QPlainTextEdit>(*editor, Command);
            return true;
        }
        if (Command == TTextCommand::Clear)
            return false;
        if (auto *plain = qobject_cast<QPlainTextEdit *>(Control)) {
            standard(*plain, Command);
            return true;
        }
        if (auto *rich = qobject_cast<QTextEdit *>(Control)) {
            standard(*rich, Command);
            return true;
        }
        return false;
    }

    bool ToggleLineComment(QObject *Control, const QString &Prefix) override
    {
        auto *editor = qobject_cast<vmx::TSynMemoDX *>(Control);
        if (!editor || editor->isReadOnly())
            return false;
        vmx::ToggleComment(*editor, Prefix);
        return true;
    }

    bool ShowFindDialog(QObject *Control, vmx::TFindDialog &Dialog, bool FindNext) override
    {
        auto *rich = qobject_cast<QTextEdit *>(Control);
        if (!rich)
            return false;
        // Also catches a window whose find dialog has died and which still awaits its deferred
        // deletion: its Dialog() is null, so it is replaced now. The delete empties the pointer,
        // which leads to the creation below.
        if (g_findDialog && g_findDialog->Dialog() != &Dialog)
            delete g_findDialog.data();
        if (!g_findDialog)
            g_findDialog = new TfrmFindText(Dialog, rich->window());
        // A reused window may show old values, as the dialog can have changed since it was last
        // filled.
        g_findDialog->Load();
        // Nothing stays selected, so the search starts at the caret: before the selection for
        // a new search, which may find the selected text itself, after it to search on.
        QTextCursor cursor = rich->textCursor();
        cursor.setPosition(FindNext ? cursor.selectionEnd() : cursor.selectionStart());
        rich->setTextCursor(cursor);
        g_findDialog->show();
        g_findDialog->raise();
        g_findDialog->activateWindow();
        return true;
    }

    // Selects the next match and returns true; returns false for another kind of control, an empty
    // search text or no match. The search does not wrap round at the ends of the document. In "ab
    // ab" with the first "ab" selected, searching down starts at 2 and finds the one at 3; from
    // there, searching up starts at 3 and finds the one at 0.
    bool FindText(QObject *Control, const vmx::TFindDialog &Dialog) override
    {
        auto *target = qobject_cast<QTextEdit *>(Control);
        const QString text = Dialog.FindText();
        if (!target || text.isEmpty())
            return false;
        QTextDocument::FindFlags flags;
        if (Dialog.MatchCase())
            flags |= QTextDocument::FindCaseSensitively;
        if (Dialog.WholeWord())
            flags |= QTextDocument::FindWholeWords;
        const QTextCursor current = target->textCursor();
        // Down: on from the end of the selection; up: back from its start, so the text just
        // found is not found again.
        int from = current.selectionEnd();
        if (!Dialog.Down()) {
            flags |= QTextDocument::FindBackward;
            from = current.selectionStart();
        }
        QTextCursor found;
        {
            // The inner block ends the wait cursor's life with the search, before the result is
            // handled.
            vmx::TWaitCursor wait;
            found = target->document()->find(text, from, flags);
        }
        if (found.isNull())
            return false;
        target->setTextCursor(found);
        target->setFocus();
        // Comes after the cursor was set, because MoveOffCaret measures the caret at its new
        // place. A window that belongs to another find dialog stays where it is.
        if (g_findDialog && g_findDialog->Dialog() == &Dialog)
            g_findDialog->MoveOffCaret(*target);
        return true;
    }
};

} // namespace

void initialize()
{
    vmx::RegisterServiceFactory(std::make_unique<vmx::TNewObjectServiceFactory<TTextControlCommands>>());
}

void finalize()
{
    // Deleting is harmless when no window exists, and the guarded pointer is null afterwards.
    delete g_findDialog.data();
}

TfrmFindText *FindDialog()
{
    return g_findDialog;
}

} // namespace text_control_commands

} // namespace taviro
