#include "native/MainMenu.h"

#include "app/l10n/Localizations.h"
#include "app/l10n/NativeMenuLabels.h"
#include "app/l10n/UiLanguages.h"
#include "native/NativeMenuLocalization.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace inkfold::host {

namespace {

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

    auto menu = [&](const QString &key) {
        QMenu *m = addMenu(NativeMenuLocalization::actionText(labels.value(key)));
        m->menuAction()->setObjectName(key);
        return m;
    };
    auto entry = [&](QMenu *m, const QString &key, auto &&onTrigger) {
        QAction *action = m->addAction(NativeMenuLocalization::actionText(labels.value(key)));
        action->setObjectName(key);
        action->setMenuRole(QAction::NoRole);
        connect(action, &QAction::triggered, this, onTrigger);
        return action;
    };

    QMenu *app = menu(QStringLiteral("nativeApp"));
    entry(app, QStringLiteral("nativeAbout"), [this] { emit aboutRequested(); });
    entry(app, QStringLiteral("nativeSettings"), [this] { emit settingsRequested(); });
    app->addSeparator();
    entry(app, QStringLiteral("nativeQuit"), [this] { emit quitRequested(); });

    QMenu *edit = menu(QStringLiteral("nativeEdit"));
    entry(edit, QStringLiteral("nativeUndo"), [] { editFocused("undo"); });
    entry(edit, QStringLiteral("nativeRedo"), [] { editFocused("redo"); });
    edit->addSeparator();
    entry(edit, QStringLiteral("nativeCut"), [] { editFocused("cut"); });
    entry(edit, QStringLiteral("copy"), [] { editFocused("copy"); });
    entry(edit, QStringLiteral("nativePaste"), [] { editFocused("paste"); });
    entry(edit, QStringLiteral("delete"), [] { deleteInFocused(); });
    entry(edit, QStringLiteral("nativeSelectAll"), [] { editFocused("selectAll"); });

    QMenu *view = menu(QStringLiteral("nativeView"));
    entry(view, QStringLiteral("nativeFullScreen"), [this] { emit fullScreenRequested(); });

    QMenu *window = menu(QStringLiteral("nativeWindow"));
    entry(window, QStringLiteral("nativeMinimize"), [this] { emit minimizeRequested(); });
    entry(window, QStringLiteral("nativeZoom"), [this] { emit zoomRequested(); });

    menu(QStringLiteral("nativeHelp"));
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
