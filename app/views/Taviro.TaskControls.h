#pragma once
// What the dialogs of the long database tasks (backup, repair, random data) show of their task
// whenever it announces a change: Start's caption and enabling, and, for a task that reports
// progress, Close's enabling, the progress bar and the progress text.
#include "Vmx.Button.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>

namespace taviro {

struct TTaskControls
{
    vmx::TVmxButton *Start = nullptr;
    // Needed only for a task that reports progress.
    vmx::TVmxButton *Close = nullptr;
    QProgressBar *Progress = nullptr;
    QLabel *ProgressText = nullptr;
};

template <class Task>
void ShowTaskState(const Task &task, const TTaskControls &controls)
{
    controls.Start->SetCaption(task.StartCaption());
    controls.Start->setEnabled(task.StartEnabled());
    if constexpr (requires { task.ProgressPosition(); }) {
        controls.Close->setEnabled(task.CloseEnabled());
        // A bar whose range is empty shows a busy animation instead of an empty bar.
        controls.Progress->setRange(0, std::max(task.ProgressMax(), 1));
        controls.Progress->setValue(task.ProgressPosition());
        controls.ProgressText->setText(task.ProgressText());
    }
}

// Shows the task's text in an edit the user types into; setting the same text again would move
// the caret to the end under the user's hands.
inline void ShowEditText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace taviro
