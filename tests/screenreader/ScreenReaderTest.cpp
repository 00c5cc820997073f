// What a screen reader meets: every state the screenshot program draws, built in English,
// Korean and German, read through its accessibility tree. Controls are named, and named
// without key text (the keys are the description); no description repeats its name;
// exclusive choices are radio buttons with one chosen; the tone slider's value is "v:" and
// the level's description; the shortcut field is named by its label; the add menu comes
// after the language chips; no text carries a developer's type word ("HttpException:");
// and a Korean or German screen shows no English sentence of the catalogue. Every dialog and
// page is a modal dialog named by its title; one object at most has the focus, the one
// that the window's focus is in; a result is busy while its lane streams; the ends of the
// tone scale label its slider, a field's counter labels its field, and the About dialog's
// addresses are links.
#include "app/core/KeyText.h"
#include "app/l10n/Localizations.h"
#include "app/l10n/generated/MessageKeys.h"
#include "app/ui/ResultCard.h"
#include "app/ui/WritingControls.h"
#include "app/ui/widgets/OverlayDialog.h"
#include "tests/screenshots/ScreenshotRegistry.h"
#include "tests/testkit/ExpectedLeak.h"
#include "tests/testkit/QStringPrinting.h"

#include <QAccessible>
#include <QApplication>
#include <QRegularExpression>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace inkfold;
using namespace inkfold::screenshots;

namespace {

const char *const kLanguages[] = {"en", "ko", "de"};

bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Slider:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

QWidget *widgetOf(QAccessibleInterface *face) { return qobject_cast<QWidget *>(face->object()); }

QString describe(QAccessibleInterface *face)
{
    QWidget *w = widgetOf(face);
    const QString key = w && !w->objectName().isEmpty() ? w->objectName()
                        : w                            ? QString::fromLatin1(w->metaObject()->className())
                                                       : QStringLiteral("?");
    return key + QStringLiteral(" \"") + face->text(QAccessible::Name) + QLatin1Char('"');
}

// Every shown object of the tree, in the order a screen reader reads it.
void collect(QAccessibleInterface *face, std::vector<QAccessibleInterface *> &out, int depth = 0)
{
    if (!face || !face->isValid() || face->state().invisible || depth > 80)
        return;
    out.push_back(face);
    for (int i = 0; i < face->childCount(); ++i)
        collect(face->child(i), out, depth + 1);
}

// Key names as this language's screens write them, and the glyphs of macOS.
QStringList keyWords()
{
    QStringList words;
    for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier, Qt::MetaModifier})
        words << modifierText(m, false);
    words << QStringLiteral("Ctrl+") << QStringLiteral("Meta") << QStringLiteral("⌘") << QStringLiteral("⌥")
          << QStringLiteral("⇧") << QStringLiteral("⌃") << QStringLiteral("↩");
    words.removeDuplicates();
    return words;
}

// The English catalogue's sentences that a Korean or German screen must not show: plain
// texts and the constant pieces of patterns, long enough to be a sentence, and written
// differently in `language`.
QStringList englishSentences(const QString &language)
{
    const auto en = localizationsFor(QStringLiteral("en"));
    const auto other = localizationsFor(language);
    QStringList out;
    for (const MessageKey &key : messageKeys()) {
        QStringList args;
        for (int i = 0; i < key.params.size(); ++i)
            args << (key.types[i] == QLatin1String("int") ? QStringLiteral("7") : QStringLiteral("\x01"));
        const QString theirs = key.render(*other, args);
        for (const QString &piece : key.render(*en, args).split(QLatin1Char('\x01'))) {
            for (const QString &line : piece.split(QLatin1Char('\n'))) {
                const QString sentence = line.trimmed();
                if (sentence.size() >= 14 && !theirs.contains(sentence))
                    out << sentence;
            }
        }
    }
    out.removeDuplicates();
    return out;
}

// Documents (legal texts, licences) are English outside Korean by design; the reader reads
// them as documents.
bool insideDocument(QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<QTextEdit *>(w))
            return true;
    }
    return false;
}

class ScreenReader : public ::testing::TestWithParam<QString>
{
protected:
    void TearDown() override { setStateLanguage({}); }

