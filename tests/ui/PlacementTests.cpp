/*
 * Checks how a form's window placement is kept as text and how it is put back on the monitors
 * present. The pure conversions come first: a placement to hex and back, then a stored placement
 * resolved against a list of monitor rectangles. The later tests run real forms against a settings
 * service held in memory, where closing a form writes a Name=hex line and naming a new form reads
 * it. They install the service and switch persistence on before they set the name, because a
 * stored line takes effect in that call.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.Forms.h"
#include "Vmx.Logging.h"
#include "Vmx.Placement.h"
#include "Vmx.PlacementSettings.h"

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

TEST(PlacementTest, TextIsTheRecordInHex)
{
    TWindowPlacement p;
    p.showCmd = swShowMaximized;
    p.normal = QRect(QPoint(10, 20), QSize(300, 200));
    const QString text = PlacementToText(p);
    // The record is 44 bytes and a byte takes two hex digits, which makes 88 characters.
    ASSERT_EQ(text.size(), 88);
    // length 44, flags 0, showCmd 3, then the positions; right = 310 = 0x136.
    EXPECT_TRUE(text.startsWith(QStringLiteral("2C0000000000000003000000FFFFFFFF")));
    // Numbers are little-endian. Three 4-byte fields, two 8-byte points, then left and top come
    // before right: 12 + 16 + 8 = 36 bytes, so it starts at character 72. The stored right is left
    // plus width, 310, while QRect::right() would give 309.
    EXPECT_EQ(text.mid(72, 8), QStringLiteral("36010000"));
    EXPECT_EQ(PlacementFromText(text), p);
    EXPECT_EQ(PlacementFromText(text.toLower()), p);

    // One byte too few, one byte too many, a character that is no hex digit, and no text are
    // refused with the same message, which the damaged line test finds in the log.
    for (const QString &bad : {text.left(86), text + QStringLiteral("00"), QString(text).replace(5, 1, u'G'), QString()}) {
        EXPECT_EQ(exceptionMessage([&] { PlacementFromText(bad); }), QStringLiteral("Invalid buffer size"));
    }
}

TEST(PlacementTest, RestoreOverMonitors)
{
    const QList<QRect> monitors{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    auto placement = [](qint32 showCmd, QRect normal) {
        TWindowPlacement p;
        p.showCmd = showCmd;
        p.normal = normal;
        return p;
    };
    struct Case
    {
        const char *what;
        TWindowPlacement stored;
        std::optional<QRect> mainForm;
        // False asks for the bounds alone, and the expected showCmd is then swHide.
        bool showState;
        QRect normal;
        bool maximized;
        // The monitor to maximise on; empty when maximising needs no particular monitor, as for a
        // form on the one at the origin.
        std::optional<QRect> maximizeOn;
        qint32 showCmd;
    };
    // Partly outside: the form covers 120 x 180 = 21600 pixels of the first monitor and 280 x 124
    // = 34720 of the second, so it is centred there: x = 1920 + (1280 - 400) / 2 = 2360, y = (1024
    // - 300) / 2 = 362. Following the main form keeps the offset from the monitor's corner: x =
    // 100 becomes 1920 + 100 = 2020.
    const Case cases[] = {
        {"inside stays", placement(swShowNormal, {100, 100, 400, 300}), std::nullopt, true, {100, 100, 400, 300}, false, std::nullopt, swShowNormal},
        {"minimised comes back normal", placement(swShowMinimized, {100, 100, 400, 300}), std::nullopt, true, {100, 100, 400, 300}, false, std::nullopt, swShowNormal},
        {"partly outside is centred on the monitor holding most of it, size kept", placement(swShowNormal, {1800, 900, 400, 300}), std::nullopt, true, {2360, 362, 400, 300}, false, std::nullopt, swShowNormal},
        {"wholly off-screen is centred on the nearest", placement(swShowNormal, {-3000, 100, 400, 300}), std::nullopt, true, {760, 390, 400, 300}, false, std::nullopt, swShowNormal},
        {"maximised at the origin only maximises", placement(swShowMaximized, {100, 100, 400, 300}), std::nullopt, true, {100, 100, 400, 300}, true, std::nullopt, swShowMaximized},
        {"maximised on the second monitor", placement(swShowMaximized, {2000, 100, 400, 300}), std::nullopt, true, {2000, 100, 400, 300}, true, QRect(1920, 0, 1280, 1024), swShowMaximized},
        {"maximised follows the main form with its normal bounds", placement(swShowMaximized, {100, 100, 400, 300}), QRect(2100, 50, 800, 600), true, {2020, 100, 400, 300}, true, QRect(1920, 0, 1280, 1024), swShowMaximized},
        {"follows the main form to its monitor", placement(swShowNormal, {100, 100, 400, 300}), QRect(2100, 50, 800, 600), true, {2020, 100, 400, 300}, false, std::nullopt, swShowNormal},
        {"before showing only bounds", placement(swShowNormal, {100, 100, 400, 300}), std::nullopt, false, {100, 100, 400, 300}, false, std::nullopt, swHide},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TPlacementTarget target = ResolvePlacement(c.stored, monitors, c.mainForm, c.showState);
        EXPECT_EQ(target.normal, c.normal);
        EXPECT_EQ(target.maximized, c.maximized);
        EXPECT_EQ(target.maximizeOn, c.maximizeOn);
        EXPECT_EQ(target.showCmd, c.showCmd);
    }
}

// The test shares ownership, so it can read the lines after a form is gone and the next form finds
// them.
class MemoryPlacements : public IPlacementSettings
{
public:
    QStringList GetPlacements() override { return lines; }
    void SetPlacements(const QStringList &value) override { lines = value; }
    QStringList lines;
};

class LogLines : public ILogger
{
public:
    void Log(const QString &msg, const QString &) override { lines.append(msg); }
    void CheckStartupTime(std::chrono::milliseconds) override {}
    QStringList lines;
};

TEST(PlacementTest, FormStoresOnCloseAndRestoresByName)
{
    auto settings = std::make_shared<MemoryPlacements>();
    ScopedService<IPlacementSettings> service(settings);
    {
        TVmxForm form;
        form.SetPersistPlacement(true);
        form.SetName(QStringLiteral("TStoredForm"));
        form.setGeometry(120, 110, 420, 260);
        form.show();
        // Without a stored line the form gets a centring position, so showing it may move it.
        // Setting the bounds again fixes what close() has to store.
        form.setGeometry(120, 110, 420, 260);
        processPendingEvents();
        form.close();
    }
    const QString text = NameValue(settings->lines, QStringLiteral("TStoredForm"));
    ASSERT_EQ(text.size(), 88);
    EXPECT_EQ(PlacementFromText(text).normal, QRect(120, 110, 420, 260));

    TVmxForm again;
    again.SetPersistPlacement(true);
    again.SetName(QStringLiteral("tstoredform")); // names compare ignoring case
    EXPECT_EQ(again.geometry(), QRect(120, 110, 420, 260));
}

TEST(PlacementTest, FormClosedMaximisedComesBackWithItsNormalBounds)
{
    auto settings = std::make_shared<MemoryPlacements>();
    ScopedService<IPlacementSettings> service(settings);
    const QRect normal(60, 50, 420, 260);
    {
        TVmxForm form;
        form.SetPersistPlacement(true);
        form.SetName(QStringLiteral("TMaxForm"));
        form.setGeometry(normal);
        form.show();
        form.setGeometry(normal);
        processPendingEvents();
        form.showMaximized();
        processPendingEvents();
        form.close();
    }
    const TWindowPlacement stored = PlacementFromText(NameValue(settings->lines, QStringLiteral("TMaxForm")));
    EXPECT_EQ(stored.showCmd, swShowMaximized);
    // The bounds from before showMaximized() must be stored, not the enlarged ones, or
    // showNormal() below could not return to them.
    EXPECT_EQ(stored.normal, normal);

    TVmxForm again;
    again.SetPersistPlacement(true);
    again.SetName(QStringLiteral("TMaxForm"));
    again.show();
    processPendingEvents();
    EXPECT_TRUE(again.isMaximized());
    again.showNormal();
    processPendingEvents();
    EXPECT_EQ(again.geometry(), normal);
}

TEST(PlacementTest, DamagedLineIsLoggedAndSkipped)
{
    auto settings = std::make_shared<MemoryPlacements>();
    settings->lines = QStringList{QStringLiteral("TBrokenForm=0123ABC")};
    ScopedService<IPlacementSettings> service(settings);
    auto logger = std::make_shared<LogLines>();
    TLogging::RegisterLogger(logger);
    TLogging::SetEnabled(true);

    TVmxForm form;
    form.SetPersistPlacement(true);
    // Naming the form reads the line, and seven digits make no record. The error must end in the
    // log and not leave SetName; exceptionMessage gives this marker when nothing was thrown.
    EXPECT_EQ(exceptionMessage([&] { form.SetName(QStringLiteral("TBrokenForm")); }), QStringLiteral("<no exception>"));
    EXPECT_EQ(form.Position(), TVmxForm::poOwnerFormCenter);
    form.show();
    processPendingEvents();
    EXPECT_TRUE(form.isVisible());
    TLogging::SetEnabled(false);
    TLogging::UnregisterLogger(logger);
    EXPECT_TRUE(logger->lines.join(u'\n').contains(QStringLiteral("Invalid buffer size")));
    form.close();
    // The damaged line is replaced by a sound one when the form closes.
    EXPECT_EQ(NameValue(settings->lines, QStringLiteral("TBrokenForm")).size(), 88);
}

TEST(PlacementTest, WithoutServiceOrLineTheFormKeepsItsPosition)
{
    // No service is registered at this point, and Position is poDefaultPosOnly. With a service
    // that has no line for the name, the form is centred on its owner instead.
    TVmxForm withoutService;
    withoutService.SetPersistPlacement(true);
    withoutService.SetName(QStringLiteral("TNoService"));
    EXPECT_EQ(withoutService.Position(), TVmxForm::poDefaultPosOnly);

    auto settings = std::make_shared<MemoryPlacements>();
    ScopedService<IPlacementSettings> service(settings);
    TVmxForm withoutLine;
    withoutLine.SetPersistPlacement(true);
    withoutLine.SetName(QStringLiteral("TNoLine"));
    EXPECT_EQ(withoutLine.Position(), TVmxForm::poOwnerFormCenter);
}

} // namespace
