/*
 * Hashes the text's UTF-8 bytes with OpenSSL's one-shot EVP_Digest and returns the digest as
 * lower-case hex. A digest that OpenSSL refuses throws Failure, so no partial or empty value is
 * ever returned.
 */
#include "app/support/Sha256.h"

#include "app/support/Failure.h"

#include <QByteArray>

#include <openssl/evp.h>

namespace inkfold {

QString sha256Hex(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        throw Failure("SHA-256 is not available");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace inkfold
