// Every state the screenshot program draws, in English, Korean and German, at the pictures'
// size, the window's first size and the smallest the window allows: no label's or button's
// text is cut, and none of them reaches outside the widgets that hold it.
#include "tests/screenshots/ScreenshotRegistry.h"
#include "tests/screenshots/TextFit.h"
#include "tests/testkit/ExpectedLeak.h"
#include "tests/testkit/QStringPrinting.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>

using namespace inkfold;
using namespace inkfold::screenshots;

namespace {

const char *const kLanguages[] = {"en", "ko", "de"};

class TextFit : public ::testing::TestWithParam<QString>
{
protected:
    void TearDown() override { setStateLanguage({}); }
};

std::vector<QString> stateNames()
{
    std::vector<QString> names;
    for (const ScreenshotState &state : ScreenshotRegistry::instance().states())
        names.push_back(state.name);
    return names;
}

} // namespace

TEST_P(TextFit, EveryTextFitsInEachLanguageAndSize)
{
    const auto states = ScreenshotRegistry::instance().states();
    const auto state = std::find_if(states.begin(), states.end(), [](const auto &s) { return s.name == GetParam(); });
    ASSERT_NE(state, states.end());
    for (const char *code : kLanguages) {
        for (const QSize &size : kCheckedSizes) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3").arg(QLatin1String(code)).arg(size.width()).arg(size.height()).toStdString());
            setStateLanguage(QString::fromLatin1(code));
            // A picture leaves work waiting for good (a save held by a server that never ends).
            test::ExpectedLeak pictures;
            ScreenshotContext context;
            QWidget *widget = state->build(context);
            ASSERT_NE(widget, nullptr);
            widget->resize(size);
            widget->show();
            QApplication::setActiveWindow(widget);
            context.settle();
            EXPECT_EQ(cutTexts(widget), QStringList());
            widget->hide();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, TextFit, ::testing::ValuesIn(stateNames()),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             QString name = info.param;
                             name.replace(QLatin1Char('-'), QLatin1Char('_'));
                             return name.toStdString();
                         });
