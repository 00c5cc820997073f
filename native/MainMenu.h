#pragma once
// The program's menu bar. Every item carries its label key as identifier (its action's
// objectName) and starts with the English label, so that the library's labels
// relabel it (NativeMenuLocalization). Items without a meaning on this desktop are
// left out (the window's zoom and full screen, an empty Help menu). The Edit items act
// on the focused text field; the others are signals for the window.
//
// By keyboard: F10 opens the first menu, every menu and item has an access key in every
// UI language (refreshAccessKeys after each relabel), and items show the keys that do the
// same in the window: their shortcut, which acts only while the menu bar has the focus,
// since the focused field and the library's key map own the keyboard. While a menu is open
// it alone has the focus: the field that had it gets it back when the menus close.

#include <QMenuBar>
#include <QPointer>

namespace inkfold::host {

class MainMenu final : public QMenuBar
{
    Q_OBJECT
public:
    explicit MainMenu(QWidget *parent = nullptr);

    // The item with that label key, or nullptr.
    QAction *item(const QString &key) const;
    // The item's label as last relabelled, without its access key; empty for an unknown
    // key.
    QString label(const QString &key) const;
    // Gives the menus and items their access keys, from their labels as they are now. Run
    // after every relabel.
    void refreshAccessKeys();
    // Opens the first menu, as F10 does.
    void openFirstMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void menuOpens();
    void menuCloses();
    void giveFocusBack();

    QPointer<QWidget> _focusBefore;

signals:
    void aboutRequested();
    void settingsRequested();
    void quitRequested();
    void minimizeRequested();
};

} // namespace inkfold::host
