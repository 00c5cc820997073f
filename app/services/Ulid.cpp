/*
 * Builds and checks 26-character ids: ten base-32 characters of millisecond time, then sixteen
 * random ones. The time is cut to fifty bits, and each random draw is reduced modulo 32.
 */
#include "app/services/Ulid.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace inkfold {

QString newUlid(const UlidRandom &random)
{
    return newUlidAt(QDateTime::currentMSecsSinceEpoch(), random);
}

QString newUlidAt(qint64 millis, const UlidRandom &random)
{
    QString text(26, QLatin1Char('0'));
    // Ten characters of five bits each hold 50 bits; higher bits of millis are dropped.
    quint64 time = quint64(millis) & ((quint64(1) << 50) - 1);
    // Fills the characters from the right, so the least significant five bits become character 9.
    // Millis 0 gives "0000000000".
    for (int i = 9; i >= 0; --i) {
        text[i] = QLatin1Char(kUlidAlphabet[time % 32]);
        time /= 32;
    }
    for (int i = 10; i < 26; ++i) {
        // A supplied generator's value is still reduced modulo 32, so a value outside the range
        // cannot index past the alphabet.
        const quint32 value = random ? random() : QRandomGenerator::system()->bounded(32u);
        text[i] = QLatin1Char(kUlidAlphabet[value % 32]);
    }
    return text;
}

bool isUlid(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-7][0-9A-HJKMNP-TV-Z]{25}\\z"));
    return pattern.match(text).hasMatch();
}

} // namespace inkfold
