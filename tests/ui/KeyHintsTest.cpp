// Every key hint the writing screen shows, in the names of a Linux keyboard, in English and
// in Korean; and the hint's glyphs come from one font whatever the language around them.

#include "app/l10n/Localizations.h"
#include "app/ui/EvaluationRecord.h"
#include "app/ui/GuidancePanel.h"
#include "app/ui/RootLocale.h"
#include "app/ui/WritingControls.h"
#include "app/ui/WritingTools.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/PlainText.h"
#include "tests/ui/SessionWindow.h"
#include "tests/ui/WritingScreenFixture.h"

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QSlider>
#include <QTextLayout>

#include <set>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// A text shown with a hint at its end.
struct Shown
{
    const char *what;
    QString text;
    QString hint;
    QFont font;
};

// The families of the fonts that draw the hint at the end of `text`, laid out as one line.
std::set<QString> hintFamilies(const Shown &shown)
{
    const int at = int(shown.text.lastIndexOf(shown.hint));
    if (at < 0 || shown.hint.isEmpty())
        return {};
    QTextLayout layout(shown.text, shown.font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    std::set<QString> families;
    for (const QGlyphRun &run : layout.glyphRuns(at, int(shown.hint.size())))
        families.insert(run.rawFont().familyName());
    return families;
}

class KeyHints : public ScreenTest
{
protected:
    void TearDown() override
    {
        if (window)
            applyRootLocale(window.get(), QStringLiteral("en"));
        ScreenTest::TearDown();
    }

    // The UI language as the root sets it: Qt's texts in that language, then the screens.
    void speak(const QString &language)
    {
        applyRootLocale(window.get(), language);
        session->setUiLanguage(language);
    }

    // Every text of the screen that carries a hint, with the hint and the font it is drawn in.
    std::vector<Shown> shownHints()
    {
        const QFont tip = QApplication::font();
        std::vector<Shown> out;
        auto add = [&](const char *what, const QString &text, const QString &hint, const QFont &font) {
            out.push_back({what, text, hint, font});
        };
        add("pin", toolTipText(find<IconButton>(QStringLiteral("pin-window"))->toolTip()), QStringLiteral("Ctrl+P"), tip);
        add("settings", toolTipText(find<IconButton>(QStringLiteral("open-settings"))->toolTip()),
            QStringLiteral("Ctrl+,"), tip);
        add("quit", toolTipText(find<IconButton>(QStringLiteral("quit-app"))->toolTip()), QStringLiteral("Ctrl+Q"), tip);
        auto *run = find<Button>(QStringLiteral("run-writing"));
        add("run", run->text(), QStringLiteral("Ctrl+R"), run->font());
        auto *replace = find<Button>(QStringLiteral("replace-result"));
        add("replace", replace->text(), QStringLiteral("Ctrl+Enter"), replace->font());
        auto *copy = find<Button>(QStringLiteral("copy-result"));
        add("copy", copy->text(), QStringLiteral("Ctrl+Shift+Enter"), copy->font());
        add("note", screen->record()->noteFrame()->label(), QStringLiteral("Ctrl+Shift+N"), tip);
        add("tone", toolTipText(screen->controls()->toneScale()->slider()->toolTip()), QStringLiteral("Super+Alt+1-3"),
            tip);
        return out;
    }
};

} // namespace

