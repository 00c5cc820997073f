// The settings dialog over a real session, storage, event queue and server manager: what
// closing registers, what Save writes and restarts and in which order, and what the
// language and theme choices change at once.
#include "app/l10n/Localizations.h"
#include "app/l10n/UiLanguages.h"
#include "app/services/Ulid.h"
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/FeedbackDialog.h"
#include "app/ui/HotkeyField.h"
#include "app/ui/ModelStorage.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/SettingsOptions.h"
#include "app/ui/widgets/Spinner.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Switch.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/testkit/TestFiles.h"
#include "tests/ui/SessionWindow.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// The exact map the draft must hold after recordCtrlAltSpace, and the one Save writes to
// config.json. It is compared as a whole Json object, so every field counts.
Json ctrlAltSpace()
{
    Json map = Json::object();
    map["keyCode"] = 49;
    map["virtualKey"] = 32;
    map["control"] = true;
    map["option"] = true;
    map["command"] = false;
    map["shift"] = false;
    return map;
}

// Shows one settings dialog at a time over the window and keeps the dialog pointer and its closing
// completion for the tests to poll.
class Settings : public SessionWindowTest
{
protected:
    SettingsDialog *dialog = nullptr;
    Completion<QVariant> closed;
    SettingsDialogOptions dialogOptions;

    void open()
    {
        if (!root)
            openWindow();
        // Each call replaces closed and dialog, so a test that opens again in a loop checks only
        // the newest dialog.
        closed = showSettings(overlay(), *session, *servers, dialogOptions);
        dialog = top<SettingsDialog>();
        ASSERT_NE(dialog, nullptr);
        settle();
    }

    template<typename T = QWidget>
    T *find(const char *name) const
    {
        return dialog->findChild<T *>(QString::fromLatin1(name));
    }

    void press(const char *name) { click(dialog, QString::fromLatin1(name)); }

    // Presses Save and waits until the dialog closed or its error shows.
    void save()
    {
        press("settings-save");
        // A Save ends either by closing or by showing an error, so the wait covers both. If
        // neither happens within spinUntil's limit, the test stops here.
        ASSERT_TRUE(spinUntil([&] { return closed.isCompleted() || !dialog->error().isEmpty(); }));
        settle();
    }