    void read(QAccessibleInterface *root, const QString &language, const QString &state)
    {
        const auto strings = localizationsFor(language);
        static const QRegularExpression developerWord(
            QStringLiteral("\\b(?:[A-Z][a-z]+)*Exception: |\\b(?:[A-Z][a-z]+)+Error: |\\bBad state: "));
        const QStringList keys = keyWords();
        const QStringList english = language == QLatin1String("en") ? QStringList() : englishSentences(language);

        std::vector<QAccessibleInterface *> nodes;
        collect(root, nodes);
        ASSERT_GT(nodes.size(), 1u);
        std::map<QAccessibleInterface *, std::vector<QAccessibleInterface *>> radioGroups;
        std::vector<QAccessibleInterface *> focused;
        int dialogs = 0;
        int busy = 0;
        for (QAccessibleInterface *face : nodes) {
            SCOPED_TRACE(describe(face).toStdString());
            QWidget *widget = widgetOf(face);
            const QString name = face->text(QAccessible::Name);
            const QString description = face->text(QAccessible::Description);
            const QString value = face->text(QAccessible::Value);
            const QAccessible::Role role = face->role();

            for (const QString &text : {name, description, value}) {
                EXPECT_FALSE(developerWord.match(text).hasMatch()) << text.toStdString();
#ifndef Q_OS_MACOS
                // The permission that text asks for is macOS's own.
                EXPECT_FALSE(text.contains(strings->pasteBackUnavailable())) << text.toStdString();
#endif
                if (insideDocument(widget))
                    continue;
                for (const QString &sentence : english)
                    EXPECT_FALSE(text.contains(sentence)) << "English in " << language.toStdString() << ": "
                                                          << text.toStdString();
            }

            if (isControl(role)) {
                EXPECT_FALSE(name.trimmed().isEmpty()) << "a control without a name";
                EXPECT_FALSE(name.contains(QStringLiteral("  "))) << name.toStdString();
                for (const QString &word : keys)
                    EXPECT_FALSE(name.contains(word)) << "key text in the name: " << name.toStdString();
                // Our buttons; a text field's placeholder, and a Qt tool button's tooltip, are
                // Qt's descriptions of them.
                const bool ours = widget && QByteArray(widget->metaObject()->className()).startsWith("inkfold::");
                if (!description.isEmpty() && role != QAccessible::EditableText && ours)
                    EXPECT_NE(description, name) << "the description repeats the name";
            }
            if (role == QAccessible::RadioButton)
                radioGroups[face->parent()].push_back(face);
            if (face->state().focused)
                focused.push_back(face);
            if (!widget)
                continue;
            if (qobject_cast<OverlayDialog *>(widget) || qobject_cast<OverlayPage *>(widget)) {
                ++dialogs;
                expectDialog(face, widget);
            }
            if (auto *card = qobject_cast<ResultCard *>(widget)) {
                EXPECT_EQ(bool(face->state().busy), !card->lane()->done) << "busy while the lane streams";
                busy += face->state().busy ? 1 : 0;
            }
            const QString key = widget->objectName();
            if (key.startsWith(QLatin1String("option-")) || key.startsWith(QLatin1String("language-")))
                EXPECT_EQ(role, QAccessible::RadioButton) << "one of the row is chosen";
            if (key == QLatin1String("tone-slider"))
                expectToneValue(value, language);
            if (key == QLatin1String("hotkey-button"))
                expectLabelled(face, strings->globalShortcut());
            if (key == QLatin1String("add-language"))
                expectAfterTheChips(face);
            if (key == QLatin1String("tone-slider")) {
                expectLabelledBy(face, strings->toneCasual());
                expectLabelledBy(face, strings->toneFormal());
            }
            if (key == QLatin1String("field-counter"))
                expectLabelFor(face, QAccessible::EditableText);
            if (key == QLatin1String("about-website") || key == QLatin1String("about-contact")) {
                EXPECT_EQ(role, QAccessible::Link);
                ASSERT_NE(face->actionInterface(), nullptr);
                EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            }
        }
        // One object has the focus, the one the window's focus is in, as in the desktop's
        // own applications (a text field's inner area does not count twice).
        EXPECT_LE(focused.size(), 1u) << "focused: " << describeAll(focused);
        QWidget *focus = QApplication::focusWidget();
        if (focus && widgetOf(root) && widgetOf(root)->isAncestorOf(focus) && focus->isVisible()) {
            ASSERT_EQ(focused.size(), 1u) << "the focused " << focus->objectName().toStdString() << " says so";
            EXPECT_EQ(widgetOf(focused.front()), focus);
        }
        // The states that show them have them.
        if (state.contains(QLatin1String("settings")) || state.contains(QLatin1String("about"))
            || state.contains(QLatin1String("feedback")) || state.contains(QLatin1String("storage")))
            EXPECT_GT(dialogs, 0) << "no dialog in the tree";
        if (state == QLatin1String("writing-streaming"))
            EXPECT_GT(busy, 0) << "no busy result while lanes stream";
        for (const auto &[parent, radios] : radioGroups) {
            int chosen = 0;
            for (QAccessibleInterface *radio : radios)
                chosen += radio->state().checked ? 1 : 0;
            EXPECT_EQ(chosen, 1) << "radio buttons under " << describe(parent).toStdString();
        }
    }

