// The SQL editor on a 150,000-line script, each figure beside a plain text editor without a
// highlighter doing the same in the same run:
//   editor_open_10mb  loading the script until the visible part is painted and the colouring
//                     the event loop finishes afterwards is done (the first paint alone is
//                     printed too, for information);
//   editor_keystroke  one keystroke in the middle of the script (a letter, then "/" and "*"
//                     opening a block comment, then three backspaces), with the colouring it
//                     causes before the keystroke returns and the repaint of the view.
// Both editors are timed by the processor time of the whole process (Qt may hand painting to
// threads of its own), which a busy machine does not stretch.
#include "BenchSupport.h"

#include "Vmx.Data.h"
#include "Vmx.Schema.h"
#include "Vmx.Sql.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SynSQLSyn.h"
#include "Vmx.SyntaxHighlighterList.h"
#include "Vmx.System.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One editor in a shown window of a usual size; with a highlighter when asked.
struct Subject
{
    QWidget window;
    QPlainTextEdit *editor;
    std::unique_ptr<vmx::TVmxSynSQLiteSyn> highlighter;

    explicit Subject(bool highlighted)
    {
        window.resize(1000, 700);
        if (highlighted) {
            auto *memo = new vmx::TVmxSynMemo(&window);
            highlighter = std::make_unique<vmx::TVmxSynSQLiteSyn>();
            memo->SetHighlighter(highlighter.get());
            vmx::ApplyEditorTheme(*highlighter);
            editor = memo;
        } else {
            editor = new QPlainTextEdit(&window);
            editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        }
        editor->setGeometry(0, 0, 1000, 700);
        window.show();
        QApplication::processEvents();
    }

    // Lets the left-over colouring (and any other work the load queued) finish; answers how
    // long it took.
    double settle()
    {
        bench::ProcessCpuTimer t;
        if (highlighter)
            while (highlighter->HighlightPending())
                QApplication::processEvents();
        QApplication::processEvents();
        return t.seconds();
    }
};

double openOnce(const QString &text, bool highlighted, double *settleSeconds = nullptr, int *colouredVisible = nullptr)
{
    Subject subject(highlighted);
    bench::ProcessCpuTimer t;
    subject.editor->setPlainText(text);
    subject.editor->viewport()->repaint();
    const double seconds = t.seconds();
    if (colouredVisible) {
        // Proof that the painted lines were coloured when they were painted.
        *colouredVisible = 0;
        for (QTextBlock b = subject.editor->document()->begin(); b.isValid() && b.blockNumber() < 30; b = b.next())
            if (!b.layout()->formats().isEmpty())
                ++*colouredVisible;
    }
    if (settleSeconds)
        *settleSeconds = subject.settle();
    return seconds;
}

void sendKey(QWidget *target, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

struct KeystrokeResult
{
    double best = 1e9;         // seconds per keystroke, best round
    bool pendingAfterComment = false; // colouring left to the event loop right after "/*"
    double settleAfterComment = 0;
};

KeystrokeResult keystrokes(const QString &text, bool highlighted, int rounds)
{
    Subject subject(highlighted);
    subject.editor->setPlainText(text);
    subject.settle();
    QTextCursor middle(subject.editor->document()->findBlockByNumber(subject.editor->blockCount() / 2));
    subject.editor->setTextCursor(middle);
    subject.editor->ensureCursorVisible();
    subject.editor->viewport()->repaint();

    const struct
    {
        int key;
        const char *text;
    } keys[] = {{Qt::Key_X, "x"},         {Qt::Key_Slash, "/"},       {Qt::Key_Asterisk, "*"},
                {Qt::Key_Backspace, "\b"}, {Qt::Key_Backspace, "\b"}, {Qt::Key_Backspace, "\b"}};
    KeystrokeResult result;
    for (int r = 0; r < rounds; ++r) {
        double total = 0;
        for (const auto &k : keys) {
            bench::ProcessCpuTimer t;
            sendKey(subject.editor, k.key, QString::fromLatin1(k.text));
            subject.editor->viewport()->repaint();
            total += t.seconds();
            if (k.key == Qt::Key_Asterisk && subject.highlighter && r == 0) {
                // How far the opened comment's colouring reached synchronously.
                result.pendingAfterComment = subject.highlighter->HighlightPending();
                result.settleAfterComment = subject.settle();
            } else {
                subject.settle();
            }
        }
        result.best = std::min(result.best, total / std::size(keys));
    }
    return result;
}

int run(bool quick)
{
    const std::string utf8 = bench::sqlScript(quick);
    const QString text = QString::fromStdString(utf8);
    const int rounds = quick ? 1 : 5;

    double firstPaint = 1e9, firstPaintRef = 1e9, whole = 1e9, wholeRef = 1e9;
    int colouredVisible = 0;
    for (int r = 0; r < rounds; ++r) {
        double settle = 0, settleRef = 0;
        const double open = openOnce(text, true, &settle, &colouredVisible);
        const double openRef = openOnce(text, false, &settleRef);
        firstPaint = std::min(firstPaint, open);
        firstPaintRef = std::min(firstPaintRef, openRef);
        whole = std::min(whole, open + settle);
        wholeRef = std::min(wholeRef, openRef + settleRef);
    }
    if (colouredVisible < 20) {
        std::fprintf(stderr, "editor_open_10mb: only %d of the first 30 lines were coloured\n", colouredVisible);
        return 1;
    }
    bench::report("editor_open_10mb", whole * 1000, "ms", wholeRef * 1000, "<=2.0");
    bench::report("editor_first_paint_10mb", firstPaint * 1000, "ms", firstPaintRef * 1000, "info");
    std::fprintf(stderr, "editor_open_10mb: %.1f MB\n", double(utf8.size()) / (1024.0 * 1024.0));

    const KeystrokeResult typed = keystrokes(text, true, quick ? 2 : 10);
    const KeystrokeResult plain = keystrokes(text, false, quick ? 2 : 10);
    bench::report("editor_keystroke", typed.best * 1000, "ms", plain.best * 1000, "<=2.0");
    std::fprintf(stderr,
                 "editor_keystroke: after \"/*\" colouring was %sleft to the event loop (%.0f ms more)\n",
                 typed.pendingAfterComment ? "" : "not ", typed.settleAfterComment * 1000);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    vmx::schema::initialize();
    vmx::ui::initialize();
    const int result = run(quick);
    vmx::ui::finalize();
    vmx::schema::finalize();
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return result;
}
