#include "Taviro.MemoView.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.Colors.h"
#include "Vmx.ControlTools.h"
#include "Vmx.DataSet.h"
#include "Vmx.Dialogs.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Memo.h"
#include "Vmx.Panel.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.StatusBar.h"
#include "Vmx.TaskPool.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.UISettings.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace taviro {

namespace {

// Characters as users count them: a surrogate pair is one.
qsizetype CharCount(QStringView text)
{
    return text.size() - std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

// The text with each CR LF and each lone CR made an LF, in one pass: QString's own replace of
// CR LF takes seconds on a text of half a million lines.
QString WithLFBreaks(const QString &text)
{
    if (!text.contains(u'\r'))
        return text;
    QString result(text.size(), Qt::Uninitialized);
    QChar *out = result.data();
    const QChar *from = text.constData();
    const QChar *const end = from + text.size();
    while (from < end) {
        if (*from != u'\r') {
            *out++ = *from++;
            continue;
        }
        *out++ = u'\n';
        if (++from < end && *from == u'\n')
            ++from;
    }
    result.truncate(out - result.constData());
    return result;
}

// The text with each LF replaced by lineBreak, in one pass: QString's own replace of a character
// by a longer string moves the rest of the text once for every thousand breaks, which takes
// seconds on a text of half a million lines.
QString WithBreaks(const QString &text, const QString &lineBreak)
{
    if (lineBreak == QLatin1String("\n"))
        return text;
    const qsizetype breaks = text.count(u'\n');
    QString result(text.size() + breaks * (lineBreak.size() - 1), Qt::Uninitialized);
    QChar *out = result.data();
    const auto copy = [&out](const QChar *from, qsizetype n) {
        std::copy_n(from, n, out);
        out += n;
    };
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(u'\n', from)) >= 0; from = at + 1) {
        copy(text.constData() + from, at - from);
        copy(lineBreak.constData(), lineBreak.size());
    }
    copy(text.constData() + from, text.size() - from);
    return result;
}

// A file's text made ready apart from the window: decoded, and laid into a document of its own
// that the editor then takes as it is (the window's thread would spend seconds inserting a
// large text), with the plain text layout and an object for each line's layout made here: the
// control would otherwise make them, one per line, on the window's thread as it takes the
// document.
struct TLoadedText
{
    // The file's first line break (empty when it has none), and whether its text wraps.
    QString lineBreak;
    bool wrappable = true;
    // The document's text as the editor gives it back, and its length in characters.
    QString typed;
    qsizetype chars = 0;
    std::unique_ptr<QTextDocument> document;
};

// The text goes into the document in pieces of this many characters, a Stop being heeded
// between them; the lines' layouts are made in runs of this many lines.
constexpr qsizetype TextPieceChars = qsizetype(1) << 20;
constexpr int LayoutRunLines = 1 << 14;
// Of the way the loaded text goes into its document, the share of putting the text in; the
// lines' layouts take the rest.
constexpr int InsertShare = 70;

// What the loading thread needs of the editor's own document, so that the new one shows the
// text the same way.
struct TDocumentLook
{
    QFont font;
    QTextOption option;
    qreal margin;
};

// A text laid into a document of its own, which the control then takes as it is: inserting the
// text into a document that has the plain text layout already costs the layout's bookkeeping
// for every line (seconds on a text of half a million short lines), so the layout comes after
// the text. The lines' layouts are made here too: the control would otherwise make them, one
// per line, as it takes the document. goOn hears how far the work is (in percent) and answers
// whether to carry on; nothing when it says no.
std::unique_ptr<QTextDocument> LaidDocument(const QString &lines, const TDocumentLook &look,
                                            const std::function<bool(int)> &goOn)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(look.font);
    document->setDefaultTextOption(look.option);
    document->setDocumentMargin(look.margin);
    QTextCursor cursor(document.get());
    for (qsizetype at = 0; at < lines.size();) {
        if (!goOn(int(at * InsertShare / lines.size())))
            return nullptr;
        qsizetype n = std::min(TextPieceChars, lines.size() - at);
        // A pair of surrogates stays in one piece.
        if (at + n < lines.size() && lines[at + n - 1].isHighSurrogate())
            --n;
        cursor.insertText(lines.mid(at, n));
        at += n;
    }
    document->setUndoRedoEnabled(true);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    const int blocks = document->blockCount();
    int made = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        block.layout();
        if (++made % LayoutRunLines == 0 && !goOn(InsertShare + int(qint64(made) * (100 - InsertShare) / blocks)))
            return nullptr;
    }
    return document;
}

