#include "native/Ax.h"
#include "native/platform/EventFlags.h"
#include "native/platform/memory/MemoryDesktop.h"

#include <gtest/gtest.h>

using namespace inkfold::host;
using namespace std::chrono_literals;

namespace {

const QString kFocused = QStringLiteral("AXFocusedUIElement");

struct AxFixture : ::testing::Test
{
    MemoryDesktop world;
    Ax ax{world.desktop()};
    std::shared_ptr<MemoryApp> editor = world.addApp(501, QStringLiteral("com.example.Editor"), QStringLiteral("Editor"));

    std::shared_ptr<MemoryElement> appElement(const std::shared_ptr<MemoryApp> &app)
    {
        return world.accessibility.application(app->pid());
    }
    int readsOf(const QString &name) const
    {
        int n = 0;
        for (const auto &r : world.accessibility.reads)
            n += r.name == name ? 1 : 0;
        return n;
    }
    QStringList writtenNames() const
    {
        QStringList names;
        for (const auto &w : world.accessibility.writes)
            names << w.name;
        return names;
    }
};

// --- focusedElement ---

struct FocusCase
{
    const char *name;
    // How the editor's application element answers "AXFocusedUIElement".
    std::function<void(MemoryElement &app, const AxValue &field)> script;
    bool expectField;
    int reads;
    int writes;
    int sleeps;
};

TEST_F(AxFixture, FocusedElementSearchTable)
{
    const FocusCase cases[] = {
        {"at once", [](MemoryElement &app, const AxValue &f) { app.set(kFocused, f); }, true, 1, 0, 0},
        {"after the two switches", [](MemoryElement &app, const AxValue &f) {
             app.setReader(kFocused, MemoryElement::appearsAfterSwitches(f));
         }, true, 2, 2, 1},
        {"at the 20th read", [](MemoryElement &app, const AxValue &f) {
             app.setReader(kFocused, MemoryElement::appearsAtRead(20, f));
         }, true, 20, 2, 19},
        {"at the 31st read, the last retry", [](MemoryElement &app, const AxValue &f) {
             app.setReader(kFocused, MemoryElement::appearsAtRead(31, f));
         }, true, 31, 2, 30},
        {"a read of another type counts as a failure", [](MemoryElement &app, const AxValue &f) {
             app.setReader(kFocused, [f](const MemoryElement &, int n) -> AxValue {
                 return n < 3 ? AxValue(QStringLiteral("not an element")) : f;
             });
         }, true, 3, 2, 2},
    };
    for (const FocusCase &c : cases) {
        MemoryDesktop w;
        Ax a{w.desktop()};
        auto app = w.addApp(501, QStringLiteral("com.example.Editor"), QStringLiteral("Editor"));
        w.applications.setFrontmost(app);
        auto field = MemoryDesktop::textField(QStringLiteral("AXTextField"), QStringLiteral("x"));
        c.script(*w.accessibility.application(501), AxElement(field));

        const AxElement found = a.focusedElement();

        EXPECT_EQ(sameElement(found, field), c.expectField) << c.name;
        EXPECT_EQ(int(w.accessibility.reads.size()), c.reads) << c.name;
        EXPECT_EQ(int(w.clock.sleeps.size()), c.sleeps) << c.name;
        ASSERT_EQ(int(w.accessibility.writes.size()), c.writes) << c.name;
        if (c.writes == 2) {
            // Written in this order, on the application element, true, and never set back.
            EXPECT_EQ(w.accessibility.writes[0].name, QStringLiteral("AXManualAccessibility")) << c.name;
            EXPECT_EQ(w.accessibility.writes[1].name, QStringLiteral("AXEnhancedUserInterface")) << c.name;
            for (const auto &write : w.accessibility.writes) {
                EXPECT_TRUE(sameElement(write.element, w.accessibility.application(501))) << c.name;
                EXPECT_EQ(write.value, AxValue(true)) << c.name;
            }
        }
        for (const auto &s : w.clock.sleeps)
            EXPECT_EQ(s.duration, 50ms) << c.name;
    }
}

TEST_F(AxFixture, NeverExposedFallsBackToTheSystemWideElementAfterOneAndAHalfSeconds)
{
    world.applications.setFrontmost(editor);
    appElement(editor)->set(kFocused, AxFailed{});
    auto otherProcessField = MemoryDesktop::textField(QStringLiteral("AXTextArea"), QStringLiteral("elsewhere"));
    world.accessibility.systemWide()->set(kFocused, AxElement(otherProcessField));

    const AxElement found = ax.focusedElement();

    EXPECT_TRUE(sameElement(found, otherProcessField));
    EXPECT_EQ(world.clock.now(), 1500ms);
    EXPECT_EQ(world.clock.sleeps.size(), 30u);
    EXPECT_EQ(world.accessibility.reads.size(), 32u);
    EXPECT_EQ(world.accessibility.writes.size(), 2u);
    EXPECT_TRUE(sameElement(world.accessibility.reads.back().element, world.accessibility.systemWide()));
}

TEST_F(AxFixture, NothingAnywhereGivesNone)
{
    world.applications.setFrontmost(editor);
    EXPECT_EQ(ax.focusedElement(), nullptr);
    EXPECT_EQ(world.accessibility.reads.size(), 32u);
}

TEST_F(AxFixture, WithoutTargetOrFrontmostNothingIsRead)
{
    EXPECT_EQ(ax.focusedElement(), nullptr);
    EXPECT_TRUE(world.accessibility.reads.empty());
    EXPECT_TRUE(world.accessibility.writes.empty());
    EXPECT_TRUE(world.clock.sleeps.empty());
}

TEST_F(AxFixture, TargetPidWinsOverTheFrontmostApplication)
{
    auto other = world.addApp(777, QStringLiteral("com.example.Other"), QStringLiteral("Other"));
    auto front = MemoryDesktop::textField(QStringLiteral("AXTextField"), QStringLiteral("front"));
    auto target = MemoryDesktop::textField(QStringLiteral("AXTextField"), QStringLiteral("target"));
    world.focus(other, front);
    world.focus(editor, target);
    world.applications.setFrontmost(other);

    ax.targetPid = editor->pid();
    EXPECT_TRUE(sameElement(ax.focusedElement(), target));
    ax.targetPid.reset();
    EXPECT_TRUE(sameElement(ax.focusedElement(), front));
}

// --- focusedFieldValue ---

TEST_F(AxFixture, FieldValueTable)
{
    struct Case
    {
        const char *name;
        std::optional<AxValue> role;
        std::optional<AxValue> editable;
        AxValue value;
        std::optional<Ax::FieldValue> expected;
    };
    const QString text = QStringLiteral("  Hello\n");
    const Ax::FieldValue hello{QStringLiteral("Hello"), false};
    const Case cases[] = {
        {"text field", QStringLiteral("AXTextField"), std::nullopt, text, hello},
        {"text area", QStringLiteral("AXTextArea"), std::nullopt, text, hello},
        {"combo box", QStringLiteral("AXComboBox"), std::nullopt, text, hello},
        {"search field", QStringLiteral("AXSearchField"), std::nullopt, text, hello},
        {"web area", QStringLiteral("AXWebArea"), std::nullopt, text, hello},
        {"other role, editable true", QStringLiteral("AXGroup"), true, text, hello},
        {"no role, editable true", std::nullopt, true, text, hello},
        {"other role, editable false", QStringLiteral("AXGroup"), false, text, std::nullopt},
        {"other role, editable as a number", QStringLiteral("AXGroup"), qint64(1), text, std::nullopt},
        {"other role, editable as text", QStringLiteral("AXGroup"), QStringLiteral("true"), text, std::nullopt},
        {"other role, no editable", QStringLiteral("AXStaticText"), std::nullopt, text, std::nullopt},
        {"role of another type", qint64(3), std::nullopt, text, std::nullopt},
        {"role case matters", QStringLiteral("axtextfield"), std::nullopt, text, std::nullopt},
        {"value failed", QStringLiteral("AXTextField"), std::nullopt, AxFailed{}, std::nullopt},
        {"value a number", QStringLiteral("AXTextField"), std::nullopt, qint64(42), std::nullopt},
        {"value an element", QStringLiteral("AXTextField"), std::nullopt,
         AxElement(std::make_shared<MemoryElement>()), std::nullopt},
        {"value other", QStringLiteral("AXTextField"), std::nullopt, AxOther{}, std::nullopt},
        {"value empty", QStringLiteral("AXTextField"), std::nullopt, QString(), std::nullopt},
        {"white space and line breaks only", QStringLiteral("AXTextField"), std::nullopt,
         QStringLiteral(" \t\r\n\u00a0\u2028\u3000\u0085\ufeff"), std::nullopt},
        {"NEL and ideographic space trimmed", QStringLiteral("AXTextArea"), std::nullopt,
         QStringLiteral("\u0085\u3000안녕\u00a0\u0085"), Ax::FieldValue{QStringLiteral("안녕"), false}},
        {"inner white space kept", QStringLiteral("AXTextArea"), std::nullopt, QStringLiteral("\n a \n b \n"),
         Ax::FieldValue{QStringLiteral("a \n b"), false}},
    };
    for (const Case &c : cases) {
        auto field = std::make_shared<MemoryElement>();
        if (c.role)
            field->set(QStringLiteral("AXRole"), *c.role);
        if (c.editable)
            field->set(QStringLiteral("AXEditable"), *c.editable);
        field->set(QStringLiteral("AXValue"), c.value);
        EXPECT_EQ(ax.focusedFieldValue(field), c.expected) << c.name;
    }
}

TEST_F(AxFixture, FieldValueIsCutAtThreeThousandUserPerceivedCharacters)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one cluster, 8 units
    const QString decomposed = QStringLiteral("e\u0301");                               // one cluster, 2 code points
    struct Case
    {
        const char *name;
        QString value;
        QString text;
        bool truncated;
    };
    const Case cases[] = {
        {"3000 letters", QString(3000, QLatin1Char('a')), QString(3000, QLatin1Char('a')), false},
        {"3001 letters", QString(3001, QLatin1Char('a')), QString(3000, QLatin1Char('a')), true},
        {"3000 emoji families", family.repeated(3000), family.repeated(3000), false},
        {"3001 emoji families", family.repeated(3001), family.repeated(3000), true},
        {"3001 decomposed accents", decomposed.repeated(3001), decomposed.repeated(3000), true},
        {"counted after trimming", QStringLiteral("  ") + QString(3000, QLatin1Char('b')) + QStringLiteral("\n\n"),
         QString(3000, QLatin1Char('b')), false},
    };
    for (const Case &c : cases) {
        auto field = MemoryDesktop::textField(QStringLiteral("AXTextArea"), c.value);
        const auto value = ax.focusedFieldValue(field);
        ASSERT_TRUE(value) << c.name;
        EXPECT_EQ(value->text, c.text) << c.name;
        EXPECT_EQ(value->truncated, c.truncated) << c.name;
    }
}

