#pragma once
// The record navigator: a row of buttons that move through a data source's dataset and edit
// it. A handler of OnButtonClick runs first and may keep the button's own action from running.
#include "Vmx.Events.h"

#include <QWidget>

#include <array>
#include <memory>

class QToolButton;

namespace vmx {

class TDataSource;
class TNavigatorLink;

// (Sender, ADefaultIndex, var Continue)
struct TNavigatorButtonClickEvent : TEvent<QObject *, int, bool &>
{
    using TEvent::TEvent;
};

class TVmxDBNavigator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(vmx::TNavigatorButtonClickEvent OnButtonClick MEMBER m_onButtonClick)
public:
    // The buttons' indexes.
    enum TNavigateButton {
        nbFirst, nbPriorPage, nbPrior, nbNext, nbNextPage, nbLast, nbInsert, nbAppend, nbDelete,
        nbEdit, nbPost, nbCancel, nbRefresh, nbSaveBookmark, nbGotoBookmark, nbFilter
    };
    Q_ENUM(TNavigateButton)
    static constexpr int kButtonKinds = 16;

    Q_INVOKABLE explicit TVmxDBNavigator(QWidget *parent = nullptr);
    ~TVmxDBNavigator() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    // The navigator always counts its 14 buttons.
    int ButtonCount() const { return 14; }
    // The button as the dataset's state now has it (enabled or not).
    QToolButton *Button(int index) const;
    // Rows a page button moves.
    int PageSize = 10;

    // Presses a button: OnButtonClick first, then the button's own action unless the handler
    // cleared Continue.
    void ClickButton(int index);
    // Enables the buttons after the dataset's state.
    void UpdateButtons();
    // The dataset's state changed: the buttons follow once the event loop turns, or sooner
    // when a button is pressed or asked for.
    void ScheduleUpdate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void defaultAction(int index);
    void settle() const;

    std::array<QToolButton *, kButtonKinds> m_buttons{};
    std::unique_ptr<TNavigatorLink> m_link;
    TNavigatorButtonClickEvent m_onButtonClick;
    mutable bool m_updatePending = false;
};

namespace dbnavigator {
// Makes the navigator's event type known to the binders.
void initialize();
} // namespace dbnavigator

} // namespace vmx

Q_DECLARE_METATYPE(vmx::TNavigatorButtonClickEvent)
