/*
 * Checks the layout metrics in two steps: first the plain arithmetic from a pair of base units, a
 * font or a DPI value, then the TUxGuide that takes its base units from the font of a main form.
 * The guide tests change that font and expect the guide to notice, either by itself while
 * waitUntil runs or at once through CheckModified, and to tell its observers or align procs.
 * Without a form the guide must answer like the all-zero row of the metrics table.
 */
#include "TestSupport.h"
#include "Vmx.UI.Scaling.h"
#include "Vmx.UxGuide.h"

#include <QFontMetrics>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

struct MetricsCase
{
    int H, V;
    int buttonW, buttonH, checkBox, textBox, marginH, marginV, relatedH, relatedV, splitter;
};

TEST(UxMetricsTest, TableFollowsBaseUnitsWithMinimums)
{
    // The figures follow from the base units: button width is H * 50 / 4, so 6 gives 75 and 8
    // gives 100. Button height is V * 12 / 8 with a floor of 24, so 13 gives 20 and is raised. A
    // text box is V + 8. The last row leaves only the floors and that added 8.
    const MetricsCase cases[] = {
        // H, V, button w, h, check box, text box, margins h, v, related h, v, splitter
        {6, 13, 75, 24, 16, 21, 11, 11, 3, 3, 5},
        {8, 16, 100, 24, 20, 24, 14, 14, 4, 4, 5},
        {12, 24, 150, 36, 30, 32, 21, 21, 6, 6, 6},
        {0, 0, 75, 24, 0, 8, 0, 0, 0, 0, 5},
    };
    for (const MetricsCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "H=" << c.H << " V=" << c.V);
        const TUxMetrics m{c.H, c.V};
        EXPECT_EQ(m.CommandButtonWidth(), c.buttonW);
        EXPECT_EQ(m.CommandButtonHeight(), c.buttonH);
        EXPECT_EQ(m.CheckBoxHeight(), c.checkBox);
        EXPECT_EQ(m.TextBoxHeight(), c.textBox);
        EXPECT_EQ(m.ComboBoxHeight(), c.textBox);
        EXPECT_EQ(m.SpacingDialogBoxMarginHorz(), c.marginH);
        EXPECT_EQ(m.SpacingDialogBoxMarginVert(), c.marginV);
        EXPECT_EQ(m.SpacingRelatedControlsHorz(), c.relatedH);
        EXPECT_EQ(m.SpacingRelatedControlsVert(), c.relatedV);
        EXPECT_EQ(m.DefaultSplitterWidth(), c.splitter);
        EXPECT_EQ(m.DefaultSplitterHeight(), c.splitter);
        // Ten whole text boxes, each with its added 8: 210 for V=13 and still 80 for V=0.
        EXPECT_EQ(m.DefaultMemoHeight(), 10 * c.textBox);
    }
}

TEST(UxMetricsTest, MulDivRoundsHalvesAwayFromZero)
{
    // The first two calls are the dialog margins of the 6 by 13 row above, where both come out as
    // 11.
    EXPECT_EQ(MulDiv(7, 6, 4), 11);   // 10.5
    EXPECT_EQ(MulDiv(7, 13, 8), 11);  // 11.375
    EXPECT_EQ(MulDiv(-7, 6, 4), -11); // -10.5
    // A zero divisor is answered with -1 instead of being divided by.
    EXPECT_EQ(MulDiv(5, 1, 0), -1);
}

TEST(UxMetricsTest, DpiRoutines)
{
    struct Case { int dpi, percent, small, large; };
    // The percentage goes up to the next step of 25: 97 DPI is 101.04 percent and becomes 125,
    // while 120 is exactly 125 and stays. Icon sizes stop growing at 150 percent.
    const Case cases[] = {{96, 100, 16, 24}, {97, 125, 24, 32}, {120, 125, 24, 32}, {121, 150, 32, 48},
                          {144, 150, 32, 48}, {192, 200, 32, 48}, {264, 275, 32, 48}, {265, 300, 32, 48}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(ScalePercentForDpi(c.dpi), c.percent);
        EXPECT_EQ(SmallIconSizeForDpi(c.dpi), c.small);
        EXPECT_EQ(LargeIconSizeForDpi(c.dpi), c.large);
    }
}

