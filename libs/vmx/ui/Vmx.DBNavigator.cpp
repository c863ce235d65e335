#include "Vmx.DBNavigator.h"

#include "Vmx.ServedEvents.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace vmx {

class TNavigatorLink : public TDataLink
{
public:
    explicit TNavigatorLink(TVmxDBNavigator *navigator) : m_navigator(navigator) {}

protected:
    // An edit and its post within one turn of the event loop (a cell typed and entered, a
    // script of edits) would switch ten buttons off and on again, each change repainted and
    // announced: the buttons follow the state it ends in.
    void ActiveChanged() override { m_navigator->ScheduleUpdate(); }
    void DataSetChanged() override { m_navigator->ScheduleUpdate(); }
    void EditingChanged() override { m_navigator->ScheduleUpdate(); }
    void InputChanged() override { m_navigator->ScheduleUpdate(); }

private:
    TVmxDBNavigator *m_navigator;
};

namespace {
const char *const kHints[TVmxDBNavigator::kButtonKinds] = {
    "First record", "Prior page", "Prior record", "Next record", "Next page", "Last record",
    "Insert record", "Append record", "Delete record", "Edit record", "Post edit", "Cancel edit",
    "Refresh data", "Save bookmark", "Goto bookmark", "Filter data"};
const char *const kTexts[TVmxDBNavigator::kButtonKinds] = {
    "|<", "<<", "<", ">", ">>", ">|", "+", "++", "-", "^", "\u2713", "x", "\u21bb", "*", "\u2192", "?"};
} // namespace

TVmxDBNavigator::TVmxDBNavigator(QWidget *parent) : QWidget(parent), m_link(std::make_unique<TNavigatorLink>(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < kButtonKinds; ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(QMetaEnum::fromType<TNavigateButton>().key(i)));
        button->setText(QString::fromUtf8(kTexts[i]));
        button->setToolTip(Localize(QString::fromLatin1(kHints[i])));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, i] { GuardedCall([this, i] { ClickButton(i); }); });
        button->installEventFilter(this);
        row->addWidget(button);
        m_buttons[size_t(i)] = button;
    }
    // Bookmarks are not offered; Append is.
    m_buttons[nbSaveBookmark]->hide();
    m_buttons[nbGotoBookmark]->hide();
    row->addStretch();
    UpdateButtons();
}

TVmxDBNavigator::~TVmxDBNavigator() = default;

TDataSource *TVmxDBNavigator::DataSource() const
{
    return m_link->DataSource();
}

void TVmxDBNavigator::SetDataSource(TDataSource *source)
{
    m_link->SetDataSource(source);
    UpdateButtons();
}

QToolButton *TVmxDBNavigator::Button(int index) const
{
    settle();
    return m_buttons[size_t(index)];
}

void TVmxDBNavigator::ScheduleUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    PostAfterServing(this, [this] { settle(); });
}

void TVmxDBNavigator::settle() const
{
    if (m_updatePending)
        const_cast<TVmxDBNavigator *>(this)->UpdateButtons();
}

bool TVmxDBNavigator::eventFilter(QObject *watched, QEvent *event)
{
    // Input that reaches a button before the queued update (a press sent straight to it)
    // meets the buttons as the state now is: a disabled button would drop the press.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Shortcut:
    case QEvent::Enter:
    case QEvent::ToolTip:
        settle();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void TVmxDBNavigator::ClickButton(int index)
{
    bool carryOn = true;
    m_onButtonClick.Invoke(this, index, carryOn);
    if (carryOn)
        defaultAction(index);
}

void TVmxDBNavigator::defaultAction(int index)
{
    TDataSet *dataSet = m_link->DataSet();
    if (!dataSet || !dataSet->Active())
        return;
    switch (index) {
    case nbFirst: dataSet->First(); break;
    case nbPriorPage: dataSet->MoveBy(-PageSize); break;
    case nbPrior: dataSet->Prior(); break;
    case nbNext: dataSet->Next(); break;
    case nbNextPage: dataSet->MoveBy(PageSize); break;
    case nbLast: dataSet->Last(); break;
    case nbInsert: dataSet->Insert(); break;
    case nbAppend: dataSet->Append(); break;
    case nbDelete: dataSet->Delete(); break;
    case nbEdit: dataSet->Edit(); break;
    // Input still in a control (a grid's open cell editor) is part of the edit.
    case nbPost:
        if (dataSet->ControlsHoldInput())
            dataSet->PostPendingEdit();
        else
            dataSet->Post();
        break;
    case nbCancel: dataSet->CancelPendingEdit(); break;
    case nbRefresh: dataSet->Refresh(); break;
    default: break; // bookmarks and the filter belong to the view that shows them
    }
    UpdateButtons();
}

void TVmxDBNavigator::UpdateButtons()
{
    m_updatePending = false;
    TDataSet *dataSet = m_link->DataSet();
    const bool active = dataSet && dataSet->Active();
    const bool editing = active && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
    const bool pending = editing || (active && dataSet->ControlsHoldInput());
    const bool canModify = active && dataSet->CanModify();
    const bool notFirst = active && !dataSet->Bof();
    const bool notLast = active && !dataSet->Eof();
    const bool hasRows = active && !dataSet->IsEmpty();
    const bool enabled[kButtonKinds] = {notFirst, notFirst, notFirst, notLast, notLast, notLast,
                                        canModify, canModify, canModify && hasRows && !editing,
                                        canModify && hasRows && !editing, pending, pending, active && !editing,
                                        active, active, active};
    for (int i = 0; i < kButtonKinds; ++i)
        m_buttons[size_t(i)]->setEnabled(enabled[i]);
}

namespace dbnavigator {
void initialize()
{
    RegisterEventType<TNavigatorButtonClickEvent>(QStringLiteral("TNavigatorButtonClickEvent"));
}
} // namespace dbnavigator

} // namespace vmx
