/*
 * Checks the application's menu bar from several sides. NativeMenuLocalization::apply is stepped
 * over a hand-built bar with named and unnamed submenus, so each step sees the labels the one
 * before left. MainMenu is then checked for its fixed identifiers, English labels and shortcuts,
 * and the access keys that withMnemonics and refreshAccessKeys give in each language. It is also
 * checked for the names its items carry through the accessibility interface, opening from the
 * keyboard with F10 and Alt, the signals and edit actions its items trigger, and the font it
 * keeps. The helpers accessKey and menuGroups read back the keys Qt sees and group the items whose
 * keys must differ.
 */
#include "native/MainMenu.h"
#include "native/MenuMnemonics.h"
#include "native/NativeMenuLocalization.h"

#include "app/l10n/Localizations.h"
#include "app/l10n/NativeMenuLabels.h"
#include "app/l10n/UiLanguages.h"
#include "app/core/KeyText.h"
#include "app/ui/RootLocale.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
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
    // Kept so that, after the relabelling, the test can check that the shortcut and the check
    // state were left alone.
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
        // An item with no identifier, which no label can reach; the tests check that it keeps its
        // text and its place right after Quit.
        item(app, "", "Custom");

        QMenu *edit = bar.addMenu(QStringLiteral("Edit"));
        edit->menuAction()->setObjectName(QStringLiteral("nativeEdit"));
        QMenu *find = edit->addMenu(QStringLiteral("Find"));
        find->menuAction()->setObjectName(QStringLiteral("nativeFind"));
        item(find, "nativeFindNext", "Find Next");
        // Substitutions gets no identifier, so the walk must pass through an unnamed submenu to
        // reach Smart Quotes two levels down.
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

    // The identifier goes into the object name, which is what the labels are keyed by in these
    // tests.
    static QAction *item(QMenu *menu, const char *id, const char *text)
    {
        QAction *a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromUtf8(id));
        return a;
    }

    QAction *find(const QString &id) const
    {
        // findChildren searches recursively, so actions owned by nested menus are found too; the
        // first action with the identifier is returned, and text() expects one to exist.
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
        // A submenu's item text is followed by its menu's title in brackets and then by its own
        // items, so texts and titles are compared together in one list.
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
    // The steps share one tree, so each sees what the previous one left: the third step names only
    // nativeAbout, and nativeApp still reads 잉크폴드 from the second.
    for (const Step &step : steps) {
        const QStringList before = tree.all();
        NativeMenuLocalization::apply(step.labels, tree.bar, step.fullScreen);
        for (const auto &[id, text] : step.expected)
            EXPECT_EQ(tree.text(id), text) << step.name << " " << id.toStdString();
        // An empty map must leave every text and title as it was, not just the listed ones.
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
    // The same menu is added to the bar and to Other, so a walk meets it twice; its single item
    // must still end up with the label.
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

// The access key an action's text marks, as Qt reads it ("" for none).
QString accessKey(const QAction *action)
{
    // QKeySequence::mnemonic reads the letter after a single ampersand and gives it as Alt plus
    // that letter, so "&Edit" reads "Alt+E".
    return QKeySequence::mnemonic(action->text()).toString();
}

// The non-separator actions of the bar and of each of its menus, one group each.
std::vector<QList<QAction *>> menuGroups(const QMenuBar &bar)
{
    // Separators take no access key, so they are left out of each group.
    auto items = [](const QList<QAction *> &actions) {
        QList<QAction *> out;
        for (QAction *a : actions)
            if (!a->isSeparator())
                out << a;
        return out;
    };
    std::vector<QList<QAction *>> groups{items(bar.actions())};
    // Each top-level action is expected to carry a menu; its items form one group, and the bar's
    // titles form the first.
    for (QAction *top : bar.actions())
        groups.push_back(items(top->menu()->actions()));
    return groups;
}

TEST(MainMenuTest, IdentifiersCarryTheEnglishLabelsAndTheKeysAreTheirShortcuts)
{
    MainMenu menu;
    struct Row
    {
        const char *id;
        const char *label;
        const char *text; // with the access key
        QKeySequence keys;
    };
    const Row rows[] = {
        {"nativeApp", "Inkfold", "&Inkfold", {}},
        {"nativeAbout", "About Inkfold", "&About Inkfold", {}},
        {"nativeSettings", "Settings…", "&Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"nativeQuit", "Quit Inkfold", "&Quit Inkfold", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"nativeEdit", "Edit", "&Edit", {}},
        {"nativeUndo", "Undo", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        // Redo is Ctrl+Shift+Z or Ctrl+Y, as the platform's text fields take it.
        {"nativeRedo", "Redo", "&Redo", QKeySequence(QKeySequence::Redo)},
        {"nativeCut", "Cut", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"copy", "Copy", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"nativePaste", "Paste", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"delete", "Delete", "&Delete", QKeySequence(Qt::Key_Delete)},
        {"nativeSelectAll", "Select All", "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"nativeWindow", "Window", "&Window", {}},
        {"nativeMinimize", "Minimize", "&Minimize", {}},
    };
    for (const Row &row : rows) {
        QAction *action = menu.item(QString::fromUtf8(row.id));
        ASSERT_NE(action, nullptr) << row.id;
        // label() gives the plain label, while the action's text carries the marker: Cut takes t
        // because Copy already has C, and Select All takes the A that starts its second word.
        EXPECT_EQ(menu.label(QString::fromUtf8(row.id)), QString::fromUtf8(row.label)) << row.id;
        EXPECT_EQ(action->text(), QString::fromUtf8(row.text)) << row.id;
        // Rows without keys expect an empty sequence.
        EXPECT_EQ(action->shortcut(), row.keys) << row.id;
        // The field and the key map own these keys in the window.
        if (!row.keys.isEmpty())
            EXPECT_EQ(action->shortcutContext(), Qt::WidgetShortcut) << row.id;
    }
    // macOS's own items, the window manager's zoom and full screen, and a Help menu with
    // nothing in it are not offered.
    for (const char *absent : {"nativeServices", "nativeHide", "nativeHideOthers", "nativeShowAll",
                               "nativeBringAllFront", "nativeSpeech", "nativeSubstitutions", "nativeView",
                               "nativeFullScreen", "nativeZoom", "nativeHelp", "open", "capture", "quit"})
        EXPECT_EQ(menu.item(QString::fromUtf8(absent)), nullptr) << absent;
    QStringList top;
    for (QAction *a : menu.actions())
        top << a->objectName();
    // The bar holds exactly these three menus, in this order.
    EXPECT_EQ(top, (QStringList{"nativeApp", "nativeEdit", "nativeWindow"}));
    // Every submenu found under the bar must hold at least one item.
    for (QAction *a : menu.findChildren<QAction *>()) {
        if (QMenu *m = a->menu())
            EXPECT_FALSE(m->actions().isEmpty()) << "an empty menu: " << a->objectName().toStdString();
    }
}

// What a screen reader hears of the menus in English, Korean and German: every item named
// by its label alone, its keys as its key binding; and what the eye sees: the keys in the
// words the rest of the screen uses for them.
TEST(MainMenuTest, ItemsAreNamedWithoutKeysAndShowThemInTheLanguagesWords)
{
    QWidget root;
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("ko"), QStringLiteral("de")}) {
        SCOPED_TRACE(language.toStdString());
        // Each language's locale is set on a root widget before a fresh menu is built and
        // relabelled with that language's labels.
        applyRootLocale(&root, language);
        MainMenu menu;
        Labels labels;
        for (const auto &[key, label] : nativeMenuLabels(*localizationsFor(language), appDisplayName(language)))
            labels.insert(key, label);
        NativeMenuLocalization::apply(labels, menu, false);
        menu.refreshAccessKeys();
        // Words that must not appear in an item's name: both spellings of Control, plus each
        // modifier's text with its last character dropped.
        QStringList keyWords{QStringLiteral("Ctrl"), QStringLiteral("Strg")};
        for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier})
            keyWords << modifierText(m, false).chopped(1);
        int withKeys = 0;
        for (QAction *top : menu.actions()) {
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(top->menu());
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->childCount(), top->menu()->actions().size());
            for (int i = 0; i < list->childCount(); ++i) {
                QAccessibleInterface *item = list->child(i);
                auto *action = qobject_cast<QAction *>(item->object());
                ASSERT_NE(action, nullptr);
                if (action->isSeparator())
                    continue;
                SCOPED_TRACE(action->objectName().toStdString());
                const QString name = item->text(QAccessible::Name);
                // The label with its access key, as Qt reads an item ("편집(E)").
                QString label = action->text();
                // Doubled ampersands are parked as \x01 while the single ones, the access-key
                // markers, are removed, and then they come back as one &: "Save && Quit" reads
                // "Save & Quit", and "편집(&E)" reads "편집(E)".
                label.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&'));
                EXPECT_EQ(name, label.replace(QLatin1Char('\x01'), QLatin1Char('&')));
                EXPECT_FALSE(name.contains(QLatin1Char('\t'))) << name.toStdString();
                for (const QString &word : keyWords)
                    EXPECT_FALSE(name.contains(word)) << name.toStdString();
                if (action->shortcut().isEmpty())
                    continue;
                ++withKeys;
                // The shortcut is given as the item's Accelerator text, apart from its name.
                EXPECT_EQ(item->text(QAccessible::Accelerator), action->shortcut().toString());
                // The menu writes the shortcut in Qt's words for the language, as the
                // screens' key text does.
                EXPECT_EQ(action->shortcut().toString(QKeySequence::NativeText), keyText(action->shortcut()[0]));
            }
        }
        // Nine items have shortcuts: Settings, Quit, Undo, Redo, Cut, Copy, Paste, Delete and
        // Select All.
        EXPECT_EQ(withKeys, 9);
        const QString undo = menu.item("nativeUndo")->shortcut().toString(QKeySequence::NativeText);
        EXPECT_EQ(undo, language == QLatin1String("de") ? QStringLiteral("Strg+Z") : QStringLiteral("Ctrl+Z"));
    }
    // The locale goes back to English so that later tests see the default.
    applyRootLocale(&root, QStringLiteral("en"));
}

