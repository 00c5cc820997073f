// Size hints measure their text once per text and font: layouts ask for hints again and
// again (a flow layout on every pass), and each measure shapes the text anew.
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/ShortcutLabel.h"
#include "app/ui/WritingScreen.h"
#include "tests/ui/WritingScreenFixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace inkfold;
using namespace inkfold::test;

namespace {

std::vector<int> measurementsOf(const std::vector<FilterChip *> &chips)
{
    std::vector<int> counts;
    for (const FilterChip *chip : chips)
        counts.push_back(chip->measurements());
    return counts;
}

struct ChipChange
{
    const char *name;
    std::function<void(FilterChip &)> change;
    int measuredAgain; // by the changed chip; the others measure nothing
};

TEST(SizeHintCache, AChipMeasuresOncePerTextShortcutAndFont)
{
    const ChipChange changes[] = {
        {"nothing but the layout's passes", [](FilterChip &) {}, 0},
        {"the label", [](FilterChip &c) { c.setLabel(QStringLiteral("Deutsch")); }, 1},
        {"the same label again", [](FilterChip &c) { c.setLabel(c.text()); }, 0},
        {"the shortcut", [](FilterChip &c) { c.setShortcutText(QStringLiteral("Ctrl+Alt+9")); }, 1},
        {"the text style", [](FilterChip &c) { c.setTextStyle(16, 10); }, 1},
        {"the selection", [](FilterChip &c) { c.setChecked(!c.isChecked()); }, 0},
    };
    for (const ChipChange &row : changes) {
        SCOPED_TRACE(row.name);
        QWidget host;
        auto *flow = new FlowLayout(&host, 8, 8);
        std::vector<FilterChip *> chips;
        for (const char *label : {"English", "한국어", "日本語", "Español", "Français", "中文"}) {
            auto *chip = new FilterChip(QString::fromUtf8(label));
            chip->setShortcutText(QStringLiteral("Ctrl+%1").arg(chips.size() + 1));
            flow->addWidget(chip);
            chips.push_back(chip);
        }
        host.resize(420, 200);
        host.show();
        QApplication::processEvents();
        const std::vector<int> before = measurementsOf(chips);
        for (const int m : before)
            EXPECT_LE(m, 2) << "a label and a shortcut, each measured once";

        row.change(*chips[1]);
        // Many layout passes at other widths: every hint asked for again.
        for (const int width : {300, 520, 200, 640, 420}) {
            host.resize(width, 200);
            QApplication::processEvents();
            EXPECT_GT(flow->heightForWidth(width), 0);
        }
        std::vector<int> expected = before;
        expected[1] += row.measuredAgain;
        EXPECT_EQ(measurementsOf(chips), expected);
        // The kept size is what a chip made with these values measures.
        FilterChip fresh(QStringLiteral("한국어"));
        fresh.setShortcutText(QStringLiteral("Ctrl+2"));
        row.change(fresh);
        EXPECT_EQ(chips[1]->sizeHint(), fresh.sizeHint());
    }
}

// The writing screen resized: its chips and buttons are laid out again at every size and
// measure nothing anew.
class SizeHintCacheOnScreen : public ScreenTest
{
protected:
    std::vector<int> measurements() const
    {
        std::vector<int> counts;
        for (const FilterChip *chip : window->findChildren<FilterChip *>())
            counts.push_back(chip->measurements());
        for (const Button *button : window->findChildren<Button *>())
            counts.push_back(button->measurements());
        return counts;
    }
};

TEST_F(SizeHintCacheOnScreen, TheWritingScreenLaidOutAgainMeasuresNothingAgain)
{
    open();
    settle();
    ASSERT_GE(window->findChildren<FilterChip *>().size(), 2);
    const std::vector<int> settled = measurements();
    for (const QSize size : {QSize(700, 900), QSize(1280, 800), QSize(560, 700), QSize(960, 900)}) {
        window->resize(size);
        settle();
    }
    EXPECT_EQ(measurements(), settled);
}

} // namespace