TDocumentLook LookOf(const QTextDocument &current)
{
    return TDocumentLook{current.defaultFont(), current.defaultTextOption(), current.documentMargin()};
}

void buildDocument(TLoadedText &loaded, const QByteArray &bytes, const TDocumentLook &look, QThread *window,
                   vmx::TApartWork &work, std::atomic<int> &percent)
{
    vmx::TEncodingPtr encoding;
    const QString text = vmx::TextOfFileBytes(bytes, encoding);
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        loaded.lineBreak = TfrmMemoView::LineBreakOf(text);
    loaded.wrappable = TfrmMemoView::IsWrappable(text);
    std::unique_ptr<QTextDocument> document = LaidDocument(WithLFBreaks(text), look, [&work, &percent](int done) {
        percent = done;
        return !work.GivenUp();
    });
    if (!document)
        return;
    loaded.typed = vmx::TextAsTyped(*document);
    loaded.chars = CharCount(loaded.typed);
    // Once handed over, the document belongs to the window's thread; a Stop that came first
    // leaves it to end here.
    if (!work.Commit())
        return;
    document->moveToThread(window);
    loaded.document = std::move(document);
}

class TOverrideCursor
{
public:
    TOverrideCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TOverrideCursor() { QApplication::restoreOverrideCursor(); }
};

// A document the editor let go of ends apart: ending a large one takes long (an object for each
// of its lines).
void EndApart(QTextDocument *document)
{
    document->disconnect();
    document->documentLayout()->disconnect();
    document->setParent(nullptr);
    document->moveToThread(nullptr);
    vmx::TVmxSimpleTask::Run([document] { delete document; });
}

} // namespace