TEST(MainMenuTest, EveryLanguageRelabelsEveryItemWithDistinctAccessKeys)
{
    const QStringList languages{"en", "ko", "nl", "de", "es", "pt", "fr", "zh-Hans", "zh-Hant"};
    for (const QString &language : languages) {
        SCOPED_TRACE(language.toStdString());
        MainMenu menu;
        Labels labels;
        for (const auto &[key, label] : nativeMenuLabels(*localizationsFor(language), appDisplayName(language)))
            labels.insert(key, label);
        NativeMenuLocalization::apply(labels, menu, false);
        menu.refreshAccessKeys();
        // Keys are compared only within each group, since the same letter may serve in two
        // different menus.
        for (const QList<QAction *> &group : menuGroups(menu)) {
            QSet<QString> keys;
            for (QAction *a : group) {
                SCOPED_TRACE(a->objectName().toStdString());
                EXPECT_EQ(menu.label(a->objectName()), labels.value(a->objectName()));
                const QString key = accessKey(a);
                // "Alt+" and one letter make five characters; a missing key fails here.
                ASSERT_EQ(key.size(), 5) << a->text().toStdString(); // "Alt+X"
                EXPECT_TRUE(key.back() >= u'A' && key.back() <= u'Z') << key.toStdString();
                EXPECT_FALSE(keys.contains(key)) << key.toStdString() << " twice";
                keys.insert(key);
                // The label stays whole: only the marker, or a bracketed key, is added.
                QString shown = a->text();
                // After a bracketed "(&X)" and then every & are removed, the text must equal the
                // label without its own ampersands, so nothing but the marker or the bracketed key
                // was added.
                shown.remove(QRegularExpression(QStringLiteral("\\(&[A-Z]\\)")));
                EXPECT_EQ(shown.remove(QLatin1Char('&')), QString(labels.value(a->objectName())).remove(QLatin1Char('&')));
            }
        }
    }
    // Korean and Chinese write the key in brackets, before a closing ellipsis.
    MainMenu menu;
    NativeMenuLocalization::apply({{"nativeEdit", "편집"}, {"nativeSettings", "설정…"}, {"nativeCut", "剪切"}}, menu,
                                  false);
    menu.refreshAccessKeys();
    EXPECT_EQ(menu.item("nativeEdit")->text(), QStringLiteral("편집(&E)"));
    // The bracketed key goes before a closing ellipsis: "설정…" becomes "설정(&S)…".
    EXPECT_EQ(menu.item("nativeSettings")->text(), QStringLiteral("설정(&S)…"));
    EXPECT_EQ(menu.item("nativeCut")->text(), QStringLiteral("剪切(&T)"));
    // A second pass over unchanged labels changes nothing.
    const QString before = menu.item("nativeEdit")->text();
    // A second refresh over unchanged labels must not add a second marker, and label() still gives
    // the plain text.
    menu.refreshAccessKeys();
    EXPECT_EQ(menu.item("nativeEdit")->text(), before);
    EXPECT_EQ(menu.label("nativeEdit"), QStringLiteral("편집"));
}