    // Records Ctrl+Alt+Space through the hotkey field and waits for the host.
    void recordCtrlAltSpace()
    {
        auto *button = dialog->hotkeyField()->findChild<QAbstractButton *>(QStringLiteral("hotkey-button"));
        QTest::mouseClick(button, Qt::LeftButton);
        // The button is clicked first so it is recording when the keys arrive. drain then waits
        // for the host's answer to the registration.
        QTest::keyClick(button, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
        drain();
        ASSERT_EQ(dialog->draft().hotkey, ctrlAltSpace());
    }

    Json configFile() const { return parseJson(readAll(session->storage.configFile())); }
    Json preferencesFile() const { return parseJson(readAll(session->storage.preferencesFile())); }
    int queueFiles() const
    {
        // Counts only the files in the feedback queue folder, so one submitted item gives 1.
        return int(QDir(session->feedback.queueDir()).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
    }
    bool serversRunning() const
    {
        return std::any_of(processes.begin(), processes.end(), [](const auto &p) { return p->running(); });
    }
};

} // namespace

TEST_F(Settings, ClosingRegistersTheLiveHotkeyOnceAndDestructionNothing)
{
    // Cancel registers the live hotkey with the host once. Destroying the closed dialog must add
    // nothing, and a dialog dropped with its window without closing registers nothing.
    open();
    const std::size_t before = registrations().size();
    press("settings-cancel");
    drain();
    EXPECT_TRUE(closed.isCompleted());
    ASSERT_EQ(registrations().size(), before + 1);
    EXPECT_EQ(registrations().back(), session->config->hotkey);
    EXPECT_TRUE(dialog->hotkeyRestored());
    // Runs the pending deferred deletions now, so the closed dialog is destroyed before the count
    // is checked again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drain();
    EXPECT_EQ(registrations().size(), before + 1) << "nothing more when the closed dialog goes";

    // A dialog that goes with its window, never closed, registers nothing.
    open();
    root.reset();
    drain();
    EXPECT_EQ(registrations().size(), before + 1);
}

TEST_F(Settings, ALiveHotkeyTheHostRefusesOnCloseShowsInTheStatusLine)
{
    // With the host refusing every registration, closing the dialog puts the failure into the
    // session's status line.
    host.hotkeyRegistrationSucceeds = false;
    open();
    dialog->done();
    drain();
    EXPECT_EQ(session->status, QStringLiteral("Global shortcut is unavailable; choose another shortcut in Settings."));
}

TEST_F(Settings, ANewShortcutThenCancelLeavesTheFileAndPutsTheOldOneBack)
{
    make();
    // Writing the config first gives the file bytes that Cancel must leave as they are.
    runUntilDone(session->storage.saveConfig(*config));
    const QByteArray before = readAll(session->storage.configFile());
    open();
    recordCtrlAltSpace();
    // Recording registers the new shortcut with the host before any Save, which is why Cancel has
    // to put the default back. The default has shift where the new one has control.
    EXPECT_TRUE(host.hotkey->control) << "registered at once";
    press("settings-cancel");
    drain();
    EXPECT_EQ(readAll(session->storage.configFile()), before);
    EXPECT_EQ(session->config->hotkey, HotkeyField::defaultHotkey());
    EXPECT_EQ(registrations().back(), HotkeyField::defaultHotkey());
    ASSERT_TRUE(host.hotkey);
    EXPECT_FALSE(host.hotkey->control);
    EXPECT_TRUE(host.hotkey->shift) << "the host holds the old shortcut again";
}

TEST_F(Settings, SaveWithoutChangesWritesStopsAndRestartsEverything)
{
    make();
    startServers();
    // Both lanes started once, so starts is 2, and the restart must bring it to 4.
    ASSERT_EQ(starts, 2);
    session->input = QStringLiteral("hello there");
    // A run in progress at Save is cancelled: its error becomes cancelled, shown as Stopped., and
    // the session's lanes are cleared.
    startRun();
    settle();
    ASSERT_TRUE(session->isRunning());
    const LanePtr running = session->lanes.front();
    open();
    save();
    awaitRun();

    ASSERT_TRUE(closed.isCompleted());
    EXPECT_EQ(runUntilDone(awaitCompletion(closed)), QVariant(true)) << "closed by Save";
    EXPECT_EQ(configFile(), config->toJson()) << "written, the same as before";
    EXPECT_EQ(running->generation.error, QStringLiteral("cancelled"));
    EXPECT_EQ(session->errorText(running->generation.error.value_or(QString())), QStringLiteral("Stopped."));
    EXPECT_TRUE(session->lanes.empty());
    EXPECT_EQ(processes[0]->terms + processes[1]->terms, 2) << "both servers stopped";
    EXPECT_TRUE(spinUntil([&] { return starts == 4; })) << "and started again";
    EXPECT_TRUE(spinUntil([&] {
        return servers->status(QStringLiteral("alpha")) == laneStatus(ServerState::ready)
            && servers->status(QStringLiteral("beta")) == laneStatus(ServerState::ready);
    }));
    EXPECT_EQ(registrations().back(), config->hotkey) << "the saved hotkey registered once more";
}

TEST_F(Settings, TheReleaseCheckIsStoredOnlyBySave)
{
    make();
    const struct
    {
        const char *name;
        bool switchBefore; // what the dialog shows when it opens
        bool stored;       // what Save leaves in preferences.json
    } rows[] = {
        {"on by default, turned off", true, false},
        {"off, turned on again", false, true},
    };
    // The rows share one session, so the second starts from what the first stored: on by default,
    // off after the first Save, then on again.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        open();
        auto *toggle = find<Switch>("settings-check-updates");
        EXPECT_EQ(toggle->isChecked(), row.switchBefore);
        // A click on the row's title flips the switch as well.
        QTest::mouseClick(find("settings-check-updates-title"), Qt::LeftButton);
        EXPECT_EQ(toggle->isChecked(), !row.switchBefore);
        EXPECT_EQ(dialog->checkUpdates(), !row.switchBefore);
        save();
        ASSERT_TRUE(closed.isCompleted()) << dialog->error().toStdString();
        EXPECT_EQ(preferencesFile()["updates.enabled"], Json(row.stored));
        EXPECT_EQ(session->preferences["updates.enabled"], Json(row.stored));
    }