TfrmMemoView::TfrmMemoView(QWidget *owner) : TfrmValueEditor(owner)
{
    setFont(vmx::GetVmxUISettings()->GetApplicationFont());
    int width = 640;
    int height = 480;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const qreal scale = screen->logicalDotsPerInch() / 96.0;
        width = std::min(int(640 * scale), screen->availableGeometry().width() * 9 / 10);
        height = std::min(int(480 * scale), screen->availableGeometry().height() * 9 / 10);
    }
    InitForm(QStringLiteral("TextEditor"), width, height);

    FLoadButton = AddButton(QStringLiteral("FLoadButton"), QStringLiteral("Load"), QStringLiteral("Load text from file"));
    FSaveButton = AddButton(QStringLiteral("FSaveButton"), QStringLiteral("Save"), QStringLiteral("Save text to file"));
    FClearButton = AddButton(QStringLiteral("FClearButton"), QStringLiteral("Clear"), QStringLiteral("Clear text"));
    FOKButton = AddButton(QStringLiteral("FOKButton"), QStringLiteral("OK"), QStringLiteral("Save changes and close"),
                          vmx::mrOk);
    FCancelButton = AddButton(QStringLiteral("FCancelButton"), QStringLiteral("Cancel"),
                              QStringLiteral("Close without saving"), vmx::mrCancel);
    FWordWrapCheckBox = new vmx::TVmxCheckBox(FPanelRight);
    FWordWrapCheckBox->setObjectName(QStringLiteral("FWordWrapCheckBox"));
    FWordWrapCheckBox->setText(QStringLiteral("Word wrap"));
    vmx::SetAlign(FWordWrapCheckBox, vmx::TAlign::alBottom);
    setTabOrder(FCancelButton, FWordWrapCheckBox);

    FMainPanel = new vmx::TVmxPanel(this);
    FMainPanel->setObjectName(QStringLiteral("FMainPanel"));
    vmx::SetAlign(FMainPanel, vmx::TAlign::alClient);

    FDataMemo = new vmx::TVmxMemo(FMainPanel);
    FDataMemo->setObjectName(QStringLiteral("FDataMemo"));
    FDataMemo->setFont(font());
    FDataMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FDataMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    vmx::SetAlign(FDataMemo, vmx::TAlign::alClient);
    FollowDocument();
    connect(FDataMemo, &QPlainTextEdit::textChanged, this, [this] { vmx::GuardedCall([this] { UpdateStatusBar(); }); });
    connect(FDataMemo, &QPlainTextEdit::cursorPositionChanged, this,
            [this] { vmx::GuardedCall([this] { UpdateCursor(); }); });

    FStatusPanelModified = AddStatusPanel(QStringLiteral("FStatusPanelModified"),
                                          QStringLiteral("Modified           "));
    FStatusPanelCursor = AddStatusPanel(QStringLiteral("FStatusPanelCursor"), QStringLiteral("10000000: 100"));
    FStatusPanelFieldName = AddStatusPanel(QStringLiteral("FStatusPanelFieldName"),
                                           QStringLiteral("123456789012345678901234567890"));
    FStatusPanelSize = AddStatusPanel(QStringLiteral("FStatusPanelSize"), QStringLiteral("100000000 chars"));

    InitDropTarget(FDataMemo->viewport());

    connect(FLoadButton, &QPushButton::clicked, this, [this] { vmx::GuardedCall([this] { LoadClick(); }); });
    connect(FSaveButton, &QPushButton::clicked, this, [this] { vmx::GuardedCall([this] { SaveClick(); }); });
    connect(FClearButton, &QPushButton::clicked, this, [this] { FDataMemo->clear(); });
    connect(FWordWrapCheckBox, &QCheckBox::toggled, this, [this] {
        vmx::GuardedCall([this] {
            ApplyWordWrap();
            vmx::GetVmxUISettings()->SetWordWrap(FWordWrapCheckBox->isChecked());
        });
    });
    FInitialized = true;
    DoLayout();
    UpdateCursor();
}

TfrmMemoView::~TfrmMemoView()
{
    FDataMemo->disconnect(this);
    QTextDocument *document = FDataMemo->document();
    document->setParent(nullptr);
    FDataMemo->setDocument(nullptr);
    EndApart(document);
}

void TfrmMemoView::FollowDocument()
{
    connect(FDataMemo->document(), &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        vmx::GuardedCall([&] { DocumentChanged(from, removed, added); });
    });
}

void TfrmMemoView::DocumentChanged(int from, int removed, int added)
{
    QTextDocument *document = FDataMemo->document();
    // The document's last block ends in a mark that its text leaves out; Qt counts it into a
    // change that reaches the end.
    const qsizetype length = document->characterCount() - 1;
    const qsizetype gone = std::min<qsizetype>(removed, FText.size() - from);
    const qsizetype come = std::min<qsizetype>(added, length - from);
    if (from < 0 || gone < 0 || come < 0 || FText.size() - gone + come != length) {
        FText = vmx::TextAsTyped(*document);
        FChars = CharCount(FText);
        return;
    }
    QTextCursor piece(document);
    piece.setPosition(from);
    piece.setPosition(int(from + come), QTextCursor::KeepAnchor);
    QString typed = piece.selectedText();
    typed.replace(QChar::ParagraphSeparator, u'\n');
    FChars += CharCount(typed) - CharCount(QStringView(FText).mid(from, gone));
    FText.replace(from, gone, typed);
}

void TfrmMemoView::EditText(vmx::TField *field)
{
    if (!field)
        return;
    RequireFullData(field);
    auto form = std::make_unique<TfrmMemoView>();
    form->LoadField(field);
    if (form->exec() == vmx::mrOk && !form->ReadOnly())
        form->ApplyToField();
}

