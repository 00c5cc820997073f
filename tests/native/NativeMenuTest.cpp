#include "native/MainMenu.h"
#include "native/NativeMenuLocalization.h"

#include "app/l10n/Localizations.h"
#include "app/l10n/NativeMenuLabels.h"
#include "app/l10n/UiLanguages.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;

namespace {

using Labels = QMap<QString, QString>;

// A nested menu bar: identified and unidentified submenus, an item the same under
// two names, shortcuts and check states.
struct Tree
{
    QMenuBar bar;
    QAction *quit = nullptr;
    QAction *smartQuotes = nullptr;

    Tree()
    {
        QMenu *app = bar.addMenu(QStringLiteral("App"));
        app->menuAction()->setObjectName(QStringLiteral("nativeApp"));
        item(app, "nativeAbout", "About");
        app->addSeparator();
        quit = item(app, "nativeQuit", "Quit");
        quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        item(app, "", "Custom");

        QMenu *edit = bar.addMenu(QStringLiteral("Edit"));
        edit->menuAction()->setObjectName(QStringLiteral("nativeEdit"));
        QMenu *find = edit->addMenu(QStringLiteral("Find"));
        find->menuAction()->setObjectName(QStringLiteral("nativeFind"));
        item(find, "nativeFindNext", "Find Next");
        QMenu *unnamed = edit->addMenu(QStringLiteral("Substitutions"));
        QMenu *deeper = unnamed->addMenu(QStringLiteral("Deeper"));
        smartQuotes = item(deeper, "nativeSmartQuotes", "Smart Quotes");
        smartQuotes->setCheckable(true);
        smartQuotes->setChecked(true);

        QMenu *view = bar.addMenu(QStringLiteral("View"));
        view->menuAction()->setObjectName(QStringLiteral("nativeView"));
        item(view, "nativeFullScreen", "Enter Full Screen");
        item(view, "nativeExitFullScreen", "Exit Full Screen");
    }

    static QAction *item(QMenu *menu, const char *id, const char *text)
    {
        QAction *a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromUtf8(id));
        return a;
    }

    QAction *find(const QString &id) const
    {
        for (QAction *a : bar.findChildren<QAction *>())
            if (a->objectName() == id)
                return a;
        return nullptr;
    }

    QString text(const QString &id) const { return find(id)->text(); }

    // Every action's text in walk order, with the titles of the submenus.
    QStringList all() const
    {
        QStringList out;
        std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &items) {
            for (QAction *a : items) {
                out << a->text();
                if (a->menu()) {
                    out << QStringLiteral("[") + a->menu()->title() + QStringLiteral("]");
                    walk(a->menu()->actions());
                }
            }
        };
        walk(bar.actions());
        return out;
    }
};

