/*
 * Checks view panels, view forms and page controls on real widgets. The panel tests move the focus
 * between tabs and windows and compare the notifications a SelectionLog has gathered. The form
 * tests check size and frame edges, then send mouse events to a borderless form and compare its
 * geometry. The page control tests read pixels from a grabbed tab bar and follow a sheet's caption
 * into its tab text. Tests that depend on focus, layout or painting show the window and let events
 * run first, since the state they check is not settled before that.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.Controls.h"
#include "Vmx.Forms.h"
#include "Vmx.PageControl.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

// The parent owns the new control, so the tests never delete it. Bounds are relative to that
// parent, and the name is what findChild looks for later.
template <class T>
T *place(QWidget *parent, const QString &name, QRect bounds)
{
    auto *control = new T(parent);
    control->setObjectName(name);
    control->setGeometry(bounds);
    return control;
}

// Notes the panel's state at the moment of each notification, so the list shows the order of the
// changes and reveals any extra one. TNotifyEvent is given the method by name, which is why it is
// invokable. The cast is unchecked, so only a TViewPanel may be the sender.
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
    // Sits at the top left, but on a page that is not current, so it must not be chosen.
    place<TVmxEdit>(hidden, QStringLiteral("onHiddenPage"), {0, 0, 50, 20});
    place<TVmxLabel>(panel, QStringLiteral("label"), {0, 0, 50, 20}); // not a candidate
    place<TVmxButton>(shown, QStringLiteral("lower"), {0, 60, 80, 24});
    place<TVmxEdit>(shown, QStringLiteral("rightOfTop"), {200, 10, 80, 20});
    // Shares its top of 10 with rightOfTop and wins by its left, 100 against 200. The button at
    // top 60 comes later although its left is 0.
    auto *target = place<TVmxComboBox>(shown, QStringLiteral("leftOfTop"), {100, 10, 80, 20});
    // Lies further up and left than the expected target, yet is passed over because it is
    // unchecked.
    auto *unchecked = place<TVmxRadioButton>(shown, QStringLiteral("radio"), {0, 0, 80, 20});
    unchecked->setChecked(false);

    SelectionLog log;
    panel->setProperty("OnSelectedChange", QVariant::fromValue(TNotifyEvent(&log, "Changed")));
    window.show();
    window.activateWindow();
    // The focus starts on the first tab, so selecting the panel has to switch pages as well as
    // move the focus.
    elsewhere->setFocus();
    processPendingEvents();

    // Asked while the panel's own tab is still in the background, so the candidate is found before
    // the panel can be seen.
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
    // Moving the focus to another control inside the selected panel adds no entry; only the three
    // real changes are listed.
    EXPECT_EQ(log.changes, (std::vector<bool>{true, false, true}));
}

// The selection follows the focus within the panel's window only: a dialog that has the focus
// for a while neither deselects the panel nor selects it again when the focus comes back; where
// the window's focus is when it comes back decides.
TEST(ViewPanelTest, AnotherWindowTakingTheFocusLeavesTheSelectionAsItWas)
{
    QWidget window;
    window.resize(400, 200);
    auto *panel = new TViewPanel(&window);
    panel->setGeometry(0, 0, 200, 200);
    auto *inside = place<TVmxEdit>(panel, QStringLiteral("inside"), {5, 5, 100, 20});
    auto *outside = place<TVmxEdit>(&window, QStringLiteral("outside"), {250, 5, 100, 20});
    QWidget dialog;
    auto *answer = place<TVmxEdit>(&dialog, QStringLiteral("answer"), {5, 5, 100, 20});
    SelectionLog log;
    panel->setProperty("OnSelectedChange", QVariant::fromValue(TNotifyEvent(&log, "Changed")));
    // activateWindow() only asks the window system for activation, so the helper waits until the
    // window is active. Without that, the focus checks could run too early.
    const auto activate = [](QWidget &w) {
        w.show();
        w.activateWindow();
        return waitUntil([&] { return w.isActiveWindow(); });
    };
    ASSERT_TRUE(activate(window));
    inside->setFocus();
    processPendingEvents();
    EXPECT_TRUE(panel->Selected());

    ASSERT_TRUE(activate(dialog));
    answer->setFocus();
    processPendingEvents();
    EXPECT_TRUE(panel->Selected());
    dialog.hide();
    ASSERT_TRUE(activate(window));
    processPendingEvents();
    EXPECT_EQ(QApplication::focusWidget(), inside);
    EXPECT_TRUE(panel->Selected());
    // A single entry shows that going to the dialog and back did not produce a false followed by a
    // true.
    EXPECT_EQ(log.changes, (std::vector<bool>{true}));

    // Meanwhile the window's focus moved out of the panel.
    ASSERT_TRUE(activate(dialog));
    // The dialog is active at this point, so the call only changes which widget its own window
    // will focus. The edit gets the real focus when the window is activated again, and the panel
    // is deselected by then.
    outside->setFocus();
    dialog.hide();
    ASSERT_TRUE(activate(window));
    processPendingEvents();
    EXPECT_EQ(QApplication::focusWidget(), outside);
    EXPECT_FALSE(panel->Selected());
    EXPECT_EQ(log.changes, (std::vector<bool>{true, false}));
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
    // The local main window is gone when the test ends, so the guide gets its former main form
    // back first.
    guide->SetMainForm(previous);
}

TEST(ViewFormTest, FrameEdgesOfABorderlessForm)
{
    const QSize size(200, 100);
    struct Case
    {
        QPoint pos;
        Qt::Edges edges;
    };
    // With a size of 200 x 100 and a frame of 4, the left edge covers x 0 to 3 and the right edge
    // x 196 to 199. So 196 is on the edge and 195 is not, while 200 lies past the last pixel and
    // yields no edge. Where two edges meet, both are returned.
    const Case cases[] = {
        {{0, 0}, Qt::LeftEdge | Qt::TopEdge},     {{199, 99}, Qt::RightEdge | Qt::BottomEdge},
        {{100, 2}, Qt::TopEdge},                  {{196, 50}, Qt::RightEdge},
        {{195, 50}, {}},                          {{100, 50}, {}},
        {{3, 99}, Qt::LeftEdge | Qt::BottomEdge}, {{200, 50}, {}}, // outside the window
    };
    for (const Case &c : cases)
        EXPECT_EQ(TViewForm::FrameEdgesAt(size, c.pos, 4), c.edges) << c.pos.x() << "," << c.pos.y();
}

// sendEvent delivers at once, so the geometry can be compared right after the call. The global
// position is worked out from where the widget stands at that moment, so the same local point
// means another screen point once the widget has moved.
void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

TEST(ViewFormTest, HiddenBorderLeavesAFrameThatResizesTheWindow)
{
    TViewForm form;
    form.setMinimumSize(120, 80);
    form.SetHideBorder(true);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    const int frame = form.FrameWidth();
    EXPECT_EQ(form.contentsMargins(), QMargins(frame, frame, frame, frame));
    form.setGeometry(100, 100, 300, 200);
    form.show();
    QCoreApplication::processEvents();
    const QRect before = form.geometry();

    // The bottom-right corner follows the mouse; the top-left stays.
    sendMouse(&form, QEvent::MouseButtonPress, QPoint(298, 198), Qt::LeftButton);
    // The move goes 30 right and 20 down from the press, so 300 x 200 becomes 330 x 220.
    sendMouse(&form, QEvent::MouseMove, QPoint(328, 218), Qt::LeftButton);
    sendMouse(&form, QEvent::MouseButtonRelease, QPoint(328, 218), Qt::NoButton);
    EXPECT_EQ(form.geometry(), QRect(before.topLeft(), before.size() + QSize(30, 20)));

    // The left edge moves right until the minimum width, the right edge staying put.
    const QRect wide = form.geometry();
    sendMouse(&form, QEvent::MouseButtonPress, QPoint(1, 100), Qt::LeftButton);
    sendMouse(&form, QEvent::MouseMove, QPoint(1000, 140), Qt::LeftButton);
    sendMouse(&form, QEvent::MouseButtonRelease, QPoint(1000, 140), Qt::NoButton);
    // QRect::right() is left + width - 1, hence the + 1. The window was 330 wide and stops at the
    // minimum of 120, so its left side ends up 210 further right. The 40 pixels of downward
    // movement change nothing, because only the left edge was grabbed.
    EXPECT_EQ(form.geometry(), QRect(wide.right() + 1 - 120, wide.top(), 120, wide.height()));

    // A press inside the frame is the content's, not a resize.
    const QRect narrow = form.geometry();
    sendMouse(&form, QEvent::MouseButtonPress, QPoint(60, 60), Qt::LeftButton);
    sendMouse(&form, QEvent::MouseMove, QPoint(90, 90), Qt::LeftButton);
    sendMouse(&form, QEvent::MouseButtonRelease, QPoint(90, 90), Qt::NoButton);
    EXPECT_EQ(form.geometry(), narrow);

    form.SetHideBorder(false);
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form.contentsMargins(), QMargins());
}

TEST(PageControlTest, SlantedTabsCutTheirCornersAndShowNoHighlightStrip)
{
    EXPECT_EQ(TVmxPageControl().Style(), TVmxPageControl::DefaultStyle);
    // The setting is static and is taken up when a control is constructed. Switching it off
    // straight afterwards leaves this control slanted and keeps later tests on the default style.
    TVmxPageControl::SetSlantedTabs(true);
    TVmxPageControl pages;
    TVmxPageControl::SetSlantedTabs(false);
    EXPECT_EQ(pages.Style(), TVmxPageControl::SlantedStyle);

    QPalette palette = pages.palette();
    // Magenta differs clearly from the other colours set here, so a pixel of exactly this colour
    // points to a highlight strip.
    const QColor highlight(255, 0, 255);
    const QColor inactive(200, 200, 200);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::Button, inactive);
    palette.setColor(QPalette::Window, Qt::white);
    pages.setPalette(palette);
    pages.AddTab(QStringLiteral("First"));
    pages.AddTab(QStringLiteral("Second"));
    pages.resize(400, 200);
    pages.show();
    QCoreApplication::processEvents();

    QTabBar *bar = pages.tabBar();
    const QImage image = bar->grab().toImage();
    const QRect second = bar->tabRect(1);
    const qreal ratio = image.devicePixelRatio();
    // Tab rectangles are in logical pixels and the image in device pixels: at a ratio of 2, the
    // point (10, 5) is read at (20, 10).
    auto pixel = [&](QPoint p) { return image.pixelColor(QPoint(int(p.x() * ratio), int(p.y() * ratio))); };
    // The inactive tab is filled below its cut corners, and not in them.
    EXPECT_EQ(pixel(QPoint(second.center().x(), second.center().y() + 4)), inactive);
    EXPECT_NE(pixel(second.topLeft() + QPoint(1, 1)), inactive);
    EXPECT_NE(pixel(QPoint(second.right() - 1, second.top() + 1)), inactive);
    // Neither the current nor any other tab carries a strip in the highlight colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NE(image.pixelColor(x, y), highlight) << x << "," << y;

    pages.SetStyle(TVmxPageControl::DefaultStyle);
    EXPECT_EQ(pages.Style(), TVmxPageControl::DefaultStyle);
    EXPECT_LT(bar->tabRect(1).width(), second.width()); // no room for the corners any more
}

} // namespace

#include "FormsTests.moc"

TEST(PageControlTest, ASheetsCaptionIsItsTabTextBeforeAndAfterItBecomesAPage)
{
    TVmxPageControl pages;
    TVmxTabSheet *added = pages.AddTab(QStringLiteral("Data"));
    EXPECT_EQ(added->Caption(), QStringLiteral("Data"));
    added->SetCaption(QStringLiteral("Rows"));
    EXPECT_EQ(pages.tabText(0), QStringLiteral("Rows"));

    // Without a control there is no tab to hold the text, so the sheet must remember its caption
    // itself. It is handed over when the sheet is added, and the empty label passed to addTab does
    // not replace it.
    auto *early = new TVmxTabSheet;
    early->SetCaption(QStringLiteral("DDL"));
    pages.addTab(early, QString());
    EXPECT_EQ(pages.tabText(1), QStringLiteral("DDL"));
    // A sheet that is no page of the control keeps its caption to itself.
    TVmxTabSheet loose;
    loose.SetCaption(QStringLiteral("Loose"));
    EXPECT_EQ(pages.tabText(0), QStringLiteral("Rows"));
}
