#pragma once
// What one model call sends: a system and a user message.

#include "app/support/Json.h"

#include <QString>

namespace inkfold {

struct Messages
{
    QString system;
    QString user;

    // The chat message list of the OpenAI-compatible protocol: system first, then user,
    // each {"role", "content"} in that key order.
    Json toJson() const;

    bool operator==(const Messages &) const = default;
};

} // namespace inkfold