TEST_F(AxFixture, FieldValueSearchesTheFocusedElementFirst)
{
    world.applications.setFrontmost(editor);
    world.focus(editor, MemoryDesktop::textField(QStringLiteral("AXTextField"), QStringLiteral(" draft ")));
    EXPECT_EQ(ax.focusedFieldValue(), (Ax::FieldValue{QStringLiteral("draft"), false}));

    world.applications.setFrontmost(nullptr);
    EXPECT_EQ(ax.focusedFieldValue(), std::nullopt);
}

// --- copySelectionViaClipboard ---

const PasteboardItem kRichItem{{QStringLiteral("text/html"), QByteArray("<b>kept</b>")},
                               {QStringLiteral("text/plain"), QByteArray("kept")},
                               {QStringLiteral("application/x-color"), QByteArray("\x01\x02", 2)}};
const PasteboardItem kImageItem{{QStringLiteral("image/png"), QByteArray("\x89PNG", 4)}};

struct CopyCase
{
    const char *name;
    MemoryApp::CopyAnswer answer;
    std::optional<QString> expected;
    std::chrono::milliseconds elapsed;
    std::size_t sleeps;
};

TEST_F(AxFixture, CopyTableRestoresThePasteboardEitherWay)
{
    using Kind = MemoryApp::CopyAnswer::Kind;
    const CopyCase cases[] = {
        {"copied after 60 ms", {Kind::Selection, 60ms, {}}, QStringLiteral("selected words"), 60ms, 3},
        {"copied at once", {Kind::Selection, 0ms, {}}, QStringLiteral("selected words"), 20ms, 1},
        {"copied at 400 ms, the last look", {Kind::Text, 400ms, QStringLiteral("late")}, QStringLiteral("late"), 400ms, 20},
        {"copied at 401 ms, too late", {Kind::Text, 401ms, QStringLiteral("late")}, std::nullopt, 400ms, 20},
        {"never answers", {Kind::Never, 0ms, {}}, std::nullopt, 400ms, 20},
        {"non-text only", {Kind::NonText, 20ms, {}}, std::nullopt, 400ms, 20},
        {"an empty text", {Kind::Empty, 20ms, {}}, std::nullopt, 400ms, 20},
    };
    for (const CopyCase &c : cases) {
        MemoryDesktop w;
        Ax a{w.desktop()};
        auto app = w.addApp(501, QStringLiteral("com.example.Editor"), QStringLiteral("Editor"));
        auto field = MemoryDesktop::textField(QStringLiteral("AXTextArea"), QStringLiteral("some selected words here"),
                                              AxRange{5, 14});
        w.focus(app, field);
        w.applications.setFrontmost(app);
        app->copyAnswer = c.answer;
        w.pasteboard.place({kRichItem, kImageItem});

        EXPECT_EQ(a.copySelectionViaClipboard(), c.expected) << c.name;

        EXPECT_EQ(w.clock.now(), c.elapsed) << c.name;
        EXPECT_EQ(w.clock.sleeps.size(), c.sleeps) << c.name;
        // Two items with three and one types, back in item and type order.
        EXPECT_EQ(w.pasteboard.items(), (std::vector<PasteboardItem>{kRichItem, kImageItem})) << c.name;
        EXPECT_EQ(w.pasteboard.itemWrites, 1) << c.name;
        // Cmd+C went to the application: key-down and key-up of "c" with Command only.
        ASSERT_EQ(w.keyboard.posted.size(), 2u) << c.name;
        EXPECT_EQ(w.keyboard.posted[0].event, (KeyEvent{8, true, EventFlag::Command})) << c.name;
        EXPECT_EQ(w.keyboard.posted[1].event, (KeyEvent{8, false, EventFlag::Command})) << c.name;
        EXPECT_EQ(app->commands, QStringList{QStringLiteral("c")}) << c.name;
    }
}

