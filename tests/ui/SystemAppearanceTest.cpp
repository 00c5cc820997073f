/*
 * Tests how a palette is judged light or dark, that the brightness is reported only when it really
 * changes, that a desktop theme change re-reads the platform while leaving the applied theme in
 * place, and how text sizes follow the text scale.
 */
#include "app/ui/Metrics.h"
#include "app/ui/SystemAppearance.h"

#include "tests/testkit/EventLoop.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

using namespace inkfold;

TEST(SystemAppearance, DarkWhenTheWindowIsDarkerThanItsText)
{
    EXPECT_EQ(SystemAppearance::brightnessOf(themeFor(Brightness::Dark).palette), Brightness::Dark);
    EXPECT_EQ(SystemAppearance::brightnessOf(themeFor(Brightness::Light).palette), Brightness::Light);
    // A hand-made palette whose window is darker than its text reads as dark, just as the theme's
    // own palettes of each brightness read as themselves.
    QPalette grey;
    grey.setColor(QPalette::Window, QColor(60, 60, 60));
    grey.setColor(QPalette::WindowText, QColor(220, 220, 220));
    EXPECT_EQ(SystemAppearance::brightnessOf(grey), Brightness::Dark);
}

TEST(SystemAppearance, TellsOnlyRealChanges)
{
    SystemAppearance desktop(Brightness::Light);
    QSignalSpy changes(&desktop, &SystemAppearance::changed);
    // Setting the brightness it already has emits nothing, and two sets to Dark emit a single
    // change.
    desktop.setBrightness(Brightness::Light);
    EXPECT_EQ(changes.count(), 0);
    desktop.setBrightness(Brightness::Dark);
    desktop.setBrightness(Brightness::Dark);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(desktop.brightness(), Brightness::Dark);
}

TEST(SystemAppearance, ADesktopThemeChangeReadsThePlatformAndKeepsOurPalette)
{
    // The offscreen platform's own palette is light. Ours, once applied, is dark: a read of
    // the application palette as it stands would take our theme for the desktop's.
    SystemAppearance &desktop = SystemAppearance::platform();
    applyTheme(themeFor(Brightness::Dark));
    // Starting from dark makes the light platform palette read after the event a real change, so a
    // signal is due.
    desktop.setBrightness(Brightness::Dark); // as if the desktop had been dark
    QSignalSpy changes(&desktop, &SystemAppearance::changed);

    QWidget window;
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&window, &themeChange);
    // Two theme-change events in a row give one read and one signal; the count of 1 below checks
    // this.
    QCoreApplication::sendEvent(&window, &themeChange); // one burst, one read
    EXPECT_TRUE(test::spinUntil([&] { return changes.count() > 0; }));
    // Runs any further queued work, so a second emission would be counted before the checks.
    QCoreApplication::processEvents();

    EXPECT_EQ(desktop.brightness(), Brightness::Light);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window),
              themeFor(Brightness::Dark).palette.color(QPalette::Window))
        << "our palette is back after the read";
    // The platform object and the theme are shared, so both go back to light for the tests that
    // follow.
    applyTheme(themeFor(Brightness::Light));
    desktop.setBrightness(Brightness::Light);
}

TEST(Metrics, TextSizesFollowTheTextScale)
{
    EXPECT_EQ(metrics::font(12).pixelSize(), 12) << "a point is a device-independent pixel";
    metrics::setTextScale(1.5);
    // With a scale of 1.5, 12 becomes 18 pixels and 160 becomes 240.
    EXPECT_EQ(metrics::font(12).pixelSize(), 18);
    EXPECT_DOUBLE_EQ(metrics::scaled(160), 240);
    EXPECT_EQ(metrics::font(12, 600).weight(), QFont::DemiBold);
    // Zero is refused; the check of 1.0 also shows that the earlier 1.5 is no longer in force.
    metrics::setTextScale(0); // nonsense falls back to the default
    EXPECT_DOUBLE_EQ(metrics::textScale(), 1.0);
}
