#pragma once
// Helpers of the widget tests: acting on a modal dialog while its exec() runs, and putting a
// fake service ahead of the program's own for one test.
#include "Vmx.Clipboard.h"
#include "ScopedService.h"

#include <QWidget>

#include <functional>
#include <memory>

// Runs action on the modal widget once one is shown (polled from the event loop).
void whenModal(std::function<void(QWidget *)> action);

// Types each character of Text into a widget as a key press carrying that text.
void typeText(QWidget *widget, const QString &text);

// Sends a key press and its release to a widget.
void pressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The clipboard in memory.
class MemoryClipboard : public vmx::IClipboard
{
public:
    void SetText(const QString &value) override { text = value; }
    QString GetText() override { return text; }
    QString text;
};
