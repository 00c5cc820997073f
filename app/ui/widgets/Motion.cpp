/*
 * Keeps the process-wide freeze flag and the host's reduced-motion query; still() is true when
 * frozen, or when a query is set and answers true, asked afresh on every call.
 */
#include "app/ui/widgets/Motion.h"

namespace inkfold::motion {

namespace {
bool g_frozen = false;

std::function<bool()> &reducedQuery()
{
    static std::function<bool()> query;
    return query;
}
} // namespace

bool frozen() { return g_frozen; }

void setFrozen(bool frozen) { g_frozen = frozen; }

void setReducedQuery(std::function<bool()> query) { reducedQuery() = std::move(query); }

bool reduced()
{
    const std::function<bool()> &query = reducedQuery();
    return query && query();
}

bool still() { return g_frozen || reduced(); }

} // namespace inkfold::motion
