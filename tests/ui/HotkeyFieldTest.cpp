// The hotkey field inside the settings dialog: what recording makes of each key, what the
// host's answer does to the draft, and which keys leave the field.
#include "app/core/Hotkey.h"
#include "app/support/Launch.h"
#include "app/ui/HotkeyField.h"
#include "app/ui/RootLocale.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/widgets/PlainText.h"
#include "tests/ui/SessionWindow.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// Builds the JSON hotkey record that drafts and registrations are compared with, one field per
// argument. The rows pair each call with the label they expect; for example, the Ctrl+Alt+Space
// row pairs with hotkeyMap(49, 32, true, true, false, false).
Json hotkeyMap(int keyCode, int virtualKey, bool control, bool option, bool command, bool shift)
{
    Json map = Json::object();
    map["keyCode"] = keyCode;
    map["virtualKey"] = virtualKey;
    map["control"] = control;
    map["option"] = option;
    map["command"] = command;
    map["shift"] = shift;
    return map;
}

// A single key as a test row describes it. autoRepeat marks the event as a held-key repeat, which
// the rows expect recording to ignore.
struct Key
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool autoRepeat = false;
};

// A fixture on SessionWindowTest that opens the settings dialog and drives its hotkey field
// through the field's button, which receives every key event.
class Hotkey : public SessionWindowTest
{
protected:
    SettingsDialog *dialog = nullptr;
    HotkeyField *field = nullptr;
    QAbstractButton *button = nullptr;

    // Each call opens a new window and dialog and caches pointers into them. Table-driven tests
    // therefore dismiss the dialog and reset root before calling it again.
    void open()
    {
        openWindow();
        showSettings(overlay(), *session, *servers);
        dialog = top<SettingsDialog>();
        ASSERT_NE(dialog, nullptr);
        field = dialog->hotkeyField();
        button = field->findChild<QAbstractButton *>(QStringLiteral("hotkey-button"));
        ASSERT_NE(button, nullptr);
        settle();
    }

    // Recording starts from a mouse click on the button. settle() lets the click take effect
    // before recording() is checked.
    void record()
    {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        ASSERT_TRUE(field->recording());
    }

    // A key as the keyboard sends it to the focused button: press, then release.
    void press(const Key &k)
    {
        // Both events go straight to the button with sendEvent, not through the focus chain, and
        // they carry no text.
        QKeyEvent down(QEvent::KeyPress, k.key, k.modifiers, QString(), k.autoRepeat);
        QApplication::sendEvent(button, &down);
        QKeyEvent up(QEvent::KeyRelease, k.key, k.modifiers, QString(), k.autoRepeat);
        QApplication::sendEvent(button, &up);
        settle();
    }

    // Returns the label's text only while the label is visible within the field, so hidden
    // leftover text counts as no message.
    QString messageShown() const
    {
        auto *label = field->findChild<PlainLabel *>(QStringLiteral("hotkey-message"));
        return label && label->isVisibleTo(field) ? label->text() : QString();
    }
    // The tests expect this control to be visible exactly when the draft's label differs from the
    // default's.
    bool resetShown() const { return field->findChild<QWidget *>(QStringLiteral("hotkey-reset"))->isVisibleTo(field); }
};

} // namespace