void TfrmMemoView::LoadField(vmx::TField *field)
{
    FField = field;
    SetCaption(QStringLiteral("Text Editor") + QStringLiteral(": ") + field->FieldName());
    FReadOnly = FieldIsReadOnly(field);
    TOverrideCursor busy;
    const bool wide = field->DataType() == vmx::ftWideString || field->DataType() == vmx::ftWideMemo;
    const QString value = field->IsNull() ? QString() : wide ? field->AsWideString() : field->AsString();
    FLineBreakKnown = value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
    FLineBreak = LineBreakOf(value);
    FWrappable = IsWrappable(value);
    ShowText(WithLFBreaks(value));
    // What the control made of it is the reference, so its own normalising is no change.
    FSource = Text();
    ApplyWordWrap();
    UpdateStatusBar();
}

void TfrmMemoView::ApplyToField()
{
    TOverrideCursor busy;
    if (Text() == FSource)
        return;
    QString text = WithBreaks(Text(), FLineBreak);
    EnsureEditing(FField->DataSet());
    // An empty text is a value: it is written as the empty string, never as NULL (which a
    // null string would mean).
    if (text.isNull())
        text = QStringLiteral("");
    if (FField->DataType() == vmx::ftWideString || FField->DataType() == vmx::ftWideMemo)
        FField->SetAsWideString(text);
    else
        FField->SetAsString(text);
}

void TfrmMemoView::SetText(const QString &text)
{
    ShowText(WithLFBreaks(text));
}

void TfrmMemoView::ShowText(const QString &lines)
{
    std::unique_ptr<QTextDocument> document =
        LaidDocument(lines, LookOf(*FDataMemo->document()), [](int) { return true; });
    const QString typed = vmx::TextAsTyped(*document);
    TakeDocument(std::move(document), typed, CharCount(typed));
}

void TfrmMemoView::TakeDocument(std::unique_ptr<QTextDocument> laid, const QString &typed, qsizetype chars)
{
    QTextDocument *previous = FDataMemo->document();
    previous->setParent(nullptr);
    QTextDocument *document = laid.release();
    document->setParent(FDataMemo);
    FText = typed;
    FChars = chars;
    // Each change of the text's width lays every line out again: a vertical scroll bar that
    // came only with the new document would narrow it just after the control has laid it out.
    const Qt::ScrollBarPolicy vertical = FDataMemo->verticalScrollBarPolicy();
    FDataMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FDataMemo->setDocument(document);
    FDataMemo->setVerticalScrollBarPolicy(vertical);
    FollowDocument();
    EndApart(previous);
    UpdateStatusBar();
    UpdateCursor();
}

bool TfrmMemoView::WordWrap() const
{
    return FWordWrapCheckBox->isChecked();
}

void TfrmMemoView::SetWordWrap(bool value)
{
    FWordWrapCheckBox->setChecked(value);
    ApplyWordWrap();
}