TEST(MainMenuTest, MnemonicsAreDistinctLettersWhateverTheLabels)
{
    struct Case
    {
        const char *name;
        std::vector<MnemonicLabel> labels;
        QStringList expected;
    };
    // Each MnemonicLabel pairs a label with its preferred letter; letters are handed out in order,
    // so a later label cannot take a letter an earlier one already has.
    const Case cases[] = {
        {"the preferred letter, at a word start first", {{"Save All", u'A'}, {"Paste", u'A'}},
         {"Save &All", "&Paste"}},
        {"a taken letter moves on to word starts, then any letter", {{"Copy", u'C'}, {"Cut", u'C'}, {"Cc", u'C'}},
         {"&Copy", "C&ut", "Cc(&A)"}},
        {"an ampersand stays one", {{"R&D", u'R'}, {"Save & Quit", u'Q'}}, {"&R&&D", "Save && &Quit"}},
        {"other scripts take a bracketed key", {{"파일", u'F'}, {"파일 열기", u'F'}, {"关于 Inkfold", u'A'}},
         {"파일(&F)", "파일 열기(&A)", "关于 Inkfold(&B)"}},
        {"accented letters are no access keys", {{"Édition", u'E'}}, {"É&dition"}},
        {"digits are left to the key map", {{"123", u'1'}}, {"123(&A)"}},
    };
    // Traced: of "Copy", "Cut" and "Cc", all preferring C, Copy takes C, Cut has no other word
    // start and takes u, and Cc has no free letter of its own, so it gets a bracketed A; in the
    // scripts case the third label gets B because A went to "파일 열기".
    for (const Case &c : cases)
        EXPECT_EQ(withMnemonics(c.labels), c.expected) << c.name;
}