TEST_F(AxFixture, CopyKeepsAnItemWithoutDataAsAnEmptyEntry)
{
    world.applications.setFrontmost(editor);
    editor->copyAnswer = {MemoryApp::CopyAnswer::Kind::Text, 0ms, QStringLiteral("copied")};
    world.pasteboard.place({PasteboardItem{{QStringLiteral("text/uri-list"), std::nullopt}},
                            PasteboardItem{{QStringLiteral("text/plain"), QByteArray("b")},
                                           {QStringLiteral("text/rtf"), std::nullopt}}});

    EXPECT_EQ(ax.copySelectionViaClipboard(), QStringLiteral("copied"));

    EXPECT_EQ(world.pasteboard.items(),
              (std::vector<PasteboardItem>{PasteboardItem{}, PasteboardItem{{QStringLiteral("text/plain"), QByteArray("b")}}}));
}

TEST_F(AxFixture, CopyFromAnEmptyPasteboardLeavesItEmptyWithoutAWrite)
{
    world.applications.setFrontmost(editor);
    editor->copyAnswer = {MemoryApp::CopyAnswer::Kind::Text, 40ms, QStringLiteral("copied")};

    EXPECT_EQ(ax.copySelectionViaClipboard(), QStringLiteral("copied"));

    EXPECT_TRUE(world.pasteboard.items().empty());
    EXPECT_EQ(world.pasteboard.itemWrites, 0);
    EXPECT_EQ(world.pasteboard.clears, 2); // before the copy, and the restore
}

