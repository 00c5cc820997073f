#include "app/ui/SettingsDialog.h"

#include "app/l10n/UiLanguages.h"
#include "app/services/Servers.h"
#include "app/session/Session.h"
#include "app/services/platform/DesktopIntegration.h"
#include "app/support/Failure.h"
#include "app/support/Launch.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/FeedbackDialog.h"
#include "app/ui/HotkeyField.h"
#include "app/ui/ModelStorage.h"
#include "app/ui/Select.h"
#include "app/ui/SettingsOptions.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/NavigationTile.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Switch.h"
#include "app/session/ShownFailure.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace inkfold {

namespace {

// Between a label and what follows it, as in the hotkey field's row.
constexpr int kRowSpacing = 8;
// The height of one run of option buttons.
constexpr int kOptionHeight = 32;
// Save's writes go under this name, so that a failed one can be withdrawn when the dialog
// is left without a Save that worked.
const QString kSettingsWriter = QStringLiteral("settings");

// A thin line across the content.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Theme::active().colors.outlineVariant);
    }
};

// A row with a title, a muted subtitle and a switch at its end; a click anywhere on the
// row flips the switch.
class SwitchRow : public QWidget
{
public:
    SwitchRow(PlainLabel *title, PlainLabel *subtitle, Switch *toggle, QWidget *parent) : QWidget(parent), _toggle(toggle)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(16);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && _toggle->isEnabled() && rect().contains(event->position().toPoint()))
            _toggle->click();
    }

private:
    Switch *_toggle;
};

PlainLabel *rowLabel(const QString &name, QWidget *parent)
{
    auto *label = new PlainLabel(QString(), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFixedWidth(SettingsDialog::kLabelWidth);
    return label;
}

SegmentedOption::Options themeOptions(const AppLocalizations &strings)
{
    return {{QStringLiteral("system"), strings.themeSystem()},
            {QStringLiteral("light"), strings.themeLight()},
            {QStringLiteral("dark"), strings.themeDark()}};
}

// The stored value of the release check: anything but an explicit false is on.
bool storedCheckUpdates(const Json &preferences)
{
    const auto it = preferences.find("updates.enabled");
    return !(it != preferences.end() && it->is_boolean() && !it->get<bool>());
}

// Registers the live hotkey; a refusal shows in the status line, a failure is reported.
QCoro::Task<void> registerLiveHotkey(QPointer<Session> session, Json hotkey)
{
    bool registered = true;
    std::exception_ptr failure;
    try {
        registered = co_await session->applyHotkey(std::move(hotkey));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!session)
        co_return;
    if (failure) {
        session->report(failure);
    } else if (!registered) {
        session->status = session->strings()->globalShortcutUnavailable();
        session->notify();
    }
}

} // namespace

