#include "native/MainMenu.h"

#include "app/l10n/Localizations.h"
#include "app/l10n/NativeMenuLabels.h"
#include "app/l10n/UiLanguages.h"
#include "native/MenuMnemonics.h"
#include "native/NativeMenuLocalization.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace inkfold::host {

namespace {

// Action properties: the letter an entry prefers as access key, its label as the library
// gave it and the text last shown for that label.
const char *const kPreferredKey = "inkfoldPreferredKey";
const char *const kLabel = "inkfoldLabel";
const char *const kShownText = "inkfoldShownText";

// An action's text as the label it was made from ("&&" is one "&").
QString plainLabel(QString text) { return text.replace(QLatin1String("&&"), QLatin1String("&")); }

// Runs an editing slot (undo, redo, cut, copy, paste, selectAll) of the focused widget
// when it has one.
void editFocused(const char *slot)
{
    QWidget *widget = QApplication::focusWidget();
    if (!widget)
        return;
    const QByteArray signature = QByteArray(slot) + "()";
    if (widget->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(widget, slot);
}

void deleteInFocused()
{
    QWidget *widget = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        // del() would take the character after the caret when nothing is selected.
        if (!line->isReadOnly() && line->hasSelectedText())
            line->del();
    } else if (auto *text = qobject_cast<QTextEdit *>(widget)) {
        if (!text->isReadOnly())
            text->textCursor().removeSelectedText();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        if (!plain->isReadOnly())
            plain->textCursor().removeSelectedText();
    }
}

} // namespace

MainMenu::MainMenu(QWidget *parent)
    : QMenuBar(parent)
{
    setObjectName(QStringLiteral("main-menu"));
    const QString english = QStringLiteral("en");
    QMap<QString, QString> labels;
    for (const auto &[key, label] : nativeMenuLabels(*localizationsFor(english), appDisplayName(english)))
        labels.insert(key, label);

    // The letter each entry prefers as its access key: its letter in English menus.
    auto menu = [&](const QString &key, char letter) {
        QMenu *m = addMenu(NativeMenuLocalization::actionText(labels.value(key)));
        connect(m, &QMenu::aboutToShow, this, &MainMenu::menuOpens);
        connect(m, &QMenu::aboutToHide, this, &MainMenu::menuCloses);
        m->menuAction()->setObjectName(key);
        m->menuAction()->setProperty(kPreferredKey, QChar::fromLatin1(letter));
        return m;
    };
    auto entry = [&](QMenu *m, const QString &key, char letter, QKeySequence keys, auto &&onTrigger) {
        QAction *action = m->addAction(NativeMenuLocalization::actionText(labels.value(key)));
        action->setObjectName(key);
        action->setMenuRole(QAction::NoRole);
        action->setProperty(kPreferredKey, QChar::fromLatin1(letter));
        // The keys are the item's shortcut: the menu shows them in the toolkit's words for
        // the UI language, and a screen reader hears them as the item's key binding, apart
        // from its name. The shortcut acts only while the menu bar itself has the focus: in
        // the window the focused field and the library's key map own these keys.
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        // The item acts where the focus was before the menus took it.
        connect(action, &QAction::triggered, this, [this, onTrigger] {
            giveFocusBack();
            onTrigger();
        });
        return action;
    };

    QMenu *app = menu(QStringLiteral("nativeApp"), 'I');
    entry(app, QStringLiteral("nativeAbout"), 'A', {}, [this] { emit aboutRequested(); });
    entry(app, QStringLiteral("nativeSettings"), 'S', QKeySequence(Qt::CTRL | Qt::Key_Comma),
          [this] { emit settingsRequested(); });
    app->addSeparator();
    entry(app, QStringLiteral("nativeQuit"), 'Q', QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { emit quitRequested(); });

    QMenu *edit = menu(QStringLiteral("nativeEdit"), 'E');
    entry(edit, QStringLiteral("nativeUndo"), 'U', QKeySequence::Undo, [] { editFocused("undo"); });
    entry(edit, QStringLiteral("nativeRedo"), 'R', QKeySequence::Redo, [] { editFocused("redo"); });
    edit->addSeparator();
    entry(edit, QStringLiteral("nativeCut"), 'T', QKeySequence::Cut, [] { editFocused("cut"); });
    entry(edit, QStringLiteral("copy"), 'C', QKeySequence::Copy, [] { editFocused("copy"); });
    entry(edit, QStringLiteral("nativePaste"), 'P', QKeySequence::Paste, [] { editFocused("paste"); });
    entry(edit, QStringLiteral("delete"), 'D', QKeySequence::Delete, [] { deleteInFocused(); });
    entry(edit, QStringLiteral("nativeSelectAll"), 'A', QKeySequence::SelectAll, [] { editFocused("selectAll"); });

    // Zooming and full screen are the window manager's here (its title bar and keys).
    QMenu *window = menu(QStringLiteral("nativeWindow"), 'W');
    entry(window, QStringLiteral("nativeMinimize"), 'M', {}, [this] { emit minimizeRequested(); });

    // The bar and its menus keep the desktop's menu font: the type the screens set on the
    // application later is not theirs (and would make the bar, and with it the window, taller).
    auto keepFont = [](QWidget *widget) {
        QFont font = widget->font();
        font.setResolveMask(QFont::AllPropertiesResolved);
        widget->setFont(font);
    };
    keepFont(this);
    for (QMenu *m : findChildren<QMenu *>())
        keepFont(m);

    refreshAccessKeys();
    // Keys that every field and screen left reach the window: F10 among them.
    if (parent)
        parent->installEventFilter(this);
}

