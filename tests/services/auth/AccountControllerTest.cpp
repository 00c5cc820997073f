/*
 * Tests that AccountController is a guest without a gateway, and that with one it reflects each
 * change and error the gateway's subscription reports, bumping revision and emitting changed every
 * time. ScriptedGateway keeps the callbacks handed to listen, so the test can fire them directly,
 * and records whether the returned subscription was cancelled.
 */
#include "app/services/auth/AccountController.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// A gateway that hands its callbacks to the test.
class ScriptedGateway : public AuthGateway
{
public:
    // Mutable because listen() is const yet must store the callbacks it receives.
    mutable std::function<void(const AccountSession &)> change;
    mutable std::function<void()> error;
    mutable bool cancelled = false;

    std::unique_ptr<AuthSubscription> listen(std::function<void(const AccountSession &)> onChange,
                                             std::function<void()> onError, std::function<void()>) const override
    {
        change = std::move(onChange);
        error = std::move(onError);
        struct Sub : AuthSubscription
        {
            const ScriptedGateway *gateway;
            explicit Sub(const ScriptedGateway *g) : gateway(g) {}
            void cancel() override { gateway->cancelled = true; }
        };
        // Sub keeps a raw pointer to the gateway, so the gateway must outlive the subscription;
        // the test declares the gateway outside the controller's scope.
        return std::make_unique<Sub>(this);
    }
};

} // namespace

TEST(AccountController, StaysAGuestWithTheUnavailableGateway)
{
    AccountController controller;
    EXPECT_EQ(controller.session().status, AuthStatus::guest);
    EXPECT_EQ(controller.revision(), 0);
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(toString(AuthStatus::guest), QStringLiteral("AuthStatus.guest"));
    EXPECT_EQ(toString(AuthStatus::reauthRequired), QStringLiteral("AuthStatus.reauthRequired"));
}

TEST(AccountController, AppliesGatewayChangesAndErrors)
{
    ScriptedGateway gateway;
    {
        AccountController controller(gateway);
        QSignalSpy changed(&controller, &AccountController::changed);
        // Even a change to the status it already had counts as a new revision.
        gateway.change(AccountSession{AuthStatus::guest});
        EXPECT_EQ(controller.revision(), 1);
        // An error moves the session to reauthRequired and makes revision 2.
        gateway.error();
        EXPECT_EQ(controller.session().status, AuthStatus::reauthRequired);
        EXPECT_EQ(controller.revision(), 2);
        EXPECT_EQ(changed.count(), 2);
    }
    // Destroying the controller at the end of the inner scope cancels its subscription.
    EXPECT_TRUE(gateway.cancelled);
}
