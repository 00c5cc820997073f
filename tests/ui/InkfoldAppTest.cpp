/*
 * Tests InkfoldApp as the root window. The session's theme mode and the desktop's brightness
 * together decide the applied theme. A language change retranslates the title, the locale and Qt's
 * own texts while keeping widgets and input state. A theme change lays a fading snapshot over the
 * window. The Root fixture owns a ChoiceModel session and a SystemAppearance the tests can flip,
 * start() builds the app against both, and session.notify() publishes each session change.
 * TearDown destroys the app before restoring the English locale and the light theme, both
 * process-wide, so they do not leak into later tests.
 */
#include "app/ui/InkfoldApp.h"
#include "app/ui/RootLocale.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/testkit/EventLoop.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

struct Root : ::testing::Test
{
    ChoiceModel session;
    SystemAppearance desktop{Brightness::Light};
    std::unique_ptr<InkfoldApp> app;

    // fade is the theme-change fade duration. Only the fade test passes a value other than the
    // default 0 ms.
    void start(std::chrono::milliseconds fade = 0ms)
    {
        app = std::make_unique<InkfoldApp>(session, nullptr, [] {}, InkfoldApp::UpdateCheck(),
                                           InkfoldAppOptions{fade, &desktop, {}});
    }

    void TearDown() override
    {
        app.reset();
        applyRootLocale(&scratch, QStringLiteral("en"));
        applyTheme(themeFor(Brightness::Light));
    }

    // Reads the brightness from the application palette rather than from the app. The window
    // colour is compared with the dark theme's surface, and any other colour counts as light.
    Brightness shown() const
    {
        return QApplication::palette().color(QPalette::Window) == themeFor(Brightness::Dark).colors.surface
                   ? Brightness::Dark
                   : Brightness::Light;
    }

    // This widget serves only as the target for applyRootLocale in TearDown.
    QWidget scratch;
};

} // namespace

TEST_F(Root, ThemeModeAndDesktopDecideTheBrightness)
{
    const struct
    {
        const char *mode;
        Brightness desktop;
        Brightness shown;
    } rows[] = {
        {"light", Brightness::Dark, Brightness::Light},  {"light", Brightness::Light, Brightness::Light},
        {"dark", Brightness::Light, Brightness::Dark},   {"dark", Brightness::Dark, Brightness::Dark},
        {"system", Brightness::Light, Brightness::Light}, {"system", Brightness::Dark, Brightness::Dark},
        {"sepia", Brightness::Light, Brightness::Light},  {"sepia", Brightness::Dark, Brightness::Dark},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.mode) + (row.desktop == Brightness::Dark ? " on a dark desktop" : " on a light desktop"));
        session.themeMode = QString::fromUtf8(row.mode);
        desktop.setBrightness(row.desktop);
        // Each row builds its own app and destroys it at the end of the loop.
        start();
        EXPECT_EQ(app->brightness(), row.shown);
        EXPECT_EQ(shown(), row.shown);
        EXPECT_TRUE(qApp->styleSheet().isEmpty()) << "the theme is no application-wide style sheet";
        EXPECT_EQ(Theme::active().brightness, row.shown);
        app.reset();
    }
}

TEST_F(Root, FollowsADesktopFlipOnlyUnderSystem)
{
    session.themeMode = QStringLiteral("system");
    start();
    EXPECT_EQ(shown(), Brightness::Light);
    // There is no notify() here: while the mode is system, the desktop's change alone must reach
    // the palette.
    desktop.setBrightness(Brightness::Dark);
    EXPECT_EQ(shown(), Brightness::Dark);
    desktop.setBrightness(Brightness::Light);
    EXPECT_EQ(shown(), Brightness::Light);

    session.themeMode = QStringLiteral("light");
    // notify() publishes the forced mode, after which the desktop flip below must leave the
    // palette light.
    session.notify();
    desktop.setBrightness(Brightness::Dark);
    EXPECT_EQ(shown(), Brightness::Light) << "a forced mode ignores the desktop";
    session.themeMode = QStringLiteral("dark");
    session.notify();
    EXPECT_EQ(shown(), Brightness::Dark);
}

TEST_F(Root, SecondRootFromThemeForLooksTheSame)
{
    for (const char *mode : {"light", "dark"}) {
        session.themeMode = QString::fromUtf8(mode);
        start();
        const QPalette writingPalette = QApplication::palette();
        // themeFor is the static lookup by brightness. Its palette must match what the running app
        // applied.
        const Theme &setup = InkfoldApp::themeFor(app->brightness());
        EXPECT_EQ(setup.palette.color(QPalette::Window), writingPalette.color(QPalette::Window)) << mode;
        EXPECT_EQ(setup.palette.color(QPalette::Highlight), writingPalette.color(QPalette::Highlight)) << mode;
        EXPECT_EQ(setup.palette.color(QPalette::Base), writingPalette.color(QPalette::Base)) << mode;
        EXPECT_EQ(setup.brightness, Theme::active().brightness) << mode;
        app.reset();
    }
}

