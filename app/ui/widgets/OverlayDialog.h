#pragma once
// A modal dialog card for the overlay host: a title (a text or any widget), content of a
// fixed width that scrolls vertically when the window is too short, and a row of actions
// at the bottom right. Busy keeps a tap outside and Escape from closing it and shows a
// spinner before the actions, the sign that the dialog works and waits; done() closes it
// with a result. Shown through OverlayHost::showDialog.
//
// The focus starts on the first control in reading order, or on the one the dialog names
// (a safe one where the first would destroy something). Enter that the focused control
// leaves presses the default button, when the dialog has one.
//
// A screen reader meets a dialog, and a page, as a modal dialog named by its title; one
// whose title is a picture is named by its accessible name.

#include "app/ui/widgets/Button.h"

#include <QFrame>
#include <QPointer>
#include <QVariant>

class QAbstractButton;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace inkfold {

class PlainLabel;
class Spinner;

class OverlayDialog : public QFrame
{
    Q_OBJECT
public:
    explicit OverlayDialog(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Replaces the text title (owned by the dialog).
    void setTitleWidget(QWidget *title);
    // The content (owned by the dialog), `width` wide; the scroll bar shows always or only
    // when needed.
    void setContent(QWidget *content, int width, bool alwaysShowScrollBar = false);
    QWidget *contentWidget() const;
    QScrollArea *scrollArea() const { return _scroll; }
    // Appends an action button at the bottom right.
    Button *addAction(Button::Variant variant, const QString &text);

    // Where the focus goes when the dialog opens (owned by the dialog); null: the first
    // control.
    void setInitialFocus(QWidget *widget) { _initialFocus = widget; }
    QWidget *initialFocus() const { return _initialFocus; }
    // The button that Enter presses when the focused control leaves it (one of the actions).
    void setDefaultButton(Button *button) { _defaultButton = button; }
    Button *defaultButton() const { return _defaultButton; }

    void setBusy(bool busy);
    bool busy() const { return _busy; }
    // Shown while busy.
    Spinner *busySpinner() const { return _spinner; }

    // Closes the dialog through its host with a result.
    void done(const QVariant &result = {});

    // The card's natural size for the content width, before the window bounds it.
    QSize sizeHint() const override;

signals:
    // Raised once, when the dialog closes for any reason.
    void finished(const QVariant &result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class OverlayHost;

    QVBoxLayout *_layout;
    PlainLabel *_title;
    QWidget *_titleWidget = nullptr;
    QScrollArea *_scroll;
    QHBoxLayout *_actions;
    Spinner *_spinner;
    QPointer<QWidget> _initialFocus;
    QPointer<Button> _defaultButton;
    int _contentWidth = 280;
    bool _busy = false;
};

// A full-window page with a bar holding a back button and a title, above its body. Escape
// goes back as the back button does.
class OverlayPage : public QWidget
{
    Q_OBJECT
public:
    explicit OverlayPage(const QString &title = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // The back button's tooltip and accessible name ("Back" in the UI language).
    void setBackLabel(const QString &label);
    // The body (owned by the page) fills the rest.
    void setBody(QWidget *body);
    QWidget *body() const { return _body; }

signals:
    void backRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QAbstractButton *_back;
    PlainLabel *_title;
    QWidget *_body = nullptr;
};

} // namespace inkfold