// F10 and the access keys, as a keyboard-only user meets them in a window with a field.
TEST(MainMenuTest, F10AndAccessKeysOpenTheMenusFromTheKeyboard)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(QStringLiteral("hello world"), &window);
    layout->addWidget(field);
    // The menu is the layout's menu bar, above the field.
    auto *menu = new MainMenu(&window);
    layout->setMenuBar(menu);
    // Counts settingsRequested, which the Settings item's access key should emit below.
    QSignalSpy settings(menu, &MainMenu::settingsRequested);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));

    // F10 reaches the window through the field, which leaves it: the first menu opens.
    QTest::keyClick(field, Qt::Key_F10);
    // The first menu, nativeApp, is expected to be the active popup.
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup, menu->item("nativeApp")->menu());
    // One object has the focus: the menu's item, not the field below it as well.
    QTest::keyClick(popup, Qt::Key_Down);
    // After Down, neither the field nor its accessibility state may still claim the focus, and
    // exactly one of the popup's items may.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(field)->state().focused);
    QAccessibleInterface *items = QAccessible::queryAccessibleInterface(popup);
    int focusedItems = 0;
    for (int i = 0; i < items->childCount(); ++i)
        focusedItems += items->child(i)->state().focused ? 1 : 0;
    EXPECT_EQ(focusedItems, 1);
    // Escape closes the menu, a second one leaves the bar: the field has the focus again.
    QTest::keyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    // The bar may keep the focus after its popup closes; a second Escape then hands it back to the
    // field.
    if (menu->hasFocus())
        QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_F10);
    popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    // Its items answer to their letters.
    QTest::keyClick(popup, Qt::Key_S);
    // S is the access key of Settings…, so one press emits settingsRequested and closes the popup.
    EXPECT_EQ(settings.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(field->hasFocus()) << "the item acted where the focus was";

    // Alt and a menu's letter opens that menu, and an item's letter acts on the field.
    QTest::keyClick(field, Qt::Key_E, Qt::AltModifier);
    popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup, menu->item("nativeEdit")->menu());
    // A is the access key of Select All in the Edit menu, and it selects the whole field.
    QTest::keyClick(popup, Qt::Key_A);
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello world"));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    // Plain letters still type in the field.
    field->end(false);
    QTest::keyClick(field, Qt::Key_E);
    // With the caret moved to the end, a plain E is typed into the field rather than taken by the
    // menu.
    EXPECT_EQ(field->text(), QStringLiteral("hello worlde"));
}