TEST(NativeMenuLocalizationTest, StepsOverOneMenuBar)
{
    struct Step
    {
        const char *name;
        Labels labels;
        bool fullScreen;
        std::map<QString, QString> expected; // identifier -> text after the step
    };
    const Step steps[] = {
        {"an empty map changes nothing", {}, false,
         {{"nativeApp", "App"}, {"nativeFindNext", "Find Next"}, {"nativeSmartQuotes", "Smart Quotes"},
          {"nativeFullScreen", "Enter Full Screen"}}},
        {"every submenu is walked, named or not",
         {{"nativeApp", "잉크폴드"}, {"nativeFind", "찾기"}, {"nativeFindNext", "다음 찾기"},
          {"nativeSmartQuotes", "스마트 따옴표"}, {"nativeFullScreen", "전체 화면 시작"},
          {"nativeExitFullScreen", "전체 화면 종료"}, {"unknownKey", "ignored"}},
         false,
         {{"nativeApp", "잉크폴드"}, {"nativeFind", "찾기"}, {"nativeFindNext", "다음 찾기"},
          {"nativeSmartQuotes", "스마트 따옴표"}, {"nativeFullScreen", "전체 화면 시작"},
          {"nativeExitFullScreen", "전체 화면 종료"}, {"nativeAbout", "About"}}},
        {"a partial map keeps earlier labels", {{"nativeAbout", "Über Inkfold"}}, false,
         {{"nativeAbout", "Über Inkfold"}, {"nativeApp", "잉크폴드"}, {"nativeFindNext", "다음 찾기"}}},
        {"full screen takes the exit label",
         {{"nativeFullScreen", "Enter Full Screen"}, {"nativeExitFullScreen", "Exit Full Screen"}}, true,
         {{"nativeFullScreen", "Exit Full Screen"}, {"nativeExitFullScreen", "Exit Full Screen"}}},
        {"leaving full screen takes the enter label back",
         {{"nativeFullScreen", "Enter Full Screen"}, {"nativeExitFullScreen", "Exit Full Screen"}}, false,
         {{"nativeFullScreen", "Enter Full Screen"}, {"nativeExitFullScreen", "Exit Full Screen"}}},
        {"full screen without an exit label keeps the title", {{"nativeFullScreen", "Plein écran"}}, true,
         {{"nativeFullScreen", "Enter Full Screen"}}},
        {"an ampersand is no mnemonic", {{"nativeQuit", "Save & Quit"}, {"nativeEdit", "R&D"}}, false,
         {{"nativeQuit", "Save && Quit"}, {"nativeEdit", "R&&D"}}},
    };
    Tree tree;
    for (const Step &step : steps) {
        const QStringList before = tree.all();
        NativeMenuLocalization::apply(step.labels, tree.bar, step.fullScreen);
        for (const auto &[id, text] : step.expected)
            EXPECT_EQ(tree.text(id), text) << step.name << " " << id.toStdString();
        if (step.labels.isEmpty())
            EXPECT_EQ(tree.all(), before) << step.name;
    }
    // A submenu's title follows its item; the rest stays as it was.
    EXPECT_EQ(tree.find("nativeEdit")->menu()->title(), QStringLiteral("R&&D"));
    EXPECT_EQ(tree.find("nativeFind")->menu()->title(), QStringLiteral("찾기"));
    EXPECT_EQ(tree.quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_TRUE(tree.smartQuotes->isChecked());
    EXPECT_EQ(tree.all().filter(QStringLiteral("Custom")).size(), 1);
    EXPECT_EQ(tree.all().indexOf(QStringLiteral("Custom")), tree.all().indexOf(QStringLiteral("Save && Quit")) + 1);
}

TEST(NativeMenuLocalizationTest, AMenuInTwoPlacesIsWalkedOnce)
{
    QMenuBar bar;
    QMenu shared(QStringLiteral("Shared"));
    QAction *inner = shared.addAction(QStringLiteral("x"));
    inner->setObjectName(QStringLiteral("nativeZoom"));
    bar.addMenu(&shared);
    QMenu *other = bar.addMenu(QStringLiteral("Other"));
    other->addMenu(&shared);
    NativeMenuLocalization::apply({{"nativeZoom", "Zoom"}}, bar, false);
    EXPECT_EQ(inner->text(), QStringLiteral("Zoom"));
}

// --- MainMenu ---

TEST(MainMenuTest, IdentifiersCarryTheEnglishLabelsAndNoShortcut)
{
    MainMenu menu;
    const std::pair<const char *, const char *> items[] = {
        {"nativeApp", "Inkfold"},     {"nativeAbout", "About Inkfold"}, {"nativeSettings", "Settings…"},
        {"nativeQuit", "Quit Inkfold"}, {"nativeEdit", "Edit"},         {"nativeUndo", "Undo"},
        {"nativeRedo", "Redo"},       {"nativeCut", "Cut"},             {"copy", "Copy"},
        {"nativePaste", "Paste"},     {"delete", "Delete"},             {"nativeSelectAll", "Select All"},
        {"nativeView", "View"},       {"nativeFullScreen", "Enter Full Screen"},
        {"nativeWindow", "Window"},   {"nativeMinimize", "Minimize"},   {"nativeZoom", "Zoom"},
        {"nativeHelp", "Help"},
    };
    for (const auto &[id, text] : items) {
        QAction *action = menu.item(QString::fromUtf8(id));
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->text(), QString::fromUtf8(text)) << id;
    }
    for (const char *absent : {"nativeServices", "nativeHide", "nativeHideOthers", "nativeShowAll",
                               "nativeBringAllFront", "nativeSpeech", "nativeSubstitutions", "open", "capture", "quit"})
        EXPECT_EQ(menu.item(QString::fromUtf8(absent)), nullptr) << absent;
    // The top level holds the five menus in order.
    QStringList top;
    for (QAction *a : menu.actions())
        top << a->objectName();
    EXPECT_EQ(top, (QStringList{"nativeApp", "nativeEdit", "nativeView", "nativeWindow", "nativeHelp"}));
    for (QAction *a : menu.findChildren<QAction *>())
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->objectName().toStdString();
}

