// The memo message window, driven through the dialog service as the database tab reaches it.
#include "Taviro.DbPropertiesViewModel.h"
#include "Taviro.MemoMessage.h"

#include "TestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.Labels.h"
#include "Vmx.Memo.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using taviro::TfrmMemoMessage;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

void press(QWidget *target, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
}

// Shows the memo through the program's service and runs Inspect on the open window; answers
// whether the window closed (the modal run returned) once Inspect was done with it.
bool showAndInspect(const QString &title, const QString &text, const std::function<void(TfrmMemoMessage &)> &inspect)
{
    bool inspected = false;
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TfrmMemoMessage *>(QApplication::activeModalWidget());
        if (!form) {
            if (QWidget *other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        inspected = true;
        inspect(*form);
        // A window the inspection left open is closed here, and counts as not closed by it.
        if (form->isVisible()) {
            inspected = false;
            form->reject();
        }
    });
    vmx::GetService<taviro::IMemoMessageDialog>()->ShowMemoMessage(q("Database"), title, text);
    return inspected;
}

} // namespace

TEST(MemoMessage, ShowsItsTextsAndEnterOrEscapeCloses)
{
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        const bool closed = showAndInspect(q("Integrity check result: "), q("row 3 missing from index i"),
                                           [key](TfrmMemoMessage &form) {
            EXPECT_EQ(form.windowTitle(), q("Database"));
            EXPECT_EQ(form.lblTitle->text(), q("Integrity check result: "));
            EXPECT_EQ(form.mmoMessage->toPlainText(), q("row 3 missing from index i"));
            EXPECT_EQ(form.btnClose->text(), q("Close"));
            // The key goes where the user types: the memo has the focus when the window opens.
            QWidget *focus = form.focusWidget() ? form.focusWidget() : &form;
            press(focus, key);
        });
        EXPECT_TRUE(closed);
    }
}

TEST(MemoMessage, LongTextScrollsBothWaysAndCanBeSelectedButNotEdited)
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << q("line %1 ").arg(i) + QString(300, u'x');
    const QString text = lines.join(u'\n');
    showAndInspect(q("Result"), text, [&](TfrmMemoMessage &form) {
        QApplication::processEvents();
        EXPECT_GT(form.mmoMessage->verticalScrollBar()->maximum(), 0);
        EXPECT_GT(form.mmoMessage->horizontalScrollBar()->maximum(), 0);
        form.mmoMessage->setFocus();
        press(form.mmoMessage, Qt::Key_A);
        press(form.mmoMessage, Qt::Key_Delete);
        EXPECT_EQ(form.mmoMessage->toPlainText(), text);
        form.mmoMessage->selectAll();
        EXPECT_EQ(form.mmoMessage->textCursor().selectedText().size(), text.size());
        form.accept();
    });
}

TEST(MemoMessage, EmptyTitleKeepsALabelHighLineAboveTheText)
{
    showAndInspect(QString(), q("ok?"), [](TfrmMemoMessage &form) {
        QApplication::processEvents();
        auto g = vmx::GetUxGuide();
        EXPECT_TRUE(form.lblTitle->isVisible());
        EXPECT_EQ(form.lblTitle->height(), g->GetTextLabelHeight());
        EXPECT_EQ(form.lblTitle->y(), g->GetSpacingDialogBoxMarginVert());
        EXPECT_EQ(form.mmoMessage->y(), form.lblTitle->geometry().bottom() + 1 + g->GetSpacingTextLabelVert());
        EXPECT_GT(form.mmoMessage->height(), 0);
        form.accept();
    });
}
