#pragma once
// SHA-256 digests of texts, as the request record and the guidance snapshot carry them.

#include <QString>

namespace inkfold {

// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
QString sha256Hex(const QString &text);

} // namespace inkfold
