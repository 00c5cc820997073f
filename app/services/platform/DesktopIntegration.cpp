#include "app/services/platform/DesktopIntegration.h"

namespace inkfold {

bool DesktopIntegration::hotkeyRegistered(const EncodableMap &initializeAnswer)
{
    const EncodableValue *v = initializeAnswer.find(QStringLiteral("hotkey_registered"));
    return !(v && v->isBool() && !v->toBool());
}

} // namespace inkfold
