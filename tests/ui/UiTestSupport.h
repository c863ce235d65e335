#pragma once
// Helpers of the widget tests: acting on a modal dialog while its exec() runs, and putting a
// fake service ahead of the program's own for one test.
#include "FakeClipboard.h"
#include "ScopedService.h"
#include "Vmx.Dialogs.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

// Runs action on the modal widget once one is shown (polled from the event loop).
void whenModal(std::function<void(QWidget *)> action);

// Types each character of Text into a widget as a key press carrying that text.
void typeText(QWidget *widget, const QString &text);

// Sends a key press and its release to a widget.
void pressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A left click at a point of the widget (its centre by default), sent straight to it as the
// window system's press and release.
void clickWidget(QWidget *widget, QPointF at);
void clickWidget(QWidget *widget);

// Message boxes answered with one button, the questions kept.
class FakeMessages : public vmx::IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, vmx::TMsgDlgType, vmx::TMsgDlgButtons, int, int, int,
                          const QString &) override
    {
        asked.append(msg);
        return answer;
    }
    int answer = vmx::mrNo;
    QStringList asked;
};