TEST(UxMetricsTest, BaseUnitsComeFromTheFont)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    const TUxMetrics small = MeasureBaseUnits(font);
    font.setPixelSize(26);
    const TUxMetrics large = MeasureBaseUnits(font);
    EXPECT_GT(small.H, 0);
    // The font still has 26 pixels from the second measurement, so it must go back to 13 before
    // its height is compared with small.V.
    font.setPixelSize(13);
    EXPECT_EQ(small.V, QFontMetrics(font).height());
    EXPECT_GT(large.H, small.H);
    EXPECT_GT(large.V, small.V);
}

// Both lists grow together, so the sender at an index belongs to the name at that index.
class BaseUnitsRecorder : public QObject
{
public:
    void changed(QObject *sender, const QString &name)
    {
        senders.push_back(sender);
        names.push_back(name);
    }
    std::vector<QObject *> senders;
    QStringList names;
};

TEST(UxGuideTest, WithoutMainFormMetricsAreZeroButMinimums)
{
    TUxGuide guide;
    EXPECT_EQ(guide.GetHorzBaseUnits(), 0);
    EXPECT_EQ(guide.GetTextLabelHeight(), 0);
    EXPECT_EQ(guide.GetSpacingDialogBoxMarginHorz(), 0);
    EXPECT_EQ(guide.GetCommandButtonWidth(), 75);
    EXPECT_EQ(guide.GetCommandButtonHeight(), 24);
    EXPECT_EQ(guide.GetDefaultSplitterWidth(), 5);
}

TEST(UxGuideTest, FontChangeAnnouncesBaseUnitsOnce)
{
    QWidget form;
    QFont font = form.font();
    font.setPixelSize(12);
    form.setFont(font);
    TUxGuide guide;
    guide.SetMainForm(&form);
    const TUxMetrics expected = MeasureBaseUnits(font);
    EXPECT_EQ(guide.GetHorzBaseUnits(), expected.H);
    EXPECT_EQ(guide.GetVertBaseUnits(), expected.V);

    BaseUnitsRecorder recorder;
    // Added only after the form's first font has been read, so that reading is not among the
    // recorded announcements.
    guide.AddObserver(TPropertyChangedEvent(&recorder, &BaseUnitsRecorder::changed));
    // Ticks without a change announce nothing.
    waitUntil([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_TRUE(recorder.names.isEmpty());

    font.setPixelSize(24);
    form.setFont(font);
    ASSERT_TRUE(waitUntil([&] { return !recorder.names.isEmpty(); }));
    // Gives a second announcement of the same change time to arrive; the exact list comparison
    // below would then fail.
    waitUntil([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_EQ(recorder.names, QStringList{QStringLiteral("BaseUnits")});
    EXPECT_EQ(recorder.senders.front(), &guide);
    EXPECT_EQ(guide.GetVertBaseUnits(), MeasureBaseUnits(font).V);
}

// The align proc is a plain function without captured state, so it reports through globals, and a
// test has to reset the count before use.
int g_alignRuns = 0;
QObject *g_alignTarget = nullptr;
void countAlign(QObject *target)
{
    ++g_alignRuns;
    g_alignTarget = target;
}

TEST(UxGuideTest, NotifyRunsAlignProcAtOnceAndOnEveryNoticeUntilRemoved)
{
    QWidget form;
    auto guide = std::make_shared<TUxGuide>();
    guide->SetMainForm(&form);
    // Settles the guide on the form's present font before the align proc is added, so the counts
    // below start from a known state.
    guide->CheckModified();
    TUxGuideNotify notify(guide);
    QObject target;
    g_alignRuns = 0;
    notify.Add(&target, countAlign);
    EXPECT_EQ(g_alignRuns, 1);
    EXPECT_EQ(g_alignTarget, &target);

    QFont font = form.font();
    // pixelSize() is -1 for a font set in points, which cannot be doubled into a valid size. 12
    // pixels become 24, a point font becomes 30 pixels.
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() * 2 : 30);
    form.setFont(font);
    guide->CheckModified();
    EXPECT_EQ(g_alignRuns, 2);

    notify.Remove(&target, countAlign);
    // Again a real change, say from 24 to 31: a proc that was still registered would raise the
    // count to 3.
    font.setPixelSize(font.pixelSize() + 7);
    form.setFont(font);
    guide->CheckModified();
    EXPECT_EQ(g_alignRuns, 2);
}

TEST(UxGuideTest, ServiceIsOneGuide)
{
    auto first = GetUxGuide();
    auto second = GetUxGuide();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(FindService<IUxGuideNotify>(), nullptr);
}

} // namespace
