// A change of the UI language while the window is open: every key hint of the writing
// screen follows at once, in Qt's words for the new language ("Strg+Umschalt+T" beside
// German texts, never "Ctrl+Shift+T"), and back.
#include "app/ui/WritingScreen.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/PlainText.h"
#include "tests/ui/SessionWindow.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;

namespace {

class LanguageSwitch : public SessionWindowTest
{
protected:
    // Every text of the window that may carry key names: buttons' texts and shortcuts,
    // chips' shortcuts, tooltips and accessible descriptions, with where each is.
    std::vector<std::pair<QString, QString>> keyTexts() const
    {
        std::vector<std::pair<QString, QString>> out;
        for (QWidget *w : root->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            const QString where = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                            : w->objectName();
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                out.emplace_back(where, button->text());
            if (auto *button = qobject_cast<Button *>(w))
                out.emplace_back(where, button->shortcutText());
            if (auto *chip = qobject_cast<FilterChip *>(w))
                out.emplace_back(where, chip->shortcutText());
            out.emplace_back(where, toolTipText(w->toolTip()));
            out.emplace_back(where, w->accessibleDescription());
        }
        return out;
    }

    // How many texts name a key with `word`; fails for any that names one with `wrong`.
    int count(const QString &word, const QString &wrong) const
    {
        int found = 0;
        for (const auto &[where, text] : keyTexts()) {
            EXPECT_FALSE(text.contains(wrong)) << where.toStdString() << ": " << text.toStdString();
            found += text.contains(word) ? 1 : 0;
        }
        return found;
    }
};

} // namespace

TEST_F(LanguageSwitch, KeyHintsFollowTheLanguageAtOnce)
{
    openWindow();
    session->setInput(QStringLiteral("hello there"));
    settle();
    const int english = count(QStringLiteral("Ctrl+"), QStringLiteral("Strg+"));
    EXPECT_GE(english, 8) << "the screen's hints";

    // As the settings dialog does it: the session's language, and the root follows.
    session->setUiLanguage(QStringLiteral("de"));
    settle();
    EXPECT_EQ(count(QStringLiteral("Strg+"), QStringLiteral("Ctrl+")), english);
    for (const auto &[where, text] : keyTexts())
        EXPECT_FALSE(text.contains(QStringLiteral("Shift+"))) << where.toStdString() << ": " << text.toStdString();

    session->setUiLanguage(QStringLiteral("en"));
    settle();
    EXPECT_EQ(count(QStringLiteral("Ctrl+"), QStringLiteral("Strg+")), english);
}
