#pragma once
// The settings row that records a global shortcut. Its outlined button starts and stops
// recording; while recording, the button (the field's focus proxy) hands every key event
// to capture() before anything else sees it, Tab and Escape included, so no key leaves
// the field: a key with a modifier is registered at once through the session (the
// previous hotkey being the fallback), Escape stops recording, a key without a modifier
// asks for one. Recording reads physical keys: Ctrl is "control", Alt "option", Super
// "command". A registered hotkey lives only in the dialog's draft until the dialog saves.

#include "app/services/AppConfig.h"
#include "app/support/Json.h"
#include "app/support/Lifeline.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace inkfold {

class Button;
class PlainLabel;
class Session;

class HotkeyField : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 148;
    static constexpr int kMessageWidth = 300;

    using OnBusy = std::function<void(bool busy)>;

    // `draft` (the dialog's working copy of the configuration) must outlive the field.
    HotkeyField(Session &session, AppConfig &draft, OnBusy onBusy, QWidget *parent = nullptr);

    // The focus proxy's key handler: true when the event is handled and goes no further.
    bool capture(QKeyEvent *event);
    // Registers `map`, keeping the draft's hotkey as the fallback; the draft takes `map`
    // only when the host accepted it and the field is still shown.
    QCoro::Task<void> apply(Json map);
    // The dialog closed: results that arrive later change nothing.
    void detach() { _shown = false; }
    // Texts again, in the session's UI language.
    void retranslate();

    bool recording() const { return _recording; }
    bool saving() const { return _saving; }
    bool hasError() const { return _error; }
    const QString &message() const { return _message; }

    // Option+Shift+W.
    static Json defaultHotkey();

private:
    void toggleRecording();
    void refresh();

    Session &_session;
    AppConfig &_draft;
    OnBusy _onBusy;
    bool _recording = false;
    QString _message;
    bool _error = false;
    bool _saving = false;
    bool _shown = true;
    // The key that ended recording: its repeats and release go nowhere.
    int _swallowKey = 0;

    PlainLabel *_label;
    Button *_button;
    Button *_reset;
    PlainLabel *_messageLabel;
    Lifeline _life;
};

} // namespace inkfold
