/*
 * Builds the process-wide local server key. secureRandom fills 32 bytes from getrandom, or from
 * OpenSSL when that falls short; makeKey writes them as hex; localServerKey makes the key on its
 * first call and returns the same string afterwards.
 */
#include "app/core/engine/LocalServerKey.h"

#include <QtGlobal>
#include <cerrno>
#include <openssl/rand.h>
#include <sys/random.h>

namespace inkfold {

namespace {

void secureRandom(unsigned char *out, size_t size)
{
    size_t filled = 0;
    // getrandom may return fewer bytes than asked, so the loop continues from the filled offset.
    // An EINTR is retried; any other failure or a zero return leaves the loop short.
    while (filled < size) {
        const ssize_t n = getrandom(out + filled, size - filled, 0);
        if (n > 0) {
            filled += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (filled == size)
        return;
    // Kernels without getrandom(2): OpenSSL's generator, seeded from the system.
    if (RAND_bytes(out, int(size)) != 1)
        qFatal("no secure random source for the local server key");
}

QString makeKey()
{
    unsigned char bytes[32];
    secureRandom(bytes, sizeof bytes);
    static const char digits[] = "0123456789abcdef";
    QString key;
    key.reserve(64);
    // Each byte gives two digits, high nibble first: byte 0xA7 gives "a7".
    for (unsigned char b : bytes) {
        key += QLatin1Char(digits[b >> 4]);
        key += QLatin1Char(digits[b & 0x0F]);
    }
    return key;
}

} // namespace

const QString &localServerKey()
{
    // A function-local static is initialised once, on first use, even with concurrent callers, so
    // every caller sees the same key.
    static const QString key = makeKey();
    return key;
}

} // namespace inkfold
