#pragma once
// One captured text as the library keeps it: what the host sent with "capture", or
// text typed into the window (source "edit").

#include "channel/EncodableValue.h"

#include <QString>

namespace inkfold {

struct Capture
{
    QString text;
    // "selection", "field" or "clipboard" from the host; "edit" for typed text.
    QString source;
    QString appId;
    QString appName;
    QString title;
    // The host's paste token; empty when none was issued.
    QString token;
    // The host cut the captured field value.
    bool truncated = false;

    // Reads the argument of "capture". Each of "text", "source", "app_id", "app_name",
    // "title" and "token" must be a string, null or absent (null and absent give "",
    // for "source" "clipboard"); "truncated" counts only as the boolean true.
    // Throws TypeError for a value of another kind.
    static Capture fromMap(const EncodableMap &map);

    // Only a field or selection capture with a token and not truncated goes back to the host.
    bool canPaste() const;

    bool operator==(const Capture &) const = default;
};

} // namespace inkfold