void TfrmMemoView::ApplyWordWrap()
{
    const bool wrap = FWordWrapCheckBox->isChecked();
    FDataMemo->SetWordWrap(wrap);
    // Text that cannot break keeps both scroll bars whatever the wrap state.
    FDataMemo->setHorizontalScrollBarPolicy(wrap && FWrappable ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

bool TfrmMemoView::IsWrappable(const QString &text)
{
    if (text.size() < 200)
        return true;
    int run = 0;
    for (QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            run = 0;
        } else if (++run > 200) {
            return false;
        }
    }
    return true;
}

QString TfrmMemoView::LineBreakOf(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            return QStringLiteral("\n");
        if (text[i] == u'\r')
            return i + 1 < text.size() && text[i + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
    }
    return QStringLiteral("\n");
}

void TfrmMemoView::LoadFromFile(const QString &fileName)
{
    const std::optional<TFileText> text = TakeFileText(fileName);
    if (!text)
        return;
    // A value without line breaks of its own takes those of the file.
    if (!FLineBreakKnown && !text->lineBreak.isEmpty()) {
        FLineBreak = text->lineBreak;
        FLineBreakKnown = true;
    }
    FWrappable = text->wrappable;
    ApplyWordWrap();
}

std::optional<TfrmMemoView::TFileText> TfrmMemoView::TakeFileText(const QString &fileName)
{
    // Read, decoded and laid into a document apart, the window answering; stopped, the editor
    // keeps the text it had.
    auto loaded = std::make_shared<TLoadedText>();
    const TDocumentLook look = LookOf(*FDataMemo->document());
    QThread *window = thread();
    const std::optional<QByteArray> bytes = ReadFileServed(
        fileName, [loaded, look, window](const QByteArray &read, vmx::TApartWork &work, std::atomic<int> &percent) {
            buildDocument(*loaded, read, look, window, work, percent);
        });
    if (!bytes || !loaded->document)
        return std::nullopt;
    TakeDocument(std::move(loaded->document), loaded->typed, loaded->chars);
    return TFileText{loaded->lineBreak, loaded->wrappable};
}

void TfrmMemoView::SaveToFile(const QString &fileName)
{
    SaveFileServed(
        [text = Text(), lineBreak = FLineBreak] { return WithBreaks(text, lineBreak).toUtf8(); },
        fileName);
}

void TfrmMemoView::LoadClick()
{
    auto dialog = vmx::GetService<vmx::IOpenDialog>();
    dialog->SetIsSaveDialog(false);
    if (dialog->Execute())
        LoadFromFile(dialog->GetFileName());
}

void TfrmMemoView::SaveClick()
{
    auto dialog = vmx::GetService<vmx::IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    if (dialog->Execute())
        SaveToFile(dialog->GetFileName());
}

void TfrmMemoView::DropFile(const QString &fileName)
{
    // The wrap test stays with the text as it was loaded.
    TakeFileText(fileName);
}

void TfrmMemoView::showEvent(QShowEvent *event)
{
    SetWordWrap(vmx::GetVmxUISettings()->GetWordWrap());
    FLoadButton->setEnabled(!FReadOnly);
    FClearButton->setEnabled(!FReadOnly);
    FFileDragDrop->SetAcceptDrag(!FReadOnly);
    FDataMemo->setReadOnly(FReadOnly);
    QPalette palette = FDataMemo->palette();
    palette.setColor(QPalette::Base, vmx::ToQColor(vmx::EditorTheme().GetColor()));
    palette.setColor(QPalette::Text, vmx::ToQColor(vmx::EditorTheme().GetFontColor()));
    FDataMemo->setPalette(palette);
    TfrmValueEditor::showEvent(event);
    FDataMemo->setFocus();
}

void TfrmMemoView::DoLayout()
{
    // Five buttons and the check box below them.
    auto g = vmx::GetUxGuide();
    LayoutButtons(6, g->GetComboBoxHeight());
    vmx::SetMargins(FWordWrapCheckBox, g->GetSpacingDialogBoxMarginHorz(), 0, g->GetSpacingDialogBoxMarginHorz(),
                    g->GetSpacingDialogBoxMarginVert());
    vmx::SetMargins(FDataMemo, g->GetSpacingDialogBoxMarginHorz(), g->GetSpacingDialogBoxMarginVert(), 0,
                    g->GetSpacingDialogBoxMarginVert());
}

void TfrmMemoView::UpdateStatusBar()
{
    const QString text = Text();
    FStatusPanelModified->setText(text != FSource ? QStringLiteral(" Modified") : QString());
    FStatusPanelSize->setText(QString::number(FChars) + QStringLiteral(" chars"));
    FStatusPanelFieldName->setText(FField ? FField->FieldName() : QString());
}

void TfrmMemoView::UpdateCursor()
{
    const QPoint caret = FDataMemo->CharCaretPos();
    FStatusPanelCursor->setText(QString::number(caret.y() + 1) + QStringLiteral(": ") + QString::number(caret.x() + 1));
}

} // namespace taviro
