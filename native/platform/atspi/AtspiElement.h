#pragma once
// An element of the accessibility interface on AT-SPI. An application is named by its
// process id and looked up when used (it may register after it is first asked for);
// other elements are AT-SPI objects, the same when their bus name and object path are.
// The object reference inside is used on the AT-SPI worker only.

#include "native/platform/Accessibility.h"
#include "native/platform/atspi/AtspiWorkQueue.h"

#include <QByteArray>

#include <memory>

namespace inkfold::host {

class AtspiElement final : public AccessibilityElement
{
public:
    enum class Kind { Application, SystemWide, Object };

    static std::shared_ptr<AtspiElement> application(Pid pid)
    {
        auto e = std::make_shared<AtspiElement>(Kind::Application);
        e->pid = pid;
        return e;
    }
    static std::shared_ptr<AtspiElement> systemWide() { return std::make_shared<AtspiElement>(Kind::SystemWide); }
    static std::shared_ptr<AtspiElement> object(AtspiObjectRef ref, QByteArray busName, QByteArray path)
    {
        auto e = std::make_shared<AtspiElement>(Kind::Object);
        e->ref = std::move(ref);
        e->busName = std::move(busName);
        e->path = std::move(path);
        return e;
    }

    explicit AtspiElement(Kind kind) : kind(kind) {}

    bool isSame(const AccessibilityElement &other) const override
    {
        const auto *e = dynamic_cast<const AtspiElement *>(&other);
        if (!e || e->kind != kind)
            return false;
        switch (kind) {
        case Kind::Application:
            return e->pid == pid;
        case Kind::SystemWide:
            return true;
        case Kind::Object:
            return !busName.isEmpty() && e->busName == busName && e->path == path;
        }
        return false;
    }

    const Kind kind;
    Pid pid = 0;
    QByteArray busName;
    QByteArray path;
    AtspiObjectRef ref;
};

} // namespace inkfold::host
