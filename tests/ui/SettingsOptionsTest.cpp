// One choice of the settings dialog: presses reach the callback, the selection is what
// accessibility reads, and new labels keep the buttons.
#include "app/ui/SettingsOptions.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;

TEST(SettingsOptions, EveryPressCallsBackAndTheSelectionIsCheckedForAccessibility)
{
    // Records every value handed to the callback, in press order, so the test can see that
    // pressing the already selected choice is reported too.
    QStringList changed;
    SettingsOptions options({{QStringLiteral("system"), QStringLiteral("System")},
                             {QStringLiteral("light"), QStringLiteral("Light")},
                             {QStringLiteral("dark"), QStringLiteral("Dark")}},
                            QStringLiteral("light"), [&](const QString &value) { changed << value; });
    options.resize(400, 60);
    options.show();
    // A button counts as selected only when accessibility reports it both checkable and checked; a
    // button with no accessible interface counts as not selected.
    auto checkedForAccessibility = [&](const char *value) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(options.button(QString::fromLatin1(value)));
        return accessible && accessible->state().checkable && accessible->state().checked;
    };
    EXPECT_TRUE(checkedForAccessibility("light"));
    EXPECT_FALSE(checkedForAccessibility("dark"));

    QTest::mouseClick(options.button(QStringLiteral("light")), Qt::LeftButton);
    QTest::mouseClick(options.button(QStringLiteral("dark")), Qt::LeftButton);
    EXPECT_EQ(changed, (QStringList{QStringLiteral("light"), QStringLiteral("dark")})) << "also the selected one";
    // After the press on "dark", "light" is still the checked one: a press only reports its value,
    // and the selection moves when setChoices is called.
    EXPECT_TRUE(checkedForAccessibility("light")) << "the owner moves the selection, not the press";

    // Kept so the test can show that setChoices with the same values relabels this very button
    // rather than making a new one.
    QAbstractButton *dark = options.button(QStringLiteral("dark"));
    options.setChoices({{QStringLiteral("system"), QStringLiteral("시스템")},
                        {QStringLiteral("light"), QStringLiteral("라이트")},
                        {QStringLiteral("dark"), QStringLiteral("다크")}},
                       QStringLiteral("dark"));
    EXPECT_EQ(options.button(QStringLiteral("dark")), dark);
    EXPECT_EQ(dark->text(), QStringLiteral("다크"));
    EXPECT_TRUE(checkedForAccessibility("dark"));
    EXPECT_FALSE(checkedForAccessibility("light"));
    // After relabelling, each button still measures at least 76 by 32.
    for (const char *value : {"system", "light", "dark"}) {
        EXPECT_GE(options.button(QString::fromLatin1(value))->width(), 76);
        EXPECT_GE(options.button(QString::fromLatin1(value))->height(), 32);
    }
}
