/*
 * Provides the account status names, a gateway whose stream ends at once, and the controller over
 * a gateway. The controller subscribes in its constructor and cancels in its destructor. Each
 * delivered session, or an error mapped to reauthRequired, replaces its state, increments revision
 * and emits changed. With UnavailableAuthGateway nothing is delivered, so the session stays guest.
 */
#include "app/services/auth/AccountController.h"

namespace inkfold {

namespace {

class EndedSubscription final : public AuthSubscription
{
public:
    // The stream has already ended, so there is nothing to stop.
    void cancel() override {}
};

} // namespace

QString toString(AuthStatus status)
{
    switch (status) {
    case AuthStatus::guest:
        return QStringLiteral("AuthStatus.guest");
    case AuthStatus::reauthRequired:
        return QStringLiteral("AuthStatus.reauthRequired");
    }
    // Reached only for a value outside the enumerators, which gives an empty string.
    return QString();
}

const UnavailableAuthGateway &UnavailableAuthGateway::instance()
{
    static const UnavailableAuthGateway gateway;
    return gateway;
}

std::unique_ptr<AuthSubscription> UnavailableAuthGateway::listen(std::function<void(const AccountSession &)>,
                                                                 std::function<void()>,
                                                                 std::function<void()> onDone) const
{
    // onDone runs synchronously, before listen returns its subscription.
    if (onDone)
        onDone();
    return std::make_unique<EndedSubscription>();
}

AccountController::AccountController(const AuthGateway &gateway, QObject *parent)
    : QObject(parent), _gateway(gateway)
{
    // The controller passes no onDone, so an ended stream leaves the state untouched.
    _subscription = _gateway.listen([this](const AccountSession &session) { _externalChange(session); },
                                    [this] { _externalChange(AccountSession{AuthStatus::reauthRequired}); },
                                    nullptr);
}

AccountController::~AccountController()
{
    if (_subscription)
        _subscription->cancel();
}

void AccountController::_externalChange(const AccountSession &session)
{
    // Incremented on every delivery, even one that repeats the current status.
    ++_revision;
    _session = session;
    emit changed();
}

} // namespace inkfold
