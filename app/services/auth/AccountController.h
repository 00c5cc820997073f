#pragma once
// The frame of a user account: an observable account state over a sign-in gateway. No
// gateway exists in this program, so the state stays that of a guest.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace inkfold {

enum class AuthStatus { guest, reauthRequired };
// "AuthStatus.guest", "AuthStatus.reauthRequired"
QString toString(AuthStatus status);

struct AccountSession
{
    AuthStatus status = AuthStatus::guest;
};

// A live subscription to a gateway's changes; cancel() stops further deliveries.
class AuthSubscription
{
public:
    virtual ~AuthSubscription() = default;
    virtual void cancel() = 0;
};

// The sign-in gateway: a stream of account session changes that may fail or end.
class AuthGateway
{
public:
    virtual ~AuthGateway() = default;
    virtual std::unique_ptr<AuthSubscription> listen(std::function<void(const AccountSession &)> onChange,
                                                     std::function<void()> onError,
                                                     std::function<void()> onDone) const = 0;
};

// The only gateway: its stream ends at once and delivers nothing.
class UnavailableAuthGateway final : public AuthGateway
{
public:
    static const UnavailableAuthGateway &instance();
    std::unique_ptr<AuthSubscription> listen(std::function<void(const AccountSession &)> onChange,
                                             std::function<void()> onError,
                                             std::function<void()> onDone) const override;
};

class AccountController : public QObject
{
    Q_OBJECT
public:
    explicit AccountController(const AuthGateway &gateway = UnavailableAuthGateway::instance(),
                               QObject *parent = nullptr);
    ~AccountController() override;

    const AccountSession &session() const { return _session; }
    bool busy() const { return _busy; }
    int revision() const { return _revision; }

signals:
    void changed();

private:
    void _externalChange(const AccountSession &session);

    const AuthGateway &_gateway;
    std::unique_ptr<AuthSubscription> _subscription;
    AccountSession _session;
    bool _busy = false;
    int _revision = 0;
};

} // namespace inkfold
