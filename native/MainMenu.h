#pragma once
// The program's menu bar. Every item carries its label key as identifier (its action's
// objectName) and starts with the English label, so that the library's labels
// relabel it (NativeMenuLocalization). Items without a meaning on this desktop are
// left out. The Edit items act on the focused text field; the others are signals for
// the window. No item has a shortcut: the library's key map owns the keyboard.

#include <QMenuBar>

namespace inkfold::host {

class MainMenu final : public QMenuBar
{
    Q_OBJECT
public:
    explicit MainMenu(QWidget *parent = nullptr);

    // The item with that label key, or nullptr.
    QAction *item(const QString &key) const;

signals:
    void aboutRequested();
    void settingsRequested();
    void quitRequested();
    void fullScreenRequested();
    void minimizeRequested();
    void zoomRequested();
};

} // namespace inkfold::host