TEST(MainMenuTest, WindowItemsAreSignals)
{
    struct Case
    {
        const char *id;
        // A pointer to the signal each item must emit; every case spies on a fresh menu so that
        // counts don't carry over.
        void (MainMenu::*signal)();
    };
    const Case cases[] = {
        {"nativeAbout", &MainMenu::aboutRequested},       {"nativeSettings", &MainMenu::settingsRequested},
        {"nativeQuit", &MainMenu::quitRequested},         {"nativeMinimize", &MainMenu::minimizeRequested},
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
    // The menu is parented to the window but not laid out; its items still act on the focused
    // field.
    MainMenu menu(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));

    auto trigger = [&](const char *id) { menu.item(QString::fromUtf8(id))->trigger(); };
    // Delete takes only a selection, never the character after the caret.
    field->setCursorPosition(0);
    // With the caret at 0 and nothing selected, Delete must leave "hello world" whole.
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
    // Selecting the first six characters, "hello ", and cutting leaves "world"; pasting at 5, its
    // end, then gives "worldhello ".
    field->setSelection(0, 6);
    trigger("nativeCut");
    EXPECT_EQ(field->text(), QStringLiteral("world"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello "));
    field->setCursorPosition(5);
    trigger("nativePaste");
    EXPECT_EQ(field->text(), QStringLiteral("worldhello "));

    // A read-only field loses nothing to Delete.
    field->setReadOnly(true);
    // Even with everything selected, a read-only field keeps its text.
    field->selectAll();
    trigger("delete");
    EXPECT_EQ(field->text(), QStringLiteral("worldhello "));
}

} // namespace

// The desktop's menu font stays the bar's and its menus' when the screens set the
// application's type: the bar would grow, and with it the window.
TEST(MainMenuTest, TheBarAndItsMenusKeepTheDesktopsFont)
{
    const QFont desktop = QApplication::font();
    MainMenu bar;
    // The height before the application's font changes, compared after the change.
    const int height = bar.sizeHint().height();
    QFont screens = desktop;
    // Six pixels larger than the desktop font, enough that a bar following it would grow.
    screens.setPixelSize(QFontInfo(desktop).pixelSize() + 6);
    QApplication::setFont(screens);
    // Delivers the posted font-change events before any size is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QFontInfo(bar.font()).pixelSize(), QFontInfo(desktop).pixelSize());
    for (QMenu *menu : bar.findChildren<QMenu *>())
        EXPECT_EQ(QFontInfo(menu->font()).pixelSize(), QFontInfo(desktop).pixelSize()) << menu->title().toStdString();
    // An unchanged height shows that the bar, and so the window above the content, did not grow.
    EXPECT_EQ(bar.sizeHint().height(), height);
    // A widget that follows the application takes the new type: the change did arrive.
    QWidget follower;
    EXPECT_EQ(QFontInfo(follower.font()).pixelSize(), QFontInfo(screens).pixelSize());
    // The application font is shared with later tests, so the desktop font is put back.
    QApplication::setFont(desktop);
}