QString SettingsDialog::systemLanguageTag(const QString &localeName)
{
    QString tag = localeName;
    return tag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

SettingsDialog::SettingsDialog(Session &session, Servers &servers, SettingsDialogOptions options, QWidget *parent)
    : OverlayDialog(parent), _session(session), _servers(servers), _options(std::move(options))
{
    setObjectName(QStringLiteral("settings-dialog"));
    const auto strings = _session.strings();

    _content = new QWidget;
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 8, 0); // clear of the scroll bar
    column->setSpacing(16);

    // Display language and theme: a label column, then the options.
    // The label stands beside the first run of options, however many runs they wrap into.
    auto addChoiceRow = [&](PlainLabel *label, SettingsOptions *choices) {
        auto *row = new QHBoxLayout;
        row->setSpacing(kRowSpacing);
        label->setMinimumHeight(kOptionHeight);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(label, 0, Qt::AlignTop);
        row->addWidget(choices, 1);
        column->addLayout(row);
    };
    const QString systemLocale = _options.systemLocale.isEmpty() ? QLocale::system().name() : _options.systemLocale;
    _languageLabel = rowLabel(QStringLiteral("settings-language-label"), _content);
    _language = new SettingsOptions(uiLanguageChoices(systemLanguageTag(systemLocale)), _session.uiLanguage,
                                    [this](const QString &value) { _session.setUiLanguage(value); }, _content);
    _language->setObjectName(QStringLiteral("settings-language"));
    addChoiceRow(_languageLabel, _language);
    _languageLabel->setBuddy(_language);

    _themeLabel = rowLabel(QStringLiteral("settings-theme-label"), _content);
    _theme = new SettingsOptions(themeOptions(*strings), _session.themeMode,
                                 [this](const QString &value) { _session.setThemeMode(value); }, _content);
    _theme->setObjectName(QStringLiteral("settings-theme"));
    addChoiceRow(_themeLabel, _theme);
    _themeLabel->setBuddy(_theme);

    _hotkey = new HotkeyField(_session, draft(), [this](bool busy) {
        _hotkeyBusy = busy;
        refresh();
    }, _content);
    column->addWidget(_hotkey);

    _updatesTitle = new PlainLabel(QString(), _content);
    _updatesTitle->setObjectName(QStringLiteral("settings-check-updates-title"));
    _updatesTitle->setWordWrap(true);
    _updatesSubtitle = new PlainLabel(QString(), _content);
    _updatesSubtitle->setObjectName(QStringLiteral("settings-check-updates-subtitle"));
    _updatesSubtitle->setTextStyle(12);
    _updatesSubtitle->setTone(TextTone::Muted);
    _updatesSubtitle->setWordWrap(true);
    _updates = new Switch(_content);
    _updates->setObjectName(QStringLiteral("settings-check-updates"));
    _updates->setChecked(checkUpdates());
    connect(_updates, &QAbstractButton::toggled, this, [this](bool on) { _checkUpdates = on; });
    column->addWidget(new SwitchRow(_updatesTitle, _updatesSubtitle, _updates, _content));

    column->addWidget(new Divider(_content));
    auto *links = new QHBoxLayout;
    links->setSpacing(8);
    _feedback = new Button(Button::Variant::Text, QString(), _content);
    _feedback->setObjectName(QStringLiteral("settings-feedback"));
    connect(_feedback, &QAbstractButton::clicked, this, [this] {
        if (OverlayHost *host = overlay())
            showFeedback(host, _session);
    });
    links->addWidget(_feedback);
    _storage = new Button(Button::Variant::Text, QString(), _content);
    _storage->setObjectName(QStringLiteral("settings-model-storage"));
    connect(_storage, &QAbstractButton::clicked, this, [this] {
        if (OverlayHost *host = overlay())
            showModelStorage(host, _session, _servers,
                             _options.modelStore ? std::optional<ModelStore>(_options.modelStore()) : std::nullopt);
    });
    links->addWidget(_storage);
    links->addStretch(1);
    column->addLayout(links);

    column->addWidget(new Divider(_content));
    _about = new NavigationTile(Icon::InfoOutline, QString(), _content);
    _about->setObjectName(QStringLiteral("settings-about"));
    connect(_about, &QAbstractButton::clicked, this, [this] {
        OverlayHost *host = overlay();
        if (!host)
            return;
        DesktopIntegration *desktop = &_session.desktop;
        showAbout(host, [desktop](QString url) { return desktop->openUrl(std::move(url)); }, _session.uiLanguage);
    });
    column->addWidget(_about);

    _errorLabel = new PlainLabel(QString(), _content);
    _errorLabel->setObjectName(QStringLiteral("settings-error"));
    _errorLabel->setTone(TextTone::Error);
    _errorLabel->setWordWrap(true);
    _errorLabel->setSelectable(true);
    column->addWidget(_errorLabel);
    column->addStretch(1);

    setContent(_content, kContentWidth, true);

    _cancel = addAction(Button::Variant::Text, QString());
    _cancel->setObjectName(QStringLiteral("settings-cancel"));
    connect(_cancel, &QAbstractButton::clicked, this, [this] {
        if (!_saving)
            done();
    });
    _save = addAction(Button::Variant::Filled, QString());
    _save->setObjectName(QStringLiteral("settings-save"));
    connect(_save, &QAbstractButton::clicked, this, [this] { launch(QStringLiteral("settings: save"), save()); });

    connect(this, &OverlayDialog::finished, this, &SettingsDialog::onClosed);
    _select = new Select(
        &_session, &Session::changed,
        [this] { return QVariantList{_session.uiLanguage, _session.themeMode}; }, [this] { retranslate(); }, this);
    retranslate();
    // The dialog opens on the language chosen, as a group of choices is entered.
    setInitialFocus(_language->button(_language->selected()));
}

// Registration at destruction would reach a session that may be going away with the
// window; the dialog restores the hotkey when it closes, and only then.
SettingsDialog::~SettingsDialog() = default;

AppConfig &SettingsDialog::draft()
{
    if (!_draft) {
        try {
            _draft = AppConfig::fromJson(_session.config->toJson());
        } catch (...) {
            // The live configuration does not read back; Save reports why.
            _draft = *_session.config;
        }
    }
    return *_draft;
}

bool SettingsDialog::checkUpdates()
{
    if (!_checkUpdates)
        _checkUpdates = storedCheckUpdates(_session.preferences);
    return *_checkUpdates;
}

OverlayHost *SettingsDialog::overlay() const { return OverlayHost::of(this); }

