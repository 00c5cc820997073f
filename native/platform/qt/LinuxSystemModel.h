#pragma once
// The system model on Linux: there is none. The version test is false, so the bridge
// reports the model unavailable and never asks for a session.

#include "native/platform/SystemModel.h"

namespace inkfold::host {

class LinuxSystemModel final : public SystemModel
{
public:
    bool hasSystemModel() const override { return false; }
    // The distribution's name and version, as QSysInfo gives it.
    QString osVersion() const override;
    SystemModelAvailability availability() override;
    std::unique_ptr<SystemModelSession> makeSession(const QString &) override { return nullptr; }
};

} // namespace inkfold::host
