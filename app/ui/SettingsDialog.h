#pragma once
// The settings dialog: UI language and theme (both apply at once and stay on Cancel), the
// global shortcut (registered at once, kept in a draft of the configuration), the release
// check for the next start, and the ways to the feedback, model storage and about dialogs.
// Save writes the draft to config.json, takes it into the live configuration and restarts
// every server. Whenever the dialog closes, the live configuration's hotkey is registered
// again, once, so a shortcut recorded and not saved is put back.

#include "app/services/AppConfig.h"
#include "app/services/ModelStore.h"
#include "app/support/Completion.h"
#include "app/support/Lifeline.h"
#include "app/ui/widgets/OverlayDialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <exception>

#include <functional>
#include <optional>

namespace inkfold {

class Button;
class HotkeyField;
class NavigationTile;
class OverlayHost;
class PlainLabel;
class Select;
class Servers;
class Session;
class SettingsOptions;
class Switch;

struct SettingsDialogOptions
{
    // The operating system's locale name ("ko_KR"), which puts the system language second
    // among the display languages; empty: QLocale::system().
    QString systemLocale;
    // The store the model storage dialog opens; empty: the store of this build.
    std::function<ModelStore()> modelStore;
};

class SettingsDialog : public OverlayDialog
{
    Q_OBJECT
public:
    static constexpr int kContentWidth = 620;
    static constexpr int kLabelWidth = 148;

    SettingsDialog(Session &session, Servers &servers, SettingsDialogOptions options = {}, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // The Save button: nothing while saving or while the hotkey field registers; else
    // validates the draft, ends the request, stops the servers, writes config.json and
    // the release-check preference, takes the draft into the live configuration, restarts
    // the servers and closes. A failure stays on the dialog as its error; when the dialog
    // is then left without a Save that worked, the failed write is not retried at quit.
    QCoro::Task<void> save();
    // Registers the live hotkey again without a fallback; only the first call does anything.
    void restoreHotkey();

    // The working copy of the live configuration, made when first read.
    AppConfig &draft();
    // The switch's value, made when first read: "updates.enabled" is not false.
    bool checkUpdates();

    bool saving() const { return _saving; }
    bool hotkeyBusy() const { return _hotkeyBusy; }
    bool hotkeyRestored() const { return _hotkeyRestored; }
    // The last save's failure as shown, in the UI language of now.
    QString error() const;
    HotkeyField *hotkeyField() const { return _hotkey; }

    // The system locale name as a language tag ("ko_KR" -> "ko-KR").
    static QString systemLanguageTag(const QString &localeName);

private:
    void refresh();
    void retranslate();
    void onClosed();
    OverlayHost *overlay() const;

    Session &_session;
    Servers &_servers;
    SettingsDialogOptions _options;
    std::optional<AppConfig> _draft;
    std::optional<bool> _checkUpdates;
    std::exception_ptr _failure;
    bool _saving = false;
    bool _hotkeyBusy = false;
    bool _hotkeyRestored = false;
    bool _shown = true;

    QWidget *_content;
    PlainLabel *_languageLabel;
    SettingsOptions *_language;
    PlainLabel *_themeLabel;
    SettingsOptions *_theme;
    HotkeyField *_hotkey;
    PlainLabel *_updatesTitle;
    PlainLabel *_updatesSubtitle;
    Switch *_updates;
    Button *_feedback;
    Button *_storage;
    NavigationTile *_about;
    PlainLabel *_errorLabel;
    Button *_cancel;
    Button *_save;
    Select *_select;
    Lifeline _life;
};

// Shows the settings dialog above everything open in `overlay`; completes when it closes,
// with true after a successful Save and an invalid value otherwise.
Completion<QVariant> showSettings(OverlayHost *overlay, Session &session, Servers &servers,
                                  SettingsDialogOptions options = {});

} // namespace inkfold
