/*
 * Serializes the two messages as a chat list, system first, for one model call.
 */
#include "app/core/Messages.h"

namespace inkfold {

Json Messages::toJson() const
{
    Json list = Json::array();
    list.push_back(Json{{"role", "system"}, {"content", toStd(system)}});
    list.push_back(Json{{"role", "user"}, {"content", toStd(user)}});
    return list;
}

} // namespace inkfold
