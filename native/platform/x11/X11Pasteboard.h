#pragma once
// The pasteboard of an X11 desktop: Qt's clipboard, read only while its owner answers.
// Qt reads a clipboard that another client owns with a wait of up to 5 s per conversion
// that blocks the main thread; an owner that hangs (often the very application the user
// works in) would freeze the window for as long. So before each read of a clipboard that
// another client owns, that client is asked for its targets on our own connection, with
// the event loop running, within answerLimit; an owner that does not answer in time has
// nothing to read, and the pasteboard is not readable. Writes go to Qt, which serves the
// clipboard while we own it. The PRIMARY selection (the text selected last, anywhere) is
// read the same way, on our own connection within answerLimit, and only from an owner
// window of the process asked about.

#include "app/support/Clipboard.h"
#include "native/platform/Pasteboard.h"

#include <xcb/xcb.h>

#include <chrono>
#include <memory>

namespace inkfold::host {

class QtPasteboard;
class Wake;
class X11Connection;
class EventLoopHostTime;

class X11Pasteboard final : public Pasteboard, public Clipboard
{
public:
    X11Pasteboard(QtPasteboard &qt, X11Connection &connection, EventLoopHostTime &time);
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard &) = delete;
    X11Pasteboard &operator=(const X11Pasteboard &) = delete;

    qint64 changeCount() const override;
    void clear() override;
    void setString(const QString &text) override;
    std::optional<QString> string() const override;
    std::vector<PasteboardItem> items() const override;
    void writeItems(const std::vector<PasteboardItem> &items) override;
    bool readable() const override;
    std::optional<QString> selectedText(std::int32_t ownerPid) const override;

    void setText(const QString &text) override;
    QString text() const override { return string().value_or(QString()); }

    std::chrono::milliseconds answerLimit{250};

private:
    // Asks the owner of a selection to convert it to the target into our window's
    // property, and waits answerLimit at most; false without an answer or with a refusal.
    bool convert(xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property) const;
    // The window's client is the process (the X Resource extension says); without the
    // extension, the window or one of its ancestors carries the process id.
    bool windowOfProcess(xcb_window_t window, std::int32_t pid) const;
    // The process of the client that made the window, from the X Resource extension.
    std::optional<std::int32_t> clientPid(xcb_window_t window) const;

    QtPasteboard &_qt;
    X11Connection &_connection;
    EventLoopHostTime &_time;
    xcb_window_t _requestor = 0;
    xcb_atom_t _clipboard = XCB_ATOM_NONE;
    xcb_atom_t _targets = XCB_ATOM_NONE;
    xcb_atom_t _property = XCB_ATOM_NONE;
    xcb_atom_t _utf8 = XCB_ATOM_NONE;
    xcb_atom_t _selectionProperty = XCB_ATOM_NONE;
    // The selection asked about, and the property its owner answered with (none: refused).
    xcb_atom_t _awaited = XCB_ATOM_NONE;
    xcb_atom_t _answered = XCB_ATOM_NONE;
    quint64 _listener = 0;
    // The look in progress: woken by the owner's answer.
    std::shared_ptr<Wake> _answer;
};

} // namespace inkfold::host
