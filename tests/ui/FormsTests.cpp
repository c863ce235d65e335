#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.Controls.h"
#include "Vmx.Forms.h"
#include "Vmx.UxGuide.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

template <class T>
T *place(QWidget *parent, const QString &name, QRect bounds)
{
    auto *control = new T(parent);
    control->setObjectName(name);
    control->setGeometry(bounds);
    return control;
}

class SelectionLog : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Changed(QObject *sender) { changes.push_back(static_cast<TViewPanel *>(sender)->Selected()); }
    std::vector<bool> changes;
};

TEST(ViewPanelTest, SelectingBringsTabSheetsForwardAndFocusesTheTopLeftCandidate)
{
    QWidget window;
    window.resize(600, 400);
    auto *outer = new TVmxPageControl(&window);
    outer->setGeometry(0, 0, 600, 400);
    TVmxTabSheet *first = outer->AddTab(QStringLiteral("First"));
    TVmxTabSheet *second = outer->AddTab(QStringLiteral("Second"));
    auto *elsewhere = place<TVmxEdit>(first, QStringLiteral("elsewhere"), {5, 5, 100, 20});

    auto *panel = new TViewPanel(second);
    panel->setGeometry(0, 0, 580, 360);
    auto *inner = new TVmxPageControl(panel);
    inner->setGeometry(0, 40, 580, 300);
    TVmxTabSheet *shown = inner->AddTab(QStringLiteral("Shown"));
    TVmxTabSheet *hidden = inner->AddTab(QStringLiteral("Hidden"));
    place<TVmxEdit>(hidden, QStringLiteral("onHiddenPage"), {0, 0, 50, 20});
    place<TVmxLabel>(panel, QStringLiteral("label"), {0, 0, 50, 20}); // not a candidate
    place<TVmxButton>(shown, QStringLiteral("lower"), {0, 60, 80, 24});
    place<TVmxEdit>(shown, QStringLiteral("rightOfTop"), {200, 10, 80, 20});
    auto *target = place<TVmxComboBox>(shown, QStringLiteral("leftOfTop"), {100, 10, 80, 20});
    auto *unchecked = place<TVmxRadioButton>(shown, QStringLiteral("radio"), {0, 0, 80, 20});
    unchecked->setChecked(false);

    SelectionLog log;
    panel->setProperty("OnSelectedChange", QVariant::fromValue(TNotifyEvent(&log, "Changed")));
    window.show();
    window.activateWindow();
    elsewhere->setFocus();
    processPendingEvents();

    EXPECT_EQ(panel->GetFocusControl(), target);
    panel->SetSelected(true);
    EXPECT_EQ(outer->currentWidget(), second);
    EXPECT_EQ(window.focusWidget(), target);

    // A candidate inside the panel keeps the focus when the panel is selected again.
    auto *other = shown->findChild<TVmxEdit *>(QStringLiteral("rightOfTop"));
    other->setFocus();
    panel->SetSelected(false);
    panel->SetSelected(true);
    EXPECT_EQ(window.focusWidget(), other);
    EXPECT_EQ(log.changes, (std::vector<bool>{true, false, true}));
}

TEST(ViewFormTest, SizeFollowsTheGuideOnceAMainFormIsSet)
{
    auto guide = GetUxGuide();
    QWidget *previous = guide->GetMainForm();
    QWidget main;
    guide->SetMainForm(&main);
    guide->CheckModified();
    TViewForm form;
    EXPECT_EQ(form.size(), QSize(50 * guide->GetHorzBaseUnits(), 5 * guide->GetVertBaseUnits()));
    EXPECT_EQ(form.Position(), TVmxForm::poOwnerFormCenter);
    guide->SetMainForm(previous);
}

} // namespace

#include "FormsTests.moc"
