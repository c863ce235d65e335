#pragma once
// What an editor's completion popup and whoever fills it share: the lines of the list, and the
// event the popup fires each time it opens, handing over the editor's text, the caret and the
// word being typed.
#include "Vmx.Events.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QTextDocument;

namespace vmx {

// One line of the popup: the category in the first column, the name in bold in the second, and
// the text that accepting the line puts in place of the word being typed.
struct TSynCompletionItem
{
    QString Category;
    QString Name;
    QString InsertText;
    bool operator==(const TSynCompletionItem &) const = default;
};
using TSynCompletionItems = QList<TSynCompletionItem>;

// (Sender, Document, CaretPosition, CurrentInput, var Items): fills Items for the caret at
// CaretPosition of Document, CurrentInput being the word typed right before it. Items left
// empty show no popup.
struct TCompletionExecuteEvent
    : TEvent<QObject *, QTextDocument *, int, const QString &, TSynCompletionItems &>
{
    using TEvent::TEvent;
};

namespace syncompletion {
void initialize();
} // namespace syncompletion

} // namespace vmx

Q_DECLARE_METATYPE(vmx::TSynCompletionItem)
Q_DECLARE_METATYPE(vmx::TCompletionExecuteEvent)