    // Turned and turned back: nothing to store.
    const QByteArray stored = readAll(session->storage.preferencesFile());
    open();
    find<Switch>("settings-check-updates")->click();
    find<Switch>("settings-check-updates")->click();
    save();
    EXPECT_EQ(readAll(session->storage.preferencesFile()), stored);
}

TEST_F(Settings, WithdrawnConsentDeletesTheQueueBeforeAnythingElse)
{
    // Consent is on at first, so the item is queued on disk; pendingWrites waits until it is
    // there.
    config->sendFeedback = true;
    make();
    Json payload = Json::object();
    payload["text"] = "kept until consent goes";
    ASSERT_TRUE(runUntilDone(session->feedback.submit(QStringLiteral("feedback"), payload, newUlid())));
    runUntilDone(session->feedback.pendingWrites());
    ASSERT_EQ(queueFiles(), 1);
    runUntilDone(session->storage.saveConfig(*config));
    const QByteArray configBefore = readAll(session->storage.configFile());
    startServers();

    std::optional<int> queueAtStop;
    std::optional<QByteArray> configAtStop;
    // Runs at the first terminate of any server and records the queue size and the config bytes at
    // that moment. This shows the queue was already deleted and config.json not yet written when
    // the stop began.
    onTerminate = [&] {
        if (!queueAtStop) {
            queueAtStop = queueFiles();
            configAtStop = readAll(session->storage.configFile());
        }
    };
    open();
    dialog->draft().sendFeedback = false;
    save();
    ASSERT_TRUE(closed.isCompleted()) << dialog->error().toStdString();
    EXPECT_EQ(queueAtStop, 0) << "the queue was gone when the servers stopped";
    EXPECT_EQ(configAtStop, configBefore) << "config.json changed only after the servers stopped";
    EXPECT_EQ(configFile()["send_feedback"], Json(false));
    EXPECT_FALSE(session->config->sendFeedback);
}

TEST_F(Settings, GivenConsentStartsPostingTheQueue)
{
    TestHttpServer ingest;
    // The first request gets 503, so the item stays queued with a retry scheduled; every later
    // request gets 200.
    ingest.enqueue(ScriptedResponse::text("busy", 503));
    ingest.setHandler([](const RecordedRequest &) { return ScriptedResponse::json("{}", 200); });
    options.feedback.ingestUrl = ingest.url(QString()).toString();
    options.feedback.requireHttps = false;
    options.feedback.retryBase = 1h; // no retry of its own during the test
    config->sendFeedback = false;
    make();
    Json payload = Json::object();
    payload["text"] = "posted once consent comes";
    ASSERT_TRUE(runUntilDone(session->feedback.submit(QStringLiteral("feedback"), payload, newUlid())));
    ASSERT_TRUE(ingest.waitForRequests(1));
    ASSERT_TRUE(spinUntil([&] { return session->feedback.retryScheduled(); }));

    open();
    dialog->draft().sendFeedback = true;
    save();
    ASSERT_TRUE(closed.isCompleted()) << dialog->error().toStdString();
    // A second request after Save shows that turning consent on flushed the queue without waiting
    // for the hour-long retry.
    EXPECT_TRUE(ingest.waitForRequests(2)) << "consent started a flush";
    EXPECT_TRUE(spinUntil([&] { return session->feedback.queuedIds().isEmpty(); }));
    EXPECT_TRUE(session->config->sendFeedback);
    EXPECT_EQ(configFile()["send_feedback"], Json(true));
}

