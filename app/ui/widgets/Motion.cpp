#include "app/ui/widgets/Motion.h"

namespace inkfold::motion {

namespace {
bool g_frozen = false;
}

bool frozen() { return g_frozen; }

void setFrozen(bool frozen) { g_frozen = frozen; }

} // namespace inkfold::motion
