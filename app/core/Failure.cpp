/*
 * Keeps one shared ContextTooLong instance, created on first use.
 */
#include "app/core/Failure.h"

namespace inkfold {

const ContextTooLong &ContextTooLong::instance()
{
    static const ContextTooLong shared;
    return shared;
}

} // namespace inkfold