TEST_F(Hotkey, RecordingReadsEachKey)
{
    const Json defaults = HotkeyField::defaultHotkey();
    const Json ctrlAltSpace = hotkeyMap(49, 32, true, true, false, false);
    struct Row
    {
        const char *name;
        bool hostAccepts;
        std::vector<Key> keys;
        QString button;  // what the button reads afterwards
        QString message; // empty: none
        bool error;
        bool recording;
        Json draft;      // the draft's hotkey afterwards
        std::vector<Json> sent; // registrations the keys caused
    };
    // sent lists registrations in order. A refused shortcut therefore shows both the attempt and
    // the default being registered again.
    const std::vector<Row> rows = {
        {"W alone asks for a modifier", true, {{Qt::Key_W}}, "Press the shortcut…",
         "Add a modifier such as Alt or Ctrl", true, true, defaults, {}},
        {"Shift alone does nothing", true, {{Qt::Key_Shift, Qt::ShiftModifier}}, "Press the shortcut…", "", false,
         true, defaults, {}},
        {"Ctrl+Alt+Space is set", true, {{Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier}}, "Ctrl+Alt+Space",
         "Shortcut set", false, false, ctrlAltSpace, {ctrlAltSpace}},
        {"a refused shortcut puts the old one back", false,
         {{Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier}}, "Alt+Shift+W", "Another program is using that shortcut",
         true, false, defaults, {ctrlAltSpace, defaults}},
        {"Shift counts as a modifier", true, {{Qt::Key_W, Qt::ShiftModifier}}, "Shift+W", "Shortcut set", false, false,
         hotkeyMap(13, 87, false, false, false, true), {hotkeyMap(13, 87, false, false, false, true)}},
        {"Shift+1 arrives as ! and records the digit", true, {{Qt::Key_Exclam, Qt::ShiftModifier | Qt::MetaModifier}},
         "Super+Shift+1", "Shortcut set", false, false, hotkeyMap(18, 49, false, false, true, true),
         {hotkeyMap(18, 49, false, false, true, true)}},
        {"a keypad digit is no hotkey key", true, {{Qt::Key_5, Qt::AltModifier | Qt::KeypadModifier}},
         "Press the shortcut…", "", false, true, defaults, {}},
        {"Escape stops recording and clears the message", true, {{Qt::Key_W}, {Qt::Key_Escape}}, "Alt+Shift+W", "", false,
         false, defaults, {}},
        {"a repeated key does nothing", true, {{Qt::Key_W, Qt::AltModifier, true}}, "Press the shortcut…", "", false,
         true, defaults, {}},
        {"Tab stays in the field", true, {{Qt::Key_Tab}}, "Press the shortcut…", "", false, true, defaults, {}},
    };
    // Each row opens its own dialog and resets root afterwards, so no draft or recording state
    // carries over to the next row.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // This is set before open() so that the fake host answers this row's registration as the
        // row expects.
        host.hotkeyRegistrationSucceeds = row.hostAccepts;
        open();
        // Registrations made while opening are counted here. Only those after this count are
        // compared with row.sent.
        const std::size_t before = registrations().size();
        record();
        for (const Key &k : row.keys)
            press(k);
        // drain() lets the host's answer arrive, so the button, message and draft reflect it.
        drain();
        EXPECT_EQ(button->text(), row.button);
        EXPECT_EQ(messageShown(), row.message);
        EXPECT_EQ(field->hasError(), row.error);
        EXPECT_EQ(field->recording(), row.recording);
        EXPECT_EQ(dialog->draft().hotkey, row.draft);
        const std::vector<Json> sent = registrations();
        EXPECT_EQ(std::vector<Json>(sent.begin() + std::ptrdiff_t(before), sent.end()), row.sent);
        // The reset control's visibility is compared by label, so it follows whether the draft
        // names keys other than the default.
        EXPECT_EQ(resetShown(), hotkeyLabel(row.draft) != hotkeyLabel(defaults));
        // Whatever keys a row sends, Escape and Tab included, the dialog must stay open, focus
        // must stay on the button and nothing may be left saving.
        EXPECT_EQ(overlay()->top(), dialog) << "no key closed the dialog";
        EXPECT_EQ(QApplication::focusWidget(), button) << "no key moved the focus";
        EXPECT_FALSE(field->saving());
        EXPECT_TRUE(dialog->findChild<QAbstractButton *>(QStringLiteral("settings-save"))->isEnabled());
        // Dismissing the dialog and resetting root tears everything down, so the next row's open()
        // starts clean.
        overlay()->dismissTop();
        drain();
        root.reset();
    }
}