TEST_F(Settings, AFailedWriteKeepsTheDialogWithItsErrorAndTheServersStopped)
{
    make();
    startServers();
    // A folder where config.json belongs: the atomic rename over it fails.
    ASSERT_TRUE(QDir().mkpath(session->storage.configFile()));
    open();
    // A new hotkey gives Save something to write.
    recordCtrlAltSpace();
    save();
    EXPECT_FALSE(closed.isCompleted());
    EXPECT_FALSE(dialog->error().isEmpty());
    auto *error = find<PlainLabel>("settings-error");
    EXPECT_TRUE(error->isVisibleTo(dialog));
    EXPECT_EQ(error->text(), dialog->error());
    // After the failure the dialog is idle again: not saving, spinner hidden and Save enabled, so
    // the user can try again.
    EXPECT_FALSE(dialog->saving());
    EXPECT_FALSE(dialog->busySpinner()->isVisible()) << "the work is over";
    EXPECT_TRUE(find<QAbstractButton>("settings-save")->isEnabled());
    // The servers were stopped before the failed write and are not restarted, so starts stays at
    // 2.
    EXPECT_FALSE(serversRunning()) << "the servers stay stopped";
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(session->config->hotkey, HotkeyField::defaultHotkey()) << "the live configuration is unchanged";

    ASSERT_TRUE(QDir(session->storage.configFile()).removeRecursively());
    // With the folder gone, the same dialog saves again. The new hotkey is written and made live,
    // and the servers restart, bringing starts to 4.
    save();
    ASSERT_TRUE(closed.isCompleted()) << dialog->error().toStdString();
    EXPECT_EQ(configFile()["hotkey"], ctrlAltSpace());
    EXPECT_EQ(session->config->hotkey, ctrlAltSpace());
    EXPECT_TRUE(spinUntil([&] { return starts == 4; }));
    drain();
    EXPECT_EQ(registrations().back(), ctrlAltSpace()) << "the new live hotkey after closing";
}

TEST_F(Settings, ARefusedReleaseCheckWriteIsMadeByTheNextSave)
{
    make();
    // A folder at the preferences path makes only the preferences write fail.
    ASSERT_TRUE(QDir().mkpath(session->storage.preferencesFile()));
    open();
    find<Switch>("settings-check-updates")->click();
    save();
    EXPECT_FALSE(closed.isCompleted());
    EXPECT_FALSE(dialog->error().isEmpty());
    EXPECT_FALSE(session->preferences.contains("updates.enabled")) << "nothing counts as stored";

    ASSERT_TRUE(QDir(session->storage.preferencesFile()).removeRecursively());
    save();
    ASSERT_TRUE(closed.isCompleted()) << dialog->error().toStdString();
    // The second Save writes the off value the switch still holds.
    EXPECT_EQ(preferencesFile()["updates.enabled"], Json(false));
}