TEST_F(AxFixture, CopyIgnoresTextLeftFromBeforeTheClear)
{
    // The application answers nothing; what the user had copied must not come back as
    // the selection, although it is plain text and restored afterwards.
    world.applications.setFrontmost(editor);
    editor->copyAnswer = {MemoryApp::CopyAnswer::Kind::Never, 0ms, {}};
    world.pasteboard.setText(QStringLiteral("old clipboard"));

    EXPECT_EQ(ax.copySelectionViaClipboard(), std::nullopt);
    EXPECT_EQ(world.pasteboard.text(), QStringLiteral("old clipboard"));
}

TEST_F(AxFixture, NoCopyIsMadeWhileTheClipboardCannotBeRead)
{
    // Its owner does not answer: what it holds could not be put back, so it is left
    // alone, and no Cmd+C goes out.
    world.applications.setFrontmost(editor);
    editor->copyAnswer = {MemoryApp::CopyAnswer::Kind::Selection, 0ms, {}};
    world.pasteboard.place({kRichItem});
    world.pasteboard.answers = false;

    EXPECT_EQ(ax.copySelectionViaClipboard(), std::nullopt);

    EXPECT_EQ(world.pasteboard.clears, 0);
    EXPECT_EQ(world.pasteboard.itemWrites, 0);
    EXPECT_TRUE(world.keyboard.posted.empty());
    EXPECT_TRUE(world.clock.sleeps.empty());
    world.pasteboard.answers = true;
    EXPECT_EQ(world.pasteboard.items(), std::vector<PasteboardItem>{kRichItem});
}

