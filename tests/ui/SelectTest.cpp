/*
 * Drives Select against a test model whose values list the getter lambdas return. Select rereads
 * the list on each change signal and calls the refresh callback only when the list differs from
 * the one it last held, never at construction. rebind moves the connection to another model and
 * refreshes once, and destroying the Select ends its listening.
 */
#include "app/ui/Select.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace inkfold;
using inkfold::test::ChoiceModel;

namespace {

// The tests set values and then call notify so that Select reads the list again.
struct ListModel : ChoiceModel
{
    QVariantList values;
};

} // namespace

TEST(Select, RefreshesOnlyWhenTheSelectedListDiffers)
{
    struct Row
    {
        const char *name;
        QVariantList before;
        QVariantList after;
        bool refreshes;
    };
    // Lists differ by element or by length, so a duplicated or dropped entry counts as a change,
    // while two empty lists do not.
    const Row rows[] = {
        {"same values", {QStringLiteral("en"), QStringLiteral("dark")}, {QStringLiteral("en"), QStringLiteral("dark")}, false},
        {"one value changed", {QStringLiteral("en"), QStringLiteral("dark")}, {QStringLiteral("ko"), QStringLiteral("dark")}, true},
        {"only longer", {QStringLiteral("en")}, {QStringLiteral("en"), QStringLiteral("en")}, true},
        {"only shorter", {1, 2}, {1}, true},
        {"empty to empty", {}, {}, false},
        {"bool flipped", {true}, {false}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ListModel model;
        model.values = row.before;
        int refreshes = 0;
        Select select(&model, &ChoiceModel::changed, [&] { return model.values; }, [&] { ++refreshes; });
        EXPECT_EQ(refreshes, 0) << "the owner fills its widgets itself";
        model.values = row.after;
        model.notify();
        EXPECT_EQ(refreshes, row.refreshes ? 1 : 0);
        EXPECT_EQ(select.value(), row.after);
        // A second notification with nothing new refreshes nothing.
        model.notify();
        EXPECT_EQ(refreshes, row.refreshes ? 1 : 0);
    }
}

TEST(Select, RebindMovesTheListenerAndRefreshes)
{
    ListModel first;
    ListModel second;
    first.values = {1};
    second.values = {2};
    int refreshes = 0;
    Select select(&first, &ChoiceModel::changed, [&] { return first.values; }, [&] { ++refreshes; });
    // Rebinding reads the new model at once, and [2] differs from [1], hence one refresh before
    // any notify.
    select.rebind(&second, &ChoiceModel::changed, [&] { return second.values; });
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(select.value(), QVariantList{2});

    first.values = {5};
    first.notify(); // no longer observed
    EXPECT_EQ(refreshes, 1);
    second.values = {3};
    second.notify();
    EXPECT_EQ(refreshes, 2);
}

TEST(Select, StopsListeningWhenDestroyed)
{
    ListModel model;
    int refreshes = 0;
    {
        Select select(&model, &ChoiceModel::changed, [&] { return model.values; }, [&] { ++refreshes; });
    }
    model.values = {1};
    model.notify();
    EXPECT_EQ(refreshes, 0);
}

