#include "app/l10n/Localizations.h"
#include "app/l10n/NativeMenuLabels.h"
#include "app/l10n/UiLanguages.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace inkfold;

namespace {

NativeLabels labelsFor(const QString &uiLanguage)
{
    return nativeMenuLabels(*localizationsFor(uiLanguage), appDisplayName(uiLanguage));
}

QString labelOf(const NativeLabels &labels, const QString &key)
{
    for (const auto &[k, v] : labels) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<missing>");
}

} // namespace

TEST(NativeMenuLabels, HoldsTheFiftyThreeKeysInMenuOrder)
{
    const QStringList expected = {
        "nativeApp", "nativeAbout", "nativeSettings", "nativeServices", "nativeHide", "nativeHideOthers",
        "nativeShowAll", "nativeQuit", "nativeEdit", "nativeUndo", "nativeRedo", "nativeCut", "copy",
        "nativePaste", "nativePasteMatchStyle", "delete", "nativeSelectAll", "nativeFind", "nativeFindAction",
        "nativeFindReplace", "nativeFindNext", "nativeFindPrevious", "nativeUseSelectionForFind",
        "nativeJumpToSelection", "nativeSpellingGrammar", "nativeShowSpellingGrammar", "nativeCheckDocument",
        "nativeCheckSpellingTyping", "nativeCheckGrammar", "nativeCorrectSpelling", "nativeSubstitutions",
        "nativeShowSubstitutions", "nativeSmartCopyPaste", "nativeSmartQuotes", "nativeSmartDashes",
        "nativeSmartLinks", "nativeDataDetectors", "nativeTextReplacement", "nativeTransformations",
        "nativeUppercase", "nativeLowercase", "nativeCapitalize", "nativeSpeech", "nativeStartSpeaking",
        "nativeStopSpeaking", "nativeView", "nativeFullScreen", "nativeExitFullScreen", "nativeWindow",
        "nativeMinimize", "nativeZoom", "nativeBringAllFront", "nativeHelp"};
    ASSERT_EQ(expected.size(), 53);
    for (const auto &entry : uiLanguageNames()) {
        const NativeLabels labels = labelsFor(entry.first);
        QStringList keys;
        for (const auto &[key, label] : labels) {
            keys << key;
            EXPECT_FALSE(label.isEmpty()) << entry.first.toStdString() << " " << key.toStdString();
        }
        EXPECT_EQ(keys, expected) << entry.first.toStdString();
    }
}

TEST(NativeMenuLabels, EnglishLabels)
{
    const NativeLabels labels = labelsFor("en");
    EXPECT_EQ(labels.front().second, QStringLiteral("Inkfold"));
    EXPECT_EQ(labelOf(labels, "nativeAbout"), QStringLiteral("About Inkfold"));
    EXPECT_EQ(labelOf(labels, "nativeHide"), QStringLiteral("Hide Inkfold"));
    EXPECT_EQ(labelOf(labels, "nativeQuit"), QStringLiteral("Quit Inkfold"));
    EXPECT_EQ(labelOf(labels, "nativeSettings"), QStringLiteral("Settings…"));
    EXPECT_EQ(labelOf(labels, "copy"), QStringLiteral("Copy"));
    EXPECT_EQ(labelOf(labels, "delete"), QStringLiteral("Delete"));
    EXPECT_EQ(labelOf(labels, "nativeFullScreen"), QStringLiteral("Enter Full Screen"));
    EXPECT_EQ(labelOf(labels, "nativeHelp"), QStringLiteral("Help"));
    const auto en = localizationsFor("en");
    EXPECT_EQ(en->openApp(), QStringLiteral("Open Inkfold"));
    EXPECT_EQ(en->captureSelection(), QStringLiteral("Capture selection"));
}

TEST(NativeMenuLabels, KoreanPutsTheKoreanNameFirst)
{
    const NativeLabels labels = labelsFor("ko");
    EXPECT_EQ(labels.front().second, QStringLiteral("잉크폴드"));
    EXPECT_EQ(labels[1].second, QStringLiteral("잉크폴드 정보"));
    EXPECT_EQ(labels[4].second, QStringLiteral("잉크폴드 가리기"));
    EXPECT_EQ(labels[7].second, QStringLiteral("잉크폴드 종료"));
    EXPECT_EQ(labelOf(labels, "nativeEdit"), QStringLiteral("편집"));
    EXPECT_EQ(localizationsFor("ko")->openApp(), QStringLiteral("잉크폴드 열기"));
}

TEST(NativeMenuLabels, GermanPutsTheNameFirst)
{
    const NativeLabels labels = labelsFor("de");
    EXPECT_EQ(labels.front().second, QStringLiteral("Inkfold"));
    EXPECT_EQ(labels[7].second, QStringLiteral("Inkfold beenden"));
    EXPECT_EQ(labels[4].second, QStringLiteral("Inkfold ausblenden"));
}

TEST(NativeMenuLabels, CopyAndDeleteCarryTheirMessageKeysTexts)
{
    for (const auto &entry : uiLanguageNames()) {
        const auto l10n = localizationsFor(entry.first);
        const NativeLabels labels = labelsFor(entry.first);
        EXPECT_EQ(labelOf(labels, "copy"), l10n->copy());
        EXPECT_EQ(labelOf(labels, "delete"), l10n->deleteLabel());
        // The name passed in is used as it is, whatever the language.
        EXPECT_TRUE(nativeMenuLabels(*l10n, "X%1")[7].second.contains(QStringLiteral("X%1")));
    }
}