// --- keyCode and postKey ---

TEST_F(AxFixture, KeyCodeTable)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<const KeyboardLayout> layout;
        QString character;
        std::optional<quint16> code;
    };
    const auto us = MemoryLayout::us();
    const auto azerty = MemoryLayout::azerty();
    const Case cases[] = {
        {"US a", us, QStringLiteral("a"), 0},
        {"US c", us, QStringLiteral("c"), 8},
        {"US v", us, QStringLiteral("v"), 9},
        {"AZERTY a", azerty, QStringLiteral("a"), 12},
        {"AZERTY q", azerty, QStringLiteral("q"), 0},
        {"AZERTY v is where US has it", azerty, QStringLiteral("v"), 9},
        {"upper case is not on an unshifted key", us, QStringLiteral("A"), std::nullopt},
        {"a letter on no key", us, QStringLiteral("ß"), std::nullopt},
        {"no layout", nullptr, QStringLiteral("a"), std::nullopt},
        {"the lowest matching code wins", us->with(100, QStringLiteral("a"))->with(3, QStringLiteral("v")),
         QStringLiteral("v"), 3},
        {"a dead key never matches", us->with(9, QString()), QStringLiteral("v"), std::nullopt},
        {"a failing translation is skipped", us->with(0, std::nullopt)->with(40, QStringLiteral("a")),
         QStringLiteral("a"), 40},
        {"the first character of a longer text", us->with(9, QStringLiteral("vw")), QStringLiteral("v"), 9},
        {"a character of two code points", us->with(14, QStringLiteral("e\u0301")), QStringLiteral("e\u0301"), 14},
        {"a base letter is not its accented cluster", us->with(14, QStringLiteral("e\u0301"))->with(15, QStringLiteral("e")),
         QStringLiteral("e"), 15},
    };
    for (const Case &c : cases) {
        world.keyboard.layout = c.layout;
        EXPECT_EQ(ax.keyCode(c.character), c.code) << c.name;
    }
}

