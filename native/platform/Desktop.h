#pragma once
// The platform services the host's logic runs on, handed around as one bundle.

#include "native/platform/Accessibility.h"
#include "native/platform/Applications.h"
#include "native/platform/HostTime.h"
#include "native/platform/HotkeyService.h"
#include "native/platform/Keyboard.h"
#include "native/platform/MainQueue.h"
#include "native/platform/Pasteboard.h"
#include "native/platform/Workspace.h"

namespace inkfold::host {

struct Desktop
{
    HostTime &time;
    MainQueue &mainQueue;
    Applications &applications;
    Workspace &workspace;
    Accessibility &accessibility;
    Pasteboard &pasteboard;
    Keyboard &keyboard;
    HotkeyService &hotkeys;
};

} // namespace inkfold::host