TEST_F(Root, KoreanSwitchesTitleLocaleAndToolkitTextsKeepingTheInput)
{
    start();
    auto *column = new QVBoxLayout(app->homePage());
    auto *input = new ComposingTextEdit;
    input->setObjectName(QStringLiteral("input"));
    column->addWidget(input);
    app->resize(600, 400);
    app->show();
    input->setFocus();
    QApplication::setActiveWindow(app.get());
    input->setText(QStringLiteral("hello world"));
    input->setSelection(5, 5);
    // The selection and the open preedit set up here are what the checks after the switch expect
    // to survive.
    sendPreedit(input, QStringLiteral("하"));
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Inkfold"));
    // The English text is captured before the switch, so the later comparisons hold whatever exact
    // text Qt uses.
    const QString undoBefore = QCoreApplication::translate("QLineEdit", "&Undo");

    session.uiLanguage = QStringLiteral("ko");
    session.themeMode = QStringLiteral("dark");
    session.notify();

    EXPECT_EQ(app->windowTitle(), QStringLiteral("잉크폴드"));
    EXPECT_EQ(QLocale().language(), QLocale::Korean);
    EXPECT_EQ(app->locale().language(), QLocale::Korean);
    // Korean is written left to right, so the layout direction must not change.
    EXPECT_EQ(app->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(toolkitTranslationsLoaded());
    EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Undo"), undoBefore) << "Qt's own texts in Korean";
    EXPECT_EQ(app->findChild<ComposingTextEdit *>(QStringLiteral("input")), input) << "the same widget";
    EXPECT_EQ(input->text(), QStringLiteral("hello world"));
    EXPECT_EQ(input->selectionStart(), 5);
    EXPECT_TRUE(input->isComposing()) << "an open composition survives";
    EXPECT_EQ(input->preeditText(), QStringLiteral("하"));
    EXPECT_TRUE(input->hasFocus());

    session.uiLanguage = QStringLiteral("en");
    session.notify();
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Inkfold"));
    // Back in English no toolkit translation stays loaded, and Qt's texts return to the captured
    // ones.
    EXPECT_FALSE(toolkitTranslationsLoaded());
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), undoBefore);
}

TEST_F(Root, ChineseAndPortugueseFindQtTranslations)
{
    start();
    // The script variants of Chinese are listed beside the plain languages, and each must load a
    // Qt translation that changes the Undo text.
    for (const char *language : {"zh-Hans", "zh-Hant", "pt", "de", "fr", "es", "nl"}) {
        session.uiLanguage = QString::fromUtf8(language);
        session.notify();
        EXPECT_TRUE(toolkitTranslationsLoaded()) << language;
        EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo")) << language;
    }
}

TEST_F(Root, AppliesOnlyWhenLanguageOrThemeModeChanges)
{
    start();
    session.uiLanguage = QStringLiteral("ko");
    session.notify();
    ASSERT_EQ(QLocale().language(), QLocale::Korean);
    // Something else moved the default; an unrelated session change must not put it back.
    QLocale::setDefault(QLocale(QLocale::German));
    // Neither language nor theme mode changed, so this notify() must leave the German default in
    // place.
    session.notify();
    EXPECT_EQ(QLocale().language(), QLocale::German);
    session.themeMode = QStringLiteral("dark");
    session.notify();
    // A theme mode change applies the session's language again, which puts Korean back.
    EXPECT_EQ(QLocale().language(), QLocale::Korean);
}

TEST_F(Root, ThemeChangeFadesWithoutTakingInputOrFocus)
{
    // A 60 ms fade keeps the overlay alive long enough to be found right after notify().
    start(60ms);
    auto *column = new QVBoxLayout(app->homePage());
    auto *input = new ComposingTextEdit;
    column->addWidget(input);
    app->resize(400, 300);
    app->show();
    QApplication::setActiveWindow(app.get());
    input->setFocus();
    ASSERT_TRUE(spinUntil([&] { return input->hasFocus(); }));

    session.themeMode = QStringLiteral("dark");
    session.notify();
    // The overlay is looked up by object name right after notify(), before any event-loop turn.
    auto *fade = app->findChild<QLabel *>(QStringLiteral("theme-fade"));
    ASSERT_NE(fade, nullptr) << "the old look lies over the root while it fades";
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(fade->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(input->hasFocus());
    EXPECT_EQ(shown(), Brightness::Dark) << "the new theme is in place at once";
    // The overlay leaves the app's children once the fade ends. spinUntil waits for that, and
    // focus must still be on the input afterwards.
    EXPECT_TRUE(spinUntil([&] { return !app->findChild<QLabel *>(QStringLiteral("theme-fade")); }));
    EXPECT_TRUE(input->hasFocus());
}

TEST_F(Root, HomePageSitsInTheOverlayHost)
{
    start();
    ASSERT_NE(app->overlay(), nullptr);
    EXPECT_EQ(app->overlay()->content(), app->homePage());
    // OverlayHost::of, given the home page, must find the same host the app reports.
    EXPECT_EQ(OverlayHost::of(app->homePage()), app->overlay());
}
