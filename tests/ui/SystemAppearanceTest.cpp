#include "app/ui/Metrics.h"
#include "app/ui/SystemAppearance.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace inkfold;

TEST(SystemAppearance, DarkWhenTheWindowIsDarkerThanItsText)
{
    EXPECT_EQ(SystemAppearance::brightnessOf(themeFor(Brightness::Dark).palette), Brightness::Dark);
    EXPECT_EQ(SystemAppearance::brightnessOf(themeFor(Brightness::Light).palette), Brightness::Light);
    QPalette grey;
    grey.setColor(QPalette::Window, QColor(60, 60, 60));
    grey.setColor(QPalette::WindowText, QColor(220, 220, 220));
    EXPECT_EQ(SystemAppearance::brightnessOf(grey), Brightness::Dark);
}

TEST(SystemAppearance, TellsOnlyRealChanges)
{
    SystemAppearance desktop(Brightness::Light);
    QSignalSpy changes(&desktop, &SystemAppearance::changed);
    desktop.setBrightness(Brightness::Light);
    EXPECT_EQ(changes.count(), 0);
    desktop.setBrightness(Brightness::Dark);
    desktop.setBrightness(Brightness::Dark);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(desktop.brightness(), Brightness::Dark);
}

TEST(Metrics, TextSizesFollowTheTextScale)
{
    EXPECT_EQ(metrics::font(12).pixelSize(), 12) << "a point is a device-independent pixel";
    metrics::setTextScale(1.5);
    EXPECT_EQ(metrics::font(12).pixelSize(), 18);
    EXPECT_DOUBLE_EQ(metrics::scaled(160), 240);
    EXPECT_EQ(metrics::font(12, 600).weight(), QFont::DemiBold);
    metrics::setTextScale(0); // nonsense falls back to the default
    EXPECT_DOUBLE_EQ(metrics::textScale(), 1.0);
}
