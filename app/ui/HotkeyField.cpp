#include "app/ui/HotkeyField.h"

#include "app/core/Hotkey.h"
#include "app/core/KeyText.h"
#include "app/services/platform/DesktopIntegration.h"
#include "app/session/Session.h"
#include "app/session/ShownFailure.h"
#include "app/support/Failure.h"
#include "app/support/Launch.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/PlainText.h"

#include <QApplication>
#include <QKeyEvent>

namespace inkfold {

namespace {

// The outlined button of the field. While the field records, every key event reaches the
// field's handler here, before Tab moves the focus and before any shortcut sees it.
class RecordButton : public Button
{
public:
    RecordButton(HotkeyField *field, QWidget *parent) : Button(Button::Variant::Outlined, QString(), parent), _field(field)
    {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            if (_field->recording()) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (_field->capture(static_cast<QKeyEvent *>(event))) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
        return Button::event(event);
    }

private:
    HotkeyField *_field;
};

} // namespace

Json HotkeyField::defaultHotkey()
{
    Json map = Json::object();
    map["keyCode"] = 13;
    map["virtualKey"] = 87;
    map["control"] = false;
    map["option"] = true;
    map["command"] = false;
    map["shift"] = true;
    return map;
}

HotkeyField::HotkeyField(Session &session, AppConfig &draft, OnBusy onBusy, QWidget *parent)
    : QWidget(parent), _session(session), _draft(draft), _onBusy(std::move(onBusy))
{
    setObjectName(QStringLiteral("hotkey-field"));
    auto *row = new FlowLayout(this, 8, 8, Qt::AlignLeft | Qt::AlignVCenter);
    row->setContentsMargins(0, 0, 0, 0);

    _label = new PlainLabel(QString(), this);
    _label->setObjectName(QStringLiteral("hotkey-label"));
    _label->setWordWrap(true);
    _label->setFixedWidth(kLabelWidth);
    _label->setMinimumHeight(32);
    _label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(_label);

    _button = new RecordButton(this, this);
    _button->setObjectName(QStringLiteral("hotkey-button"));
    // The label names the field, as a screen reader's "labelled by" tells.
    _label->setBuddy(_button);
    connect(_button, &QAbstractButton::clicked, this, &HotkeyField::toggleRecording);
    row->addWidget(_button);

    _reset = new Button(Button::Variant::Text, QString(), this);
    _reset->setObjectName(QStringLiteral("hotkey-reset"));
    connect(_reset, &QAbstractButton::clicked, this,
            [this] { launch(QStringLiteral("hotkey field: reset"), apply(defaultHotkey())); });
    row->addWidget(_reset);

    _messageLabel = new PlainLabel(QString(), this);
    _messageLabel->setObjectName(QStringLiteral("hotkey-message"));
    _messageLabel->setTextStyle(12);
    _messageLabel->setWordWrap(true);
    _messageLabel->setFixedWidth(kMessageWidth);
    row->addWidget(_messageLabel);

    refresh();
}

void HotkeyField::retranslate() { refresh(); }

void HotkeyField::toggleRecording()
{
    _recording = !_recording;
    _message.clear();
    _error = false;
    _swallowKey = 0;
    refresh();
    // The next keys reach the handler.
    _button->setFocus(Qt::OtherFocusReason);
}

bool HotkeyField::capture(QKeyEvent *event)
{
    const int key = event->key();
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) {
        // Releases and repeats change nothing; while recording, and for the key that just
        // ended recording, they go no further either (a held Escape must not close the
        // dialog once it has stopped recording).
        const bool swallowed = _swallowKey != 0 && key == _swallowKey;
        if (swallowed && event->type() == QEvent::KeyRelease && !event->isAutoRepeat())
            _swallowKey = 0;
        return _recording || swallowed;
    }
    _swallowKey = 0;
    if (!_recording || _saving)
        return false;
    if (key == Qt::Key_Escape) {
        _recording = false;
        _message.clear();
        _error = false;
        _swallowKey = key;
        refresh();
        return true;
    }
    const std::optional<Json> map = hotkeyFromKeyEvent(*event);
    if (!map)
        return true; // a lone modifier, Tab, or a key a hotkey cannot use
    if (hotkeyHasModifier(*map)) {
        _recording = false;
        _swallowKey = key;
        refresh();
        launch(QStringLiteral("hotkey field: apply"), apply(*map));
        return true;
    }
    _error = true;
    _message = _session.strings()->addModifierKey();
    refresh();
    return true;
}

QCoro::Task<void> HotkeyField::apply(Json map)
{
    if (_saving)
        co_return;
    const Json fallback = _draft.hotkey;
    // Disabling the button takes the focus from it; it comes back when the host answered.
    const bool focused = _button->hasFocus();
    _recording = false;
    _saving = true;
    refresh();
    if (_onBusy)
        _onBusy(true);

    std::optional<bool> registered;
    std::exception_ptr failure;
    try {
        registered = co_await _life.guard(_session.applyHotkey(map, fallback));
    } catch (const ObjectGone &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!_shown)
        co_return;
    const auto strings = _session.strings();
    if (failure) {
        _error = true;
        _message = shownFailure(failure, *strings);
    } else if (*registered) {
        _draft.hotkey = map;
        _error = false;
        _message = strings->shortcutSet();
    } else {
        _error = true;
        _message = strings->shortcutInUse();
    }
    _saving = false;
    refresh();
    QWidget *now = QApplication::focusWidget();
    if (focused && (!now || now->window() == window()))
        _button->setFocus(Qt::OtherFocusReason);
    if (_onBusy)
        _onBusy(false);
}

void HotkeyField::refresh()
{
    const auto strings = _session.strings();
    _label->setText(strings->globalShortcut());
    // No hotkey can be recorded where the desktop gives none: the row tells the command
    // to bind to a shortcut of the desktop instead.
    if (const std::optional<QString> command = DesktopIntegration::desktopShortcutCommand()) {
        _button->setVisible(false);
        _reset->setVisible(false);
        _messageLabel->setText(strings->bindCaptureShortcut(*command));
        _messageLabel->setTone(TextTone::Muted);
        // Reached with Tab and copied by hand.
        _messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        _messageLabel->setVisible(true);
        setFocusProxy(_messageLabel);
        return;
    }
    _button->setText(_recording ? strings->pressTheShortcut() : hotkeyText(_draft.hotkey));
    _button->setEnabled(!_saving);
    _reset->setText(strings->resetToDefault());
    _reset->setVisible(hotkeyLabel(_draft.hotkey) != hotkeyLabel(defaultHotkey()));
    _reset->setEnabled(!_saving);
    _messageLabel->setText(_message);
    _messageLabel->setTone(_error ? TextTone::Error : TextTone::Muted);
    _messageLabel->setVisible(!_message.isEmpty());
    // The field is named by its label; the shortcut it holds (or the request to press one)
    // and the answer are its description.
    if (_button->accessibleName() != strings->globalShortcut())
        _button->setAccessibleName(strings->globalShortcut());
    const QString shown = withoutMnemonics(_button->text());
    const QString description = _message.isEmpty() ? shown : shown + QLatin1Char('\n') + _message;
    if (_button->accessibleDescription() != description)
        _button->setAccessibleDescription(description);
}

} // namespace inkfold
