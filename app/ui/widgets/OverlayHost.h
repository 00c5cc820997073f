#pragma once
// The window's one overlay host. It holds the window's content and stacks above it, in the
// order they are opened: modal dialogs over a scrim (a tap outside the dialog or Escape
// closes it, unless the dialog is busy) and full-window pages (a page opened from a dialog
// covers it). Bottom messages show above everything for about 4 s, one after the other.
// Each is awaitable: a dialog completes with its result (invalid when dismissed), a page
// and a message when they are gone.
//
// While a dialog or page is open, nothing below it can take the focus or the pointer, so
// no key reaches a widget below; keys that the top layer leaves go on to the host's
// parent, never into the content. Tab and Shift+Tab go round the top layer (or the
// content) in reading order, and only there. A layer takes the focus when it opens (a
// dialog on the control it names, else on its first control); when it closes the focus
// goes back where it was, or, when that control is gone, hidden or disabled, to the next
// layer down or to the content's home control.

#include "app/support/Completion.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <deque>
#include <vector>

namespace inkfold {

class OverlayDialog;
class PlainLabel;

class OverlayHost : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kMessageDuration{4000};

    explicit OverlayHost(QWidget *parent = nullptr);
    ~OverlayHost() override;

    // The window's content (owned by the host); replaces the previous one.
    void setContent(QWidget *content);
    QWidget *content() const { return _content; }
    // The content's control that takes the focus when the last layer closes and what had
    // it before cannot (the writing screen's input).
    void setHomeFocus(QWidget *widget) { _homeFocus = widget; }

    // Opens a dialog (owned by the host from now on) above everything open.
    Completion<QVariant> showDialog(OverlayDialog *dialog);
    // Opens a full-window page (owned by the host) above everything open.
    Completion<> showPage(QWidget *page);
    // Queues a bottom message; it shows for the message duration.
    Completion<> showMessage(const QString &text);
    void setMessageDuration(std::chrono::milliseconds duration) { _messageDuration = duration; }

    // Closes an open dialog or page with a result; false when it is not open here.
    bool close(QWidget *dialogOrPage, const QVariant &result = {});
    // Closes the top layer as a tap outside or Escape would: not while its dialog is busy.
    bool dismissTop();

    // Open dialogs and pages, bottom first.
    int layerCount() const { return int(_layers.size()); }
    // The top dialog or page, or null.
    QWidget *top() const;
    // The message shown now, or null.
    QWidget *messageBar() const;
    // Messages shown or waiting.
    int messageCount() const { return int(_messages.size()); }

    // The host that holds `widget`, or null.
    static OverlayHost *of(const QWidget *widget);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Layer
    {
        QPointer<QWidget> cover; // what fills the host: the scrim of a dialog, or the page
        QPointer<QWidget> item;  // the dialog or the page
        Completion<QVariant> dialogResult;
        Completion<> pageClosed;
        bool isDialog = false;
        QPointer<QWidget> focusBefore;
    };
    struct Message
    {
        QString text;
        Completion<> shown;
    };

    void push(Layer layer);
    void layoutLayers();
    void focusInto(QWidget *cover);
    void onFocusChanged(QWidget *old, QWidget *now);
    void showNextMessage();
    void placeMessage();

    QWidget *_content = nullptr;
    QPointer<QWidget> _homeFocus;
    std::vector<Layer> _layers;
    std::deque<Message> _messages;
    QPointer<QWidget> _bar;
    PlainLabel *_barText = nullptr;
    std::chrono::milliseconds _messageDuration = kMessageDuration;
    int _messageSerial = 0;
};

} // namespace inkfold
