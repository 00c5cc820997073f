#include "app/support/Launch.h"
#include "app/ui/EditorBinding.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "tests/ui/UiTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// The model side: a text and the edits that reached it.
struct Model
{
    QString text;
    struct Edit
    {
        QString text;
        bool composing;
        bool operator==(const Edit &) const = default;
    };
    std::vector<Edit> edits;
};

struct Bound : ::testing::Test
{
    Model model;
    ComposingTextEdit field;
    EditorBinding *binding = nullptr;
    std::function<void(const QString &, bool)> accept = [this](const QString &t, bool composing) {
        model.edits.push_back({t, composing});
        model.text = t;
    };

    void SetUp() override
    {
        model.text = QStringLiteral("abc");
        field.setText(model.text);
        binding = new EditorBinding(
            &field, QStringLiteral("input"), [this] { return model.text; },
            [this](const QString &t, bool composing) { accept(t, composing); });
        field.show();
        field.setFocus();
    }

    // The model changes its text and tells its listeners, as a session would.
    void modelSets(const QString &text)
    {
        model.text = text;
        binding->sync();
    }
};

} // namespace

TEST_F(Bound, ModelChangeDuringHangulCompositionIsHeldUntilTheCommit)
{
    struct Row
    {
        const char *name;
        std::optional<QString> modelMidComposition;
        QString fieldAfterCommit;
        QString modelAfterCommit;
    };
    const Row rows[] = {
        {"model clears the field", QString(), QString(), QString()},
        {"model already holds the committed text", QStringLiteral("abc한"), QStringLiteral("abc한"), QStringLiteral("abc한")},
        {"model changes to something else", QStringLiteral("new"), QStringLiteral("new"), QStringLiteral("new")},
        {"no model change", std::nullopt, QStringLiteral("abc한"), QStringLiteral("abc한")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        modelSets(QStringLiteral("abc"));
        field.setText(QStringLiteral("abc"));
        model.edits.clear();

        sendPreedit(&field, QStringLiteral("ㅎ"));
        ASSERT_EQ(model.edits, (std::vector<Model::Edit>{{QStringLiteral("abc"), true}}))
            << "the start of a composition passes on";
        if (row.modelMidComposition) {
            modelSets(*row.modelMidComposition);
            EXPECT_EQ(field.text(), QStringLiteral("abc")) << "held back while composing";
            EXPECT_EQ(binding->deferred(), row.modelMidComposition);
        }
        sendPreedit(&field, QStringLiteral("하"));
        sendPreedit(&field, QStringLiteral("한"));
        EXPECT_EQ(field.preeditText(), QStringLiteral("한"));
        sendCommit(&field, QStringLiteral("한"));

        EXPECT_EQ(field.text(), row.fieldAfterCommit);
        EXPECT_EQ(model.text, row.modelAfterCommit);
        EXPECT_FALSE(binding->deferred());
        ASSERT_FALSE(model.edits.empty());
        EXPECT_EQ(model.edits.back(), (Model::Edit{row.fieldAfterCommit, false}));
        if (row.modelMidComposition) {
            // Nothing passed from the field while a text was held back.
            EXPECT_EQ(model.edits.size(), 2u);
        }
    }
}

TEST_F(Bound, AModelChangeNotYetAnnouncedIsNotOverwrittenByTheNextEdit)
{
    // The model set a new text and will announce it later; meanwhile the field changes.
    struct Row
    {
        const char *name;
        bool composingBefore;
        QString fieldAfter;
    };
    const Row rows[] = {
        {"a composition ends", true, QStringLiteral("captured")},
        {"a key is typed", false, QStringLiteral("captured")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        modelSets(QStringLiteral("abc"));
        field.setText(QStringLiteral("abc"));
        if (row.composingBefore)
            sendPreedit(&field, QStringLiteral("하"));
        model.edits.clear();

        model.text = QStringLiteral("captured"); // not announced
        if (row.composingBefore)
            sendCommit(&field, QStringLiteral("한"));
        else
            QTest::keyClick(&field, Qt::Key_X);

        EXPECT_EQ(model.text, QStringLiteral("captured")) << "the model's text survives";
        EXPECT_EQ(field.text(), row.fieldAfter) << "and the field shows it";
        for (const Model::Edit &edit : model.edits)
            EXPECT_EQ(edit.text, QStringLiteral("captured"));
        binding->sync(); // the late announcement changes nothing more
        EXPECT_EQ(field.text(), row.fieldAfter);
    }

    // The edit is the start of a composition: the text is held until the composition ends.
    modelSets(QStringLiteral("abc"));
    field.setText(QStringLiteral("abc"));
    model.text = QStringLiteral("captured");
    sendPreedit(&field, QStringLiteral("ㅎ"));
    EXPECT_EQ(binding->deferred(), std::optional<QString>(QStringLiteral("captured")));
    EXPECT_EQ(field.text(), QStringLiteral("abc"));
    EXPECT_EQ(model.text, QStringLiteral("captured"));
    sendCommit(&field, QStringLiteral("하"));
    EXPECT_EQ(field.text(), QStringLiteral("captured"));
    EXPECT_EQ(model.text, QStringLiteral("captured"));
}

TEST_F(Bound, SelectionOnlyChangeStillReachesTheModel)
{
    model.edits.clear();
    QTest::keyClick(&field, Qt::Key_Home);
    EXPECT_EQ(model.edits, (std::vector<Model::Edit>{{QStringLiteral("abc"), false}}));
}

TEST_F(Bound, EqualModelTextLeavesTheCaretWhereTheUserPutIt)
{
    field.setSelection(1, 1);
    model.edits.clear();
    modelSets(QStringLiteral("abc"));
    EXPECT_EQ(field.selectionStart(), 1);
    // A model text equal to the field's differs from the last seen only by identity here,
    // and replace() leaves a field alone that shows it already.
    model.text = QStringLiteral("abcd");
    binding->sync();
    EXPECT_EQ(field.text(), QStringLiteral("abcd"));
    EXPECT_EQ(field.selectionStart(), 1) << "a text that grows at its end leaves the caret";
    model.text = QStringLiteral("xabcd");
    binding->sync();
    EXPECT_EQ(field.text(), QStringLiteral("xabcd"));
    EXPECT_EQ(field.selectionStart(), 5) << "another text puts the caret at the end";
    model.text = QStringLiteral("abcd");
    binding->sync();
    binding->replace(QStringLiteral("abcd"));
    field.setSelection(2, 2);
    binding->replace(QStringLiteral("abcd"));
    EXPECT_EQ(field.selectionStart(), 2);
}

TEST_F(Bound, AStreamedModelTextIsNotSharedSoItsNextAppendCopiesNothing)
{
    // A shared buffer makes the model's next append copy the whole answer: per token, that
    // grows with the answer's length. The model takes edits as a result card's lane does:
    // the text it holds already is not taken again.
    accept = [this](const QString &t, bool) {
        if (t != model.text)
            model.text = t;
    };
    const QString pieces[] = {QStringLiteral(" 회의는"), QStringLiteral(" moves"), QStringLiteral("\n\nto"),
                              QStringLiteral(" 내일.")};
    QString expected = model.text;
    for (const QString &piece : pieces) {
        model.text += piece;
        expected += piece;
        binding->sync();
        EXPECT_EQ(field.text(), expected);
        EXPECT_EQ(binding->last(), expected);
        EXPECT_TRUE(model.text.isDetached()) << "after " << piece.toStdString();
    }
    // Another text entirely is taken as it is, and streaming on from it stays unshared
    // from its first append.
    modelSets(QStringLiteral("new"));
    EXPECT_EQ(field.text(), QStringLiteral("new"));
    model.text += QStringLiteral(" answer");
    binding->sync();
    EXPECT_EQ(field.text(), QStringLiteral("new answer"));
    EXPECT_TRUE(model.text.isDetached());
}

TEST_F(Bound, ModelThatEditsTheTextItAcceptsIsReadBack)
{
    // The model accepts at most three characters and notifies its listeners while the
    // edit is being passed on; the binding ignores that re-entry and reads back after.
    accept = [this](const QString &t, bool) {
        model.text = t.left(3);
        binding->sync();
    };
    field.setSelection(3, 3);
    QTest::keyClicks(&field, QStringLiteral("de"));
    EXPECT_EQ(binding->last(), QStringLiteral("abc"));
    EXPECT_EQ(field.text(), QStringLiteral("abcde")) << "the field keeps what was typed";
    EXPECT_FALSE(binding->editing());
    // The next model change does reach the field.
    modelSets(QStringLiteral("xyz"));
    EXPECT_EQ(field.text(), QStringLiteral("xyz"));
}

TEST_F(Bound, ModelThatThrowsLeavesTheBindingUsable)
{
    QStringList failures;
    const auto previous = setLaunchFailureHandler([&](const QString &context, const QString &) { failures << context; });
    accept = [this](const QString &, bool) {
        model.text = QStringLiteral("partly");
        throw std::runtime_error("refused");
    };
    QTest::keyClick(&field, Qt::Key_X);
    setLaunchFailureHandler(previous);
    EXPECT_EQ(failures, QStringList{QStringLiteral("editor input")});
    EXPECT_FALSE(binding->editing());
    EXPECT_EQ(binding->last(), QStringLiteral("partly")) << "last is read back even after a failure";
    accept = [this](const QString &t, bool) { model.text = t; };
    modelSets(QStringLiteral("fresh"));
    EXPECT_EQ(field.text(), QStringLiteral("fresh"));
}

TEST_F(Bound, DisposedBindingPassesNothing)
{
    binding->dispose();
    model.edits.clear();
    QTest::keyClick(&field, Qt::Key_X);
    EXPECT_TRUE(model.edits.empty());
}