    static std::string describeAll(const std::vector<QAccessibleInterface *> &faces)
    {
        std::string out;
        for (QAccessibleInterface *face : faces)
            out += describe(face).toStdString() + "; ";
        return out;
    }

    static void expectDialog(QAccessibleInterface *face, QWidget *widget)
    {
        EXPECT_EQ(face->role(), QAccessible::Dialog);
        EXPECT_TRUE(face->state().modal) << "a dialog is modal";
        const QString title = !widget->accessibleName().isEmpty()         ? widget->accessibleName()
                              : qobject_cast<OverlayDialog *>(widget) ? static_cast<OverlayDialog *>(widget)->title()
                                                                        : static_cast<OverlayPage *>(widget)->title();
        EXPECT_FALSE(title.trimmed().isEmpty()) << "a dialog without a title";
        EXPECT_EQ(face->text(QAccessible::Name), title) << "a dialog is named by its title";
    }

    static void expectLabelledBy(QAccessibleInterface *control, const QString &label)
    {
        bool found = false;
        for (const auto &[other, relation] : control->relations(QAccessible::Label))
            found = found || other->text(QAccessible::Name) == label;
        EXPECT_TRUE(found) << "\"" << label.toStdString() << "\" is not tied to the control";
    }

    static void expectLabelFor(QAccessibleInterface *label, QAccessible::Role role)
    {
        bool found = false;
        for (const auto &[other, relation] : label->relations(QAccessible::Labelled))
            found = found || other->role() == role;
        EXPECT_TRUE(found) << "the label is tied to no control";
    }

    static void expectToneValue(const QString &value, const QString &language)
    {
        static const QRegularExpression shape(QStringLiteral("^([1-9]): (.+)$"));
        const QRegularExpressionMatch m = shape.match(value);
        ASSERT_TRUE(m.hasMatch()) << "the tone's value: " << value.toStdString();
        const QStringList levels = toneDescriptions(QStringLiteral("ko"), language);
        EXPECT_TRUE(levels.contains(m.captured(2)) || toneDescriptions(QStringLiteral("en"), language).contains(m.captured(2)))
            << value.toStdString();
    }

    static void expectLabelled(QAccessibleInterface *field, const QString &label)
    {
        EXPECT_EQ(field->text(QAccessible::Name), label);
        bool labelled = false;
        for (const auto &[other, relation] : field->relations(QAccessible::Label))
            labelled = labelled || other->text(QAccessible::Name) == label;
        EXPECT_TRUE(labelled) << "the label is not tied to the field";
    }

    static void expectAfterTheChips(QAccessibleInterface *add)
    {
        QAccessibleInterface *row = add->parent();
        ASSERT_NE(row, nullptr);
        const int at = row->indexOfChild(add);
        int chips = 0;
        for (int i = 0; i < row->childCount(); ++i) {
            QWidget *w = widgetOf(row->child(i));
            if (w && w->objectName().startsWith(QLatin1String("language-")) && w->isVisible()) {
                ++chips;
                EXPECT_LT(i, at) << w->objectName().toStdString() << " after the add menu";
            }
        }
        EXPECT_GT(chips, 0);
    }
};

std::vector<QString> stateNames()
{
    std::vector<QString> names;
    for (const ScreenshotState &state : ScreenshotRegistry::instance().states())
        names.push_back(state.name);
    return names;
}

} // namespace

TEST_P(ScreenReader, ReadsTheStateInEachLanguage)
{
    const auto states = ScreenshotRegistry::instance().states();
    const auto state = std::find_if(states.begin(), states.end(), [](const auto &s) { return s.name == GetParam(); });
    ASSERT_NE(state, states.end());
    for (const char *code : kLanguages) {
        const QString language = QString::fromLatin1(code);
        SCOPED_TRACE(code);
        setStateLanguage(language);
        // A picture leaves work waiting for good (a save held by a server that never ends).
        test::ExpectedLeak pictures;
        ScreenshotContext context;
        QWidget *widget = state->build(context);
        ASSERT_NE(widget, nullptr);
        widget->resize(ScreenshotContext::kSize);
        widget->show();
        QApplication::setActiveWindow(widget);
        context.settle();
        read(QAccessible::queryAccessibleInterface(widget), language, GetParam());
        widget->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(States, ScreenReader, ::testing::ValuesIn(stateNames()),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             QString name = info.param;
                             name.replace(QLatin1Char('-'), QLatin1Char('_'));
                             return name.toStdString();
                         });