TEST_F(Hotkey, EscapeClosesTheDialogOnlyWhenNotRecording)
{
    open();
    record();
    // Escape held down: one press, repeats (each a release and a press), one release.
    auto send = [this](QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(type, Qt::Key_Escape, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(button, &event);
        settle();
    };
    // This press stops recording. The repeats and the release after it belong to the same physical
    // press and must not close the dialog.
    send(QEvent::KeyPress, false);
    EXPECT_FALSE(field->recording());
    for (int i = 0; i < 3; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
    EXPECT_EQ(overlay()->top(), dialog) << "the Escape that stopped recording closes nothing";
    // press() sends a new, non-repeated press and release, which the field, no longer recording,
    // treats as a plain Escape.
    press({Qt::Key_Escape});
    EXPECT_EQ(overlay()->layerCount(), 0) << "a new Escape closes like Cancel";
}

TEST_F(Hotkey, ResetRegistersTheDefaultAndSaveWaitsForTheHost)
{
    // A stored hotkey that differs from the default makes the reset control visible as soon as the
    // dialog opens.
    config->hotkey = hotkeyMap(49, 32, true, true, false, false);
    open();
    ASSERT_TRUE(resetShown());
    auto *save = dialog->findChild<QAbstractButton *>(QStringLiteral("settings-save"));
    field->findChild<QAbstractButton *>(QStringLiteral("hotkey-reset"))->click();
    // The host has not answered yet.
    EXPECT_TRUE(field->saving());
    EXPECT_TRUE(dialog->hotkeyBusy());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    // save() is started through launch while the host has not answered. The test expects it to
    // return without the dialog entering its saving state.
    launch(QStringLiteral("test: save while busy"), dialog->save());
    EXPECT_FALSE(dialog->saving()) << "Save does nothing while the field registers";
    drain();
    // After drain() the host has answered, so the draft holds the default and the last
    // registration is the default map.
    EXPECT_EQ(dialog->draft().hotkey, HotkeyField::defaultHotkey());
    EXPECT_EQ(registrations().back(), HotkeyField::defaultHotkey());
    EXPECT_FALSE(resetShown());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(session->config->hotkey, hotkeyMap(49, 32, true, true, false, false)) << "the live one waits for Save";
}

TEST_F(Hotkey, AnAnswerAfterTheDialogClosedChangesNothing)
{
    open();
    record();
    // keyClick sends a press and a release to the button, and the host's answer stays queued until
    // drain().
    QTest::keyClick(button, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(field->saving()) << "the host has not answered yet";
    QPointer<SettingsDialog> closed(dialog);
    // Closing the dialog before drain() puts the host's answer after done(), which is the case
    // under test.
    dialog->done();
    drain();
    // Closed, not yet deleted: the host's yes came too late for the draft.
    ASSERT_FALSE(closed.isNull());
    EXPECT_EQ(closed->draft().hotkey, HotkeyField::defaultHotkey());
    EXPECT_TRUE(field->saving()) << "nothing more happened in the field either";
    EXPECT_EQ(field->message(), QString());
    EXPECT_EQ(session->config->hotkey, HotkeyField::defaultHotkey());
    // The host holds the last map registered, which is the restored live hotkey, not the recorded
    // Ctrl map.
    EXPECT_EQ(host.hotkey->control, false) << "the live hotkey is what the host holds";
    // The registration, then the restore of the live hotkey, in that order.
    const auto sent = registrations();
    ASSERT_GE(sent.size(), 2u);
    // The second-to-last registration is the recorded shortcut and the last restores the live
    // hotkey. The other order would leave the host holding the recorded keys.
    EXPECT_EQ(sent[sent.size() - 2], hotkeyMap(49, 32, true, true, false, false));
    EXPECT_EQ(sent.back(), session->config->hotkey);
}

// The settings row names the stored hotkey's physical keys as a Linux keyboard does, in every
// UI language: Ctrl is "control", Alt "option", Super (Qt's Meta) "command".
TEST_F(Hotkey, TheRowShowsTheStoredKeysInLinuxNames)
{
    const struct
    {
        Json map;
        const char *shown;
    } rows[] = {
        {HotkeyField::defaultHotkey(), "Alt+Shift+W"},
        {hotkeyMap(49, 32, true, true, false, false), "Ctrl+Alt+Space"},
        {hotkeyMap(18, 49, false, false, true, true), "Super+Shift+1"},
        {hotkeyMap(96, 116, true, false, false, false), "Ctrl+F5"},
    };
    make();
    // Korean is included to show that the labels stay the same whatever the UI language is.
    for (const char *language : {"en", "ko"}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(language) + " " + row.shown);
            session->uiLanguage = QString::fromLatin1(language);
            config->hotkey = row.map;
            // Each row sets the language and stored hotkey before opening, so the button reads
            // them when the dialog is built.
            open();
            EXPECT_EQ(button->text(), QString::fromUtf8(row.shown));
            overlay()->dismissTop();
            drain();
            root.reset();
        }
    }
    // Qt's texts go back to English for the tests after this one.
    QWidget scratch;
    // A dialog opened under ko can leave the root locale Korean, so it is set back to English
    // here.
    applyRootLocale(&scratch, QStringLiteral("en"));
}
