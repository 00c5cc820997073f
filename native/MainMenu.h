#pragma once
// The program's menu bar. Every item carries its label key as identifier (its action's
// objectName) and starts with the English label, so that the library's labels
// relabel it (NativeMenuLocalization). Items without a meaning on this desktop are
// left out (the window's zoom and full screen, an empty Help menu). The Edit items act
// on the focused text field; the others are signals for the window.
//
// By keyboard: F10 opens the first menu, every menu and item has an access key in every
// UI language (refreshAccessKeys after each relabel), and items show the keys that do the
// same in the window. They show them only: no item binds a shortcut, since the focused
// field and the library's key map own the keyboard.

#include <QMenuBar>

namespace inkfold::host {

class MainMenu final : public QMenuBar
{
    Q_OBJECT
public:
    explicit MainMenu(QWidget *parent = nullptr);

    // The item with that label key, or nullptr.
    QAction *item(const QString &key) const;
    // The item's label as last relabelled, without its access key and key text; empty
    // for an unknown key.
    QString label(const QString &key) const;
    // Gives the menus and items their access keys and the items their key texts, from
    // their labels as they are now. Run after every relabel.
    void refreshAccessKeys();
    // Opens the first menu, as F10 does.
    void openFirstMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void aboutRequested();
    void settingsRequested();
    void quitRequested();
    void minimizeRequested();
};

} // namespace inkfold::host