TEST(MainMenuTest, EveryLanguageRelabelsEveryItem)
{
    for (const QString &language : {QStringLiteral("ko"), QStringLiteral("de"), QStringLiteral("zh-Hant")}) {
        MainMenu menu;
        Labels labels;
        for (const auto &[key, label] : nativeMenuLabels(*localizationsFor(language), appDisplayName(language)))
            labels.insert(key, label);
        NativeMenuLocalization::apply(labels, menu, false);
        for (QAction *a : menu.findChildren<QAction *>()) {
            if (a->objectName().isEmpty())
                continue; // separators
            EXPECT_EQ(a->text(), NativeMenuLocalization::actionText(labels.value(a->objectName())))
                << language.toStdString() << " " << a->objectName().toStdString();
        }
    }
}

TEST(MainMenuTest, WindowItemsAreSignals)
{
    struct Case
    {
        const char *id;
        void (MainMenu::*signal)();
    };
    const Case cases[] = {
        {"nativeAbout", &MainMenu::aboutRequested},       {"nativeSettings", &MainMenu::settingsRequested},
        {"nativeQuit", &MainMenu::quitRequested},         {"nativeFullScreen", &MainMenu::fullScreenRequested},
        {"nativeMinimize", &MainMenu::minimizeRequested}, {"nativeZoom", &MainMenu::zoomRequested},
    };
    for (const Case &c : cases) {
        MainMenu menu;
        QSignalSpy spy(&menu, c.signal);
        menu.item(QString::fromUtf8(c.id))->trigger();
        EXPECT_EQ(spy.count(), 1) << c.id;
    }
}

TEST(MainMenuTest, EditItemsActOnTheFocusedField)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(QStringLiteral("hello world"), &window);
    layout->addWidget(field);
    MainMenu menu(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));

    auto trigger = [&](const char *id) { menu.item(QString::fromUtf8(id))->trigger(); };
    // Delete takes only a selection, never the character after the caret.
    field->setCursorPosition(0);
    trigger("delete");
    EXPECT_EQ(field->text(), QStringLiteral("hello world"));
    trigger("nativeSelectAll");
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello world"));
    trigger("copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
    trigger("delete");
    EXPECT_EQ(field->text(), QString());
    trigger("nativeUndo");
    EXPECT_EQ(field->text(), QStringLiteral("hello world"));
    field->setSelection(0, 6);
    trigger("nativeCut");
    EXPECT_EQ(field->text(), QStringLiteral("world"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello "));
    field->setCursorPosition(5);
    trigger("nativePaste");
    EXPECT_EQ(field->text(), QStringLiteral("worldhello "));

    // A read-only field loses nothing to Delete.
    field->setReadOnly(true);
    field->selectAll();
    trigger("delete");
    EXPECT_EQ(field->text(), QStringLiteral("worldhello "));
}

} // namespace
