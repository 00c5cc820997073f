// The start-up pages in a host window: each replaces the one before, none sets a title,
// the failure text is plain and selectable with its padding, the spinner sits centred.
#include "app/ui/StartupScreens.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Spinner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QLocale>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace inkfold::test {

namespace {

class StartupScreensTest : public ::testing::Test
{
protected:
    StartupScreensTest()
    {
        host.setWindowTitle(QStringLiteral("host title"));
        host.resize(800, 600);
        host.show();
    }

    // Lays out and lets replaced pages go, as the event loop would.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    SystemAppearance desktop{Brightness::Light};
    QWidget host;
    StartupScreens screens{&host, StartupScreensOptions{.appearance = &desktop}};
};

TEST_F(StartupScreensTest, EachPageReplacesTheOneBeforeAndNoneSetsATitle)
{
    screens.showLoading(QStringLiteral("de"));
    auto *loading = qobject_cast<LoadingScreen *>(screens.page());
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->parentWidget(), &host);
    EXPECT_EQ(loading->locale().language(), QLocale::German);

    screens.showFailure(QStringLiteral("why"), QStringLiteral("ko"));
    settle();
    auto *failure = qobject_cast<FailureScreen *>(screens.page());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->locale().language(), QLocale::Korean);
    EXPECT_EQ(host.findChildren<LoadingScreen *>().size(), 0);
    EXPECT_EQ(host.layout()->count(), 1);
    EXPECT_EQ(host.windowTitle(), QStringLiteral("host title"));
    // The page fills the window.
    EXPECT_EQ(failure->geometry(), host.rect());

    screens.clear();
    EXPECT_EQ(screens.page(), nullptr);
    EXPECT_EQ(host.findChildren<FailureScreen *>().size(), 0);
}

TEST_F(StartupScreensTest, TheSpinnerSitsInTheMiddle)
{
    screens.showLoading(QStringLiteral("en"));
    settle();
    auto *spinner = host.findChild<Spinner *>(QStringLiteral("startup-spinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    const QPoint centre = spinner->mapTo(&host, spinner->rect().center());
    EXPECT_NEAR(centre.x(), host.width() / 2, 2);
    EXPECT_NEAR(centre.y(), host.height() / 2, 2);
}

TEST_F(StartupScreensTest, TheFailureTextIsPlainSelectableCentredAndPadded)
{
    const QString text = QStringLiteral("Inkfold could not start.\n\n<b>not bold</b> &amp;\n\nSettings: /tmp/<x>/config.json");
    screens.showFailure(text, QStringLiteral("en"));
    settle();
    auto *label = host.findChild<PlainLabel *>(QStringLiteral("startup-failure-text"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    // The only thing to read takes the focus, and Tab reaches it.
    EXPECT_EQ(host.focusWidget(), label);
    EXPECT_EQ(label->focusPolicy(), Qt::StrongFocus);
    const QRect shown(label->mapTo(&host, QPoint(0, 0)), label->size());
    EXPECT_NEAR(shown.center().x(), host.width() / 2, 2);
    EXPECT_NEAR(shown.center().y(), host.height() / 2, 2);
    // Every line fits: the label is as tall as its text needs at its width.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GE(label->width(), QFontMetrics(label->font()).size(0, text).width());

    // A line wider than the window wraps inside the padding.
    const QString wide = QStringLiteral("word ").repeated(300);
    screens.showFailure(wide, QStringLiteral("en"));
    settle();
    auto *wrapped = screens.page()->findChild<PlainLabel *>(QStringLiteral("startup-failure-text"));
    const QRect wrappedAt(wrapped->mapTo(&host, QPoint(0, 0)), wrapped->size());
    EXPECT_GE(wrappedAt.left(), 32);
    EXPECT_LE(wrappedAt.right(), host.width() - 32);
    EXPECT_GE(wrapped->height(), wrapped->heightForWidth(wrapped->width()));

    // A text taller than the window keeps its padding and scrolls.
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    screens.showFailure(lines.join(QLatin1Char('\n')), QStringLiteral("en"));
    settle();
    auto *page = qobject_cast<FailureScreen *>(screens.page());
    ASSERT_NE(page, nullptr);
    auto *tall = page->findChild<PlainLabel *>(QStringLiteral("startup-failure-text"));
    EXPECT_EQ(tall->mapTo(page->widget(), QPoint(0, 0)).y(), 32);
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
}

} // namespace

} // namespace inkfold::test
