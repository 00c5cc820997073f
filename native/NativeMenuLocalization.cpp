/*
 * Both apply overloads start one recursive walk over the actions of a menu bar or a menu, sharing
 * a set of visited submenus. walk looks up each action's object name in the label map and sets the
 * text through actionText, so every label is escaped the same way.
 */
#include "native/NativeMenuLocalization.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

namespace inkfold::host::NativeMenuLocalization {

namespace {

void walk(const QMap<QString, QString> &labels, const QList<QAction *> &items, bool fullScreen, QSet<QMenu *> &seen)
{
    for (QAction *item : items) {
        QMenu *submenu = item->menu();
        QString key = item->objectName();
        if (!key.isEmpty()) {
            // Only the lookup key changes: when the map lacks "nativeExitFullScreen", the item
            // keeps its current text.
            if (fullScreen && key == QLatin1String("nativeFullScreen"))
                key = QStringLiteral("nativeExitFullScreen");
            if (auto it = labels.constFind(key); it != labels.constEnd()) {
                item->setText(actionText(*it));
                if (submenu)
                    submenu->setTitle(actionText(*it));
            }
        }
        // A menu placed in two spots is walked once.
        if (submenu && !seen.contains(submenu)) {
            seen.insert(submenu);
            walk(labels, submenu->actions(), fullScreen, seen);
        }
    }
}

} // namespace

void apply(const QMap<QString, QString> &labels, QMenuBar &menuBar, bool fullScreen)
{
    QSet<QMenu *> seen;
    walk(labels, menuBar.actions(), fullScreen, seen);
}

void apply(const QMap<QString, QString> &labels, QMenu &menu, bool fullScreen)
{
    // The root menu is seeded as seen, so a submenu that contains it does not walk it again.
    QSet<QMenu *> seen{&menu};
    walk(labels, menu.actions(), fullScreen, seen);
}

QString actionText(const QString &label)
{
    QString text = label;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace inkfold::host::NativeMenuLocalization