// Quit retries the last failed write. A Save that failed and that the user then cancelled
// is not what they asked to keep: neither its config.json nor its preferences are written
// at quit. Left open, the dialog's failed Save is still written then.
TEST_F(Settings, AFailedSaveThatWasCancelledIsNotWrittenAtQuit)
{
    const struct
    {
        const char *name;
        bool configFails; // else config.json is written and the preferences write fails
        bool cancel;
    } cases[] = {
        {"config.json, cancelled", true, true},
        {"preferences, cancelled", false, true},
        {"config.json, left open", true, false},
    };
    make();
    // Preferences are written once so that file has bytes to put back after each case.
    runUntilDone(session->storage.writePrefs(session->preferences), 2s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        const QString blocked = c.configFails ? session->storage.configFile() : session->storage.preferencesFile();
        const QByteArray before = readAll(blocked);
        // The file is replaced by a folder with content inside, so the write's rename onto that
        // path fails.
        QFile::remove(blocked);
        ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside"))); // the rename cannot replace it
        // The machine id marks which case wrote: the name before the comma, with dots removed. So
        // config.json becomes configjson, the value the left-open case expects in config.json
        // after the pending write.
        dialog->draft().machineId = QString::fromLatin1(c.name).section(QLatin1Char(','), 0, 0).remove(QLatin1Char('.'));
        find<Switch>("settings-check-updates")->click(); // stored as off only by a Save that works
        save();
        ASSERT_FALSE(closed.isCompleted());
        ASSERT_FALSE(dialog->error().isEmpty());
        if (c.cancel) {
            press("settings-cancel");
            ASSERT_TRUE(spinUntil([&] { return closed.isCompleted(); }));
        }
        // With the obstacle gone and the earlier bytes back, pendingWrites waits for any write
        // still due, so a retried Save would land before the checks.
        ASSERT_TRUE(QDir(blocked).removeRecursively());
        if (before != "<missing>")
            writePlain(blocked, before);

        runUntilDone(session->storage.pendingWrites(), 2s);
        if (c.cancel) {
            EXPECT_EQ(readAll(blocked), before);
        } else {
            EXPECT_EQ(configFile()["machine_id"], "configjson");
        }
        // The release-check choice is stored only by a Save that succeeded, which none of these
        // did, even when the retried config write lands.
        EXPECT_FALSE(preferencesFile().contains("updates.enabled"));
    }
}

TEST_F(Settings, AnInvalidDraftIsRefusedWithItsFormatError)
{
    open();
    // No lanes fails validation, so Save stops there: no file is written and no server starts.
    dialog->draft().lanes.clear();
    save();
    EXPECT_FALSE(closed.isCompleted());
    EXPECT_EQ(dialog->error(), QStringLiteral("Use 1–26 models with distinct tags and ports"));
    EXPECT_FALSE(dialog->saving());
    EXPECT_FALSE(QFile::exists(session->storage.configFile())) << "nothing written";
    EXPECT_EQ(starts, 0);
}

TEST_F(Settings, WhileSavingNothingClosesOrChangesTheDialog)
{
    make();
    startServers();
    for (const auto &process : processes)
        process->ignoreTerm = true; // the stop waits out its grace period
    open();
    // Pressing Save without waiting leaves the dialog mid-save, held there by the ignored terms
    // until the 200 ms grace passes.
    press("settings-save");
    ASSERT_TRUE(dialog->saving());
    EXPECT_FALSE(find<QAbstractButton>("settings-save")->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>("settings-cancel")->isEnabled());
    EXPECT_FALSE(dialog->scrollArea()->widget()->isEnabled()) << "the content takes no input";
    QWidget *scrim = dialog->parentWidget();
    // A click on the scrim's corner, Escape and a direct dismiss are all refused while saving, and
    // the dialog stays on top.
    QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClick(scrim, Qt::Key_Escape);
    EXPECT_FALSE(overlay()->dismissTop());
    EXPECT_EQ(overlay()->top(), dialog);
    ASSERT_TRUE(spinUntil([&] { return closed.isCompleted(); })) << "Save closes it itself";
}

TEST_F(Settings, ASpinnerShowsWhileSaveWaitsForTheServers)
{
    make();
    startServers();
    for (const auto &process : processes)
        process->ignoreTerm = true; // the stop waits out its grace period
    open();
    // The spinner shows only between pressing Save and the end of its work.
    QWidget *spinner = dialog->busySpinner();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isVisible()) << "no sign of work before Save";
    press("settings-save");
    ASSERT_TRUE(dialog->saving());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isEnabled()) << "the spinner stands outside the disabled content";
    ASSERT_TRUE(spinUntil([&] { return closed.isCompleted(); }));
}