void SettingsDialog::retranslate()
{
    const auto strings = _session.strings();
    setTitle(strings->settings());
    _languageLabel->setText(strings->displayLanguage());
    _language->setSelected(_session.uiLanguage);
    _themeLabel->setText(strings->theme());
    // Each row of choices is a group named by its label.
    _language->setAccessibleName(strings->displayLanguage());
    _theme->setAccessibleName(strings->theme());
    _theme->setChoices(themeOptions(*strings), _session.themeMode);
    _hotkey->retranslate();
    _updatesTitle->setText(strings->checkForUpdates());
    _updatesSubtitle->setText(strings->appliesNextLaunch());
    // The switch shows no text: its row's title names it, the subtitle describes it.
    _updates->setAccessibleName(strings->checkForUpdates());
    _updates->setAccessibleDescription(strings->appliesNextLaunch());
    _feedback->setText(strings->sendFeedback());
    _storage->setText(strings->modelStorage());
    _about->setTitle(strings->about());
    _cancel->setText(strings->cancel());
    _save->setText(strings->save());
    refresh();
}

void SettingsDialog::refresh()
{
    _content->setEnabled(!_saving);
    _cancel->setEnabled(!_saving);
    _save->setEnabled(!_saving && !_hotkeyBusy);
    setBusy(_saving);
    const QString shown = error();
    _errorLabel->setText(shown);
    _errorLabel->setVisible(!shown.isEmpty());
}

QCoro::Task<void> SettingsDialog::save()
{
    if (_saving || _hotkeyBusy)
        co_return;
    const std::shared_ptr<AppConfig> live = _session.config;
    try {
        // 1. The draft must read back as a configuration.
        AppConfig::fromJson(draft().toJson());
        // 2.
        _saving = true;
        _failure = nullptr;
        refresh();
        AppConfig &next = draft();
        // 3. Consent withdrawn: the queued events go before anything else changes.
        if (next.sendFeedback != live->sendFeedback && !next.sendFeedback) {
            live->sendFeedback = false;
            _session.feedback.consentChanged();
            co_await _life.guard(_session.feedback.pendingWrites());
        }
        // 4.
        _session.endRun(QStringLiteral("settings"));
        // 5.
        co_await _life.guard(_servers.stop());
        // 6.
        co_await _life.guard(_session.storage.saveConfig(draft(), kSettingsWriter));
        // 7.
        if (checkUpdates() != storedCheckUpdates(_session.preferences)) {
            Json &preferences = _session.preferences;
            const auto found = preferences.find("updates.enabled");
            const std::optional<Json> before = found != preferences.end() ? std::optional<Json>(*found) : std::nullopt;
            preferences["updates.enabled"] = checkUpdates();
            try {
                co_await _life.guard(_session.storage.writePrefs(preferences, kSettingsWriter));
            } catch (const ObjectGone &) {
                throw;
            } catch (...) {
                // Left in the map, the value would count as stored and a later Save
                // would skip the write that failed.
                if (before)
                    preferences["updates.enabled"] = *before;
                else
                    preferences.erase("updates.enabled");
                throw;
            }
        }
        // 8. The live configuration is shared with the servers; these fields, in order.
        const AppConfig &saved = draft();
        const bool consentGiven = !live->sendFeedback && saved.sendFeedback;
        live->llamaServer = saved.llamaServer;
        live->autoRunMs = saved.autoRunMs;
        live->gpuLayers = saved.gpuLayers;
        live->lanes = saved.lanes;
        live->record = saved.record;
        live->sendFeedback = saved.sendFeedback;
        if (consentGiven) {
            _session.feedback.consentChanged();
            co_await _life.guard(_session.feedback.pendingWrites());
        }
        live->blind = draft().blind;
        live->autoStartServers = draft().autoStartServers;
        live->hotkey = draft().hotkey;
        // 9. Every server restarts; the results area shows their statuses meanwhile.
        _session.lanes.clear();
        _servers.clearStatuses();
        _session.notify();
        _servers.start();
        // 10.
        if (_shown)
            done(true);
    } catch (const ObjectGone &) {
        throw;
    } catch (...) {
        // Steps already done stay done: the servers stay stopped until a Save succeeds.
        if (_shown) {
            _failure = std::current_exception();
            _saving = false;
            refresh();
        }
    }
}

QString SettingsDialog::error() const
{
    return _failure ? shownFailure(_failure, *_session.strings()) : QString();
}

void SettingsDialog::restoreHotkey()
{
    if (_hotkeyRestored)
        return;
    _hotkeyRestored = true;
    launch(QStringLiteral("settings: restore hotkey"),
           registerLiveHotkey(QPointer<Session>(&_session), _session.config->hotkey));
}

void SettingsDialog::onClosed()
{
    _shown = false;
    _hotkey->detach();
    restoreHotkey();
    // A Save that failed and was then left is not written at quit: the retry keeps what the
    // user last asked to keep. After a Save that worked nothing of it is left to withdraw.
    if (!_saving) {
        _session.storage.withdrawFailedWrite(_session.storage.configFile(), kSettingsWriter);
        _session.storage.withdrawFailedWrite(_session.storage.preferencesFile(), kSettingsWriter);
    }
}

Completion<QVariant> showSettings(OverlayHost *overlay, Session &session, Servers &servers,
                                  SettingsDialogOptions options)
{
    return overlay->showDialog(new SettingsDialog(session, servers, std::move(options)));
}

} // namespace inkfold
