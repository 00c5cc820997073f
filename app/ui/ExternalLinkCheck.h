#pragma once
// Which links may leave the application: only https and mailto links that parse strictly.
// Anything else (http, file, javascript, a relative path, a malformed address) is ignored
// without a message; the link that passes is handed to the host as written.

#include <QString>

namespace inkfold {

bool isOpenableExternalLink(const QString &link);

} // namespace inkfold
