/*
 * Gives the unsupported desktop its two concrete pieces: this program as the current application,
 * and accessibility elements that carry no data.
 */
#include "native/platform/qt/UnsupportedDesktop.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace inkfold::host {

namespace {

class ThisProgram final : public RunningApplication
{
public:
    Pid pid() const override { return Pid(QCoreApplication::applicationPid()); }
    // The desktop file name, as set on the application, serves as the identifier.
    QString bundleIdentifier() const override { return QGuiApplication::desktopFileName(); }
    QString localizedName() const override
    {
        const QString display = QGuiApplication::applicationDisplayName();
        // The display name when one is set, else the application name.
        return display.isEmpty() ? QCoreApplication::applicationName() : display;
    }
    // This program is running whenever anyone can ask it.
    bool isTerminated() const override { return false; }
    // Activation is a no-op; nothing here can bring a window forward.
    void activate(const RunningApplication &) override {}
};

// An element nobody can read.
class UnreadableElement final : public AccessibilityElement
{
};

} // namespace

UnsupportedDesktop::UnsupportedDesktop()
    : _self(std::make_shared<ThisProgram>())
{
}

AxElement UnsupportedDesktop::applicationElement(Pid)
{
    // Every pid gets a fresh empty element, and copyAttribute fails on all of them.
    return std::make_shared<UnreadableElement>();
}

AxElement UnsupportedDesktop::systemWideElement()
{
    return std::make_shared<UnreadableElement>();
}

} // namespace inkfold::host
