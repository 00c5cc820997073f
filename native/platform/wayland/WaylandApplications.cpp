#include "native/platform/wayland/WaylandApplications.h"

#include "native/platform/atspi/AtspiAccessibility.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cerrno>
#include <csignal>

namespace inkfold::host {

namespace {

class WaylandApplication final : public RunningApplication
{
public:
    WaylandApplication(Pid pid, QString name) : _pid(pid), _name(std::move(name)) {}

    Pid pid() const override { return _pid; }
    QString bundleIdentifier() const override { return _name; }
    QString localizedName() const override { return _name; }
    bool isTerminated() const override { return _pid <= 0 || (::kill(_pid, 0) != 0 && errno == ESRCH); }
    // Wayland lets no client activate another: once our window is hidden, the
    // compositor gives the focus back to the window that had it before.
    void activate(const RunningApplication &) override {}
    bool isSame(const RunningApplication &other) const override
    {
        const auto *wayland = dynamic_cast<const WaylandApplication *>(&other);
        return wayland && wayland->_pid == _pid;
    }

private:
    Pid _pid;
    QString _name;
};

} // namespace

WaylandApplications::WaylandApplications(AtspiAccessibility &accessibility)
    : _accessibility(accessibility)
{
    const QString name = QGuiApplication::applicationDisplayName().isEmpty() ? QCoreApplication::applicationName()
                                                                              : QGuiApplication::applicationDisplayName();
    _self = std::make_shared<WaylandApplication>(Pid(QCoreApplication::applicationPid()), name);
}

ApplicationRef WaylandApplications::frontmost() const
{
    // Our own window is known without asking anyone (and we may not be on the bus).
    // (A window just hidden may still be named until the compositor's answer arrives.)
    const QWindow *focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible())
        return _self;
    const std::optional<AtspiBus::ActiveApplication> active = _accessibility.activeApplication();
    if (!active || active->pid == 0)
        return nullptr;
    if (Pid(active->pid) == _self->pid())
        return _self;
    return std::make_shared<WaylandApplication>(Pid(active->pid), active->name);
}

} // namespace inkfold::host