TEST_F(KeyHints, EveryHintInLinuxNamesInEnglishAndKorean)
{
    open();
    for (const char *code : {"en", "ko"}) {
        const QString language = QString::fromLatin1(code);
        SCOPED_TRACE(code);
        speak(language);
        const auto strings = localizationsFor(language);

        // Header and run bar.
        EXPECT_EQ(toolTipText(find<IconButton>(QStringLiteral("pin-window"))->toolTip()),
                  strings->alwaysOnTop() + QStringLiteral("  Ctrl+P"));
        EXPECT_EQ(toolTipText(find<IconButton>(QStringLiteral("open-settings"))->toolTip()),
                  strings->settings() + QStringLiteral("  Ctrl+,"));
        EXPECT_EQ(toolTipText(find<IconButton>(QStringLiteral("quit-app"))->toolTip()),
                  strings->quit() + QStringLiteral("  Ctrl+Q"));
        EXPECT_EQ(find<Button>(QStringLiteral("run-writing"))->text(), strings->run() + QStringLiteral("  Ctrl+R"));

        // Controls: chips, tone, target, task.
        WritingControls *controls = screen->controls();
        EXPECT_EQ(controls->chip(QStringLiteral("en"))->shortcutText(), QStringLiteral("Ctrl+1"));
        EXPECT_EQ(controls->chip(QStringLiteral("ko"))->shortcutText(), QStringLiteral("Ctrl+2"));
        EXPECT_EQ(toolTipText(controls->toneScale()->slider()->toolTip()),
                  strings->toneCasualDescription() + QStringLiteral("\nSuper+Alt+1-3"));
        EXPECT_EQ(controls->targetFaceShortcut(), QStringLiteral("Ctrl+Alt+1"));
        EXPECT_EQ(controls->taskFaceShortcut(), QStringLiteral("Ctrl+Shift+E"));
        const char *targets[] = {"Ctrl+Alt+1", "Ctrl+Alt+2", "Ctrl+Alt+3", "Ctrl+Alt+4", "Ctrl+Alt+5", "Ctrl+Alt+6"};
        for (std::size_t i = 0; i < pickerTargets().size(); ++i)
            EXPECT_EQ(targetShortcut(pickerTargets()[i]), QString::fromLatin1(targets[i]));

        // Writing tools.
        EXPECT_EQ(find<Button>(QStringLiteral("protect-selection"))->shortcutText(), QStringLiteral("Ctrl+Shift+T"));
        EXPECT_EQ(find<Button>(QStringLiteral("add-context"))->shortcutText(), QStringLiteral("Ctrl+Shift+C"));
        EXPECT_EQ(find<Button>(QStringLiteral("clear-guidance"))->shortcutText(), QStringLiteral("Ctrl+Shift+D"));
        EXPECT_EQ(toolTipText(find<IconButton>(QStringLiteral("finish-guidance-edit"))->toolTip()),
                  strings->doneEditing() + QStringLiteral("  Ctrl+Enter"));

        // Results and the evaluation record.
        EXPECT_EQ(find<Button>(QStringLiteral("replace-result"))->text(),
                  strings->replace() + QStringLiteral(" Ctrl+Enter"));
        EXPECT_EQ(find<Button>(QStringLiteral("copy-result"))->text(),
                  strings->copyOnly() + QStringLiteral(" Ctrl+Shift+Enter"));
        EXPECT_EQ(screen->record()->dontLog()->shortcutText(), QStringLiteral("Ctrl+Shift+X"));
        EXPECT_EQ(screen->record()->noteFrame()->label(), strings->evaluationNote() + QStringLiteral(" Ctrl+Shift+N"));

        // The compose task's run button.
        session->setTask(WritingTask::compose);
        EXPECT_EQ(find<Button>(QStringLiteral("run-writing"))->text(),
                  strings->composeMessage() + QStringLiteral("  Ctrl+R"));
        session->setTask(WritingTask::rewrite);
    }
}

TEST_F(KeyHints, TenChipsAndFourTonesShowTheirPlaces)
{
    make();
    session->outputLanguages = {"en", "ko", "ja", "zh", "zh-TW", "es", "fr", "de", "pt", "it"};
    open();
    speak(QStringLiteral("ko"));
    EXPECT_EQ(screen->controls()->chip(QStringLiteral("it"))->shortcutText(), QStringLiteral("Ctrl+10"));
    session->setLanguage(QStringLiteral("ko"));
    ToneScale *tone = screen->controls()->toneScale();
    ASSERT_EQ(tone->levelCount(), 4);
    EXPECT_EQ(toolTipText(tone->slider()->toolTip()),
              toneDescriptions(QStringLiteral("ko"), QStringLiteral("ko")).value(tone->level() - 1)
                  + QStringLiteral("\nSuper+Alt+1-4"));
}

// Qt draws a symbol that follows Hangul with the Hangul's font; a hint's glyphs must not
// change font with the language of the text before them.
TEST_F(KeyHints, OneFontForHintsInEveryLanguage)
{
    open();
    speak(QStringLiteral("en"));
    std::vector<std::set<QString>> english;
    for (const Shown &shown : shownHints()) {
        ASSERT_GE(shown.text.lastIndexOf(shown.hint), 0) << shown.what << ": " << shown.text.toStdString();
        english.push_back(hintFamilies(shown));
        EXPECT_EQ(english.back().size(), 1u) << shown.what;
    }
    speak(QStringLiteral("ko"));
    const std::vector<Shown> korean = shownHints();
    ASSERT_EQ(korean.size(), english.size());
    for (std::size_t i = 0; i < korean.size(); ++i) {
        ASSERT_GE(korean[i].text.lastIndexOf(korean[i].hint), 0) << korean[i].what << ": " << korean[i].text.toStdString();
        EXPECT_EQ(hintFamilies(korean[i]), english[i]) << korean[i].what << ": " << korean[i].text.toStdString();
    }
}

namespace {
class RootKeyHints : public SessionWindowTest
{
protected:
    void TearDown() override
    {
        root.reset();
        QWidget scratch;
        applyRootLocale(&scratch, QStringLiteral("en"));
        SessionWindowTest::TearDown();
    }
};
} // namespace

// The root installs Qt's texts for a new UI language before the screen reads its hints, so
// the names follow at once (a German keyboard says Strg).
TEST_F(RootKeyHints, KeyNamesFollowTheLanguageAtOnce)
{
    openWindow();
    auto *run = root->findChild<Button *>(QStringLiteral("run-writing"));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text(), QStringLiteral("Run  Ctrl+R"));
    session->setUiLanguage(QStringLiteral("de"));
    EXPECT_EQ(run->text(), localizationsFor(QStringLiteral("de"))->run() + QStringLiteral("  Strg+R"));
    EXPECT_EQ(root->findChild<Button *>(QStringLiteral("copy-result"))->text(),
              localizationsFor(QStringLiteral("de"))->copyOnly() + QStringLiteral(" Strg+Umschalt+Enter"));
    session->setUiLanguage(QStringLiteral("en"));
    EXPECT_EQ(run->text(), QStringLiteral("Run  Ctrl+R"));
}