TEST_F(AxFixture, PostKeyTable)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<const KeyboardLayout> layout;
        QString character;
        quint16 fallback;
        bool failCreation;
        std::optional<quint16> posted;
    };
    const Case cases[] = {
        {"the layout's key", MemoryLayout::azerty(), QStringLiteral("a"), Ax::kKeyA, false, 12},
        {"a letter on no key posts the fallback", MemoryLayout::us()->with(9, QStringLiteral("x")),
         QStringLiteral("v"), Ax::kKeyV, false, 9},
        {"no layout posts the fallback", nullptr, QStringLiteral("c"), Ax::kKeyC, false, 8},
        {"events that cannot be made post nothing", MemoryLayout::us(), QStringLiteral("v"), Ax::kKeyV, true, std::nullopt},
    };
    for (const Case &c : cases) {
        MemoryDesktop w;
        Ax a{w.desktop()};
        w.keyboard.layout = c.layout;
        w.keyboard.failEventCreation = c.failCreation;
        // Held keys do not leak into the posted events: the flags replace them.
        w.applications.holdModifiers(EventFlag::Shift | EventFlag::Option);

        a.postKey(c.character, c.fallback, EventFlag::Command);

        if (!c.posted) {
            EXPECT_TRUE(w.keyboard.posted.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(w.keyboard.posted.size(), 2u) << c.name;
        EXPECT_EQ(w.keyboard.posted[0].event, (KeyEvent{*c.posted, true, EventFlag::Command})) << c.name;
        EXPECT_EQ(w.keyboard.posted[1].event, (KeyEvent{*c.posted, false, EventFlag::Command})) << c.name;
        EXPECT_EQ(w.keyboard.posted[0].at, w.keyboard.posted[1].at) << c.name;
        EXPECT_TRUE(w.clock.sleeps.empty()) << c.name;
    }
}

TEST_F(AxFixture, PasteWithTheLayoutsKeyReachesTheApplication)
{
    // On AZERTY Cmd+A is typed on key 12; the application reads it as "a" and selects all.
    world.keyboard.layout = MemoryLayout::azerty();
    auto field = MemoryDesktop::textField(QStringLiteral("AXTextField"), QStringLiteral("old text"), AxRange{0, 0});
    world.focus(editor, field);
    world.applications.setFrontmost(editor);
    world.pasteboard.setText(QStringLiteral("new"));

    ax.postKey(u"a", Ax::kKeyA, EventFlag::Command);
    ax.postKey(u"v", Ax::kKeyV, EventFlag::Command);

    EXPECT_EQ(editor->commands, (QStringList{QStringLiteral("a"), QStringLiteral("v")}));
    EXPECT_EQ(field->text, QStringLiteral("new"));
}

// --- focusedWindow and range ---

TEST_F(AxFixture, WindowAndRangeReadsTable)
{
    auto window = std::make_shared<MemoryElement>(QStringLiteral("window"));
    struct Case
    {
        const char *name;
        AxValue windowValue;
        AxValue rangeValue;
        bool window;
        std::optional<AxRange> range;
    };
    const Case cases[] = {
        {"both present", AxElement(window), AxRange{3, 4}, true, AxRange{3, 4}},
        {"failed reads", AxFailed{}, AxFailed{}, false, std::nullopt},
        {"other types", QStringLiteral("Untitled"), QStringLiteral("{3, 4}"), false, std::nullopt},
        {"other values", AxOther{}, AxOther{}, false, std::nullopt},
        {"an empty range is a range", AxElement(window), AxRange{0, 0}, true, AxRange{0, 0}},
    };
    for (const Case &c : cases) {
        appElement(editor)->set(QStringLiteral("AXFocusedWindow"), c.windowValue);
        auto field = std::make_shared<MemoryElement>();
        field->set(QStringLiteral("AXSelectedTextRange"), c.rangeValue);
        EXPECT_EQ(sameElement(ax.focusedWindow(editor->pid()), window), c.window) << c.name;
        EXPECT_EQ(ax.range(field), c.range) << c.name;
    }
    EXPECT_EQ(ax.range(nullptr), std::nullopt);
}

TEST_F(AxFixture, WithoutTrustEveryReadIsMissing)
{
    world.accessibility.trusted = false;
    world.applications.setFrontmost(editor);
    world.focus(editor, MemoryDesktop::textField(QStringLiteral("AXTextField"), QStringLiteral("x")));
    EXPECT_EQ(ax.focusedElement(), nullptr);
    EXPECT_EQ(world.accessibility.prompts, 0);
}

} // namespace