void MainMenu::refreshAccessKeys()
{
    auto relabel = [](const QList<QAction *> &actions) {
        QList<QAction *> items;
        std::vector<MnemonicLabel> labels;
        for (QAction *action : actions) {
            if (action->isSeparator())
                continue;
            // An item that no relabel has touched since the last pass keeps its label.
            const bool same = action->text() == action->property(kShownText).toString();
            const QString label = same ? action->property(kLabel).toString() : plainLabel(action->text());
            action->setProperty(kLabel, label);
            items << action;
            labels.push_back({label, action->property(kPreferredKey).toChar()});
        }
        const QStringList texts = withMnemonics(labels);
        for (int i = 0; i < items.size(); ++i) {
            items[i]->setProperty(kShownText, texts[i]);
            items[i]->setText(texts[i]);
        }
    };
    relabel(actions());
    for (QAction *top : actions()) {
        if (QMenu *m = top->menu())
            relabel(m->actions());
    }
}

QString MainMenu::label(const QString &key) const
{
    const QAction *action = item(key);
    return action ? action->property(kLabel).toString() : QString();
}

void MainMenu::menuOpens()
{
    // One object has the focus at a time: the menu's item, not the field below it too.
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != this && !qobject_cast<QMenu *>(focus)) {
        _focusBefore = focus;
        focus->clearFocus();
    }
}

void MainMenu::menuCloses()
{
    // Moving from one menu to the next closes one and opens the other: the focus goes
    // back only once no menu is left open.
    // Escape leaves the bar in its keyboard mode, with the focus: that ends later.
    QTimer::singleShot(0, this, [this] {
        QWidget *now = QApplication::focusWidget();
        if (!QApplication::activePopupWidget() && (!now || qobject_cast<QMenu *>(now)))
            giveFocusBack();
    });
}

void MainMenu::giveFocusBack()
{
    QPointer<QWidget> back = _focusBefore;
    _focusBefore = nullptr;
    QWidget *now = QApplication::focusWidget();
    if (back && (!now || now == this || qobject_cast<QMenu *>(now)) && back->isVisible() && back->isEnabled())
        back->setFocus(Qt::PopupFocusReason);
}

void MainMenu::keyPressEvent(QKeyEvent *event)
{
    QMenuBar::keyPressEvent(event);
    // The bar's keyboard mode ended (Escape): the field the menus took the focus from gets
    // it back, as the bar would give back a focus it had taken itself.
    if (hasFocus() && !activeAction() && !QApplication::activePopupWidget())
        giveFocusBack();
}

void MainMenu::openFirstMenu()
{
    const QList<QAction *> menus = actions();
    if (!menus.isEmpty())
        setActiveAction(menus.first());
}

bool MainMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier && !isNativeMenuBar()) {
            openFirstMenu();
            return true;
        }
    }
    return QMenuBar::eventFilter(watched, event);
}

QAction *MainMenu::item(const QString &key) const
{
    for (QAction *action : findChildren<QAction *>()) {
        if (action->objectName() == key)
            return action;
    }
    return nullptr;
}

} // namespace inkfold::host
