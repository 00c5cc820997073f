#include "app/core/KeyText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

using namespace inkfold;

namespace {

constexpr auto Cmd = Qt::ControlModifier;
constexpr auto Control = Qt::MetaModifier;
constexpr auto Option = Qt::AltModifier;
constexpr auto Shift = Qt::ShiftModifier;

// Qt's own translations of its key names, installed while the object lives, as a root view
// installs them for its UI language.
class ToolkitLanguage
{
public:
    explicit ToolkitLanguage(const char *locale)
    {
        if (translator.load(QLocale(QString::fromLatin1(locale)), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            installed = QCoreApplication::installTranslator(&translator);
    }
    ~ToolkitLanguage()
    {
        if (installed)
            QCoreApplication::removeTranslator(&translator);
    }
    QTranslator translator;
    bool installed = false;
};

struct KeyRow
{
    QKeyCombination keys;
    const char *macOS;
    const char *linux_;
};

// Every combination a screen shows, and a few more.
const KeyRow kKeyRows[] = {
    {Cmd | Qt::Key_R, "⌘R", "Ctrl+R"},
    {Cmd | Qt::Key_Return, "⌘↩", "Ctrl+Enter"},
    {Cmd | Qt::Key_Enter, "⌘↩", "Ctrl+Enter"},
    {Cmd | Shift | Qt::Key_Return, "⇧⌘↩", "Ctrl+Shift+Enter"},
    {Cmd | Qt::Key_P, "⌘P", "Ctrl+P"},
    {Cmd | Qt::Key_Comma, "⌘,", "Ctrl+,"},
    {Cmd | Qt::Key_Q, "⌘Q", "Ctrl+Q"},
    {Cmd | Shift | Qt::Key_E, "⇧⌘E", "Ctrl+Shift+E"},
    {Cmd | Shift | Qt::Key_X, "⇧⌘X", "Ctrl+Shift+X"},
    {Cmd | Shift | Qt::Key_N, "⇧⌘N", "Ctrl+Shift+N"},
    {Cmd | Shift | Qt::Key_T, "⇧⌘T", "Ctrl+Shift+T"},
    {Cmd | Shift | Qt::Key_C, "⇧⌘C", "Ctrl+Shift+C"},
    {Cmd | Shift | Qt::Key_D, "⇧⌘D", "Ctrl+Shift+D"},
    {Cmd | Qt::Key_1, "⌘1", "Ctrl+1"},
    {Control | Qt::Key_1, "⌃1", "Super+1"},
    {Cmd | Option | Qt::Key_6, "⌥⌘6", "Ctrl+Alt+6"},
    {Control | Option | Qt::Key_1, "⌃⌥1", "Super+Alt+1"},
    {Control | Option | Shift | Cmd | Qt::Key_Space, "⌃⌥⇧⌘Space", "Super+Ctrl+Alt+Shift+Space"},
    {QKeyCombination(Qt::Key_Escape), "Esc", "Esc"},
};

void expectKeyRows(const char *language)
{
    for (const KeyRow &row : kKeyRows) {
        EXPECT_EQ(keyText(row.keys, true), QString::fromUtf8(row.macOS)) << language << " " << row.macOS;
        EXPECT_EQ(keyText(row.keys, false), QString::fromUtf8(row.linux_)) << language << " " << row.linux_;
    }
}

} // namespace

TEST(KeyText, CombinationsInEachPlatformsNames)
{
    expectKeyRows("en");
    // Korean keyboards name the keys as English ones do; Qt's Korean texts say so.
    ToolkitLanguage korean("ko_KR");
    ASSERT_TRUE(korean.installed);
    expectKeyRows("ko");
}

TEST(KeyText, LinuxNamesFollowTheToolkitsTranslation)
{
    ToolkitLanguage german("de_DE");
    ASSERT_TRUE(german.installed);
    EXPECT_EQ(keyText(Cmd | Shift | Qt::Key_E, false), QStringLiteral("Strg+Umschalt+E"));
    EXPECT_EQ(commandKeyText(false), QStringLiteral("Strg"));
    EXPECT_EQ(modifierText(Cmd, false), QStringLiteral("Strg+"));
    // macOS glyphs are the same in every language.
    EXPECT_EQ(keyText(Cmd | Shift | Qt::Key_E, true), QStringLiteral("⇧⌘E"));
}

TEST(KeyText, ModifiersAlone)
{
    const struct
    {
        Qt::KeyboardModifiers modifiers;
        const char *macOS;
        const char *linux_;
    } rows[] = {
        {{}, "", ""},
        {Cmd, "⌘", "Ctrl+"},
        {Cmd | Shift, "⇧⌘", "Ctrl+Shift+"},
        {Control | Option, "⌃⌥", "Super+Alt+"},
        {Cmd | Option, "⌥⌘", "Ctrl+Alt+"},
        {Cmd | Qt::KeypadModifier, "⌘", "Ctrl+"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(modifierText(row.modifiers, true), QString::fromUtf8(row.macOS)) << row.macOS;
        EXPECT_EQ(modifierText(row.modifiers, false), QString::fromUtf8(row.linux_)) << row.linux_;
    }
    EXPECT_EQ(commandKeyText(true), QStringLiteral("⌘"));
    EXPECT_EQ(commandKeyText(false), QStringLiteral("Ctrl"));
}

// The stored map names physical keys: off macOS control is Ctrl, option Alt, command Super
// (Qt's Meta), and the key is the one of "virtualKey".
TEST(KeyText, StoredHotkeys)
{
    const struct
    {
        const char *map;
        const char *macOS;
        const char *linux_;
    } rows[] = {
        {R"({"keyCode":13,"virtualKey":87,"control":false,"option":true,"command":false,"shift":true})", "⌥⇧W",
         "Alt+Shift+W"},
        {R"({"keyCode":49,"virtualKey":32,"control":true,"option":true,"command":true,"shift":true})", "⌃⌥⇧⌘Space",
         "Super+Ctrl+Alt+Shift+Space"},
        {R"({"keyCode":49,"virtualKey":32,"control":true,"option":true})", "⌃⌥Space", "Ctrl+Alt+Space"},
        {R"({"keyCode":18,"virtualKey":49,"command":true,"shift":true})", "⇧⌘1", "Super+Shift+1"},
        {R"({"keyCode":96,"virtualKey":116,"control":true})", "⌃F5", "Ctrl+F5"},
        // The macOS code is not read off macOS, nor the Windows one on macOS.
        {R"({"keyCode":13,"virtualKey":65,"command":true})", "⌘W", "Super+A"},
        {R"({"keyCode":50,"virtualKey":999,"control":true})", "⌃#50", "Ctrl+#999"},
        {R"({"keyCode":50,"virtualKey":999})", "#50", "#999"},
        {"{}", "Space", "Space"},
        // A flag counts only when exactly true.
        {R"({"keyCode":1,"virtualKey":83,"option":"true","shift":1,"control":null,"command":false})", "S", "S"},
    };
    for (const auto &row : rows) {
        const Json map = Json::parse(row.map);
        EXPECT_EQ(hotkeyText(map, true), QString::fromUtf8(row.macOS)) << row.map;
        EXPECT_EQ(hotkeyText(map, true), hotkeyLabel(map, true)) << "macOS keeps the glyph label: " << row.map;
        EXPECT_EQ(hotkeyText(map, false), QString::fromUtf8(row.linux_)) << row.map;
    }
    // The label function keeps its glyphs for the stored map on every platform.
    EXPECT_EQ(hotkeyLabel(Json::parse(rows[0].map), false), QStringLiteral("⌥⇧W"));
}