TEST_F(Settings, DarkStaysDarkAfterCancel)
{
    open();
    // The theme applies to the session and window as soon as it is chosen, Cancel does not undo
    // it, and the preference is written without Save.
    click(find("settings-theme"), QStringLiteral("option-dark"));
    EXPECT_EQ(session->themeMode, QStringLiteral("dark"));
    EXPECT_EQ(root->brightness(), Brightness::Dark) << "at once";
    EXPECT_TRUE(find<SettingsOptions>("settings-theme")->button(QStringLiteral("dark"))->isChecked());
    press("settings-cancel");
    drain();
    EXPECT_EQ(session->themeMode, QStringLiteral("dark"));
    EXPECT_EQ(root->brightness(), Brightness::Dark);
    runUntilDone(session->storage.pendingWrites());
    EXPECT_EQ(preferencesFile()["theme_mode"], Json("dark"));
}

TEST_F(Settings, KoreanChangesTheTextsOfTheSameWidgets)
{
    open();
    const QList<QWidget *> widgets = {find("hotkey-button"), find("settings-save"), find("settings-cancel"),
                                      find("settings-check-updates"), find("settings-about"),
                                      find<SettingsOptions>("settings-theme")->button(QStringLiteral("system"))};
    for (QWidget *w : widgets)
        ASSERT_NE(w, nullptr);
    // A QPointer becomes null when its widget is deleted, so equal pointers afterwards show the
    // widgets were given new texts, not rebuilt.
    QList<QPointer<QWidget>> watched;
    for (QWidget *w : widgets)
        watched << w;
    // Choosing Korean takes effect at once, and the dialog stays on top with its texts from the
    // Korean catalogue.
    click(find("settings-language"), QStringLiteral("option-ko"));
    EXPECT_EQ(session->uiLanguage, QStringLiteral("ko"));
    const auto ko = localizationsFor(QStringLiteral("ko"));
    EXPECT_EQ(overlay()->top(), dialog);
    EXPECT_EQ(find<QLabel>("dialog-title")->text(), ko->settings());
    EXPECT_EQ(find<QAbstractButton>("settings-save")->text(), ko->save());
    EXPECT_EQ(find<QLabel>("settings-language-label")->text(), ko->displayLanguage());
    EXPECT_EQ(find<QLabel>("hotkey-label")->text(), ko->globalShortcut());
    EXPECT_EQ(find<SettingsOptions>("settings-theme")->button(QStringLiteral("dark"))->text(), ko->themeDark());
    EXPECT_TRUE(find<SettingsOptions>("settings-language")->button(QStringLiteral("ko"))->isChecked());
    for (int i = 0; i < widgets.size(); ++i)
        EXPECT_EQ(watched[i].data(), widgets[i]) << "kept: " << i;
    press("settings-cancel");
    EXPECT_EQ(session->uiLanguage, QStringLiteral("ko")) << "not undone by Cancel";
}

// The dialog opens on the language chosen, not on the first of the row, whichever it is
// and however often it opens; Cancel puts the focus back where it was.
TEST_F(Settings, OpensWithTheFocusOnTheChosenLanguage)
{
    // The window is kept across iterations, so only the first one opens it, and each later dialog
    // differs only in the chosen language.
    for (const QString &language : {QStringLiteral("ko"), QStringLiteral("de"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        if (!root)
            openWindow();
        session->setUiLanguage(language);
        settle();
        // The focused widget before opening, to compare after Cancel; when nothing had focus, that
        // check is skipped.
        QWidget *before = QApplication::focusWidget();
        open();
        QAbstractButton *chosen = find<SettingsOptions>("settings-language")->button(language);
        ASSERT_NE(chosen, nullptr);
        EXPECT_TRUE(chosen->isChecked());
        EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == chosen; }))
            << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
        press("settings-cancel");
        ASSERT_TRUE(spinUntil([&] { return closed.isCompleted(); }));
        settle();
        if (before)
            EXPECT_EQ(QApplication::focusWidget(), before);
    }
}

