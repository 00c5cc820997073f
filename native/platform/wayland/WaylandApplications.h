#pragma once
// Running applications of a Wayland session. Wayland tells a client nothing about other
// clients' windows: the application in front is this program while one of its windows
// is active, else the application whose window the accessibility bus says is active
// (AtspiAccessibility::activeApplication). An application is its process; its
// identifier and name are the name it gives the accessibility bus (GTK: its program
// name, so "mousepad", "seahorse"). No modifier key is ever seen held: Wayland shows a
// client the keyboard only while it has the focus.

#include "native/platform/Applications.h"

#include <memory>

namespace inkfold::host {

class AtspiAccessibility;

class WaylandApplications final : public Applications
{
public:
    // The accessibility interface must outlive this object and every handle it gives.
    explicit WaylandApplications(AtspiAccessibility &accessibility);

    ApplicationRef frontmost() const override;
    ApplicationRef current() const override { return _self; }
    quint64 modifierFlags() const override { return 0; }

private:
    AtspiAccessibility &_accessibility;
    ApplicationRef _self;
};

} // namespace inkfold::host