TEST_F(Settings, DisplayLanguagesPutTheSystemLanguageSecond)
{
    const struct
    {
        const char *locale;
        const char *second;
    } rows[] = {{"ko_KR", "ko"}, {"zh_TW", "zh-Hant"}, {"de_DE", "de"}, {"en_US", nullptr}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.locale);
        // The locale the dialog takes as the system one is set before each open.
        dialogOptions.systemLocale = QString::fromLatin1(row.locale);
        open();
        QLayout *layout = find("settings-language")->layout();
        QStringList shown;
        for (int i = 0; i < layout->count(); ++i)
            shown << layout->itemAt(i)->widget()->objectName();
        QStringList expected;
        // The expected order comes from uiLanguageChoices for the tag made from that locale, one
        // option per choice named option- plus its code. English stays first and the system
        // language comes second; an English locale adds nothing.
        for (const auto &[code, name] : uiLanguageChoices(SettingsDialog::systemLanguageTag(dialogOptions.systemLocale)))
            expected << QStringLiteral("option-") + code;
        EXPECT_EQ(shown, expected);
        ASSERT_EQ(shown.size(), 9);
        EXPECT_EQ(shown[0], QStringLiteral("option-en"));
        if (row.second)
            EXPECT_EQ(shown[1], QStringLiteral("option-") + QString::fromLatin1(row.second));
        // Closing before the next row keeps a single settings layer on the overlay.
        dialog->done();
        drain();
    }
    // The tag replaces the underscore with a hyphen: ko_KR gives ko-KR.
    EXPECT_EQ(SettingsDialog::systemLanguageTag(QStringLiteral("ko_KR")), QStringLiteral("ko-KR"));
}

TEST_F(Settings, RowsStandInOrderInTheirColumns)
{
    open();
    QScrollArea *scroll = dialog->scrollArea();
    EXPECT_EQ(scroll->widget()->width(), SettingsDialog::kContentWidth);
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    for (const char *label : {"settings-language-label", "settings-theme-label", "hotkey-label"})
        EXPECT_EQ(find(label)->width(), SettingsDialog::kLabelWidth) << label;
    EXPECT_EQ(find("settings-language")->x(), find("hotkey-button")->x()) << "options and shortcut start in one column";
    EXPECT_GT(find("settings-language")->x(), SettingsDialog::kLabelWidth);

    // A negative auto-run time fails validation, so the error row becomes visible and its place at
    // the bottom can be checked.
    dialog->draft().autoRunMs = -1;
    save(); // an error to show at the bottom
    ASSERT_EQ(dialog->error(), QStringLiteral("Invalid configuration"));
    const char *order[] = {"settings-language", "settings-theme", "hotkey-field", "settings-check-updates",
                           "settings-feedback", "settings-about", "settings-error"};
    QWidget *content = scroll->widget();
    int last = -1;
    // Each row's top, mapped into the content widget, must lie strictly below the row before it.
    for (const char *name : order) {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name;
        ASSERT_TRUE(w->isVisibleTo(content)) << name;
        const int y = w->mapTo(content, QPoint(0, 0)).y();
        EXPECT_GT(y, last) << name;
        last = y;
    }
    EXPECT_EQ(find("settings-model-storage")->y(), find("settings-feedback")->y()) << "side by side";
}

TEST_F(Settings, FeedbackStorageAndAboutOpenAboveTheSettings)
{
    QTemporaryDir models;
    // The storage dialog gets a store over a temporary folder, which is checked through its dir.
    dialogOptions.modelStore = [&] { return ModelStore(modelCatalogue(), models.path()); };
    open();
    press("settings-feedback");
    EXPECT_NE(top<FeedbackDialog>(), nullptr);
    // Each child dialog is dismissed before the next opens, so the About check sees exactly two
    // layers.
    overlay()->dismissTop();
    press("settings-model-storage");
    auto *storage = top<ModelStorage>();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->store().dir(), models.path());
    EXPECT_TRUE(spinUntil([&] { return storage->findChild<QWidget *>(QStringLiteral("storage-remove"))->isVisibleTo(storage); }));
    overlay()->dismissTop();
    press("settings-about");
    EXPECT_NE(top<AboutDialog>(), nullptr);
    EXPECT_EQ(overlay()->layerCount(), 2) << "the settings stay below";
    overlay()->dismissTop();
    EXPECT_EQ(overlay()->top(), dialog);
}
